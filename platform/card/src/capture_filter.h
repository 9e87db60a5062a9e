// The capture filter of one card: its pins and interfaces, and the clock its pins stream on.
#pragma once

#include <platform/card/card_devices.h>
#include <platform/card/card_state.h>
#include <platform/card/formats.h>
#include <platform/media/source.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace vex::card {

class VideoCapturePin;
class AudioCapturePin;

// A pin that reports its pin category through IKsPropertySet (AMPROPSETID_Pin).
HRESULT GetPinCategory(const GUID &category, REFGUID set, DWORD id, LPVOID data, DWORD length,
                       DWORD *returned);

// Where a card clock running `ppm` parts per million fast puts sample `index` of a stream with
// `units` 100-ns units per `count` samples: the stream time at which it starts.
REFERENCE_TIME DriftedTime(LONGLONG index, LONGLONG units, LONGLONG count, int ppm);

// Waits while there is nothing to deliver (no signal, unplugged); the caller checks again.
void WaitIdle();

// Sleeps at most `limit` and at most until `due` (stream time); the caller checks again.
void WaitShortly(REFERENCE_TIME now, REFERENCE_TIME due,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(10));

class CaptureFilter final : public CSource,
                            public IKsPropertySet,
                            public IAMVideoProcAmp,
                            public IAMAnalogVideoDecoder {
public:
    explicit CaptureFilter(int card);
    ~CaptureFilter() override;

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;

    int GetPinCount() override;
    CBasePin *GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    // A live source: paused, it answers VFW_S_CANT_CUE (it delivers only while running).
    HRESULT GetState(DWORD milliseconds, FILTER_STATE *state) override;

    // IKsPropertySet: the device property set.
    HRESULT Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength, LPVOID data,
                DWORD length) override;
    HRESULT Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceLength, LPVOID data,
                DWORD length, DWORD *returned) override;
    HRESULT QuerySupported(REFGUID set, DWORD id, DWORD *support) override;

    // IAMVideoProcAmp
    HRESULT GetRange(LONG property, LONG *min, LONG *max, LONG *step, LONG *defaultValue,
                     LONG *flags) override;
    HRESULT Set(LONG property, LONG value, LONG flags) override;
    HRESULT Get(LONG property, LONG *value, LONG *flags) override;

    // IAMAnalogVideoDecoder
    HRESULT get_AvailableTVFormats(LONG *formats) override;
    HRESULT put_TVFormat(LONG format) override;
    HRESULT get_TVFormat(LONG *format) override;
    HRESULT get_HorizontalLocked(LONG *locked) override;
    HRESULT put_VCRHorizontalLocking(LONG locking) override;
    HRESULT get_VCRHorizontalLocking(LONG *locking) override;
    HRESULT get_NumberOfLines(LONG *lines) override;
    HRESULT put_OutputEnable(LONG enable) override;
    HRESULT get_OutputEnable(LONG *enable) override;

    // For the pins' streaming threads.
    int Card() const { return card_; }
    bool Running() const { return State() == State_Running; }
    // Stream time now (the graph's clock, or the monotonic clock when the graph has none).
    REFERENCE_TIME StreamNow();
    // The card's record; false when the card is not installed or not plugged.
    bool CardRecord(CardState &state);
    // Reports the unplugged card once per run: EC_DEVICE_LOST and EC_ERRORABORT.
    void ReportDeviceLost();
    // Frames the capture pin delivered (accepted downstream) since the filter left stopped.
    LONGLONG DeliveredFrames();
    void CountDropped(LONGLONG frames) { dropped_ += frames; }
    // Adds the counts not yet written to the shared card record (at most once a second unless
    // `now`).
    void FlushCounters(bool now);

private:
    REFERENCE_TIME StreamNowLocked();  // timeMutex_ held
    HRESULT SetDeviceProperty(REFGUID set, DWORD id, LPVOID data, DWORD length);
    HRESULT GetDeviceProperty(DWORD id, LPVOID data, DWORD length, DWORD *returned);

    const int card_;
    CBaseInputPin *videoIn_;
    CBaseInputPin *audioIn_;
    VideoCapturePin *video_;  // owned by CSource
    AudioCapturePin *audio_;

    std::mutex timeMutex_;
    // Guarded by timeMutex_: where stream time 0 is on the reference, and whether a clock
    // gives it.
    REFERENCE_TIME base_ = 0;
    bool haveClock_ = false;
    REFERENCE_TIME pausedAt_ = 0;  // stream time reached when the filter left running

    std::atomic<bool> lostReported_{false};
    std::atomic<LONGLONG> deliveredBase_{0};  // the capture pin's count when the run began
    std::atomic<LONGLONG> dropped_{0};
    std::mutex flushMutex_;
    LONGLONG flushedDelivered_ = 0;  // guarded by flushMutex_
    LONGLONG flushedDropped_ = 0;
    std::chrono::steady_clock::time_point lastFlush_{};

    std::mutex ampMutex_;
    LONG amp_[5] = {0, 100, 0, 100, 50};  // guarded by ampMutex_
    std::atomic<LONG> vcrLocking_{0};
    std::atomic<LONG> outputEnable_{1};
};

}  // namespace vex::card
