/*
 * Implements the base for a filter with one input and one output pin that turns each received
 * sample into one delivered sample. The pins pass connection checks, type negotiation and
 * streaming calls to virtual hooks of CTransformFilter, whose defaults accept everything.
 * CTransformFilter::Receive delivers a new buffer that Transform fills, while CTransInPlaceFilter
 * works on the input sample itself and copies it only when that sample is read-only. Receive and
 * EndOfStream run under the filter's StreamLock, flushes under the input pin's state lock, and
 * Pause and Stop under StateLock. The output pin can connect and offer types only once the input
 * is connected.
 */
#include <platform/base/exception_barrier.h>
#include <platform/media/errors.h>
#include <platform/media/trace.h>
#include <platform/media/transform.h>

#include <cstring>

using vex::ComPtr;
using vex::ExceptionBarrier;
using vex::media::kMediaTrace;

// --- pins ----------------------------------------------------------------------------------

CTransformInputPin::CTransformInputPin(CTransformFilter *filter, const char16_t *name)
    : CBaseInputPin("transform input", filter, name), transform_(filter) {}

// CheckInputType must return exactly S_OK, and any other code, S_FALSE included, rejects the type.
// If the output is already connected, the pair of types must also pass CheckTransform.
HRESULT CTransformInputPin::CheckMediaType(const CMediaType *type) {
    HRESULT hr = transform_->CheckInputType(type);
    if (hr != S_OK) return hr;
    CTransformOutputPin *out = transform_->OutputPin();
    if (out->IsConnected()) return transform_->CheckTransform(type, &out->CurrentMediaType());
    return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType *type) {
    HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    return transform_->SetMediaType(PINDIR_INPUT, type);
}

HRESULT CTransformInputPin::CheckConnect(IPin *pin) {
    HRESULT hr = transform_->CheckConnect(PINDIR_INPUT, pin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CheckConnect(pin);
}

// The filter's hook runs before the base completes the connection; on the output pin the order is
// reversed.
HRESULT CTransformInputPin::CompleteConnect(IPin *receivePin) {
    HRESULT hr = transform_->CompleteConnect(PINDIR_INPUT, receivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(receivePin);
}

// The hook's result is ignored, and the base breaks the connection whatever the hook returns.
HRESULT CTransformInputPin::BreakConnect() {
    transform_->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::NonDelegatingQueryInterface(REFIID riid, void **object) {
    if (riid == vex::media::IPinCounters::iid)
        return GetInterface(static_cast<vex::media::IPinCounters *>(&counters_), object);
    return CBaseInputPin::NonDelegatingQueryInterface(riid, object);
}

// StreamLock makes Stop wait while a sample is being transformed and keeps EndOfStream behind it.
// A sample the base check refuses returns that code uncounted. A sample that passes is counted
// before the filter sees it, and a failure from the filter is traced.
HRESULT CTransformInputPin::Receive(IMediaSample *sample) {
    return ExceptionBarrier([&] {
        std::lock_guard lock(transform_->StreamLock());
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK) return hr;
        counters_.CountPassed();
        hr = transform_->Receive(sample);
        if (FAILED(hr)) vex::media::TraceResult(hr, TraceName() + "::Receive");
        return hr;
    });
}

HRESULT CTransformInputPin::EndOfStream() {
    return ExceptionBarrier([&] {
        std::lock_guard lock(transform_->StreamLock());
        HRESULT hr = CBaseInputPin::EndOfStream();
        if (hr != S_OK) return hr;
        return transform_->EndOfStream();
    });
}

// Uses the pin's own state lock rather than StreamLock, so a flush can begin while a Receive holds
// StreamLock. The base flush starts first, and then the filter passes the flush downstream.
HRESULT CTransformInputPin::BeginFlush() {
    return ExceptionBarrier([&] {
        std::lock_guard lock(stateLock_);
        if (!IsConnected() || !transform_->OutputPin()->IsConnected()) return VFW_E_NOT_CONNECTED;
        HRESULT hr = CBaseInputPin::BeginFlush();
        if (FAILED(hr)) return hr;
        return transform_->BeginFlush();
    });
}

// The reverse of BeginFlush: downstream ends its flush before this pin's base ends its own.
HRESULT CTransformInputPin::EndFlush() {
    return ExceptionBarrier([&] {
        std::lock_guard lock(stateLock_);
        if (!IsConnected() || !transform_->OutputPin()->IsConnected()) return VFW_E_NOT_CONNECTED;
        HRESULT hr = transform_->EndFlush();
        if (FAILED(hr)) return hr;
        return CBaseInputPin::EndFlush();
    });
}

// Takes no lock. The base result is ignored, and the filter's result decides the outcome.
HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    return ExceptionBarrier([&] {
        CBasePin::NewSegment(start, stop, rate);
        return transform_->NewSegment(start, stop, rate);
    });
}

CTransformOutputPin::CTransformOutputPin(CTransformFilter *filter, const char16_t *name)
    : CBaseOutputPin("transform output", filter, name),
      transform_(filter),
      position_("transform position", static_cast<IPin *>(this), filter->InputPin()) {
    CountDeliveries(&counters_);
}

HRESULT CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void **object) {
    if (riid == IMediaSeeking::iid) return position_.NonDelegatingQueryInterface(riid, object);
    if (riid == vex::media::IPinCounters::iid)
        return GetInterface(static_cast<vex::media::IPinCounters *>(&counters_), object);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, object);
}

// AlterQuality returns S_FALSE when the filter does not handle the message, as the default does.
// In that case the message goes upstream through the input pin.
HRESULT CTransformOutputPin::Notify(IBaseFilter *, Quality q) {
    return ExceptionBarrier([&] {
        const HRESULT hr = transform_->AlterQuality(q);
        if (hr != S_FALSE) return hr;
        return transform_->InputPin()->Notify(transform_, q);
    });
}

// Until the input is connected, CheckConnect returns E_UNEXPECTED, CheckMediaType returns
// E_INVALIDARG and GetMediaType offers nothing.
HRESULT CTransformOutputPin::CheckConnect(IPin *pin) {
    if (!transform_->InputPin()->IsConnected()) return E_UNEXPECTED;
    HRESULT hr = transform_->CheckConnect(PINDIR_OUTPUT, pin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType *type) {
    CTransformInputPin *in = transform_->InputPin();
    if (!in->IsConnected()) return E_INVALIDARG;
    return transform_->CheckTransform(&in->CurrentMediaType(), type);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType *type) {
    if (!transform_->InputPin()->IsConnected()) return VFW_S_NO_MORE_ITEMS;
    return transform_->GetMediaType(position, type);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType *type) {
    HRESULT hr = CBaseOutputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    return transform_->SetMediaType(PINDIR_OUTPUT, type);
}

HRESULT CTransformOutputPin::CompleteConnect(IPin *receivePin) {
    HRESULT hr = CBaseOutputPin::CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    return transform_->CompleteConnect(PINDIR_OUTPUT, receivePin);
}

HRESULT CTransformOutputPin::BreakConnect() {
    transform_->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator *allocator,
                                              ALLOCATOR_PROPERTIES *request) {
    return transform_->DecideBufferSize(allocator, request);
}

// --- the filter ----------------------------------------------------------------------------

CTransformFilter::CTransformFilter(const char *name, IUnknown *outer, REFCLSID clsid)
    : CBaseFilter(name, outer, clsid),
      input_(new CTransformInputPin(this)),
      output_(new CTransformOutputPin(this)) {}

CTransformFilter::~CTransformFilter() {
    delete input_;
    delete output_;
}

CBasePin *CTransformFilter::GetPin(int n) {
    return n == 0   ? static_cast<CBasePin *>(input_)
           : n == 1 ? static_cast<CBasePin *>(output_)
                    : nullptr;
}

// Already being paused returns S_OK with no work. From stopped, StartStreaming runs once before
// the base pause and is undone with StopStreaming if that pause fails. Pausing from running skips
// it because the filter is not stopped.
HRESULT CTransformFilter::Pause() {
    return ExceptionBarrier([&] {
        std::lock_guard lock(StateLock());
        if (State() == State_Paused) return S_OK;
        // With nothing upstream, downstream gets an end of stream so that it does not wait.
        if (!input_->IsConnected() && output_->IsConnected() && IsStopped()) {
            // This path pauses without StartStreaming, and it returns the base pause result
            // whatever the end-of-stream delivery gives.
            HRESULT hr = CBaseFilter::Pause();
            output_->DeliverEndOfStream();
            return hr;
        }
        if (IsStopped() && !streaming_) {
            HRESULT hr = StartStreaming();
            if (FAILED(hr)) return hr;
            streaming_ = true;
        }
        HRESULT hr = CBaseFilter::Pause();
        if (FAILED(hr) && streaming_) {
            streaming_ = false;
            StopStreaming();
        }
        return hr;
    });
}

HRESULT CTransformFilter::Stop() {
    return ExceptionBarrier([&] {
        std::lock_guard lock(StateLock());
        if (IsStopped()) return S_OK;
        // The input first: its allocator's decommit frees an upstream thread waiting for a buffer
        // and later Receives are refused; then wait for the running Receive to finish.
        if (input_->IsConnected()) input_->Inactive();
        std::lock_guard stream(StreamLock());
        if (output_->IsConnected()) output_->Inactive();
        HRESULT hr = S_OK;
        if (streaming_) {
            streaming_ = false;
            hr = StopStreaming();
        }
        // The state becomes stopped even if StopStreaming failed; its result is traced and
        // returned.
        SetStateField(State_Stopped);
        vex::media::TraceResult(hr, Name() + std::string("::Stop"));
        return hr;
    });
}

HRESULT CTransformFilter::SetMediaType(PIN_DIRECTION, const CMediaType *) {
    return S_OK;
}
HRESULT CTransformFilter::CheckConnect(PIN_DIRECTION, IPin *) {
    return S_OK;
}
HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION, IPin *) {
    return S_OK;
}
HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION) {
    return S_OK;
}
HRESULT CTransformFilter::StartStreaming() {
    return S_OK;
}
HRESULT CTransformFilter::StopStreaming() {
    return S_OK;
}

HRESULT CTransformFilter::AlterQuality(const Quality &) {
    return S_FALSE;
}

void CTransformFilter::CountDropped() {
    input_->Counters().CountDropped();
}

HRESULT CTransformFilter::NotifyQualityUpstream(const Quality &q) {
    return input_->Notify(this, q);
}

// Clears *out first, so a caller sees null on failure. The input's times go to GetDeliveryBuffer
// and onto the new sample, with no stop time when the input had none. Media times and the sync
// point, preroll and discontinuity flags are copied, but a media type attached to the input is
// not.
HRESULT CTransformFilter::InitializeOutputSample(IMediaSample *in, IMediaSample **out) {
    *out = nullptr;
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT timeHr = in->GetTime(&start, &stop);
    const bool timed = SUCCEEDED(timeHr);
    HRESULT hr =
        output_->GetDeliveryBuffer(out, timed ? &start : nullptr, timed ? &stop : nullptr, 0);
    if (FAILED(hr)) return hr;
    IMediaSample *o = *out;
    if (timed) {
        if (timeHr == VFW_S_NO_STOP_TIME)
            o->SetTime(&start, nullptr);
        else
            o->SetTime(&start, &stop);
    }
    LONGLONG mediaStart = 0, mediaStop = 0;
    if (SUCCEEDED(in->GetMediaTime(&mediaStart, &mediaStop)))
        o->SetMediaTime(&mediaStart, &mediaStop);
    o->SetSyncPoint(in->IsSyncPoint() == S_OK);
    o->SetPreroll(in->IsPreroll() == S_OK);
    o->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
    return S_OK;
}

// A Transform result of S_FALSE drops the sample on purpose: the drop is counted and S_OK is
// returned, so upstream keeps sending. The ComPtr releases the output sample on every path.
HRESULT CTransformFilter::Receive(IMediaSample *in) {
    ComPtr<IMediaSample> out;
    HRESULT hr = InitializeOutputSample(in, out.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    hr = Transform(in, out.Get());
    if (hr == S_FALSE) {  // dropped on purpose
        CountDropped();
        return S_OK;
    }
    if (FAILED(hr)) return hr;
    return output_->Deliver(out.Get());
}

// End of stream and new segments go downstream only when the output is connected. Flushes are
// passed on without a check because the input pin already required both pins to be connected.
HRESULT CTransformFilter::EndOfStream() {
    return output_->IsConnected() ? output_->DeliverEndOfStream() : S_OK;
}
HRESULT CTransformFilter::BeginFlush() {
    return output_->DeliverBeginFlush();
}
HRESULT CTransformFilter::EndFlush() {
    return output_->DeliverEndFlush();
}
HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    return output_->IsConnected() ? output_->DeliverNewSegment(start, stop, rate) : S_OK;
}

// --- in place ------------------------------------------------------------------------------

CTransInPlaceFilter::CTransInPlaceFilter(const char *name, IUnknown *outer, REFCLSID clsid)
    : CTransformFilter(name, outer, clsid) {}

HRESULT CTransInPlaceFilter::CheckTransform(const CMediaType *in, const CMediaType *out) {
    if (*in == *out) return S_OK;
    // A new input type while connected: the samples go on unchanged with the type attached,
    // so the output keeps its type until downstream takes them; it must accept the new one.
    IPin *downstream = output_->GetConnected();
    if (downstream && *out == output_->CurrentMediaType() && downstream->QueryAccept(in) == S_OK)
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

// The only type offered is the input's current type, at position 0.
HRESULT CTransInPlaceFilter::GetMediaType(int position, CMediaType *out) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0 || !input_->IsConnected()) return VFW_S_NO_MORE_ITEMS;
    *out = input_->CurrentMediaType();
    return S_OK;
}

// Matches the upstream allocator's count and buffer size when it reports a size above zero, so a
// copied sample fits a buffer. Otherwise it asks for one buffer of the input type's sample size.
// For example, an upstream 3 × 614400 with a request of 1 × 0 asks for 3 × 614400.
HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator *allocator,
                                              ALLOCATOR_PROPERTIES *request) {
    ALLOCATOR_PROPERTIES want = *request;
    ComPtr<IMemAllocator> upstream = input_->Allocator();
    ALLOCATOR_PROPERTIES in{};
    if (upstream && SUCCEEDED(upstream->GetProperties(&in)) && in.cbBuffer > 0) {
        want.cBuffers = std::max(want.cBuffers, in.cBuffers);
        want.cbBuffer = std::max(want.cbBuffer, in.cbBuffer);
    } else {
        want.cBuffers = std::max<LONG>(want.cBuffers, 1);
        want.cbBuffer = std::max<LONG>(want.cbBuffer,
                                       static_cast<LONG>(input_->CurrentMediaType().lSampleSize));
    }
    if (want.cbAlign <= 0) want.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer >= want.cbBuffer && actual.cBuffers >= 1 ? S_OK : E_FAIL;
}

// A writable input sample is transformed and delivered as it is. A read-only one is first copied
// into a new buffer, with its times, flags and any attached type, and the copy is then transformed
// and delivered.
HRESULT CTransInPlaceFilter::Receive(IMediaSample *in) {
    if (!input_->IsReadOnly()) {
        HRESULT hr = Transform(in);
        if (hr == S_FALSE) {
            CountDropped();
            return S_OK;
        }
        if (FAILED(hr)) return hr;
        return output_->Deliver(in);
    }
    ComPtr<IMediaSample> out;
    HRESULT hr = InitializeOutputSample(in, out.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    // The copy goes on in the input's place, a format change with it.
    AM_MEDIA_TYPE *carried = nullptr;
    if (in->GetMediaType(&carried) == S_OK) {
        hr = out->SetMediaType(carried);
        DeleteMediaType(carried);
        if (FAILED(hr)) return hr;
    }
    BYTE *src = nullptr, *dst = nullptr;
    in->GetPointer(&src);
    out->GetPointer(&dst);
    const LONG length = in->GetActualDataLength();
    if (length > out->GetSize()) return VFW_E_BUFFER_OVERFLOW;
    std::memcpy(dst, src, static_cast<std::size_t>(length));
    out->SetActualDataLength(length);
    hr = Transform(out.Get());
    if (hr == S_FALSE) {
        CountDropped();
        return S_OK;
    }
    if (FAILED(hr)) return hr;
    return output_->Deliver(out.Get());
}
