#include <platform/ui/message_queue.h>
#include <platform/ui/notify.h>

namespace vex::ui {

bool PostWindowNotification(std::intptr_t window, UINT message, WPARAM wParam,
                            LPARAM lParam) noexcept {
    if (window == 0) return false;  // a null window would post to the calling thread
    try {
        return PostMessage(reinterpret_cast<HWND>(window), message, wParam, lParam) != FALSE;
    } catch (...) {
        return false;  // no memory for the queue entry
    }
}

}  // namespace vex::ui
