// CSource and CSourceStream: a source filter whose output pins each push samples from a thread
// of their own.
//
// Hooks of CSourceStream:
//   FillBuffer(sample)      required   fill the sample, set its times; S_OK delivers it, S_FALSE
//                                      ends the stream (end of stream goes downstream), a
//                                      failure ends it and reports EC_ERRORABORT
//   DecideBufferSize        required   (CBaseOutputPin)
//   GetMediaType(type)      optional   the one type offered; default E_UNEXPECTED. Pins with
//                                      several override GetMediaType(n, type) and CheckMediaType
//   CheckMediaType          optional   default: equal to GetMediaType(type)
//   OnThreadCreate()        optional   on the thread before the first buffer; a failure ends
//                                      the stream with EC_ERRORABORT (see Errors)
//   OnThreadStartPlay()     optional   after OnThreadCreate; default S_OK; a failure likewise
//   OnThreadDestroy()       optional   on the thread as it ends; default S_OK
//   Notify(sender, q)       optional   a quality message from downstream (IQualityControl on
//                                      the pin); default: to the sink set with SetSink, else
//                                      kept for LastQuality() (FillBuffer may adapt to it)
// Errors: when OnThreadCreate, OnThreadStartPlay, GetDeliveryBuffer (other than decommitted:
// VFW_E_NOT_COMMITTED) or FillBuffer fails, or Deliver fails while the filter is not stopping, the
// thread sends end of stream downstream, reports EC_ERRORABORT with the HRESULT through the
// filter's event sink and ends. Deliver answering S_FALSE (downstream flushing or done with
// the stream) or VFW_E_WRONG_STATE (downstream already stopped: the graph stops downstream
// first) or VFW_E_NOT_COMMITTED (an allocator downstream decommitted by a stopping filter)
// ends it quietly.
// The thread starts when the filter leaves Stopped and pushes while paused and running (a
// renderer holds the first sample while paused). Stop decommits the allocator, which wakes the
// thread if it waits for a buffer, and joins it.
#pragma once

#include <platform/media/pins.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class CSource;

class CSourceStream : public CBaseOutputPin, public vex::media::IPinCounters {
public:
    // Adds itself to `filter`, which deletes it.
    CSourceStream(const char *objectName, CSource *filter, const char16_t *pinName);
    ~CSourceStream() override;

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;
    HRESULT GetCounters(LONGLONG *passed, LONGLONG *dropped) override;

    virtual HRESULT FillBuffer(IMediaSample *sample) = 0;
    virtual HRESULT GetMediaType(CMediaType *type);
    HRESULT GetMediaType(int position, CMediaType *type) override;
    HRESULT CheckMediaType(const CMediaType *type) override;
    virtual HRESULT OnThreadCreate();
    virtual HRESULT OnThreadStartPlay();
    virtual HRESULT OnThreadDestroy();

    HRESULT Active() override;
    HRESULT Inactive() override;

    HRESULT Notify(IBaseFilter *sender, Quality q) override;
    // The last quality message that reached the pin since it became active, if any.
    std::optional<Quality> LastQuality() const;

    // True once Stop asked the thread to end (FillBuffer implementations that wait check it).
    bool StopRequested() const { return stopRequested_.load(); }

    // For seeking: ends the pushing thread with a flush downstream (so that nothing it sent is
    // held or presented any more), runs `reposition` while no thread runs, and, when the filter
    // is active, sends the new segment and starts the thread again (OnThreadCreate and
    // OnThreadStartPlay run anew). Takes the filter's state lock.
    HRESULT RestartStreaming(const std::function<void()> &reposition, REFERENCE_TIME start,
                             REFERENCE_TIME stop, double rate);

private:
    void ThreadMain();

    std::thread thread_;  // started by Active, joined by Inactive (both under the state lock)
    std::atomic<bool> stopRequested_{false};
    std::atomic<LONGLONG> delivered_{0};
    mutable std::mutex qualityLock_;
    std::optional<Quality> lastQuality_;  // guarded by qualityLock_
};

class CSource : public CBaseFilter {
public:
    CSource(const char *name, IUnknown *outer, REFCLSID clsid);
    ~CSource() override;

    int GetPinCount() override;
    CBasePin *GetPin(int n) override;

private:
    friend class CSourceStream;
    void AddPin(CSourceStream *pin);
    std::vector<CSourceStream *> streams_;  // owned; fixed after construction
};
