// CBaseFilter and CBasePin: the filter and pin base classes.
//
// Locks. Each filter has two:
//  - the state lock (StateLock()): state changes and connections; pins take their filter's
//    state lock for Connect/Disconnect and for their connection fields. Never held while
//    waiting for data.
//  - the streaming lock (StreamLock()): the data path of an input pin (Receive, EndOfStream,
//    NewSegment); a filter's Stop takes it after its pins are inactive, so that it returns only
//    when no Receive is still running in the filter.
// Order: state lock before streaming lock. Only a pin's own streaming thread delivers
// downstream, and nothing on the data path takes a state lock of another filter.
//
// Hooks of CBaseFilter:
//   GetPinCount, GetPin        required   the filter's pins (owned by the filter)
//   Stop, Pause, Run           optional   default: pins go Inactive/Active/Run, state changes
//   GetState                   optional   default: the state, S_OK
#pragma once

#include <platform/media/cunknown.h>
#include <platform/media/interfaces.h>
#include <platform/media/media_type.h>

#include <atomic>
#include <mutex>
#include <string>

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
public:
    CBaseFilter(const char *name, IUnknown *outer, REFCLSID clsid);
    ~CBaseFilter() override;

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;

    // IPersist
    HRESULT GetClassID(CLSID *classId) override;
    // IMediaFilter
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD milliseconds, FILTER_STATE *state) override;
    HRESULT SetSyncSource(IReferenceClock *clock) override;
    HRESULT GetSyncSource(IReferenceClock **clock) override;
    // IBaseFilter
    HRESULT EnumPins(IEnumPins **pins) override;
    // Finds a pin by its id, which is its name. VFW_E_NOT_FOUND when there is none.
    HRESULT FindPin(LPCWSTR id, IPin **pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO *info) override;
    HRESULT JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) override;
    HRESULT QueryVendorInfo(LPWSTR *vendorInfo) override;

    // Required: the pins. GetPin(n) for 0 <= n < GetPinCount(), else null.
    virtual int GetPinCount() = 0;
    virtual CBasePin *GetPin(int n) = 0;

    std::recursive_mutex &StateLock() { return stateLock_; }
    std::recursive_mutex &StreamLock() { return streamLock_; }

    FILTER_STATE State() const { return state_.load(); }
    bool IsStopped() const { return state_.load() == State_Stopped; }
    bool IsActive() const { return state_.load() != State_Stopped; }
    REFERENCE_TIME StreamStartTime() const;  // the time given to Run
    // The graph's event sink gets (code, p1, p2); EC_COMPLETE, EC_ERRORABORT and the like carry
    // this filter as their second parameter when p2 is 0. E_NOTIMPL outside a graph.
    HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);
    // The clock set by SetSyncSource (null: none), with a reference.
    vex::ComPtr<IReferenceClock> Clock();
    // Bumped when pins are added or removed; open pin enumerators then fail.
    void IncrementPinVersion() { ++pinVersion_; }
    int PinVersion() const { return pinVersion_.load(); }
    std::u16string FilterName();

protected:
    // The state field itself, for subclasses that change it in their own Stop/Pause/Run.
    void SetStateField(FILTER_STATE state) { state_ = state; }

private:
    CLSID clsid_;
    std::recursive_mutex stateLock_;
    std::recursive_mutex streamLock_;
    std::atomic<FILTER_STATE> state_{State_Stopped};  // written under the state lock
    std::atomic<int> pinVersion_{1};
    // The filter's small facts, read from any thread (a streaming thread too, so never under
    // the state lock, which a Stop holds while it joins that thread). Guarded by infoMutex_,
    // which is never held while calling out.
    mutable std::mutex infoMutex_;
    REFERENCE_TIME start_ = 0;
    vex::ComPtr<IReferenceClock> clock_;
    IFilterGraph *graph_ = nullptr;    // not referenced: the graph owns the filter
    IMediaEventSink *sink_ = nullptr;  // the graph's, not referenced either
    std::u16string name_;
};

// Hooks of CBasePin:
//   CheckMediaType       required   S_OK to accept a type
//   GetMediaType(n)      optional   the pin's n-th preferred type; default VFW_S_NO_MORE_ITEMS
//   SetMediaType         optional   default stores the connection type
//   CheckConnect         optional   default refuses a peer of the same direction
//                                   (VFW_E_INVALID_DIRECTION)
//   CompleteConnect      optional   default S_OK
//   BreakConnect         optional   default S_OK; undoes CheckConnect/CompleteConnect
//   Active, Inactive     optional   called by the filter on leaving/entering the stopped state
//   Run                  optional   called by the filter on Run
class CBasePin : public CUnknown, public IPin {
public:
    CBasePin(const char *objectName, CBaseFilter *filter, const char16_t *pinName,
             PIN_DIRECTION direction);
    ~CBasePin() override;

    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;
    // A pin lives as long as its filter: its count is the filter's.
    ULONG NonDelegatingAddRef() override;
    ULONG NonDelegatingRelease() override;

    // IPin. Connect negotiates once for every output pin: the given type when it is complete;
    // else the pin's own types matching it, then the peer's; each tried with AttemptConnection.
    HRESULT Connect(IPin *receivePin, const AM_MEDIA_TYPE *mediaType) override;
    HRESULT ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *mediaType) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin **pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE *mediaType) override;
    HRESULT QueryPinInfo(PIN_INFO *info) override;
    HRESULT QueryDirection(PIN_DIRECTION *direction) override;
    HRESULT QueryId(LPWSTR *id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE *mediaType) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes **types) override;
    HRESULT QueryInternalConnections(IPin **pins, ULONG *count) override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    virtual HRESULT CheckMediaType(const CMediaType *type) = 0;
    virtual HRESULT GetMediaType(int position, CMediaType *type);
    virtual HRESULT SetMediaType(const CMediaType *type);
    virtual HRESULT CheckConnect(IPin *pin);
    virtual HRESULT CompleteConnect(IPin *receivePin);
    virtual HRESULT BreakConnect();
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME start);

    bool IsConnected() const { return connected_.Get() != nullptr; }
    IPin *GetConnected() const { return connected_.Get(); }  // not referenced
    const CMediaType &CurrentMediaType() const { return mt_; }
    PIN_DIRECTION Direction() const { return direction_; }
    const std::u16string &PinName() const { return name_; }
    CBaseFilter *Filter() const { return filter_; }
    bool IsStopped() const { return filter_->IsStopped(); }
    // "Filter.Pin" for traces.
    std::string TraceName();

protected:
    // Tries one type: own check, then the peer's ReceiveConnection, then CompleteConnect.
    HRESULT AttemptConnection(IPin *receivePin, const CMediaType &type);
    // Tries own types first (pins that prefer the peer's types set this to false).
    bool tryOwnTypesFirst_ = true;

    CBaseFilter *filter_;
    std::recursive_mutex &stateLock_;  // the filter's state lock
    // Guarded by the state lock:
    vex::ComPtr<IPin> connected_;
    CMediaType mt_;
    REFERENCE_TIME segmentStart_ = 0;
    REFERENCE_TIME segmentStop_ = 0;
    double segmentRate_ = 1.0;

private:
    HRESULT AgreeMediaType(IPin *receivePin, const AM_MEDIA_TYPE *partial);
    HRESULT TryMediaTypes(IPin *receivePin, const AM_MEDIA_TYPE *partial, IEnumMediaTypes *types);
    void DisconnectLocked();

    std::u16string name_;
    PIN_DIRECTION direction_;
    // Guards mt_ between a format change on the data path (SetMediaType, which must not take
    // the state lock) and ConnectionMediaType.
    std::mutex typeLock_;
};

namespace vex::media {
// Text of a pin or filter name in UTF-8.
std::string Narrow(const std::u16string &text);
// Copies `name` into a fixed name field, truncated and terminated.
void CopyName(WCHAR *field, int capacity, const std::u16string &name);
}  // namespace vex::media
