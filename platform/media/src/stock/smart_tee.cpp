// The Smart Tee: one input, a capture output that passes the input samples on and a preview
// output that never holds capture up. Preview copies a sample into one of its own buffers when
// one is free and hands it to its own thread, which delivers it; a sample that finds no free
// buffer, or finds the previous copy still undelivered, is dropped and counted.
#include <platform/base/exception_barrier.h>
#include <platform/media/errors.h>
#include <platform/media/pins.h>
#include <platform/media/stock_filters.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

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

// What both outputs share: the input's type, buffers sized from the input, counters.
class TeeOutput : public CBaseOutputPin, public IPinCounters {
public:
    TeeOutput(SmartTee *tee, const char16_t *name, LONG buffers);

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

    // Called on the input's streaming thread.
    virtual HRESULT Send(IMediaSample *sample) = 0;
    virtual HRESULT SendEndOfStream() { return DeliverEndOfStream(); }
    virtual void Flush() {}

protected:
    SmartTee *tee_;
    LONG buffers_;
    // Counted: samples passed on, and samples dropped for want of a buffer or of time. Samples
    // refused downstream (a branch stopping) are neither.
    std::atomic<LONGLONG> passed_{0};
    std::atomic<LONGLONG> dropped_{0};
};

class CaptureOutput final : public TeeOutput {
public:
    explicit CaptureOutput(SmartTee *tee) : TeeOutput(tee, u"Capture", 1) {}
    HRESULT Send(IMediaSample *sample) override {
        const HRESULT hr = Deliver(sample);
        if (hr == S_OK) ++passed_;
        return hr;
    }
};

class PreviewOutput final : public TeeOutput {
public:
    explicit PreviewOutput(SmartTee *tee) : TeeOutput(tee, u"Preview", 2) {}
    ~PreviewOutput() override { StopThread(); }

    HRESULT Active() override {
        return ExceptionBarrier([&] {
            HRESULT hr = TeeOutput::Active();
            if (FAILED(hr)) return hr;
            {
                std::lock_guard lock(mutex_);
                quit_ = false;
                endOfStream_ = false;
            }
            if (!thread_.joinable()) thread_ = std::thread([this] { ThreadMain(); });
            return S_OK;
        });
    }
    HRESULT Inactive() override {
        const HRESULT hr = TeeOutput::Inactive();
        StopThread();
        return hr;
    }

    HRESULT Send(IMediaSample *sample) override {
        ComPtr<IMediaSample> copy;
        HRESULT hr =
            GetDeliveryBuffer(copy.ReleaseAndGetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT);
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
        std::lock_guard lock(mutex_);
        if (quit_) return S_OK;
        if (pending_) ++dropped_;  // the newer picture replaces one preview had no time for
        pending_ = std::move(copy);
        wake_.notify_all();
        return S_OK;
    }

    HRESULT SendEndOfStream() override {
        std::lock_guard lock(mutex_);
        endOfStream_ = true;  // after the pending sample
        wake_.notify_all();
        return S_OK;
    }

    void Flush() override {
        std::lock_guard lock(mutex_);
        pending_.Reset();
        endOfStream_ = false;
    }

private:
    void StopThread() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
            pending_.Reset();
            wake_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

    // Delivers preview samples; downstream is stopped before this filter, so Deliver returns
    // when the filter stops.
    void ThreadMain() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return quit_ || pending_ || endOfStream_; });
            if (quit_) return;
            if (pending_) {
                ComPtr<IMediaSample> sample = std::move(pending_);
                lock.unlock();
                if (Deliver(sample.Get()) == S_OK) ++passed_;
                sample.Reset();
                lock.lock();
                continue;
            }
            endOfStream_ = false;
            lock.unlock();
            DeliverEndOfStream();
            lock.lock();
        }
    }

    std::thread thread_;  // started by Active, joined by Inactive (under the state lock)
    std::mutex mutex_;
    std::condition_variable wake_;
    // Guarded by mutex_:
    ComPtr<IMediaSample> pending_;
    bool endOfStream_ = false;
    bool quit_ = false;
};

class SmartTee final : public CBaseFilter {
public:
    explicit SmartTee(IUnknown *outer)
        : CBaseFilter("Smart Tee", outer, CLSID_SmartTee),
          input_(this),
          capture_(this),
          preview_(this) {}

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

    HRESULT Stop() override {
        return ExceptionBarrier([&] {
            std::lock_guard lock(StateLock());
            HRESULT hr = CBaseFilter::Stop();      // input first: upstream GetBuffer returns
            std::lock_guard stream(StreamLock());  // the running Receive has finished
            return hr;
        });
    }

    TeeInput input_;
    CaptureOutput capture_;
    PreviewOutput preview_;
    TeeOutput *outputs_[2] = {&capture_, &preview_};
};

TeeInput::TeeInput(SmartTee *tee) : CBaseInputPin("tee input", tee, u"Input"), tee_(tee) {}

HRESULT TeeInput::CheckMediaType(const CMediaType *type) {
    for (TeeOutput *out : tee_->outputs_) {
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
        // Preview first: it only copies, and the copy shows the picture as early as possible.
        if (tee_->preview_.IsConnected()) tee_->preview_.Send(sample);
        return tee_->capture_.IsConnected() ? tee_->capture_.Send(sample) : S_OK;
    });
}

HRESULT TeeInput::EndOfStream() {
    return ExceptionBarrier([&] {
        std::lock_guard stream(tee_->StreamLock());
        HRESULT hr = CBaseInputPin::EndOfStream();
        if (hr != S_OK) return hr;
        for (TeeOutput *out : tee_->outputs_)
            if (out->IsConnected()) out->SendEndOfStream();
        return S_OK;
    });
}

HRESULT TeeInput::BeginFlush() {
    std::lock_guard lock(stateLock_);
    CBaseInputPin::BeginFlush();
    for (TeeOutput *out : tee_->outputs_) {
        if (!out->IsConnected()) continue;
        out->Flush();
        out->DeliverBeginFlush();
    }
    return S_OK;
}

HRESULT TeeInput::EndFlush() {
    std::lock_guard lock(stateLock_);
    for (TeeOutput *out : tee_->outputs_)
        if (out->IsConnected()) out->DeliverEndFlush();
    return CBaseInputPin::EndFlush();
}

HRESULT TeeInput::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    CBasePin::NewSegment(start, stop, rate);
    for (TeeOutput *out : tee_->outputs_)
        if (out->IsConnected()) out->DeliverNewSegment(start, stop, rate);
    return S_OK;
}

TeeOutput::TeeOutput(SmartTee *tee, const char16_t *name, LONG buffers)
    : CBaseOutputPin("tee output", tee, name), tee_(tee), buffers_(buffers) {}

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
    ComPtr<IMemAllocator> upstream = tee_->input_.Allocator();
    LONG size = static_cast<LONG>(tee_->input_.CurrentMediaType().lSampleSize);
    if (upstream && SUCCEEDED(upstream->GetProperties(&in)) && in.cbBuffer > 0)
        size = std::max(size, in.cbBuffer);
    // Capture passes the input's own samples, so its one buffer is never used; preview copies.
    want.cBuffers = std::max(want.cBuffers, buffers_);
    want.cbBuffer = std::max<LONG>({want.cbBuffer, size, 1});
    if (want.cbAlign <= 0) want.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

}  // namespace

HRESULT CreateSmartTee(IUnknown *outer, REFIID riid, void **object) {
    return HandOutNewObject(outer, riid, object, [&] { return new SmartTee(outer); });
}

}  // namespace vex::media
