/*
 * Runs a body on a thread of its own and lets the owner wait for it while still dispatching its
 * own messages. The constructor blocks until the new thread has stored its id. A guard on the
 * thread then ends its messaging and releases the semaphore however the body leaves. The
 * destructor joins through WaitPumping, so the owning thread keeps handling messages until the
 * semaphore is signalled.
 */
#include <platform/base/errors.h>
#include <platform/base/handles.h>
#include <platform/base/sync.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/thread.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "core.h"

namespace vex::ui {

// Dispatches everything queued, then sleeps until the handle signals or new input arrives. A
// WM_QUIT taken along the way is posted again at the end, with the last code seen. Returns
// WAIT_OBJECT_0 for the handle and WAIT_FAILED for any other result.
DWORD WaitPumping(HANDLE object) {
    bool quit = false;
    int quitCode = 0;
    DWORD result;
    for (;;) {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(msg.wParam);
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        result = MsgWaitForMultipleObjects(1, &object, FALSE, INFINITE, QS_ALLINPUT);
        if (result != WAIT_OBJECT_0 + 1) break;
    }
    if (quit) PostQuitMessage(quitCode);
    return result == WAIT_OBJECT_0 ? WAIT_OBJECT_0 : WAIT_FAILED;
}

UiThread::UiThread(std::function<void()> body) {
    ended_ = CreateSemaphore(nullptr, 0, 1, nullptr);
    if (!ended_) throw std::runtime_error("UiThread: no semaphore for the thread's end");
    std::mutex started;
    std::condition_variable startedChanged;
    bool haveId = false;
    thread_ = std::thread([this, body = std::move(body), &started, &startedChanged, &haveId] {
        {
            std::lock_guard guard(started);
            id_ = CurrentThreadId();
            haveId = true;
            startedChanged.notify_all();  // under the lock: the constructor owns the condition
        }
        struct EndSignal {
            HANDLE ended;
            ~EndSignal() {
                EndThreadMessaging();
                ReleaseSemaphore(ended, 1, nullptr);
            }
        } endSignal{ended_};
        body();
    });
    std::unique_lock lock(started);
    // The mutex, condition and flag are locals captured by reference, so the constructor must not
    // return before the thread has set haveId.
    startedChanged.wait(lock, [&] { return haveId; });
}

UiThread::~UiThread() {
    if (thread_.joinable()) JoinPumping();
    CloseHandle(ended_);
}

void UiThread::JoinPumping() {
    if (!thread_.joinable()) return;
    WaitPumping(ended_);
    thread_.join();
}

}  // namespace vex::ui
