// Timers by id delivering WM_TIMER.
#pragma once

#include <platform/base/win_types.h>
#include <platform/ui/ui_types.h>

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

// Starts (or restarts, for an id already running on the window) a timer whose WM_TIMER
// (wParam = id, lParam = the callback) is taken from the owning thread's queue every
// `milliseconds`. Like the platform's, a timer message is produced when the queue is read and
// a late timer gives one message, not a burst. Returns the id; with a null window a new id
// is chosen for a thread timer. 0 with ERROR_INVALID_WINDOW_HANDLE for a window that does not
// exist. Timers of a destroyed window stop with it.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC callback);
// FALSE when no such timer runs.
BOOL KillTimer(HWND window, UINT_PTR id);
