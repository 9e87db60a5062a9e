// A sink for tests, built on the base classes: one input pin "In" that takes the types its
// predicate accepts, counts samples and end-of-stream calls, keeps the last sample's bytes and
// every sample's times, and can hold on to samples (so that the upstream allocator runs dry) or
// take its time over each (as a slow renderer would).
#pragma once

#include <platform/media/pins.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace vex::media::test {

inline constexpr CLSID CLSID_CountingSink = vex::MakeGuid("0B7E5D2A-93C4-4F61-8E0D-2A6C1F4B7D58");

class CountingSink final : public CBaseFilter {
public:
    struct Options {
        std::function<bool(const CMediaType &)> accept;  // null: every type
        bool holdSamples = false;                  // keep every received sample until ReleaseHeld()
        std::chrono::milliseconds receiveTime{0};  // each Receive takes this long (a slow renderer)
    };

    CountingSink();
    explicit CountingSink(Options options);
    ~CountingSink() override;

    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override;

    LONGLONG Count() const;
    LONGLONG EndOfStreamCount() const;
    std::vector<BYTE> LastData() const;
    std::vector<REFERENCE_TIME> StartTimes() const;
    const CMediaType &ConnectionType() const;
    // Waits until Count() >= n; false on timeout.
    bool WaitForCount(LONGLONG n, std::chrono::milliseconds timeout) const;
    bool WaitForEndOfStream(std::chrono::milliseconds timeout) const;
    // Lets go of held samples.
    void ReleaseHeld();
    IPin *InputPin();

private:
    class Pin;
    friend class Pin;
    void Record(IMediaSample *sample);
    void RecordEndOfStream();

    Options options_;
    Pin *pin_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // Guarded by mutex_:
    LONGLONG count_ = 0;
    LONGLONG eos_ = 0;
    std::vector<BYTE> last_;
    std::vector<REFERENCE_TIME> starts_;
    std::vector<vex::ComPtr<IMediaSample>> held_;
};

}  // namespace vex::media::test
