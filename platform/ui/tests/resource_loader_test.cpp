// The loader: a module built by vex_resource_module and loaded with LoadLibrary, the test
// program's own resources (vex_embed_resources), version information read from module files,
// and missing modules and resources failing cleanly.
#include <elf.h>
#include <gtest/gtest.h>
#include <platform/base/errors.h>
#include <platform/base/module.h>
#include <platform/testing/temp_folder.h>
#include <platform/ui/resources.h>

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

namespace {

// GetModuleFileName returns the number of characters it copied, which gives the string's length. A
// null module gives the program's own file.
std::u16string ModulePath(HMODULE module) {
    char16_t path[4096];
    const DWORD n = GetModuleFileName(module, path, 4096);
    return std::u16string(path, n);
}

class TestModule : public ::testing::Test {
protected:
    // Loaded once for the whole suite. TearDownTestSuite drops that reference, and UnloadedModule
    // relies on it being dropped.
    static void SetUpTestSuite() { module_ = LoadLibrary(u"ui_test_resources.dll"); }
    static void TearDownTestSuite() {
        if (module_ != nullptr) FreeLibrary(module_);
        module_ = nullptr;
    }
    // Each test stops here if the library was not found, rather than calling with a null module.
    void SetUp() override { ASSERT_NE(module_, nullptr) << "ui_test_resources.dll not found"; }
    static HMODULE module_;
};
HMODULE TestModule::module_ = nullptr;

TEST_F(TestModule, StringsDialogsAndRawData) {
    char16_t buffer[32];
    // The count excludes the terminator: "Hello" gives 5. The second string is 10 units, counting
    // its tab.
    EXPECT_EQ(LoadString(module_, 1, buffer, 32), 5);
    EXPECT_EQ(std::u16string(buffer), u"Hello");
    EXPECT_EQ(LoadString(module_, 2, buffer, 32), 10);
    EXPECT_EQ(std::u16string(buffer), u"二番目\tsecond");

    const auto *about = vex::ui::FindDialogTemplate(module_, 100);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->caption, u"About");
    ASSERT_EQ(about->items.size(), 3u);
    EXPECT_EQ(about->items[1].id, 1081);
    EXPECT_EQ(about->items[0].text, u"#128");

    // Raw data: an image's file bytes, a string's units, the decoded dialog.
    HRSRC bitmap = FindResource(module_, MAKEINTRESOURCE(147), MAKEINTRESOURCE(RT_BITMAP));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(SizeofResource(module_, bitmap), 114u);
    const auto *bytes = static_cast<const char *>(LockResource(LoadResource(module_, bitmap)));
    EXPECT_EQ(std::string(bytes, 2), "BM");
    EXPECT_EQ(FindResource(module_, u"#147", MAKEINTRESOURCE(RT_BITMAP)), bitmap);
    HRSRC text = FindResource(module_, MAKEINTRESOURCE(1), MAKEINTRESOURCE(RT_STRING));
    // A string's raw size is in bytes: the 5 units of "Hello" at 2 bytes each give 10.
    EXPECT_EQ(SizeofResource(module_, text), 10u);
    HRSRC dialog = FindResource(module_, MAKEINTRESOURCE(100), MAKEINTRESOURCE(RT_DIALOG));
    // A dialog's raw data is the same decoded template that FindDialogTemplate returned.
    EXPECT_EQ(LockResource(LoadResource(module_, dialog)), about);
}

TEST_F(TestModule, IconsCursorsAndBitmaps) {
    HICON icon = LoadIcon(module_, MAKEINTRESOURCE(128));
    ASSERT_NE(icon, nullptr);
    // LoadIcon hands out one shared handle. DestroyIcon reports success, but the image stays
    // usable.
    EXPECT_EQ(LoadIcon(module_, MAKEINTRESOURCE(128)), icon);  // shared
    EXPECT_EQ(vex::ui::ImageOf(icon).size(), QSize(4, 2));
    EXPECT_EQ(vex::ui::ImageOf(icon).pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_FALSE(vex::ui::IconOf(icon).isNull());
    EXPECT_TRUE(DestroyIcon(icon));  // a shared icon stays
    EXPECT_EQ(vex::ui::ImageOf(icon).size(), QSize(4, 2));

    // A cursor from the module becomes a bitmap cursor, with the hot spot stored for it.
    HCURSOR cursor = LoadCursor(module_, MAKEINTRESOURCE(200));
    ASSERT_NE(cursor, nullptr);
    const QCursor qcursor = vex::ui::CursorOf(cursor);
    EXPECT_EQ(qcursor.shape(), Qt::BitmapCursor);
    EXPECT_EQ(qcursor.hotSpot(), QPoint(1, 1));

    HBITMAP first = LoadBitmap(module_, MAKEINTRESOURCE(147));
    HBITMAP second = LoadBitmap(module_, MAKEINTRESOURCE(147));
    ASSERT_NE(first, nullptr);
    // Bitmaps are not shared. Deleting one a second time is refused, and after deletion its image
    // is null.
    EXPECT_NE(first, second);  // a new bitmap each time
    EXPECT_EQ(vex::ui::ImageOf(first).size(), QSize(6, 3));
    EXPECT_EQ(vex::ui::ImageOf(first).pixelColor(5, 2), QColor(0, 0, 255));
    EXPECT_TRUE(DeleteObject(first));
    EXPECT_FALSE(DeleteObject(first));  // gone: refused, not freed twice
    EXPECT_TRUE(vex::ui::ImageOf(first).isNull());
    EXPECT_TRUE(DeleteObject(second));

    // LoadImage: a scaled copy of its own, or the shared icon.
    HANDLE scaled = LoadImage(module_, MAKEINTRESOURCE(128), IMAGE_ICON, 8, 4, 0);
    EXPECT_EQ(vex::ui::ImageOf(static_cast<HICON>(scaled)).size(), QSize(8, 4));
    EXPECT_TRUE(DestroyIcon(static_cast<HICON>(scaled)));
    EXPECT_FALSE(DestroyIcon(static_cast<HICON>(scaled)));
    EXPECT_EQ(LoadImage(module_, MAKEINTRESOURCE(128), IMAGE_ICON, 0, 0, LR_SHARED), icon);
    HANDLE fromFile =
        LoadImage(nullptr, u"" VEX_RC_TEST_DIR "/blue6x3.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
    EXPECT_EQ(vex::ui::ImageOf(static_cast<HBITMAP>(fromFile)).size(), QSize(6, 3));
    EXPECT_TRUE(DeleteObject(static_cast<HBITMAP>(fromFile)));
}

TEST_F(TestModule, AcceleratorTables) {
    const auto *table = vex::ui::FindAcceleratorTable(module_, 144);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->size(), 2u);
    EXPECT_EQ(table->at(0).fVirt, 0x01);         // VIRTKEY
    EXPECT_EQ(table->at(0).key, 0x7A);           // VK_F11
    EXPECT_EQ(table->at(1).fVirt, 0x01 | 0x08);  // VIRTKEY, CONTROL
    EXPECT_EQ(table->at(1).key, 'P');
    EXPECT_EQ(table->at(1).cmd, 32781);
    HRSRC raw = FindResource(module_, MAKEINTRESOURCE(144), MAKEINTRESOURCE(RT_ACCELERATOR));
    // An accelerator resource's raw data is the decoded table itself.
    EXPECT_EQ(LockResource(LoadResource(module_, raw)), table);
}

TEST_F(TestModule, VersionInformationFromTheFile) {
    const std::u16string path = ModulePath(module_);
    DWORD handle = 99;
    const DWORD size = GetFileVersionInfoSize(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    // The handle argument is set to 0 even though it came in as 99.
    EXPECT_EQ(handle, 0u);
    std::vector<unsigned char> block(size);
    ASSERT_TRUE(GetFileVersionInfo(path.c_str(), 0, size, block.data()));

    // The four 16-bit parts, as the encoder's property page shows them.
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValue(block.data(), u"\\", reinterpret_cast<LPVOID *>(&fixed), &length));
    EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // %02d pads each part to two digits but leaves longer parts whole. The parts 9, 5, 7 and 2154
    // give "9.05.07.2154".
    char line[64];
    std::snprintf(line, sizeof line, "Version %d.%02d.%02d.%02d", fixed->dwFileVersionMS >> 16,
                  fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16,
                  fixed->dwFileVersionLS & 0xFFFF);
    EXPECT_STREQ(line, "Version 9.05.07.2154");
    EXPECT_EQ(fixed->dwFileType, 2u);

    WORD *translation = nullptr;
    ASSERT_TRUE(VerQueryValue(block.data(), u"\\VarFileInfo\\Translation",
                              reinterpret_cast<LPVOID *>(&translation), &length));
    // One language and code-page pair: two WORDs, 4 bytes.
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0411);
    EXPECT_EQ(translation[1], 1200);

    char16_t *value = nullptr;
    // The key is the pair from Translation written as eight hex digits. The second query spells it
    // in lower case and still finds the value, so the case of the letters does not matter.
    ASSERT_TRUE(VerQueryValue(block.data(), u"\\StringFileInfo\\041104B0\\CompanyName",
                              reinterpret_cast<LPVOID *>(&value), &length));
    EXPECT_EQ(std::u16string(value), u"テスト");
    // The length is in characters, including the terminator: 3 + 1.
    EXPECT_EQ(length, 4u);  // with the terminator
    ASSERT_TRUE(VerQueryValue(block.data(), u"\\StringFileInfo\\041104b0\\FileVersion",
                              reinterpret_cast<LPVOID *>(&value), &length));
    EXPECT_EQ(std::u16string(value), u"9.5.7.2154");
    // A language the block lacks, or a name it lacks, returns false.
    EXPECT_FALSE(VerQueryValue(block.data(), u"\\StringFileInfo\\040904b0\\CompanyName",
                               reinterpret_cast<LPVOID *>(&value), &length));
    EXPECT_FALSE(VerQueryValue(block.data(), u"\\StringFileInfo\\041104b0\\Missing",
                               reinterpret_cast<LPVOID *>(&value), &length));

    // The same block through FindResource, and a block cut short by a small buffer: values
    // beyond the cut are not found (never read past the buffer).
    HRSRC resource = FindResource(module_, MAKEINTRESOURCE(1), MAKEINTRESOURCE(RT_VERSION));
    // The version resource found through FindResource has the same size that
    // GetFileVersionInfoSize reported.
    ASSERT_EQ(SizeofResource(module_, resource), size);
    // 80 bytes still hold the fixed part but not the string values. A 40-byte buffer is refused
    // outright.
    std::vector<unsigned char> cut(80);
    ASSERT_TRUE(GetFileVersionInfo(path.c_str(), 0, 80, cut.data()));
    EXPECT_TRUE(VerQueryValue(cut.data(), u"\\", reinterpret_cast<LPVOID *>(&fixed), &length));
    EXPECT_FALSE(VerQueryValue(cut.data(), u"\\StringFileInfo\\041104b0\\ProductName",
                               reinterpret_cast<LPVOID *>(&value), &length));
    EXPECT_FALSE(GetFileVersionInfo(path.c_str(), 0, 40, cut.data()));
}

TEST_F(TestModule, MissingResourcesFailWithTheirError) {
    struct Case {
        const char *call;
        std::function<bool()> failed;
        LONG error;
    };
    char16_t buffer[8];
    // The platform's own UI library serves as a loaded module that has no resources and no version
    // information.
    const HMODULE noResources = GetModuleHandle(u"libplatform_ui.so");
    ASSERT_NE(noResources, nullptr);
    // Each case reports a failure and must set its own error. SetLastError(0) before each call
    // ensures the error read was set by that call.
    const Case cases[] = {
        {"LoadString of a missing id", [&] { return LoadString(module_, 999, buffer, 8) == 0; },
         ERROR_RESOURCE_NAME_NOT_FOUND},
        {"LoadIcon of a missing id",
         [&] { return LoadIcon(module_, MAKEINTRESOURCE(999)) == nullptr; },
         ERROR_RESOURCE_NAME_NOT_FOUND},
        {"LoadIcon by a name that is no number",
         [&] { return LoadIcon(module_, u"APPICON") == nullptr; }, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"LoadBitmap of an icon's id",
         [&] { return LoadBitmap(module_, MAKEINTRESOURCE(128)) == nullptr; },
         ERROR_RESOURCE_NAME_NOT_FOUND},
        {"LoadCursor of a missing id",
         [&] { return LoadCursor(module_, MAKEINTRESOURCE(32649)) == nullptr; },
         ERROR_RESOURCE_NAME_NOT_FOUND},
        {"an accelerator table of a missing id",
         [&] { return vex::ui::FindAcceleratorTable(module_, 1) == nullptr; },
         ERROR_RESOURCE_NAME_NOT_FOUND},
        {"FindResource of an unknown type",
         [&] { return FindResource(module_, MAKEINTRESOURCE(1), MAKEINTRESOURCE(77)) == nullptr; },
         ERROR_RESOURCE_TYPE_NOT_FOUND},
        {"LoadString from a module without resources",
         [&] { return LoadString(noResources, 1, buffer, 8) == 0; }, ERROR_RESOURCE_DATA_NOT_FOUND},
        {"LoadIcon from a handle that is no module",
         [&] {
             // A number that is no loaded module.
             return LoadIcon(reinterpret_cast<HINSTANCE>(0x1234), MAKEINTRESOURCE(128)) == nullptr;
         },
         ERROR_RESOURCE_DATA_NOT_FOUND},
        {"SizeofResource of a bad handle",
         [&] { return SizeofResource(module_, reinterpret_cast<HRSRC>(0x10)) == 0; },
         ERROR_INVALID_HANDLE},
        {"version of a missing file",
         [&] { return GetFileVersionInfoSize(u"/no/such/module.dll", nullptr) == 0; },
         ERROR_FILE_NOT_FOUND},
        {"version of a file that is no module",
         [&] { return GetFileVersionInfoSize(u"" VEX_RC_TEST_DIR "/own.vrc", nullptr) == 0; },
         ERROR_BAD_FORMAT},
        {"version of a module without version information",
         [&] { return GetFileVersionInfoSize(ModulePath(noResources).c_str(), nullptr) == 0; },
         ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        SetLastError(0);
        EXPECT_TRUE(c.failed());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
    }
}

// Damaged module files are refused, never read past: a copy of the test module cut short or
// with its section table pointing astray.
TEST_F(TestModule, DamagedModuleFilesAreRefused) {
    // The test module's file is read whole. Its ELF header gives the section table, from which the
    // resource section's header is found by name.
    const std::u16string source = ModulePath(module_);
    std::ifstream in(std::string(source.begin(), source.end()), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 64u);
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);

    // Where the resource section's header is in the file.
    auto sectionAt = [&](std::size_t index) {
        // Copied out with memcpy, so that no section header is read at an unaligned address within
        // the string.
        Elf64_Shdr section;
        std::memcpy(&section, bytes.data() + header.e_shoff + index * sizeof section,
                    sizeof section);
        return section;
    };
    // Section names are offsets into the section whose index is e_shstrndx.
    const Elf64_Shdr names = sectionAt(header.e_shstrndx);
    std::size_t resourceHeader = 0;
    for (std::size_t i = 0; i < header.e_shnum; ++i)
        if (std::strcmp(bytes.data() + names.sh_offset + sectionAt(i).sh_name, "vex_resources") ==
            0)
            resourceHeader = header.e_shoff + i * sizeof(Elf64_Shdr);
    // Offset 0 holds the ELF header, so no section header can sit there, and 0 means the section
    // was not found.
    ASSERT_NE(resourceHeader, 0u);

    struct Damage {
        const char *what;
        std::function<void(std::string &)> apply;
    };
    // Overwrites the bytes at offset with value's bytes, sized by its type.
    auto patch = [](std::string &file, std::size_t offset, const auto &value) {
        std::memcpy(file.data() + offset, &value, sizeof value);
    };
    // Each damage is applied to a fresh copy: files cut short, or sizes and offsets pushed far
    // past the file's end.
    const Damage damages[] = {
        {"cut to the ELF header", [](std::string &f) { f.resize(sizeof(Elf64_Ehdr)); }},
        {"cut before the section table", [&](std::string &f) { f.resize(header.e_shoff + 10); }},
        {"resource section larger than the file",
         [&](std::string &f) {
             patch(f, resourceHeader + offsetof(Elf64_Shdr, sh_size), Elf64_Xword{1} << 20);
         }},
        {"resource section beyond the end",
         [&](std::string &f) {
             patch(f, resourceHeader + offsetof(Elf64_Shdr, sh_offset), Elf64_Off{1} << 40);
         }},
        {"section table beyond the end",
         [&](std::string &f) { patch(f, offsetof(Elf64_Ehdr, e_shoff), Elf64_Off{1} << 40); }},
        {"section names index out of range",
         [&](std::string &f) { patch(f, offsetof(Elf64_Ehdr, e_shstrndx), Elf64_Half{60000}); }},
        {"section count huge",
         [&](std::string &f) { patch(f, offsetof(Elf64_Ehdr, e_shnum), Elf64_Half{65000}); }},
        {"not 64-bit", [](std::string &f) { f[EI_CLASS] = ELFCLASS32; }},
    };
    vex::testing::TempFolder folder;
    for (const auto &damage : damages) {
        SCOPED_TRACE(damage.what);
        std::string file = bytes;
        damage.apply(file);
        const std::string path = (folder / "damaged.dll").string();
        // The same path is rewritten and truncated in each round.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << file;
        const std::u16string wide(path.begin(), path.end());
        // Any refusal passes, as long as it returns 0 and sets some error.
        EXPECT_EQ(GetFileVersionInfoSize(wide.c_str(), nullptr), 0u);
        EXPECT_NE(GetLastError(), 0u);
    }
}

// A library names itself by an address inside it; the compiled data is its exported symbol.
TEST_F(TestModule, ALibraryNamesItsOwnModule) {
    const auto data = GetProcAddress(module_, "vex_resource_data");
    ASSERT_NE(data, nullptr);
    // An address inside the library maps back to its handle. Its resource data starts with an
    // 8-byte tag, and a null address gives no module.
    EXPECT_EQ(vex::ui::ModuleHandleOf(reinterpret_cast<const void *>(data)), module_);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void *>(data), "VEXRES01", 8), 0);
    EXPECT_EQ(vex::ui::ModuleHandleOf(nullptr), nullptr);
}

TEST_F(TestModule, ModuleStaysWhileReferenced) {
    HMODULE again = LoadLibrary(u"ui_test_resources.dll");
    // A second load returns the same handle and adds a reference, so one FreeLibrary leaves the
    // module loaded.
    ASSERT_EQ(again, module_);  // counted twice ...
    EXPECT_EQ(GetModuleHandle(u"ui_test_resources.dll"), module_);
    ASSERT_TRUE(FreeLibrary(again));  // ... so still loaded
    char16_t buffer[8];
    EXPECT_EQ(LoadString(module_, 1, buffer, 8), 5);
}

// Runs after TestModule has freed its reference: the module really goes away here.
TEST(UnloadedModule, FreedModuleIsNoLongerFound) {
    // Once TestModule has dropped its reference, this load is the only one. If something else
    // still holds the library, the test is skipped.
    HMODULE module = LoadLibrary(u"ui_test_resources.dll");
    ASSERT_NE(module, nullptr);
    char16_t buffer[8];
    ASSERT_EQ(LoadString(module, 1, buffer, 8), 5);
    ASSERT_TRUE(FreeLibrary(module));
    if (GetModuleHandle(u"ui_test_resources.dll") != nullptr) GTEST_SKIP() << "still loaded";
    SetLastError(0);
    // After unloading, the old handle is no longer a module: data not found, and no icon.
    EXPECT_EQ(LoadString(module, 1, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
    EXPECT_EQ(LoadIcon(module, MAKEINTRESOURCE(128)), nullptr);
}

TEST(OwnResources, TheProgramNamesItsOwnModule) {
    const HMODULE self = GetModuleHandle(nullptr);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(AfxGetInstanceHandle(), self);
    // An address inside the program, here ModulePath's, maps to the program's own handle.
    EXPECT_EQ(vex::ui::ModuleHandleOf(reinterpret_cast<const void *>(&ModulePath)), self);

    char16_t buffer[32];
    // 11 characters, without the terminator. A null module means the program itself.
    EXPECT_EQ(LoadString(self, 7, buffer, 32), 11);
    EXPECT_EQ(std::u16string(buffer), u"own program");
    EXPECT_EQ(LoadString(nullptr, 7, buffer, 32), 11);  // null: the program

    // Before a program makes another module current, lookups go to its own resources.
    const HINSTANCE previous = AfxGetResourceHandle();
    AfxSetResourceHandle(nullptr);
    EXPECT_EQ(AfxGetResourceHandle(), self);
    // Restores the previous handle. If the previous handle was the program itself, null restores
    // the same resolution.
    AfxSetResourceHandle(previous == self ? nullptr : previous);

    const std::u16string path = ModulePath(nullptr);
    const DWORD size = GetFileVersionInfoSize(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<unsigned char> block(size);
    ASSERT_TRUE(GetFileVersionInfo(path.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValue(block.data(), u"\\", reinterpret_cast<LPVOID *>(&fixed), &length));
    // The program's 1.0.15520.1 packed as two parts per DWORD: MS is 1 << 16 | 0, and LS is 15520
    // << 16 | 1.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, (15520u << 16) | 1u);
}

TEST(OwnResources, StandardCursorsAndIcons) {
    // Standard cursor ids with the Qt shapes they must map to.
    const struct {
        LPCWSTR id;
        Qt::CursorShape shape;
    } cursors[] = {{IDC_ARROW, Qt::ArrowCursor},        {IDC_HAND, Qt::PointingHandCursor},
                   {IDC_IBEAM, Qt::IBeamCursor},        {IDC_SIZEWE, Qt::SizeHorCursor},
                   {IDC_SIZENS, Qt::SizeVerCursor},     {IDC_SIZENWSE, Qt::SizeFDiagCursor},
                   {IDC_SIZENESW, Qt::SizeBDiagCursor}, {IDC_SIZEALL, Qt::SizeAllCursor},
                   {IDC_WAIT, Qt::WaitCursor},          {IDC_NO, Qt::ForbiddenCursor}};
    for (const auto &c : cursors) {
        HCURSOR cursor = LoadCursor(nullptr, c.id);
        ASSERT_NE(cursor, nullptr);
        // Standard cursors are shared: loading one twice gives the same handle.
        EXPECT_EQ(LoadCursor(nullptr, c.id), cursor);
        EXPECT_EQ(vex::ui::CursorOf(cursor).shape(), c.shape);
        EXPECT_TRUE(DestroyCursor(cursor));  // shared: stays
    }
    // Loading again after DestroyCursor still gives a working cursor, which shows the shared one
    // stayed.
    EXPECT_EQ(vex::ui::CursorOf(LoadCursor(nullptr, IDC_HAND)).shape(), Qt::PointingHandCursor);
    // A standard icon loaded with a null module must also give a usable Qt icon.
    HICON warning = LoadIcon(nullptr, IDI_WARNING);
    ASSERT_NE(warning, nullptr);
    EXPECT_FALSE(vex::ui::IconOf(warning).isNull());
}

}  // namespace
