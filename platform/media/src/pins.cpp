/*
 * Base input and output pins for a media filter graph. An input pin checks the streaming state on
 * each sample, accepts format changes carried by samples, and keeps end-of-stream, flushing and
 * error flags that EndFlush and state changes clear. An output pin gets the peer's IMemInputPin in
 * CheckConnect, chooses an allocator in CompleteConnect, commits it in Active, and forwards
 * samples and control calls to the peer. Quality messages go to a set sink, or else upstream from
 * an input pin or to the filter from an output pin.
 */
#include <platform/base/exception_barrier.h>
#include <platform/media/errors.h>
#include <platform/media/pins.h>
#include <platform/media/trace.h>

#include <memory>

using vex::ComPtr;
using vex::ExceptionBarrier;
using vex::media::kMediaTrace;

// The two counters are read one after the other, so they need not form a single snapshot.
HRESULT vex::media::PinCounters::GetCounters(LONGLONG *passed, LONGLONG *dropped) {
    if (!passed || !dropped) return E_POINTER;
    *passed = passed_.load();
    *dropped = dropped_.load();
    return S_OK;
}

namespace {

// The media type a sample carries, or null (freed with DeleteMediaType).
AM_MEDIA_TYPE *CarriedMediaType(IMediaSample *sample) {
    AM_MEDIA_TYPE *type = nullptr;
    // GetMediaType returns S_OK only when the sample carries a new type; S_FALSE and failures both
    // give null.
    if (sample->GetMediaType(&type) != S_OK) return nullptr;
    return type;
}

struct MediaTypeDeleter {
    void operator()(AM_MEDIA_TYPE *type) const { DeleteMediaType(type); }
};
using CarriedType = std::unique_ptr<AM_MEDIA_TYPE, MediaTypeDeleter>;

}  // namespace

// --- CBaseInputPin -----------------------------------------------------------------------

CBaseInputPin::CBaseInputPin(const char *objectName, CBaseFilter *filter, const char16_t *pinName)
    : CBasePin(objectName, filter, pinName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() = default;

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void **object) {
    // IQualityControl is answered with the quality_ member's interface, not with the pin itself.
    if (riid == IMemInputPin::iid) return GetInterface(static_cast<IMemInputPin *>(this), object);
    if (riid == IQualityControl::iid)
        return GetInterface(static_cast<IQualityControl *>(&quality_), object);
    return CBasePin::NonDelegatingQueryInterface(riid, object);
}

HRESULT CBaseInputPin::SetSink(IQualityControl *sink) {
    std::lock_guard lock(sinkLock_);
    qualitySink_ = sink;
    return S_OK;
}

// The sink is copied under the lock and called outside it. With no sink, the message goes upstream
// to the connected peer, with this pin's filter as the sender; a peer without IQualityControl
// gives E_NOTIMPL.
HRESULT CBaseInputPin::Notify(IBaseFilter *, Quality q) {
    IQualityControl *sink;
    {
        std::lock_guard lock(sinkLock_);
        sink = qualitySink_;
    }
    IBaseFilter *self = Filter();
    if (sink) return sink->Notify(self, q);
    // The connection changes only while stopped; a message sent while it does finds no peer.
    IPin *peer = connected_.Get();
    if (!peer) return VFW_E_NOT_CONNECTED;
    ComPtr<IQualityControl> upstream;
    if (FAILED(peer->QueryInterface(IQualityControl::iid, upstream.ReleaseAndGetVoidAddress())))
        return E_NOTIMPL;
    return upstream->Notify(self, q);
}

// Creates a CMemAllocator on the first request and keeps it, so later calls hand out the same one.
// CopyTo gives the caller its own reference.
HRESULT CBaseInputPin::GetAllocator(IMemAllocator **allocator) {
    if (!allocator) return E_POINTER;
    return ExceptionBarrier([&] {
        std::lock_guard lock(stateLock_);
        if (!allocator_) {
            HRESULT hr = CMemAllocator::Create(allocator_.ReleaseAndGetAddressOf());
            if (FAILED(hr)) return hr;
        }
        return allocator_.CopyTo(allocator);
    });
}

// Records the allocator chosen by the upstream pin, replacing any kept by GetAllocator.
HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator *allocator, BOOL readOnly) {
    if (!allocator) return E_POINTER;
    std::lock_guard lock(stateLock_);
    allocator_ = allocator;
    readOnly_ = readOnly != FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *) {
    return E_NOTIMPL;
}

ComPtr<IMemAllocator> CBaseInputPin::Allocator() {
    std::lock_guard lock(stateLock_);
    return allocator_;
}

// The checks run in this order, so a pin that is flushing after end of stream returns S_FALSE
// (sample quietly dropped), not an end-of-stream rejection.
HRESULT CBaseInputPin::CheckStreaming() {
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (flushing_) return S_FALSE;
    if (runtimeError_) return VFW_E_RUNTIME_ERROR;
    if (endOfStream_) return VFW_E_SAMPLE_REJECTED_EOS;
    return S_OK;
}

// A carried type that CheckMediaType rejects, or that fails to record, fails this sample with
// VFW_E_INVALIDMEDIATYPE and sets runtimeError_. Later samples are then refused with
// VFW_E_RUNTIME_ERROR until EndFlush, Active or Inactive clears it.
HRESULT CBaseInputPin::Receive(IMediaSample *sample) {
    if (!sample) return E_POINTER;
    HRESULT hr = CheckStreaming();
    // A format change holds from its sample on, even when that sample is thrown away.
    if (SUCCEEDED(hr)) {
        if (CarriedType carried{CarriedMediaType(sample)}) {
            const HRESULT changed = ExceptionBarrier([&] {
                const CMediaType type(*carried);
                if (CheckMediaType(&type) != S_OK) return VFW_E_INVALIDMEDIATYPE;
                // Recorded as the connection type only: the filter sees the change on the
                // sample itself, in its own Receive (the SetMediaType hooks are for connecting).
                return CBasePin::SetMediaType(&type);
            });
            if (FAILED(changed)) {
                runtimeError_ = true;
                hr = changed == VFW_E_INVALIDMEDIATYPE ? changed : VFW_E_INVALIDMEDIATYPE;
            }
        }
    }
    // Any result other than S_OK is traced, S_FALSE while flushing included; the barrier stops the
    // trace code from throwing out of Receive.
    if (hr != S_OK && kMediaTrace.Enabled())
        ExceptionBarrier([&] {
            vex::media::TraceResult(hr, TraceName() + "::Receive");
            return S_OK;
        });
    return hr;
}

// Stops at the first result other than S_OK. For example, with three samples where the second
// arrives while flushing, processed is 1 and the result is S_FALSE. A count of zero or less gives
// S_OK with nothing processed.
HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample **samples, LONG count, LONG *processed) {
    if (!samples || !processed) return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    while (*processed < count) {
        hr = Receive(samples[*processed]);
        if (hr != S_OK) break;
        ++*processed;
    }
    return hr;
}

HRESULT CBaseInputPin::ReceiveCanBlock() {
    return S_OK;
}

// End of stream is recorded only while streaming normally; after that, Receive rejects samples
// until the flags are cleared.
HRESULT CBaseInputPin::EndOfStream() {
    const HRESULT hr = CheckStreaming();
    if (hr == S_OK) endOfStream_ = true;
    return hr;
}

HRESULT CBaseInputPin::BeginFlush() {
    std::lock_guard lock(stateLock_);
    flushing_ = true;
    return S_OK;
}

// Clears the error and end-of-stream flags as well, so streaming can start again after a flush.
HRESULT CBaseInputPin::EndFlush() {
    std::lock_guard lock(stateLock_);
    flushing_ = false;
    runtimeError_ = false;
    endOfStream_ = false;
    return S_OK;
}

// Buffers are decommitted before the allocator is dropped.
HRESULT CBaseInputPin::BreakConnect() {
    if (allocator_) allocator_->Decommit();
    allocator_.Reset();
    readOnly_ = false;
    return S_OK;
}

HRESULT CBaseInputPin::Active() {
    runtimeError_ = false;
    endOfStream_ = false;
    flushing_ = false;
    return S_OK;
}

// Also decommits the allocator; with no allocator it returns VFW_E_NO_ALLOCATOR after the flags
// are cleared.
HRESULT CBaseInputPin::Inactive() {
    runtimeError_ = false;
    endOfStream_ = false;
    flushing_ = false;
    if (!allocator_) return VFW_E_NO_ALLOCATOR;
    return allocator_->Decommit();
}

// --- CBaseOutputPin ----------------------------------------------------------------------

CBaseOutputPin::CBaseOutputPin(const char *objectName, CBaseFilter *filter, const char16_t *pinName)
    : CBasePin(objectName, filter, pinName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() = default;

HRESULT CBaseOutputPin::NonDelegatingQueryInterface(REFIID riid, void **object) {
    if (riid == IQualityControl::iid)
        return GetInterface(static_cast<IQualityControl *>(&quality_), object);
    return CBasePin::NonDelegatingQueryInterface(riid, object);
}

HRESULT CBaseOutputPin::SetSink(IQualityControl *sink) {
    std::lock_guard lock(sinkLock_);
    qualitySink_ = sink;
    return S_OK;
}

IQualityControl *CBaseOutputPin::QualitySink() {
    std::lock_guard lock(sinkLock_);
    return qualitySink_;
}

// Messages from downstream go to the sink or, failing that, to the owning filter's
// IQualityControl, with the original sender kept.
HRESULT CBaseOutputPin::Notify(IBaseFilter *sender, Quality q) {
    if (IQualityControl *sink = QualitySink()) return sink->Notify(sender, q);
    ComPtr<IQualityControl> filter;
    if (FAILED(Filter()->QueryInterface(IQualityControl::iid, filter.ReleaseAndGetVoidAddress())))
        return E_NOTIMPL;
    return filter->Notify(sender, q);
}

// An output pin does not receive these calls from upstream, so each one is refused.
HRESULT CBaseOutputPin::EndOfStream() {
    return E_UNEXPECTED;
}
HRESULT CBaseOutputPin::BeginFlush() {
    return E_UNEXPECTED;
}
HRESULT CBaseOutputPin::EndFlush() {
    return E_UNEXPECTED;
}

// The peer must expose IMemInputPin; it is kept in input_ for delivery, and without it the
// connection fails with VFW_E_NO_TRANSPORT.
HRESULT CBaseOutputPin::CheckConnect(IPin *pin) {
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    hr = pin->QueryInterface(IMemInputPin::iid, input_.ReleaseAndGetVoidAddress());
    return FAILED(hr) ? VFW_E_NO_TRANSPORT : S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin *) {
    if (!input_) return VFW_E_NO_TRANSPORT;
    return DecideAllocator(input_.Get(), allocator_.ReleaseAndGetAddressOf());
}

// The input's allocator is tried first: the request is passed through DecideBufferSize and offered
// with NotifyAllocator. A failure anywhere falls back to a new CMemAllocator, whose failures are
// returned. For example, a request with cbAlign 0 is sent as alignment 1.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin *pin, IMemAllocator **allocator) {
    *allocator = nullptr;
    ALLOCATOR_PROPERTIES request{};
    pin->GetAllocatorRequirements(&request);  // an input without requirements leaves it zero
    if (request.cbAlign == 0) request.cbAlign = 1;

    ComPtr<IMemAllocator> candidate;
    HRESULT hr = pin->GetAllocator(candidate.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr) && candidate) {
        ALLOCATOR_PROPERTIES props = request;
        hr = DecideBufferSize(candidate.Get(), &props);
        if (SUCCEEDED(hr)) {
            hr = pin->NotifyAllocator(candidate.Get(), FALSE);
            if (SUCCEEDED(hr)) {
                *allocator = candidate.Detach();
                return S_OK;
            }
        }
    }
    // The input has none to offer (or it did not suit): use our own.
    hr = CMemAllocator::Create(candidate.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    ALLOCATOR_PROPERTIES props = request;
    hr = DecideBufferSize(candidate.Get(), &props);
    if (FAILED(hr)) return hr;
    hr = pin->NotifyAllocator(candidate.Get(), FALSE);
    if (FAILED(hr)) return hr;
    *allocator = candidate.Detach();
    return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
    if (allocator_) allocator_->Decommit();
    allocator_.Reset();
    input_.Reset();
    return S_OK;
}

// Commit must come before GetDeliveryBuffer can hand out samples; Inactive decommits them again.
HRESULT CBaseOutputPin::Active() {
    if (!allocator_) return VFW_E_NO_ALLOCATOR;
    return allocator_->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    if (!allocator_) return VFW_E_NO_ALLOCATOR;
    return allocator_->Decommit();
}

ComPtr<IMemAllocator> CBaseOutputPin::Allocator() {
    std::lock_guard lock(stateLock_);
    return allocator_;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample **sample, REFERENCE_TIME *start,
                                          REFERENCE_TIME *end, DWORD flags) {
    if (!allocator_) return VFW_E_NO_ALLOCATOR;
    return allocator_->GetBuffer(sample, start, end, flags);
}

// The carried type is read before Receive, and it becomes the connection type only if the input
// accepted the sample (S_FALSE counts). A failure to record it is traced, not returned. Only S_OK
// counts as passed; S_FALSE and failures count as dropped.
HRESULT CBaseOutputPin::Deliver(IMediaSample *sample) {
    if (!input_) return VFW_E_NOT_CONNECTED;
    if (!sample) return E_POINTER;
    CarriedType carried{CarriedMediaType(sample)};
    const HRESULT hr = input_->Receive(sample);
    if (carried && SUCCEEDED(hr)) {
        // The input pin took the new format: it is this connection's type now.
        const HRESULT changed = ExceptionBarrier([&] {
            const CMediaType type(*carried);
            return CBasePin::SetMediaType(&type);
        });
        if (FAILED(changed)) vex::media::TraceResult(changed, TraceName() + "::Deliver");
    }
    if (deliveries_) {
        if (hr == S_OK)
            deliveries_->CountPassed();
        else
            deliveries_->CountDropped();
    }
    return hr;
}

// End of stream, the flush calls and new segments are passed straight to the connected peer.
HRESULT CBaseOutputPin::DeliverEndOfStream() {
    IPin *peer = connected_.Get();
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    IPin *peer = connected_.Get();
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    IPin *peer = connected_.Get();
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    IPin *peer = connected_.Get();
    if (!peer) return VFW_E_NOT_CONNECTED;
    return peer->NewSegment(start, stop, rate);
}
