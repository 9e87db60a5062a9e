// Connect and Render through registered filters.
#include <platform/com/runtime.h>
#include <platform/media/filter_mapper.h>
#include <platform/media/testing/counting_sink.h>
#include <platform/media/transform.h>
#include <platform/testing/temp_folder.h>

#include <chrono>
#include <vector>

#include "media_test_support.h"

namespace vex::media::test {
namespace {

using namespace std::chrono_literals;

// Checks that the graph builder's Connect and Render reach their target through a converter,
// either one registered with the filter mapper or one already in the graph. ToRgb32 accepts only
// YUY2 video and offers RGB32 of the same size. The fixture registers it as a built-in COM class,
// so the mapper can create it once RegisterConverter lists it with enough merit. Each fixture
// points VEX_REGISTRY_DIR at a new temporary folder before the mapper is created in SetUp.
// FilterNames returns sorted names, so the checks of a graph's contents do not depend on
// enumeration order.
constexpr CLSID kConverterClsid = vex::MakeGuid("3C1B7E20-5D64-4A8F-B0E2-7F19C3A5D801");

// YUY2 in, RGB32 of the same size out (grey: the pixels do not matter here).
class ToRgb32 final : public CTransformFilter {
public:
    ToRgb32() : CTransformFilter("YUY2 to RGB32", nullptr, kConverterClsid) {}
    HRESULT CheckInputType(const CMediaType *in) override {
        return in->majortype == MEDIATYPE_Video && in->subtype == MEDIASUBTYPE_YUY2
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Ignores the input type and accepts any RGB32 output. The input side was already limited by
    // CheckInputType.
    HRESULT CheckTransform(const CMediaType *, const CMediaType *out) override {
        return out->subtype == MEDIASUBTYPE_RGB32 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Offers one type, at position 0. It copies the connected input type and changes it to 32-bit
    // RGB, for example 32x16 becoming 32*16*4 = 2048 bytes. std::abs handles a negative (top-down)
    // height.
    HRESULT GetMediaType(int position, CMediaType *out) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        const CMediaType &in = InputPin()->CurrentMediaType();
        *out = in;
        out->SetSubtype(MEDIASUBTYPE_RGB32);
        auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(out->Format());
        vih->bmiHeader.biBitCount = 32;
        vih->bmiHeader.biCompression = BI_RGB;
        vih->bmiHeader.biSizeImage =
            static_cast<DWORD>(vih->bmiHeader.biWidth * std::abs(vih->bmiHeader.biHeight) * 4);
        out->SetSampleSize(vih->bmiHeader.biSizeImage);
        return S_OK;
    }
    // Asks for two buffers, each the output sample size. What the allocator actually grants is not
    // checked, only the result of SetProperties.
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override {
        ALLOCATOR_PROPERTIES want = *request, got{};
        want.cBuffers = 2;
        want.cbBuffer = static_cast<LONG>(OutputPin()->CurrentMediaType().lSampleSize);
        return allocator->SetProperties(&want, &got);
    }
    // Fills the whole output buffer with mid-grey and marks it full. The input contents are not
    // read.
    HRESULT Transform(IMediaSample *, IMediaSample *out) override {
        BYTE *dst = nullptr;
        out->GetPointer(&dst);
        std::fill(dst, dst + out->GetSize(), BYTE{128});
        return out->SetActualDataLength(out->GetSize());
    }
};

class IntelligentConnect : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // The factory hands each caller a new ToRgb32. QueryInterface adds the caller's reference,
        // so the object survives when made goes out of scope.
        com::RegisterBuiltinClass(kConverterClsid, [](IUnknown *, REFIID riid, void **object) {
            ComPtr<IBaseFilter> made(new ToRgb32);
            return made->QueryInterface(riid, object);
        });
        ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                   IFilterMapper2::iid, mapper.ReleaseAndGetVoidAddress()),
                  S_OK);
    }
    // Unregisters the class and drops the mapper before CoUninitialize, so no COM object outlives
    // the apartment.
    void TearDown() override {
        com::UnregisterBuiltinClass(kConverterClsid);
        mapper.Reset();
        CoUninitialize();
    }
    // Registers one YUY2 video input pin and one RGB32 video output pin. Calling it again for the
    // same class id with a different merit replaces the earlier entry, as the first test does.
    void RegisterConverter(DWORD merit) {
        const REGPINTYPES in{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2};
        const REGPINTYPES out{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32};
        const REGFILTERPINS2 pins[] = {{0, 1, 1, &in, 0, nullptr, nullptr},
                                       {REG_PINFLAG_B_OUTPUT, 1, 1, &out, 0, nullptr, nullptr}};
        REGFILTER2 data{};
        data.dwVersion = 2;
        data.dwMerit = merit;
        data.cPins2 = 2;
        data.rgPins2 = pins;
        ASSERT_EQ(mapper->RegisterFilter(kConverterClsid, u"YUY2 to RGB32", nullptr, nullptr,
                                         nullptr, &data),
                  S_OK);
    }
    static std::vector<std::u16string> FilterNames(IGraphBuilder *graph) {
        std::vector<std::u16string> names;
        ComPtr<IEnumFilters> e;
        graph->EnumFilters(e.ReleaseAndGetAddressOf());
        ComPtr<IBaseFilter> f;
        while (e->Next(1, f.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
            FILTER_INFO info{};
            // QueryFilterInfo returns a reference to the graph in pGraph, which is released here.
            f->QueryFilterInfo(&info);
            if (info.pGraph) info.pGraph->Release();
            names.emplace_back(info.achName);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    vex::testing::TempFolder folder;
    vex::testing::ScopedEnv env{"VEX_REGISTRY_DIR", folder.path().string()};
    ComPtr<IFilterMapper2> mapper;
};

TEST_F(IntelligentConnect, InsertsARegisteredConverterOnlyWhenAllowed) {
    TestVideoFormat format;
    format.width = 32;
    format.height = 16;
    format.frameTime = UNITS / 100;
    format.sampleCount = 5;
    // The sink accepts only RGB32, so the source cannot connect to it directly and needs the YUY2
    // converter in between.
    auto *sink = new CountingSink(
        {[](const CMediaType &t) { return t.subtype == MEDIASUBTYPE_RGB32; }, false});
    ComPtr<IBaseFilter> sinkFilter(sink);
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> source = NewTestSource(format);
    ASSERT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(sinkFilter.Get(), u"Sink"), S_OK);
    IPin *out = Pin(source.Get(), u"Output").Get();
    IPin *in = sink->InputPin();

    // Nothing registered: no way through, and the graph is left as it was.
    const HRESULT direct = graph->ConnectDirect(out, in, nullptr);
    EXPECT_TRUE(FAILED(direct)) << Name(direct);
    EXPECT_EQ(graph->Connect(out, in), VFW_E_CANNOT_CONNECT);
    // A converter that must not be used automatically is not used.
    RegisterConverter(MERIT_DO_NOT_USE);
    EXPECT_EQ(graph->Connect(out, in), VFW_E_CANNOT_CONNECT);
    EXPECT_EQ(FilterNames(graph.Get()), (std::vector<std::u16string>{u"Sink", u"Source"}));

    RegisterConverter(MERIT_NORMAL);
    EXPECT_TRUE(FAILED(graph->ConnectDirect(out, in, nullptr))) << "direct only stays direct";
    // Connect now inserts the converter, and its registered name appears among the graph's
    // filters.
    ASSERT_EQ(graph->Connect(out, in), S_OK);
    EXPECT_EQ(FilterNames(graph.Get()),
              (std::vector<std::u16string>{u"Sink", u"Source", u"YUY2 to RGB32"}));
    EXPECT_EQ(sink->ConnectionType().subtype, MEDIASUBTYPE_RGB32);

    ComPtr<IMediaControl> control = As<IMediaControl>(graph.Get());
    // Running the assembled chain delivers all 5 samples through the converter to the sink.
    ASSERT_TRUE(Started(control->Run()));
    EXPECT_TRUE(sink->WaitForEndOfStream(5s));
    EXPECT_EQ(sink->Count(), 5);
    control->Stop();
}

TEST_F(IntelligentConnect, FiltersAlreadyInTheGraphComeFirst) {
    // Nothing registered: the converter and the sink are in the graph, as an encoder and a
    // multiplexer are when a recording is rendered from the tee's capture pin.
    TestVideoFormat format;
    format.sampleCount = 3;
    format.frameTime = UNITS / 100;
    auto *sink = new CountingSink(
        {[](const CMediaType &t) { return t.subtype == MEDIASUBTYPE_RGB32; }, false});
    // The converter and sink are made once and reused. Each pass adds them to a new graph and
    // removes them at the end, so they are free to join the next graph.
    ComPtr<IBaseFilter> sinkFilter(sink), converter(new ToRgb32);
    for (bool render : {true, false}) {
        SCOPED_TRACE(render ? "Render" : "Connect");
        ComPtr<IGraphBuilder> graph = NewGraph();
        ComPtr<IBaseFilter> source = NewTestSource(format);
        ASSERT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
        ASSERT_EQ(graph->AddFilter(converter.Get(), u"Converter"), S_OK);
        ASSERT_EQ(graph->AddFilter(sinkFilter.Get(), u"Sink"), S_OK);
        IPin *out = Pin(source.Get(), u"Output").Get();
        // No converter is registered, so both Render and Connect can succeed only by using the
        // filters already in the graph.
        ASSERT_EQ(render ? graph->Render(out) : graph->Connect(out, sink->InputPin()), S_OK);
        EXPECT_EQ(FilterNames(graph.Get()),
                  (std::vector<std::u16string>{u"Converter", u"Sink", u"Source"}));
        EXPECT_EQ(sink->ConnectionType().subtype, MEDIASUBTYPE_RGB32);
        ASSERT_EQ(graph->RemoveFilter(converter.Get()), S_OK);
        ASSERT_EQ(graph->RemoveFilter(sinkFilter.Get()), S_OK);
    }
}

TEST_F(IntelligentConnect, RenderEndsInARegisteredRendererOrLeavesTheGraphAlone) {
    TestVideoFormat format;
    format.sampleCount = 1;
    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> source = NewTestSource(format);
    ASSERT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
    // Nothing is registered, so Render fails and leaves only the source in the graph.
    EXPECT_EQ(graph->Render(Pin(source.Get(), u"Output").Get()), VFW_E_CANNOT_RENDER);
    EXPECT_EQ(FilterNames(graph.Get()), (std::vector<std::u16string>{u"Source"}));

    // The Null Renderer registered as a renderer of any video: Render reaches it.
    const REGPINTYPES any{&MEDIATYPE_Video, &GUID_NULL};
    const REGFILTERPINS2 pin{REG_PINFLAG_B_RENDERER, 1, 1, &any, 0, nullptr, nullptr};
    REGFILTER2 data{};
    data.dwVersion = 2;
    data.dwMerit = MERIT_UNLIKELY;
    data.cPins2 = 1;
    data.rgPins2 = &pin;
    ASSERT_EQ(mapper->RegisterFilter(CLSID_NullRenderer, u"Null Renderer", nullptr, nullptr,
                                     nullptr, &data),
              S_OK);
    // Even at MERIT_UNLIKELY, Render adds the registered renderer under its registered name.
    EXPECT_EQ(graph->Render(Pin(source.Get(), u"Output").Get()), S_OK);
    EXPECT_EQ(FilterNames(graph.Get()), (std::vector<std::u16string>{u"Null Renderer", u"Source"}));
}

}  // namespace
}  // namespace vex::media::test
