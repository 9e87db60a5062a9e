/*
 * Provides clock and time services on top of clock_gettime: a monotonic millisecond tick count,
 * sleeping, calendar time in local or universal form, and FILETIME conversion. Both calendar
 * functions pass a broken-down tm through one helper that fills a SYSTEMTIME. FILETIME values
 * count from 1601, so they are derived from Unix nanoseconds by adding a fixed epoch offset in
 * 100-nanosecond units.
 */
#include <platform/base/clock.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace {

// 100-nanosecond units between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kFileTimeEpochOffset = 116444736000000000LL;

void FillSystemTime(const std::tm &tm, long nanoseconds, LPSYSTEMTIME out) {
    out->wYear = static_cast<WORD>(tm.tm_year + 1900);
    out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    out->wDay = static_cast<WORD>(tm.tm_mday);
    out->wHour = static_cast<WORD>(tm.tm_hour);
    out->wMinute = static_cast<WORD>(tm.tm_min);
    // A leap second (tm_sec 60) is clamped to 59. Milliseconds come from the truncated
    // nanoseconds, so 999999999 ns gives 999.
    out->wSecond = static_cast<WORD>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    out->wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
}

}  // namespace

// CLOCK_MONOTONIC does not follow changes to the wall clock, so the difference between two
// readings stays meaningful.
ULONGLONG GetTickCount64() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000u +
           static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
}

DWORD GetTickCount() {
    // Only the low 32 bits are kept, so the value wraps to zero about every 49.7 days; take
    // intervals with unsigned subtraction.
    return static_cast<DWORD>(GetTickCount64());
}

void Sleep(DWORD milliseconds) {
    // Zero gives up the rest of the time slice instead of sleeping.
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void GetLocalTime(LPSYSTEMTIME time) {
    if (time == nullptr) return;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    FillSystemTime(tm, ts.tv_nsec, time);
}

void GetSystemTime(LPSYSTEMTIME time) {
    if (time == nullptr) return;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    gmtime_r(&ts.tv_sec, &tm);
    FillSystemTime(tm, ts.tv_nsec, time);
}

void GetSystemTimeAsFileTime(FILETIME *time) {
    if (time == nullptr) return;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    *time = vex::FileTimeFromUnixNanoseconds(static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL +
                                             ts.tv_nsec);
}

namespace vex {

FILETIME FileTimeFromUnixNanoseconds(std::int64_t ns) {
    // ns / 100 truncates toward zero: the Unix epoch (0) gives exactly the offset, and 250 ns adds
    // 2 ticks.
    const auto ticks = static_cast<std::uint64_t>(ns / 100 + kFileTimeEpochOffset);
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

std::int64_t UnixNanosecondsFromFileTime(const FILETIME &ft) {
    const auto ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    return (ticks - kFileTimeEpochOffset) * 100;
}

}  // namespace vex
