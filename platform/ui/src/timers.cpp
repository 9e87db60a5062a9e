#include <platform/base/errors.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/timers.h>
#include <platform/ui/ui_errors.h>

#include "core.h"

// Timers live in the queue of the window's owning thread (of the calling thread for thread
// timers); setting one from another thread is allowed and wakes that thread.
UINT_PTR SetTimer(HWND handle, UINT_PTR id, UINT milliseconds, TIMERPROC callback) {
    std::shared_ptr<vex::ui::ThreadQueue> queue;
    if (handle == nullptr) {
        queue = vex::ui::CurrentQueue();
    } else if (auto window = vex::ui::FindWindowObject(handle)) {
        queue = window->queue;
    }
    const UINT_PTR result = queue ? queue->StartTimer(handle, id, milliseconds, callback) : 0;
    // The window may have gone while its timer was set: a timer must not outlive it.
    if (result != 0 && handle != nullptr && !vex::ui::WindowExists(handle)) {
        queue->StopTimer(handle, id);
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return 0;
    }
    if (result == 0) SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    return result;
}

BOOL KillTimer(HWND handle, UINT_PTR id) {
    std::shared_ptr<vex::ui::ThreadQueue> queue;
    if (handle == nullptr) {
        queue = vex::ui::CurrentQueue();
    } else if (auto window = vex::ui::FindWindowObject(handle)) {
        queue = window->queue;
    }
    if (!queue) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return FALSE;
    }
    if (!queue->StopTimer(handle, id)) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return FALSE;
    }
    return TRUE;
}
