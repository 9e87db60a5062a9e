// The interfaces of the media graph: filters, pins, samples, allocators, clocks, the graph and
// its control, event and seeking interfaces, with the platform's identifiers and method order.
#pragma once

#include <platform/com/unknown.h>
#include <platform/media/dispatch.h>
#include <platform/media/types.h>
#include <platform/storage/persist.h>

// These declarations let the methods below take pointers to pins, enumerators, allocators and
// samples before those interfaces are defined.
struct IPin;
struct IEnumPins;
struct IEnumMediaTypes;
struct IEnumFilters;
struct IReferenceClock;
struct IMemAllocator;
struct IMediaSample;

// Declaration order fixes each method's vtable slot, so inserting, removing or reordering a method
// breaks every caller or object built against the platform's layout; this holds for every
// interface in the file.
struct IReferenceClock : IUnknown {
    // The static iid lets code name an interface's identifier through its type; the IID_ constants
    // at the end of the file alias these same values.
    static constexpr IID iid = vex::MakeGuid("56A86897-0AD4-11CE-B03A-0020AF0BA770");
    virtual HRESULT GetTime(REFERENCE_TIME *time) = 0;
    // Signals `event` (a semaphore handle of the platform: it is released once) at base + stream.
    virtual HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                               DWORD_PTR *cookie) = 0;
    // Releases `semaphore` at start and every period after it.
    virtual HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                   HSEMAPHORE semaphore, DWORD_PTR *cookie) = 0;
    // Takes the cookie returned by AdviseTime or AdvisePeriodic and cancels that advise.
    virtual HRESULT Unadvise(DWORD_PTR cookie) = 0;

protected:
    // The protected, non-virtual destructor stops deletion through an interface pointer, so
    // objects end only through Release; every interface below repeats the pattern.
    ~IReferenceClock() = default;
};

// Deriving from IPersist puts its GetClassID slot ahead of Stop, so a filter's class id can be
// read through any IMediaFilter.
struct IMediaFilter : IPersist {
    static constexpr IID iid = vex::MakeGuid("56A86899-0AD4-11CE-B03A-0020AF0BA770");
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    // Unlike IMediaControl::GetState, the timeout here is an unsigned DWORD and the state is a
    // FILTER_STATE rather than an OAFilterState.
    virtual HRESULT GetState(DWORD milliseconds, FILTER_STATE *state) = 0;
    virtual HRESULT SetSyncSource(IReferenceClock *clock) = 0;
    virtual HRESULT GetSyncSource(IReferenceClock **clock) = 0;

protected:
    ~IMediaFilter() = default;
};

struct IBaseFilter : IMediaFilter {
    static constexpr IID iid = vex::MakeGuid("56A86895-0AD4-11CE-B03A-0020AF0BA770");
    virtual HRESULT EnumPins(IEnumPins **pins) = 0;
    // `id` is matched against the text a pin reports through IPin::QueryId.
    virtual HRESULT FindPin(LPCWSTR id, IPin **pin) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO *info) = 0;
    // The graph is not referenced by the filter (it owns the filter).
    virtual HRESULT JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) = 0;
    virtual HRESULT QueryVendorInfo(LPWSTR *vendorInfo) = 0;

protected:
    ~IBaseFilter() = default;
};

struct IPin : IUnknown {
    static constexpr IID iid = vex::MakeGuid("56A86891-0AD4-11CE-B03A-0020AF0BA770");
    // Called on the output pin, which offers types to receivePin's ReceiveConnection; a null or
    // partly set mediaType leaves the choice of type to the pins.
    virtual HRESULT Connect(IPin *receivePin, const AM_MEDIA_TYPE *mediaType) = 0;
    virtual HRESULT ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *mediaType) = 0;
    virtual HRESULT Disconnect() = 0;
    // As with every COM out-parameter, the returned pin carries a reference the caller must
    // release; an unconnected pin yields no peer.
    virtual HRESULT ConnectedTo(IPin **pin) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE *mediaType) = 0;
    // The PIN_INFO it fills holds a reference to the owning filter, which the caller must release.
    virtual HRESULT QueryPinInfo(PIN_INFO *info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION *direction) = 0;
    virtual HRESULT QueryId(LPWSTR *id) = 0;
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE *mediaType) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes **types) = 0;
    virtual HRESULT QueryInternalConnections(IPin **pins, ULONG *count) = 0;
    // These four travel downstream on input pins: end of stream, the two halves of a flush, and
    // the time range and rate of the samples that follow.
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;

protected:
    ~IPin() = default;
};

struct IEnumPins : IUnknown {
    static constexpr IID iid = vex::MakeGuid("56A86892-0AD4-11CE-B03A-0020AF0BA770");
    // Fills up to `count` pins, each with its own reference, and reports how many through
    // `fetched`; fewer than asked yields S_FALSE.
    virtual HRESULT Next(ULONG count, IPin **pins, ULONG *fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins **clone) = 0;

protected:
    ~IEnumPins() = default;
};

struct IEnumMediaTypes : IUnknown {
    static constexpr IID iid = vex::MakeGuid("89C31040-846B-11CE-97D3-00AA0055595A");
    // Each type is allocated with CoTaskMemAlloc; the caller frees it with DeleteMediaType.
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE **types, ULONG *fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes **clone) = 0;

protected:
    ~IEnumMediaTypes() = default;
};

struct IEnumFilters : IUnknown {
    static constexpr IID iid = vex::MakeGuid("56A86893-0AD4-11CE-B03A-0020AF0BA770");
    // Same contract as IEnumPins::Next, with each filter handed back carrying a reference.
    virtual HRESULT Next(ULONG count, IBaseFilter **filters, ULONG *fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters **clone) = 0;

protected:
    ~IEnumFilters() = default;
};

struct IMediaSample : IUnknown {
    static constexpr IID iid = vex::MakeGuid("56A8689A-0AD4-11CE-B03A-0020AF0BA770");
    // GetPointer gives the buffer and GetSize its capacity, while GetActualDataLength gives the
    // bytes in use, which SetActualDataLength must keep within that capacity.
    virtual HRESULT GetPointer(BYTE **buffer) = 0;
    virtual LONG GetSize() = 0;
    virtual HRESULT GetTime(REFERENCE_TIME *start, REFERENCE_TIME *end) = 0;
    virtual HRESULT SetTime(REFERENCE_TIME *start, REFERENCE_TIME *end) = 0;
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(BOOL syncPoint) = 0;
    virtual HRESULT IsPreroll() = 0;
    virtual HRESULT SetPreroll(BOOL preroll) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG length) = 0;
    // A returned type is a task-memory copy freed with DeleteMediaType; no type means the format
    // has not changed since the previous sample.
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE **mediaType) = 0;
    virtual HRESULT SetMediaType(AM_MEDIA_TYPE *mediaType) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
    virtual HRESULT GetMediaTime(LONGLONG *start, LONGLONG *end) = 0;
    virtual HRESULT SetMediaTime(LONGLONG *start, LONGLONG *end) = 0;

protected:
    ~IMediaSample() = default;
};

struct IMediaSample2 : IMediaSample {
    // Appends its two methods after IMediaSample's slots, so an IMediaSample2 pointer also serves
    // as an IMediaSample.
    static constexpr IID iid = vex::MakeGuid("36B73884-C2C8-11CF-8B46-00805F6CEF60");
    virtual HRESULT GetProperties(DWORD size, BYTE *properties) = 0;
    virtual HRESULT SetProperties(DWORD size, const BYTE *properties) = 0;

protected:
    ~IMediaSample2() = default;
};

struct IMemAllocator : IUnknown {
    static constexpr IID iid = vex::MakeGuid("56A8689C-0AD4-11CE-B03A-0020AF0BA770");
    // The allocator may grant other values than those requested, so the caller reads `actual`
    // instead of assuming `request` was honoured.
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES *request, ALLOCATOR_PROPERTIES *actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES *properties) = 0;
    // Commit must come before GetBuffer hands out samples; after Decommit, later GetBuffer calls
    // fail.
    virtual HRESULT Commit() = 0;
    virtual HRESULT Decommit() = 0;
    virtual HRESULT GetBuffer(IMediaSample **sample, REFERENCE_TIME *start, REFERENCE_TIME *end,
                              DWORD flags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample *sample) = 0;

protected:
    ~IMemAllocator() = default;
};

struct IMemInputPin : IUnknown {
    static constexpr IID iid = vex::MakeGuid("56A8689D-0AD4-11CE-B03A-0020AF0BA770");
    // The input pin offers its allocator here, and the output pin announces the one it chose
    // through NotifyAllocator; readOnly tells the input not to write into the samples.
    virtual HRESULT GetAllocator(IMemAllocator **allocator) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator *allocator, BOOL readOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES *properties) = 0;
    virtual HRESULT Receive(IMediaSample *sample) = 0;
    // `processed` reports how many of the `count` samples were taken before an error stopped the
    // batch.
    virtual HRESULT ReceiveMultiple(IMediaSample **samples, LONG count, LONG *processed) = 0;
    // S_OK means Receive may block the calling thread.
    virtual HRESULT ReceiveCanBlock() = 0;

protected:
    ~IMemInputPin() = default;
};

struct IQualityControl : IUnknown {
    static constexpr IID iid = vex::MakeGuid("56A868A5-0AD4-11CE-B03A-0020AF0BA770");
    // Quality messages flow upstream; SetSink redirects them to another handler.
    virtual HRESULT Notify(IBaseFilter *self, Quality q) = 0;
    virtual HRESULT SetSink(IQualityControl *sink) = 0;

protected:
    ~IQualityControl() = default;
};

struct IFilterGraph : IUnknown {
    static constexpr IID iid = vex::MakeGuid("56A8689F-0AD4-11CE-B03A-0020AF0BA770");
    virtual HRESULT AddFilter(IBaseFilter *filter, LPCWSTR name) = 0;
    virtual HRESULT RemoveFilter(IBaseFilter *filter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters **filters) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter **filter) = 0;
    // The output pin comes first; a null mediaType leaves the choice of type to the two pins.
    virtual HRESULT ConnectDirect(IPin *output, IPin *input, const AM_MEDIA_TYPE *mediaType) = 0;
    virtual HRESULT Reconnect(IPin *pin) = 0;
    virtual HRESULT Disconnect(IPin *pin) = 0;
    virtual HRESULT SetDefaultSyncSource() = 0;

protected:
    ~IFilterGraph() = default;
};

struct IGraphBuilder : IFilterGraph {
    static constexpr IID iid = vex::MakeGuid("56A868A9-0AD4-11CE-B03A-0020AF0BA770");
    virtual HRESULT Connect(IPin *output, IPin *input) = 0;
    virtual HRESULT Render(IPin *output) = 0;
    virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
    virtual HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR filterName, IBaseFilter **filter) = 0;
    virtual HRESULT SetLogFile(DWORD_PTR file) = 0;
    virtual HRESULT Abort() = 0;
    virtual HRESULT ShouldOperationContinue() = 0;

protected:
    ~IGraphBuilder() = default;
};

struct IMediaEventSink : IUnknown {
    static constexpr IID iid = vex::MakeGuid("56A868A2-0AD4-11CE-B03A-0020AF0BA770");
    virtual HRESULT Notify(LONG eventCode, LONG_PTR param1, LONG_PTR param2) = 0;

protected:
    ~IMediaEventSink() = default;
};

struct IMediaControl : IDispatch {
    // Derives from IDispatch, so its methods sit after the IDispatch slots and use automation
    // types: LONG timeouts, BSTR names and OAFilterState.
    static constexpr IID iid = vex::MakeGuid("56A868B1-0AD4-11CE-B03A-0020AF0BA770");
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG milliseconds, OAFilterState *state) = 0;
    virtual HRESULT RenderFile(BSTR file) = 0;
    virtual HRESULT AddSourceFilter(BSTR file, IDispatch **unknown) = 0;
    virtual HRESULT get_FilterCollection(IDispatch **unknown) = 0;
    virtual HRESULT get_RegFilterCollection(IDispatch **unknown) = 0;
    virtual HRESULT StopWhenReady() = 0;

protected:
    ~IMediaControl() = default;
};

struct IMediaEvent : IDispatch {
    static constexpr IID iid = vex::MakeGuid("56A868B6-0AD4-11CE-B03A-0020AF0BA770");
    virtual HRESULT GetEventHandle(OAEVENT *event) = 0;
    // E_ABORT when no event arrives within the timeout.
    virtual HRESULT GetEvent(LONG *eventCode, LONG_PTR *param1, LONG_PTR *param2,
                             LONG milliseconds) = 0;
    virtual HRESULT WaitForCompletion(LONG milliseconds, LONG *eventCode) = 0;
    // Cancelling default handling of a code makes the graph pass that code on to GetEvent instead
    // of consuming it; RestoreDefaultHandling undoes this.
    virtual HRESULT CancelDefaultHandling(LONG eventCode) = 0;
    virtual HRESULT RestoreDefaultHandling(LONG eventCode) = 0;
    // Every successful GetEvent needs a FreeEventParams call with the same three values, since
    // some parameters own memory.
    virtual HRESULT FreeEventParams(LONG eventCode, LONG_PTR param1, LONG_PTR param2) = 0;

protected:
    ~IMediaEvent() = default;
};

struct IMediaEventEx : IMediaEvent {
    static constexpr IID iid = vex::MakeGuid("56A868C0-0AD4-11CE-B03A-0020AF0BA770");
    // Posts `message` (wParam 0, lParam instanceData) to the window for every queued event.
    virtual HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) = 0;
    virtual HRESULT SetNotifyFlags(LONG noNotifyFlags) = 0;
    virtual HRESULT GetNotifyFlags(LONG *noNotifyFlags) = 0;

protected:
    ~IMediaEventEx() = default;
};

struct IMediaSeeking : IUnknown {
    static constexpr IID iid = vex::MakeGuid("36B73880-C2C8-11CF-8B46-00805F6CEF60");
    virtual HRESULT GetCapabilities(DWORD *capabilities) = 0;
    virtual HRESULT CheckCapabilities(DWORD *capabilities) = 0;
    virtual HRESULT IsFormatSupported(const GUID *format) = 0;
    virtual HRESULT QueryPreferredFormat(GUID *format) = 0;
    // Positions and durations are in the current time format; SetTimeFormat chooses one of the
    // TIME_FORMAT_ identifiers from guids.h.
    virtual HRESULT GetTimeFormat(GUID *format) = 0;
    virtual HRESULT IsUsingTimeFormat(const GUID *format) = 0;
    virtual HRESULT SetTimeFormat(const GUID *format) = 0;
    virtual HRESULT GetDuration(LONGLONG *duration) = 0;
    virtual HRESULT GetStopPosition(LONGLONG *stop) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG *current) = 0;
    virtual HRESULT ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat, LONGLONG source,
                                      const GUID *sourceFormat) = 0;
    // Each position has its own flags, so current and stop can be set, left alone or made relative
    // independently.
    virtual HRESULT SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop,
                                 DWORD stopFlags) = 0;
    virtual HRESULT GetPositions(LONGLONG *current, LONGLONG *stop) = 0;
    virtual HRESULT GetAvailable(LONGLONG *earliest, LONGLONG *latest) = 0;
    virtual HRESULT SetRate(double rate) = 0;
    virtual HRESULT GetRate(double *rate) = 0;
    virtual HRESULT GetPreroll(LONGLONG *preroll) = 0;

protected:
    ~IMediaSeeking() = default;
};

struct IMediaPosition : IDispatch {
    static constexpr IID iid = vex::MakeGuid("56A868B2-0AD4-11CE-B03A-0020AF0BA770");
    // Gives the same positions as doubles in seconds, for automation clients.
    virtual HRESULT get_Duration(double *length) = 0;
    virtual HRESULT put_CurrentPosition(double time) = 0;
    virtual HRESULT get_CurrentPosition(double *time) = 0;
    virtual HRESULT get_StopTime(double *time) = 0;
    virtual HRESULT put_StopTime(double time) = 0;
    virtual HRESULT get_PrerollTime(double *time) = 0;
    virtual HRESULT put_PrerollTime(double time) = 0;
    virtual HRESULT put_Rate(double rate) = 0;
    virtual HRESULT get_Rate(double *rate) = 0;
    virtual HRESULT CanSeekForward(LONG *canSeek) = 0;
    virtual HRESULT CanSeekBackward(LONG *canSeek) = 0;

protected:
    ~IMediaPosition() = default;
};

struct IAMovieSetup : IUnknown {
    static constexpr IID iid = vex::MakeGuid("A3D8CEC0-7E5A-11CF-BBC5-00805F6CEF20");
    virtual HRESULT Register() = 0;
    virtual HRESULT Unregister() = 0;

protected:
    ~IAMovieSetup() = default;
};

// Each IID_ constant aliases its interface's iid, so both spellings name one value and cannot
// drift apart.
inline constexpr IID IID_IReferenceClock = IReferenceClock::iid;
inline constexpr IID IID_IMediaFilter = IMediaFilter::iid;
inline constexpr IID IID_IBaseFilter = IBaseFilter::iid;
inline constexpr IID IID_IPin = IPin::iid;
inline constexpr IID IID_IEnumPins = IEnumPins::iid;
inline constexpr IID IID_IEnumMediaTypes = IEnumMediaTypes::iid;
inline constexpr IID IID_IEnumFilters = IEnumFilters::iid;
inline constexpr IID IID_IMediaSample = IMediaSample::iid;
inline constexpr IID IID_IMediaSample2 = IMediaSample2::iid;
inline constexpr IID IID_IMemAllocator = IMemAllocator::iid;
inline constexpr IID IID_IMemInputPin = IMemInputPin::iid;
inline constexpr IID IID_IQualityControl = IQualityControl::iid;
inline constexpr IID IID_IFilterGraph = IFilterGraph::iid;
inline constexpr IID IID_IGraphBuilder = IGraphBuilder::iid;
inline constexpr IID IID_IMediaEventSink = IMediaEventSink::iid;
inline constexpr IID IID_IMediaControl = IMediaControl::iid;
inline constexpr IID IID_IMediaEvent = IMediaEvent::iid;
inline constexpr IID IID_IMediaEventEx = IMediaEventEx::iid;
inline constexpr IID IID_IMediaSeeking = IMediaSeeking::iid;
inline constexpr IID IID_IMediaPosition = IMediaPosition::iid;
inline constexpr IID IID_IAMovieSetup = IAMovieSetup::iid;
