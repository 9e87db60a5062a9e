#include <gtest/gtest.h>
#include <platform/base/clock.h>
#include <platform/base/errors.h>
#include <platform/base/module.h>
#include <platform/base/text.h>

#include <ctime>
#include <string>

namespace {

TEST(Clock, TickCountAdvancesWithSleep) {
    const DWORD start = GetTickCount();
    Sleep(30);
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 29u);
    EXPECT_LT(elapsed, 5000u);
}

TEST(Clock, LocalTimeIsTheCalendarTimeOfThisZone) {
    SYSTEMTIME st{};
    const std::time_t before = std::time(nullptr);
    GetLocalTime(&st);
    std::tm tm{};
    localtime_r(&before, &tm);
    EXPECT_EQ(st.wYear, tm.tm_year + 1900);
    EXPECT_EQ(st.wMonth, tm.tm_mon + 1);
    EXPECT_EQ(st.wDay, tm.tm_mday);
    EXPECT_GE(st.wMilliseconds, 0);
    EXPECT_LT(st.wMilliseconds, 1000);
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    const auto back = vex::UnixNanosecondsFromFileTime(ft) / 1000000000LL;
    EXPECT_NEAR(static_cast<double>(back), static_cast<double>(before), 2.0);
}

TEST(Module, OwnPathIsTheRunningProgramAndShortBuffersAreCut) {
    WCHAR path[4096];
    const DWORD n = GetModuleFileName(nullptr, path, 4096);
    ASSERT_GT(n, 0u);
    const std::string utf8 = vex::Utf16ToUtf8({path, n});
    EXPECT_EQ(utf8.front(), '/');
    EXPECT_NE(utf8.find("platform_base_tests"), std::string::npos);

    WCHAR small[5];
    EXPECT_EQ(GetModuleFileName(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(small), std::u16string(path, 4));
}

TEST(Module, LoadsLibrariesAndFindsTheirExports) {
    HMODULE libm = LoadLibrary(u"libm.so.6");
    ASSERT_NE(libm, nullptr);
    auto cosine = reinterpret_cast<double (*)(double)>(GetProcAddress(libm, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(GetProcAddress(libm, "no_such_export"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    WCHAR path[4096];
    ASSERT_GT(GetModuleFileName(libm, path, 4096), 0u);
    EXPECT_NE(vex::Utf16ToUtf8(path).find("libm"), std::string::npos);
    EXPECT_TRUE(FreeLibrary(libm));

    EXPECT_EQ(LoadLibrary(u"/no/such/module.so"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
