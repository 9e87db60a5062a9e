/*
 * Implements the filter graph manager: a list of uniquely named filters and their connections,
 * state changes pushed to every filter, the choice of reference clock, an event queue with window
 * notification, and persistence. graphLock_ guards the filter list, state, clock and timing
 * fields. eventLock_ guards the event queue, completion tracking and notification settings, and
 * Notify and Queue take only that lock. State changes go through PauseLocked, RunLocked and
 * StopLocked, which visit filters downstream first. A Run from Stopped pauses first, and a Pause
 * from Stopped fixes the clock and resets completion tracking before any filter moves. Building
 * paths and loading or saving are handed to detail::ConnectThroughFilters, detail::RenderPin and
 * the persistence helpers.
 */
#include "filter_graph.h"

#include <platform/base/exception_barrier.h>
#include <platform/base/text.h>
#include <platform/media/base_filter.h>
#include <platform/media/clock.h>
#include <platform/media/errors.h>
#include <platform/media/graph.h>
#include <platform/media/graph_walk.h>
#include <platform/media/media_type.h>
#include <platform/media/notify.h>
#include <platform/media/trace.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "graph_persistence.h"
#include "intelligent_connect.h"

namespace vex::media {
namespace {

// Filters get this much time between Run and the stream's first due sample.
constexpr REFERENCE_TIME kRunDelay = 20 * MILLISECONDS;
// StopWhenReady waits this long for the paused state, then stops anyway.
constexpr LONG kStopWhenReadyTimeoutMs = 10'000;

// Process-wide target for window notifications, shared by every graph; null falls back to
// DefaultNotifyTarget.
std::atomic<INotifyTarget *> gNotifyTarget{nullptr};

// Walks a snapshot of the filter list taken by EnumFilters and holds a reference to each filter.
// Later additions or removals never affect it, so it never reports VFW_E_ENUM_OUT_OF_SYNC. Clone
// copies the snapshot together with its position.
class FilterEnumerator final : public ComObject<IEnumFilters> {
public:
    explicit FilterEnumerator(std::vector<ComPtr<IBaseFilter>> filters, std::size_t position = 0)
        : filters_(std::move(filters)), position_(position) {}
    HRESULT Next(ULONG count, IBaseFilter **filters, ULONG *fetched) override {
        if (!filters) return E_POINTER;
        // COM enumerator rule: fetched may be null only when asking for one item.
        if (count != 1 && !fetched) return E_POINTER;
        ULONG n = 0;
        while (n < count && position_ < filters_.size())
            filters_[position_++].CopyTo(&filters[n++]);
        if (fetched) *fetched = n;
        // With three filters, position 2 and Next(2), one filter is copied, fetched is set to 1
        // and the call returns S_FALSE.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        // Skipping past the end stops at the end: with 3 left, Skip(5) leaves position at size and
        // returns S_FALSE.
        const std::size_t left = filters_.size() - position_;
        position_ += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFilters **clone) override {
        if (!clone) return E_POINTER;
        return ExceptionBarrier([&] {
            *clone = new FilterEnumerator(filters_, position_);
            return S_OK;
        });
    }

private:
    std::vector<ComPtr<IBaseFilter>> filters_;
    std::size_t position_;
};

// Builds "filter.pin" for traces and releases the references that QueryPinInfo and QueryFilterInfo
// add. A pin with no filter gives ".pin"; a null pin or a failed query gives "(pin)".
std::string PinText(IPin *pin) {
    PIN_INFO info{};
    if (!pin || FAILED(pin->QueryPinInfo(&info))) return "(pin)";
    std::string text;
    if (info.pFilter) {
        FILTER_INFO fi{};
        if (SUCCEEDED(info.pFilter->QueryFilterInfo(&fi))) {
            text = Utf16ToUtf8(WideView(fi.achName));
            if (fi.pGraph) fi.pGraph->Release();
        }
        info.pFilter->Release();
    }
    return text + "." + Utf16ToUtf8(WideView(info.achName));
}

}  // namespace

// Affects every graph in the process from the next queued event on; null restores the default
// target.
void SetNotifyTarget(INotifyTarget *target) {
    gNotifyTarget = target;
}

INotifyTarget *GetNotifyTarget() {
    INotifyTarget *target = gNotifyTarget.load();
    return target ? target : DefaultNotifyTarget();
}

// Registers the media HRESULT names before any trace from this graph can print them.
FilterGraph::FilterGraph(IUnknown *outer) : CUnknown("filter graph", outer) {
    RegisterMediaHresultNames();
}

// Ends the step worker before taking the graph lock, then stops every filter.
FilterGraph::~FilterGraph() {
    StopStepWorker();
    std::lock_guard lock(graphLock_);
    StopLocked();
    // Connections hold references across filters: undo them so that every filter goes.
    for (const Entry &e : filters_)
        for (const auto &pin : PinsOf(e.filter.Get())) pin->Disconnect();
    // A filter that is the graph's clock holds itself through it: let go of the clock first.
    for (const Entry &e : filters_) e.filter->SetSyncSource(nullptr);
    // The graph drops its own clock reference only once no filter points at the clock.
    clock_.Reset();
    // Each filter is told it has left the graph before filters_ releases the graph's references to
    // it.
    for (const Entry &e : filters_) e.filter->JoinFilterGraph(nullptr, nullptr);
    filters_.clear();
}

// IDispatch is answered by IMediaControl, and IPersist by IMediaFilter. Any interface not listed
// goes to CUnknown.
HRESULT FilterGraph::NonDelegatingQueryInterface(REFIID riid, void **object) {
    if (riid == IFilterGraph::iid || riid == IGraphBuilder::iid)
        return GetInterface(static_cast<IGraphBuilder *>(this), object);
    if (riid == IMediaControl::iid || riid == IDispatch::iid)
        return GetInterface(static_cast<IMediaControl *>(this), object);
    if (riid == IMediaEvent::iid || riid == IMediaEventEx::iid)
        return GetInterface(static_cast<IMediaEventEx *>(this), object);
    if (riid == IMediaEventSink::iid)
        return GetInterface(static_cast<IMediaEventSink *>(this), object);
    if (riid == IMediaFilter::iid || riid == IPersist::iid)
        return GetInterface(static_cast<IMediaFilter *>(this), object);
    if (riid == IPersistStream::iid)
        return GetInterface(static_cast<IPersistStream *>(this), object);
    if (riid == IMediaSeeking::iid) return GetInterface(static_cast<IMediaSeeking *>(this), object);
    if (riid == IMediaPosition::iid)
        return GetInterface(static_cast<IMediaPosition *>(this), object);
    if (riid == IVideoFrameStep::iid)
        return GetInterface(static_cast<IVideoFrameStep *>(this), object);
    if (riid == IVideoWindow::iid) return GetInterface(static_cast<IVideoWindow *>(this), object);
    if (riid == IBasicVideo::iid) return GetInterface(static_cast<IBasicVideo *>(this), object);
    if (riid == IBasicAudio::iid) return GetInterface(static_cast<IBasicAudio *>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

// --- filters and connections ----------------------------------------------------------------

bool FilterGraph::ContainsLocked(IBaseFilter *filter) const {
    // Identity here is the IBaseFilter pointer that was given to AddFilter.
    return std::any_of(filters_.begin(), filters_.end(),
                       [&](const Entry &e) { return e.filter.Get() == filter; });
}

bool FilterGraph::ContainsPinLocked(IPin *pin) const {
    // A pin counts as in the graph when its owning filter, found through OwnerOf, is in the graph;
    // a pin with no owner is not.
    ComPtr<IBaseFilter> owner = OwnerOf(pin);
    return owner && ContainsLocked(owner.Get());
}

// A free, non-empty name is used as given. Otherwise a space and a four-digit number are appended,
// trying 0001 up to 9999, and a null or empty name becomes the bare number. With "Decoder" and
// "Decoder 0001" taken, a new "Decoder" is added as "Decoder 0002".
HRESULT FilterGraph::AddFilter(IBaseFilter *filter, LPCWSTR name) {
    if (!filter) return E_POINTER;
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        // A filter already in the graph is rejected, not renamed.
        if (ContainsLocked(filter)) return E_INVALIDARG;
        // A null name is treated as empty. A long name is cut below, and the cut alone already
        // makes the result VFW_S_DUPLICATE_NAME.
        std::u16string base = name ? std::u16string(WideView(name)) : std::u16string();
        // Room for " 0001" within the name field.
        if (base.size() > MAX_FILTER_NAME - 6) base.resize(MAX_FILTER_NAME - 6);
        auto taken = [&](const std::u16string &n) {
            return std::any_of(filters_.begin(), filters_.end(),
                               [&](const Entry &e) { return e.name == n; });
        };
        std::u16string chosen = base;
        if (base.empty() || taken(base)) {
            chosen.clear();
            for (int i = 1; i <= 9999 && chosen.empty(); ++i) {
                char digits[8];
                std::snprintf(digits, sizeof digits, "%04d", i);
                std::u16string candidate =
                    base.empty() ? Utf8ToUtf16(digits) : base + u" " + Utf8ToUtf16(digits);
                if (!taken(candidate)) chosen = candidate;
            }
            if (chosen.empty()) return VFW_E_DUPLICATE_NAME;
        }
        // The entry goes in before JoinFilterGraph, which receives the chosen name. It comes out
        // again if the filter refuses to join.
        filters_.push_back({ComPtr<IBaseFilter>(filter), chosen});
        HRESULT hr = filter->JoinFilterGraph(this, chosen.c_str());
        if (FAILED(hr)) {
            filters_.pop_back();
            return hr;
        }
        // A filter added after the clock is fixed gets it at once. Otherwise EnsureClockLocked
        // hands the clock out at the next pause from Stopped.
        if (clockChosen_) filter->SetSyncSource(clock_.Get());
        // Returns S_OK when the caller passed null, since there was no name to change.
        hr = (name && chosen != std::u16string(WideView(name))) ? VFW_S_DUPLICATE_NAME : S_OK;
        kMediaTrace.Call(hr, "IFilterGraph::AddFilter", Utf16ToUtf8(chosen));
        return hr;
    });
}

namespace {
// Whether two interface pointers belong to one object (their IUnknown is the same).
bool SameObject(IUnknown *a, IUnknown *b) {
    // QueryInterface for IUnknown gives an object's identity pointer, so two different interfaces
    // of one filter compare equal here.
    ComPtr<IUnknown> ua, ub;
    if (FAILED(a->QueryInterface(IUnknown::iid, ua.ReleaseAndGetVoidAddress())) ||
        FAILED(b->QueryInterface(IUnknown::iid, ub.ReleaseAndGetVoidAddress())))
        return false;
    return ua.Get() == ub.Get();
}
}  // namespace

HRESULT FilterGraph::RemoveFilter(IBaseFilter *filter) {
    if (!filter) return E_POINTER;
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        auto it = std::find_if(filters_.begin(), filters_.end(),
                               [&](const Entry &e) { return e.filter.Get() == filter; });
        // An unknown filter is reported as not found even while the graph runs; a known filter can
        // leave only a stopped graph.
        if (it == filters_.end()) return VFW_E_NOT_FOUND;
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        // Both ends of each connection are broken, so no peer filter keeps pointing at a pin of
        // the leaving filter.
        for (const auto &pin : PinsOf(filter)) {
            ComPtr<IPin> peer;
            if (SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer)
                peer->Disconnect();
            pin->Disconnect();
        }
        ComPtr<IBaseFilter> keep = it->filter;  // released after the entry is gone
        const std::string name = Utf16ToUtf8(it->name);
        filters_.erase(it);
        // Leaving the graph happens after the entry is erased; keep holds the filter alive until
        // the end of this call.
        keep->JoinFilterGraph(nullptr, nullptr);
        keep->SetSyncSource(nullptr);
        // A clock the graph chose from this filter goes with it: the next run chooses again.
        if (clockByDefault_ && clock_ && SameObject(keep.Get(), clock_.Get())) {
            clock_.Reset();
            clockChosen_ = false;
            // Every remaining filter is cleared too, so none keeps the removed filter's clock. The
            // next pause from Stopped then chooses a clock again.
            for (const Entry &e : filters_) e.filter->SetSyncSource(nullptr);
        }
        kMediaTrace.Call(S_OK, "IFilterGraph::RemoveFilter", name);
        return S_OK;
    });
}

HRESULT FilterGraph::EnumFilters(IEnumFilters **filters) {
    if (!filters) return E_POINTER;
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        std::vector<ComPtr<IBaseFilter>> list;
        for (const Entry &e : filters_) list.push_back(e.filter);
        *filters = new FilterEnumerator(std::move(list));
        return S_OK;
    });
}

// Looks for an exact, case-sensitive match on the name AddFilter chose, which may differ from the
// name the caller asked for. *filter stays null on VFW_E_NOT_FOUND.
HRESULT FilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter **filter) {
    if (!name || !filter) return E_POINTER;
    *filter = nullptr;
    std::lock_guard lock(graphLock_);
    for (const Entry &e : filters_)
        if (e.name == WideView(name)) return e.filter.CopyTo(filter);
    return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::ConnectDirect(IPin *output, IPin *input, const AM_MEDIA_TYPE *mediaType) {
    if (!output || !input) return E_POINTER;
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        HRESULT hr;
        // Checks run in this order, and the first one that fails decides the result: graph
        // stopped, both pins in the graph, then output and input direction. Only after that does
        // the output pin negotiate with the input, using mediaType when it is given.
        if (state_ != State_Stopped)
            hr = VFW_E_NOT_STOPPED;
        else if (!ContainsPinLocked(output) || !ContainsPinLocked(input))
            hr = VFW_E_NOT_IN_GRAPH;
        else if (DirectionOf(output) != PINDIR_OUTPUT || DirectionOf(input) != PINDIR_INPUT)
            hr = VFW_E_INVALID_DIRECTION;
        else
            hr = output->Connect(input, mediaType);
        // Traced whatever the outcome, including calls rejected by the checks.
        kMediaTrace.Call(hr, "IFilterGraph::ConnectDirect",
                         PinText(output) + " -> " + PinText(input), DescribeMediaType(mediaType));
        return hr;
    });
}

HRESULT FilterGraph::Connect(IPin *output, IPin *input) {
    // Takes no lock here; detail::ConnectThroughFilters is handed this graph's IGraphBuilder
    // interface.
    const HRESULT hr =
        detail::ConnectThroughFilters(static_cast<IGraphBuilder *>(this), output, input);
    kMediaTrace.Call(hr, "IGraphBuilder::Connect", PinText(output) + " -> " + PinText(input));
    return hr;
}

HRESULT FilterGraph::Reconnect(IPin *pin) {
    if (!pin) return E_POINTER;
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        ComPtr<IPin> peer;
        // A pin that is not connected fails here and is left as it is.
        HRESULT hr = pin->ConnectedTo(peer.ReleaseAndGetAddressOf());
        if (FAILED(hr)) return hr;
        AM_MEDIA_TYPE raw{};
        // The type is read while the pins are still connected, then offered to the new connection
        // so both pins agree on it again.
        hr = pin->ConnectionMediaType(&raw);
        if (FAILED(hr)) return hr;
        CMediaType type;
        static_cast<AM_MEDIA_TYPE &>(type) = raw;  // takes over the format block
        const bool isOutput = DirectionOf(pin) == PINDIR_OUTPUT;
        // Either end may be passed in; the connection is always remade from its output side.
        IPin *out = isOutput ? pin : peer.Get();
        IPin *in = isOutput ? peer.Get() : pin;
        out->Disconnect();
        in->Disconnect();
        hr = out->Connect(in, &type);
        kMediaTrace.Call(hr, "IFilterGraph::Reconnect", PinText(out) + " -> " + PinText(in),
                         type.Describe());
        return hr;
    });
}

HRESULT FilterGraph::Disconnect(IPin *pin) {
    if (!pin) return E_POINTER;
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        const HRESULT hr = pin->Disconnect();
        kMediaTrace.Call(hr, "IFilterGraph::Disconnect", PinText(pin));
        return hr;
    });
}

// Holds graphLock_ only while picking the clock and releases it before SetSyncSource, which takes
// graphLock_ itself. Returns E_OUTOFMEMORY when not even a system clock could be made.
HRESULT FilterGraph::SetDefaultSyncSource() {
    return ExceptionBarrier([&] {
        ComPtr<IReferenceClock> clock;
        {
            std::lock_guard lock(graphLock_);
            clock = DefaultClockLocked();
        }
        if (!clock) return E_OUTOFMEMORY;
        return SetSyncSource(clock.Get());
    });
}

// The clock a graph runs on unless told otherwise: the first renderer that offers one (an audio
// renderer's clock follows the sound card), else the system clock.
ComPtr<IReferenceClock> FilterGraph::DefaultClockLocked() {
    ComPtr<IReferenceClock> clock;
    for (const Entry &e : filters_) {
        if (!IsRendererFilter(e.filter.Get())) continue;
        if (SUCCEEDED(e.filter->QueryInterface(IReferenceClock::iid,
                                               clock.ReleaseAndGetVoidAddress())) &&
            clock) {
            return clock;
        }
    }
    // The result of CreateSystemClock is not checked; a failure leaves clock null for the caller
    // to handle.
    CreateSystemClock(nullptr, IReferenceClock::iid, clock.ReleaseAndGetVoidAddress());
    return clock;
}

HRESULT FilterGraph::Render(IPin *output) {
    if (!output) return E_POINTER;
    // Takes no lock here; path building goes to detail::RenderPin.
    const HRESULT hr = detail::RenderPin(static_cast<IGraphBuilder *>(this), output);
    kMediaTrace.Call(hr, "IGraphBuilder::Render", PinText(output));
    return hr;
}
// Log, abort and continue requests are accepted and have no effect.
HRESULT FilterGraph::SetLogFile(DWORD_PTR) {
    return S_OK;
}
HRESULT FilterGraph::Abort() {
    return S_OK;
}
HRESULT FilterGraph::ShouldOperationContinue() {
    return S_OK;
}

// --- IDispatch ------------------------------------------------------------------------------

HRESULT FilterGraph::GetTypeInfoCount(UINT *count) {
    // There is no type information, so clients cannot call through IDispatch; the other IDispatch
    // methods return E_NOTIMPL.
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}
HRESULT FilterGraph::GetTypeInfo(UINT, LCID, void **typeInfo) {
    if (typeInfo) *typeInfo = nullptr;
    return E_NOTIMPL;
}
HRESULT FilterGraph::GetIDsOfNames(REFIID, LPWSTR *, UINT, LCID, DISPID *) {
    return E_NOTIMPL;
}
HRESULT FilterGraph::Invoke(DISPID, REFIID, LCID, WORD, void *, VARIANT *, void *, UINT *) {
    return E_NOTIMPL;
}

// --- state ----------------------------------------------------------------------------------

std::vector<ComPtr<IBaseFilter>> FilterGraph::DownstreamFirstLocked() const {
    // Orders the filters so each one comes before the graph members that feed it, in repeated
    // passes. A filter is placed once every filter its output pins feed has been placed. For
    // Source -> Decoder -> Renderer added in that order, pass one places Renderer, pass two
    // Decoder and pass three Source. Peers outside the graph and a filter's connections to itself
    // are ignored.
    std::vector<ComPtr<IBaseFilter>> remaining, ordered;
    for (const Entry &e : filters_) remaining.push_back(e.filter);
    auto placed = [&](IBaseFilter *f) {
        return std::any_of(ordered.begin(), ordered.end(),
                           [&](const auto &o) { return o.Get() == f; });
    };
    while (!remaining.empty()) {
        bool progress = false;
        for (auto it = remaining.begin(); it != remaining.end();) {
            bool ready = true;
            for (const auto &pin : PinsOf(it->Get())) {
                if (DirectionOf(pin.Get()) != PINDIR_OUTPUT) continue;
                ComPtr<IPin> peer;
                if (FAILED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) || !peer) continue;
                ComPtr<IBaseFilter> down = OwnerOf(peer.Get());
                if (down && down.Get() != it->Get() && ContainsLocked(down.Get()) &&
                    !placed(down.Get())) {
                    ready = false;
                    break;
                }
            }
            if (ready) {
                ordered.push_back(*it);
                it = remaining.erase(it);
                progress = true;
            } else {
                ++it;
            }
        }
        if (!progress) {  // a cycle: the rest in the order they were added
            ordered.insert(ordered.end(), remaining.begin(), remaining.end());
            break;
        }
    }
    return ordered;
}

// Picks the default clock only if none has been chosen yet. It hands the current clock to every
// filter each time, which reaches filters added since the clock was chosen.
void FilterGraph::EnsureClockLocked() {
    if (!clockChosen_) {
        clock_ = DefaultClockLocked();
        clockChosen_ = true;
        clockByDefault_ = true;
    }
    for (const Entry &e : filters_) e.filter->SetSyncSource(clock_.Get());
}

// Kept under eventLock_, because Notify reads and updates these fields holding only that lock.
void FilterGraph::ResetCompletion(std::size_t renderers) {
    std::lock_guard lock(eventLock_);
    rendererCount_ = renderers;
    completed_.clear();
    completeSent_ = false;
    completionCode_ = 0;
}

// From Stopped, this fixes the clock, resets the renderer count so EC_COMPLETE is collected
// afresh, and starts stream time at 0. From Running, it keeps the stream time reached for the next
// Run, never below 0. With startTime_ at 1,000,000 and the clock at 1,500,000, pausedStreamTime_
// becomes 500,000.
HRESULT FilterGraph::PauseLocked() {
    if (state_ == State_Stopped) {
        EnsureClockLocked();
        std::size_t renderers = 0;
        for (const Entry &e : filters_)
            if (IsRendererFilter(e.filter.Get())) ++renderers;
        ResetCompletion(renderers);
        pausedStreamTime_ = 0;
    } else if (state_ == State_Running && clock_) {
        REFERENCE_TIME now = 0;
        clock_->GetTime(&now);
        pausedStreamTime_ = std::max<REFERENCE_TIME>(0, now - startTime_);
    }
    HRESULT result = S_OK;
    // Downstream filters change state before the filters that feed them.
    for (const auto &f : DownstreamFirstLocked()) {
        const HRESULT hr = f->Pause();
        if (FAILED(hr)) {
            vex::media::TraceResult(hr, "IMediaControl::Pause");
            StopLocked();  // nothing is left half-started
            return hr;
        }
        // A filter still on its way to paused returns a success code other than S_OK. The graph's
        // result then becomes S_FALSE, while state_ already says Paused.
        if (hr != S_OK) result = S_FALSE;
    }
    state_ = State_Paused;
    return result;
}

HRESULT FilterGraph::RunLocked(REFERENCE_TIME start, bool startGiven) {
    // Already running: the start time is left as it was and no filter is called.
    if (state_ == State_Running) return S_OK;
    HRESULT result = S_OK;
    if (state_ == State_Stopped) {
        // A Run from Stopped goes through Paused first, and an S_FALSE there is passed on as Run's
        // result.
        result = PauseLocked();
        if (FAILED(result)) return result;
    }
    if (!startGiven) {
        start = 0;
        if (clock_) {
            REFERENCE_TIME now = 0;
            clock_->GetTime(&now);
            // Stream time pausedStreamTime_ falls due kRunDelay from now. With the clock at
            // 3,000,000 and 500,000 reached, start is 2,500,000 + kRunDelay. Without a clock,
            // start stays 0.
            start = now + kRunDelay - pausedStreamTime_;
        }
    }
    for (const auto &f : DownstreamFirstLocked()) {
        // Every filter gets the same start time, and one failure stops the whole graph.
        const HRESULT hr = f->Run(start);
        if (FAILED(hr)) {
            vex::media::TraceResult(hr, "IMediaControl::Run");
            StopLocked();
            return hr;
        }
    }
    // Kept so a later pause can work out the stream time reached.
    startTime_ = start;
    state_ = State_Running;
    return result;
}

HRESULT FilterGraph::StopLocked() {
    HRESULT result = S_OK;
    // Every filter is asked to stop even after one fails, and the first failure is returned. The
    // graph counts as stopped either way.
    for (const auto &f : DownstreamFirstLocked()) {
        const HRESULT hr = f->Stop();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    state_ = State_Stopped;
    pausedStreamTime_ = 0;
    return result;
}

// Ends frame stepping first, then starts with a start time worked out from the clock.
HRESULT FilterGraph::Run() {
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        EndStepLocked();
        const HRESULT hr = RunLocked(0, false);
        vex::media::TraceResult(hr, "IMediaControl::Run");
        return hr;
    });
}

// Uses the caller's start time as given, and unlike the IMediaControl calls it leaves frame
// stepping as it is.
HRESULT FilterGraph::Run(REFERENCE_TIME start) {
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        const HRESULT hr = RunLocked(start, true);
        kMediaTrace.Call(hr, "IMediaFilter::Run", start);
        return hr;
    });
}

HRESULT FilterGraph::Pause() {
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        EndStepLocked();
        // If the graph is already paused, returns S_OK at once without asking the filters again.
        const HRESULT hr = state_ == State_Paused ? S_OK : PauseLocked();
        vex::media::TraceResult(hr, "IMediaControl::Pause");
        return hr;
    });
}

HRESULT FilterGraph::Stop() {
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        EndStepLocked();
        // The position reached is where the next Run carries on.
        const bool active = state_ != State_Stopped;
        // Read before StopLocked, which sets pausedStreamTime_ back to 0.
        const REFERENCE_TIME reached = active ? CurrentMediaTimeLocked() : 0;
        const HRESULT hr = StopLocked();
        if (active) KeepPositionLocked(reached);
        vex::media::TraceResult(hr, "IMediaControl::Stop");
        return hr;
    });
}

// Reports the graph's own state_ at once, then asks each filter's GetState in turn. One deadline
// covers all filters: with 100 ms and a first filter taking 70, the second gets about 30, and once
// the deadline passes each filter gets 0. VFW_S_STATE_INTERMEDIATE outranks VFW_S_CANT_CUE, and
// the first failure returns straight away.
HRESULT FilterGraph::GetState(DWORD milliseconds, FILTER_STATE *state) {
    if (!state) return E_POINTER;
    return ExceptionBarrier([&] {
        std::vector<ComPtr<IBaseFilter>> filters;
        {
            std::lock_guard lock(graphLock_);
            *state = state_;
            for (const Entry &e : filters_) filters.push_back(e.filter);
        }
        // Asked without the graph lock, so that other threads can still stop the graph.
        using Clock = std::chrono::steady_clock;
        const auto deadline =
            Clock::now() + std::chrono::milliseconds(milliseconds == INFINITE ? 0 : milliseconds);
        HRESULT result = S_OK;
        for (const auto &f : filters) {
            DWORD left = INFINITE;
            if (milliseconds != INFINITE) {
                const auto remaining =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                left = static_cast<DWORD>(std::max<long long>(0, remaining.count()));
            }
            FILTER_STATE fs;
            const HRESULT hr = f->GetState(left, &fs);
            if (FAILED(hr)) return hr;
            if (hr == VFW_S_STATE_INTERMEDIATE)
                result = VFW_S_STATE_INTERMEDIATE;
            else if (hr == VFW_S_CANT_CUE && result == S_OK)
                result = VFW_S_CANT_CUE;
        }
        return result;
    });
}

HRESULT FilterGraph::GetState(LONG milliseconds, OAFilterState *state) {
    if (!state) return E_POINTER;
    FILTER_STATE fs = State_Stopped;
    // Any negative wait means INFINITE.
    const HRESULT hr =
        GetState(milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds), &fs);
    *state = fs;
    return hr;
}

HRESULT FilterGraph::StopWhenReady() {
    return ExceptionBarrier([&] {
        // Uses the public Pause, GetState and Stop, each of which takes graphLock_ on its own, so
        // no lock is held between the steps.
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
        OAFilterState state;
        const HRESULT ready = GetState(kStopWhenReadyTimeoutMs, &state);
        hr = Stop();
        if (FAILED(hr)) return hr;
        // Returns S_FALSE when the filters did not all settle cleanly into pause within the
        // timeout, including VFW_S_CANT_CUE. The graph is stopped either way.
        return ready == S_OK ? S_OK : S_FALSE;
    });
}

HRESULT FilterGraph::AddSourceFilter(BSTR, IDispatch **unknown) {
    // The out pointer is set to null before E_NOTIMPL is returned, so callers never read a stale
    // value.
    if (unknown) *unknown = nullptr;
    return E_NOTIMPL;
}
HRESULT FilterGraph::get_FilterCollection(IDispatch **unknown) {
    if (unknown) *unknown = nullptr;
    return E_NOTIMPL;
}
HRESULT FilterGraph::get_RegFilterCollection(IDispatch **unknown) {
    if (unknown) *unknown = nullptr;
    return E_NOTIMPL;
}

// --- IMediaFilter ---------------------------------------------------------------------------

HRESULT FilterGraph::GetClassID(CLSID *classId) {
    if (!classId) return E_POINTER;
    *classId = ::CLSID_FilterGraph;
    return S_OK;
}

// Works only while stopped. A null clock is a valid choice and means filters run without a clock.
// clockChosen_ keeps EnsureClockLocked from replacing it, and clockByDefault_ set to false keeps
// RemoveFilter from dropping it.
HRESULT FilterGraph::SetSyncSource(IReferenceClock *clock) {
    return ExceptionBarrier([&] {
        std::lock_guard lock(graphLock_);
        if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
        clock_ = clock;
        clockChosen_ = true;
        clockByDefault_ = false;
        for (const Entry &e : filters_) e.filter->SetSyncSource(clock);
        kMediaTrace.Call(S_OK, "IMediaFilter::SetSyncSource", clock ? "clock" : "none");
        return S_OK;
    });
}

HRESULT FilterGraph::GetSyncSource(IReferenceClock **clock) {
    if (!clock) return E_POINTER;
    std::lock_guard lock(graphLock_);
    return clock_.CopyTo(clock);
}

// --- events ---------------------------------------------------------------------------------

void FilterGraph::Queue(const Event &event) {
    // The window data is copied under eventLock_, and the message is posted after the lock is
    // released.
    OAHWND window;
    UINT message;
    LONG_PTR instance;
    {
        std::lock_guard lock(eventLock_);
        events_.push_back(event);
        if (event.code == EC_COMPLETE || event.code == EC_ERRORABORT || event.code == EC_USERABORT)
            if (completionCode_ == 0) completionCode_ = event.code;
        eventQueued_.notify_all();
        window = notifyWindow_;
        message = notifyMessage_;
        instance = notifyInstance_;
        // AM_MEDIAEVENT_NONOTIFY suppresses only the message; the event is still queued.
        if (notifyFlags_ & AM_MEDIAEVENT_NONOTIFY) window = 0;
    }
    kMediaTrace.Write("event ", event.code, " (", event.param1, ", ", event.param2, ")");
    // Posts one message per event, with wParam 0 and the instance data as lParam; the receiver
    // takes events off the queue with GetEvent.
    if (window)
        if (INotifyTarget *target = GetNotifyTarget())
            target->PostNotifyMessage(window, message, 0, instance);
}

HRESULT FilterGraph::Notify(LONG eventCode, LONG_PTR param1, LONG_PTR param2) {
    return ExceptionBarrier([&] {
        if (eventCode == EC_STEP_COMPLETE) {
            bool byDefault;
            {
                std::lock_guard lock(eventLock_);
                byDefault = defaultStepComplete_;
            }
            if (byDefault) {
                StepCompleted(param1);  // the step worker pauses the graph, then queues it
                return S_OK;
            }
        }
        if (eventCode == EC_COMPLETE) {
            std::unique_lock lock(eventLock_);
            if (defaultComplete_) {
                // Renderers are told apart by param2, so repeats from one renderer count once.
                // With two renderers, the first EC_COMPLETE is swallowed and the second queues one
                // EC_COMPLETE with param1 S_OK. Later ones are dropped until the next pause from
                // Stopped.
                completed_.insert(param2);
                if (completed_.size() < rendererCount_ || completeSent_) return S_OK;
                completeSent_ = true;
                // Released here because Queue takes eventLock_ itself.
                lock.unlock();
                Queue({EC_COMPLETE, S_OK, 0});
                return S_OK;
            }
        }
        // All other events are queued unchanged. So are EC_COMPLETE and EC_STEP_COMPLETE when
        // their default handling is cancelled.
        Queue({eventCode, param1, param2});
        return S_OK;
    });
}

HRESULT FilterGraph::GetEventHandle(OAEVENT *event) {
    // The platform has no event objects to hand out yet: use SetNotifyWindow or GetEvent.
    if (event) *event = 0;
    return E_NOTIMPL;
}

HRESULT FilterGraph::GetEvent(LONG *eventCode, LONG_PTR *param1, LONG_PTR *param2,
                              LONG milliseconds) {
    if (!eventCode || !param1 || !param2) return E_POINTER;
    std::unique_lock lock(eventLock_);
    auto any = [&] { return !events_.empty(); };
    // A negative wait waits forever and 0 only checks; a timeout gives E_ABORT. Events come out in
    // the order they were queued.
    if (milliseconds < 0)
        eventQueued_.wait(lock, any);
    else if (!eventQueued_.wait_for(lock, std::chrono::milliseconds(milliseconds), any))
        return E_ABORT;
    const Event e = events_.front();
    events_.pop_front();
    *eventCode = e.code;
    *param1 = e.param1;
    *param2 = e.param2;
    return S_OK;
}

HRESULT FilterGraph::WaitForCompletion(LONG milliseconds, LONG *eventCode) {
    if (!eventCode) return E_POINTER;
    *eventCode = 0;
    {
        std::lock_guard lock(graphLock_);
        // Only a running graph can be waited on. The graph lock is released before waiting so that
        // other calls, such as Stop, can go ahead.
        if (state_ != State_Running) return VFW_E_WRONG_STATE;
    }
    std::unique_lock lock(eventLock_);
    // Waits for the first completion code, not for a queued event, and takes nothing off the
    // queue, so GetEvent still sees the event.
    auto done = [&] { return completionCode_ != 0; };
    if (milliseconds < 0)
        eventQueued_.wait(lock, done);
    else if (!eventQueued_.wait_for(lock, std::chrono::milliseconds(milliseconds), done))
        return E_ABORT;
    *eventCode = completionCode_;
    return S_OK;
}

HRESULT FilterGraph::CancelDefaultHandling(LONG eventCode) {
    std::lock_guard lock(eventLock_);
    // Only EC_COMPLETE and EC_STEP_COMPLETE have default handling that can be switched.
    if (eventCode == EC_COMPLETE)
        defaultComplete_ = false;
    else if (eventCode == EC_STEP_COMPLETE)
        defaultStepComplete_ = false;
    else
        return E_INVALIDARG;
    return S_OK;
}

HRESULT FilterGraph::RestoreDefaultHandling(LONG eventCode) {
    std::lock_guard lock(eventLock_);
    if (eventCode == EC_COMPLETE)
        defaultComplete_ = true;
    else if (eventCode == EC_STEP_COMPLETE)
        defaultStepComplete_ = true;
    else
        return E_INVALIDARG;
    return S_OK;
}

HRESULT FilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) {
    return S_OK;  // no event of this runtime carries allocated parameters
}

HRESULT FilterGraph::SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) {
    std::size_t pending;
    {
        std::lock_guard lock(eventLock_);
        notifyWindow_ = window;
        notifyMessage_ = static_cast<UINT>(message);
        notifyInstance_ = instanceData;
        // With notification suppressed, no catch-up messages are posted for events already
        // waiting.
        pending = (notifyFlags_ & AM_MEDIAEVENT_NONOTIFY) ? 0 : events_.size();
    }
    // Events already waiting get their messages too.
    if (window)
        if (INotifyTarget *target = GetNotifyTarget())
            for (std::size_t i = 0; i < pending; ++i)
                target->PostNotifyMessage(window, static_cast<UINT>(message), 0, instanceData);
    return S_OK;
}

HRESULT FilterGraph::SetNotifyFlags(LONG noNotifyFlags) {
    // Accepts only 0 and AM_MEDIAEVENT_NONOTIFY.
    if (noNotifyFlags != 0 && noNotifyFlags != AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
    std::lock_guard lock(eventLock_);
    notifyFlags_ = noNotifyFlags;
    return S_OK;
}

HRESULT FilterGraph::GetNotifyFlags(LONG *noNotifyFlags) {
    if (!noNotifyFlags) return E_POINTER;
    std::lock_guard lock(eventLock_);
    *noNotifyFlags = notifyFlags_;
    return S_OK;
}

HRESULT CreateFilterGraph(IUnknown *outer, REFIID riid, void **object) {
    // outer is passed to the constructor so the graph can be aggregated.
    return HandOutNewObject(outer, riid, object, [&] { return new FilterGraph(outer); });
}

// --- IPersistStream ----------------------------------------------------------------------------

HRESULT FilterGraph::IsDirty() {
    return S_OK;  // changes are not tracked: a graph is always worth saving
}

HRESULT FilterGraph::Load(IStream *stream) {
    std::lock_guard lock(graphLock_);
    // Loads only into a stopped graph; Save below works in any state.
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    const HRESULT hr = detail::LoadGraph(this, stream);
    kMediaTrace.Call(hr, "IPersistStream::Load (graph)");
    return hr;
}

HRESULT FilterGraph::Save(IStream *stream, BOOL) {
    std::lock_guard lock(graphLock_);
    const HRESULT hr = detail::SaveGraph(this, stream);
    kMediaTrace.Call(hr, "IPersistStream::Save (graph)");
    return hr;
}

HRESULT FilterGraph::GetSizeMax(ULARGE_INTEGER *size) {
    std::lock_guard lock(graphLock_);
    return detail::SavedGraphSize(this, size);
}

}  // namespace vex::media
