#include "intelligent_connect.h"

#include <platform/base/exception_barrier.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/errors.h>
#include <platform/media/filter_mapper.h>
#include <platform/media/graph_walk.h>
#include <platform/media/media_type.h>
#include <platform/media/trace.h>

#include <algorithm>
#include <vector>

namespace vex::media::detail {
namespace {

constexpr int kMaxIntermediates = 2;  // Connect: converters in a row
constexpr int kMaxRenderDepth = 4;    // Render: filters in a row before a renderer

using TypeList = std::vector<std::pair<GUID, GUID>>;

// The (major, minor) pairs an output pin offers; a wildcard when it offers none.
TypeList OfferedTypes(IPin *pin) {
    TypeList types;
    ComPtr<IEnumMediaTypes> e;
    if (SUCCEEDED(pin->EnumMediaTypes(e.ReleaseAndGetAddressOf())) && e) {
        AM_MEDIA_TYPE *mt = nullptr;
        while (e->Next(1, &mt, nullptr) == S_OK && mt) {
            const std::pair<GUID, GUID> pair{mt->majortype, mt->subtype};
            if (std::find(types.begin(), types.end(), pair) == types.end()) types.push_back(pair);
            DeleteMediaType(mt);
            mt = nullptr;
        }
    }
    if (types.empty()) types.emplace_back(GUID_NULL, GUID_NULL);
    return types;
}

// Failures that no intermediate filter can mend.
bool Structural(HRESULT hr) {
    return hr == E_POINTER || hr == VFW_E_NOT_IN_GRAPH || hr == VFW_E_NOT_STOPPED ||
           hr == VFW_E_ALREADY_CONNECTED || hr == VFW_E_INVALID_DIRECTION;
}

// The filters of the graph except those given, in the graph's order.
std::vector<ComPtr<IBaseFilter>> GraphFilters(IGraphBuilder *graph, IBaseFilter *a,
                                              IBaseFilter *b) {
    auto filters = FiltersOf(graph);
    std::erase_if(filters, [&](const auto &f) { return f.Get() == a || f.Get() == b; });
    return filters;
}

ComPtr<IBaseFilter> Make(const RegisteredFilter &candidate) {
    ComPtr<IBaseFilter> filter;
    CoCreateInstance(candidate.clsid, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::iid,
                     filter.ReleaseAndGetVoidAddress());
    return filter;
}

HRESULT Connect(IGraphBuilder *graph, IPin *output, IPin *input, int depth);
HRESULT Render(IGraphBuilder *graph, IPin *output, int depth);

// Tries to reach input from output through `filter`; undoes its connections when it fails.
bool Through(IGraphBuilder *graph, IBaseFilter *filter, IPin *output, IPin *input, int depth) {
    for (auto &in : FreePinsOf(filter, PINDIR_INPUT)) {
        if (FAILED(graph->ConnectDirect(output, in.Get(), nullptr))) continue;
        for (auto &out : FreePinsOf(filter, PINDIR_OUTPUT))
            if (SUCCEEDED(Connect(graph, out.Get(), input, depth + 1))) return true;
        graph->Disconnect(output);
        graph->Disconnect(in.Get());
    }
    return false;
}

// Tries a registered filter between output and input; leaves the graph as it was when it fails.
bool TryThrough(IGraphBuilder *graph, const RegisteredFilter &candidate, IPin *output, IPin *input,
                int depth) {
    ComPtr<IBaseFilter> filter = Make(candidate);
    if (!filter) return false;
    if (FAILED(graph->AddFilter(filter.Get(), candidate.friendlyName.c_str()))) return false;
    if (Through(graph, filter.Get(), output, input, depth)) return true;
    graph->RemoveFilter(filter.Get());
    return false;
}

HRESULT Connect(IGraphBuilder *graph, IPin *output, IPin *input, int depth) {
    const HRESULT direct = graph->ConnectDirect(output, input, nullptr);
    if (SUCCEEDED(direct) || Structural(direct) || depth >= kMaxIntermediates) return direct;
    // Filters already in the graph first, then registered ones by merit.
    for (auto &filter : GraphFilters(graph, OwnerOf(output).Get(), OwnerOf(input).Get()))
        if (Through(graph, filter.Get(), output, input, depth)) return S_OK;
    const auto candidates =
        MatchingFilters(MERIT_DO_NOT_USE + 1, true, OfferedTypes(output), false, true, {});
    for (const auto &candidate : candidates) {
        if (TryThrough(graph, candidate, output, input, depth)) {
            kMediaTrace.Write("intelligent connect: through \"",
                              Utf16ToUtf8(candidate.friendlyName), "\"");
            return S_OK;
        }
    }
    return VFW_E_CANNOT_CONNECT;
}

// Renders output into `filter`: a filter whose outputs are all connected (a renderer, or a
// multiplexer already writing to its file) ends the branch; its free outputs are rendered in
// turn. Undoes the connection when nothing could be rendered.
HRESULT RenderInto(IGraphBuilder *graph, IBaseFilter *filter, IPin *output, int depth) {
    for (auto &in : FreePinsOf(filter, PINDIR_INPUT)) {
        if (FAILED(graph->ConnectDirect(output, in.Get(), nullptr))) continue;
        const auto outputs = FreePinsOf(filter, PINDIR_OUTPUT);
        if (outputs.empty()) return S_OK;
        int rendered = 0, failed = 0;
        for (auto &out : outputs)
            (SUCCEEDED(Render(graph, out.Get(), depth + 1)) ? rendered : failed)++;
        if (rendered > 0) return failed > 0 ? VFW_S_PARTIAL_RENDER : S_OK;
        graph->Disconnect(output);
        graph->Disconnect(in.Get());
        break;
    }
    return VFW_E_CANNOT_RENDER;
}

HRESULT Render(IGraphBuilder *graph, IPin *output, int depth) {
    if (depth >= kMaxRenderDepth) return VFW_E_CANNOT_RENDER;
    for (auto &filter : GraphFilters(graph, OwnerOf(output).Get(), nullptr)) {
        const HRESULT hr = RenderInto(graph, filter.Get(), output, depth);
        if (SUCCEEDED(hr)) return hr;
    }
    const auto candidates =
        MatchingFilters(MERIT_DO_NOT_USE + 1, true, OfferedTypes(output), false, false, {});
    for (const auto &candidate : candidates) {
        ComPtr<IBaseFilter> filter = Make(candidate);
        if (!filter || FAILED(graph->AddFilter(filter.Get(), candidate.friendlyName.c_str())))
            continue;
        const HRESULT hr = RenderInto(graph, filter.Get(), output, depth);
        if (SUCCEEDED(hr)) return hr;
        graph->RemoveFilter(filter.Get());
    }
    return VFW_E_CANNOT_RENDER;
}

}  // namespace

HRESULT ConnectThroughFilters(IGraphBuilder *graph, IPin *output, IPin *input) {
    if (!graph || !output || !input) return E_POINTER;
    return ExceptionBarrier([&] { return Connect(graph, output, input, 0); });
}

HRESULT RenderPin(IGraphBuilder *graph, IPin *output) {
    if (!graph || !output) return E_POINTER;
    return ExceptionBarrier([&] { return Render(graph, output, 0); });
}

}  // namespace vex::media::detail
