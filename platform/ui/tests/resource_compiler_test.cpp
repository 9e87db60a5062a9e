// The resource compiler: scripts compiled and decoded again give what the script says;
// faulty scripts are refused with their file and line; damaged data never decodes.
#include <gtest/gtest.h>
#include <platform/testing/temp_folder.h>
#include <platform/ui/resources.h>

#include <QImage>
#include <cstdio>
#include <fstream>
#include <functional>

#include "resource_encoder.h"
#include "script_parser.h"

namespace {

using vex::ui::ResourceSet;

// Compiles, encodes and decodes: what the loader would see.
std::shared_ptr<const ResourceSet> RoundTrip(const std::string &script) {
    // The script name is the file reported in errors. It also gives the folder where relative file
    // names, such as the images case uses, are looked up.
    const auto compiled =
        vex::rc::CompileScriptText(script, std::string(VEX_RC_TEST_DIR) + "/inline.vrc");
    // Decoding returns null for data it refuses; ScriptRoundTrip asserts against that.
    const auto bytes = vex::rc::EncodeResources(compiled.resources);
    return vex::ui::DecodeResourceData(bytes.data(), bytes.size());
}

// Base style expected for every control below. The up-down row, whose script says NOT WS_VISIBLE,
// keeps only part of it.
constexpr DWORD kChildVisible = 0x50000000;
// Accelerator flags as stored.
constexpr BYTE kVirtKey = 0x01, kNoInvert = 0x02, kShift = 0x04, kControl = 0x08, kAlt = 0x10;

// One round-trip case: a name for SCOPED_TRACE, the script text, and checks run on the decoded
// set.
struct RoundTripCase {
    const char *name;
    const char *script;
    std::function<void(const ResourceSet &)> check;
};

const RoundTripCase kRoundTrips[] = {
    {"strings: escapes, joined literals, UTF-8, symbols",
     "#define IDS_TITLE 128\n"
     "STRINGTABLE {\n"
     "  IDS_TITLE \"Vexmora\"\n"
     "  129, \"デバイス %d\"\n"
     "  1010 \"a\\tb\\n\" \"c\"\"d\\x41\\u3042\"\n"
     "  IDS_TITLE + 2 \"\"\n"
     "}\n",
     [](const ResourceSet &s) {
         EXPECT_EQ(s.strings.at(128), u"Vexmora");
         EXPECT_EQ(s.strings.at(129), u"デバイス %d");
         EXPECT_EQ(s.strings.at(1010), u"a\tb\nc\"dA\u3042");
         EXPECT_EQ(s.strings.at(130), u"");
     }},
    {"dialog: header statements and every control kind",
     "DIALOG 135, 0, 0, 300, 200\n"
     "STYLE DS_CONTROL | WS_CHILD\n"
     "CAPTION \"Page\"\n"
     "FONT 9, \"MS UI Gothic\", 700, 1\n"
     "{\n"
     "  PUSHBUTTON \"Browse\", 1011, 1, 2, 3, 4\n"
     "  DEFPUSHBUTTON \"OK\", IDOK, 5, 6, 7, 8\n"
     "  AUTOCHECKBOX \"Auto\", 1003, 0, 0, 10, 10, NOT WS_TABSTOP\n"
     "  AUTORADIOBUTTON \"A\", 1127, 0, 0, 10, 10, WS_GROUP | WS_TABSTOP\n"
     "  GROUPBOX \"Group\", IDC_STATIC, 0, 0, 10, 10\n"
     "  LTEXT \"Left\", IDC_STATIC, 0, 0, 10, 10\n"
     "  RTEXT \"Right\", 1027, 0, 0, 10, 10, SS_NOTIFY\n"
     "  ICON 128, -1, 7, 7\n"
     "  EDITTEXT 1001, 0, 0, 10, 10, ES_READONLY | ES_AUTOHSCROLL\n"
     "  COMBOBOX 1120, 0, 0, 10, 80, CBS_DROPDOWNLIST | WS_VSCROLL\n"
     "  LISTBOX 1200, 0, 0, 10, 10\n"
     "  SCROLLBAR 1201, 0, 0, 10, 10, SBS_VERT\n"
     "  CONTROL \"\", 1004, \"msctls_trackbar32\", TBS_BOTH | TBS_NOTICKS | WS_TABSTOP, "
     "-1, 2, 3, 4, WS_EX_CLIENTEDGE\n"
     "  CONTROL \"\", 1007, UPDOWN_CLASS, UDS_ARROWKEYS | NOT WS_VISIBLE, 0, 0, 10, 10\n"
     "  CONTROL \"x\", 1082, \"static\", SS_NOTIFY, 0, 0, 10, 10\n"
     "  CONTROL \"\", 1500, \"MyOwnClass\", 0, 0, 0, 10, 10\n"
     "}\n",
     [](const ResourceSet &s) {
         const auto &d = s.dialogs.at(135);
         EXPECT_EQ(d.caption, u"Page");
         EXPECT_EQ(d.fontFace, u"MS UI Gothic");
         EXPECT_EQ(d.pointSize, 9);
         EXPECT_EQ(d.fontWeight, 700);
         EXPECT_TRUE(d.italic);
         // The two STYLE flags, plus one flag that FONT adds even though the script never names
         // it.
         EXPECT_EQ(d.style, 0x400u | 0x40000000u | 0x40u);  // DS_SETFONT added by FONT
         EXPECT_EQ(d.cx, 300);
         EXPECT_EQ(d.cy, 200);
         struct Want {
             WORD id;
             const char16_t *cls;
             const char16_t *text;
             DWORD style;
         };
         // Rows follow the script's order. IDC_STATIC and -1 both become 0xFFFF, and IDOK becomes
         // 1. The ICON control's text is the icon's number written as #128. NOT clauses remove
         // bits from a control's default style.
         const Want want[] = {
             {1011, WC_BUTTON, u"Browse", kChildVisible | 0x10000},
             {1, WC_BUTTON, u"OK", kChildVisible | 0x10000 | 0x1},
             {1003, WC_BUTTON, u"Auto", kChildVisible | 0x3},
             {1127, WC_BUTTON, u"A", kChildVisible | 0x9 | 0x20000 | 0x10000},
             {0xFFFF, WC_BUTTON, u"Group", kChildVisible | 0x7},
             {0xFFFF, WC_STATIC, u"Left", kChildVisible | 0x20000},
             {1027, WC_STATIC, u"Right", kChildVisible | 0x20000 | 0x2 | 0x100},
             {0xFFFF, WC_STATIC, u"#128", kChildVisible | 0x3},
             {1001, WC_EDIT, u"", kChildVisible | 0x800000 | 0x10000 | 0x800 | 0x80},
             {1120, WC_COMBOBOX, u"", kChildVisible | 0x10000 | 0x3 | 0x200000},
             {1200, WC_LISTBOX, u"", kChildVisible | 0x800000 | 0x1},
             {1201, WC_SCROLLBAR, u"", kChildVisible | 0x1},
             {1004, TRACKBAR_CLASS, u"", kChildVisible | 0x8 | 0x10 | 0x10000},
             {1007, UPDOWN_CLASS, u"", 0x40000000 | 0x20},
             {1082, WC_STATIC, u"x", kChildVisible | 0x100},
             {1500, u"MyOwnClass", u"", kChildVisible},
         };
         // Asserted, so that the indexing below stays in range.
         ASSERT_EQ(d.items.size(), std::size(want));
         for (std::size_t i = 0; i < std::size(want); ++i) {
             SCOPED_TRACE(i);
             EXPECT_EQ(d.items[i].id, want[i].id);
             EXPECT_EQ(d.items[i].className, want[i].cls);
             EXPECT_EQ(d.items[i].text, want[i].text);
             EXPECT_EQ(d.items[i].style, want[i].style);
         }
         EXPECT_EQ(d.items[0].x, 1);
         EXPECT_EQ(d.items[0].y, 2);
         EXPECT_EQ(d.items[0].cx, 3);
         EXPECT_EQ(d.items[0].cy, 4);
         // Item 12 is the trackbar CONTROL, which has a negative x and an extended style as its
         // last argument.
         EXPECT_EQ(d.items[12].x, -1);
         EXPECT_EQ(d.items[12].exStyle, 0x200u);
         EXPECT_EQ(d.items[7].cx, 0);  // an icon's size may be left out
     }},
    {"dialog without STYLE: a popup with caption, no font",
     "DIALOG 100 1, 2, 3, 4 CAPTION \"About\" { }\n",
     [](const ResourceSet &s) {
         const auto &d = s.dialogs.at(100);
         // With no STYLE, the dialog gets a default popup style; without FONT it gets no face. A
         // comma after the id is optional, as in DIALOG 100 1, 2, 3, 4.
         EXPECT_EQ(d.style, 0x80000000u | 0x00800000u | 0x00080000u | 0x00C00000u);
         EXPECT_TRUE(d.fontFace.empty());
         EXPECT_EQ(d.x, 1);
         EXPECT_TRUE(d.items.empty());
     }},
    {"toolbar: size, buttons and separators",
     "TOOLBAR 132 16, 15\nBEGIN\n BUTTON 33780\n SEPARATOR\n BUTTON 34001\nEND\n",
     [](const ResourceSet &s) {
         const auto &bar = s.toolbars.at(132);
         EXPECT_EQ(bar.buttonWidth, 16);
         EXPECT_EQ(bar.buttonHeight, 15);
         // SEPARATOR is stored as command 0. That is why BUTTON 0 is refused among the error
         // cases.
         EXPECT_EQ(bar.commands, (std::vector<WORD>{33780, 0, 34001}));
     }},
    {"accelerators: virtual keys, letters, modifiers, control characters",
     "ACCELERATORS 144 {\n"
     "  VK_F11, 32774, VIRTKEY\n"
     "  \"o\", 32781, VIRTKEY, CONTROL\n"
     "  VK_RETURN, 32774, VIRTKEY, ALT, SHIFT, NOINVERT\n"
     "  \"^C\", 57634\n"
     "  \"a\", 100\n"
     "}\n",
     [](const ResourceSet &s) {
         const auto &t = s.accelerators.at(144);
         ASSERT_EQ(t.size(), 5u);
         auto is = [](const vex::ui::AccelEntry &e, BYTE f, WORD k, WORD c) {
             EXPECT_EQ(e.fVirt, f);
             EXPECT_EQ(e.key, k);
             EXPECT_EQ(e.cmd, c);
         };
         // Worked cases: "o" with VIRTKEY is stored as the upper-case key 'O'. "^C" without
         // VIRTKEY becomes control character 3. A plain "a" stays lower case with no flags.
         is(t[0], kVirtKey, 0x7A, 32774);
         is(t[1], kVirtKey | kControl, 'O', 32781);
         is(t[2], kVirtKey | kAlt | kShift | kNoInvert, 0x0D, 32774);
         is(t[3], 0, 3, 57634);
         is(t[4], 0, 'a', 100);
     }},
    {"menu: pop-ups, items, separators, flags",
     "MENU 128 {\n"
     "  POPUP \"&File\" {\n"
     "    MENUITEM \"&Open\", 32781, CHECKED, GRAYED\n"
     "    MENUITEM SEPARATOR\n"
     "    MENUITEM \"E&xit\", 57665\n"
     "  }\n"
     "  MENUITEM \"&Help\", 57664, HELP\n"
     "}\n",
     [](const ResourceSet &s) {
         const auto &m = s.menus.at(128);
         ASSERT_EQ(m.size(), 2u);
         EXPECT_EQ(m[0].text, u"&File");
         // The expected flags are the stored bits for the keywords in the script: POPUP on the
         // first entry, CHECKED and GRAYED together on its first child, and HELP on the last
         // entry.
         EXPECT_EQ(m[0].flags, 0x10u);
         ASSERT_EQ(m[0].children.size(), 3u);
         EXPECT_EQ(m[0].children[0].id, 32781);
         EXPECT_EQ(m[0].children[0].flags, 0x9u);
         EXPECT_EQ(m[0].children[1].flags, 0x800u);
         EXPECT_TRUE(m[0].children[1].text.empty());
         EXPECT_EQ(m[1].flags, 0x4000u);
     }},
    {"version information: parts, defaults, values",
     "VERSIONINFO {\n"
     "  FILEVERSION 1, 0, 15520, 1\n"
     "  FILETYPE VFT_APP\n"
     "  FILEFLAGS VS_FF_PRERELEASE\n"
     "  LANGUAGE 0x0411, 1200\n"
     "  VALUE \"ProductName\", \"Vexmora Utility\"\n"
     "}\n",
     [](const ResourceSet &s) {
         const auto &v = s.fixedVersion;
         EXPECT_TRUE(v.present);
         EXPECT_EQ(v.fileVersion, (std::array<WORD, 4>{1, 0, 15520, 1}));
         // PRODUCTVERSION is left out of the script, so it takes the FILEVERSION parts.
         EXPECT_EQ(v.productVersion, v.fileVersion);  // given the file's when left out
         EXPECT_EQ(v.fileType, 1u);
         EXPECT_EQ(v.fileFlags, 2u);
         EXPECT_EQ(v.language, 0x0411);
         EXPECT_EQ(s.version.at(u"ProductName"), u"Vexmora Utility");
         // Made from the four FILEVERSION parts joined by dots, although the script gives no
         // FileVersion value.
         EXPECT_EQ(s.version.at(u"FileVersion"), u"1.0.15520.1");
     }},
    {"images: PNG and BMP bytes kept as they are, cursor hot spot",
     "ICON 128 \"red4x2.png\"\nBITMAP 147, \"blue6x3.bmp\"\nCURSOR 1 \"red4x2.png\", 3, 1\n",
     [](const ResourceSet &s) {
         // The decoded sizes are those of the image files, whose bytes are kept unchanged. The two
         // numbers after the cursor's file name become its hot spot.
         EXPECT_EQ(vex::ui::DecodeImage(s.icons.at(128)).size(), QSize(4, 2));
         EXPECT_EQ(vex::ui::DecodeImage(s.bitmaps.at(147)).size(), QSize(6, 3));
         EXPECT_EQ(s.cursors.at(1).hotSpot.x, 3);
         EXPECT_EQ(s.cursors.at(1).hotSpot.y, 1);
     }},
};

TEST(ResourceCompiler, ScriptRoundTrip) {
    // A CompileError is recorded as a failure and the loop moves on, so the other cases still run.
    // A null set, by contrast, ends the test.
    for (const auto &c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<const ResourceSet> set;
        try {
            set = RoundTrip(c.script);
        } catch (const vex::rc::CompileError &e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        ASSERT_NE(set, nullptr);
        c.check(*set);
    }
}

TEST(ResourceCompiler, HeaderDefinesAndComments) {
    vex::testing::TempFolder folder;
    {
        // Written inside its own scope, so that the file is closed and flushed before the compile
        // reads it.
        std::ofstream header(folder.path().string() + "/ids.h");
        header << "#pragma once\n#ifndef IDS_H\n#define IDS_H\n"
                  "#define IDS_A 10  // a comment\n#define IDS_B (IDS_A + 1)\n"
                  "#define NAME_TEXT \"not a number\"\n#define MACRO(x) (x)\n"
                  "inline constexpr int kIgnored[] = {1, 2};\n#endif\n";
    }
    // The script is named inside the temp folder, so that #include "ids.h" is found beside it.
    const auto compiled = vex::rc::CompileScriptText(
        "#include \"ids.h\"\n/* a comment\n over lines */ STRINGTABLE { IDS_B \"b\" }\n",
        folder.path().string() + "/script.vrc");
    EXPECT_EQ(compiled.resources.strings.at(11), u"b");
    ASSERT_EQ(compiled.inputs.size(), 2u);
    // Inputs lists the script first and each included header after it.
    EXPECT_EQ(compiled.inputs[1], folder.path().string() + "/ids.h");
}

// Expected line of the error, and a substring its message must contain.
struct ErrorCase {
    const char *script;
    int line;
    const char *message;
};

const ErrorCase kErrors[] = {
    {"STRINGTABLE {\n 1 \"a\"\n}\nSTRINGS { }\n", 4, "unknown statement 'STRINGS'"},
    {"STRINGTABLE {\n 1 \"open\n}\n", 2, "string is not closed"},
    {"STRINGTABLE {\n 1 \"a\"\n 1 \"b\"\n}\n", 3, "string 1 is defined twice"},
    {"STRINGTABLE {\n IDS_NOWHERE \"a\"\n}\n", 2, "unknown symbol 'IDS_NOWHERE'"},
    {"STRINGTABLE {\n 70000 \"a\"\n}\n", 2, "out of range"},
    {"STRINGTABLE {\n 1 \"\\q\"\n}\n", 2, "unknown escape"},
    {"STRINGTABLE {\n 1 \"\xff\"\n}\n", 2, "not UTF-8"},
    {"STRINGTABLE {\n 1 \"a\"\n", 2, "at the end"},
    {"/* open\n\n", 1, "comment is not closed"},
    {"#include \"missing.h\"\n", 1, "cannot find #include"},
    {"#if 1\n", 1, "unknown directive"},
    {"DIALOG 100 0, 0, 10, 10\n{\n LTEXT \"a\", 5, 0, 0, 1, 1\n PUSHBUTTON \"b\", 5, 0, 0, 1, "
     "1\n}\n",
     4, "control id 5 is used twice"},
    {"DIALOG 100 0, 0, 10, 10\n{\n  SLIDER 5, 0, 0, 1, 1\n}\n", 3, "unknown control 'SLIDER'"},
    {"DIALOG 100 0, 0, 10\n{ }\n", 2, "',' expected"},
    {"DIALOG 100 0, 0, 10, 10\n{\n CONTROL \"\", 5, 7, 0, 0, 0, 1, 1\n}\n", 3,
     "a class name expected"},
    {"BITMAP 1 \"no_such_file.png\"\n", 1, "cannot read image file"},
    {"\n\nBITMAP 1 \"own.vrc\"\n", 3, "neither PNG nor BMP"},
    {"ACCELERATORS 1 {\n \"a\", 5, CONTROL\n}\n", 2, "need VIRTKEY"},
    {"ACCELERATORS 1 {\n \"ab\", 5\n}\n", 2, "one character"},
    {"TOOLBAR 1 16, 15 {\n BUTTON 0\n}\n", 2, "cannot be 0"},
    {"VERSIONINFO {\n FILEVERSION 1, 2, 3\n}\n", 3, "',' expected"},
    {"VERSIONINFO { }\nVERSIONINFO { }\n", 2, "VERSIONINFO is defined twice"},
};

TEST(ResourceCompiler, ErrorsNameTheFileAndLine) {
    const std::string name = std::string(VEX_RC_TEST_DIR) + "/inline.vrc";
    for (const auto &c : kErrors) {
        SCOPED_TRACE(c.script);
        try {
            // Each script must throw. Reaching the next line means it compiled.
            vex::rc::CompileScriptText(c.script, name);
            ADD_FAILURE() << "compiled";
        } catch (const vex::rc::CompileError &e) {
            EXPECT_EQ(e.File(), name);
            EXPECT_EQ(e.Line(), c.line) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // rfind with start position 0 matches only at the beginning, so the message must start
            // with "file:line: error: ".
            EXPECT_EQ(
                std::string(e.what()).rfind(name + ":" + std::to_string(c.line) + ": error: ", 0),
                0u);
        }
    }
}

// Runs a command with stderr merged into the captured output. Status is -1 if the command did not
// exit normally. If popen fails, the output is empty and status is left unchanged.
std::string RunTool(const std::string &command, int *status) {
    std::string output;
    FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int raw = ::pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

TEST(ResourceCompiler, ToolWritesSourceOrFailsWithTheLine) {
    vex::testing::TempFolder folder;
    const std::string good = folder.path().string() + "/good.vrc";
    const std::string bad = folder.path().string() + "/bad.vrc";
    // These temporary streams are closed at the end of each statement, before the tool reads the
    // files.
    std::ofstream(good) << "STRINGTABLE { 1 \"one\" }\n";
    std::ofstream(bad) << "STRINGTABLE {\n 1 \"one\"\n 1 \"again\"\n}\n";
    const std::string out = folder.path().string() + "/out.cpp";
    const std::string dep = folder.path().string() + "/out.d";

    int status = -1;
    // -d names the dependency file, which must list the script the tool read.
    RunTool(std::string(VEX_RC_EXE) + " -d " + dep + " -o " + out + " " + good, &status);
    EXPECT_EQ(status, 0);
    std::ifstream source(out);
    const std::string text((std::istreambuf_iterator<char>(source)),
                           std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("vex_resource_data"), std::string::npos);
    EXPECT_NE(text.find("section(\"vex_resources\")"), std::string::npos);
    std::ifstream deps(dep);
    const std::string depText((std::istreambuf_iterator<char>(deps)),
                              std::istreambuf_iterator<char>());
    EXPECT_NE(depText.find(good), std::string::npos);

    const std::string message = RunTool(
        std::string(VEX_RC_EXE) + " -o " + folder.path().string() + "/bad.cpp " + bad, &status);
    // A duplicate string makes the tool exit with 1, and it prints the same file:line: error:
    // message that CompileError carries.
    EXPECT_EQ(status, 1);
    EXPECT_NE(message.find(bad + ":3: error: string 1 is defined twice"), std::string::npos)
        << message;
}

// Scripts damaged at random compile or fail with a CompileError, nothing else (no other
// exception, no crash: the sanitizer build runs this too).
TEST(ResourceCompiler, DamagedScriptsFailCleanly) {
    const std::string dir = VEX_RC_TEST_DIR;
    std::ifstream in(dir + "/test_module.vrc", std::ios::binary);
    const std::string script((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    ASSERT_FALSE(script.empty());
    // A fixed seed gives the same damage on every run, so a failing round number can be
    // reproduced.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        // A linear congruential step on 32 bits. The shift drops the low bits, whose cycles are
        // short.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // Characters that matter to the script syntax, plus two bytes above 0x7F. sizeof - 1 leaves
    // out the array's terminating zero.
    static const char kPieces[] = "{}(),|+-~\"#/*\n\\xu0123456789AZaz_\x80\xff ";
    int failed = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string damaged = script;
        // Each round makes 1 to 4 edits: erasing up to 8 characters (erase stops at the end),
        // inserting one piece, or replacing one character.
        for (int edits = 1 + static_cast<int>(next() % 4); edits > 0; --edits) {
            const std::size_t at = next() % damaged.size();
            switch (next() % 3) {
                case 0:
                    damaged.erase(at, 1 + next() % 8);
                    break;
                case 1:
                    damaged.insert(at, 1, kPieces[next() % (sizeof kPieces - 1)]);
                    break;
                default:
                    damaged[at] = kPieces[next() % (sizeof kPieces - 1)];
                    break;
            }
            // Keeps the string non-empty, so that the next position's modulo never divides by
            // zero.
            if (damaged.empty()) damaged = "x";
        }
        try {
            vex::rc::CompileScriptText(damaged, dir + "/damaged.vrc");
        } catch (const vex::rc::CompileError &e) {
            ++failed;
            // A refused script must still name a line. Any other exception fails, and a crash
            // stops the whole run.
            EXPECT_GT(e.Line(), 0) << e.what();
        } catch (const std::exception &e) {
            ADD_FAILURE() << "round " << round << ": " << e.what();
        }
    }
    // More than half of the 2000 rounds must be refused.
    EXPECT_GT(failed, 1000);  // most damage is noticed
}

TEST(ResourceCompiler, DamagedDataNeverDecodes) {
    const auto compiled = vex::rc::CompileScriptText(
        "STRINGTABLE { 1 \"one\" 2 \"two\" }\n"
        "DIALOG 100 0, 0, 10, 10 FONT 8, \"MS Shell Dlg\" { LTEXT \"a\", 1, 0, 0, 1, 1 }\n"
        "MENU 5 { POPUP \"p\" { MENUITEM \"i\", 3 } }\n"
        "ACCELERATORS 6 { VK_F1, 7, VIRTKEY }\nTOOLBAR 8 16, 15 { BUTTON 9 }\n"
        "VERSIONINFO { FILEVERSION 1, 2, 3, 4 }\n",
        std::string(VEX_RC_TEST_DIR) + "/inline.vrc");
    // The undamaged encoding must decode, so that each refusal below comes from the damage alone.
    auto bytes = vex::rc::EncodeResources(compiled.resources);
    ASSERT_NE(vex::ui::DecodeResourceData(bytes.data(), bytes.size()), nullptr);
    // Every shorter prefix is refused (the header's size no longer fits) ...
    for (std::size_t size = 0; size < bytes.size(); ++size)
        EXPECT_EQ(vex::ui::DecodeResourceData(bytes.data(), size), nullptr) << size;
    // ... and so is every record whose own length is cut or grown by one.
    for (std::size_t at = 12; at + 10 <= bytes.size();) {
        // The top byte is cast before the 24-bit shift, so the shift is done unsigned and never in
        // a signed int.
        const std::uint32_t length = bytes[at + 6] | bytes[at + 7] << 8 | bytes[at + 8] << 16 |
                                     static_cast<std::uint32_t>(bytes[at + 9]) << 24;
        for (int delta : {-1, 1}) {
            auto damaged = bytes;
            // Only the length's lowest byte is changed, and it wraps within the byte, so a length
            // byte of 0 with -1 becomes 255.
            damaged[at + 6] = static_cast<unsigned char>(damaged[at + 6] + delta);
            EXPECT_EQ(vex::ui::DecodeResourceData(damaged.data(), damaged.size()), nullptr)
                << "record at " << at;
        }
        // Steps by the undamaged length, so that the walk stays on record boundaries.
        at += 10 + length;
    }
}

}  // namespace
