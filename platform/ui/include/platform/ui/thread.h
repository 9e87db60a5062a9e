// Threads whose end another thread waits for while it keeps handling messages.
#pragma once

#include <platform/base/win_types.h>

#include <functional>
#include <thread>

namespace vex::ui {

// Waits until the kernel object (a platform/base handle) is signalled, dispatching every
// message of the calling thread meanwhile, as the pumping join of a window thread does. A
// WM_QUIT met while waiting is posted again afterwards, so the caller's loop still sees it.
// Returns WAIT_OBJECT_0, or WAIT_FAILED for an invalid handle.
DWORD WaitPumping(HANDLE object);

// A worker thread. Before its body's end is signalled, the windows it still owns are destroyed
// and threads blocked sending to it are released, so that a joiner never waits on it.
class UiThread {
public:
    explicit UiThread(std::function<void()> body);
    // Joins with JoinPumping when the thread still runs.
    ~UiThread();
    UiThread(const UiThread &) = delete;
    UiThread &operator=(const UiThread &) = delete;

    // Waits for the thread to end while dispatching the calling thread's messages, so a worker
    // that sends to the caller's windows while it is being joined is served (no deadlock).
    void JoinPumping();
    // The worker's thread id (for PostThreadMessage); valid once the constructor returned.
    DWORD Id() const { return id_; }
    bool Joinable() const { return thread_.joinable(); }

private:
    HANDLE ended_ = nullptr;
    DWORD id_ = 0;
    std::thread thread_;
};

// Destroys the windows the calling thread owns and closes its message queue: threads blocked
// sending to it are released with 0. Runs by itself when a thread ends; call it earlier when
// something waits for the thread's end without handling messages.
void EndThreadMessaging();

}  // namespace vex::ui
