/*
 * Implements the shared base of media filters and pins: CBaseFilter moves the filter between
 * Stopped, Paused and Running by calling each connected pin, and keeps its graph, event sink,
 * clock, name and stream start time; CBasePin negotiates, accepts and breaks connections. Each pin
 * takes the filter's stateLock_ in its constructor, so state changes and pin connect or disconnect
 * calls are serialized, while name, graph, sink, clock and start time sit behind the separate
 * infoMutex_. A connection runs Connect, CheckConnect, AgreeMediaType, TryMediaTypes,
 * AttemptConnection, the peer's ReceiveConnection, then CompleteConnect, with BreakConnect undoing
 * a failed attempt.
 */
#include <platform/base/exception_barrier.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/base_filter.h>
#include <platform/media/errors.h>
#include <platform/media/trace.h>

#include <algorithm>
#include <cstring>

#include "enumerators.h"

using vex::ComPtr;
using vex::ExceptionBarrier;
using vex::media::kMediaTrace;

namespace vex::media {
// Used only to turn UTF-16 names into UTF-8 trace text.
std::string Narrow(const std::u16string &text) {
    return Utf16ToUtf8(text);
}
// Copies at most capacity - 1 code units and always writes a terminator, so longer names are cut:
// with capacity 128, a 200-unit name becomes 127 units plus the 0. Capacity must be at least 1.
void CopyName(WCHAR *field, int capacity, const std::u16string &name) {
    const std::size_t n =
        std::min<std::size_t>(name.size(), static_cast<std::size_t>(capacity - 1));
    std::copy_n(name.data(), n, field);
    field[n] = 0;
}
}  // namespace vex::media

CBaseFilter::CBaseFilter(const char *name, IUnknown *outer, REFCLSID clsid)
    : CUnknown(name, outer), clsid_(clsid) {
    vex::media::RegisterMediaHresultNames();
}

CBaseFilter::~CBaseFilter() = default;

// Answers IBaseFilter, IMediaFilter and IPersist itself; everything else goes to the CUnknown
// base.
HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void **object) {
    if (riid == IBaseFilter::iid) return GetInterface(static_cast<IBaseFilter *>(this), object);
    if (riid == IMediaFilter::iid) return GetInterface(static_cast<IMediaFilter *>(this), object);
    if (riid == IPersist::iid) return GetInterface(static_cast<IPersist *>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CBaseFilter::GetClassID(CLSID *classId) {
    if (!classId) return E_POINTER;
    *classId = clsid_;
    return S_OK;
}

// Pins are deactivated only when leaving Paused or Running; every connected pin is still called
// after a failure, the first failure is the one returned, and state_ becomes Stopped whether or
// not a pin failed.
HRESULT CBaseFilter::Stop() {
    return ExceptionBarrier([&] {
        std::lock_guard lock(stateLock_);
        HRESULT result = S_OK;
        if (state_ != State_Stopped) {
            for (int i = 0; i < GetPinCount(); ++i) {
                CBasePin *pin = GetPin(i);
                if (pin && pin->IsConnected()) {
                    const HRESULT hr = pin->Inactive();
                    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
                }
            }
        }
        state_ = State_Stopped;
        vex::media::TraceResult(result, Name() + std::string("::Stop"));
        return result;
    });
}

// Only a move out of Stopped activates pins, in pin order; Running to Paused just changes state_.
// On the first pin failure the code returns at once, so state_ stays Stopped.
HRESULT CBaseFilter::Pause() {
    return ExceptionBarrier([&] {
        std::lock_guard lock(stateLock_);
        if (state_ == State_Stopped) {
            for (int i = 0; i < GetPinCount(); ++i) {
                CBasePin *pin = GetPin(i);
                if (pin && pin->IsConnected()) {
                    const HRESULT hr = pin->Active();
                    if (FAILED(hr)) {
                        kMediaTrace.Call(hr, Name() + std::string("::Pause"),
                                         vex::media::Narrow(pin->PinName()));
                        return hr;
                    }
                }
            }
        }
        state_ = State_Paused;
        vex::media::TraceResult(S_OK, Name() + std::string("::Pause"));
        return S_OK;
    });
}

// The start time is stored before any pin is touched, so StreamStartTime reports it even when this
// call later fails. Coming from Stopped, the filter passes through Pause first so each pin gets
// Active before Run; a pin failure then leaves state_ at Paused.
HRESULT CBaseFilter::Run(REFERENCE_TIME start) {
    return ExceptionBarrier([&] {
        std::lock_guard lock(stateLock_);
        {
            std::lock_guard info(infoMutex_);
            start_ = start;
        }
        if (state_ == State_Stopped) {
            const HRESULT hr = Pause();
            if (FAILED(hr)) return hr;
        }
        if (state_ != State_Running) {
            for (int i = 0; i < GetPinCount(); ++i) {
                CBasePin *pin = GetPin(i);
                if (pin && pin->IsConnected()) {
                    const HRESULT hr = pin->Run(start);
                    if (FAILED(hr)) return hr;
                }
            }
        }
        state_ = State_Running;
        kMediaTrace.Call(S_OK, Name() + std::string("::Run"), start);
        return S_OK;
    });
}

// The timeout is ignored; state_ is read atomically without stateLock_, so no transitional state
// is ever reported.
HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE *state) {
    if (!state) return E_POINTER;
    *state = state_.load();
    return S_OK;
}

// A null clock is accepted and clears the current one.
HRESULT CBaseFilter::SetSyncSource(IReferenceClock *clock) {
    std::lock_guard lock(infoMutex_);
    clock_ = clock;
    return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock **clock) {
    if (!clock) return E_POINTER;
    std::lock_guard lock(infoMutex_);
    return clock_.CopyTo(clock);
}

// Hands back its own reference so the caller can use the clock after infoMutex_ is released.
ComPtr<IReferenceClock> CBaseFilter::Clock() {
    std::lock_guard lock(infoMutex_);
    return clock_;
}

// The value last passed to Run, read under infoMutex_ because Run writes it there.
REFERENCE_TIME CBaseFilter::StreamStartTime() const {
    std::lock_guard lock(infoMutex_);
    return start_;
}

HRESULT CBaseFilter::EnumPins(IEnumPins **pins) {
    if (!pins) return E_POINTER;
    return ExceptionBarrier([&] {
        *pins = new vex::media::PinEnumerator(this);
        return S_OK;
    });
}

// The name must match the pin name exactly; the found pin is AddRef'd for the caller, and *pin
// stays null on VFW_E_NOT_FOUND.
HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin **pin) {
    if (!id || !pin) return E_POINTER;
    *pin = nullptr;
    return ExceptionBarrier([&] {
        std::lock_guard lock(stateLock_);
        const std::u16string_view wanted = vex::WideView(id);
        for (int i = 0; i < GetPinCount(); ++i) {
            CBasePin *p = GetPin(i);
            if (p && p->PinName() == wanted) {
                *pin = p;
                p->AddRef();
                return S_OK;
            }
        }
        return VFW_E_NOT_FOUND;
    });
}

// The name is cut to MAX_FILTER_NAME - 1 characters; pGraph is null when the filter is not in a
// graph and otherwise carries a reference the caller must release.
HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO *info) {
    if (!info) return E_POINTER;
    std::lock_guard lock(infoMutex_);
    vex::media::CopyName(info->achName, MAX_FILTER_NAME, name_);
    info->pGraph = graph_;
    if (graph_) graph_->AddRef();
    return S_OK;
}

// A null graph clears graph, sink and name together, which is how a filter leaves its graph. The
// name is copied before infoMutex_ is taken, and all three fields change under one lock so readers
// never see a mix.
HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) {
    return ExceptionBarrier([&] {
        // Kept without a reference: the graph outlives its filters' membership.
        IMediaEventSink *sink = nullptr;
        if (graph &&
            SUCCEEDED(
                graph->QueryInterface(IMediaEventSink::iid, reinterpret_cast<void **>(&sink))) &&
            sink)
            sink->Release();
        std::u16string newName = name ? std::u16string(vex::WideView(name)) : std::u16string();
        std::lock_guard lock(infoMutex_);
        graph_ = graph;
        sink_ = sink;
        name_ = std::move(newName);
        return S_OK;
    });
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR *vendorInfo) {
    if (vendorInfo) *vendorInfo = nullptr;
    return E_NOTIMPL;
}

// The sink is copied under infoMutex_ and called outside it, so the sink can call back into the
// filter without the lock held.
HRESULT CBaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
    IMediaEventSink *sink;
    {
        std::lock_guard lock(infoMutex_);
        sink = sink_;
    }
    if (!sink) return E_NOTIMPL;
    // For the three end-of-stream and abort codes, a zero param2 is replaced by this filter's
    // IBaseFilter pointer, so the receiver learns which filter sent the event.
    if (param2 == 0 && (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT))
        param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(this));
    return sink->Notify(code, param1, param2);
}

// Returns a copy so the caller needs no lock.
std::u16string CBaseFilter::FilterName() {
    std::lock_guard lock(infoMutex_);
    return name_;
}

// --- CBasePin ---------------------------------------------------------------------------

CBasePin::CBasePin(const char *objectName, CBaseFilter *filter, const char16_t *pinName,
                   PIN_DIRECTION direction)
    : CUnknown(objectName, nullptr),
      filter_(filter),
      stateLock_(filter->StateLock()),
      name_(pinName ? pinName : u""),
      direction_(direction) {}

CBasePin::~CBasePin() = default;

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void **object) {
    if (riid == IPin::iid) return GetInterface(static_cast<IPin *>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

// A pin has no count of its own: AddRef and Release go to the filter's owner, so a pin lives
// exactly as long as its filter and the returned counts are the owner's.
ULONG CBasePin::NonDelegatingAddRef() {
    return filter_->GetOwner()->AddRef();
}

ULONG CBasePin::NonDelegatingRelease() {
    return filter_->GetOwner()->Release();
}

// Gives "filter.pin" for trace lines, using the object name until the filter has joined a graph
// with a name.
std::string CBasePin::TraceName() {
    std::u16string filterName = filter_->FilterName();
    return (filterName.empty() ? std::string(filter_->Name()) : vex::media::Narrow(filterName)) +
           "." + vex::media::Narrow(name_);
}

// Refuses while already connected or while the filter is not stopped. When CheckConnect or type
// agreement fails, BreakConnect runs so a derived pin can drop whatever CheckConnect set up; the
// trace records failures as well.
HRESULT CBasePin::Connect(IPin *receivePin, const AM_MEDIA_TYPE *mediaType) {
    if (!receivePin) return E_POINTER;
    return ExceptionBarrier([&] {
        std::lock_guard lock(stateLock_);
        HRESULT hr;
        if (connected_)
            hr = VFW_E_ALREADY_CONNECTED;
        else if (!IsStopped())
            hr = VFW_E_NOT_STOPPED;
        else {
            hr = CheckConnect(receivePin);
            if (SUCCEEDED(hr)) hr = AgreeMediaType(receivePin, mediaType);
            if (FAILED(hr)) BreakConnect();
        }
        kMediaTrace.Call(hr, TraceName() + "::Connect", vex::media::DescribeMediaType(mediaType));
        return hr;
    });
}

// A fully specified type is tried alone and its result returned without any enumeration. Otherwise
// there are two passes: with tryOwnTypesFirst_ true, pass 0 gives own = (true == true), this pin's
// types, and pass 1 the peer's; with it false, the order flips. A pass whose enumerator fails is
// skipped.
HRESULT CBasePin::AgreeMediaType(IPin *receivePin, const AM_MEDIA_TYPE *partial) {
    if (partial) {
        CMediaType given(*partial);
        if (given.IsFullySpecified()) return AttemptConnection(receivePin, given);
    }
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int pass = 0; pass < 2; ++pass) {
        const bool own = (pass == 0) == tryOwnTypesFirst_;
        ComPtr<IEnumMediaTypes> types;
        const HRESULT enumHr = own ? EnumMediaTypes(types.ReleaseAndGetAddressOf())
                                   : receivePin->EnumMediaTypes(types.ReleaseAndGetAddressOf());
        if (FAILED(enumHr) || !types) continue;
        const HRESULT hr = TryMediaTypes(receivePin, partial, types.Get());
        if (SUCCEEDED(hr)) return hr;
        // The plain "no acceptable types" never overwrites a more specific failure from an earlier
        // pass.
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES) failure = hr;
    }
    return failure;
}

// Reset makes the scan start at the first type even if the enumerator was used before; the scan
// ends at the first Next that does not hand back exactly one type.
HRESULT CBasePin::TryMediaTypes(IPin *receivePin, const AM_MEDIA_TYPE *partial,
                                IEnumMediaTypes *types) {
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    types->Reset();
    for (;;) {
        AM_MEDIA_TYPE *raw = nullptr;
        ULONG fetched = 0;
        if (types->Next(1, &raw, &fetched) != S_OK || fetched != 1 || !raw) break;
        // The candidate is copied and the fetched type freed straight away, so no path through the
        // loop leaks it.
        CMediaType candidate(*raw);
        DeleteMediaType(raw);
        if (partial && !candidate.MatchesPartial(*partial)) continue;
        const HRESULT hr = AttemptConnection(receivePin, candidate);
        if (SUCCEEDED(hr)) return hr;
        // Keep a failure that says more than "this type was refused".
        if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED &&
            hr != E_UNEXPECTED)
            failure = hr;
    }
    return failure;
}

// Only exactly S_OK from CheckMediaType accepts: S_FALSE, E_FAIL and E_INVALIDARG all become
// VFW_E_TYPE_NOT_ACCEPTED.
HRESULT CBasePin::AttemptConnection(IPin *receivePin, const CMediaType &type) {
    HRESULT hr = CheckMediaType(&type);
    if (hr != S_OK) {
        if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) hr = VFW_E_TYPE_NOT_ACCEPTED;
    } else {
        // Set before SetMediaType and ReceiveConnection so the derived pin's hooks already see the
        // peer during the attempt.
        connected_ = receivePin;
        hr = SetMediaType(&type);
        if (SUCCEEDED(hr)) {
            hr = receivePin->ReceiveConnection(this, &type);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(receivePin);
                // The peer has accepted by now, so it is told to disconnect when this side cannot
                // complete.
                if (FAILED(hr)) receivePin->Disconnect();
            }
        }
        // Any failure clears peer and type, leaving the pin clean for the next candidate in
        // TryMediaTypes.
        if (FAILED(hr)) {
            connected_.Reset();
            mt_.Clear();
        }
    }
    kMediaTrace.Call(hr, TraceName() + "::AttemptConnection", type.Describe());
    return hr;
}

// The receiving side of a connection: it gets a single type from the connecting pin and never
// enumerates, applying the same stopped, unconnected and direction checks as Connect.
HRESULT CBasePin::ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *mediaType) {
    if (!connector || !mediaType) return E_POINTER;
    return ExceptionBarrier([&] {
        std::lock_guard lock(stateLock_);
        if (connected_) return VFW_E_ALREADY_CONNECTED;
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        HRESULT hr = CheckConnect(connector);
        if (FAILED(hr)) {
            BreakConnect();
            return hr;
        }
        CMediaType type(*mediaType);
        hr = CheckMediaType(&type);
        if (hr != S_OK) {
            BreakConnect();
            // A specific refusal passes through; "no" and the general failures become one clear
            // code.
            if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) hr = VFW_E_TYPE_NOT_ACCEPTED;
            kMediaTrace.Call(hr, TraceName() + "::ReceiveConnection", type.Describe());
            return hr;
        }
        // From here the steps match AttemptConnection, except that BreakConnect also runs on
        // failure.
        connected_ = connector;
        hr = SetMediaType(&type);
        if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
        if (FAILED(hr)) {
            connected_.Reset();
            mt_.Clear();
            BreakConnect();
        }
        kMediaTrace.Call(hr, TraceName() + "::ReceiveConnection", type.Describe());
        return hr;
    });
}

// Only allowed while stopped; S_FALSE when nothing is connected. Only this side is cleared; the
// peer pin is not called.
HRESULT CBasePin::Disconnect() {
    return ExceptionBarrier([&] {
        std::lock_guard lock(stateLock_);
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        if (!connected_) return S_FALSE;
        DisconnectLocked();
        vex::media::TraceResult(S_OK, TraceName() + "::Disconnect");
        return S_OK;
    });
}

// Caller must hold stateLock_. BreakConnect runs before peer and type are cleared, so the hook can
// still see both.
void CBasePin::DisconnectLocked() {
    BreakConnect();
    connected_.Reset();
    mt_.Clear();
}

// The returned peer is AddRef'd for the caller.
HRESULT CBasePin::ConnectedTo(IPin **pin) {
    if (!pin) return E_POINTER;
    std::lock_guard lock(stateLock_);
    *pin = connected_.Get();
    if (!*pin) return VFW_E_NOT_CONNECTED;
    (*pin)->AddRef();
    return S_OK;
}

// Takes stateLock_ before typeLock_. When not connected the caller gets a zeroed structure;
// otherwise a copy that the caller must free.
HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE *mediaType) {
    if (!mediaType) return E_POINTER;
    std::lock_guard lock(stateLock_);
    if (!connected_) {
        *mediaType = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    std::lock_guard type(typeLock_);
    return CopyMediaType(mediaType, &mt_);
}

// The filter pointer is AddRef'd for the caller and the name is cut to MAX_PIN_NAME - 1
// characters.
HRESULT CBasePin::QueryPinInfo(PIN_INFO *info) {
    if (!info) return E_POINTER;
    info->pFilter = filter_;
    filter_->AddRef();
    info->dir = direction_;
    vex::media::CopyName(info->achName, MAX_PIN_NAME, name_);
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION *direction) {
    if (!direction) return E_POINTER;
    *direction = direction_;
    return S_OK;
}

// The copy includes the terminator, e.g. a pin named "In" takes 3 * sizeof(WCHAR) bytes, and the
// caller frees it with CoTaskMemFree.
HRESULT CBasePin::QueryId(LPWSTR *id) {
    if (!id) return E_POINTER;
    const std::size_t bytes = (name_.size() + 1) * sizeof(WCHAR);
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*id) return E_OUTOFMEMORY;
    std::memcpy(*id, name_.c_str(), bytes);
    return S_OK;
}

// Reduces CheckMediaType to a yes or no: any result other than S_OK, errors included, gives
// S_FALSE.
HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE *mediaType) {
    if (!mediaType) return E_POINTER;
    return ExceptionBarrier([&] {
        CMediaType type(*mediaType);
        const HRESULT hr = CheckMediaType(&type);
        return hr == S_OK ? S_OK : S_FALSE;
    });
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes **types) {
    if (!types) return E_POINTER;
    return ExceptionBarrier([&] {
        *types = new vex::media::MediaTypeEnumerator(this);
        return S_OK;
    });
}

HRESULT CBasePin::QueryInternalConnections(IPin **, ULONG *) {
    return E_NOTIMPL;
}

// Stored under stateLock_ so the segment values change together.
HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    std::lock_guard lock(stateLock_);
    segmentStart_ = start;
    segmentStop_ = stop;
    segmentRate_ = rate;
    return S_OK;
}

// By default a pin offers no types: a negative position is an error and every other position is
// past the end.
HRESULT CBasePin::GetMediaType(int position, CMediaType *) {
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

// Written under typeLock_, the lock ConnectionMediaType reads under.
HRESULT CBasePin::SetMediaType(const CMediaType *type) {
    std::lock_guard lock(typeLock_);
    mt_ = *type;
    return S_OK;
}

// Refuses two pins of the same direction, e.g. output to output; an error from the peer's
// QueryDirection is passed through.
HRESULT CBasePin::CheckConnect(IPin *pin) {
    PIN_DIRECTION other;
    const HRESULT hr = pin->QueryDirection(&other);
    if (FAILED(hr)) return hr;
    return other == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

// Default hooks succeed without doing anything.
HRESULT CBasePin::CompleteConnect(IPin *) {
    return S_OK;
}

HRESULT CBasePin::BreakConnect() {
    return S_OK;
}

HRESULT CBasePin::Active() {
    return S_OK;
}

HRESULT CBasePin::Inactive() {
    return S_OK;
}

HRESULT CBasePin::Run(REFERENCE_TIME) {
    return S_OK;
}
