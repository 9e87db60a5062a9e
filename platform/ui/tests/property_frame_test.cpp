// The property frame with a page that goes dirty, fails to apply, then applies.
#include <gtest/gtest.h>
#include <platform/com/runtime.h>
#include <platform/ui/controls.h>
#include <platform/ui/dialog.h>
#include <platform/ui/property_page.h>

#include <QCoreApplication>
#include <QTabBar>
#include <cstring>
#include <vector>

namespace {

// Class id that the first test registers a factory for. The second test uses an id one digit away
// that nothing registers.
constexpr CLSID kPageClass = vex::MakeGuid("6A0E1F1C-3C55-4E8B-9C77-0D0C5B1E2A10");
// Control id of the page's check box. Dialog maps clicks on it to OnBox, and Box() finds its
// window by it.
constexpr WORD kBox = 1001;

// A page: a child dialog with one check box; clicking it makes the page dirty.
class TestPage final : public vex::ComObject<IPropertyPage> {
public:
    // Most recently constructed page, so that the frame hook can reach the page the frame created.
    // The destructor clears it only if it still points at that same page.
    static TestPage *last;
    TestPage() { last = this; }
    ~TestPage() override {
        if (last == this) last = nullptr;
    }

    // Keeps the site so that OnBox can report dirtiness. Attach and detach are logged differently,
    // so the expected call order can tell them apart.
    HRESULT SetPageSite(IPropertyPageSite *site) override {
        site_ = site;
        calls.push_back(site ? "SetPageSite" : "SetPageSite(null)");
        return S_OK;
    }
    // Builds the page's child dialog inside the window the frame passes. It records that window
    // and the rectangle for the hook's checks: the page sits in the frame, and the tab lies above
    // pageRect.top. If creation fails it returns E_FAIL and leaves activatedIn null.
    HRESULT Activate(HWND parent, LPCRECT rect, BOOL) override {
        calls.push_back("Activate");
        vex::ui::DialogTemplate t;
        t.style = WS_CHILD;
        t.cx = 100;
        t.cy = 40;
        t.items = {
            {kBox, WC_BUTTON, u"Option", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 5, 5, 80, 10}};
        dialog_ = std::make_unique<Dialog>(this);
        if (!dialog_->CreateIndirect(t, CWnd::FromHandle(parent))) return E_FAIL;
        activatedIn = parent;
        if (rect) pageRect = *rect;
        return S_OK;
    }
    HRESULT Deactivate() override {
        calls.push_back("Deactivate");
        // The window is destroyed before the Dialog object that wraps it is released.
        dialog_->DestroyWindow();
        dialog_.reset();
        return S_OK;
    }
    // The title goes into CoTaskMemAlloc memory, which the caller of GetPageInfo owns. Its sizeof
    // includes the terminator. The frame shows this title as the tab text, as the hook checks.
    HRESULT GetPageInfo(PROPPAGEINFO *info) override {
        static const char16_t title[] = u"エンコーダ";
        info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(title)));
        std::memcpy(info->pszTitle, title, sizeof(title));
        info->size = SIZE{220, 120};
        return S_OK;
    }
    HRESULT SetObjects(ULONG count, IUnknown **) override {
        // The frame calls this with 0 objects when closing, and that is logged separately.
        calls.push_back(count ? "SetObjects" : "SetObjects(0)");
        return S_OK;
    }
    HRESULT Show(UINT command) override {
        if (dialog_) dialog_->ShowWindow(static_cast<int>(command));
        return S_OK;
    }
    HRESULT Move(LPCRECT) override { return S_OK; }
    HRESULT IsPageDirty() override { return dirty ? S_OK : S_FALSE; }
    // Every call is counted, including refused ones. A refusal leaves dirty set, so the frame
    // keeps Apply enabled.
    HRESULT Apply() override {
        ++applies;
        if (failApply) return E_FAIL;
        dirty = false;
        return S_OK;
    }
    HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG *) override { return E_NOTIMPL; }

    // Null while the page is not active.
    HWND Box() const { return dialog_ ? GetDlgItem(*dialog_, kBox) : nullptr; }

    // These fields are public so the hook can inspect the page and steer it.
    bool dirty = false;
    bool failApply = false;
    int applies = 0;
    HWND activatedIn = nullptr;
    RECT pageRect{};
    std::vector<std::string> calls;

private:
    // Clicking the box sets dirty and sends PROPPAGESTATUS_DIRTY to the site. That notice is what
    // makes the frame enable Apply.
    class Dialog : public CDialog {
    public:
        explicit Dialog(TestPage *page) : page_(page) { MapCommand(kBox, &Dialog::OnBox); }
        void OnBox() {
            page_->dirty = true;
            if (page_->site_) page_->site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
        }

    private:
        // Not owned: the page owns this Dialog through dialog_.
        TestPage *page_;
    };
    // Not reference-counted here. SetPageSite(null) clears it at close.
    IPropertyPageSite *site_ = nullptr;
    std::unique_ptr<Dialog> dialog_;
};
TestPage *TestPage::last = nullptr;

// Minimal COM object, passed to the frame as the one object the page edits.
class Object final : public vex::ComObject<IUnknown> {};

// The frame's thread uses COM, as a program's user-interface thread does.
class PropertyFrame : public ::testing::Test {
protected:
    void SetUp() override {
        // The frame runs on this thread inside OleCreatePropertyFrame, so an apartment-threaded
        // COM setup must be in place first.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(PropertyFrame, DirtyPageEnablesApplyAndAFailedApplyKeepsTheFrameOpen) {
    // The factory creates a fresh page per request. Its own reference is dropped after
    // QueryInterface, so the pointer handed to the frame is what keeps the page alive.
    vex::com::RegisterBuiltinClass(kPageClass, [](IUnknown *, REFIID riid, void **out) {
        auto *page = new TestPage;
        const HRESULT hr = page->QueryInterface(riid, out);
        page->Release();
        return hr;
    });
    // Holds the page after the frame lets go, so that its call log can still be read once
    // OleCreatePropertyFrame has returned.
    vex::ComPtr<TestPage> keep;
    bool hookRan = false;
    // Called with the frame's window while the frame is open, so every click below happens inside
    // the call. A failed ASSERT only leaves this lambda.
    vex::ui::SetPropertyFrameHook([&](HWND frame) {
        hookRan = true;
        TestPage *page = TestPage::last;
        ASSERT_NE(page, nullptr);
        keep = page;
        HWND apply = GetDlgItem(frame, ID_APPLY_NOW);
        HWND ok = GetDlgItem(frame, IDOK);
        ASSERT_NE(apply, nullptr);
        EXPECT_EQ(page->activatedIn, frame);
        EXPECT_FALSE(IsWindowEnabled(apply));
        char16_t caption[32] = {};
        GetWindowText(frame, caption, 32);
        EXPECT_EQ(std::u16string(caption), u"MJPG Encoder");
        // The tab shows the page's title, along the top of the tab control above the page.
        const HWND tabs = GetDlgItem(frame, IDC_PROPERTY_TABS);
        EXPECT_EQ(SendMessage(tabs, TCM_GETITEMCOUNT, 0, 0), 1);
        // Pending layout requests are delivered first, so that the tab bar has its geometry before
        // tabRect is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto *bar = qobject_cast<QTabBar *>(vex::ui::ControlWidgetOf(tabs));
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->tabText(0), u"エンコーダ"_qs);
        // (The page's place is in the frame's coordinates.)
        RECT frameRect{}, tabsRect{};
        GetWindowRect(frame, &frameRect);
        GetWindowRect(tabs, &tabsRect);
        // The tab's rectangle is moved from tab-bar coordinates into its parent, then down by the
        // tab control's offset from the frame's top. This puts it in frame coordinates, as
        // pageRect is. For example, with the tabs 30 px below the frame's top and the tab at y 2,
        // tab.top() is 32.
        const QRect tab = bar->tabRect(0)
                              .translated(bar->mapTo(bar->parentWidget(), QPoint()))
                              .translated(0, tabsRect.top - frameRect.top);
        EXPECT_GT(tab.height(), 0);
        EXPECT_GE(tab.top(), tabsRect.top - frameRect.top);
        EXPECT_LE(tab.bottom(), page->pageRect.top);

        // BM_CLICK runs OnBox, which marks the page dirty and notifies the site.
        SendMessage(page->Box(), BM_CLICK, 0, 0);
        EXPECT_TRUE(page->dirty);
        EXPECT_TRUE(IsWindowEnabled(apply));

        // Refused: the page stays dirty, Apply stays on, OK does not close.
        page->failApply = true;
        SendMessage(apply, BM_CLICK, 0, 0);
        EXPECT_EQ(page->applies, 1);
        EXPECT_TRUE(IsWindowEnabled(apply));
        // OK on a dirty page applies first, giving applies == 2. Because that apply is refused,
        // the frame stays open.
        SendMessage(ok, BM_CLICK, 0, 0);
        EXPECT_EQ(page->applies, 2);
        EXPECT_TRUE(IsWindow(frame));

        page->failApply = false;
        // This time Apply succeeds: the page is clean again, and the frame turns Apply off.
        SendMessage(apply, BM_CLICK, 0, 0);
        EXPECT_EQ(page->applies, 3);
        EXPECT_FALSE(page->dirty);
        EXPECT_FALSE(IsWindowEnabled(apply));
        // OK with nothing dirty applies nothing and closes.
        SendMessage(ok, BM_CLICK, 0, 0);
        EXPECT_EQ(page->applies, 3);
    });
    // Passed as the single object. The title given becomes the frame caption that the hook checks.
    auto *object = new Object;
    IUnknown *objects[] = {object};
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"MJPG Encoder", 1, objects, 1, &kPageClass, 0,
                                     0, nullptr),
              S_OK);
    // Cleared so that later frames in other tests run without this hook.
    vex::ui::SetPropertyFrameHook(nullptr);
    object->Release();
    EXPECT_TRUE(hookRan);
    ASSERT_TRUE(keep);
    // Set up on opening, then taken down in reverse order on closing.
    const std::vector<std::string> expected = {"SetPageSite", "SetObjects",    "Activate",
                                               "Deactivate",  "SetObjects(0)", "SetPageSite(null)"};
    EXPECT_EQ(keep->calls, expected);
    // Released before the factory is unregistered.
    keep.Reset();
    vex::com::UnregisterBuiltinClass(kPageClass);
}

TEST_F(PropertyFrame, PagesThatCannotBeMadeFailTheFrame) {
    constexpr CLSID kNobody = vex::MakeGuid("6A0E1F1C-3C55-4E8B-9C77-0D0C5B1E2A11");
    auto *object = new Object;
    IUnknown *objects[] = {object};
    // A class with no registered factory makes the whole frame fail. Zero pages is refused as an
    // invalid argument.
    EXPECT_TRUE(FAILED(
        OleCreatePropertyFrame(nullptr, 0, 0, u"x", 1, objects, 1, &kNobody, 0, 0, nullptr)));
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, u"x", 1, objects, 0, nullptr, 0, 0, nullptr),
              E_INVALIDARG);
    object->Release();
}

}  // namespace
