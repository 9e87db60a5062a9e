// CBaseRenderer: a filter with one input pin ("In") that presents samples at their time.
//
// Paused: the first sample that arrives is held (Receive blocks) and the pause is complete;
// until then GetState answers VFW_S_STATE_INTERMEDIATE. Running: each sample with a time is
// presented when the clock reaches stream start + sample start; without a clock or a time it
// is presented at once. After end of stream (and the samples before it) the renderer sends
// EC_COMPLETE once per run, when the clock reaches the end (stop time) of the last sample;
// an end of stream that arrives while paused is reported on Run.
// Stop and flushing release a held or waiting sample at once; its Receive then answers
// VFW_E_WRONG_STATE (stopped) or S_FALSE (flushing).
//
// Hooks:
//   CheckMediaType(type)        required   S_OK to accept the type
//   DoRenderSample(sample)      required   present the sample
//   SetMediaType(type)          optional   the connection type was set; default S_OK
//   OnReceiveFirstSample(s)     optional   a sample is held while paused (show it); default none
//   OnStartStreaming()          optional   on Run; default S_OK
//   OnStopStreaming()           optional   on leaving Running; default S_OK
//   CompleteConnect/BreakConnect optional  default S_OK
//
// Late samples: with SetLateSampleDrop(tolerance) a sample whose presentation time has passed
// by more than `tolerance` when its turn comes (running, with a clock) is dropped instead of
// presented (never one a step is waiting for), counted as dropped on the input pin's
// IPinCounters, and a quality message goes upstream through the input pin: Famine, with how
// late it was and the share presented this run (Proportion, in thousandths). After ten samples
// presented in time again, one Flood (Proportion 1000) says upstream may go back to its full
// rate. The default keeps every sample (an audio renderer, a writer).
//
// Seeking: the filter answers IMediaSeeking with a CPosPassThru to the pin upstream of "In".
//
// Frame stepping: the filter answers IVideoFrameStep, which the graph manager uses. Step(n)
// only arms the renderer: while it runs, the next n samples that were not already shown while
// paused are presented, then the renderer holds the following sample (without showing it, as
// if paused) and sends EC_STEP_COMPLETE (FALSE, 0); the graph manager then pauses the graph.
// An end of stream ends a step early. CanStep answers S_OK for a video connection
// (CanFrameStep), else S_FALSE. CancelStep disarms it and lets a held sample go on. A state
// change of the filter ends a step.
//
// Locks: the state lock (CBaseFilter) for state changes; renderLock_ guards the scheduling
// state below and is the one Receive waits on; the streaming lock serialises Receive and
// EndOfStream. Receive never takes the state lock.
#pragma once

#include <platform/media/device_interfaces.h>
#include <platform/media/pins.h>
#include <platform/media/seeking.h>

#include <condition_variable>
#include <mutex>
#include <optional>

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin, public vex::media::IPinCounters {
public:
    CRendererInputPin(CBaseRenderer *renderer, const char16_t *name);

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;
    HRESULT GetCounters(LONGLONG *passed, LONGLONG *dropped) override;

    HRESULT CheckMediaType(const CMediaType *type) override;
    HRESULT SetMediaType(const CMediaType *type) override;
    HRESULT CompleteConnect(IPin *receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample *sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

private:
    CBaseRenderer *renderer_;
};

class CBaseRenderer : public CBaseFilter, public IVideoFrameStep {
public:
    CBaseRenderer(const char *name, IUnknown *outer, REFCLSID clsid,
                  const char16_t *pinName = u"In");
    ~CBaseRenderer() override;

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;

    // IVideoFrameStep (see above); the step object must be null or this filter.
    HRESULT Step(DWORD frames, IUnknown *stepObject) override;
    HRESULT CanStep(LONG multiple, IUnknown *stepObject) override;
    HRESULT CancelStep() override;
    // Whether this renderer steps: default, when its input carries video.
    virtual bool CanFrameStep();

    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    // While paused without a sample: waits up to `milliseconds` for one, then
    // VFW_S_STATE_INTERMEDIATE.
    HRESULT GetState(DWORD milliseconds, FILTER_STATE *state) override;

    virtual HRESULT CheckMediaType(const CMediaType *type) = 0;
    virtual HRESULT DoRenderSample(IMediaSample *sample) = 0;
    virtual HRESULT SetMediaType(const CMediaType *type);
    virtual void OnReceiveFirstSample(IMediaSample *sample);
    virtual HRESULT OnStartStreaming();
    virtual HRESULT OnStopStreaming();
    virtual HRESULT CompleteConnect(IPin *receivePin);
    virtual HRESULT BreakConnect();

    CRendererInputPin *InputPin() const { return input_; }
    LONGLONG RenderedCount() const;
    LONGLONG DroppedCount() const;
    // Drops samples later than `tolerance` (100 ns units); negative: never (the default).
    void SetLateSampleDrop(REFERENCE_TIME tolerance);

protected:
    friend class CRendererInputPin;
    HRESULT Receive(IMediaSample *sample);
    HRESULT EndOfStream();
    void BeginFlush();
    void EndFlush();

    CRendererInputPin *input_;
    CPosPassThru position_;  // after input_, which it is made with

private:
    // Waits (renderLock_ held) until the sample is due or the renderer leaves the state it was
    // in; true when the sample should be presented.
    // `late`: by how much the presentation time had passed (0 without a clock or a time).
    bool WaitForPresentation(std::unique_lock<std::mutex> &lock, IMediaSample *sample, bool &shown,
                             REFERENCE_TIME &late);
    // Sends a quality message upstream; called without renderLock_.
    void SendQuality(QualityMessageType type, LONG proportion, REFERENCE_TIME late,
                     IMediaSample *sample);
    void EndStepLocked(std::unique_lock<std::mutex> &lock);
    void SendCompleteLocked(std::unique_lock<std::mutex> &lock);

    mutable std::mutex renderLock_;
    std::condition_variable changed_;
    // Guarded by renderLock_:
    FILTER_STATE renderState_ = State_Stopped;
    vex::ComPtr<IReferenceClock> clock_;  // copied at Pause/Run
    REFERENCE_TIME start_ = 0;
    bool haveSample_ = false;   // a sample arrived since the pause began (the pause is complete)
    bool endOfStream_ = false;  // end of stream received since the last stop or flush
    bool completeSent_ = false;
    std::optional<REFERENCE_TIME> lastStop_;  // stream time the last sample ends at, if timed
    bool flushing_ = false;
    LONGLONG rendered_ = 0;
    LONGLONG dropped_ = 0;
    REFERENCE_TIME lateDropTolerance_ = -1;  // negative: never drop
    LONGLONG runPresented_ = 0;              // this run, for the quality proportion
    LONGLONG runDropped_ = 0;
    bool famine_ = false;         // a Famine was sent and no Flood since
    int inTime_ = 0;              // samples presented in time since the last drop
    DWORD stepsLeft_ = 0;         // frames of the armed step still to present
    bool stepHold_ = false;       // the step is done: hold samples as if paused
    bool keepStepFrame_ = false;  // the last stepped frame stays on show until Run or a flush
};
