/*
 * Tests the Win32-style file API against real files in a per-test temporary folder. It covers the
 * CreateFile dispositions and their last-error codes, reading, writing, seeking and truncating,
 * sharing modes, permission and missing-folder errors, and the mapping of drive C to HOME. Wide
 * converts paths for the UTF-16 API, and Slurp reads files back through standard streams. Results
 * are therefore checked independently of the code under test.
 */
#include <gtest/gtest.h>
#include <platform/base/errors.h>
#include <platform/base/files.h>
#include <platform/base/handles.h>
#include <platform/base/paths.h>
#include <platform/base/text.h>
#include <platform/testing/temp_folder.h>
#include <sys/stat.h>

#include <fstream>

namespace {

using vex::testing::TempFolder;

std::u16string Wide(const std::filesystem::path &p) {
    return vex::Utf8ToUtf16(p.string());
}

// Reads the whole file in binary mode. A file that cannot be opened yields an empty string.
std::string Slurp(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Files : public ::testing::Test {
protected:
    // Google Test builds a new fixture for each test, so each test gets its own empty folder.
    TempFolder dir;
};

TEST_F(Files, DispositionsCreateOpenAndReplaceAsDocumented) {
    const auto path = Wide(dir / "a.bin");
    struct Case {
        DWORD disposition;
        bool fileExists;
        bool succeeds;
        DWORD lastError;
        std::string contentAfter;  // "old" was there before when fileExists
    };
    const Case cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, ""},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, ""},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    for (const auto &c : cases) {
        // Each row starts clean: the file is removed, then recreated with "old" only when the row
        // says it existed.
        std::filesystem::remove(dir / "a.bin");
        if (c.fileExists) std::ofstream(dir / "a.bin") << "old";
        // The preset shows that success sets the last error too. Usually it becomes ERROR_SUCCESS,
        // but CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed and report
        // ERROR_ALREADY_EXISTS.
        SetLastError(12345);
        HANDLE h = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.succeeds) << c.disposition << " " << c.fileExists;
        EXPECT_EQ(GetLastError(), c.lastError) << c.disposition << " " << c.fileExists;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        // Contents are checked only where a file should exist. CREATE_ALWAYS and TRUNCATE_EXISTING
        // on "old" leave it empty, while OPEN_EXISTING and OPEN_ALWAYS keep "old".
        if (c.succeeds || c.fileExists) {
            EXPECT_EQ(Slurp(dir / "a.bin"), c.contentAfter) << c.disposition;
        }
    }
}

TEST_F(Files, WritesReadsSeeksAndTruncates) {
    const auto path = Wide(dir / "data.bin");
    HANDLE h = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                          nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(n, 10u);
    LARGE_INTEGER pos{};
    pos.QuadPart = -4;
    LARGE_INTEGER now{};
    // With the pointer relative to the end, -4 on the 10-byte file gives position 6.
    ASSERT_TRUE(SetFilePointerEx(h, pos, &now, FILE_END));
    EXPECT_EQ(now.QuadPart, 6);
    char buf[8] = {};
    // Only the 4 bytes after position 6 remain, so n is 4 even though the buffer holds 8.
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "6789");
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 0u);  // end of file is success with nothing read
    pos.QuadPart = 3;
    ASSERT_TRUE(SetFilePointerEx(h, pos, nullptr, FILE_BEGIN));
    // Truncating at the current position 3 cuts the file to "012".
    ASSERT_TRUE(SetEndOfFile(h));
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 3);
    pos.QuadPart = -10;
    // The pointer is still at 3, and moving by -10 would reach -7, so the seek fails with
    // ERROR_NEGATIVE_SEEK.
    EXPECT_FALSE(SetFilePointerEx(h, pos, nullptr, FILE_CURRENT));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    CloseHandle(h);

    HANDLE ro =
        CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(ro, INVALID_HANDLE_VALUE);
    // A handle opened for reading only refuses writes with ERROR_ACCESS_DENIED.
    EXPECT_FALSE(WriteFile(ro, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(ro);
}

TEST_F(Files, ExclusiveOpenShutsOutOthersAndSharedOpensCoexist) {
    const auto path = Wide(dir / "shared.bin");
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE a = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                          0, nullptr);
    HANDLE b = CreateFile(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    // Two opens that both allow read and write sharing coexist. A third open asking for no sharing
    // conflicts with them and fails.
    EXPECT_EQ(CreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(a);
    CloseHandle(b);

    HANDLE only = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(only, INVALID_HANDLE_VALUE);
    // The reverse also holds: a handle opened with no sharing shuts out a later open, even one
    // that offers full sharing.
    EXPECT_EQ(CreateFile(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // A refused replace must not have emptied the exclusively held file.
    DWORD n = 0;
    WriteFile(only, "keep", 4, &n, nullptr);
    EXPECT_EQ(CreateFile(path.c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    CloseHandle(only);
    // Reading the file back after the handle is closed shows that the refused CREATE_ALWAYS did
    // not truncate it.
    EXPECT_EQ(Slurp(dir / "shared.bin"), "keep");
}

TEST_F(Files, FolderWithoutWritePermissionGivesAccessDenied) {
    std::filesystem::create_directory(dir / "locked");
    std::ofstream(dir / "locked" / "old.txt") << "x";
    ::chmod((dir / "locked" / "old.txt").c_str(), 0444);
    ::chmod((dir / "locked").c_str(), 0555);
    const auto fresh = Wide(dir / "locked" / "new.txt");
    // A folder with mode 0555 refuses creating new entries.
    EXPECT_EQ(CreateFile(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    const auto old = Wide(dir / "locked" / "old.txt");
    // A file with mode 0444 refuses a read-write open but can still be opened for reading.
    EXPECT_EQ(CreateFile(old.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    HANDLE reader =
        CreateFile(old.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    // The read-only file reports FILE_ATTRIBUTE_READONLY alone.
    EXPECT_EQ(GetFileAttributes(old.c_str()), FILE_ATTRIBUTE_READONLY);
}

TEST_F(Files, MissingFolderGivesPathNotFound) {
    const auto path = Wide(dir / "no" / "such" / "file.txt");
    EXPECT_EQ(CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // A missing parent folder gives ERROR_PATH_NOT_FOUND, not ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(GetFileAttributes(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Files, DriveCIsTheHomeFolderAndBothSeparatorsWork) {
    // HOME points at the test folder, so drive C maps inside it.
    vex::testing::ScopedEnv home("HOME", dir.path().string());
    const struct {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"C:\\", dir.path().string() + "/"},
        {u"c:\\Videos\\VX_Rec.avi", dir.path().string() + "/Videos/VX_Rec.avi"},
        {u"C:/a\\b", dir.path().string() + "/a/b"},
        {u"C:", dir.path().string() + "/"},
        {u"/tmp/x\\y", "/tmp/x/y"},
        {u"relative\\name.ini", "relative/name.ini"},
    };
    // The drive letter is matched in either case, both separators work, and "C:" equals "C:\". A
    // POSIX absolute path passes through with its backslashes turned into slashes. value_or makes
    // a failed mapping show up as a readable mismatch.
    for (const auto &c : cases) EXPECT_EQ(vex::MapPath(c.in).value_or("<none>"), c.out);
    DWORD error = 0;
    EXPECT_FALSE(vex::MapPath(u"D:\\x", &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    // A backslash join below "C:\" reaches the real file.
    std::filesystem::create_directory(dir / "Rec");
    // CREATE_NEW through the mapped path must create the real file below dir/Rec.
    HANDLE h = CreateFile(u"C:\\Rec\\file.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(std::filesystem::exists(dir / "Rec" / "file.txt"));
    EXPECT_TRUE(DeleteFile(u"C:\\Rec\\file.txt"));
    // A second delete finds nothing and fails with ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(DeleteFile(u"C:\\Rec\\file.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
