/*
 * Gives each thread a lazily made message queue. The queue holds sent messages, posted messages,
 * one pending quit and timers, all under one mutex. A registry keyed by kernel thread id lets
 * other threads find a queue. Senders enqueue and then wait in WaitForReply; the owning thread
 * runs sent messages in HandleSent and takes posted messages, then the quit, then due timers in
 * Take. Each change notifies the condition variable and wakes an attached Qt pump unless a wake is
 * already pending. Close and ForgetWindow release waiting senders as undelivered.
 */
#include <platform/base/errors.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/thread.h>
#include <platform/ui/ui_errors.h>
#include <platform/ui/window.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>

#include "core.h"
#include "qt_bridge.h"

namespace vex::ui {
namespace {

// The kernel thread id from gettid serves as the DWORD thread id.
DWORD KernelThreadId() {
    return static_cast<DWORD>(::syscall(SYS_gettid));
}

// Queues by thread id, for PostThreadMessage.
struct QueueRegistry {
    std::mutex lock;
    // Weak entries: the registry never keeps a queue alive; the thread's t_messaging owns it.
    std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> byThread;
};
// Created with new and never deleted, so it is still usable when thread_local destructors run
// late.
QueueRegistry &Registry() {
    static auto *registry = new QueueRegistry;
    return *registry;
}

// Owns the calling thread's queue; when the thread ends, its windows are destroyed and the
// queue closed.
struct ThreadMessaging {
    std::shared_ptr<ThreadQueue> queue;
    ~ThreadMessaging() { End(); }
    // Destroys the thread's windows while the queue is still open, then closes it to release
    // waiting senders, then drops the registry entry. After the reset a second call does nothing,
    // so EndThreadMessaging and the thread_local destructor can both run.
    void End() {
        if (!queue) return;
        for (HWND window : WindowsOfThread(queue->ThreadId())) DestroyWindow(window);
        queue->Close();
        {
            std::lock_guard guard(Registry().lock);
            Registry().byThread.erase(queue->ThreadId());
        }
        queue.reset();
    }
};
thread_local ThreadMessaging t_messaging;

}  // namespace

DWORD CurrentThreadId() {
    // Cached per thread, so the system call runs once per thread.
    thread_local const DWORD id = KernelThreadId();
    return id;
}

// Creates and registers the queue on first use. Each call also tries to attach the Qt pump while
// none is attached.
std::shared_ptr<ThreadQueue> CurrentQueue() {
    auto &queue = t_messaging.queue;
    if (!queue) {
        queue = std::make_shared<ThreadQueue>(CurrentThreadId(), std::this_thread::get_id());
        std::lock_guard guard(Registry().lock);
        Registry().byThread[queue->ThreadId()] = queue;
    }
    if (!queue->HasPump()) AttachQtPumpIfGuiThread(queue);
    return queue;
}

// Null for an unknown id, or for one whose queue has already been released.
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId) {
    std::lock_guard guard(Registry().lock);
    auto found = Registry().byThread.find(threadId);
    return found == Registry().byThread.end() ? nullptr : found->second.lock();
}

void EndThreadMessaging() {
    t_messaging.End();
}

// A window of -1 matches only messages with no window, null matches any window, and any other
// value matches that window only. A range of 0 to 0 matches every message; otherwise first and
// last are inclusive.
bool MessageFilter::Matches(HWND target, UINT message) const {
    if (nothing) return false;
    if (window == reinterpret_cast<HWND>(static_cast<INT_PTR>(-1))) {
        if (target != nullptr) return false;
    } else if (window != nullptr && target != window) {
        return false;
    }
    if (first == 0 && last == 0) return true;
    return message >= first && message <= last;
}

// Fails once the queue is closed, so the sender learns the message will never run.
bool ThreadQueue::EnqueueSent(const std::shared_ptr<SentMessage> &sent) {
    std::lock_guard guard(mutex_);
    if (closed_) return false;
    sent_.push_back(sent);
    WakeLocked();
    return true;
}

bool ThreadQueue::Post(const MSG &msg) {
    std::lock_guard guard(mutex_);
    if (closed_) return false;
    posted_.push_back(msg);
    WakeLocked();
    return true;
}

// Unlike Post, this works on a closed queue too. Only one quit is kept, so a later code replaces
// an earlier one.
void ThreadQueue::PostQuit(int exitCode) {
    std::lock_guard guard(mutex_);
    quit_ = true;
    quitCode_ = exitCode;
    WakeLocked();
}

// Like PostQuit but wakes no one.
void ThreadQueue::RestoreQuit(int exitCode) {
    std::lock_guard guard(mutex_);
    quit_ = true;
    quitCode_ = exitCode;
}

// A thread timer with an unknown id gets the next id from nextThreadTimerId_, skipping 0 because 0
// reports failure; a known id is restarted. Window timers keep the caller's id, and the same
// window and id replace the old entry. Intervals under 1 ms become 1 ms, and the first tick is one
// interval from now.
UINT_PTR ThreadQueue::StartTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC callback) {
    std::lock_guard guard(mutex_);
    if (closed_) return 0;
    if (window == nullptr) {
        // A thread timer: a fresh id unless an existing thread timer is named.
        const bool known = std::any_of(timers_.begin(), timers_.end(), [&](const Timer &t) {
            return t.window == nullptr && t.id == id;
        });
        if (!known) {
            do {
                id = nextThreadTimerId_++;
            } while (id == 0);
        }
    }
    const auto interval = std::chrono::milliseconds(std::max<UINT>(milliseconds, 1));
    const Timer timer{window, id, interval, Clock::now() + interval, callback};
    auto existing = std::find_if(timers_.begin(), timers_.end(),
                                 [&](const Timer &t) { return t.window == window && t.id == id; });
    if (existing != timers_.end()) {
        *existing = timer;
    } else {
        timers_.push_back(timer);
    }
    WakeLocked();
    return id;
}

// True only if a timer with exactly this window and id existed.
bool ThreadQueue::StopTimer(HWND window, UINT_PTR id) {
    std::lock_guard guard(mutex_);
    const auto before = timers_.size();
    std::erase_if(timers_, [&](const Timer &t) { return t.window == window && t.id == id; });
    return timers_.size() != before;
}

// Senders are completed after the lock is dropped, because Complete locks the sender's mutex, and
// the sender may be this very queue.
void ThreadQueue::ForgetWindow(HWND window) {
    std::vector<std::shared_ptr<SentMessage>> released;
    {
        std::lock_guard guard(mutex_);
        std::erase_if(timers_, [&](const Timer &t) { return t.window == window; });
        std::erase_if(posted_, [&](const MSG &m) { return m.hwnd == window; });
        for (auto it = sent_.begin(); it != sent_.end();) {
            if ((*it)->window == window) {
                released.push_back(*it);
                it = sent_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &sent : released) Complete(*sent, 0, false);
}

// Writes the result under the sender's lock and wakes it; WaitForReply checks done under that same
// lock.
void ThreadQueue::Complete(SentMessage &sent, LRESULT result, bool delivered) {
    ThreadQueue &sender = *sent.sender;
    std::lock_guard guard(sender.mutex_);
    sent.result = result;
    sent.delivered = delivered;
    sent.done = true;
    sender.WakeLocked();
}

// Clears the pending flag so the new pump gets a wake at once.
void ThreadQueue::AttachPump(QueuePump *pump) {
    std::lock_guard guard(mutex_);
    pump_ = pump;
    pumpWakePending_ = false;
    WakeLocked();
}

void ThreadQueue::DetachPump(QueuePump *pump) {
    std::lock_guard guard(mutex_);
    if (pump_ == pump) pump_ = nullptr;
}

bool ThreadQueue::HasPump() {
    std::lock_guard guard(mutex_);
    return pump_ != nullptr;
}

// The caller holds mutex_. A pending flag keeps repeated changes from waking the pump again.
void ThreadQueue::WakeLocked() {
    changed_.notify_all();
    if (pump_ && !pumpWakePending_) {
        pumpWakePending_ = true;
        WakePump(pump_);
    }
}

// Pops one message at a time and unlocks while it runs, so procedures can send or post back to
// this queue. A message for a missing window, or one owned by another thread, completes
// undelivered. A destroy request is carried out here and returns DestroyWindow's result. Returns
// how many messages were taken.
int ThreadQueue::HandleSent() {
    int handled = 0;
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            std::lock_guard guard(mutex_);
            if (sent_.empty()) return handled;
            sent = std::move(sent_.front());
            sent_.pop_front();
        }
        ++handled;
        auto window = FindWindowObject(sent->window);
        if (!window || window->threadId != threadId_) {
            Complete(*sent, 0, false);
            continue;
        }
        if (sent->message == DestroyRequestMessage()) {
            Complete(*sent, DestroyWindow(sent->window), true);
            continue;
        }
        // Should the procedure throw, the sender is released before the exception goes on.
        struct ReleaseOnThrow {
            SentMessage &sent;
            bool armed = true;
            ~ReleaseOnThrow() {
                if (armed) Complete(sent, 0, false);
            }
        } release{*sent};
        // inSendDepth counts nested sent-message handling and is restored on both the normal and
        // the throwing path.
        ++inSendDepth;
        LRESULT result = 0;
        try {
            result = CallProcedure(*window, sent->message, sent->wParam, sent->lParam);
        } catch (...) {
            --inSendDepth;
            throw;
        }
        --inSendDepth;
        release.armed = false;
        Complete(*sent, result, true);
    }
}

// The caller holds mutex_. Sent messages do not count, because WaitForInput runs them first;
// timers count only once due.
bool ThreadQueue::HasInputLocked(const MessageFilter &filter, Clock::time_point now) const {
    if (quit_ && filter.Matches(nullptr, WM_QUIT)) return true;
    for (const MSG &m : posted_) {
        if (filter.Matches(m.hwnd, m.message)) return true;
    }
    for (const Timer &t : timers_) {
        if (t.due <= now && filter.Matches(t.window, WM_TIMER)) return true;
    }
    return false;
}

std::optional<Clock::time_point> ThreadQueue::NextTimerDue() {
    std::lock_guard guard(mutex_);
    std::optional<Clock::time_point> next;
    for (const Timer &t : timers_) {
        if (!next || t.due < *next) next = t.due;
    }
    return next;
}

// Checks posted messages first, dropping any whose window is gone, then the quit, then the first
// due timer. With remove false the message is only copied, so a peeked timer stays due.
bool ThreadQueue::Take(MSG *msg, const MessageFilter &filter, bool remove) {
    std::lock_guard guard(mutex_);
    for (auto it = posted_.begin(); it != posted_.end();) {
        if (it->hwnd != nullptr && !WindowExists(it->hwnd)) {
            it = posted_.erase(it);  // its window is gone: dropped
            continue;
        }
        if (filter.Matches(it->hwnd, it->message)) {
            *msg = *it;
            if (remove) posted_.erase(it);
            return true;
        }
        ++it;
    }
    // WM_QUIT comes once no other message the caller asks for is queued.
    if (quit_ && filter.Matches(nullptr, WM_QUIT)) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quitCode_), 0, 0, {0, 0}};
        if (remove) quit_ = false;
        return true;
    }
    const auto now = Clock::now();
    for (Timer &t : timers_) {
        if (t.due > now || !filter.Matches(t.window, WM_TIMER)) continue;
        *msg = MSG{t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.callback), 0, {0, 0}};
        // A late timer gives one message; the next is one interval from now.
        if (remove) t.due = now + t.interval;
        return true;
    }
    return false;
}

// Runs on the sender's own queue. While waiting it keeps running messages sent to this thread, so
// two threads sending to each other do not block forever. On a thread with a pump it waits in Qt's
// loop; otherwise on the condition variable that Complete notifies.
void ThreadQueue::WaitForReply(SentMessage &sent) {
    ++explicitDepth;
    std::unique_lock lock(mutex_);
    while (!sent.done) {
        if (!sent_.empty()) {
            lock.unlock();
            HandleSent();
            lock.lock();
            continue;
        }
        if (pump_) {
            // On Qt's GUI thread the wait keeps Qt's events flowing (painting, input).
            lock.unlock();
            WaitInQtLoop(std::nullopt, false);
            lock.lock();
        } else {
            changed_.wait(lock);
        }
    }
    --explicitDepth;
}

// Returns once the filter matches queued input, or at until. Each wait ends no later than the
// earliest timer the filter could take. Sent messages are run on every pass and never count as
// input.
void ThreadQueue::WaitForInput(const MessageFilter &filter,
                               std::optional<Clock::time_point> until) {
    ++explicitDepth;
    for (;;) {
        HandleSent();
        std::unique_lock lock(mutex_);
        // A message sent between HandleSent and taking the lock is run before any waiting.
        if (!sent_.empty()) continue;
        const auto now = Clock::now();
        if (HasInputLocked(filter, now)) break;
        if (until && now >= *until) break;
        std::optional<Clock::time_point> deadline = until;
        for (const Timer &t : timers_) {
            if (filter.Matches(t.window, WM_TIMER) && (!deadline || t.due < *deadline)) {
                deadline = t.due;
            }
        }
        if (pump_) {
            lock.unlock();
            WaitInQtLoop(deadline, true);
        } else if (deadline) {
            changed_.wait_until(lock, *deadline);
        } else {
            changed_.wait(lock);
        }
    }
    --explicitDepth;
}

// Marking the queue closed makes later Post, EnqueueSent and StartTimer fail. Pending senders are
// released outside the lock. A pending quit is left as it is.
void ThreadQueue::Close() {
    std::deque<std::shared_ptr<SentMessage>> released;
    {
        std::lock_guard guard(mutex_);
        closed_ = true;
        released.swap(sent_);
        posted_.clear();
        timers_.clear();
    }
    for (auto &sent : released) Complete(*sent, 0, false);
}

}  // namespace vex::ui
