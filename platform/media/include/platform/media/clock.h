// The system reference clock: the monotonic clock of the machine in 100-ns units.
#pragma once

#include <platform/media/cunknown.h>
#include <platform/media/interfaces.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace vex::media {

// Advise requests signal a semaphore handle of the platform (CreateSemaphore): AdviseTime
// releases it once when the time comes, AdvisePeriodic at the start and every period after.
class SystemClock final : public CUnknown, public IReferenceClock {
public:
    explicit SystemClock(IUnknown *outer = nullptr);
    ~SystemClock() override;

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;

    HRESULT GetTime(REFERENCE_TIME *time) override;
    HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                       DWORD_PTR *cookie) override;
    HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                           HSEMAPHORE semaphore, DWORD_PTR *cookie) override;
    HRESULT Unadvise(DWORD_PTR cookie) override;

    static REFERENCE_TIME Now();

private:
    struct Advise {
        REFERENCE_TIME due;
        REFERENCE_TIME period;  // 0: once
        DWORD_PTR handle;
    };
    HRESULT AddAdvise(const Advise &advise, DWORD_PTR *cookie);
    void ThreadMain();

    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_:
    std::map<DWORD_PTR, Advise> advises_;
    DWORD_PTR nextCookie_ = 1;
    bool quit_ = false;
    std::thread thread_;  // started with the first advise
};

// Creates the system clock (CLSID_SystemClock).
HRESULT CreateSystemClock(IUnknown *outer, REFIID riid, void **object);

}  // namespace vex::media
