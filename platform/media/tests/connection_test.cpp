// Filters in a graph: names, connections and the refusals a graph user sees.
#include <platform/media/allocator.h>
#include <platform/media/testing/counting_sink.h>

#include "media_test_support.h"

namespace vex::media::test {
namespace {

TestVideoFormat Yuy2Format() {
    TestVideoFormat f;
    f.width = 64;
    f.height = 32;
    return f;
}

// Three null renderers share a name: the second is renamed with a " 0001" suffix and the add
// returns VFW_S_DUPLICATE_NAME, while a null name becomes "0001" on its own. Adding a filter that
// is already in the graph is refused with E_INVALIDARG, even under a new name.
TEST(GraphFilters, NamesAreMadeUniqueAndFound) {
    auto graph = NewGraph();
    auto a = NewFilter(CreateNullRenderer), b = NewFilter(CreateNullRenderer),
         c = NewFilter(CreateNullRenderer);
    EXPECT_EQ(graph->AddFilter(a.Get(), u"Null Renderer"), S_OK);
    EXPECT_EQ(graph->AddFilter(b.Get(), u"Null Renderer"), VFW_S_DUPLICATE_NAME);
    EXPECT_EQ(graph->AddFilter(c.Get(), nullptr), S_OK);
    EXPECT_EQ(graph->AddFilter(a.Get(), u"again"), E_INVALIDARG);

    // QueryFilterInfo returns a graph pointer that the test releases, so every successful call
    // here is paired with a Release on pGraph.
    FILTER_INFO info{};
    ASSERT_EQ(b->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), u"Null Renderer 0001");
    EXPECT_EQ(info.pGraph != nullptr, true);
    info.pGraph->Release();
    ASSERT_EQ(c->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), u"0001");
    info.pGraph->Release();

    ComPtr<IBaseFilter> found;
    ASSERT_EQ(graph->FindFilterByName(u"Null Renderer 0001", found.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(found.Get(), b.Get());
    EXPECT_EQ(graph->FindFilterByName(u"nothing", found.ReleaseAndGetAddressOf()), VFW_E_NOT_FOUND);

    // Next is asked for four filters while the graph holds three, so it returns S_FALSE with
    // fetched at 3. Each fetched pointer carries a reference that is released in the loop.
    ComPtr<IEnumFilters> e;
    ASSERT_EQ(graph->EnumFilters(e.ReleaseAndGetAddressOf()), S_OK);
    IBaseFilter *list[4] = {};
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(4, list, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 3u);
    for (ULONG i = 0; i < fetched; ++i) list[i]->Release();

    // Removal clears the filter's graph pointer. A second removal of the same filter reports
    // VFW_E_NOT_FOUND rather than succeeding quietly.
    EXPECT_EQ(graph->RemoveFilter(b.Get()), S_OK);
    EXPECT_EQ(graph->RemoveFilter(b.Get()), VFW_E_NOT_FOUND);
    ASSERT_EQ(b->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.pGraph, nullptr);
}

// source -> tee -> renderer, with the pins a case needs.
struct TeeGraph {
    // Fields initialize in declaration order, so every graph and filter exists before the
    // constructor body adds three of them; outside stays out so one case can reach
    // VFW_E_NOT_IN_GRAPH.
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> source = NewTestSource(Yuy2Format());
    ComPtr<IBaseFilter> tee = NewFilter(CreateSmartTee);
    ComPtr<IBaseFilter> renderer = NewFilter(CreateNullRenderer);
    ComPtr<IBaseFilter> outside = NewFilter(CreateNullRenderer);  // never added to the graph
    TeeGraph() {
        graph->AddFilter(source.Get(), u"Source");
        graph->AddFilter(tee.Get(), u"Smart Tee");
        graph->AddFilter(renderer.Get(), u"Renderer");
    }
};

// Each case builds a fresh TeeGraph, so connections made by one case never carry over into the
// next. A mismatch is reported with the case's text.
TEST(GraphConnections, RefusalsGiveClearResults) {
    struct Case {
        const char *what;
        HRESULT expected;
        std::function<HRESULT(TeeGraph &)> attempt;
    };
    const Case cases[] = {
        {"tee output before its input", VFW_E_NOT_CONNECTED,
         [](TeeGraph &g) {
             // The tee's Capture output will not connect while its own Input is still unconnected.
             return g.graph->ConnectDirect(Pin(g.tee.Get(), u"Capture").Get(),
                                           Pin(g.renderer.Get(), u"In").Get(), nullptr);
         }},
        {"two inputs", VFW_E_INVALID_DIRECTION,
         [](TeeGraph &g) {
             // An input pin given as the output side of ConnectDirect is refused on direction
             // alone.
             return g.graph->ConnectDirect(Pin(g.tee.Get(), u"Input").Get(),
                                           Pin(g.renderer.Get(), u"In").Get(), nullptr);
         }},
        {"output to output (pins asked directly)", VFW_E_INVALID_DIRECTION,
         [](TeeGraph &g) {
             // Calling Connect on the pin itself, without the graph, still checks that the peer is
             // an input.
             return Pin(g.source.Get(), u"Output")
                 ->Connect(Pin(g.tee.Get(), u"Capture").Get(), nullptr);
         }},
        {"a filter outside the graph", VFW_E_NOT_IN_GRAPH,
         [](TeeGraph &g) {
             return g.graph->ConnectDirect(Pin(g.source.Get(), u"Output").Get(),
                                           Pin(g.outside.Get(), u"In").Get(), nullptr);
         }},
        {"a type the source does not offer", VFW_E_TYPE_NOT_ACCEPTED,
         [](TeeGraph &g) {
             // The type fully names RGB32 VideoInfo, but the source produces YUY2. A complete type
             // that is not offered is refused outright with VFW_E_TYPE_NOT_ACCEPTED.
             CMediaType rgb(MEDIATYPE_Video, MEDIASUBTYPE_RGB32);
             rgb.SetFormatType(FORMAT_VideoInfo);
             return g.graph->ConnectDirect(Pin(g.source.Get(), u"Output").Get(),
                                           Pin(g.tee.Get(), u"Input").Get(), &rgb);
         }},
        {"a partial type nothing matches", VFW_E_NO_ACCEPTABLE_TYPES,
         [](TeeGraph &g) {
             // Only the major type is set, so the type acts as a pattern. No type the pins offer
             // is audio, which gives VFW_E_NO_ACCEPTABLE_TYPES rather than TYPE_NOT_ACCEPTED.
             CMediaType audio(MEDIATYPE_Audio);
             return g.graph->ConnectDirect(Pin(g.source.Get(), u"Output").Get(),
                                           Pin(g.tee.Get(), u"Input").Get(), &audio);
         }},
        {"an input already connected", VFW_E_ALREADY_CONNECTED,
         [](TeeGraph &g) {
             // The first two results are ignored because they only build source, tee and renderer.
             // Only the third call, aimed at the renderer input that Capture already holds, is
             // under test.
             g.graph->ConnectDirect(Pin(g.source.Get(), u"Output").Get(),
                                    Pin(g.tee.Get(), u"Input").Get(), nullptr);
             g.graph->ConnectDirect(Pin(g.tee.Get(), u"Capture").Get(),
                                    Pin(g.renderer.Get(), u"In").Get(), nullptr);
             return g.graph->ConnectDirect(Pin(g.tee.Get(), u"Preview").Get(),
                                           Pin(g.renderer.Get(), u"In").Get(), nullptr);
         }},
        {"connecting while running", VFW_E_NOT_STOPPED,
         [](TeeGraph &g) {
             g.graph->ConnectDirect(Pin(g.source.Get(), u"Output").Get(),
                                    Pin(g.tee.Get(), u"Input").Get(), nullptr);
             g.graph->ConnectDirect(Pin(g.tee.Get(), u"Capture").Get(),
                                    Pin(g.renderer.Get(), u"In").Get(), nullptr);
             // Run takes the graph out of the stopped state, so linking the free Preview pin to a
             // newly added renderer is refused. Stop runs before returning, so the TeeGraph is
             // torn down while stopped.
             As<IMediaControl>(g.graph.Get())->Run();
             auto second = NewFilter(CreateNullRenderer);
             g.graph->AddFilter(second.Get(), u"Second");
             const HRESULT hr = g.graph->ConnectDirect(Pin(g.tee.Get(), u"Preview").Get(),
                                                       Pin(second.Get(), u"In").Get(), nullptr);
             As<IMediaControl>(g.graph.Get())->Stop();
             return hr;
         }},
    };
    for (const Case &c : cases) {
        TeeGraph g;
        // Comparing Name strings instead of raw HRESULTs makes a failure print readable codes.
        EXPECT_EQ(Name(c.attempt(g)), Name(c.expected)) << c.what;
    }
}

// The sink's options accept only RGB32, but the source offers YUY2, so every proposed type is
// turned down.
TEST(GraphConnections, SinkRefusingEveryTypeIsReported) {
    auto graph = NewGraph();
    auto source = NewTestSource(Yuy2Format());
    auto *sink = new CountingSink(
        CountingSink::Options{[](const CMediaType &t) { return t.subtype == MEDIASUBTYPE_RGB32; }});
    // sinkRef holds the sink for the whole test, which keeps the raw pointer valid for AddFilter
    // and InputPin below.
    ComPtr<IBaseFilter> sinkRef(sink);
    graph->AddFilter(source.Get(), u"Source");
    graph->AddFilter(sink, u"Sink");
    EXPECT_EQ(
        Name(graph->ConnectDirect(Pin(source.Get(), u"Output").Get(), sink->InputPin(), nullptr)),
        Name(VFW_E_NO_ACCEPTABLE_TYPES));
    // Nothing is left half-connected.
    ComPtr<IPin> peer;
    // After the refusal both ends report that they are not connected, so a failed negotiation
    // leaves no one-sided link.
    EXPECT_EQ(Pin(source.Get(), u"Output")->ConnectedTo(peer.ReleaseAndGetAddressOf()),
              VFW_E_NOT_CONNECTED);
    EXPECT_EQ(sink->InputPin()->ConnectedTo(peer.ReleaseAndGetAddressOf()), VFW_E_NOT_CONNECTED);
}

// The description is read from the input side. Its size of 4096 is 64 × 32 pixels × 2 bytes at 16
// bits per pixel.
TEST(GraphConnections, ConnectionTypeAndDisconnect) {
    TeeGraph g;
    auto out = Pin(g.source.Get(), u"Output"), in = Pin(g.tee.Get(), u"Input");
    ASSERT_EQ(g.graph->ConnectDirect(out.Get(), in.Get(), nullptr), S_OK);
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(in->ConnectionMediaType(&mt), S_OK);
    // type is built before FreeMediaType frees mt's format block, and it must hold its own copy to
    // be described afterwards.
    CMediaType type(mt);
    FreeMediaType(mt);
    EXPECT_EQ(type.Describe(), "Video/YUY2 VideoInfo 64x32 16bpp 30fps size 4096");
    // Reconnect succeeds on a linked pin. Disconnect on the output side returns S_OK once and
    // S_FALSE after that. The input side is cleared by its own call, which returns S_OK because
    // its half of the link is still recorded.
    EXPECT_EQ(g.graph->Reconnect(out.Get()), S_OK);
    EXPECT_EQ(g.graph->Disconnect(out.Get()), S_OK);
    EXPECT_EQ(g.graph->Disconnect(out.Get()), S_FALSE);
    EXPECT_EQ(g.graph->Disconnect(in.Get()), S_OK);
}

// The renderer input is connected but the graph never ran, so Receive gives VFW_E_WRONG_STATE. The
// tee input was never connected and gives VFW_E_NOT_CONNECTED instead.
TEST(InputPin, SampleDeliveredToAStoppedFilterIsRefused) {
    TeeGraph g;
    ASSERT_EQ(g.graph->ConnectDirect(Pin(g.source.Get(), u"Output").Get(),
                                     Pin(g.renderer.Get(), u"In").Get(), nullptr),
              S_OK);
    BYTE bytes[16] = {};
    ComPtr<IMediaSample> sample;
    // The sample wraps a 16-byte stack buffer and has no allocator.
    sample.Attach(new CMediaSample(nullptr, bytes, sizeof bytes));
    sample->AddRef();
    auto input = As<IMemInputPin>(Pin(g.renderer.Get(), u"In").Get());
    EXPECT_EQ(Name(input->Receive(sample.Get())), Name(VFW_E_WRONG_STATE));
    auto unconnected = As<IMemInputPin>(Pin(g.tee.Get(), u"Input").Get());
    EXPECT_EQ(Name(unconnected->Receive(sample.Get())), Name(VFW_E_NOT_CONNECTED));
}

}  // namespace
}  // namespace vex::media::test
