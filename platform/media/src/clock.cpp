/*
 * Implements a reference clock on the monotonic system clock that also signals handles at
 * requested times. AdviseTime and AdvisePeriodic store requests in a cookie-keyed map guarded by
 * mutex_. The first request starts a worker thread, which scans the map, releases each due handle
 * and sleeps until the earliest due time or at most UNITS ahead. Unadvise removes a request, and
 * the destructor sets quit_ and joins the worker.
 */
#include <platform/base/exception_barrier.h>
#include <platform/base/sync.h>
#include <platform/com/runtime.h>
#include <platform/media/clock.h>
#include <platform/media/errors.h>

#include <chrono>
#include <ctime>

namespace vex::media {

SystemClock::SystemClock(IUnknown *outer) : CUnknown("system clock", outer) {}

SystemClock::~SystemClock() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

HRESULT SystemClock::NonDelegatingQueryInterface(REFIID riid, void **object) {
    if (riid == IReferenceClock::iid)
        return GetInterface(static_cast<IReferenceClock *>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

REFERENCE_TIME SystemClock::Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds scale by UNITS and nanoseconds divide by 100, so tv_sec 2 and tv_nsec 500 give
    // 2*UNITS + 5.
    return static_cast<REFERENCE_TIME>(ts.tv_sec) * UNITS + ts.tv_nsec / 100;
}

HRESULT SystemClock::GetTime(REFERENCE_TIME *time) {
    if (!time) return E_POINTER;
    *time = Now();
    return S_OK;
}

HRESULT SystemClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                                DWORD_PTR *cookie) {
    if (!cookie) return E_POINTER;
    if (!event) return E_INVALIDARG;
    return AddAdvise({baseTime + streamTime, 0, event}, cookie);
}

HRESULT SystemClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                    HSEMAPHORE semaphore, DWORD_PTR *cookie) {
    if (!cookie) return E_POINTER;
    // A non-positive period would divide by zero in the worker's catch-up step.
    if (!semaphore || periodTime <= 0 || startTime < 0) return E_INVALIDARG;
    return AddAdvise({startTime, periodTime, semaphore}, cookie);
}

HRESULT SystemClock::AddAdvise(const Advise &advise, DWORD_PTR *cookie) {
    return vex::ExceptionBarrier([&] {
        std::lock_guard lock(mutex_);
        const DWORD_PTR id = nextCookie_++;
        advises_[id] = advise;
        if (!thread_.joinable()) thread_ = std::thread([this] { ThreadMain(); });
        changed_.notify_all();
        *cookie = id;
        return S_OK;
    });
}

HRESULT SystemClock::Unadvise(DWORD_PTR cookie) {
    std::lock_guard lock(mutex_);
    return advises_.erase(cookie) ? S_OK : S_FALSE;
}

void SystemClock::ThreadMain() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        const REFERENCE_TIME now = Now();
        REFERENCE_TIME next = now + UNITS;
        for (auto it = advises_.begin(); it != advises_.end();) {
            Advise &a = it->second;
            if (a.due <= now) {
                ReleaseSemaphore(reinterpret_cast<HANDLE>(a.handle), 1, nullptr);
                if (a.period == 0) {
                    it = advises_.erase(it);
                    continue;
                }
                // Skips every missed period in one step, with a single release: due 100, period 30
                // and now 175 give 100 + 30*(75/30+1) = 190.
                a.due += a.period * ((now - a.due) / a.period + 1);
            }
            next = std::min(next, a.due);
            ++it;
        }
        // Converts 100-ns ticks to microseconds, and the +1 keeps the timeout above zero, so 25
        // ticks wait 3 microseconds. AddAdvise's notify cuts the wait short when a sooner request
        // arrives.
        changed_.wait_for(lock, std::chrono::microseconds((next - now) / 10 + 1));
    }
}

HRESULT CreateSystemClock(IUnknown *outer, REFIID riid, void **object) {
    return HandOutNewObject(outer, riid, object, [&] { return new SystemClock(outer); });
}

}  // namespace vex::media
