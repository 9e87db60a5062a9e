// The graph manager answers IVideoWindow, IBasicVideo and IBasicAudio itself and forwards each
// call to the graph's filters that implement the interface: the first one (in the order the
// filters were added) for video and for reading audio settings, every one for setting the
// volume and balance. Without such a filter the video calls answer E_NOINTERFACE and the
// audio calls E_NOTIMPL, as the platform does. The calls run without the graph lock, so a
// renderer may call back into the graph.
#include <platform/base/exception_barrier.h>

#include "filter_graph.h"

namespace vex::media {

std::vector<ComPtr<IUnknown>> FilterGraph::FiltersAnswering(REFIID riid) {
    std::vector<ComPtr<IUnknown>> found;
    std::lock_guard lock(graphLock_);
    for (const Entry &e : filters_) {
        ComPtr<IUnknown> itf;
        if (SUCCEEDED(e.filter->QueryInterface(riid, itf.ReleaseAndGetVoidAddress())))
            found.push_back(itf);
    }
    return found;
}

namespace {

template <class Interface>
constexpr HRESULT kNoRenderer = E_NOINTERFACE;
template <>
constexpr HRESULT kNoRenderer<IBasicAudio> = E_NOTIMPL;

}  // namespace

#define VEX_GRAPH_DECLARE(Interface, Method, Params, Args)                            \
    HRESULT FilterGraph::Method Params {                                              \
        return ExceptionBarrier([&] {                                                 \
            const auto found = FiltersAnswering(Interface::iid);                      \
            if (found.empty()) return kNoRenderer<Interface>;                         \
            return static_cast<Interface *>(static_cast<void *>(found.front().Get())) \
                ->Method Args;                                                        \
        });                                                                           \
    }
#include "graph_forwarding.inc"
#undef VEX_GRAPH_DECLARE

namespace {

template <class Set>
HRESULT SetOnEvery(const std::vector<ComPtr<IUnknown>> &found, Set &&set) {
    if (found.empty()) return kNoRenderer<IBasicAudio>;
    HRESULT result = S_OK;
    for (const auto &itf : found) {
        const HRESULT hr = set(static_cast<IBasicAudio *>(static_cast<void *>(itf.Get())));
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

}  // namespace

HRESULT FilterGraph::put_Volume(LONG volume) {
    return ExceptionBarrier([&] {
        return SetOnEvery(FiltersAnswering(IBasicAudio::iid),
                          [&](IBasicAudio *audio) { return audio->put_Volume(volume); });
    });
}

HRESULT FilterGraph::put_Balance(LONG balance) {
    return ExceptionBarrier([&] {
        return SetOnEvery(FiltersAnswering(IBasicAudio::iid),
                          [&](IBasicAudio *audio) { return audio->put_Balance(balance); });
    });
}

}  // namespace vex::media
