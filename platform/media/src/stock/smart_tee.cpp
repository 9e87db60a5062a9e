// The Smart Tee: one input, a capture output that passes the input samples on and a preview
// output that gets copies when a buffer is free and drops them otherwise.
#include <platform/base/exception_barrier.h>
#include <platform/media/errors.h>
#include <platform/media/pins.h>
#include <platform/media/stock_filters.h>
#include <platform/media/trace.h>

#include <cstring>

namespace vex::media {
namespace {

class SmartTee;

class TeeInput final : public CBaseInputPin {
public:
    explicit TeeInput(SmartTee *tee);
    HRESULT CheckMediaType(const CMediaType *type) override;
    HRESULT Receive(IMediaSample *sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    SmartTee *tee_;
};

class TeeOutput final : public CBaseOutputPin, public IPinCounters {
public:
    TeeOutput(SmartTee *tee, const char16_t *name, bool preview);

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override {
        if (riid == IPinCounters::iid)
            return GetInterface(static_cast<IPinCounters *>(this), object);
        return CBaseOutputPin::NonDelegatingQueryInterface(riid, object);
    }
    HRESULT GetCounters(LONGLONG *passed, LONGLONG *dropped) override {
        if (!passed || !dropped) return E_POINTER;
        *passed = passed_.load();
        *dropped = dropped_.load();
        return S_OK;
    }

    HRESULT CheckConnect(IPin *pin) override;
    HRESULT CheckMediaType(const CMediaType *type) override;
    HRESULT GetMediaType(int position, CMediaType *type) override;
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override;

    // Passes the sample on (capture) or a copy of it when a buffer is free (preview).
    HRESULT Send(IMediaSample *sample);

private:
    SmartTee *tee_;
    bool preview_;
    std::atomic<LONGLONG> passed_{0};
    std::atomic<LONGLONG> dropped_{0};
};

class SmartTee final : public CBaseFilter {
public:
    explicit SmartTee(IUnknown *outer)
        : CBaseFilter("Smart Tee", outer, CLSID_SmartTee),
          input_(this),
          capture_(this, u"Capture", false),
          preview_(this, u"Preview", true) {}

    int GetPinCount() override { return 3; }
    CBasePin *GetPin(int n) override {
        switch (n) {
            case 0:
                return &input_;
            case 1:
                return &capture_;
            case 2:
                return &preview_;
            default:
                return nullptr;
        }
    }

    TeeInput input_;
    TeeOutput capture_;
    TeeOutput preview_;

    HRESULT Stop() override {
        return ExceptionBarrier([&] {
            std::lock_guard lock(StateLock());
            HRESULT hr = CBaseFilter::Stop();      // input first: upstream GetBuffer returns
            std::lock_guard stream(StreamLock());  // the running Receive has finished
            return hr;
        });
    }
};

TeeInput::TeeInput(SmartTee *tee) : CBaseInputPin("tee input", tee, u"Input"), tee_(tee) {}

HRESULT TeeInput::CheckMediaType(const CMediaType *type) {
    for (TeeOutput *out : {&tee_->capture_, &tee_->preview_}) {
        IPin *peer = out->GetConnected();
        if (peer && peer->QueryAccept(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT TeeInput::Receive(IMediaSample *sample) {
    return ExceptionBarrier([&] {
        std::lock_guard stream(tee_->StreamLock());
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK) return hr;
        HRESULT captureHr = S_OK;
        if (tee_->capture_.IsConnected()) captureHr = tee_->capture_.Send(sample);
        if (tee_->preview_.IsConnected()) tee_->preview_.Send(sample);
        return captureHr;
    });
}

HRESULT TeeInput::EndOfStream() {
    return ExceptionBarrier([&] {
        std::lock_guard stream(tee_->StreamLock());
        HRESULT hr = CBaseInputPin::EndOfStream();
        if (hr != S_OK) return hr;
        for (TeeOutput *out : {&tee_->capture_, &tee_->preview_})
            if (out->IsConnected()) out->DeliverEndOfStream();
        return S_OK;
    });
}

HRESULT TeeInput::BeginFlush() {
    std::lock_guard lock(stateLock_);
    CBaseInputPin::BeginFlush();
    for (TeeOutput *out : {&tee_->capture_, &tee_->preview_})
        if (out->IsConnected()) out->DeliverBeginFlush();
    return S_OK;
}

HRESULT TeeInput::EndFlush() {
    std::lock_guard lock(stateLock_);
    for (TeeOutput *out : {&tee_->capture_, &tee_->preview_})
        if (out->IsConnected()) out->DeliverEndFlush();
    return CBaseInputPin::EndFlush();
}

HRESULT TeeInput::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CBasePin::NewSegment(start, stop, rate);
    for (TeeOutput *out : {&tee_->capture_, &tee_->preview_})
        if (out->IsConnected()) out->DeliverNewSegment(start, stop, rate);
    return S_OK;
}

TeeOutput::TeeOutput(SmartTee *tee, const char16_t *name, bool preview)
    : CBaseOutputPin(preview ? "tee preview" : "tee capture", tee, name),
      tee_(tee),
      preview_(preview) {}

HRESULT TeeOutput::CheckConnect(IPin *pin) {
    if (!tee_->input_.IsConnected()) return VFW_E_NOT_CONNECTED;
    return CBaseOutputPin::CheckConnect(pin);
}

HRESULT TeeOutput::CheckMediaType(const CMediaType *type) {
    if (!tee_->input_.IsConnected()) return VFW_E_NOT_CONNECTED;
    return *type == tee_->input_.CurrentMediaType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TeeOutput::GetMediaType(int position, CMediaType *type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0 || !tee_->input_.IsConnected()) return VFW_S_NO_MORE_ITEMS;
    *type = tee_->input_.CurrentMediaType();
    return S_OK;
}

HRESULT TeeOutput::DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) {
    ALLOCATOR_PROPERTIES want = *request;
    ALLOCATOR_PROPERTIES in{};
    vex::ComPtr<IMemAllocator> upstream = tee_->input_.Allocator();
    LONG size = static_cast<LONG>(tee_->input_.CurrentMediaType().lSampleSize);
    if (upstream && SUCCEEDED(upstream->GetProperties(&in)) && in.cbBuffer > 0)
        size = std::max(size, in.cbBuffer);
    // Capture passes the input's own samples, so its buffer is never used; preview copies.
    want.cBuffers = std::max<LONG>(want.cBuffers, preview_ ? 2 : 1);
    want.cbBuffer = std::max<LONG>({want.cbBuffer, size, 1});
    if (want.cbAlign <= 0) want.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

HRESULT TeeOutput::Send(IMediaSample *sample) {
    // Counted: samples passed on, and previews dropped for want of a free buffer. Samples
    // refused downstream (a branch stopping) are neither.
    if (!preview_) {
        const HRESULT hr = Deliver(sample);
        if (hr == S_OK) ++passed_;
        return hr;
    }
    vex::ComPtr<IMediaSample> copy;
    HRESULT hr = GetDeliveryBuffer(copy.ReleaseAndGetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT);
    if (hr == VFW_E_TIMEOUT) {
        ++dropped_;
        return S_OK;
    }
    if (FAILED(hr)) return S_OK;  // decommitted: the filter is stopping
    const LONG length = sample->GetActualDataLength();
    if (length > copy->GetSize()) {
        ++dropped_;
        return S_OK;
    }
    BYTE *src = nullptr, *dst = nullptr;
    sample->GetPointer(&src);
    copy->GetPointer(&dst);
    std::memcpy(dst, src, static_cast<std::size_t>(length));
    copy->SetActualDataLength(length);
    copy->SetSyncPoint(sample->IsSyncPoint() == S_OK);
    copy->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
    copy->SetTime(nullptr, nullptr);  // preview is shown as it comes
    hr = Deliver(copy.Get());
    if (hr == S_OK) ++passed_;
    return hr;
}

}  // namespace

HRESULT CreateSmartTee(IUnknown *outer, REFIID riid, void **object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer && riid != IUnknown::iid) return CLASS_E_NOAGGREGATION;
    return ExceptionBarrier([&] {
        auto *filter = new SmartTee(outer);
        filter->NonDelegatingAddRef();
        const HRESULT hr = filter->NonDelegatingQueryInterface(riid, object);
        filter->NonDelegatingRelease();
        return hr;
    });
}

}  // namespace vex::media
