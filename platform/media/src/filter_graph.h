// The filter graph manager's object.
#pragma once

#include <platform/media/cunknown.h>
#include <platform/media/device_interfaces.h>
#include <platform/media/guids.h>
#include <platform/media/interfaces.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vex::media {

class FilterGraph final : public CUnknown,
                          public IGraphBuilder,
                          public IMediaControl,
                          public IMediaEventEx,
                          public IMediaEventSink,
                          public IMediaFilter,
                          public IPersistStream,
                          public IMediaSeeking,
                          public IMediaPosition,
                          public IVideoFrameStep,
                          public IVideoWindow,
                          public IBasicVideo,
                          public IBasicAudio {
public:
    explicit FilterGraph(IUnknown *outer);
    ~FilterGraph() override;

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;

    // IFilterGraph / IGraphBuilder
    HRESULT AddFilter(IBaseFilter *filter, LPCWSTR name) override;
    HRESULT RemoveFilter(IBaseFilter *filter) override;
    HRESULT EnumFilters(IEnumFilters **filters) override;
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter **filter) override;
    HRESULT ConnectDirect(IPin *output, IPin *input, const AM_MEDIA_TYPE *mediaType) override;
    HRESULT Reconnect(IPin *pin) override;
    HRESULT Disconnect(IPin *pin) override;
    HRESULT SetDefaultSyncSource() override;
    HRESULT Connect(IPin *output, IPin *input) override;
    HRESULT Render(IPin *output) override;
    HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override;
    HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR filterName, IBaseFilter **filter) override;
    HRESULT SetLogFile(DWORD_PTR file) override;
    HRESULT Abort() override;
    HRESULT ShouldOperationContinue() override;

    // IDispatch (of IMediaControl and IMediaEvent)
    HRESULT GetTypeInfoCount(UINT *count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, void **typeInfo) override;
    HRESULT GetIDsOfNames(REFIID riid, LPWSTR *names, UINT count, LCID locale,
                          DISPID *ids) override;
    HRESULT Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, void *params, VARIANT *result,
                   void *exceptionInfo, UINT *argumentError) override;

    // IMediaControl (Stop and Pause serve IMediaFilter too)
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT GetState(LONG milliseconds, OAFilterState *state) override;
    HRESULT RenderFile(BSTR file) override;
    HRESULT AddSourceFilter(BSTR file, IDispatch **unknown) override;
    HRESULT get_FilterCollection(IDispatch **unknown) override;
    HRESULT get_RegFilterCollection(IDispatch **unknown) override;
    HRESULT StopWhenReady() override;

    // IMediaEvent / IMediaEventEx
    HRESULT GetEventHandle(OAEVENT *event) override;
    HRESULT GetEvent(LONG *eventCode, LONG_PTR *param1, LONG_PTR *param2,
                     LONG milliseconds) override;
    HRESULT WaitForCompletion(LONG milliseconds, LONG *eventCode) override;
    HRESULT CancelDefaultHandling(LONG eventCode) override;
    HRESULT RestoreDefaultHandling(LONG eventCode) override;
    HRESULT FreeEventParams(LONG eventCode, LONG_PTR param1, LONG_PTR param2) override;
    HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) override;
    HRESULT SetNotifyFlags(LONG noNotifyFlags) override;
    HRESULT GetNotifyFlags(LONG *noNotifyFlags) override;

    // IMediaEventSink
    HRESULT Notify(LONG eventCode, LONG_PTR param1, LONG_PTR param2) override;

    // IMediaFilter / IPersist
    HRESULT GetClassID(CLSID *classId) override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD milliseconds, FILTER_STATE *state) override;
    HRESULT SetSyncSource(IReferenceClock *clock) override;
    HRESULT GetSyncSource(IReferenceClock **clock) override;

    // IPersistStream: the whole graph (graph_persistence.h). Load requires a stopped graph.
    HRESULT IsDirty() override;
    HRESULT Load(IStream *stream) override;
    HRESULT Save(IStream *stream, BOOL clearDirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER *size) override;

    // IMediaSeeking (graph_seeking.cpp): over the renderers that seek
    HRESULT GetCapabilities(DWORD *capabilities) override;
    HRESULT CheckCapabilities(DWORD *capabilities) override;
    HRESULT IsFormatSupported(const GUID *format) override;
    HRESULT QueryPreferredFormat(GUID *format) override;
    HRESULT GetTimeFormat(GUID *format) override;
    HRESULT IsUsingTimeFormat(const GUID *format) override;
    HRESULT SetTimeFormat(const GUID *format) override;
    HRESULT GetDuration(LONGLONG *duration) override;
    HRESULT GetStopPosition(LONGLONG *stop) override;
    HRESULT GetCurrentPosition(LONGLONG *current) override;
    HRESULT ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat, LONGLONG source,
                              const GUID *sourceFormat) override;
    HRESULT SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop,
                         DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG *current, LONGLONG *stop) override;
    HRESULT GetAvailable(LONGLONG *earliest, LONGLONG *latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double *rate) override;
    HRESULT GetPreroll(LONGLONG *preroll) override;

    // IMediaPosition (graph_seeking.cpp): the same in seconds
    HRESULT get_Duration(REFTIME *length) override;
    HRESULT put_CurrentPosition(REFTIME time) override;
    HRESULT get_CurrentPosition(REFTIME *time) override;
    HRESULT get_StopTime(REFTIME *time) override;
    HRESULT put_StopTime(REFTIME time) override;
    HRESULT get_PrerollTime(REFTIME *time) override;
    HRESULT put_PrerollTime(REFTIME time) override;
    HRESULT put_Rate(double rate) override;
    HRESULT get_Rate(double *rate) override;
    HRESULT CanSeekForward(LONG *canSeek) override;
    HRESULT CanSeekBackward(LONG *canSeek) override;

    // IVideoFrameStep (graph_stepping.cpp)
    HRESULT Step(DWORD frames, IUnknown *stepObject) override;
    HRESULT CanStep(LONG multiple, IUnknown *stepObject) override;
    HRESULT CancelStep() override;

    // IVideoWindow, IBasicVideo, IBasicAudio (graph_forwarding.cpp): forwarded to renderers
#define VEX_GRAPH_DECLARE(Interface, Method, Params, Args) HRESULT Method Params override;
#include "graph_forwarding.inc"
#undef VEX_GRAPH_DECLARE
    HRESULT put_Volume(LONG volume) override;
    HRESULT put_Balance(LONG balance) override;

private:
    struct Entry {
        vex::ComPtr<IBaseFilter> filter;
        std::u16string name;
    };
    struct Event {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    bool ContainsLocked(IBaseFilter *filter) const;
    bool ContainsPinLocked(IPin *pin) const;
    std::vector<vex::ComPtr<IBaseFilter>> DownstreamFirstLocked() const;
    void EnsureClockLocked();
    vex::ComPtr<IReferenceClock> DefaultClockLocked();
    HRESULT PauseLocked();
    HRESULT RunLocked(REFERENCE_TIME start, bool startGiven);
    HRESULT StopLocked();
    void ResetCompletion(std::size_t renderers);
    void Queue(const Event &event);

    // Seeking: the renderers answering IMediaSeeking with capabilities, in graph order.
    std::vector<vex::ComPtr<IMediaSeeking>> SeekersLocked() const;
    REFERENCE_TIME StreamTimeLocked() const;
    REFERENCE_TIME CurrentMediaTimeLocked();
    HRESULT SetPositionsLocked(LONGLONG *current, DWORD currentFlags, LONGLONG *stop,
                               DWORD stopFlags);
    HRESULT ToMediaTimeLocked(LONGLONG value, REFERENCE_TIME &time);
    HRESULT FromMediaTimeLocked(REFERENCE_TIME time, LONGLONG &value);
    // After Stop: the position reached becomes the start of the next run.
    void KeepPositionLocked(REFERENCE_TIME reached);

    // Stepping: the renderer that steps, and the default handling of EC_STEP_COMPLETE.
    vex::ComPtr<IVideoFrameStep> StepperLocked(IUnknown *stepObject, HRESULT &hr);
    void EndStepLocked();  // Run, Pause or Stop of the graph ends a step in progress
    void StepCompleted(LONG_PTR cancelled);
    void StepWorker();
    void StopStepWorker();

    // Forwarding: the graph's filters answering `riid`, in graph order.
    std::vector<vex::ComPtr<IUnknown>> FiltersAnswering(REFIID riid);

    // Filters, connections and state: guarded by graphLock_, which is held for whole
    // IFilterGraph and IMediaControl calls (never by the streaming threads).
    mutable std::recursive_mutex graphLock_;
    std::vector<Entry> filters_;
    FILTER_STATE state_ = State_Stopped;
    vex::ComPtr<IReferenceClock> clock_;
    bool clockChosen_ = false;
    bool clockByDefault_ = false;  // chosen by the graph, not set by a caller
    REFERENCE_TIME startTime_ = 0;
    REFERENCE_TIME pausedStreamTime_ = 0;  // stream time reached when the graph last paused
    // Seeking, guarded by graphLock_: the media time at stream time 0 and the graph's format.
    REFERENCE_TIME segmentStart_ = 0;
    double rate_ = 1.0;
    GUID timeFormat_ = TIME_FORMAT_MEDIA_TIME;
    // Stepping, guarded by graphLock_: the renderer armed by Step while the graph runs for it.
    vex::ComPtr<IVideoFrameStep> stepper_;
    LONGLONG stepGeneration_ = 0;

    // The step worker pauses the graph after a step (it takes graphLock_, which the streaming
    // thread that reports the step may not). Guarded by stepLock_.
    std::mutex stepLock_;
    std::condition_variable stepWake_;
    std::deque<LONG_PTR> stepsDone_;
    bool stepWorkerStop_ = false;
    std::thread stepWorker_;

    // Events: guarded by eventLock_ alone, so that filters may notify from their streaming
    // threads while a state change holds graphLock_ and waits for those threads.
    std::mutex eventLock_;
    std::condition_variable eventQueued_;
    std::deque<Event> events_;
    OAHWND notifyWindow_ = 0;
    UINT notifyMessage_ = 0;
    LONG_PTR notifyInstance_ = 0;
    LONG notifyFlags_ = 0;
    bool defaultComplete_ = true;
    bool defaultStepComplete_ = true;
    std::size_t rendererCount_ = 0;
    std::set<LONG_PTR> completed_;  // renderers that sent EC_COMPLETE this run
    bool completeSent_ = false;
    LONG completionCode_ = 0;  // EC_COMPLETE, EC_ERRORABORT or EC_USERABORT once queued this run
};

}  // namespace vex::media
