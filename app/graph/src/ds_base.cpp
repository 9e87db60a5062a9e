/*
 * Helpers for assembling DirectShow graphs: finding a device filter by its catalogue name or
 * CLSID, choosing pins by direction, index, name or pin category, connecting two filters, tearing
 * down everything downstream of a filter, and saving a graph to a compound file. Pin lookups all
 * walk the list built by Pins. Every IPin or IBaseFilter they return carries a reference that the
 * caller must release.
 */
#include <app/graph/ds_base.h>
#include <platform/base/text.h>
#include <platform/com/bstr.h>
#include <platform/com/runtime.h>
#include <platform/com/variant.h>
#include <platform/media/device_enum.h>
#include <platform/media/guids.h>
#include <platform/storage/storage.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using vex::ComPtr;

namespace {

// Maps a pin-name alias beginning with an underscore to the pin category its pins report. The
// third field limits the match to input pins.
struct PseudoCategory {
    std::u16string_view name;
    GUID category;
    bool inputOnly;
};
const PseudoCategory kPseudoCategories[] = {
    {u"_ANALOGVIDEOIN", PIN_CATEGORY_ANALOGVIDEOIN, true},
    {u"_CAPTURE", PIN_CATEGORY_CAPTURE, false},
    {u"_PREVIEW", PIN_CATEGORY_PREVIEW, false},
    {u"_VBI", PIN_CATEGORY_VBI, false},
    {u"_CC", PIN_CATEGORY_CC, false},
    {u"_VIDEOPORT", PIN_CATEGORY_VIDEOPORT, false},
};

// The pins of a filter, each with a reference, in enumeration order.
std::vector<ComPtr<IPin>> Pins(IBaseFilter *filter) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> e;
    if (!filter || FAILED(filter->EnumPins(e.ReleaseAndGetAddressOf())) || !e) return pins;
    e->Reset();
    ComPtr<IPin> pin;
    while (e->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) pins.push_back(pin);
    return pins;
}

bool DirectionIs(IPin *pin, PIN_DIRECTION direction) {
    PIN_DIRECTION d;
    return SUCCEEDED(pin->QueryDirection(&d)) && d == direction;
}

std::u16string NameOf(IPin *pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return {};
    // QueryPinInfo adds a reference to the owning filter, and only the name is kept here, so it is
    // released.
    if (info.pFilter) info.pFilter->Release();
    return info.achName;
}

ComPtr<IBaseFilter> FilterOf(IPin *pin) {
    PIN_INFO info{};
    ComPtr<IBaseFilter> filter;
    // Attach takes over the reference QueryPinInfo added, so the returned pointer owns the filter.
    if (SUCCEEDED(pin->QueryPinInfo(&info))) filter.Attach(info.pFilter);
    return filter;
}

}  // namespace

CDSBase::~CDSBase() = default;

// Walks the devices of `category` and reads each one's FriendlyName, or its CLSID string when
// byClsid is set. The entry returned is the one whose text equals `name` ignoring case.
// `occurrence` is zero-based: with two identical devices, 1 selects the second.
IBaseFilter *CDSBase::FindDeviceFilter(REFCLSID category, BOOL byClsid, LPCWSTR name,
                                       int occurrence) {
    if (!name) return nullptr;
    ComPtr<IEnumMoniker> monikers;
    {
        ComPtr<ICreateDevEnum> devices;
        if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                    ICreateDevEnum::iid, devices.ReleaseAndGetVoidAddress())))
            return nullptr;
        if (devices->CreateClassEnumerator(category, monikers.ReleaseAndGetAddressOf(), 0) !=
                S_OK ||
            !monikers)
            return nullptr;
    }
    monikers->Reset();
    // Starts at -1 so that the first match increments it to 0.
    int count = -1;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        std::u16string text;
        ComPtr<IPropertyBag> bag;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IPropertyBag::iid,
                                             bag.ReleaseAndGetVoidAddress()))) {
            VARIANT value;
            VariantInit(&value);
            // Setting the type to VT_BSTR asks the property bag for a string value.
            value.vt = VT_BSTR;
            if (SUCCEEDED(bag->Read(byClsid ? u"CLSID" : u"FriendlyName", &value, nullptr)) &&
                value.vt == VT_BSTR && value.bstrVal)
                text = value.bstrVal;
            VariantClear(&value);
        }
        if (!vex::EqualsNoCase(text, name)) continue;
        if (++count != occurrence) continue;
        void *filter = nullptr;
        // When the chosen device fails to bind, the search stops and returns null instead of
        // trying later matches.
        if (FAILED(moniker->BindToObject(nullptr, nullptr, IBaseFilter::iid, &filter)))
            return nullptr;
        return static_cast<IBaseFilter *>(filter);
    }
    return nullptr;
}

// `index` counts only pins of the requested direction. For pins In, Out, In, input index 1 is the
// third pin.
IPin *CDSBase::GetPinByIndex(IBaseFilter *filter, PIN_DIRECTION direction, int index) {
    int count = 0;
    for (ComPtr<IPin> &pin : Pins(filter)) {
        if (!DirectionIs(pin.Get(), direction)) continue;
        if (count++ == index) return pin.Detach();
    }
    return nullptr;
}

IPin *CDSBase::GetUnconnectedPin(IBaseFilter *filter, PIN_DIRECTION direction) {
    for (ComPtr<IPin> &pin : Pins(filter)) {
        if (!DirectionIs(pin.Get(), direction)) continue;
        ComPtr<IPin> peer;
        // A pin with a peer is skipped. A pin whose ConnectedTo fails counts as free.
        if (SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer) continue;
        return pin.Detach();
    }
    return nullptr;
}

bool CDSBase::IsPinOfCategory(IPin *pin, LPCWSTR pseudoName) {
    if (!pin || !pseudoName) return false;
    const PseudoCategory *wanted = nullptr;
    for (const PseudoCategory &c : kPseudoCategories)
        if (c.name == pseudoName) wanted = &c;
    if (!wanted) return false;
    ComPtr<IKsPropertySet> properties;
    if (FAILED(pin->QueryInterface(IKsPropertySet::iid, properties.ReleaseAndGetVoidAddress())))
        return false;
    GUID category{};
    DWORD returned = 0;
    // The category is read from the pin's own property set. Pins that do not expose one never
    // match an alias.
    if (FAILED(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                               sizeof category, &returned)))
        return false;
    if (category != wanted->category) return false;
    return !wanted->inputOnly || DirectionIs(pin, PINDIR_INPUT);
}

// An underscore name first tries the pin-category test. Every name is then compared with the pin's
// name ignoring case. A leading '?' drops the first character of both names before comparing, so
// "?ut" matches "Out". A pin with an empty name never matches such a pattern.
IPin *CDSBase::FindPinByName(IBaseFilter *filter, LPCWSTR name) {
    if (!filter || !name) return nullptr;
    const std::u16string_view wanted(name);
    for (ComPtr<IPin> &pin : Pins(filter)) {
        if (!wanted.empty() && wanted[0] == u'_' && IsPinOfCategory(pin.Get(), name))
            return pin.Detach();
        std::u16string_view own;
        const std::u16string pinName = NameOf(pin.Get());
        own = pinName;
        std::u16string_view want = wanted;
        if (!want.empty() && want[0] == u'?') {
            want.remove_prefix(1);
            if (own.empty()) continue;
            own.remove_prefix(1);
        }
        if (vex::EqualsNoCase(own, want)) return pin.Detach();
    }
    return nullptr;
}

// Picks the pins by name, or the first unconnected output and input when the name is null. It then
// connects them directly with no media type. Without directOnly, a direct attempt that does not
// return S_OK falls back to graph->Connect, which may insert intermediate filters. With
// directOnly, the direct result is returned even if it is a success code other than S_OK.
HRESULT CDSBase::ConnectFilters(IGraphBuilder *graph, IBaseFilter *up, LPCWSTR upPin,
                                IBaseFilter *down, LPCWSTR downPin, BOOL directOnly) {
    if (!graph || !up || !down) return E_FAIL;
    ComPtr<IPin> out, in;
    if (upPin) {
        out.Attach(FindPinByName(up, upPin));
        if (!out) {
            // When no pin matches by name or category, the string is tried as a pin id through the
            // filter's FindPin, and that call's failure code is returned.
            const HRESULT hr = up->FindPin(upPin, out.ReleaseAndGetAddressOf());
            if (FAILED(hr)) return hr;
        }
    } else {
        out.Attach(GetUnconnectedPin(up, PINDIR_OUTPUT));
    }
    if (!out) return E_FAIL;
    if (downPin) {
        in.Attach(FindPinByName(down, downPin));
        // On the downstream side, a FindPin failure becomes E_FAIL instead of FindPin's own code.
        if (!in && FAILED(down->FindPin(downPin, in.ReleaseAndGetAddressOf()))) return E_FAIL;
    } else {
        in.Attach(GetUnconnectedPin(down, PINDIR_INPUT));
    }
    if (!in) return E_FAIL;

    // Free both pins, and the pins they were connected to, so that no connection is left
    // known to one side only.
    for (IPin *pin : {out.Get(), in.Get()}) {
        ComPtr<IPin> peer;
        if (SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer) {
            graph->Disconnect(peer.Get());
            graph->Disconnect(pin);
        }
    }
    const HRESULT direct = graph->ConnectDirect(out.Get(), in.Get(), nullptr);
    if (direct == S_OK || directOnly) return direct;
    return graph->Connect(out.Get(), in.Get());
}

// Walks the crossbar's pins on one side and counts those whose physical type equals
// `physicalType`, returning the match numbered `occurrence` (zero-based). The crossbar index i is
// used as the direction-relative pin index of GetPinByIndex. `*index` is written at every match,
// so after a miss it holds the last matching index seen.
IPin *CDSBase::FindCrossbarPin(IBaseFilter *crossbar, LONG physicalType, PIN_DIRECTION direction,
                               LONG *index, int occurrence) {
    if (!crossbar || (direction != PINDIR_INPUT && direction != PINDIR_OUTPUT)) return nullptr;
    ComPtr<IAMCrossbar> routes;
    if (FAILED(crossbar->QueryInterface(IAMCrossbar::iid, routes.ReleaseAndGetVoidAddress())))
        return nullptr;
    LONG outputs = 0, inputs = 0;
    if (FAILED(routes->get_PinCounts(&outputs, &inputs))) return nullptr;
    const bool isInput = direction == PINDIR_INPUT;
    const LONG count = isInput ? inputs : outputs;
    int matches = 0;
    ComPtr<IPin> found;
    for (LONG i = 0; i < count; ++i) {
        LONG related = 0, type = 0;
        if (FAILED(routes->get_CrossbarPinInfo(isInput ? TRUE : FALSE, i, &related, &type)) ||
            type != physicalType)
            continue;
        if (index) *index = i;
        found.Attach(GetPinByIndex(crossbar, direction, static_cast<int>(i)));
        if (matches++ == occurrence) return found.Detach();
    }
    return nullptr;
}

// Depth first, it removes every filter reachable through this filter's connected pins,
// disconnecting both ends of each link before removing the filter behind it. With removeSelf, the
// filter itself is removed and one reference to it is released, so the caller hands over its
// reference.
void CDSBase::RemoveDownstream(IBaseFilter *filter, IGraphBuilder *graph, BOOL removeSelf) {
    if (!filter || !graph) return;
    for (ComPtr<IPin> &pin : Pins(filter)) {
        ComPtr<IPin> far;
        if (FAILED(pin->ConnectedTo(far.ReleaseAndGetAddressOf())) || !far) continue;
        // Only links leading to an input pin are followed, so the walk never climbs back upstream.
        if (!DirectionIs(far.Get(), PINDIR_INPUT)) continue;
        ComPtr<IBaseFilter> next = FilterOf(far.Get());
        if (!next) continue;
        RemoveDownstream(next.Get(), graph, FALSE);
        graph->Disconnect(far.Get());
        graph->Disconnect(pin.Get());
        graph->RemoveFilter(next.Get());
    }
    if (removeSelf) {
        graph->RemoveFilter(filter);
        filter->Release();
    }
}

HRESULT CDSBase::SaveGraphFile(IGraphBuilder *graph, LPCWSTR path) {
    if (!graph || !path) return E_POINTER;
    ComPtr<IStorage> storage;
    // STGM_CREATE replaces an existing file. Because the storage is transacted, nothing reaches
    // the file until the Commit at the end.
    HRESULT hr = StgCreateDocfile(
        path, STGM_CREATE | STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
        storage.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<IStream> stream;
    hr = storage->CreateStream(u"ActiveMovieGraph", STGM_WRITE | STGM_CREATE | STGM_SHARE_EXCLUSIVE,
                               0, 0, stream.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<IPersistStream> persist;
    hr = graph->QueryInterface(IPersistStream::iid, persist.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return hr;
    // TRUE clears the graph's dirty flag after a successful save.
    hr = persist->Save(stream.Get(), TRUE);
    if (FAILED(hr)) return hr;
    return storage->Commit(0);
}
