/*
 * Runs a source filter whose output pins each push samples from their own worker thread. Each
 * CSourceStream adds itself to its CSource when constructed, and the filter deletes every
 * registered pin when it is destroyed. The thread starts in Active and is joined in Inactive. In
 * between it loops on GetDeliveryBuffer, FillBuffer and Deliver, counting each accepted sample.
 * The stopRequested_ flag tells the loop to stop, and while it is set, failures stay quiet.
 * RestartStreaming joins the thread under stateLock_, repositions, sends a new segment and starts
 * the thread again.
 */
#include <platform/base/exception_barrier.h>
#include <platform/media/errors.h>
#include <platform/media/source.h>
#include <platform/media/trace.h>

using vex::ComPtr;
using vex::ExceptionBarrier;
using vex::media::kMediaTrace;

CSource::CSource(const char *name, IUnknown *outer, REFCLSID clsid)
    : CBaseFilter(name, outer, clsid) {}

// The filter owns every pin that registered through AddPin, so it deletes them here.
CSource::~CSource() {
    for (CSourceStream *s : streams_) delete s;
}

int CSource::GetPinCount() {
    return static_cast<int>(streams_.size());
}

CBasePin *CSource::GetPin(int n) {
    // Any index outside the list, negative included, gives nullptr: with two pins, GetPin(2) and
    // GetPin(-1) both return nullptr.
    return n >= 0 && n < GetPinCount() ? streams_[static_cast<std::size_t>(n)] : nullptr;
}

void CSource::AddPin(CSourceStream *pin) {
    streams_.push_back(pin);
    // Bumping the pin version lets pin enumerators made earlier notice that the pin list changed.
    IncrementPinVersion();
}

CSourceStream::CSourceStream(const char *objectName, CSource *filter, const char16_t *pinName)
    : CBaseOutputPin(objectName, filter, pinName) {
    // Constructing a stream is enough to add it to the filter, which from then on owns and deletes
    // it.
    filter->AddPin(this);
}

CSourceStream::~CSourceStream() {
    // Set before the join so that the loop ends at its next check instead of taking another
    // sample.
    stopRequested_ = true;
    if (thread_.joinable()) thread_.join();
}

HRESULT CSourceStream::NonDelegatingQueryInterface(REFIID riid, void **object) {
    if (riid == vex::media::IPinCounters::iid)
        return GetInterface(static_cast<vex::media::IPinCounters *>(this), object);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, object);
}

// Passed counts the samples Deliver accepted with S_OK; this pin never drops samples, so dropped
// is always 0.
HRESULT CSourceStream::GetCounters(LONGLONG *passed, LONGLONG *dropped) {
    if (!passed || !dropped) return E_POINTER;
    *passed = delivered_.load();
    *dropped = 0;
    return S_OK;
}

HRESULT CSourceStream::GetMediaType(CMediaType *) {
    // A stream that does not override this has no type, so CheckMediaType answers E_UNEXPECTED for
    // every type.
    return E_UNEXPECTED;
}

HRESULT CSourceStream::GetMediaType(int position, CMediaType *type) {
    if (position < 0) return E_INVALIDARG;
    // A stream offers exactly one type, at position 0; position 1 gives VFW_S_NO_MORE_ITEMS.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return GetMediaType(type);
}

HRESULT CSourceStream::CheckMediaType(const CMediaType *type) {
    CMediaType mine;
    if (FAILED(GetMediaType(&mine))) return E_UNEXPECTED;
    return mine == *type ? S_OK : E_FAIL;
}

HRESULT CSourceStream::OnThreadCreate() {
    return S_OK;
}
HRESULT CSourceStream::OnThreadStartPlay() {
    return S_OK;
}
HRESULT CSourceStream::OnThreadDestroy() {
    return S_OK;
}

HRESULT CSourceStream::Notify(IBaseFilter *sender, Quality q) {
    // With a quality sink, the notification is passed on and not kept; otherwise it is stored for
    // LastQuality.
    if (IQualityControl *sink = QualitySink()) return sink->Notify(sender, q);
    std::lock_guard lock(qualityLock_);
    lastQuality_ = q;
    return S_OK;
}

std::optional<Quality> CSourceStream::LastQuality() const {
    std::lock_guard lock(qualityLock_);
    return lastQuality_;
}

HRESULT CSourceStream::Active() {
    return ExceptionBarrier([&] {
        HRESULT hr = CBaseOutputPin::Active();
        if (FAILED(hr)) return hr;
        // A second Active while the thread is still running keeps the existing thread.
        if (thread_.joinable()) return S_OK;
        {
            std::lock_guard lock(qualityLock_);
            // Clears the quality from the previous run so that LastQuality reports only this run.
            lastQuality_.reset();
        }
        // Reset before the thread starts; otherwise a flag left over from the last stop would end
        // the new loop at once.
        stopRequested_ = false;
        thread_ = std::thread([this] { ThreadMain(); });
        return S_OK;
    });
}

HRESULT CSourceStream::Inactive() {
    // Set before the decommit, so the thread's failures that follow are taken as stopping, and
    // fail stays silent.
    stopRequested_ = true;
    // Decommitting releases the thread from GetBuffer; downstream filters are already stopped
    // (the graph stops downstream first), so a Deliver in progress returns too.
    const HRESULT hr = CBaseOutputPin::Inactive();
    if (thread_.joinable()) thread_.join();
    return hr;
}

HRESULT CSourceStream::RestartStreaming(const std::function<void()> &reposition,
                                        REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    return ExceptionBarrier([&] {
        // stateLock_ serializes restarts, so two repositions never interleave their join and
        // start.
        std::lock_guard lock(stateLock_);
        if (thread_.joinable()) {
            stopRequested_ = true;
            // The flush releases the thread from a Deliver downstream holds, and the samples
            // downstream holds, so that GetDeliveryBuffer returns too.
            const bool flushed = IsConnected() && SUCCEEDED(DeliverBeginFlush());
            thread_.join();
            // The thread is already joined here, so the source is never filled while it is
            // repositioned.
            reposition();
            // EndFlush is sent only when BeginFlush was sent and succeeded, which keeps the flush
            // calls paired.
            if (flushed) DeliverEndFlush();
        } else {
            reposition();
        }
        // While stopped, only the reposition happens; Active starts the thread later.
        if (IsStopped()) return S_OK;
        // The new segment goes out before the thread starts, so downstream sees it before the
        // first new sample.
        if (IsConnected()) DeliverNewSegment(start, stop, rate);
        stopRequested_ = false;
        thread_ = std::thread([this] { ThreadMain(); });
        return S_OK;
    });
}

void CSourceStream::ThreadMain() {
    // Ends the stream for an error while not stopping: end of stream downstream (nothing waits
    // for more) and EC_ERRORABORT with the error.
    auto fail = [&](HRESULT hr, const char *where) {
        // Failures caused by decommit or flush while stopping are expected, so neither an end of
        // stream nor an event is sent.
        if (stopRequested_) return;
        DeliverEndOfStream();
        if (kMediaTrace.Enabled()) vex::media::TraceResult(hr, TraceName() + where);
        Filter()->NotifyEvent(EC_ERRORABORT, hr, 0);
    };
    HRESULT hr = ExceptionBarrier([&] { return OnThreadCreate(); });
    // A failed OnThreadCreate skips OnThreadStartPlay and the loop, but OnThreadDestroy still
    // runs.
    if (FAILED(hr)) fail(hr, "::OnThreadCreate");
    if (SUCCEEDED(hr)) {
        hr = ExceptionBarrier([&] { return OnThreadStartPlay(); });
        if (FAILED(hr)) fail(hr, "::OnThreadStartPlay");
    }
    while (SUCCEEDED(hr) && !stopRequested_) {
        ComPtr<IMediaSample> sample;
        hr = GetDeliveryBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0);
        if (FAILED(hr)) {
            // Decommitted: we are stopping. Anything else is the allocator failing.
            if (hr != VFW_E_NOT_COMMITTED) fail(hr, "::GetDeliveryBuffer");
            break;
        }
        hr = ExceptionBarrier([&] { return FillBuffer(sample.Get()); });
        const char *failed = "::FillBuffer";
        // Any success other than S_OK from FillBuffer means end of data. For example, S_FALSE
        // skips Deliver, releases the sample and, unless stopping, sends DeliverEndOfStream.
        if (hr == S_OK) {
            hr = Deliver(sample.Get());
            if (hr == S_OK) {
                ++delivered_;
                continue;
            }
            if (kMediaTrace.Enabled()) vex::media::TraceResult(hr, TraceName() + "::Deliver");
            // Downstream flushing, done with the stream, or already stopping (the graph stops
            // downstream first, and a stopped filter decommits its allocator): stop quietly.
            if (hr == S_FALSE || hr == VFW_E_WRONG_STATE || hr == VFW_E_NOT_COMMITTED) break;
            // Any other Deliver failure is reported through fail under this name.
            failed = "::Deliver";
        }
        // The buffer goes back to the allocator before end of stream or the error event is sent.
        sample.Reset();
        if (FAILED(hr))
            fail(hr, failed);
        else if (!stopRequested_)
            DeliverEndOfStream();
        break;
    }
    OnThreadDestroy();
}
