// The encoders' property pages as hosts get them: named by the filters through
// ISpecifyPropertyPages, made by the registered module, shown in the property frame (or
// activated in a window of the test) and worked through their controls. What the page applies
// must be what the filter's IModuleConfig then reports, and a refusal must lose nothing.
#include <app/graph/ds_filter.h>
#include <codecs/codec_ids.h>
#include <gtest/gtest.h>
#include <module_config/interfaces.h>
#include <platform/com/runtime.h>
#include <platform/media/device_enum.h>
#include <platform/media/errors.h>
#include <platform/media/media_type.h>
#include <platform/media/testing/filter_harness.h>
#include <platform/testing/temp_folder.h>
#include <platform/ui/controls.h>
#include <platform/ui/dialog.h>
#include <platform/ui/message_box.h>
#include <platform/ui/property_page.h>
#include <platform/ui/window.h>

#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using ModuleConfig::IModuleConfig;
using ModuleConfig::IParamConfig;
using vex::ComPtr;
using vex::media::test::FilterHarness;
using namespace vex::codecs;

// Controls of the page's dialog; a parameter row's index is added to the row bases.
constexpr int kModuleName = 1060, kVersionText = 1000, kBusyText = 1010, kLabel = 1100,
              kList = 1200, kEdit = 1300, kSpin = 1400, kRows = 12;

ComPtr<IBaseFilter> NewFilter(REFCLSID clsid) {
    ComPtr<IBaseFilter> filter;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IBaseFilter::iid,
                     filter.ReleaseAndGetVoidAddress());
    return filter;
}

ComPtr<IModuleConfig> ConfigOf(IUnknown *object) {
    ComPtr<IModuleConfig> config;
    object->QueryInterface(IModuleConfig::iid, config.ReleaseAndGetVoidAddress());
    return config;
}

int ValueOf(IModuleConfig *config, const GUID &id, bool committed = true) {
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
    v.vt = VT_INT;
    v.intVal = value;
    return config->SetValue(&id, &v);
}

HRESULT Commit(IModuleConfig *config, std::initializer_list<std::pair<GUID, int>> values) {
    for (const auto &[id, value] : values) {
        const HRESULT hr = SetWorking(config, id, value);
        if (FAILED(hr)) return hr;
    }
    return config->CommitChanges(nullptr);
}

std::u16string TextOf(HWND dialog, int id) {
    char16_t text[256] = {};
    GetDlgItemText(dialog, id, text, 256);
    return text;
}

std::u16string SelectedLabel(HWND dialog, int id) {
    const auto index = SendDlgItemMessage(dialog, id, CB_GETCURSEL, 0, 0);
    if (index < 0) return u"(none)";
    char16_t text[128] = {};
    SendDlgItemMessage(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(index),
                       reinterpret_cast<LPARAM>(text));
    return text;
}

// What a user does: type into an edit, pick a list entry (the controls tell the dialog).
void Type(HWND dialog, int id, const char16_t *text) {
    SetDlgItemText(dialog, id, text);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE),
                reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}
void Pick(HWND dialog, int id, const char16_t *label) {
    const HWND list = GetDlgItem(dialog, id);
    const auto index = SendMessage(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                   reinterpret_cast<LPARAM>(label));
    ASSERT_GE(index, 0) << "no entry "
                        << std::string(label, label + std::char_traits<char16_t>::length(label));
    SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

// Shown as a user sees it: the widget on the screen (which must agree with the window's own
// visible flag).
bool Shown(HWND dialog, int id) {
    const HWND control = GetDlgItem(dialog, id);
    const QWidget *widget = vex::ui::WidgetOf(control);
    const bool onScreen = widget != nullptr && widget->isVisible();
    EXPECT_EQ(onScreen, IsWindowVisible(control) != FALSE) << "control " << id;
    return onScreen;
}

// The row showing the parameter named `name`, or -1.
int RowOf(HWND dialog, const std::u16string &name) {
    for (int i = 0; i < kRows; ++i)
        if (IsWindowVisible(GetDlgItem(dialog, kLabel + i)) && TextOf(dialog, kLabel + i) == name)
            return i;
    return -1;
}

// The page's dialog: the child of `parent` that holds the parameter rows.
HWND FindPageDialog(HWND parent) {
    return vex::ui::FindChild(parent,
                              [](HWND child) { return GetDlgItem(child, kLabel) != nullptr; });
}

CMediaType PcmType() {
    CMediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    type.SetFormatType(FORMAT_WaveFormatEx);
    auto *wfx = reinterpret_cast<WAVEFORMATEX *>(type.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    *wfx = WAVEFORMATEX{1, 2, 48000, 48000 * 4, 4, 16, 0};
    type.SetSampleSize(4);
    return type;
}

class TestSite final : public vex::ComObject<IPropertyPageSite> {
public:
    HRESULT OnStatusChange(DWORD) override { return S_OK; }
    HRESULT GetLocaleID(LCID *locale) override {
        *locale = 0;
        return S_OK;
    }
    HRESULT GetPageContainer(IUnknown **) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG *) override { return S_FALSE; }
};

class CodecPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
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
        vex::ui::SetPropertyFrameHook(nullptr);
        CoUninitialize();
    }

    // A page of the filter's own choice, connected to it and activated in a window of the test.
    void OpenPage(IBaseFilter *filter) {
        ComPtr<ISpecifyPropertyPages> specify;
        ASSERT_EQ(
            filter->QueryInterface(ISpecifyPropertyPages::iid, specify.ReleaseAndGetVoidAddress()),
            S_OK);
        CAUUID pages{};
        ASSERT_EQ(specify->GetPages(&pages), S_OK);
        ASSERT_EQ(pages.cElems, 1u);
        const CLSID page = pages.pElems[0];
        CoTaskMemFree(pages.pElems);
        ASSERT_EQ(CoCreateInstance(page, nullptr, CLSCTX_INPROC_SERVER, IPropertyPage::iid,
                                   page_.ReleaseAndGetVoidAddress()),
                  S_OK);
        ASSERT_EQ(page_->SetPageSite(site_), S_OK);
        IUnknown *objects[] = {filter};
        ASSERT_EQ(page_->SetObjects(1, objects), S_OK);
        parent_ = CreateWindowEx(0, WC_STATIC, u"host", WS_POPUP | WS_VISIBLE, 0, 0, 700, 420,
                                 nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        const RECT rect{0, 0, 680, 400};
        ASSERT_EQ(page_->Activate(parent_, &rect, TRUE), S_OK);
        dialog_ = FindPageDialog(parent_);
        ASSERT_NE(dialog_, nullptr);
    }

    TestSite *site_ = nullptr;
    ComPtr<IPropertyPage> page_;
    HWND parent_ = nullptr;
    HWND dialog_ = nullptr;
};

// Each encoder names its own page, which the registered module makes; the multiplexers have
// no parameter a user would set, and answer no page.
TEST_F(CodecPage, EncodersNameTheirPageAndMultiplexersNone) {
    struct Case {
        const char *what;
        CLSID filter;
        std::optional<CLSID> page;
    };
    const Case cases[] = {
        {"MPEG-2", CLSID_Mpeg2VideoEncoder, CLSID_Mpeg2EncoderPropertyPage},
        {"H.264", CLSID_H264VideoEncoder, CLSID_H264EncoderPropertyPage},
        {"Layer II", CLSID_LayerIIAudioEncoder, CLSID_LayerIIEncoderPropertyPage},
        {"AAC", CLSID_AacAudioEncoder, CLSID_AacEncoderPropertyPage},
        {"MPEG multiplexer", CLSID_MpegMultiplexer, std::nullopt},
        {"MP4 multiplexer", CLSID_Mp4Multiplexer, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IBaseFilter> filter = NewFilter(c.filter);
        ASSERT_TRUE(filter);
        ComPtr<ISpecifyPropertyPages> specify;
        const HRESULT hr =
            filter->QueryInterface(ISpecifyPropertyPages::iid, specify.ReleaseAndGetVoidAddress());
        if (!c.page) {
            EXPECT_EQ(hr, E_NOINTERFACE);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        CAUUID pages{};
        ASSERT_EQ(specify->GetPages(&pages), S_OK);
        ASSERT_EQ(pages.cElems, 1u);
        EXPECT_EQ(pages.pElems[0], *c.page);
        CoTaskMemFree(pages.pElems);
        ComPtr<IPropertyPage> page;
        ASSERT_EQ(CoCreateInstance(*c.page, nullptr, CLSCTX_INPROC_SERVER, IPropertyPage::iid,
                                   page.ReleaseAndGetVoidAddress()),
                  S_OK);
        PROPPAGEINFO info{};
        ASSERT_EQ(page->GetPageInfo(&info), S_OK);
        EXPECT_EQ(std::u16string(info.pszTitle), u"Encoder Properties");
        CoTaskMemFree(info.pszTitle);
    }
}

// The page shows each visible parameter by name with its working value: named values in a
// list, numbers in an edit (with arrows when the range is short), the rows it does not need
// hidden; the module's name and version at the top.
TEST_F(CodecPage, ShowsEveryParameterWithItsCurrentValue) {
    ComPtr<IBaseFilter> filter = NewFilter(CLSID_Mpeg2VideoEncoder);
    ASSERT_TRUE(filter);
    ComPtr<IModuleConfig> config = ConfigOf(filter.Get());
    ASSERT_EQ(Commit(config.Get(), {{CodecParam::BitRate, 9'000'000},
                                    {CodecParam::Profile, 1},
                                    {CodecParam::GopLength, 12}}),
              S_OK);
    ASSERT_EQ(SetWorking(config.Get(), CodecParam::Level, 6), S_OK);  // pending: shown too
    OpenPage(filter.Get());

    EXPECT_EQ(TextOf(dialog_, kModuleName), u"MPEG-2 Video Encoder");
    EXPECT_EQ(TextOf(dialog_, kVersionText), u"Version 0.01.00.01");
    EXPECT_FALSE(Shown(dialog_, kBusyText));
    const char16_t *names[] = {
        u"Bit Rate",   u"Minimum Bit Rate", u"Maximum Bit Rate", u"Constant Bit Rate",
        u"GOP Length", u"B Frames",         u"Profile",          u"Level",
        u"Interlace",  u"Drop Late (ms)"};
    for (int i = 0; i < kRows; ++i) {
        const bool used = i < static_cast<int>(std::size(names));
        EXPECT_EQ(Shown(dialog_, kLabel + i), used) << i;
        if (!used) {
            for (int base : {kList, kEdit, kSpin}) EXPECT_FALSE(Shown(dialog_, base + i)) << i;
        }
        if (used) {
            EXPECT_EQ(TextOf(dialog_, kLabel + i), names[i]);
        }
    }
    struct Expected {
        const char16_t *name;
        const char16_t *text;  // the edit's text or the list's selected entry
        bool list, arrows;
    };
    const Expected shown[] = {
        {u"Bit Rate", u"9000000", false, false},
        {u"Maximum Bit Rate", u"25000000", false, false},
        {u"Constant Bit Rate", u"Off", true, false},
        {u"GOP Length", u"12", false, true},
        {u"B Frames", u"2", false, true},
        {u"Profile", u"High", true, false},
        {u"Level", u"High 1440", true, false},
        {u"Interlace", u"On", true, false},
    };
    for (const Expected &s : shown) {
        const int row = RowOf(dialog_, s.name);
        ASSERT_GE(row, 0);
        SCOPED_TRACE(row);
        EXPECT_EQ(Shown(dialog_, kList + row), s.list);
        EXPECT_EQ(Shown(dialog_, kEdit + row), !s.list);
        EXPECT_EQ(Shown(dialog_, kSpin + row), s.arrows);
        EXPECT_EQ(s.list ? SelectedLabel(dialog_, kList + row) : TextOf(dialog_, kEdit + row),
                  s.text);
    }
    EXPECT_EQ(page_->IsPageDirty(), S_FALSE);  // filling the controls is no change
}

// The name line of each encoder's page, and the H.264 speed as a list of its ten presets.
TEST_F(CodecPage, EachEncoderPageNamesItsEncoder) {
    struct Case {
        CLSID filter;
        const char16_t *name;
        int rows;
    };
    const Case cases[] = {{CLSID_H264VideoEncoder, u"AVC/H.264 Video Encoder", 9},
                          {CLSID_LayerIIAudioEncoder, u"Layer II Audio Encoder", 1},
                          {CLSID_AacAudioEncoder, u"AAC Audio Encoder", 1}};
    for (const Case &c : cases) {
        ComPtr<IBaseFilter> filter = NewFilter(c.filter);
        ASSERT_TRUE(filter);
        OpenPage(filter.Get());
        EXPECT_EQ(TextOf(dialog_, kModuleName), c.name);
        EXPECT_EQ(IsWindowVisible(GetDlgItem(dialog_, kLabel + c.rows - 1)), TRUE);
        EXPECT_EQ(IsWindowVisible(GetDlgItem(dialog_, kLabel + c.rows)), FALSE);
        if (c.filter == CLSID_H264VideoEncoder) {
            const int speed = RowOf(dialog_, u"Speed");
            ASSERT_GE(speed, 0);
            EXPECT_EQ(SendDlgItemMessage(dialog_, kList + speed, CB_GETCOUNT, 0, 0), 10);
            EXPECT_EQ(SelectedLabel(dialog_, kList + speed), u"Ultra fast");
            EXPECT_EQ(SelectedLabel(dialog_, kList + RowOf(dialog_, u"Profile")), u"High");
        }
        ASSERT_EQ(page_->Deactivate(), S_OK);
        dialog_ = nullptr;
        page_->SetObjects(0, nullptr);
        page_->SetPageSite(nullptr);
        page_.Reset();
        DestroyWindow(parent_);
        parent_ = nullptr;
    }
}

// Apply sets every row and commits them together; the arrows step what was typed.
TEST_F(CodecPage, ApplyCommitsWhatTheControlsHold) {
    ComPtr<IBaseFilter> filter = NewFilter(CLSID_H264VideoEncoder);
    ASSERT_TRUE(filter);
    ComPtr<IModuleConfig> config = ConfigOf(filter.Get());
    OpenPage(filter.Get());
    const int bitRate = RowOf(dialog_, u"Bit Rate"), gop = RowOf(dialog_, u"GOP Length"),
              profile = RowOf(dialog_, u"Profile"), speed = RowOf(dialog_, u"Speed");
    ASSERT_TRUE(bitRate >= 0 && gop >= 0 && profile >= 0 && speed >= 0);

    Type(dialog_, kEdit + bitRate, u" 8000000 ");
    Type(dialog_, kEdit + gop, u"48");
    // Two steps up from what was typed (not from where the arrows were).
    for (int step = 0; step < 2; ++step) {
        NMUPDOWN change{};
        change.hdr.hwndFrom = GetDlgItem(dialog_, kSpin + gop);
        change.hdr.idFrom = static_cast<UINT_PTR>(kSpin + gop);
        change.hdr.code = UDN_DELTAPOS;
        change.iDelta = 1;
        EXPECT_NE(
            SendMessage(dialog_, WM_NOTIFY, change.hdr.idFrom, reinterpret_cast<LPARAM>(&change)),
            0);
    }
    EXPECT_EQ(TextOf(dialog_, kEdit + gop), u"50");
    Pick(dialog_, kList + profile, u"Main");
    Pick(dialog_, kList + speed, u"Very fast");
    EXPECT_EQ(page_->IsPageDirty(), S_OK);
    EXPECT_EQ(ValueOf(config.Get(), CodecParam::GopLength), 30);  // nothing before Apply

    vex::ui::MessageBoxRecorder boxes;
    ASSERT_EQ(page_->Apply(), S_OK);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
    EXPECT_EQ(ValueOf(config.Get(), CodecParam::BitRate), 8'000'000);
    EXPECT_EQ(ValueOf(config.Get(), CodecParam::GopLength), 50);
    EXPECT_EQ(ValueOf(config.Get(), CodecParam::Profile), 77);
    EXPECT_EQ(ValueOf(config.Get(), CodecParam::Speed), 2);
    EXPECT_EQ(ValueOf(config.Get(), CodecParam::BFrames), 0);  // untouched rows keep theirs
    EXPECT_EQ(TextOf(dialog_, kEdit + bitRate), u"8000000");
}

// A number the parameter cannot take is named to the user, focused, and nothing of the page
// reaches the filter (not even the rows that were right) until it is corrected.
TEST_F(CodecPage, ApplyRefusesNumbersOutOfRangeAndSetsNothing) {
    ComPtr<IBaseFilter> filter = NewFilter(CLSID_Mpeg2VideoEncoder);
    ASSERT_TRUE(filter);
    ComPtr<IModuleConfig> config = ConfigOf(filter.Get());
    OpenPage(filter.Get());
    const int bitRate = RowOf(dialog_, u"Bit Rate"), gop = RowOf(dialog_, u"GOP Length");
    Type(dialog_, kEdit + gop, u"20");
    for (const char16_t *text : {u"abc", u"", u"499999", u"80000001", u"12x", u"99999999999"}) {
        SCOPED_TRACE(std::string(text, text + std::char_traits<char16_t>::length(text)));
        Type(dialog_, kEdit + bitRate, text);
        vex::ui::MessageBoxRecorder boxes;
        EXPECT_TRUE(FAILED(page_->Apply()));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text,
                  u"Bit Rate: Enter a whole number from 500000 to 80000000.");
        EXPECT_EQ(page_->IsPageDirty(), S_OK);
        EXPECT_EQ(ValueOf(config.Get(), CodecParam::GopLength), 15);
        EXPECT_EQ(ValueOf(config.Get(), CodecParam::GopLength, false), 15);  // nothing pending
        EXPECT_EQ(TextOf(dialog_, kEdit + gop), u"20");
    }
    Type(dialog_, kEdit + bitRate, u"500000");
    ASSERT_EQ(page_->Apply(), S_OK);
    EXPECT_EQ(ValueOf(config.Get(), CodecParam::BitRate), 500'000);
    EXPECT_EQ(ValueOf(config.Get(), CodecParam::GopLength), 20);
}

// While the encoder streams, and while its output is still connected after it stopped, Apply is
// refused with a message that says why; the filter keeps its values, nothing stays pending,
// and the page keeps what the user entered, which a later Apply commits.
TEST_F(CodecPage, RefusedWhileInUseKeepsThePageValuesForALaterApply) {
    ComPtr<IBaseFilter> filter = NewFilter(CLSID_AacAudioEncoder);
    ASSERT_TRUE(filter);
    ComPtr<IModuleConfig> config = ConfigOf(filter.Get());
    {
        FilterHarness h(filter.Get());
        ASSERT_EQ(h.Connect(PcmType()), S_OK);
        ASSERT_EQ(h.Run(), S_OK);
        OpenPage(filter.Get());
        EXPECT_TRUE(Shown(dialog_, kBusyText));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog_, kEdit)));
        Type(dialog_, kEdit, u"128000");

        for (bool running : {true, false}) {
            SCOPED_TRACE(running ? "running" : "stopped, output connected");
            if (!running) {
                ASSERT_EQ(h.Stop(), S_OK);
            }
            vex::ui::MessageBoxRecorder boxes;
            EXPECT_EQ(page_->Apply(), VFW_E_NOT_STOPPED);
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_NE(boxes.Boxes()[0].text.find(u"cannot be changed now"), std::u16string::npos);
            EXPECT_NE(boxes.Boxes()[0].text.find(u"Your changes are kept"), std::u16string::npos);
            EXPECT_EQ(boxes.Boxes()[0].caption, u"AAC Audio Encoder");
            EXPECT_EQ(page_->IsPageDirty(), S_OK);
            EXPECT_EQ(ValueOf(config.Get(), CodecParam::BitRate), 192'000);
            EXPECT_EQ(ValueOf(config.Get(), CodecParam::BitRate, false), 192'000);
            EXPECT_EQ(TextOf(dialog_, kEdit), u"128000");
        }
    }  // the harness lets go of the filter: no longer connected
    ASSERT_EQ(page_->Apply(), S_OK);
    EXPECT_EQ(ValueOf(config.Get(), CodecParam::BitRate), 128'000);
    EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
}

// The parameters with named values take those values only (a preset's values among them);
// before, any number of the range passed, and an MPEG-2 stream would have claimed a profile
// its pictures do not follow.
TEST(CodecParams, NamedValuesAreTheOnlyOnesTaken) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        struct Case {
            const char *what;
            CLSID filter;
            GUID param;
            int value;
            bool taken;
        };
        const Case cases[] = {
            {"MPEG-2 main profile", CLSID_Mpeg2VideoEncoder, CodecParam::Profile, 4, true},
            {"MPEG-2 high profile", CLSID_Mpeg2VideoEncoder, CodecParam::Profile, 1, true},
            {"MPEG-2 4:2:2 profile", CLSID_Mpeg2VideoEncoder, CodecParam::Profile, 0, false},
            {"MPEG-2 simple profile", CLSID_Mpeg2VideoEncoder, CodecParam::Profile, 5, false},
            {"MPEG-2 level 5", CLSID_Mpeg2VideoEncoder, CodecParam::Level, 5, false},
            {"MPEG-2 main level", CLSID_Mpeg2VideoEncoder, CodecParam::Level, 8, true},
            {"H.264 baseline", CLSID_H264VideoEncoder, CodecParam::Profile, 66, true},
            {"H.264 profile 110", CLSID_H264VideoEncoder, CodecParam::Profile, 110, false},
            {"H.264 interlace 2", CLSID_H264VideoEncoder, CodecParam::Interlace, 2, false},
            {"H.264 speed 9", CLSID_H264VideoEncoder, CodecParam::Speed, 9, true},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            ComPtr<IBaseFilter> filter = NewFilter(c.filter);
            ASSERT_TRUE(filter);
            ComPtr<IModuleConfig> config = ConfigOf(filter.Get());
            EXPECT_EQ(SUCCEEDED(SetWorking(config.Get(), c.param, c.value)), c.taken);
        }
    }
    CoUninitialize();
}

// Through the capture layer's catalogue entry: the entry sees the page, opens it in the frame
// over its filter, and what the frame applies reaches that filter. A multiplexer's entry has
// no page.
TEST_F(CodecPage, CatalogueEntryOpensThePageInTheFrame) {
    const auto monikerOf = [](REFCLSID category, const std::u16string &name) {
        ComPtr<ICreateDevEnum> devices;
        CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, ICreateDevEnum::iid,
                         devices.ReleaseAndGetVoidAddress());
        ComPtr<IEnumMoniker> e;
        ComPtr<IMoniker> m;
        if (!devices ||
            devices->CreateClassEnumerator(category, e.ReleaseAndGetAddressOf(), 0) != S_OK)
            return m;
        while (e->Next(1, m.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
            ComPtr<IPropertyBag> bag;
            m->BindToStorage(nullptr, nullptr, IPropertyBag::iid, bag.ReleaseAndGetVoidAddress());
            VARIANT v;
            VariantInit(&v);
            const bool match = bag && SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr)) &&
                               v.vt == VT_BSTR && name == v.bstrVal;
            VariantClear(&v);
            if (match) return m;
        }
        m.Reset();
        return m;
    };

    CDSFilter mux;
    ComPtr<IMoniker> muxMoniker = monikerOf(CLSID_LegacyAmFilterCategory, kMp4MultiplexerName);
    ASSERT_TRUE(muxMoniker);
    mux.SetMoniker(muxMoniker.Detach());
    EXPECT_FALSE(mux.HasPropertyPages());
    EXPECT_EQ(mux.ShowPropertyPages(nullptr), E_NOINTERFACE);

    CDSFilter entry;
    ComPtr<IMoniker> moniker = monikerOf(CLSID_VideoCompressorCategory, kH264VideoEncoderName);
    ASSERT_TRUE(moniker);
    entry.SetMoniker(moniker.Detach());
    ASSERT_TRUE(entry.HasPropertyPages());
    bool hookRan = false;
    vex::ui::SetPropertyFrameHook([&](HWND frame) {
        hookRan = true;
        const HWND dialog = FindPageDialog(frame);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(TextOf(dialog, kModuleName), u"AVC/H.264 Video Encoder");
        const HWND apply = GetDlgItem(frame, ID_APPLY_NOW);
        EXPECT_FALSE(IsWindowEnabled(apply));
        Type(dialog, kEdit + RowOf(dialog, u"GOP Length"), u"60");
        EXPECT_TRUE(IsWindowEnabled(apply));
        SendMessage(apply, BM_CLICK, 0, 0);
        EXPECT_FALSE(IsWindowEnabled(apply));
        SendMessage(GetDlgItem(frame, IDCANCEL), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(entry.ShowPropertyPages(nullptr), S_OK);
    EXPECT_TRUE(hookRan);
    ComPtr<IModuleConfig> config = ConfigOf(entry.GetFilter());
    ASSERT_TRUE(config);
    EXPECT_EQ(ValueOf(config.Get(), CodecParam::GopLength), 60);
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The module registered in a registry of this program's own.
    static vex::testing::TempFolder registry;
    setenv("VEX_REGISTRY_DIR", registry.path().string().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string command =
        std::string(VEX_REGSVR) + " -s " + VEX_CODECS_MODULE + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "cannot register %s\n", VEX_CODECS_MODULE);
        return 1;
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
