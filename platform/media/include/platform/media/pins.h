// CBaseInputPin and CBaseOutputPin: pins that move samples through IMemInputPin.
#pragma once

#include <platform/media/allocator.h>
#include <platform/media/base_filter.h>

#include <atomic>

namespace vex::media {
// Our own diagnostic interface on pins that count what passes: samples delivered or rendered,
// and samples dropped. Stock filters answer it on their pins (vexgraph prints it).
struct IPinCounters : IUnknown {
    static constexpr IID iid = vex::MakeGuid("8E3C5B71-2F64-4D0A-B9C2-61A7E04D3F95");
    virtual HRESULT GetCounters(LONGLONG *passed, LONGLONG *dropped) = 0;

protected:
    ~IPinCounters() = default;
};
}  // namespace vex::media

// An input pin. Hooks beyond CBasePin's:
//   Receive              optional   call CBaseInputPin::Receive first: it refuses samples when
//                                   the pin cannot take them (see CheckStreaming), then process
//   EndOfStream          optional   default: CheckStreaming, then marks the stream ended
//   BeginFlush/EndFlush  optional   default: sets/clears the flushing flag; call them
//   GetAllocatorRequirements optional  default E_NOTIMPL (no requirement)
// Active/Inactive: Inactive decommits the pin's allocator, which releases an upstream thread
// blocked in GetBuffer.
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
};

// An output pin. Hooks beyond CBasePin's:
//   DecideBufferSize     required   set the allocator's properties from the request
//   DecideAllocator      optional   default: the input pin's allocator, else a CMemAllocator;
//                                   DecideBufferSize on it, then NotifyAllocator
//   CheckConnect         default also requires the peer to have IMemInputPin
//                        (VFW_E_NO_TRANSPORT)
// Active commits the allocator, Inactive decommits it. Deliver* are for the pin's own
// streaming thread.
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
};
