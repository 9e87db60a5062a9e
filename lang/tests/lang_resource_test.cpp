// The language modules hold every resource the application looks up, with the control ids,
// format arguments and artwork it relies on, in both languages; VEXLang.ini names them.
#include <gtest/gtest.h>
#include <platform/base/module.h>
#include <platform/profile/profile.h>
#include <platform/ui/resources.h>

#include <QImage>
#include <algorithm>
#include <cctype>
#include <ostream>
#include <set>
#include <string>

#include "resource_id_lists.h"

namespace {

using vex::ui::ResourceSet;

// One language module under test: the DLL file loaded by name, the font face and point size every
// checked dialog must use, and the language the module's version resource must declare.
struct Language {
    const char16_t *file;
    const char16_t *fontFace;
    WORD pointSize;
    WORD languageId;
};

const Language kLanguages[] = {{u"VEXLang_JPN.dll", u"MS UI Gothic", 9, 0x0411},
                               {u"VEXLang_ENG.dll", u"MS Shell Dlg", 8, 0x0409}};

// Control id that dialog items carry for IDC_STATIC, the 16-bit form of -1; these items are left
// out of the id comparison.
constexpr WORD kStatic = 0xFFFF;
// The window-style child bit, which each settings page must have so it can sit inside the
// preferences dialog.
constexpr DWORD kChild = 0x40000000;

// Maps each UTF-16 unit below 128 to the same char and every other unit to '?', enough for ASCII
// file names in messages and test names; u"VEXLang_JPN.dll" comes out unchanged.
std::string Narrow(const std::u16string &s) {
    std::string out;
    for (char16_t c : s) out.push_back(c < 128 ? static_cast<char>(c) : '?');
    return out;
}

// Lets gtest print a Language parameter in failure output as its file name, not as raw bytes.
void PrintTo(const Language &language, std::ostream *os) {
    *os << Narrow(language.file);
}

// The printf conversions of a format ("d" for one %d, "" for none; %% is text).
std::string Conversions(const std::u16string &format) {
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%') continue;
        ++i;
        if (i < format.size() && format[i] == u'%') continue;
        // Skips width, precision, flag and length characters, so "0x%08X" yields "X" and "%lu"
        // yields "u"; the below-128 test keeps wider units out of std::isdigit.
        while (i < format.size() && format[i] < 128 &&
               (std::isdigit(format[i]) || std::string_view("-+ #.lh").find(
                                               static_cast<char>(format[i])) != std::string::npos))
            ++i;
        // Records the conversion letter; a '%' at the very end of the format adds nothing.
        if (i < format.size()) out.push_back(static_cast<char>(format[i]));
    }
    return out;
}

// Each test of this fixture runs once per kLanguages entry with that module loaded and its
// resources parsed.
class LanguageModule : public ::testing::TestWithParam<Language> {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, so module_ may be null
    // there.
    void SetUp() override {
        module_ = LoadLibrary(GetParam().file);
        ASSERT_NE(module_, nullptr) << Narrow(GetParam().file) << " is not beside the program";
        set_ = vex::ui::FindResourceSet(module_);
        ASSERT_NE(set_, nullptr);
    }
    void TearDown() override {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    HMODULE module_ = nullptr;
    std::shared_ptr<const ResourceSet> set_;
};

// Stops at the first missing string, since later lookups would dereference end(); SCOPED_TRACE
// names the id in each failure.
TEST_P(LanguageModule, StringsWithTheirFormatArguments) {
    for (const auto &wanted : vex::lang::kRequiredStrings) {
        SCOPED_TRACE(wanted.id);
        const auto it = set_->strings.find(wanted.id);
        ASSERT_NE(it, set_->strings.end());
        EXPECT_FALSE(it->second.empty());
        // A format must carry exactly the listed conversions in order, so a translation that drops
        // or reorders a %d or %08X fails here.
        EXPECT_EQ(Conversions(it->second), wanted.conversions) << Narrow(it->second);
    }
    // The no-encoder entry is also the name the settings store for it, in every language.
    EXPECT_EQ(set_->strings.at(IDS_NO_ENCODER), u"非圧縮");
}

// Checks each required dialog's font against the language's font and its non-static control ids
// against the table, then checks that each control lies inside its dialog.
TEST_P(LanguageModule, DialogsHoldExactlyTheirControls) {
    for (const auto &wanted : vex::lang::kRequiredDialogs) {
        SCOPED_TRACE(wanted.id);
        const auto it = set_->dialogs.find(wanted.id);
        ASSERT_NE(it, set_->dialogs.end());
        const auto &dialog = it->second;
        EXPECT_EQ(dialog.fontFace, GetParam().fontFace);
        EXPECT_EQ(dialog.pointSize, GetParam().pointSize);
        // A multiset ignores order but counts repeats, so an id given twice fails even when the
        // table lists it once.
        std::multiset<WORD> ids;
        for (const auto &item : dialog.items) {
            if (item.id != kStatic) ids.insert(item.id);
            // Every control lies inside its dialog (a combo box's height is its list's).
            SCOPED_TRACE(item.id);
            EXPECT_GE(item.x, 0);
            EXPECT_GE(item.y, 0);
            EXPECT_LE(item.x + item.cx, dialog.cx);
            // A combo box's cy covers its drop-down list, so only its width is checked against the
            // dialog.
            if (item.className != WC_COMBOBOX) {
                EXPECT_LE(item.y + item.cy, dialog.cy);
            }
        }
        EXPECT_EQ(ids, std::multiset<WORD>(wanted.controls.begin(), wanted.controls.end()));
    }
    // Pages are children that fit the preferences' page area (frame 1009 less its border).
    const auto &prefs = set_->dialogs.at(IDD_PREFERENCES);
    const auto frame = std::find_if(prefs.items.begin(), prefs.items.end(),
                                    [](const auto &item) { return item.id == IDC_PREFS_FRAME; });
    ASSERT_NE(frame, prefs.items.end());
    // Each page must be strictly smaller than the frame in both dimensions; an equal size would
    // cover the frame's border.
    for (UINT page : {IDD_CAPTURE_PAGE, IDD_ABOUT_PAGE, IDD_ENCMUX_PAGE}) {
        const auto &d = set_->dialogs.at(page);
        EXPECT_NE(d.style & kChild, 0u) << page;
        EXPECT_LT(d.cx, frame->cx) << page;
        EXPECT_LT(d.cy, frame->cy) << page;
    }
}

TEST_P(LanguageModule, FrameToolbarsAcceleratorsAndArtwork) {
    const std::set<WORD> commands(std::begin(vex::lang::kCommands), std::end(vex::lang::kCommands));

    const auto *bar = vex::ui::FindToolBarTemplate(module_, IDR_PLAYBACK_TOOLBAR);
    ASSERT_NE(bar, nullptr);
    ASSERT_FALSE(bar->commands.empty());
    // The slider must be the toolbar's first entry.
    EXPECT_EQ(bar->commands[0], ID_PLAYBACK_SLIDER);
    // Zero entries are separators and have no image, so only the non-zero ones count toward the
    // bitmap width.
    const auto buttons =
        std::count_if(bar->commands.begin(), bar->commands.end(), [](WORD c) { return c != 0; });
    for (WORD c : bar->commands) EXPECT_TRUE(c == 0 || commands.count(c) != 0) << c;
    const QImage strip = vex::ui::DecodeImage(set_->bitmaps.at(IDR_PLAYBACK_TOOLBAR));
    // One image per button side by side: 10 buttons of width 16 need a strip 160 pixels wide.
    EXPECT_EQ(strip.width(), bar->buttonWidth * buttons);
    EXPECT_EQ(strip.height(), bar->buttonHeight);

    const QImage main = vex::ui::DecodeImage(set_->bitmaps.at(IDB_MAIN_TOOLBAR));
    // Twelve images of 16 x 15 make a 192 x 15 bitmap.
    EXPECT_EQ(main.size(), QSize(16 * vex::lang::kMainToolbarImages, 15));
    EXPECT_FALSE(vex::ui::DecodeImage(set_->icons.at(IDR_MAINFRAME)).isNull());
    EXPECT_NE(LoadIcon(module_, MAKEINTRESOURCE(IDR_MAINFRAME)), nullptr);
    EXPECT_FALSE(set_->menus.at(IDR_MAINFRAME).empty());

    const auto *keys = vex::ui::FindAcceleratorTable(module_, IDR_ACCELERATORS);
    ASSERT_NE(keys, nullptr);
    EXPECT_FALSE(keys->empty());
    std::set<std::pair<BYTE, WORD>> seen;
    for (const auto &entry : *keys) {
        EXPECT_TRUE(commands.count(entry.cmd) != 0) << entry.cmd;
        // Keys are unique per modifier flags, so the same key with and without Ctrl is allowed,
        // but not twice with the same flags.
        EXPECT_TRUE(seen.insert({entry.fVirt, entry.key}).second)
            << "key " << entry.key << " is given twice";
    }

    EXPECT_TRUE(set_->fixedVersion.present);
    EXPECT_EQ(set_->fixedVersion.language, GetParam().languageId);
}

// The test-name suffix is three characters from index 8 of the file name: "VEXLang_JPN.dll" gives
// "JPN".
INSTANTIATE_TEST_SUITE_P(BothLanguages, LanguageModule, ::testing::ValuesIn(kLanguages),
                         [](const auto &param) { return Narrow(param.param.file).substr(8, 3); });

// The two modules must hold the same ids in the same iteration order, so the application finds
// every resource whichever language is selected.
TEST(LanguageModules, BothHoldTheSameResources) {
    HMODULE jpn = LoadLibrary(u"VEXLang_JPN.dll");
    HMODULE eng = LoadLibrary(u"VEXLang_ENG.dll");
    ASSERT_NE(jpn, nullptr);
    ASSERT_NE(eng, nullptr);
    const auto a = vex::ui::FindResourceSet(jpn);
    const auto b = vex::ui::FindResourceSet(eng);
    auto keys = [](const auto &map) {
        std::vector<UINT> out;
        for (const auto &entry : map) out.push_back(entry.first);
        return out;
    };
    EXPECT_EQ(keys(a->strings), keys(b->strings));
    EXPECT_EQ(keys(a->dialogs), keys(b->dialogs));
    EXPECT_EQ(keys(a->bitmaps), keys(b->bitmaps));
    EXPECT_EQ(keys(a->icons), keys(b->icons));
    for (const auto &[id, dialog] : a->dialogs) {
        std::vector<WORD> idsA, idsB;
        for (const auto &item : dialog.items) idsA.push_back(item.id);
        for (const auto &item : b->dialogs.at(id).items) idsB.push_back(item.id);
        // Comparing ordered vectors, not sets, also catches controls given in a different order.
        EXPECT_EQ(idsA, idsB) << "dialog " << id;  // same tab order too
    }
    EXPECT_EQ(a->toolbars.at(IDR_PLAYBACK_TOOLBAR).commands,
              b->toolbars.at(IDR_PLAYBACK_TOOLBAR).commands);
    FreeLibrary(jpn);
    FreeLibrary(eng);
}

TEST(LanguageModules, ConfigurationBesideTheProgramNamesThem) {
    char16_t program[4096];
    const DWORD n = GetModuleFileName(nullptr, program, 4096);
    std::u16string folder(program, n);
    // Cuts the path after its last '/'; without one, find_last_of gives npos, npos + 1 is 0, and
    // the INI name is used alone.
    folder.resize(folder.find_last_of(u'/') + 1);
    const std::u16string ini = folder + u"VEXLang.ini";
    // The -9999 default means a missing Count key comes back as a value other than 2 and fails the
    // check.
    const UINT count = GetPrivateProfileInt(u"Lang", u"Count", -9999, ini.c_str());
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(GetPrivateProfileInt(u"Lang", u"Select", -9999, ini.c_str()), 1u);  // Japanese
    for (UINT i = 1; i <= count; ++i) {
        char16_t key[16], code[10], name[80];
        // Builds "Lang01Code" and "Lang01Name" for i = 1; the "0" prefix gives two digits only
        // while i is below 10.
        const std::string k = "Lang0" + std::to_string(i);
        std::u16string codeKey(k.begin(), k.end());
        codeKey += u"Code";
        std::u16string nameKey(k.begin(), k.end());
        nameKey += u"Name";
        // Copies the key with its terminator; "Lang01Code" needs 11 of key's 16 units.
        std::copy(codeKey.c_str(), codeKey.c_str() + codeKey.size() + 1, key);
        ASSERT_GT(GetPrivateProfileString(u"Lang", key, u"", code, 10, ini.c_str()), 0u);
        EXPECT_GT(GetPrivateProfileString(u"Lang", nameKey.c_str(), u"", name, 80, ini.c_str()),
                  0u);
        // The Code value names the module: a code of JPN gives VEXLang_JPN.dll, which must load
        // from the search path.
        const std::u16string file = u"VEXLang_" + std::u16string(code) + u".dll";
        HMODULE module = LoadLibrary(file.c_str());
        EXPECT_NE(module, nullptr) << Narrow(file);
        if (module != nullptr) FreeLibrary(module);
    }
}

}  // namespace
