// CBaseInputPin and CBaseOutputPin: pins that move samples through IMemInputPin.
#pragma once

#include <platform/media/allocator.h>
#include <platform/media/base_filter.h>

#include <atomic>
#include <mutex>

namespace vex::media {
// Our own diagnostic interface on pins that count what passes: samples delivered or rendered,
// and samples dropped. Stock filters answer it on their pins (vexgraph prints it).
struct IPinCounters : IUnknown {
    static constexpr IID iid = vex::MakeGuid("8E3C5B71-2F64-4D0A-B9C2-61A7E04D3F95");
    virtual HRESULT GetCounters(LONGLONG *passed, LONGLONG *dropped) = 0;

protected:
    ~IPinCounters() = default;
};

// IPinCounters as a part of a pin: the pin answers it from NonDelegatingQueryInterface and the
// part's references count on the pin's owner. A part rather than a base class, so that a pin
// derived from one of ours may still answer the interface itself.
class PinCounters final : public IPinCounters {
public:
    explicit PinCounters(IUnknown *owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return owner_->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }
    HRESULT GetCounters(LONGLONG *passed, LONGLONG *dropped) override;

    void CountPassed() { ++passed_; }
    void CountDropped() { ++dropped_; }
    LONGLONG Passed() const { return passed_.load(); }
    LONGLONG Dropped() const { return dropped_.load(); }

private:
    IUnknown *owner_;
    std::atomic<LONGLONG> passed_{0};
    std::atomic<LONGLONG> dropped_{0};
};

// IQualityControl as a part of a pin: Notify and SetSink go to the pin's virtual methods of the
// same names (so a pin class that also derives from IQualityControl overrides both at once).
template <class Pin>
class PinQualityControl final : public IQualityControl {
public:
    explicit PinQualityControl(Pin *pin) : pin_(pin) {}
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return pin_->GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return pin_->GetOwner()->AddRef(); }
    ULONG Release() override { return pin_->GetOwner()->Release(); }
    HRESULT Notify(IBaseFilter *sender, Quality q) override { return pin_->Notify(sender, q); }
    HRESULT SetSink(IQualityControl *sink) override { return pin_->SetSink(sink); }

private:
    Pin *pin_;
};
}  // namespace vex::media

// An input pin. Hooks beyond CBasePin's:
//   Receive              optional   call CBaseInputPin::Receive first: it refuses samples when
//                                   the pin cannot take them (see CheckStreaming), then process
//   EndOfStream          optional   default: CheckStreaming, then marks the stream ended
//   BeginFlush/EndFlush  optional   default: sets/clears the flushing flag; call them
//   GetAllocatorRequirements optional  default E_NOTIMPL (no requirement)
//   Notify(sender, q)    optional   IQualityControl: passes the message upstream, to the sink
//                                   set with SetSink, else to the connected output pin
// Active/Inactive: Inactive decommits the pin's allocator, which releases an upstream thread
// blocked in GetBuffer.
// A sample that carries a media type (IMediaSample::SetMediaType) changes the format from that
// sample on: Receive asks CheckMediaType first; S_OK records it as the connection type
// (ConnectionMediaType reports it; the SetMediaType hook is not called: a filter sees the change
// on the sample in its own Receive), anything else refuses the sample with
// VFW_E_INVALIDMEDIATYPE and marks a runtime error (later samples are refused until the filter
// stops or flushes). The change holds even when the sample itself is thrown away (flushing).
class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(const char *objectName, CBaseFilter *filter, const char16_t *pinName);
    ~CBaseInputPin() override;

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;

    // IMemInputPin
    HRESULT GetAllocator(IMemAllocator **allocator) override;
    HRESULT NotifyAllocator(IMemAllocator *allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES *properties) override;
    HRESULT Receive(IMediaSample *sample) override;
    HRESULT ReceiveMultiple(IMediaSample **samples, LONG count, LONG *processed) override;
    HRESULT ReceiveCanBlock() override;
    // IPin
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // IQualityControl (answered by a part of the pin). The sink is not referenced: whoever sets
    // it clears it (SetSink(nullptr)) before it goes.
    virtual HRESULT Notify(IBaseFilter *sender, Quality q);
    virtual HRESULT SetSink(IQualityControl *sink);

    // S_OK when a sample may be taken now; else VFW_E_NOT_CONNECTED, VFW_E_WRONG_STATE (filter
    // stopped), S_FALSE (flushing), VFW_E_RUNTIME_ERROR (after an error) or
    // VFW_E_SAMPLE_REJECTED_EOS (after end of stream).
    HRESULT CheckStreaming();
    bool IsFlushing() const { return flushing_.load(); }
    bool IsReadOnly() const { return readOnly_; }
    // Marks a failure on the data path: later samples are refused until the filter stops.
    void SetRuntimeError() { runtimeError_ = true; }
    vex::ComPtr<IMemAllocator> Allocator();

protected:
    // Guarded by the state lock:
    vex::ComPtr<IMemAllocator> allocator_;
    bool readOnly_ = false;
    // Set under the state lock, read on the data path:
    std::atomic<bool> flushing_{false};
    std::atomic<bool> runtimeError_{false};
    std::atomic<bool> endOfStream_{false};

private:
    vex::media::PinQualityControl<CBaseInputPin> quality_{this};
    std::mutex sinkLock_;
    IQualityControl *qualitySink_ = nullptr;  // guarded by sinkLock_
};

// An output pin. Hooks beyond CBasePin's:
//   DecideBufferSize     required   set the allocator's properties from the request
//   DecideAllocator      optional   default: the input pin's allocator, else a CMemAllocator;
//                                   DecideBufferSize on it, then NotifyAllocator
//   CheckConnect         default also requires the peer to have IMemInputPin
//                        (VFW_E_NO_TRANSPORT)
//   Notify(sender, q)    optional   IQualityControl: a message from downstream goes to the sink
//                                   set with SetSink, else to the filter's IQualityControl
//                                   (E_NOTIMPL when the filter has none)
// Active commits the allocator, Inactive decommits it. Deliver* are for the pin's own
// streaming thread. Deliver of a sample carrying a media type makes it this pin's connection
// type too once the input pin took it (its Receive succeeded).
class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(const char *objectName, CBaseFilter *filter, const char16_t *pinName);
    ~CBaseOutputPin() override;

    HRESULT EndOfStream() override;  // E_UNEXPECTED: not for output pins
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    HRESULT CheckConnect(IPin *pin) override;
    HRESULT CompleteConnect(IPin *receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;

    // IQualityControl (answered by a part of the pin); the sink is not referenced.
    virtual HRESULT Notify(IBaseFilter *sender, Quality q);
    virtual HRESULT SetSink(IQualityControl *sink);

    virtual HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) = 0;
    virtual HRESULT DecideAllocator(IMemInputPin *pin, IMemAllocator **allocator);

    HRESULT GetDeliveryBuffer(IMediaSample **sample, REFERENCE_TIME *start, REFERENCE_TIME *end,
                              DWORD flags);
    HRESULT Deliver(IMediaSample *sample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    vex::ComPtr<IMemAllocator> Allocator();

protected:
    // Guarded by the state lock; read by the streaming thread, which runs only while the
    // filter is active (connections change only while stopped).
    vex::ComPtr<IMemAllocator> allocator_;
    vex::ComPtr<IMemInputPin> input_;

    // Counts what Deliver passes (S_OK) and what downstream refuses into `counters` (null:
    // nothing is counted). Set before streaming starts.
    void CountDeliveries(vex::media::PinCounters *counters) { deliveries_ = counters; }
    // The sink set with SetSink, or null.
    IQualityControl *QualitySink();

private:
    vex::media::PinQualityControl<CBaseOutputPin> quality_{this};
    vex::media::PinCounters *deliveries_ = nullptr;
    std::mutex sinkLock_;
    IQualityControl *qualitySink_ = nullptr;  // guarded by sinkLock_
};
