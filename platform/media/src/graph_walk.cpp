/*
 * Helpers that walk a filter graph: they list a graph's filters or a filter's pins, and ask a pin
 * for its direction, owner, peer and name. Each returns owning ComPtrs or plain values. A null
 * argument or a failed enumeration gives an empty result rather than an error.
 */
#include <platform/base/text.h>
#include <platform/media/graph_walk.h>

namespace vex::media {

std::vector<ComPtr<IBaseFilter>> FiltersOf(IFilterGraph *graph) {
    std::vector<ComPtr<IBaseFilter>> filters;
    ComPtr<IEnumFilters> e;
    if (!graph || FAILED(graph->EnumFilters(e.ReleaseAndGetAddressOf())) || !e) return filters;
    ComPtr<IBaseFilter> f;
    while (e->Next(1, f.ReleaseAndGetAddressOf(), nullptr) == S_OK && f) filters.push_back(f);
    return filters;
}

std::vector<ComPtr<IPin>> PinsOf(IBaseFilter *filter) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> e;
    if (!filter || FAILED(filter->EnumPins(e.ReleaseAndGetAddressOf())) || !e) return pins;
    ComPtr<IPin> pin;
    while (e->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK && pin) pins.push_back(pin);
    return pins;
}

std::vector<ComPtr<IPin>> FreePinsOf(IBaseFilter *filter, PIN_DIRECTION direction) {
    std::vector<ComPtr<IPin>> free;
    for (auto &pin : PinsOf(filter))
        if (DirectionOf(pin.Get()) == direction && !PeerOf(pin.Get())) free.push_back(pin);
    return free;
}

PIN_DIRECTION DirectionOf(IPin *pin) {
    PIN_DIRECTION d = PINDIR_INPUT;
    // If QueryDirection fails, d keeps PINDIR_INPUT, so such a pin counts as an input.
    pin->QueryDirection(&d);
    return d;
}

ComPtr<IBaseFilter> OwnerOf(IPin *pin) {
    PIN_INFO info{};
    ComPtr<IBaseFilter> owner;
    // QueryPinInfo hands back pFilter with a reference already added, so Attach takes it over
    // without another AddRef.
    if (SUCCEEDED(pin->QueryPinInfo(&info))) owner.Attach(info.pFilter);
    return owner;
}

ComPtr<IPin> PeerOf(IPin *pin) {
    ComPtr<IPin> peer;
    if (FAILED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf()))) peer.Reset();
    return peer;
}

std::u16string PinName(IPin *pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return {};
    // Drops the filter reference that QueryPinInfo added, since only the name is wanted.
    if (info.pFilter) info.pFilter->Release();
    return std::u16string(WideView(info.achName));
}

// A renderer here is a filter with at least one connected input and no connected output.
// Unconnected pins are ignored, so a filter with no connections returns false.
bool IsRendererFilter(IBaseFilter *filter) {
    bool input = false;
    for (const auto &pin : PinsOf(filter)) {
        if (!PeerOf(pin.Get())) continue;
        if (DirectionOf(pin.Get()) == PINDIR_OUTPUT) return false;
        input = true;
    }
    return input;
}

}  // namespace vex::media
