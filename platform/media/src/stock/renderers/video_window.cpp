/*
 * Creates, re-creates and destroys the video renderer's window, and forwards the window's keyboard
 * and mouse messages to a drain window. The window class is registered once per process. Make
 * builds either a child that fills the owner's client area or a top-level window, then stores the
 * drain handle in the window's user-data slot, where VideoWindowProc reads it for each input
 * message. SetDrain rewrites that slot on the live window and keeps the handle for later windows.
 * Ensure makes a hidden window only when none is alive, while SetOwner always rebuilds the window
 * at its previous visibility.
 */
#include "video_window.h"

#include <platform/ui/message_queue.h>
#include <platform/ui/window.h>

#include <mutex>

namespace vex::media::detail {
namespace {

constexpr const char16_t *kWindowClass = u"VexVideoRendererWindow";

// Only the key and mouse ranges count as input; painting, sizing and every other message takes the
// DefWindowProc path.
bool IsInputMessage(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}

// The drain's handle is kept in the window's user data, so the window needs nothing else to
// forward its input.
LRESULT VideoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (IsInputMessage(message)) {
        const auto drain = reinterpret_cast<HWND>(GetWindowLongPtr(window, GWLP_USERDATA));
        // A drain that was never set, or that has since been destroyed, falls through to default
        // handling instead of posting to a dead handle; the post is asynchronous and the message
        // counts as handled here.
        if (drain && IsWindow(drain)) {
            PostMessage(drain, message, wParam, lParam);
            return 0;
        }
    }
    return DefWindowProc(window, message, wParam, lParam);
}

void RegisterWindowClass() {
    // call_once keeps registration to a single call even when several threads make windows at the
    // same time.
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = VideoWindowProc;
        wc.lpszClassName = kWindowClass;
        RegisterClass(&wc);
    });
}

}  // namespace

VideoWindow::~VideoWindow() {
    Destroy();
}

void VideoWindow::Destroy() {
    if (!window_) return;
    // Only the thread that made it may destroy it; from another one it is asked to close, which
    // its own thread turns into the destruction.
    if (!DestroyWindow(window_) && IsWindow(window_)) PostMessage(window_, WM_CLOSE, 0, 0);
    // Cleared even when destruction was only posted as WM_CLOSE, so a later Ensure makes a new
    // window instead of reusing one that is about to close.
    window_ = nullptr;
}

HWND VideoWindow::Make(HWND owner, LONG width, LONG height, bool visible) {
    RegisterWindowClass();
    HWND made = nullptr;
    if (owner) {
        RECT client{};
        // The child ignores `width` and `height` and takes the owner's client size, e.g. a 640 x
        // 480 client gives a 640 x 480 child at 0,0.
        GetClientRect(owner, &client);
        made = CreateWindowEx(0, kWindowClass, u"Video Window",
                              WS_CHILD | WS_CLIPSIBLINGS | (visible ? WS_VISIBLE : 0), 0, 0,
                              client.right - client.left, client.bottom - client.top, owner,
                              reinterpret_cast<void *>(static_cast<INT_PTR>(kVideoWindowId)),
                              nullptr, nullptr);
    } else {
        made = CreateWindowEx(0, kWindowClass, u"Video Window",
                              WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0), CW_USEDEFAULT,
                              CW_USEDEFAULT, width > 0 ? width : 320, height > 0 ? height : 240,
                              nullptr, nullptr, nullptr, nullptr);
    }
    // The drain is stored at creation, so a window rebuilt by SetOwner keeps forwarding to the
    // same drain.
    if (made) SetWindowLongPtr(made, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(drain_));
    return made;
}

bool VideoWindow::Ensure(LONG width, LONG height) {
    if (window_ && IsWindow(window_)) return true;
    // An owner that has since been destroyed yields a top-level window instead of a failed child.
    window_ = Make(owner_ && IsWindow(owner_) ? owner_ : nullptr, width, height, false);
    return window_ != nullptr;
}

bool VideoWindow::SetOwner(HWND owner, LONG width, LONG height) {
    // Visibility is read before Destroy, because the handle is gone afterwards.
    const bool visible = window_ && IsWindowVisible(window_);
    Destroy();
    owner_ = owner;
    window_ = Make(owner, width, height, visible);
    return window_ != nullptr;
}

void VideoWindow::SetDrain(HWND drain) {
    drain_ = drain;
    // With no window yet, the drain is only kept, and Make stores it in the next window.
    if (window_) SetWindowLongPtr(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(drain));
}

}  // namespace vex::media::detail
