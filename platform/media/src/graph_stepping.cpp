// IVideoFrameStep of the graph manager. Step(n) pauses the graph (from stopped or running),
// waits for the stepping renderer to show its first frame, arms the renderer (its own
// IVideoFrameStep: see renderer.h) and runs the graph. The renderer presents n more frames,
// holds the next and reports EC_STEP_COMPLETE; by default the graph then pauses and queues
// EC_STEP_COMPLETE for the application. The pause cannot happen on the renderer's streaming
// thread (it would take the graph lock, which a state change may hold while it waits for that
// very thread), so a worker thread of the graph, started by the first Step, does it.
#include <platform/base/exception_barrier.h>
#include <platform/media/errors.h>
#include <platform/media/trace.h>

#include "filter_graph.h"

namespace vex::media {
namespace {

// How long Step waits for the renderer to show the frame it steps from.
constexpr DWORD kStepCueTimeoutMs = 10'000;

}  // namespace

ComPtr<IVideoFrameStep> FilterGraph::StepperLocked(IUnknown *stepObject, HRESULT &hr) {
    ComPtr<IVideoFrameStep> stepper;
    hr = VFW_E_FRAME_STEP_UNSUPPORTED;
    if (stepObject) {
        ComPtr<IBaseFilter> filter;
        if (FAILED(
                stepObject->QueryInterface(IBaseFilter::iid, filter.ReleaseAndGetVoidAddress())) ||
            !ContainsLocked(filter.Get())) {
            hr = E_INVALIDARG;
            return nullptr;
        }
        if (SUCCEEDED(
                filter->QueryInterface(IVideoFrameStep::iid, stepper.ReleaseAndGetVoidAddress())) &&
            stepper->CanStep(0, nullptr) == S_OK) {
            hr = S_OK;
            return stepper;
        }
        return nullptr;
    }
    for (const Entry &e : filters_) {
        if (SUCCEEDED(e.filter->QueryInterface(IVideoFrameStep::iid,
                                               stepper.ReleaseAndGetVoidAddress())) &&
            stepper->CanStep(0, nullptr) == S_OK) {
            hr = S_OK;
            return stepper;
        }
    }
    return nullptr;
}

void FilterGraph::EndStepLocked() {
    if (!stepper_) return;
    stepper_->CancelStep();
    stepper_.Reset();
}

HRESULT FilterGraph::Step(DWORD frames, IUnknown *stepObject) {
    if (frames == 0) return E_INVALIDARG;
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        HRESULT hr = S_OK;
        const ComPtr<IVideoFrameStep> stepper = StepperLocked(stepObject, hr);
        if (!stepper) return hr;
        EndStepLocked();
        if (state_ != State_Paused) {
            hr = PauseLocked();
            if (FAILED(hr)) return hr;
        }
        // The frame shown when paused is where the step starts, not its first frame.
        if (ComPtr<IBaseFilter> filter; SUCCEEDED(
                stepper->QueryInterface(IBaseFilter::iid, filter.ReleaseAndGetVoidAddress()))) {
            FILTER_STATE ignored;
            filter->GetState(kStepCueTimeoutMs, &ignored);
        }
        hr = stepper->Step(frames, nullptr);
        if (FAILED(hr)) return hr;
        {
            std::lock_guard steps(stepLock_);
            if (!stepWorker_.joinable()) stepWorker_ = std::thread([this] { StepWorker(); });
        }
        stepper_ = stepper;
        hr = RunLocked(0, false);
        if (FAILED(hr)) {
            EndStepLocked();
            return hr;
        }
        kMediaTrace.Call(S_OK, "IVideoFrameStep::Step", frames);
        return S_OK;
    });
}

HRESULT FilterGraph::CanStep(LONG, IUnknown *stepObject) {
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        HRESULT hr = S_OK;
        if (StepperLocked(stepObject, hr)) return S_OK;
        return hr == E_INVALIDARG ? hr : S_FALSE;
    });
}

HRESULT FilterGraph::CancelStep() {
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        if (!stepper_) return S_OK;
        EndStepLocked();
        // The step ran a paused graph: it is paused again.
        return state_ == State_Running ? PauseLocked() : S_OK;
    });
}

void FilterGraph::StepCompleted(LONG_PTR cancelled) {
    std::lock_guard lock(stepLock_);
    if (stepWorkerStop_) return;
    stepsDone_.push_back(cancelled);
    // A renderer stepped by someone other than the graph reports too, before any Step of ours
    // started the worker: start it now, or the event would never reach the application.
    if (!stepWorker_.joinable()) stepWorker_ = std::thread([this] { StepWorker(); });
    stepWake_.notify_all();
}

void FilterGraph::StepWorker() {
    std::unique_lock lock(stepLock_);
    for (;;) {
        stepWake_.wait(lock, [&] { return stepWorkerStop_ || !stepsDone_.empty(); });
        if (stepWorkerStop_) return;
        const LONG_PTR cancelled = stepsDone_.front();
        stepsDone_.pop_front();
        lock.unlock();
        {
            std::lock_guard graph(graphLock_);
            // A Run, Pause, Stop or seek since then ended the step: leave the state alone.
            if (stepper_) {
                stepper_.Reset();
                if (state_ == State_Running) PauseLocked();
            }
        }
        Queue({EC_STEP_COMPLETE, cancelled, 0});
        lock.lock();
    }
}

void FilterGraph::StopStepWorker() {
    {
        std::lock_guard lock(stepLock_);
        stepWorkerStop_ = true;
        stepWake_.notify_all();
    }
    if (stepWorker_.joinable()) stepWorker_.join();
}

}  // namespace vex::media
