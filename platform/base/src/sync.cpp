/*
 * Implements critical sections, semaphores, mutexes and waits on their handles. Critical sections
 * wrap a heap std::recursive_mutex. Semaphores and mutexes live in the handle table, and all their
 * state changes happen under one process-wide lock. Changes that can free a waiter are followed by
 * notify_all on one shared condition, after which every waiter re-checks its objects. Mutex
 * ownership is tracked per thread, so a thread that ends while holding one leaves it marked
 * abandoned.
 */
#include <platform/base/errors.h>
#include <platform/base/handles.h>
#include <platform/base/sync.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// One lock and one condition for every waitable object of the process: waits on several
// objects at once stay simple and exact, and these objects are few and rarely contended.
std::mutex &WaitLock() {
    static auto *lock = new std::mutex;
    return *lock;
}
std::condition_variable &WaitChanged() {
    static auto *cv = new std::condition_variable;
    return *cv;
}

// Interface for the objects a wait can take: the wait checks IsSignalledFor and then calls Take
// for the same thread, without releasing the lock in between.
class Waitable : public vex::KernelObject {
public:
    // Both are called with WaitLock() held.
    virtual bool IsSignalledFor(std::thread::id thread) const = 0;
    // Takes the object for the thread; returns true when it was an abandoned mutex.
    virtual bool Take(std::thread::id thread) = 0;
};

class Semaphore final : public Waitable {
public:
    Semaphore(LONG initial, LONG maximum) : count_(initial), maximum_(maximum) {}
    bool IsSignalledFor(std::thread::id) const override { return count_ > 0; }
    bool Take(std::thread::id) override {
        --count_;
        return false;
    }
    // With WaitLock() held.
    bool Release(LONG n, LONG *previous) {
        // Rejects a non-positive count and any release that would pass the maximum: with maximum 5
        // and count 3, releasing 3 fails while releasing 2 succeeds.
        if (n <= 0 || n > maximum_ - count_) return false;
        if (previous) *previous = count_;
        count_ += n;
        return true;
    }

private:
    LONG count_;
    LONG maximum_;
};

class Mutex;

// The mutexes a thread holds; when the thread ends they are marked abandoned and set free.
struct HeldMutexes {
    // Weak pointers, so a thread that still lists a closed mutex does not keep it alive.
    std::vector<std::weak_ptr<Mutex>> held;
    ~HeldMutexes();
};
thread_local HeldMutexes t_heldMutexes;

class Mutex final : public Waitable, public std::enable_shared_from_this<Mutex> {
public:
    bool IsSignalledFor(std::thread::id thread) const override {
        return depth_ == 0 || owner_ == thread;
    }
    bool Take(std::thread::id thread) override {
        // Only the first take records the owner and lists the mutex with the taking thread; a
        // repeat take by the owner just deepens the count, which Release undoes one step at a
        // time.
        if (depth_++ == 0) {
            owner_ = thread;
            t_heldMutexes.held.push_back(weak_from_this());
        }
        // The abandoned flag is reported to one taker only and then cleared.
        const bool abandoned = abandoned_;
        abandoned_ = false;
        return abandoned;
    }
    // With WaitLock() held.
    bool Release(std::thread::id thread) {
        if (depth_ == 0 || owner_ != thread) return false;
        if (--depth_ == 0) {
            owner_ = {};
            // Also prunes entries whose mutex has already been destroyed.
            std::erase_if(t_heldMutexes.held, [this](const std::weak_ptr<Mutex> &weak) {
                auto held = weak.lock();
                return !held || held.get() == this;
            });
        }
        return true;
    }
    // With WaitLock() held, from the ending thread.
    void Abandon(std::thread::id thread) {
        if (depth_ == 0 || owner_ != thread) return;
        depth_ = 0;
        owner_ = {};
        abandoned_ = true;
    }

private:
    std::thread::id owner_{};
    unsigned depth_ = 0;
    bool abandoned_ = false;
};

// Runs when a thread's thread_local list is destroyed at thread exit; it frees the mutexes the
// thread still owns and wakes the waiters.
HeldMutexes::~HeldMutexes() {
    std::lock_guard guard(WaitLock());
    const auto self = std::this_thread::get_id();
    for (auto &weak : held)
        if (auto mutex = weak.lock()) mutex->Abandon(self);
    WaitChanged().notify_all();
}

DWORD WaitForObjects(const std::vector<std::shared_ptr<Waitable>> &objects, bool all,
                     DWORD milliseconds) {
    const auto self = std::this_thread::get_id();
    // The deadline is fixed once, so wake-ups that find nothing ready do not lengthen the total
    // wait.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock lock(WaitLock());
    for (;;) {
        if (all) {
            bool ready = true;
            // All-mode takes only when every object is ready at the same moment, so nothing is
            // held while it waits for the rest.
            for (auto &o : objects) ready = ready && o->IsSignalledFor(self);
            if (ready) {
                DWORD result = WAIT_OBJECT_0;
                for (DWORD i = 0; i < objects.size(); ++i)
                    if (objects[i]->Take(self) && result == WAIT_OBJECT_0)
                        result = WAIT_ABANDONED_0 + i;
                WaitChanged().notify_all();
                return result;
            }
        } else {
            // Any-mode takes only the lowest-index ready object.
            for (DWORD i = 0; i < objects.size(); ++i) {
                if (objects[i]->IsSignalledFor(self)) {
                    const bool abandoned = objects[i]->Take(self);
                    WaitChanged().notify_all();
                    return (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
                }
            }
        }
        if (milliseconds == 0) return WAIT_TIMEOUT;
        if (milliseconds == INFINITE) {
            WaitChanged().wait(lock);
        } else if (WaitChanged().wait_until(lock, deadline) == std::cv_status::timeout) {
            milliseconds = 0;  // one last look, then time out
        }
    }
}

std::shared_ptr<Waitable> WaitableFromHandle(HANDLE handle) {
    return vex::LookUpHandleAs<Waitable>(handle);
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    // A section must be initialized before Enter, TryEnter or Leave, which use impl without a
    // check.
    if (section) section->impl = new std::recursive_mutex;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    if (!section) return;
    delete static_cast<std::recursive_mutex *>(section->impl);
    section->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    static_cast<std::recursive_mutex *>(section->impl)->lock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    return static_cast<std::recursive_mutex *>(section->impl)->try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    static_cast<std::recursive_mutex *>(section->impl)->unlock();
}

HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
    if (name != nullptr && name[0] != 0) {
        SetLastError(static_cast<DWORD>(ERROR_NOT_SUPPORTED));
        return nullptr;
    }
    // Counts must satisfy 0 <= initial <= maximum, with maximum at least 1.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return vex::AddHandle(std::make_shared<Semaphore>(initialCount, maximumCount));
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LPLONG previousCount) {
    auto semaphore = vex::LookUpHandleAs<Semaphore>(handle);
    if (!semaphore) return FALSE;
    std::lock_guard guard(WaitLock());
    if (!semaphore->Release(releaseCount, previousCount)) {
        SetLastError(
            static_cast<DWORD>(releaseCount <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS));
        return FALSE;
    }
    WaitChanged().notify_all();
    return TRUE;
}

HANDLE CreateMutex(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    if (name != nullptr && name[0] != 0) {
        SetLastError(static_cast<DWORD>(ERROR_NOT_SUPPORTED));
        return nullptr;
    }
    auto mutex = std::make_shared<Mutex>();
    if (initialOwner) {
        std::lock_guard guard(WaitLock());
        // Taking at creation lists the mutex with the creating thread, as a wait would.
        mutex->Take(std::this_thread::get_id());
    }
    SetLastError(ERROR_SUCCESS);
    return vex::AddHandle(std::move(mutex));
}

BOOL ReleaseMutex(HANDLE handle) {
    auto mutex = vex::LookUpHandleAs<Mutex>(handle);
    if (!mutex) return FALSE;
    std::lock_guard guard(WaitLock());
    if (!mutex->Release(std::this_thread::get_id())) {
        SetLastError(static_cast<DWORD>(ERROR_NOT_OWNER));
        return FALSE;
    }
    WaitChanged().notify_all();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    auto object = WaitableFromHandle(handle);
    if (!object) return WAIT_FAILED;
    return WaitForObjects({object}, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<Waitable>> objects;
    for (DWORD i = 0; i < count; ++i) {
        auto object = WaitableFromHandle(handles[i]);
        if (!object) return WAIT_FAILED;
        // Duplicates are refused only for wait-all, where one object would be checked once but
        // taken twice.
        if (waitAll)
            for (auto &seen : objects)
                if (seen == object) {
                    SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
                    return WAIT_FAILED;
                }
        objects.push_back(std::move(object));
    }
    return WaitForObjects(objects, waitAll != FALSE, milliseconds);
}
