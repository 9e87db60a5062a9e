// CBasePropertyPage in the property frame: the page's dialog from its module's resources, the
// hooks in order, dirty -> Apply enabled -> OnApplyChanges, and a refused connection.
#include <gtest/gtest.h>
#include <platform/com/runtime.h>
#include <platform/media/property_page_base.h>
#include <platform/ui/controls.h>
#include <platform/ui/message_queue.h>

#include <QApplication>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Class id of the page, and the ids of its dialog template and title string in the resource set
// that SetUp registers under kModule.
constexpr CLSID kPageClass = vex::MakeGuid("0E4C51D9-7A38-4E0B-8F0E-55D2A4C7B301");
constexpr int kDialog = 101, kTitle = 1;
constexpr WORD kInterlace = 1001, kQuality = 1021;
// Serves only as the key for the registered resource set. The page sets its instance handle to
// this value, so its dialog and title are loaded from that set.
const HINSTANCE kModule = reinterpret_cast<HINSTANCE>(static_cast<UINT_PTR>(0x9A6E0));

// The interface the page requires of its object. The protected destructor stops deletion through
// an interface pointer.
struct IWanted : IUnknown {
    static constexpr IID iid = vex::MakeGuid("0E4C51D9-7A38-4E0B-8F0E-55D2A4C7B302");

protected:
    ~IWanted() = default;
};
class GoodObject final : public vex::ComObject<IWanted> {};
class OtherObject final : public vex::ComObject<IUnknown> {};

// Records, in order, each hook the page runs. SetUp clears it before every test.
std::vector<std::string> g_calls;

class TestPage final : public CBasePropertyPage {
public:
    explicit TestPage(LPUNKNOWN outer) : CBasePropertyPage("test page", outer, kDialog, kTitle) {
        m_hInstance = kModule;
    }
    // Points at the page most recently made by the class factory, so the frame hook can reach the
    // page the frame created.
    static TestPage *last;

    // Returns the query's own result. An object without IWanted therefore fails the connection
    // with E_NOINTERFACE, and only the refusal is recorded.
    HRESULT OnConnect(IUnknown *object) override {
        vex::ComPtr<IWanted> wanted;
        const HRESULT hr = object->QueryInterface(IWanted::iid, wanted.ReleaseAndGetVoidAddress());
        g_calls.push_back(SUCCEEDED(hr) ? "OnConnect" : "OnConnect refused");
        return hr;
    }
    HRESULT OnDisconnect() override {
        g_calls.push_back("OnDisconnect");
        return S_OK;
    }
    HRESULT OnActivate() override {
        g_calls.push_back("OnActivate");
        return S_OK;
    }
    HRESULT OnDeactivate() override {
        g_calls.push_back("OnDeactivate");
        return S_OK;
    }
    HRESULT OnApplyChanges() override {
        g_calls.push_back("OnApplyChanges");
        return refuseApply ? E_FAIL : S_OK;
    }
    // On dialog creation the scrollbar range is set to 1..100. A command from the checkbox marks
    // the page dirty, which is what enables the frame's Apply button. Every other message goes to
    // the base class.
    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_INITDIALOG:
                g_calls.push_back("WM_INITDIALOG");
                SendDlgItemMessage(window, kQuality, SBM_SETRANGE, 1, 100);
                return TRUE;
            case WM_COMMAND:
                if (LOWORD(static_cast<DWORD_PTR>(wParam)) == kInterlace) {
                    SetDirty();
                    return TRUE;
                }
                return FALSE;
            default:
                return CBasePropertyPage::OnReceiveMessage(window, message, wParam, lParam);
        }
    }
    HWND Window() const { return m_hwnd; }
    bool refuseApply = false;
};
TestPage *TestPage::last = nullptr;

// SetUp registers, under kModule, a string table holding the title and a dialog template with a
// checkbox and a horizontal scrollbar. It also registers a class factory that makes TestPage
// through HandOutNewObject. TearDown removes the frame hook, the class and the resources.
class PropertyPageBase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        auto set = std::make_shared<vex::ui::ResourceSet>();
        set->strings[kTitle] = u"Encoder Properties";
        vex::ui::DialogTemplate page;
        page.style = WS_CHILD;
        page.fontFace = u"MS Shell Dlg";
        page.pointSize = 8;
        page.cx = 225;
        page.cy = 126;
        const DWORD child = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
        page.items = {{kInterlace, WC_BUTTON, u"Interlace Enabled", child | BS_AUTOCHECKBOX, 0, 7,
                       63, 76, 10},
                      {kQuality, WC_SCROLLBAR, u"", child | SBS_HORZ, 0, 88, 110, 114, 8}};
        set->dialogs[kDialog] = page;
        vex::ui::RegisterResourceSet(kModule, set);
        vex::com::RegisterBuiltinClass(kPageClass, [](IUnknown *outer, REFIID riid, void **out) {
            return vex::media::HandOutNewObject(outer, riid, out, [outer] {
                TestPage::last = new TestPage(outer);
                return TestPage::last;
            });
        });
        g_calls.clear();
    }
    void TearDown() override {
        vex::ui::SetPropertyFrameHook(nullptr);
        vex::com::UnregisterBuiltinClass(kPageClass);
        vex::ui::UnregisterResourceSet(kModule);
        CoUninitialize();
    }
};

TEST_F(PropertyPageBase, InAFrameThePageGoesDirtyAppliesAndIsTakenDownInOrder) {
    bool hookRan = false;
    // OleCreatePropertyFrame runs the frame modally and calls this hook once the page's dialog is
    // up. The hook does all the checks, then presses Cancel, which ends the frame and lets the
    // call return.
    vex::ui::SetPropertyFrameHook([&](HWND frame) {
        hookRan = true;
        TestPage *page = TestPage::last;
        ASSERT_NE(page, nullptr);
        HWND dialog = page->Window();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(GetParent(dialog), frame);
        EXPECT_TRUE(IsWindowVisible(dialog));
        // The frame gives the page at least the size its template asks for.
        SIZE size{};
        ASSERT_TRUE(vex::ui::DialogTemplateSize(kModule, kDialog, &size));
        RECT rect;
        GetClientRect(dialog, &rect);
        EXPECT_GE(rect.right, size.cx);
        EXPECT_GE(rect.bottom, size.cy);
        // The page may be up to 16 pixels larger than its template asks for in each direction.
        EXPECT_LE(rect.right, size.cx + 16);
        EXPECT_LE(rect.bottom, size.cy + 16);
        int low = 0, high = 0;
        GetScrollRange(GetDlgItem(dialog, kQuality), SB_CTL, &low, &high);
        EXPECT_EQ(high, 100);

        HWND apply = GetDlgItem(frame, ID_APPLY_NOW);
        EXPECT_FALSE(IsWindowEnabled(apply));
        EXPECT_EQ(page->IsPageDirty(), S_FALSE);
        SendMessage(GetDlgItem(dialog, kInterlace), BM_CLICK, 0, 0);
        EXPECT_EQ(page->IsPageDirty(), S_OK);
        EXPECT_TRUE(IsWindowEnabled(apply));

        // Apply is pressed twice: first refused, then accepted. That is why OnApplyChanges appears
        // twice in the expected order, and only the second press clears the dirty state and
        // disables Apply.
        page->refuseApply = true;  // a refused apply leaves the page dirty
        SendMessage(apply, BM_CLICK, 0, 0);
        EXPECT_EQ(page->IsPageDirty(), S_OK);
        page->refuseApply = false;
        SendMessage(apply, BM_CLICK, 0, 0);
        EXPECT_EQ(page->IsPageDirty(), S_FALSE);
        EXPECT_FALSE(IsWindowEnabled(apply));
        SendMessage(GetDlgItem(frame, IDCANCEL), BM_CLICK, 0, 0);
    });
    auto *object = new GoodObject;
    IUnknown *objects[] = {object};
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"Encoder", 1, objects, 1, &kPageClass, 0, 0,
                                     nullptr),
              S_OK);
    object->Release();
    EXPECT_TRUE(hookRan);
    // The order is connect, dialog creation, activate, the two applies, then deactivate and
    // disconnect when Cancel takes the frame down.
    const std::vector<std::string> expected = {"OnConnect",      "WM_INITDIALOG",  "OnActivate",
                                               "OnApplyChanges", "OnApplyChanges", "OnDeactivate",
                                               "OnDisconnect"};
    EXPECT_EQ(g_calls, expected);
}

TEST_F(PropertyPageBase, ARefusedObjectLeavesThePageUnconnected) {
    vex::ComPtr<IPropertyPage> page;
    ASSERT_EQ(CoCreateInstance(kPageClass, nullptr, CLSCTX_INPROC_SERVER, IPropertyPage::iid,
                               page.ReleaseAndGetVoidAddress()),
              S_OK);
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    // The title comes from the string table under kTitle. The caller owns the returned string and
    // frees it with CoTaskMemFree.
    EXPECT_EQ(std::u16string(info.pszTitle), u"Encoder Properties");
    SIZE size{};
    vex::ui::DialogTemplateSize(kModule, kDialog, &size);
    EXPECT_EQ(info.size.cx, size.cx);
    // The reported size is in pixels converted from the template's dialog units, so it exceeds the
    // template's 225 units of width.
    EXPECT_GT(info.size.cx, 225);  // dialog units are wider than a pixel
    CoTaskMemFree(info.pszTitle);

    auto *other = new OtherObject;
    IUnknown *objects[] = {other};
    EXPECT_EQ(page->SetObjects(1, objects), E_NOINTERFACE);
    // Not connected: no disconnect to make, nothing to apply.
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(page->Apply(), E_UNEXPECTED);
    // Two objects are answered with E_UNEXPECTED, as are Deactivate and SetPageSite(nullptr) on
    // this page, which was never activated or sited. Activate with no parent window fails with
    // E_POINTER.
    EXPECT_EQ(page->SetObjects(2, objects), E_UNEXPECTED);
    EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);
    EXPECT_EQ(page->Activate(nullptr, nullptr, TRUE), E_POINTER);
    EXPECT_EQ(page->SetPageSite(nullptr), E_UNEXPECTED);
    other->Release();
    const std::vector<std::string> expected = {"OnConnect refused"};
    EXPECT_EQ(g_calls, expected);
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The platform variable is set before QApplication is built, so its windows open without a
    // display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
