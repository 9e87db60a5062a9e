/*
 * Checks the Win32-style clock, module and path functions against what the host system reports on
 * its own. Tick counts are measured across Sleep, and local time is compared with the C library's
 * view of the same zone. Module tests load, look up and free shared libraries, and watch reference
 * counts through dlopen with RTLD_NOLOAD. Other tests check the error codes for missing, malformed
 * and null modules, and how MapPath turns drive paths into host paths.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <platform/base/clock.h>
#include <platform/base/errors.h>
#include <platform/base/module.h>
#include <platform/base/paths.h>
#include <platform/base/text.h>
#include <platform/testing/temp_folder.h>

#include <ctime>
#include <fstream>
#include <string>

namespace {

TEST(Clock, TickCountAdvancesWithSleep) {
    const DWORD start = GetTickCount();
    Sleep(30);
    // The subtraction is on DWORD, so it stays correct even if the 32-bit tick count wraps between
    // the two reads.
    const DWORD elapsed = GetTickCount() - start;
    // 29 rather than 30 leaves one millisecond for rounding. The 5000 ms ceiling catches a clock
    // that jumps or runs far too fast.
    EXPECT_GE(elapsed, 29u);
    EXPECT_LT(elapsed, 5000u);
}

TEST(Clock, LocalTimeIsTheCalendarTimeOfThisZone) {
    SYSTEMTIME st{};
    // The seconds are read before GetLocalTime, so both values normally fall in the same day. The
    // fields below are compared only down to the day.
    const std::time_t before = std::time(nullptr);
    GetLocalTime(&st);
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1 below. tm_wday and
    // wDayOfWeek both start at Sunday = 0.
    localtime_r(&before, &tm);
    EXPECT_EQ(st.wYear, tm.tm_year + 1900);
    EXPECT_EQ(st.wMonth, tm.tm_mon + 1);
    EXPECT_EQ(st.wDay, tm.tm_mday);
    EXPECT_EQ(st.wDayOfWeek, tm.tm_wday);
    EXPECT_LT(st.wMilliseconds, 1000);
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    // Dividing by 10^9 turns nanoseconds since the Unix epoch into seconds, comparable with
    // time(). The 2-second tolerance covers truncation and the gap between the calls.
    const auto back = vex::UnixNanosecondsFromFileTime(ft) / 1000000000LL;
    EXPECT_NEAR(static_cast<double>(back), static_cast<double>(before), 2.0);
}

TEST(Module, OwnPathIsTheRunningProgramAndShortBuffersAreCut) {
    WCHAR path[4096];
    // A null module asks for the running program, and the result counts characters.
    const DWORD n = GetModuleFileName(nullptr, path, 4096);
    ASSERT_GT(n, 0u);
    const std::string utf8 = vex::Utf16ToUtf8({path, n});
    EXPECT_EQ(utf8.front(), '/');
    EXPECT_NE(utf8.find("platform_base_tests"), std::string::npos);

    WCHAR small[5];
    // A 5-character buffer is too short. The call fills it, returns 5 and sets
    // ERROR_INSUFFICIENT_BUFFER. The last slot holds the terminator, so only the first 4
    // characters of the full path remain, as the next check compares.
    EXPECT_EQ(GetModuleFileName(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(small), std::u16string(path, 4));
}

TEST(Module, LoadsLibrariesAndFindsTheirExports) {
    // A bare soname goes through the system loader's search, so no directory is needed.
    HMODULE libm = LoadLibrary(u"libm.so.6");
    ASSERT_NE(libm, nullptr);
    auto cosine = reinterpret_cast<double (*)(double)>(GetProcAddress(libm, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    // An unknown export gives null and ERROR_PROC_NOT_FOUND.
    EXPECT_EQ(GetProcAddress(libm, "no_such_export"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    WCHAR path[4096];
    ASSERT_GT(GetModuleFileName(libm, path, 4096), 0u);
    // Passing a loaded handle instead of null gives that library's own file path.
    EXPECT_NE(vex::Utf16ToUtf8(path).find("libm"), std::string::npos);
    EXPECT_TRUE(FreeLibrary(libm));

    EXPECT_EQ(LoadLibrary(u"/no/such/module.so"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(Module, LoadedTwiceGivesOneHandleAndCountsReferences) {
    // libgtest is already mapped by this program; a library it does not use shows unloading.
    const char *kName = "libanl.so.1";
    // RTLD_NOLOAD only reports an existing mapping and never loads. If the library is already
    // present, freeing our handles would not unmap it, so the test is skipped.
    if (void *probe = ::dlopen(kName, RTLD_NOW | RTLD_NOLOAD)) {
        ::dlclose(probe);
        GTEST_SKIP() << kName << " is already loaded: the unload cannot be observed";
    }
    // The NOLOAD open adds a reference when it succeeds, so it is closed at once to leave the
    // count the test is measuring unchanged.
    auto loaded = [&] {
        void *h = ::dlopen(kName, RTLD_NOW | RTLD_NOLOAD);
        if (h) ::dlclose(h);
        return h != nullptr;
    };
    HMODULE first = LoadLibrary(u"libanl.so.1");
    if (first == nullptr) GTEST_SKIP() << kName << " is not installed";
    // A second load of the same library must give the same handle. Each load still needs its own
    // FreeLibrary.
    HMODULE second = LoadLibrary(u"libanl.so.1");
    EXPECT_EQ(first, second);
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_TRUE(loaded()) << "one reference is still held";
    // Only after this second free is the last reference gone, so the library should no longer be
    // mapped.
    EXPECT_TRUE(FreeLibrary(first));
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer runtime keeps modules mapped
    EXPECT_FALSE(loaded());
#endif
}

TEST(Module, FilesThatAreNotModulesAndBadPaths) {
    vex::testing::TempFolder folder;
    const auto text = folder / "notes.so";
    std::ofstream(text) << "not a module\n";
    // A file with a library-like name but text contents is refused with ERROR_BAD_EXE_FORMAT, not
    // ERROR_MOD_NOT_FOUND.
    EXPECT_EQ(LoadLibrary(vex::Utf8ToUtf16(text.string()).c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));

    // The last error is cleared first, so the checks below show that the failing calls set some
    // nonzero code. Their exact codes are not asserted.
    SetLastError(0);
    EXPECT_EQ(LoadLibrary(nullptr), nullptr);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(LoadLibrary(u""), nullptr);
    EXPECT_NE(GetLastError(), 0u);
    // Freeing a null handle fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(FreeLibrary(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Paths, NullEmptyAndDrivePaths) {
    struct Case {
        const char16_t *path;
        bool mapped;
        DWORD error;
    } cases[] = {
        {nullptr, false, static_cast<DWORD>(ERROR_INVALID_PARAMETER)},
        {u"", false, static_cast<DWORD>(ERROR_PATH_NOT_FOUND)},
        {u"D:\\x", false, static_cast<DWORD>(ERROR_PATH_NOT_FOUND)},
        {u"C:", true, static_cast<DWORD>(ERROR_SUCCESS)},
        {u"relative\\name.txt", true, static_cast<DWORD>(ERROR_SUCCESS)},
    };
    for (const auto &c : cases) {
        // The error is preset to a value no case expects, so a successful mapping must write
        // ERROR_SUCCESS rather than leave it untouched.
        DWORD error = 12345;
        const auto mapped = vex::MapPath(c.path, &error);
        EXPECT_EQ(mapped.has_value(), c.mapped) << (c.path ? vex::Utf16ToUtf8(c.path) : "null");
        EXPECT_EQ(error, c.error);
    }
    // Backslashes become slashes, and a relative path stays relative.
    EXPECT_EQ(vex::MapPath(u"relative\\name.txt").value(), "relative/name.txt");
    const auto home = vex::MapPath(u"C:").value();
    // "C:" maps to a folder ending in '/'. "C:\a" is that folder with "a" appended, so the drive
    // root is a plain prefix.
    EXPECT_EQ(home.back(), '/');
    EXPECT_EQ(vex::MapPath(u"C:\\a").value(), home + "a");
}

}  // namespace
