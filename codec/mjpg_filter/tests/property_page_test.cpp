// The encoder's property page as a host gets it: made by the module's class factory, shown in
// the platform's property frame (or activated in a window of the test with a test page site),
// worked through its controls. What it sets and applies must change the filter's next frame
// exactly as the same values committed through IModuleConfig do.
#include <gtest/gtest.h>
#include <jpeg_stream.h>
#include <module_config/interfaces.h>
#include <pl_enc_mjpg.h>
#include <platform/base/module.h>
#include <platform/base/text.h>
#include <platform/com/runtime.h>
#include <platform/media/interfaces.h>
#include <platform/media/media_type.h>
#include <platform/media/testing/filter_harness.h>
#include <platform/registry/registry.h>
#include <platform/testing/temp_folder.h>
#include <platform/ui/controls.h>
#include <platform/ui/dialog.h>
#include <platform/ui/property_page.h>
#include <platform/ui/window.h>
#include <test_frames.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using ModuleConfig::IModuleConfig;
using ModuleConfig::IParamConfig;
using vex::ComPtr;
using vex::media::test::FilterHarness;

constexpr CLSID kFilterClsid = vex::MakeGuid("743F2291-B762-42FC-9C0C-3014A5A628FE");
constexpr CLSID kPageClsid = vex::MakeGuid("743F2293-B762-42FC-9C0C-3014A5A628FE");
namespace P {
constexpr GUID UseInterlace = vex::MakeGuid("8EEB3F0D-D356-4CFC-A348-FC18E45A7472");
constexpr GUID InvertAVI1Order = vex::MakeGuid("856EA852-E9C4-4EA0-AEE5-3F03FB79C6EF");
constexpr GUID EnabledBitrateControl = vex::MakeGuid("84DC3254-80EF-42EB-A9F6-38F21051201C");
constexpr GUID Quality = vex::MakeGuid("83B288CE-BF4E-48CF-B18A-BE367A706D18");
}  // namespace P

// Controls of the page's dialog.
constexpr int kVersionText = 1000, kInterlace = 1001, kOneField = 1002, kFieldOrder = 1003,
              kAvi1Order = 1005, kBitrate = 1006, kStrongBitrate = 1007, kQualityText = 1020,
              kQuality = 1021, kModuleName = 1060;

constexpr int kWidth = 64, kHeight = 48;

HMODULE Module() {
    static const HMODULE module = LoadLibrary(vex::Utf8ToUtf16(PL_ENC_MJPG_DS).c_str());
    return module;
}

ComPtr<IBaseFilter> NewFilter() {
    ComPtr<IBaseFilter> filter;
    vex::com::CreateFromModule(Module(), kFilterClsid, nullptr, IBaseFilter::iid,
                               filter.ReleaseAndGetVoidAddress());
    return filter;
}

ComPtr<IModuleConfig> ConfigOf(IUnknown *object) {
    ComPtr<IModuleConfig> config;
    object->QueryInterface(IModuleConfig::iid, config.ReleaseAndGetVoidAddress());
    return config;
}

int ValueOf(IModuleConfig *config, const GUID &id, bool committed) {
    VARIANT v;
    VariantInit(&v);
    if (committed) {
        config->GetValue(&id, &v);
    } else {
        ComPtr<IParamConfig> param;
        config->GetParamConfig(&id, param.ReleaseAndGetAddressOf());
        if (param) param->GetValue(&v, FALSE);
    }
    VariantChangeType(&v, &v, 0, VT_I4);
    const int value = v.vt == VT_I4 ? static_cast<int>(v.lVal) : -1;
    VariantClear(&v);
    return value;
}

HRESULT SetWorking(IModuleConfig *config, const GUID &id, int value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return config->SetValue(&id, &v);
}

std::u16string TextOf(HWND dialog, int id) {
    char16_t text[256] = {};
    GetDlgItemText(dialog, id, text, 256);
    return text;
}

// The page's dialog: the child of `parent` that holds the quality bar.
HWND FindPageDialog(HWND parent) {
    return vex::ui::FindChild(parent,
                              [](HWND child) { return GetDlgItem(child, kQuality) != nullptr; });
}

void Click(HWND dialog, int id) {
    SendMessage(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

void Scroll(HWND dialog, WORD code, short position = 0) {
    SendMessage(dialog, WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(position)),
                reinterpret_cast<LPARAM>(GetDlgItem(dialog, kQuality)));
}

CMediaType Yuy2Type() {
    CMediaType type(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
    type.SetFormatType(FORMAT_VideoInfo);
    auto *vih =
        reinterpret_cast<VIDEOINFOHEADER *>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    *vih = VIDEOINFOHEADER{};
    vih->rcSource = vih->rcTarget = RECT{0, 0, kWidth, kHeight};
    vih->AvgTimePerFrame = 400000;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = kWidth;
    vih->bmiHeader.biHeight = kHeight;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 16;
    vih->bmiHeader.biSizeImage = kWidth * kHeight * 2;
    type.SetSampleSize(kWidth * kHeight * 2);
    return type;
}

// One coded frame of the filter with its committed parameters.
std::vector<BYTE> CodeOneFrame(IBaseFilter *filter) {
    using namespace vex::mjpg::test;
    static const std::vector<BYTE> frame =
        MakeLayoutCase(MakePicture(Content::kDetailed, kWidth, kHeight, 3), MJPG_LAYOUT_YUY2)
            .frame.bytes;
    FilterHarness h(filter);
    if (h.Connect(Yuy2Type()) != S_OK || h.Run() != S_OK || h.Push(frame, 0, 400000) != S_OK)
        return {};
    std::vector<BYTE> coded = h.Sink().LastData();
    h.Stop();
    return coded;
}

// A page site that counts what the page tells it.
class TestSite final : public vex::ComObject<IPropertyPageSite> {
public:
    HRESULT OnStatusChange(DWORD flags) override {
        if (flags & PROPPAGESTATUS_DIRTY) ++dirtyReports;
        return S_OK;
    }
    HRESULT GetLocaleID(LCID *locale) override {
        *locale = 0;
        return S_OK;
    }
    HRESULT GetPageContainer(IUnknown **) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG *) override { return S_FALSE; }
    int dirtyReports = 0;
};

class EncoderPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_NE(Module(), nullptr);
        RegDeleteTree(HKEY_CURRENT_USER, u"Software\\Palomir");
        filter_ = NewFilter();
        ASSERT_TRUE(filter_);
        config_ = ConfigOf(filter_.Get());
        ASSERT_TRUE(config_);
        site_ = new TestSite;
    }
    void TearDown() override {
        if (page_) {
            if (dialog_) page_->Deactivate();
            page_->SetObjects(0, nullptr);
            page_->SetPageSite(nullptr);
        }
        page_.Reset();
        if (parent_) DestroyWindow(parent_);
        site_->Release();
        config_.Reset();
        filter_.Reset();
        vex::ui::SetPropertyFrameHook(nullptr);
        CoUninitialize();
    }

    ComPtr<IPropertyPage> NewPage() {
        ComPtr<IPropertyPage> page;
        vex::com::CreateFromModule(Module(), kPageClsid, nullptr, IPropertyPage::iid,
                                   page.ReleaseAndGetVoidAddress());
        return page;
    }

    // Connects a new page to the filter and activates it in a window of the test.
    void OpenPage() {
        page_ = NewPage();
        ASSERT_TRUE(page_);
        ASSERT_EQ(page_->SetPageSite(site_), S_OK);
        IUnknown *objects[] = {filter_.Get()};
        ASSERT_EQ(page_->SetObjects(1, objects), S_OK);
        parent_ = CreateWindowEx(0, WC_STATIC, u"host", WS_POPUP | WS_VISIBLE, 0, 0, 480, 320,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        const RECT rect{0, 0, 460, 300};
        ASSERT_EQ(page_->Activate(parent_, &rect, TRUE), S_OK);
        dialog_ = FindPageDialog(parent_);
        ASSERT_NE(dialog_, nullptr);
    }

    void ClosePage() {
        ASSERT_EQ(page_->Deactivate(), S_OK);
        dialog_ = nullptr;
        ASSERT_EQ(page_->SetObjects(0, nullptr), S_OK);
    }

    ComPtr<IBaseFilter> filter_;
    ComPtr<IModuleConfig> config_;
    TestSite *site_ = nullptr;
    ComPtr<IPropertyPage> page_;
    HWND parent_ = nullptr;
    HWND dialog_ = nullptr;
};

// The whole path a user takes: the frame shows the page with the module's lines and the
// defaults, the controls leave pending values and make the page dirty, Apply commits them, and
// the filter then codes its next frame as a filter given the same values through IModuleConfig.
TEST_F(EncoderPage, InTheFrameAppliedControlsCodeTheNextFrameLikeModuleConfig) {
    vex::com::RegisterBuiltinClass(kPageClsid, [](IUnknown *outer, REFIID riid, void **out) {
        return vex::com::CreateFromModule(Module(), kPageClsid, outer, riid, out);
    });
    bool hookRan = false;
    vex::ui::SetPropertyFrameHook([&](HWND frame) {
        hookRan = true;
        const HWND dialog = FindPageDialog(frame);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(IsWindowVisible(dialog));
        EXPECT_EQ(TextOf(dialog, kModuleName), u"MJPEG Video Encoder");
        EXPECT_EQ(TextOf(dialog, kVersionText), u"Version 0.01.00.01");
        EXPECT_EQ(TextOf(dialog, kQualityText), u"Default Quality: 75");
        EXPECT_EQ(GetScrollPos(GetDlgItem(dialog, kQuality), SB_CTL), 75);
        for (int id : {kInterlace, kOneField, kFieldOrder, kAvi1Order, kBitrate, kStrongBitrate}) {
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, id))) << id;
            EXPECT_EQ(IsDlgButtonChecked(dialog, id), BST_UNCHECKED) << id;
        }
        const HWND apply = GetDlgItem(frame, ID_APPLY_NOW);
        EXPECT_FALSE(IsWindowEnabled(apply));

        Click(dialog, kInterlace);
        Click(dialog, kAvi1Order);
        Scroll(dialog, SB_THUMBTRACK, 30);
        Scroll(dialog, SB_THUMBPOSITION, 30);
        EXPECT_EQ(TextOf(dialog, kQualityText), u"Default Quality: 30");
        EXPECT_TRUE(IsWindowEnabled(apply));
        // Pending until applied.
        EXPECT_EQ(ValueOf(config_.Get(), P::UseInterlace, true), 0);
        EXPECT_EQ(ValueOf(config_.Get(), P::UseInterlace, false), 1);
        EXPECT_EQ(ValueOf(config_.Get(), P::Quality, true), 75);

        SendMessage(apply, BM_CLICK, 0, 0);
        EXPECT_FALSE(IsWindowEnabled(apply));
        EXPECT_EQ(ValueOf(config_.Get(), P::UseInterlace, true), 1);
        EXPECT_EQ(ValueOf(config_.Get(), P::InvertAVI1Order, true), 1);
        EXPECT_EQ(ValueOf(config_.Get(), P::Quality, true), 30);
        SendMessage(GetDlgItem(frame, IDCANCEL), BM_CLICK, 0, 0);
    });
    IUnknown *objects[] = {filter_.Get()};
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Encoder", 1, objects, 1, &kPageClsid, 0, 0,
                                     nullptr),
              S_OK);
    vex::com::UnregisterBuiltinClass(kPageClsid);
    ASSERT_TRUE(hookRan);

    ComPtr<IBaseFilter> reference = NewFilter();
    ComPtr<IModuleConfig> referenceConfig = ConfigOf(reference.Get());
    const std::initializer_list<std::pair<GUID, int>> values = {
        {P::UseInterlace, 1}, {P::InvertAVI1Order, 1}, {P::Quality, 30}};
    for (const auto &[id, value] : values)
        ASSERT_EQ(SetWorking(referenceConfig.Get(), id, value), S_OK);
    ASSERT_EQ(referenceConfig->CommitChanges(nullptr), S_OK);

    const std::vector<BYTE> coded = CodeOneFrame(filter_.Get());
    ASSERT_FALSE(coded.empty());
    EXPECT_EQ(coded, CodeOneFrame(reference.Get()));
    // Two fields (interlace), and quality 30's tables rather than the default's.
    const auto images = vex::mjpg::test::SplitImages(coded);
    ASSERT_EQ(images.size(), 2u);
    ComPtr<IBaseFilter> untouched = NewFilter();
    const std::vector<BYTE> defaultFrame = CodeOneFrame(untouched.Get());  // the images view it
    const auto defaults = vex::mjpg::test::SplitImages(defaultFrame);
    ASSERT_EQ(defaults.size(), 1u);
    const auto *dqt = vex::mjpg::test::FindSegment(images[0], 0xDB);
    const auto *defaultDqt = vex::mjpg::test::FindSegment(defaults[0], 0xDB);
    ASSERT_TRUE(dqt != nullptr && defaultDqt != nullptr);
    EXPECT_FALSE(std::equal(dqt->payload.begin(), dqt->payload.end(), defaultDqt->payload.begin(),
                            defaultDqt->payload.end()));
}

// While the graph runs the frame-structure switches are locked, the others still set pending
// values, and Apply fails and keeps the page dirty until the filter has stopped.
TEST_F(EncoderPage, OnARunningFilterStructureSwitchesAreLockedAndApplyWaitsForStop) {
    FilterHarness h(filter_.Get());
    ASSERT_EQ(h.Connect(Yuy2Type()), S_OK);
    ASSERT_EQ(h.Run(), S_OK);
    OpenPage();
    for (int id : {kInterlace, kOneField, kFieldOrder, kAvi1Order})
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, id))) << id;
    for (int id : {kBitrate, kStrongBitrate, kQuality})
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog_, id))) << id;

    Click(dialog_, kBitrate);
    EXPECT_EQ(page_->IsPageDirty(), S_OK);
    EXPECT_EQ(site_->dirtyReports, 1);
    EXPECT_EQ(page_->Apply(), E_FAIL);
    EXPECT_EQ(page_->IsPageDirty(), S_OK);
    EXPECT_EQ(ValueOf(config_.Get(), P::EnabledBitrateControl, true), 0);

    ASSERT_EQ(h.Stop(), S_OK);
    EXPECT_EQ(page_->Apply(), S_OK);
    EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
    EXPECT_EQ(ValueOf(config_.Get(), P::EnabledBitrateControl, true), 1);
    ClosePage();
}

// Each scroll code from a starting position: the read-out shows the page's value even when the
// parameter refuses it (0), and the pending quality then keeps its previous value.
TEST_F(EncoderPage, QualityScrollMovesClampsAndLeavesRefusedValuesOut) {
    OpenPage();
    struct Row {
        const char *what;
        short start;
        WORD code;
        short position;
        const char16_t *readOut;
        int pending;
    };
    const Row rows[] = {
        {"line right", 50, SB_LINERIGHT, 0, u"Default Quality: 51", 51},
        {"line left", 50, SB_LINELEFT, 0, u"Default Quality: 49", 49},
        {"page right clamped", 98, SB_PAGERIGHT, 0, u"Default Quality: 100", 100},
        {"page left", 50, SB_PAGELEFT, 0, u"Default Quality: 45", 45},
        {"page left to 0, refused", 3, SB_PAGELEFT, 0, u"Default Quality: 00", 3},
        {"thumb track", 50, SB_THUMBTRACK, 7, u"Default Quality: 07", 7},
        {"negative thumb clamped", 50, SB_THUMBPOSITION, -20, u"Default Quality: 00", 50},
        {"end scroll keeps", 60, SB_ENDSCROLL, 0, u"Default Quality: 60", 60},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Scroll(dialog_, SB_THUMBPOSITION, row.start);
        Scroll(dialog_, row.code, row.position);
        EXPECT_EQ(TextOf(dialog_, kQualityText), row.readOut);
        EXPECT_EQ(ValueOf(config_.Get(), P::Quality, false), row.pending);
        EXPECT_EQ(ValueOf(config_.Get(), P::Quality, true), 75);
    }
    // A scroll message from some other window is not the page's.
    const HWND other = GetDlgItem(dialog_, kInterlace);
    EXPECT_EQ(SendMessage(dialog_, WM_HSCROLL, MAKEWPARAM(SB_LINERIGHT, 0),
                          reinterpret_cast<LPARAM>(other)),
              0);
    ClosePage();
}

// Activation shows the working values (pending ones included); what was set on the page and
// not applied is dropped when the page lets go of the filter, and the next page shows that.
TEST_F(EncoderPage, ShowsWorkingValuesAndDropsWhatWasNotApplied) {
    ASSERT_EQ(SetWorking(config_.Get(), P::Quality, 42), S_OK);
    ASSERT_EQ(SetWorking(config_.Get(), P::EnabledBitrateControl, 1), S_OK);
    OpenPage();
    EXPECT_EQ(TextOf(dialog_, kQualityText), u"Default Quality: 42");
    EXPECT_EQ(GetScrollPos(GetDlgItem(dialog_, kQuality), SB_CTL), 42);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kBitrate), BST_CHECKED);
    Click(dialog_, kInterlace);
    Click(dialog_, kInterlace);  // back to the cached value: still dirty from the first click
    Click(dialog_, kStrongBitrate);
    EXPECT_EQ(site_->dirtyReports, 3);
    ClosePage();

    for (const GUID &id : {P::UseInterlace, P::Quality, P::EnabledBitrateControl}) {
        EXPECT_EQ(ValueOf(config_.Get(), id, false), ValueOf(config_.Get(), id, true));
    }
    EXPECT_EQ(ValueOf(config_.Get(), P::Quality, false), 75);
    page_->SetPageSite(nullptr);
    page_.Reset();
    DestroyWindow(parent_);
    parent_ = nullptr;

    OpenPage();
    EXPECT_EQ(TextOf(dialog_, kQualityText), u"Default Quality: 75");
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kBitrate), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kInterlace), BST_UNCHECKED);
}

// The page's identity and the objects it refuses.
TEST_F(EncoderPage, DescribesItselfAndRefusesObjectsWithoutModuleConfig) {
    ComPtr<IPropertyPage> page = NewPage();
    ASSERT_TRUE(page);
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.pszTitle), u"Encoder Properties");
    EXPECT_GT(info.size.cx, 225);  // 225 x 126 dialog units, in pixels
    EXPECT_GT(info.size.cy, 126);
    CoTaskMemFree(info.pszTitle);
    EXPECT_EQ(page->Help(nullptr), E_NOTIMPL);
    EXPECT_EQ(page->TranslateAccelerator(nullptr), E_NOTIMPL);

    // Something that is no encoder: the page stays unconnected.
    ComPtr<IUnknown> site;
    site_->QueryInterface(IUnknown::iid, site.ReleaseAndGetVoidAddress());
    IUnknown *objects[] = {site.Get()};
    EXPECT_EQ(page->SetObjects(1, objects), E_NOINTERFACE);
    ASSERT_EQ(page->SetPageSite(site_), S_OK);
    EXPECT_EQ(page->Apply(), E_UNEXPECTED);
    page->SetPageSite(nullptr);
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The filter keeps its settings in the registry: a private one for this program.
    static vex::testing::TempFolder registry;
    setenv("VEX_REGISTRY_DIR", registry.path().string().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
