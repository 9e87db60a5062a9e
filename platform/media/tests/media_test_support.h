// Small helpers shared by the media runtime's tests.
#pragma once

#include <gtest/gtest.h>
#include <platform/base/error_names.h>
#include <platform/media/errors.h>
#include <platform/media/graph.h>
#include <platform/media/pins.h>
#include <platform/media/stock_filters.h>

#include <string>

namespace vex::media::test {

// Creates a graph with no outer object. If creation fails, only a non-fatal failure is recorded
// and the returned pointer can be empty, so callers that go on must be ready for that.
inline ComPtr<IGraphBuilder> NewGraph() {
    ComPtr<IGraphBuilder> graph;
    EXPECT_EQ(CreateFilterGraph(nullptr, IGraphBuilder::iid, graph.ReleaseAndGetVoidAddress()),
              S_OK);
    return graph;
}

// Works with any creation function of this shape. The outer object is always nullptr, so the
// filter is never aggregated here.
inline ComPtr<IBaseFilter> NewFilter(HRESULT (*create)(IUnknown *, REFIID, void **)) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(create(nullptr, IBaseFilter::iid, filter.ReleaseAndGetVoidAddress()), S_OK);
    return filter;
}

inline ComPtr<IBaseFilter> NewTestSource(const TestVideoFormat &format) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(CreateTestVideoSource(format, IBaseFilter::iid, filter.ReleaseAndGetVoidAddress()),
              S_OK);
    return filter;
}

// Looks the pin up by name through FindPin. On failure the expectation is tagged "no pin", and the
// caller gets whatever pointer FindPin left.
inline ComPtr<IPin> Pin(IBaseFilter *filter, const char16_t *name) {
    ComPtr<IPin> pin;
    EXPECT_EQ(filter->FindPin(name, pin.ReleaseAndGetAddressOf()), S_OK) << "no pin";
    return pin;
}

// Both counts start at -1, so a pin that exposes no IPinCounters shows as -1/-1 and fails any test
// comparing against real counts.
struct Counters {
    LONGLONG passed = -1;
    LONGLONG dropped = -1;
};

// Fills the counts only when the pin answers IPinCounters. The result of GetCounters itself is not
// looked at.
inline Counters CountersOf(IPin *pin) {
    Counters c;
    ComPtr<IPinCounters> counters;
    if (SUCCEEDED(pin->QueryInterface(IPinCounters::iid, counters.ReleaseAndGetVoidAddress())))
        counters->GetCounters(&c.passed, &c.dropped);
    return c;
}

template <class I>
ComPtr<I> As(IUnknown *object) {
    ComPtr<I> out;
    EXPECT_EQ(object->QueryInterface(I::iid, out.ReleaseAndGetVoidAddress()), S_OK);
    return out;
}

// Run and Pause answer S_FALSE while renderers still wait for their first sample.
inline bool Started(HRESULT hr) {
    return hr == S_OK || hr == S_FALSE;
}

inline std::string Name(HRESULT hr) {
    return HresultName(hr);
}

}  // namespace vex::media::test
