// The test sources' settings through IPersistPropertyBag: what they take, what they refuse,
// and when.
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/property_bag_persist.h>

#include <map>

#include "media_test_support.h"

namespace vex::media::test {
namespace {

// Text values by name; reads of other kinds are converted.
class MapBag final : public ComObject<IPropertyBag> {
public:
    // Values are kept as UTF-8 text, keyed by the UTF-16 property name.
    std::map<std::u16string, std::string> values;

    // A missing name gives E_INVALIDARG. Otherwise the stored text becomes a BSTR and is converted
    // to the VARTYPE the caller asked for, or left as a BSTR when the caller asked for VT_EMPTY.
    // So "29.97" read as VT_R8 becomes a number, while "fast" fails the conversion and the error
    // goes back to the source.
    HRESULT Read(LPCOLESTR name, VARIANT *value, IErrorLog *) override {
        const auto it = values.find(std::u16string(WideView(name)));
        if (it == values.end()) return E_INVALIDARG;
        VARIANT text;
        VariantInit(&text);
        text.vt = VT_BSTR;
        text.bstrVal = SysAllocString(Utf8ToUtf16(it->second).c_str());
        const VARTYPE wanted = value->vt == VT_EMPTY ? VARTYPE{VT_BSTR} : value->vt;
        const HRESULT hr = VariantChangeType(value, &text, 0, wanted);
        // Frees the BSTR allocated above.
        VariantClear(&text);
        return hr;
    }
    // Converts any variant to text, for example a count of 5 to "5", which the save test reads
    // back. If the conversion fails, values is left as it was.
    HRESULT Write(LPCOLESTR name, VARIANT *value) override {
        VARIANT text;
        VariantInit(&text);
        const HRESULT hr = VariantChangeType(&text, value, 0, VT_BSTR);
        if (SUCCEEDED(hr)) values[std::u16string(WideView(name))] = Utf16ToUtf8(text.bstrVal);
        VariantClear(&text);
        return hr;
    }
};

// The format the source offers, as its connection type would be.
CMediaType Offered(IBaseFilter *source) {
    // The first type the output pin enumerates is copied into a CMediaType, and the enumerated
    // copy is then freed with DeleteMediaType.
    ComPtr<IEnumMediaTypes> types;
    Pin(source, u"Output")->EnumMediaTypes(types.ReleaseAndGetAddressOf());
    AM_MEDIA_TYPE *type = nullptr;
    EXPECT_EQ(types->Next(1, &type, nullptr), S_OK);
    CMediaType out(*type);
    DeleteMediaType(type);
    return out;
}

// Loads `settings` into the source: `expected` comes back, and the source then offers
// `describe`, or what it offered before when that is null.
void ExpectLoad(IBaseFilter *source, const std::map<std::u16string, std::string> &settings,
                HRESULT expected, const char *describe) {
    SCOPED_TRACE(describe ? describe : "refused");
    // Captured before Load so that a refused load can be shown to leave the offered format as it
    // was; it is also printed if Load returns the wrong code.
    const std::string before = Offered(source).Describe();
    ComPtr<MapBag> bag;
    bag.Attach(new MapBag);
    bag->values = settings;
    EXPECT_EQ(As<IPersistPropertyBag>(source)->Load(bag.Get(), nullptr), expected) << before;
    EXPECT_EQ(Offered(source).Describe(), describe ? describe : before);
}

// Each case gets a new source, so each starts from the defaults. The default size 153600 is
// 320*240*2 bytes for YUY2, and 12288 is 64*48*4 for RGB32. In the last case width 64 is valid,
// but the bad count means the format must stay 320x240.
TEST(TestSourceSettings, TakesValidSettingsAndRefusesTheRestWithoutChange) {
    const struct {
        std::map<std::u16string, std::string> settings;
        HRESULT expected;
        const char *describe;  // CMediaType::Describe() afterwards
    } cases[] = {
        {{}, S_OK, "Video/YUY2 VideoInfo 320x240 16bpp 30fps size 153600"},
        {{{u"width", "64"}, {u"height", "48"}, {u"layout", "rgb32"}, {u"fps", "29.97"}},
         S_OK,
         "Video/RGB32 VideoInfo 64x48 32bpp 29.97fps size 12288"},
        {{{u"rate", "25"}, {u"interlaced", "yes"}, {u"layout", "UYVY"}},
         S_OK,
         "Video/UYVY VideoInfo2 interlaced 320x240 16bpp 25fps size 153600"},
        {{{u"width", "63"}}, E_INVALIDARG, nullptr},  // odd width for YUY2
        {{{u"width", "0"}}, E_INVALIDARG, nullptr},
        {{{u"height", "20000"}}, E_INVALIDARG, nullptr},
        {{{u"fps", "0"}}, E_INVALIDARG, nullptr},
        {{{u"fps", "fast"}}, E_INVALIDARG, nullptr},
        {{{u"layout", "NV12"}}, E_INVALIDARG, nullptr},
        {{{u"interlaced", "maybe"}}, E_INVALIDARG, nullptr},
        {{{u"count", "-1"}}, E_INVALIDARG, nullptr},
        {{{u"width", "64"}, {u"count", "x"}}, E_INVALIDARG, nullptr},  // all or nothing
    };
    for (const auto &c : cases)
        ExpectLoad(NewTestSource(TestVideoFormat{}).Get(), c.settings, c.expected, c.describe);
}

TEST(TestSourceSettings, SaveLoadsBackAndAConnectedSourceRefusesChange) {
    ComPtr<IBaseFilter> source = NewTestSource(TestVideoFormat{});
    auto persist = As<IPersistPropertyBag>(source.Get());
    ComPtr<MapBag> bag;
    bag.Attach(new MapBag);
    bag->values = {{u"width", "128"}, {u"height", "96"}, {u"fps", "50"}, {u"count", "5"}};
    ASSERT_EQ(persist->Load(bag.Get(), nullptr), S_OK);
    ComPtr<MapBag> saved;
    saved.Attach(new MapBag);
    // Saves with clear-dirty and save-all both set, so every setting is written, count included.
    ASSERT_EQ(persist->Save(saved.Get(), TRUE, TRUE), S_OK);
    EXPECT_EQ(saved->values[u"count"], "5");
    ComPtr<IBaseFilter> copy = NewTestSource(TestVideoFormat{});
    ASSERT_EQ(As<IPersistPropertyBag>(copy.Get())->Load(saved.Get(), nullptr), S_OK);
    // A second source loaded from the saved bag offers exactly the same type.
    EXPECT_EQ(Offered(copy.Get()), Offered(source.Get()));

    ComPtr<IGraphBuilder> graph = NewGraph();
    ComPtr<IBaseFilter> sink = NewFilter(CreateNullRenderer);
    ASSERT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink.Get(), u"Sink"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(Pin(source.Get(), u"Output").Get(), Pin(sink.Get(), u"In").Get(),
                                   nullptr),
              S_OK);
    // Once the output is connected, Load is refused with VFW_E_ALREADY_CONNECTED, even with
    // settings it took before.
    EXPECT_EQ(persist->Load(bag.Get(), nullptr), VFW_E_ALREADY_CONNECTED);
}

// The audio source made by class id, as vexgraph makes it; its wave format tells what it took.
TEST(TestSourceSettings, TheAudioSourceTakesItsFormatAllOrNothing) {
    const struct {
        std::map<std::u16string, std::string> settings;
        HRESULT expected;
        const char *describe;
    } cases[] = {
        {{}, S_OK, "Audio/PCM WaveFormatEx 48000Hz 2ch 16bit size 4"},
        {{{u"rate", "32000"}, {u"bits", "24"}, {u"channels", "1"}, {u"buffer", "20"}},
         S_OK,
         "Audio/PCM WaveFormatEx 32000Hz 1ch 24bit size 3"},
        {{{u"bits", "20"}}, E_INVALIDARG, nullptr},
        {{{u"rate", "7999"}}, E_INVALIDARG, nullptr},
        {{{u"channels", "9"}}, E_INVALIDARG, nullptr},
        {{{u"buffer", "0"}}, E_INVALIDARG, nullptr},
        {{{u"count", "-3"}}, E_INVALIDARG, nullptr},
        {{{u"rate", "44100"}, {u"bits", "x"}}, E_INVALIDARG, nullptr},
    };
    // CoCreateInstance needs COM initialised on this thread. The guard below calls CoUninitialize
    // even when an ASSERT leaves the test early.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    struct Uninitialize {
        ~Uninitialize() { CoUninitialize(); }
    } uninitialize;
    for (const auto &c : cases) {
        ComPtr<IBaseFilter> source;
        ASSERT_EQ(CoCreateInstance(CLSID_VexTestAudioSource, nullptr, CLSCTX_INPROC_SERVER,
                                   IBaseFilter::iid, source.ReleaseAndGetVoidAddress()),
                  S_OK);
        ExpectLoad(source.Get(), c.settings, c.expected, c.describe);
    }
}

}  // namespace
}  // namespace vex::media::test
