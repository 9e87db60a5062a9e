/*
 * Provides a base renderer: one input pin forwards connection, sample, end-of-stream and flush
 * calls to the filter, and the filter decides when each sample is presented. Sample delivery holds
 * the stream lock; all rendering state lives under renderLock_, and every change that may release
 * a waiting thread notifies changed_. A paused renderer holds the first sample, which cues the
 * pause that GetState waits for. A running one waits until the clock reaches the run start plus
 * the sample's start time, drops samples that are too late and sends Famine and Flood quality
 * messages upstream, while frame stepping counts rendered samples and then holds further delivery.
 */
#include <platform/base/exception_barrier.h>
#include <platform/media/errors.h>
#include <platform/media/guids.h>
#include <platform/media/renderer.h>
#include <platform/media/trace.h>

#include <algorithm>
#include <chrono>

using vex::ComPtr;
using vex::ExceptionBarrier;
using vex::media::kMediaTrace;

namespace {
// Samples presented in time after a drop before upstream hears it may speed up again.
constexpr int kInTimeBeforeFlood = 10;
}  // namespace

CRendererInputPin::CRendererInputPin(CBaseRenderer *renderer, const char16_t *name)
    : CBaseInputPin("renderer input", renderer, name), renderer_(renderer) {}

HRESULT CRendererInputPin::NonDelegatingQueryInterface(REFIID riid, void **object) {
    if (riid == vex::media::IPinCounters::iid)
        return GetInterface(static_cast<vex::media::IPinCounters *>(this), object);
    return CBaseInputPin::NonDelegatingQueryInterface(riid, object);
}

HRESULT CRendererInputPin::GetCounters(LONGLONG *passed, LONGLONG *dropped) {
    if (!passed || !dropped) return E_POINTER;
    *passed = renderer_->RenderedCount();
    *dropped = renderer_->DroppedCount();
    return S_OK;
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType *type) {
    return renderer_->CheckMediaType(type);
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType *type) {
    HRESULT hr = CBaseInputPin::SetMediaType(type);
    if (FAILED(hr)) return hr;
    return renderer_->SetMediaType(type);
}

HRESULT CRendererInputPin::CompleteConnect(IPin *receivePin) {
    HRESULT hr = renderer_->CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(receivePin);
}

HRESULT CRendererInputPin::BreakConnect() {
    renderer_->BreakConnect();
    return CBaseInputPin::BreakConnect();
}

// Any non-S_OK result from the base pin is returned before the renderer sees the sample.
HRESULT CRendererInputPin::Receive(IMediaSample *sample) {
    return ExceptionBarrier([&] {
        std::lock_guard stream(renderer_->StreamLock());
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK) return hr;
        return renderer_->Receive(sample);
    });
}

HRESULT CRendererInputPin::EndOfStream() {
    return ExceptionBarrier([&] {
        std::lock_guard stream(renderer_->StreamLock());
        HRESULT hr = CBaseInputPin::EndOfStream();
        if (hr != S_OK) return hr;
        return renderer_->EndOfStream();
    });
}

HRESULT CRendererInputPin::BeginFlush() {
    return ExceptionBarrier([&] {
        std::lock_guard lock(stateLock_);
        CBaseInputPin::BeginFlush();
        renderer_->BeginFlush();
        return S_OK;
    });
}

// The renderer's stream state is reset before CBaseInputPin::EndFlush runs, so the next sample
// finds fresh end-of-stream and cue state.
HRESULT CRendererInputPin::EndFlush() {
    return ExceptionBarrier([&] {
        std::lock_guard lock(stateLock_);
        {
            // Wait for a Receive that saw the flush to leave.
            std::lock_guard stream(renderer_->StreamLock());
            renderer_->EndFlush();
        }
        return CBaseInputPin::EndFlush();
    });
}

// IMediaSeeking on the filter is served by position_, which forwards to whatever the input pin is
// connected to.
CBaseRenderer::CBaseRenderer(const char *name, IUnknown *outer, REFCLSID clsid,
                             const char16_t *pinName)
    : CBaseFilter(name, outer, clsid),
      input_(new CRendererInputPin(this, pinName)),
      position_("renderer position", GetOwner(), input_) {}

HRESULT CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void **object) {
    if (riid == IMediaSeeking::iid) return position_.NonDelegatingQueryInterface(riid, object);
    if (riid == IVideoFrameStep::iid)
        return GetInterface(static_cast<IVideoFrameStep *>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

bool CBaseRenderer::CanFrameStep() {
    std::lock_guard state(StateLock());
    return input_->IsConnected() && input_->CurrentMediaType().majortype == MEDIATYPE_Video;
}

// stepObject must be null or this filter. S_FALSE means stepping is unavailable: only a connected
// input with a video major type can step.
HRESULT CBaseRenderer::CanStep(LONG, IUnknown *stepObject) {
    if (stepObject && stepObject != static_cast<IBaseFilter *>(this)) return E_INVALIDARG;
    return CanFrameStep() ? S_OK : S_FALSE;
}

// Arms a step of frames rendered samples and releases any hold left by the previous step; Receive
// counts the steps down.
HRESULT CBaseRenderer::Step(DWORD frames, IUnknown *stepObject) {
    if (stepObject && stepObject != static_cast<IBaseFilter *>(this)) return E_INVALIDARG;
    if (frames == 0) return E_INVALIDARG;
    if (!CanFrameStep()) return VFW_E_FRAME_STEP_UNSUPPORTED;
    std::lock_guard lock(renderLock_);
    stepsLeft_ = frames;
    stepHold_ = false;
    changed_.notify_all();
    return S_OK;
}

// Clears a pending step and any hold, waking Receive so held samples flow again.
HRESULT CBaseRenderer::CancelStep() {
    std::lock_guard lock(renderLock_);
    stepsLeft_ = 0;
    stepHold_ = false;
    changed_.notify_all();
    return S_OK;
}

// stepHold_ stops WaitForPresentation from releasing samples even while running, and
// keepStepFrame_ keeps the next paused sample from replacing the stepped frame. The lock is
// dropped around NotifyEvent so the event call does not run under renderLock_.
void CBaseRenderer::EndStepLocked(std::unique_lock<std::mutex> &lock) {
    stepsLeft_ = 0;
    stepHold_ = true;
    keepStepFrame_ = true;
    changed_.notify_all();
    lock.unlock();
    NotifyEvent(EC_STEP_COMPLETE, FALSE, 0);
    lock.lock();
}

CBaseRenderer::~CBaseRenderer() {
    delete input_;
}

CBasePin *CBaseRenderer::GetPin(int n) {
    return n == 0 ? input_ : nullptr;
}

LONGLONG CBaseRenderer::RenderedCount() const {
    std::lock_guard lock(renderLock_);
    return rendered_;
}

LONGLONG CBaseRenderer::DroppedCount() const {
    std::lock_guard lock(renderLock_);
    return dropped_;
}

// A negative tolerance turns late dropping off; otherwise it is the lateness, in reference-time
// units, beyond which Receive drops a sample.
void CBaseRenderer::SetLateSampleDrop(REFERENCE_TIME tolerance) {
    std::lock_guard lock(renderLock_);
    lateDropTolerance_ = tolerance;
}

// The message carries the sample's start time, or 0 when the sample has none; a failed notify is
// only traced.
void CBaseRenderer::SendQuality(QualityMessageType type, LONG proportion, REFERENCE_TIME late,
                                IMediaSample *sample) {
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(sample->GetTime(&start, &stop))) start = 0;
    const HRESULT hr = input_->Notify(this, Quality{type, proportion, late, start});
    if (FAILED(hr) && kMediaTrace.Enabled())
        vex::media::TraceResult(hr, Name() + std::string("::SendQuality"));
}

// Resets every per-stream flag and wakes all waiters, so a Receive blocked in WaitForPresentation
// returns and reports VFW_E_WRONG_STATE.
HRESULT CBaseRenderer::Stop() {
    return ExceptionBarrier([&] {
        std::lock_guard state(StateLock());
        const bool wasRunning = State() == State_Running;
        {
            std::lock_guard lock(renderLock_);
            renderState_ = State_Stopped;
            stepsLeft_ = 0;
            stepHold_ = false;
            keepStepFrame_ = false;
            haveSample_ = false;
            endOfStream_ = false;
            completeSent_ = false;
            lastStop_.reset();
            famine_ = false;
            inTime_ = 0;
            changed_.notify_all();
        }
        if (wasRunning) OnStopStreaming();
        // Releases the upstream thread if it waits for a buffer.
        return CBaseFilter::Stop();
    });
}

// From stopped the cue starts empty; from paused it is kept. S_FALSE reports a pause still waiting
// for its first sample, unless the input is unconnected or the stream already ended. The clock is
// fetched again on each transition.
HRESULT CBaseRenderer::Pause() {
    return ExceptionBarrier([&] {
        std::lock_guard state(StateLock());
        const FILTER_STATE before = State();
        HRESULT hr = CBaseFilter::Pause();
        if (FAILED(hr)) return hr;
        if (before == State_Running) OnStopStreaming();
        std::lock_guard lock(renderLock_);
        if (before == State_Stopped) haveSample_ = false;
        // Pausing from running counts as cued: the stream already flowed.
        if (before == State_Running) haveSample_ = true;
        stepHold_ = false;  // a finished step ends in the pause the graph makes
        renderState_ = State_Paused;
        clock_ = Clock();
        changed_.notify_all();
        const bool cued = haveSample_ || endOfStream_ || !input_->IsConnected();
        return cued ? S_OK : S_FALSE;
    });
}

HRESULT CBaseRenderer::Run(REFERENCE_TIME start) {
    return ExceptionBarrier([&] {
        std::lock_guard state(StateLock());
        const FILTER_STATE before = State();
        HRESULT hr = CBaseFilter::Run(start);
        if (FAILED(hr)) return hr;
        if (before != State_Running) OnStartStreaming();
        std::unique_lock lock(renderLock_);
        // Run counters reset only when entering from stopped or paused, so a repeated Run keeps
        // the drop history that proportions are computed from.
        if (before != State_Running) {
            runPresented_ = 0;
            runDropped_ = 0;
        }
        renderState_ = State_Running;
        keepStepFrame_ = false;
        clock_ = Clock();
        start_ = start;
        changed_.notify_all();
        // An end of stream that arrived while paused is reported now.
        if (endOfStream_) SendCompleteLocked(lock);
        return S_OK;
    });
}

// Only a paused, connected renderer can be mid-transition; it waits up to milliseconds for a
// sample, end of stream, a state change or a flush, and returns VFW_S_STATE_INTERMEDIATE if none
// came.
HRESULT CBaseRenderer::GetState(DWORD milliseconds, FILTER_STATE *state) {
    if (!state) return E_POINTER;
    std::unique_lock lock(renderLock_);
    *state = State();
    if (renderState_ != State_Paused || !input_->IsConnected()) return S_OK;
    auto cued = [&] {
        return haveSample_ || endOfStream_ || renderState_ != State_Paused || flushing_;
    };
    if (milliseconds == INFINITE)
        changed_.wait(lock, cued);
    else
        changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), cued);
    *state = State();
    return cued() ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

// Returns false when a stop or flush abandons the sample, true once it is due. In pause or during
// a step hold the first pass marks the pause cued and, unless a stepped frame must stay, presents
// the sample through OnReceiveFirstSample and sets shown; later passes sleep until something
// changes. Without a clock or a sample time the sample is due at once; late is how far past due it
// is.
bool CBaseRenderer::WaitForPresentation(std::unique_lock<std::mutex> &lock, IMediaSample *sample,
                                        bool &shown, REFERENCE_TIME &late) {
    bool announced = false;
    shown = false;
    late = 0;
    for (;;) {
        if (renderState_ == State_Stopped || flushing_) return false;
        if (renderState_ == State_Paused || stepHold_) {
            if (!announced) {
                haveSample_ = true;
                changed_.notify_all();
                announced = true;
                // After a step the last stepped frame stays on show: this one waits unseen.
                if (!stepHold_ && !keepStepFrame_) {
                    shown = true;
                    lock.unlock();
                    OnReceiveFirstSample(sample);
                    lock.lock();
                }
                continue;
            }
            changed_.wait(lock);
            continue;
        }
        // Running.
        REFERENCE_TIME sampleStart = 0, sampleStop = 0;
        if (!clock_ || FAILED(sample->GetTime(&sampleStart, &sampleStop))) return true;
        REFERENCE_TIME now = 0;
        if (FAILED(clock_->GetTime(&now))) return true;
        // Waits are capped at 20 ms: due - now = 500000 units (50 ms) gives 50000 µs, capped to
        // 20000 µs, after which the clock is read again.
        const REFERENCE_TIME due = start_ + sampleStart;
        if (now >= due) {
            late = now - due;
            return true;
        }
        // Short steps: the clock need not run at the pace of the steady clock.
        const auto wait =
            std::chrono::microseconds(std::min<REFERENCE_TIME>((due - now) / 10, 20'000));
        changed_.wait_for(lock, wait);
    }
}

// Runs with the pin holding the stream lock. A sample after end of stream is rejected.
HRESULT CBaseRenderer::Receive(IMediaSample *sample) {
    std::unique_lock lock(renderLock_);
    if (endOfStream_) return VFW_E_SAMPLE_REJECTED_EOS;
    bool shown = false;
    REFERENCE_TIME late = 0;
    if (!WaitForPresentation(lock, sample, shown, late)) {
        // Refused, so that upstream does not take it for presented: a stopping renderer must
        // not pass for a fast one while the rest of the graph still runs.
        return renderState_ == State_Stopped ? VFW_E_WRONG_STATE : S_FALSE;
    }
    REFERENCE_TIME sampleStart = 0, sampleStop = 0;
    const HRESULT timed = sample->GetTime(&sampleStart, &sampleStop);
    if (timed == S_OK)
        lastStop_ = sampleStop;
    else if (SUCCEEDED(timed))
        lastStop_ = sampleStart;  // no stop time: the sample ends where it starts
    const bool dropping = lateDropTolerance_ >= 0;
    // The share, in thousandths, of this run's samples presented: 30 presented and 10 dropped give
    // 1000 × 30 / 40 = 750; none seen gives 1000, and the floor is 1.
    auto proportion = [&] {
        const LONGLONG seen = runPresented_ + runDropped_;
        return seen == 0 ? LONG{1000}
                         : static_cast<LONG>(std::max<LONGLONG>(1, 1000 * runPresented_ / seen));
    };
    // Only a sample past the tolerance that was not already shown in pause and is not part of a
    // step is dropped; the drop starts a famine and resets the in-time count.
    if (dropping && late > lateDropTolerance_ && !shown && stepsLeft_ == 0) {
        ++dropped_;
        ++runDropped_;
        famine_ = true;
        inTime_ = 0;
        const LONG share = proportion();
        lock.unlock();
        SendQuality(Famine, share, late, sample);
        return S_OK;
    }
    bool flood = false;
    // After a drop, kInTimeBeforeFlood presented samples in a row end the famine with one Flood
    // message at full proportion.
    if (dropping && famine_ && ++inTime_ >= kInTimeBeforeFlood) {
        famine_ = false;
        inTime_ = 0;
        flood = true;
    }
    // Rendering and the quality call run without renderLock_, so Step, Stop and the counters stay
    // usable meanwhile.
    lock.unlock();
    if (flood) SendQuality(Flood, 1000, late, sample);
    const HRESULT hr = DoRenderSample(sample);
    lock.lock();
    ++rendered_;
    ++runPresented_;
    // A frame already shown while paused is not a step forward.
    if (stepsLeft_ > 0 && !shown && --stepsLeft_ == 0) EndStepLocked(lock);
    return hr;
}

// Marks the stream ended; when running, EC_COMPLETE waits until the clock passes the last sample's
// stop time, polled in slices of at most 20 ms.
HRESULT CBaseRenderer::EndOfStream() {
    std::unique_lock lock(renderLock_);
    endOfStream_ = true;
    changed_.notify_all();                           // the pause is complete too
    if (renderState_ != State_Running) return S_OK;  // Run reports it
    if (stepsLeft_ > 0) EndStepLocked(lock);         // nothing more to step to
    // The stream is over when the last sample's time is, not when it was handed over.
    while (renderState_ == State_Running && !flushing_ && endOfStream_ && clock_ && lastStop_) {
        REFERENCE_TIME now = 0;
        if (FAILED(clock_->GetTime(&now))) break;
        const REFERENCE_TIME due = start_ + *lastStop_;
        if (now >= due) break;
        changed_.wait_for(
            lock, std::chrono::microseconds(std::min<REFERENCE_TIME>((due - now) / 10, 20'000)));
    }
    // A pause meanwhile leaves it to Run; a stop or a flush ends the stream without it.
    if (renderState_ == State_Running && !flushing_ && endOfStream_) SendCompleteLocked(lock);
    return S_OK;
}

// EC_COMPLETE is sent once per stream; Stop and EndFlush clear completeSent_ to allow the next.
void CBaseRenderer::SendCompleteLocked(std::unique_lock<std::mutex> &lock) {
    if (completeSent_) return;
    completeSent_ = true;
    lock.unlock();
    NotifyEvent(EC_COMPLETE, S_OK, 0);
    lock.lock();
}

// Wakes the waits in Receive, GetState and EndOfStream; each sees flushing_ and gives up.
void CBaseRenderer::BeginFlush() {
    std::lock_guard lock(renderLock_);
    flushing_ = true;
    changed_.notify_all();
}

// Clears the end-of-stream and cue state so the next sample starts a fresh stream.
void CBaseRenderer::EndFlush() {
    std::lock_guard lock(renderLock_);
    flushing_ = false;
    keepStepFrame_ = false;
    haveSample_ = false;
    endOfStream_ = false;
    completeSent_ = false;
    lastStop_.reset();
}

HRESULT CBaseRenderer::SetMediaType(const CMediaType *) {
    return S_OK;
}
void CBaseRenderer::OnReceiveFirstSample(IMediaSample *) {}
HRESULT CBaseRenderer::OnStartStreaming() {
    return S_OK;
}
HRESULT CBaseRenderer::OnStopStreaming() {
    return S_OK;
}
HRESULT CBaseRenderer::CompleteConnect(IPin *) {
    return S_OK;
}
HRESULT CBaseRenderer::BreakConnect() {
    return S_OK;
}
