// Time: the millisecond tick count, sleeping, and the local and universal calendar time.
#pragma once

#include <platform/base/win_types.h>

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME *;

// Milliseconds since an arbitrary start (the system's boot), wrapping after about 49.7 days.
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// Suspends the calling thread for at least the given milliseconds; 0 yields the processor.
void Sleep(DWORD milliseconds);

// The current date and time in the local time zone, and in UTC.
void GetLocalTime(LPSYSTEMTIME time);
void GetSystemTime(LPSYSTEMTIME time);

// The current time as a FILETIME (100-nanosecond units since 1601-01-01 UTC).
void GetSystemTimeAsFileTime(FILETIME *time);

namespace vex {
// Converts Unix time (nanoseconds since 1970) to a FILETIME and back.
FILETIME FileTimeFromUnixNanoseconds(std::int64_t ns);
std::int64_t UnixNanosecondsFromFileTime(const FILETIME &ft);
}  // namespace vex
