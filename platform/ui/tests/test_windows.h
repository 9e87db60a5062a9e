// Test windows whose procedure is a lambda, and a worker thread that owns one and runs a
// message loop.
#pragma once

#include <platform/base/handles.h>
#include <platform/base/sync.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/thread.h>
#include <platform/ui/window.h>

#include <functional>
#include <memory>

namespace vex::ui::test {

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

inline LRESULT HandlerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lParam);
        SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto *handler = reinterpret_cast<Handler *>(GetWindowLongPtr(window, GWLP_USERDATA));
    if (handler && *handler) return (*handler)(window, message, wParam, lParam);
    return DefWindowProc(window, message, wParam, lParam);
}

inline const char16_t *TestClass() {
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = HandlerProc;
        windowClass.lpszClassName = u"VexTestWindow";
        return RegisterClass(&windowClass) != 0;
    }();
    (void)registered;
    return u"VexTestWindow";
}

// `handler` must outlive the window. Message-only unless a parent or style says otherwise.
inline HWND MakeWindow(Handler *handler, HWND parent = HWND_MESSAGE, DWORD style = 0,
                       RECT rect = RECT{0, 0, 100, 80}) {
    return CreateWindowEx(0, TestClass(), u"test", style, rect.left, rect.top,
                          rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr,
                          handler);
}

// A worker thread owning a message-only window with the handler, running GetMessage until
// it is stopped.
class WindowThread {
public:
    explicit WindowThread(Handler handler) : handler_(std::move(handler)) {
        HANDLE ready = CreateSemaphore(nullptr, 0, 1, nullptr);
        thread_ = std::make_unique<UiThread>([this, ready] {
            window_ = MakeWindow(&handler_);
            ReleaseSemaphore(ready, 1, nullptr);
            MSG msg;
            while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
        });
        WaitForSingleObject(ready, INFINITE);
        CloseHandle(ready);
    }
    ~WindowThread() { Stop(); }
    void Stop() {
        if (!thread_) return;
        PostThreadMessage(thread_->Id(), WM_QUIT, 0, 0);
        thread_->JoinPumping();
        thread_.reset();
    }
    HWND Window() const { return window_; }
    DWORD ThreadId() const { return thread_->Id(); }

private:
    Handler handler_;
    HWND window_ = nullptr;
    std::unique_ptr<UiThread> thread_;
};

}  // namespace vex::ui::test
