// How the graph reaches a window: IMediaEventEx::SetNotifyWindow names a window handle and a
// message; for each queued event the graph posts that message through the notification target
// installed here. With none installed, the message is posted to the platform's window of that
// handle (platform/ui, from any thread); tests may install a NotifyQueue instead.
#pragma once

#include <platform/media/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace vex::media {

class INotifyTarget {
public:
    // Posts (does not send) `message` to `window`; false when the window does not exist. Called
    // from any thread, never with a lock of the graph held.
    virtual bool PostNotifyMessage(OAHWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~INotifyTarget() = default;
};

// Installs the process's target (null goes back to the default); the target must outlive its
// installation.
void SetNotifyTarget(INotifyTarget *target);
// The installed target, else the default one.
INotifyTarget *GetNotifyTarget();
// Posts to the platform's windows.
INotifyTarget *DefaultNotifyTarget();

// A target that keeps every posted message, for tests and windowless hosts.
class NotifyQueue final : public INotifyTarget {
public:
    struct Message {
        OAHWND window;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    bool PostNotifyMessage(OAHWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        std::lock_guard lock(mutex_);
        messages_.push_back({window, message, wParam, lParam});
        posted_.notify_all();
        return true;
    }

    // Takes the oldest message, waiting up to `timeout`; false when none came.
    bool Take(Message &out, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!posted_.wait_for(lock, timeout, [&] { return !messages_.empty(); })) return false;
        out = messages_.front();
        messages_.pop_front();
        return true;
    }

    std::size_t Size() {
        std::lock_guard lock(mutex_);
        return messages_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Message> messages_;
};

}  // namespace vex::media
