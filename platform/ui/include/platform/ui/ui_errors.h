// Win32 error codes that only the window layer reports. They belong beside the others in
// platform/base/errors.h and move there when that header takes them.
#pragma once

#include <platform/base/win_types.h>

inline constexpr LONG ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr LONG ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr LONG ERROR_WINDOW_OF_OTHER_THREAD = 1408;
inline constexpr LONG ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr LONG ERROR_INVALID_THREAD_ID = 1444;
inline constexpr LONG ERROR_INVALID_MESSAGE = 1002;
