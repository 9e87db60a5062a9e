// CDSBase against the card stand-in and the stock filters.
#include <app/graph/ds_base.h>
#include <platform/base/text.h>
#include <platform/media/errors.h>
#include <platform/media/filter_mapper.h>
#include <platform/media/graph_file.h>
#include <platform/media/testing/counting_sink.h>
#include <platform/media/transform.h>

#include <filesystem>

#include "graph_test_support.h"

namespace graph_test {
namespace {

// Class id of the YUY2-to-RGB32 test converter; the last test registers it with both the COM
// runtime and the filter mapper.
constexpr CLSID kConverter = vex::MakeGuid("7A2E4C10-3B5D-4F61-9E08-C1D2E3F4A5B6");

// Adopts a reference the callee already added, without another AddRef, so it is released when the
// pointer goes out of scope.
ComPtr<IBaseFilter> Take(IBaseFilter *filter) {
    ComPtr<IBaseFilter> p;
    p.Attach(filter);
    return p;
}
ComPtr<IPin> Take(IPin *pin) {
    ComPtr<IPin> p;
    p.Attach(pin);
    return p;
}

CLSID ClassOf(IBaseFilter *filter) {
    CLSID clsid{};
    filter->GetClassID(&clsid);
    return clsid;
}

// Each test's lookups share one CDSBase; GraphTest supplies ChangeCard, Stock, the test folder and
// the other helpers used below.
class DSBase : public GraphTest {
protected:
    CDSBase base;
};

TEST_F(DSBase, FindsTheCardsFiltersByNameWithoutRegardToCase) {
    struct Case {
        const CLSID *category;
        BOOL byClsid;
        std::u16string name;
        int occurrence;
        const CLSID *expected;  // null: nothing found
    };
    const std::u16string captureClsid = vex::FormatGuid(vex::card::CLSID_VexmoraCapture);
    // The clsid case uses the text form with its hex letters lowered, so matching by clsid is
    // checked to ignore case as well; only A to F need changing in a GUID string.
    std::u16string lowerClsid = captureClsid;
    for (char16_t &c : lowerClsid)
        if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c - u'A' + u'a');
    // Names match whole and without regard to case. Occurrence 1 fails because there is a single
    // card 0, and card 1 is not installed here. A crossbar name is not found in the video
    // category, and a name prefix does not match. The audio renderer category holds no such
    // device.
    const Case cases[] = {
        {&CLSID_VideoInputDeviceCategory, FALSE, u"Vexmora Capture 0", 0,
         &vex::card::CLSID_VexmoraCapture},
        {&CLSID_VideoInputDeviceCategory, FALSE, u"VEXMORA capture 0", 0,
         &vex::card::CLSID_VexmoraCapture},
        {&AM_KSCATEGORY_CROSSBAR, FALSE, u"vexmora xbar 0", 0, &vex::card::CLSID_VexmoraCrossbar},
        {&CLSID_VideoInputDeviceCategory, TRUE, lowerClsid, 0, &vex::card::CLSID_VexmoraCapture},
        {&CLSID_VideoInputDeviceCategory, FALSE, u"Vexmora Capture 0", 1, nullptr},
        {&CLSID_VideoInputDeviceCategory, FALSE, u"Vexmora Capture 1", 0, nullptr},
        {&CLSID_VideoInputDeviceCategory, FALSE, u"Vexmora Xbar 0", 0, nullptr},
        {&CLSID_VideoInputDeviceCategory, FALSE, u"Vexmora Capture", 0, nullptr},
        {&CLSID_AudioRendererCategory, FALSE, u"Vexmora Capture 0", 0, nullptr},  // empty
    };
    for (const Case &c : cases) {
        ComPtr<IBaseFilter> f =
            Take(base.FindDeviceFilter(*c.category, c.byClsid, c.name.c_str(), c.occurrence));
        if (!c.expected) {
            EXPECT_EQ(f.Get(), nullptr) << vex::media::Narrow(c.name);
            continue;
        }
        ASSERT_NE(f.Get(), nullptr) << vex::media::Narrow(c.name);
        EXPECT_EQ(ClassOf(f.Get()), *c.expected);
    }
}

TEST_F(DSBase, OnlyInstalledAndPluggedCardsAreFound) {
    // A no-op change is enough to install card 2, while card 3 is installed but unplugged. Card 1
    // is never touched, so only cards 0 and 2 are found.
    ChangeCard(2, [](vex::card::CardState &) {});
    ChangeCard(3, [](vex::card::CardState &c) { c.plugged = false; });
    const bool expected[] = {true, false, true, false};
    for (int n = 0; n < 4; ++n) {
        // Both filters of a card follow the same rule.
        for (const bool capture : {true, false}) {
            const std::u16string name =
                capture ? vex::card::CaptureFilterName(n) : vex::card::CrossbarFilterName(n);
            ComPtr<IBaseFilter> f = Take(base.FindDeviceFilter(
                capture ? CLSID_VideoInputDeviceCategory : AM_KSCATEGORY_CROSSBAR, FALSE,
                name.c_str(), 0));
            EXPECT_EQ(f.Get() != nullptr, expected[n]) << vex::media::Narrow(name);
        }
    }
}

TEST_F(DSBase, TwoDevicesOfOneNameAreTellApartByOccurrence) {
    // Adds two devices with one friendly name but distinct instances and classes.
    const int cookie = vex::media::AddDeviceProvider(CLSID_VideoInputDeviceCategory, [] {
        std::vector<vex::media::DeviceEntry> devices(2);
        devices[0].friendlyName = devices[1].friendlyName = u"Twin Device";
        devices[0].instance = u"twin_a";
        devices[1].instance = u"twin_b";
        devices[0].clsid = CLSID_NullRenderer;
        devices[1].clsid = CLSID_SmartTee;
        devices[0].create = [](REFIID riid, void **o) {
            return vex::media::CreateNullRenderer(nullptr, riid, o);
        };
        devices[1].create = [](REFIID riid, void **o) {
            return vex::media::CreateSmartTee(nullptr, riid, o);
        };
        return devices;
    });
    // Occurrence counts case-insensitive name matches in enumeration order: 0 gives the null
    // renderer, 1 the smart tee and 2 nothing.
    ComPtr<IBaseFilter> first =
        Take(base.FindDeviceFilter(CLSID_VideoInputDeviceCategory, FALSE, u"twin device", 0));
    ComPtr<IBaseFilter> second =
        Take(base.FindDeviceFilter(CLSID_VideoInputDeviceCategory, FALSE, u"Twin Device", 1));
    ComPtr<IBaseFilter> third =
        Take(base.FindDeviceFilter(CLSID_VideoInputDeviceCategory, FALSE, u"Twin Device", 2));
    // Removed before the asserts so that a failed assert cannot leave the provider registered for
    // later tests.
    vex::media::RemoveDeviceProvider(cookie);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(ClassOf(first.Get()), CLSID_NullRenderer);
    EXPECT_EQ(ClassOf(second.Get()), CLSID_SmartTee);
    EXPECT_EQ(third.Get(), nullptr);
}

TEST_F(DSBase, FindsPinsByNameQuestionMarkCategoryIndexAndDirection) {
    ComPtr<IBaseFilter> capture =
        Take(base.FindDeviceFilter(CLSID_VideoInputDeviceCategory, FALSE, u"Vexmora Capture 0", 0));
    ASSERT_TRUE(capture);
    struct Case {
        const char16_t *wanted;
        const char16_t *found;  // null: none
    };
    // A leading '?' stands for any first character. Names beginning with '_' are upper-case pseudo
    // names that pick a pin by category or direction, and '_PREVIEW' and '_VBI' find nothing on
    // this filter. A prefix of a name does not match.
    const Case cases[] = {
        {u"Capture", u"Capture"},
        {u"cAPTURE", u"Capture"},
        {u"?APTURE", u"Capture"},
        {u"?aptURE", u"Capture"},
        {u"?udio", u"Audio"},
        {u"_CAPTURE", u"Capture"},  // the first capture-category pin
        {u"_ANALOGVIDEOIN", u"Analog Video In"},
        {u"analog audio in", u"Analog Audio In"},
        {u"_capture", nullptr},  // pseudo names keep their case
        {u"_PREVIEW", nullptr},
        {u"_VBI", nullptr},
        {u"Captur", nullptr},
        {u"?", nullptr},
    };
    for (const Case &c : cases) {
        ComPtr<IPin> pin = Take(base.FindPinByName(capture.Get(), c.wanted));
        // A missing pin is compared as "(none)".
        EXPECT_EQ(PinName(pin.Get()), c.found ? c.found : u"(none)")
            << vex::media::Narrow(c.wanted);
    }
    // A capture-category pin matches "_CAPTURE" whatever its name; "_ANALOGVIDEOIN" needs an
    // input.
    ComPtr<IPin> audio = Take(base.FindPinByName(capture.Get(), u"Audio"));
    EXPECT_TRUE(base.IsPinOfCategory(audio.Get(), u"_CAPTURE"));
    EXPECT_FALSE(base.IsPinOfCategory(audio.Get(), u"_ANALOGVIDEOIN"));
    ComPtr<IBaseFilter> tee = Stock(vex::media::CreateSmartTee);
    ComPtr<IPin> teeIn = Take(base.FindPinByName(tee.Get(), u"Input"));
    // With no property set to ask, the category check comes out false.
    EXPECT_FALSE(base.IsPinOfCategory(teeIn.Get(), u"_CAPTURE"));  // no property set

    // Indices count only pins of the given direction; the capture filter has two inputs and two
    // outputs, so output index 2 gives null.
    EXPECT_EQ(PinName(Take(base.GetPinByIndex(capture.Get(), PINDIR_INPUT, 0)).Get()),
              u"Analog Video In");
    EXPECT_EQ(PinName(Take(base.GetPinByIndex(capture.Get(), PINDIR_INPUT, 1)).Get()),
              u"Analog Audio In");
    EXPECT_EQ(PinName(Take(base.GetPinByIndex(capture.Get(), PINDIR_OUTPUT, 0)).Get()), u"Capture");
    EXPECT_EQ(PinName(Take(base.GetPinByIndex(capture.Get(), PINDIR_OUTPUT, 1)).Get()), u"Audio");
    EXPECT_EQ(Take(base.GetPinByIndex(capture.Get(), PINDIR_OUTPUT, 2)).Get(), nullptr);
    // With every output still free, the first output, Capture, is returned.
    EXPECT_EQ(PinName(Take(base.GetUnconnectedPin(capture.Get(), PINDIR_OUTPUT)).Get()),
              u"Capture");
}

TEST_F(DSBase, FindsCrossbarPinsByPhysicalType) {
    ComPtr<IBaseFilter> xbar =
        Take(base.FindDeviceFilter(AM_KSCATEGORY_CROSSBAR, FALSE, u"Vexmora Xbar 0", 0));
    ASSERT_TRUE(xbar);
    struct Case {
        LONG type;
        PIN_DIRECTION direction;
        int occurrence;
        const char16_t *pin;
        LONG index;
    };
    // Type 12 sits on one crossbar output only, so occurrence 1 finds nothing. The index is the
    // pin's position among pins of the requested direction, as the input at 3 shows. Type 12 is
    // not an input type here, and 99 matches no pin.
    const Case cases[] = {
        {12, PINDIR_OUTPUT, 0, u"0: Video Decoder Out", 0},
        {4105, PINDIR_OUTPUT, 0, u"1: Audio Decoder Out", 1},
        {vex::card::kPhysConnVideoSerialDigital, PINDIR_INPUT, 0, u"0: Video SerialDigital In", 0},
        {vex::card::kPhysConnAudioSPDIFDigital, PINDIR_INPUT, 0, u"3: Audio SPDIFDigital In", 3},
        {12, PINDIR_OUTPUT, 1, nullptr, -1},
        {12, PINDIR_INPUT, 0, nullptr, -1},
        {99, PINDIR_OUTPUT, 0, nullptr, -1},
    };
    for (const Case &c : cases) {
        LONG index = -1;
        ComPtr<IPin> pin =
            Take(base.FindCrossbarPin(xbar.Get(), c.type, c.direction, &index, c.occurrence));
        EXPECT_EQ(PinName(pin.Get()), c.pin ? c.pin : u"(none)") << c.type;
        if (c.pin) {
            EXPECT_EQ(index, c.index);
        }
    }
    LONG index = -1;
    ComPtr<IBaseFilter> tee = Stock(vex::media::CreateSmartTee);
    // A filter without crossbar support yields null.
    EXPECT_EQ(base.FindCrossbarPin(tee.Get(), 12, PINDIR_OUTPUT, &index, 0), nullptr);
}

// The device graph and a preview-like branch, built with ConnectFilters.
class DeviceGraph : public DSBase {
protected:
    // Each test starts from a fresh graph holding crossbar 0 and capture 0. Both decoder outputs
    // are wired to the capture inputs, so the capture outputs start free.
    void SetUp() override {
        DSBase::SetUp();
        graph = NewGraph();
        xbar = Take(base.FindDeviceFilter(AM_KSCATEGORY_CROSSBAR, FALSE, u"Vexmora Xbar 0", 0));
        capture = Take(
            base.FindDeviceFilter(CLSID_VideoInputDeviceCategory, FALSE, u"Vexmora Capture 0", 0));
        ASSERT_TRUE(xbar && capture);
        ASSERT_EQ(graph->AddFilter(xbar.Get(), u"Vexmora Xbar 0"), S_OK);
        ASSERT_EQ(graph->AddFilter(capture.Get(), u"Vexmora Capture 0"), S_OK);
        ASSERT_EQ(base.ConnectFilters(graph.Get(), xbar.Get(), u"0: Video Decoder Out",
                                      capture.Get(), u"_ANALOGVIDEOIN", TRUE),
                  S_OK);
        ASSERT_EQ(base.ConnectFilters(graph.Get(), xbar.Get(), u"1: Audio Decoder Out",
                                      capture.Get(), u"Analog Audio In", TRUE),
                  S_OK);
    }
    // Makes a stock filter and adds it under the given name; a failed add is recorded, but the
    // filter is still returned.
    ComPtr<IBaseFilter> Add(HRESULT (*create)(IUnknown *, REFIID, void **), const char16_t *name) {
        ComPtr<IBaseFilter> f = Stock(create);
        EXPECT_EQ(graph->AddFilter(f.Get(), name), S_OK);
        return f;
    }
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> xbar, capture;
};

TEST_F(DeviceGraph, ConnectFiltersReportsMissingFiltersAndPins) {
    ComPtr<IBaseFilter> tee = Add(vex::media::CreateSmartTee, u"Video Tee");
    // A null filter on either side gives E_FAIL, an unknown output name gives VFW_E_NOT_FOUND, and
    // an unknown input name gives E_FAIL.
    EXPECT_EQ(base.ConnectFilters(graph.Get(), nullptr, u"Capture", tee.Get(), u"Input", TRUE),
              E_FAIL);
    EXPECT_EQ(base.ConnectFilters(graph.Get(), capture.Get(), u"Capture", nullptr, u"Input", TRUE),
              E_FAIL);
    EXPECT_EQ(
        base.ConnectFilters(graph.Get(), capture.Get(), u"No Such Pin", tee.Get(), u"Input", TRUE),
        VFW_E_NOT_FOUND);
    EXPECT_EQ(base.ConnectFilters(graph.Get(), capture.Get(), u"Capture", tee.Get(), u"No Such Pin",
                                  TRUE),
              E_FAIL);
    // Without names: the first free output and input.
    EXPECT_EQ(base.ConnectFilters(graph.Get(), capture.Get(), nullptr, tee.Get(), nullptr, TRUE),
              S_OK);
    ComPtr<IPin> capturePin = Take(base.FindPinByName(capture.Get(), u"Capture"));
    EXPECT_TRUE(Connected(capturePin.Get()));
}

TEST_F(DeviceGraph, ReconnectingAPinFreesItsFormerPeer) {
    ComPtr<IBaseFilter> first = Add(vex::media::CreateSmartTee, u"First");
    ComPtr<IBaseFilter> second = Add(vex::media::CreateSmartTee, u"Second");
    // Connecting the same output a second time breaks its first connection, so the first tee's
    // input ends free.
    ASSERT_EQ(
        base.ConnectFilters(graph.Get(), capture.Get(), u"_CAPTURE", first.Get(), u"Input", TRUE),
        S_OK);
    ASSERT_EQ(
        base.ConnectFilters(graph.Get(), capture.Get(), u"_CAPTURE", second.Get(), u"Input", TRUE),
        S_OK);
    EXPECT_FALSE(Connected(Take(base.FindPinByName(first.Get(), u"Input")).Get()));
    EXPECT_TRUE(Connected(Take(base.FindPinByName(second.Get(), u"Input")).Get()));
}

TEST_F(DeviceGraph, RemoveDownstreamLeavesOnlyTheCaptureFilterAndWhatFeedsIt) {
    ComPtr<IBaseFilter> videoTee = Add(vex::media::CreateSmartTee, u"Video Tee");
    ComPtr<IBaseFilter> audioTee = Add(vex::media::CreateSmartTee, u"Audio Tee");
    ComPtr<IBaseFilter> r1 = Add(vex::media::CreateNullRenderer, u"R1");
    ComPtr<IBaseFilter> r2 = Add(vex::media::CreateNullRenderer, u"R2");
    ComPtr<IBaseFilter> r3 = Add(vex::media::CreateNullRenderer, u"R3");
    // Seven filters result: the two device filters, two tees and three renderers, across a video
    // branch with two renderers and an audio branch with one.
    ASSERT_EQ(base.ConnectFilters(graph.Get(), capture.Get(), u"_CAPTURE", videoTee.Get(), u"Input",
                                  TRUE),
              S_OK);
    ASSERT_EQ(base.ConnectFilters(graph.Get(), videoTee.Get(), u"Capture", r1.Get(), nullptr, TRUE),
              S_OK);
    ASSERT_EQ(base.ConnectFilters(graph.Get(), videoTee.Get(), u"Preview", r2.Get(), nullptr, TRUE),
              S_OK);
    ASSERT_EQ(
        base.ConnectFilters(graph.Get(), capture.Get(), u"Audio", audioTee.Get(), u"Input", TRUE),
        S_OK);
    ASSERT_EQ(base.ConnectFilters(graph.Get(), audioTee.Get(), u"Preview", r3.Get(), nullptr, TRUE),
              S_OK);
    ASSERT_EQ(FilterNames(graph.Get()).size(), 7u);

    // With FALSE every filter reached from the capture outputs is removed and those outputs are
    // disconnected, while the crossbar upstream and its links stay.
    base.RemoveDownstream(capture.Get(), graph.Get(), FALSE);
    EXPECT_EQ(FilterNames(graph.Get()),
              (std::vector<std::u16string>{u"Vexmora Xbar 0", u"Vexmora Capture 0"}));
    EXPECT_FALSE(Connected(Take(base.FindPinByName(capture.Get(), u"Capture")).Get()));
    EXPECT_FALSE(Connected(Take(base.FindPinByName(capture.Get(), u"Audio")).Get()));
    EXPECT_TRUE(Connected(Take(base.FindPinByName(capture.Get(), u"Analog Video In")).Get()));
    // The removed tee's own pins are disconnected too.
    EXPECT_FALSE(Connected(Take(base.FindPinByName(videoTee.Get(), u"Capture")).Get()));

    // With removeSelf the filter goes too, and the caller's reference with it.
    capture->AddRef();
    // That release is balanced by the AddRef just above, so capture's pointer still holds a live
    // reference at teardown.
    base.RemoveDownstream(capture.Get(), graph.Get(), TRUE);
    EXPECT_EQ(FilterNames(graph.Get()), (std::vector<std::u16string>{u"Vexmora Xbar 0"}));
}

TEST_F(DeviceGraph, SavesAGraphFileThatReadsBack) {
    // The file is written to the test folder and must hold both device filters and the two
    // crossbar-to-capture connections made in SetUp.
    const std::u16string path = vex::Utf8ToUtf16((folder / "device.grf").string());
    ASSERT_EQ(base.SaveGraphFile(graph.Get(), path.c_str()), S_OK);
    vex::media::SavedGraph saved;
    ASSERT_EQ(vex::media::ReadGraphFile(path.c_str(), saved), S_OK);
    ASSERT_EQ(saved.filters.size(), 2u);
    EXPECT_EQ(saved.filters[1].name, u"Vexmora Capture 0");
    EXPECT_EQ(saved.filters[1].clsid, vex::card::CLSID_VexmoraCapture);
    EXPECT_EQ(saved.connections.size(), 2u);
    // A path under a folder that does not exist makes the save fail.
    const std::u16string nowhere = vex::Utf8ToUtf16((folder / "missing" / "x.grf").string());
    EXPECT_TRUE(FAILED(base.SaveGraphFile(graph.Get(), nowhere.c_str())));
}

// YUY2 in, RGB32 out: the converter intelligent connect has to put in.
class ToRgb32 final : public CTransformFilter {
public:
    // Accepts only YUY2 input and offers one output type: the connected input type with its
    // subtype changed to RGB32.
    ToRgb32() : CTransformFilter("YUY2 to RGB32", nullptr, kConverter) {}
    HRESULT CheckInputType(const CMediaType *in) override {
        return in->subtype == MEDIASUBTYPE_YUY2 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckTransform(const CMediaType *, const CMediaType *out) override {
        return out->subtype == MEDIASUBTYPE_RGB32 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType *out) override {
        if (position < 0) return E_INVALIDARG;
        // Only position 0 exists; VFW_S_NO_MORE_ITEMS ends the enumeration.
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *out = InputPin()->CurrentMediaType();
        out->SetSubtype(MEDIASUBTYPE_RGB32);
        return S_OK;
    }
    // Asks for one buffer of 1920 × 1080 × 4 = 8,294,400 bytes, a frame of that size at 4 bytes
    // per pixel.
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override {
        ALLOCATOR_PROPERTIES want = *request, got{};
        want.cBuffers = 1;
        want.cbBuffer = 1920 * 1080 * 4;
        return allocator->SetProperties(&want, &got);
    }
    // Samples are not processed; the test checks only the connection.
    HRESULT Transform(IMediaSample *, IMediaSample *) override { return S_OK; }
};

TEST_F(DeviceGraph, IntelligentConnectPutsInAConverterOnlyWhenAllowed) {
    // The factory makes kConverter creatable. The mapper entry below, with one YUY2 input and one
    // RGB32 output at normal merit, lets intelligent connect choose it.
    vex::com::RegisterBuiltinClass(kConverter, [](IUnknown *, REFIID riid, void **object) {
        ComPtr<IBaseFilter> made(new ToRgb32);
        return made->QueryInterface(riid, object);
    });
    ComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                               IFilterMapper2::iid, mapper.ReleaseAndGetVoidAddress()),
              S_OK);
    const REGPINTYPES in{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2};
    const REGPINTYPES out{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32};
    // The input pin has flags 0 and the output REG_PINFLAG_B_OUTPUT; each allows one instance and
    // lists one media type.
    const REGFILTERPINS2 pins[] = {{0, 1, 1, &in, 0, nullptr, nullptr},
                                   {REG_PINFLAG_B_OUTPUT, 1, 1, &out, 0, nullptr, nullptr}};
    REGFILTER2 data{};
    data.dwVersion = 2;
    data.dwMerit = MERIT_NORMAL;
    data.cPins2 = 2;
    data.rgPins2 = pins;
    ASSERT_EQ(
        mapper->RegisterFilter(kConverter, u"YUY2 to RGB32", nullptr, nullptr, nullptr, &data),
        S_OK);

    vex::media::test::CountingSink::Options options;
    // The sink takes only RGB32, and the direct attempt below shows that the capture output cannot
    // join it without a converter.
    options.accept = [](const CMediaType &t) { return t.subtype == MEDIASUBTYPE_RGB32; };
    ComPtr<IBaseFilter> renderer(new vex::media::test::CountingSink(options));
    ASSERT_EQ(graph->AddFilter(renderer.Get(), u"RGB Renderer"), S_OK);

    // With TRUE the direct attempt fails and the graph keeps its three filters; with FALSE the
    // connect adds the converter as a fourth filter.
    EXPECT_TRUE(FAILED(base.ConnectFilters(graph.Get(), capture.Get(), u"_CAPTURE", renderer.Get(),
                                           nullptr, TRUE)));
    EXPECT_EQ(FilterNames(graph.Get()).size(), 3u);
    EXPECT_EQ(base.ConnectFilters(graph.Get(), capture.Get(), u"_CAPTURE", renderer.Get(), nullptr,
                                  FALSE),
              S_OK);
    EXPECT_EQ(FilterNames(graph.Get()).size(), 4u);
    EXPECT_TRUE(Connected(Take(base.FindPinByName(renderer.Get(), u"In")).Get()));
    vex::com::UnregisterBuiltinClass(kConverter);
}

}  // namespace
}  // namespace graph_test
