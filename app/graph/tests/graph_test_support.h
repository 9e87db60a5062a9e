// The graph layer's tests run against the card stand-in and the stock filters, with a card
// state folder and a registry of their own.
#pragma once

#include <gtest/gtest.h>
#include <platform/card/card_devices.h>
#include <platform/com/runtime.h>
#include <platform/media/graph.h>
#include <platform/media/stock_filters.h>
#include <platform/testing/temp_folder.h>

namespace graph_test {

using vex::ComPtr;

// Each test gets its own COM apartment, registered media and card classes, and a temporary folder
// that both the card state and the registry are redirected into.
class GraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        // SetUp runs after the members below are constructed, so registration already sees both
        // environment variables pointing at the temporary folder.
        vex::media::RegisterMediaClasses();
        vex::card::RegisterCardDevices();
    }
    // TearDown runs before the member destructors, so COM is shut down before the environment is
    // restored and the folder removed.
    void TearDown() override { CoUninitialize(); }

    void ChangeCard(int index, const std::function<void(vex::card::CardState &)> &change) {
        vex::card::StateStore(folder.path().string()).Update([&](vex::card::CardTable &t) {
            // A card index with no state yet gets a default CardState before the change is
            // applied.
            if (!t.Find(index)) t.cards[index] = vex::card::CardState{};
            change(*t.Find(index));
            return true;
        });
    }

    // Declared before the two ScopedEnv members, so it is built before them and destroyed after
    // them.
    vex::testing::TempFolder folder;
    vex::testing::ScopedEnv cardDir{"VEX_CARD_DIR", folder.path().string()};
    vex::testing::ScopedEnv registryDir{"VEX_REGISTRY_DIR", folder.path().string()};
};

inline ComPtr<IGraphBuilder> NewGraph() {
    ComPtr<IGraphBuilder> graph;
    EXPECT_EQ(vex::media::CreateFilterGraph(nullptr, IGraphBuilder::iid,
                                            graph.ReleaseAndGetVoidAddress()),
              S_OK);
    return graph;
}

inline ComPtr<IBaseFilter> Stock(HRESULT (*create)(IUnknown *, REFIID, void **)) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(create(nullptr, IBaseFilter::iid, filter.ReleaseAndGetVoidAddress()), S_OK);
    return filter;
}

inline std::u16string PinName(IPin *pin) {
    // A null pin gives a readable placeholder instead of failing.
    if (!pin) return u"(none)";
    PIN_INFO info{};
    pin->QueryPinInfo(&info);
    // QueryPinInfo returns the owning filter with a reference that must be released, or the filter
    // would leak.
    if (info.pFilter) info.pFilter->Release();
    return info.achName;
}

inline std::vector<std::u16string> FilterNames(IGraphBuilder *graph) {
    std::vector<std::u16string> names;
    ComPtr<IEnumFilters> e;
    graph->EnumFilters(e.ReleaseAndGetAddressOf());
    ComPtr<IBaseFilter> f;
    while (e->Next(1, f.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        FILTER_INFO info{};
        f->QueryFilterInfo(&info);
        // QueryFilterInfo likewise returns the graph with a reference that must be released.
        if (info.pGraph) info.pGraph->Release();
        names.emplace_back(info.achName);
    }
    return names;
}

inline bool Connected(IPin *pin) {
    ComPtr<IPin> peer;
    // Both a successful HRESULT and a non-null peer are required; the ComPtr releases the peer
    // when it goes out of scope.
    return SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer;
}

}  // namespace graph_test
