// Notifications posted to a window from any thread: what the media runtime uses to tell the
// application about graph events.
#pragma once

#include <platform/base/win_types.h>

#include <cstdint>

namespace vex::ui {

// Posts the message to the window named by `window` (an HWND held as an integer, as an OAHWND
// is). Safe from any thread, including threads that never used this layer (the poster gets no
// queue). False when the window does not exist (any more), with ERROR_INVALID_WINDOW_HANDLE.
bool PostWindowNotification(std::intptr_t window, UINT message, WPARAM wParam,
                            LPARAM lParam) noexcept;

}  // namespace vex::ui
