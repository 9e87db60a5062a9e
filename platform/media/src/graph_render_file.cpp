// IGraphBuilder::AddSourceFilter and RenderFile: the source filter that reads a file is chosen
// by its bytes or its extension (file_source_choice.h), added under the file's name (or the
// name given), loaded with the file, and for RenderFile every output pin is rendered.
#include <platform/base/exception_barrier.h>
#include <platform/com/runtime.h>
#include <platform/media/base_filter.h>
#include <platform/media/errors.h>
#include <platform/media/graph_walk.h>
#include <platform/media/trace.h>

#include "file_source_choice.h"
#include "filter_graph.h"
#include "intelligent_connect.h"

namespace vex::media {

// Steps run in a fixed order: choose the source, create it, add it to the graph, then load the
// file. A creation failure leaves the graph untouched, and a Load failure removes the filter
// again. *filter is cleared first, so the caller sees null on every failure after the pointer
// check.
HRESULT FilterGraph::AddSourceFilter(LPCWSTR file, LPCWSTR filterName, IBaseFilter **filter) {
    if (!file || !filter) return E_POINTER;
    *filter = nullptr;
    return ExceptionBarrier([&] {
        detail::FileSourceChoice choice;
        // A failed choice is traced and returned as it is, before any filter is created.
        HRESULT hr = detail::ChooseFileSource(file, choice);
        if (FAILED(hr)) {
            kMediaTrace.Call(hr, "IGraphBuilder::AddSourceFilter", Narrow(std::u16string(file)));
            return hr;
        }
        ComPtr<IBaseFilter> source;
        ComPtr<IFileSourceFilter> loader;
        // Failing to create the filter and a filter without IFileSourceFilter are both reported as
        // VFW_E_CANNOT_LOAD_SOURCE_FILTER.
        if (FAILED(CoCreateInstance(choice.source, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::iid,
                                    source.ReleaseAndGetVoidAddress())) ||
            FAILED(
                source->QueryInterface(IFileSourceFilter::iid, loader.ReleaseAndGetVoidAddress())))
            return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
        // The filter joins the graph before Load, under filterName when given and otherwise under
        // the file path.
        hr = AddFilter(source.Get(), filterName ? filterName : file);
        if (FAILED(hr)) return hr;
        AM_MEDIA_TYPE type{};
        type.majortype = choice.majorType;
        type.subtype = choice.subtype;
        // A majorType of GUID_NULL means the choice carries no media type, so Load gets null
        // rather than a type of empty GUIDs.
        hr = loader->Load(file, choice.majorType == GUID_NULL ? nullptr : &type);
        if (FAILED(hr)) {
            // Undoes the AddFilter so that a failed load leaves the graph as it was.
            // RemoveFilter's own result is ignored, so Load's failure is what the caller gets.
            RemoveFilter(source.Get());
            return hr;
        }
        kMediaTrace.Call(S_OK, "IGraphBuilder::AddSourceFilter", Narrow(std::u16string(file)));
        *filter = source.Detach();
        return S_OK;
    });
}

HRESULT FilterGraph::RenderFile(LPCWSTR file, LPCWSTR playList) {
    if (!file) return E_POINTER;
    // A null or empty playList is accepted; any other text is refused.
    if (playList && *playList) return E_INVALIDARG;  // reserved
    return ExceptionBarrier([&] {
        ComPtr<IBaseFilter> source;
        // The file path is also used as the filter name.
        HRESULT hr = AddSourceFilter(file, file, source.ReleaseAndGetAddressOf());
        if (FAILED(hr)) return hr;
        std::size_t outputs = 0, rendered = 0;
        bool partial = false;
        for (const auto &pin : PinsOf(source.Get())) {
            if (DirectionOf(pin.Get()) != PINDIR_OUTPUT) continue;
            ++outputs;
            // Any success counts as rendered, but only S_OK counts as a full render. For example,
            // with two outputs where one gives S_OK and one fails, rendered is 1 and partial is
            // true, so the result is VFW_S_PARTIAL_RENDER.
            hr = detail::RenderPin(this, pin.Get());
            if (SUCCEEDED(hr)) ++rendered;
            if (hr != S_OK) partial = true;
        }
        if (rendered == 0) {
            RemoveFilter(source.Get());
            // hr is the last pin's failure. If there are no output pins, hr is still the S_OK from
            // AddSourceFilter, so VFW_E_CANNOT_RENDER is returned instead. In both cases the
            // source filter has already been taken out of the graph.
            hr = outputs == 0 || hr == S_OK ? VFW_E_CANNOT_RENDER : hr;
            kMediaTrace.Call(hr, "IGraphBuilder::RenderFile", Narrow(std::u16string(file)));
            return hr;
        }
        hr = partial ? VFW_S_PARTIAL_RENDER : S_OK;
        kMediaTrace.Call(hr, "IGraphBuilder::RenderFile", Narrow(std::u16string(file)));
        return hr;
    });
}

// Same as the two-argument form with no playlist.
HRESULT FilterGraph::RenderFile(BSTR file) {
    return RenderFile(file, nullptr);
}

}  // namespace vex::media
