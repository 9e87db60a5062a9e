// The property frame: a modal dialog with a tab per page and OK / Cancel / Apply.
#include <platform/base/exception_barrier.h>
#include <platform/base/trace.h>
#include <platform/com/runtime.h>
#include <platform/ui/dialog.h>
#include <platform/ui/property_page.h>

#include <QFont>
#include <algorithm>
#include <mutex>
#include <vector>

namespace vex::ui {
namespace {

// Channel that receives each checked page call's HRESULT together with the name of the call.
const vex::TraceChannel kFrameTrace{"ui.propertyframe"};

// Holds the one hook shared by every frame; the mutex orders SetPropertyFrameHook against the read
// in OnRunHook.
struct HookSlot {
    std::mutex lock;
    PropertyFrameHook hook;
};
// Allocated on first use and never freed, so the slot is still valid while static objects are
// being destroyed.
HookSlot &Slot() {
    static auto *slot = new HookSlot;
    return *slot;
}

// Posted by the frame to itself in OnInitDialog, so the hook runs from the message loop once the
// dialog is up.
constexpr UINT kRunHook = WM_APP + 0x3F0;
// Layout sizes in pixels; Run turns them into dialog units only when it builds the template.
constexpr int kMargin = 7;
constexpr int kButtonWidth = 75, kButtonHeight = 23;

class PropertyFrame;

// The site of one page: tells the frame when the page becomes dirty.
class PageSite final : public vex::ComObject<IPropertyPageSite> {
public:
    // frame_ does not own the frame; Detach clears it, so a page that still holds its site can no
    // longer reach a frame that is gone.
    PageSite(PropertyFrame *frame, LCID locale) : frame_(frame), locale_(locale) {}
    HRESULT OnStatusChange(DWORD flags) override;
    HRESULT GetLocaleID(LCID *locale) override {
        if (!locale) return E_POINTER;
        *locale = locale_;
        return S_OK;
    }
    // There is no container object: the out pointer is cleared so the caller never reads an unset
    // value.
    HRESULT GetPageContainer(IUnknown **container) override {
        if (container) *container = nullptr;
        return E_NOTIMPL;
    }
    // S_FALSE: the site translates no accelerators and the page keeps the key.
    HRESULT TranslateAccelerator(MSG *) override { return S_FALSE; }
    void Detach() { frame_ = nullptr; }

private:
    PropertyFrame *frame_;
    LCID locale_;
};

// One created page and its site. size comes from GetPageInfo and feeds Run's layout. activated
// records a successful Activate, so ShowPage activates each page at most once and OnDestroyPages
// deactivates only those pages.
struct Page {
    vex::ComPtr<IPropertyPage> page;
    vex::ComPtr<PageSite> site;
    std::u16string title;
    SIZE size{0, 0};
    bool activated = false;
};

// Modal frame for the created pages. Run builds the template and runs the dialog. OnInitDialog
// fills the tabs and shows page 0. ApplyDirtyPages serves both OK and Apply.
class PropertyFrame final : public CDialog {
public:
    PropertyFrame(CWnd *owner, std::u16string caption) : caption_(std::move(caption)) {
        m_pParentWnd = owner;
        MapCommand(ID_APPLY_NOW, &PropertyFrame::OnApplyNow);
        MapMessage(kRunHook, &PropertyFrame::OnRunHook);
    }

    void AddPage(Page page) { pages_.push_back(std::move(page)); }
    bool Empty() const { return pages_.empty(); }

    // After the frame closed: the pages let go of the objects and of their sites.
    void ReleasePages() {
        for (Page &page : pages_) {
            page.page->SetObjects(0, nullptr);
            page.page->SetPageSite(nullptr);
            page.site->Detach();
        }
        pages_.clear();
    }

    // Reached through PageSite::OnStatusChange. Only the dirty flag counts. The m_hWnd check
    // covers pages that report before the dialog exists, for example during SetObjects. This only
    // enables Apply; ApplyDirtyPages is what disables it.
    void PageStatusChanged(DWORD flags) {
        if ((flags & PROPPAGESTATUS_DIRTY) && m_hWnd) {
            ::EnableWindow(::GetDlgItem(m_hWnd, ID_APPLY_NOW), TRUE);
        }
    }

    // Sizes the page area to the largest page, with a floor of 239 px wide (three buttons and two
    // margins) and 40 px high. With pages of 200×150 and 250×100, the area is 250×150 and
    // pageRect_ is {14, 38, 264, 188}. That gives totalWidth 278, buttonsTop 202 and totalHeight
    // 232.
    INT_PTR Run() {
        LONG width = 0, height = 0;
        for (const Page &page : pages_) {
            width = std::max(width, page.size.cx);
            height = std::max(height, page.size.cy);
        }
        width = std::max<LONG>(width, 3 * kButtonWidth + 2 * kMargin);
        height = std::max<LONG>(height, 40);
        tabHeight_ = 24;
        pageRect_ = RECT{2 * kMargin, kMargin + tabHeight_ + kMargin, 2 * kMargin + width,
                         kMargin + tabHeight_ + kMargin + height};
        const int totalWidth = pageRect_.right + 2 * kMargin;
        const int buttonsTop = pageRect_.bottom + 2 * kMargin;
        const int totalHeight = buttonsTop + kButtonHeight + kMargin;

        // The layout is worked out in pixels and written as dialog units of the frame's font.
        DialogTemplate frame;
        frame.caption = caption_;
        frame.fontFace = u"MS Shell Dlg";
        frame.pointSize = 8;
        frame.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
        const SIZE units = DialogBaseUnits(DialogFont(u"MS Shell Dlg", 8, 400, false));
        // Rounds pixels up to dialog units: a horizontal unit is a quarter of the base width and a
        // vertical unit is an eighth of the base height. With base units of 6×13, 278 px across
        // becomes (1112 + 5) / 6 = 186.
        auto dlu = [&](LONG pixels, bool vertical) {
            const LONG unit = vertical ? units.cy : units.cx;
            return static_cast<short>((pixels * (vertical ? 8 : 4) + unit - 1) / unit);
        };
        frame.cx = dlu(totalWidth, false);
        frame.cy = dlu(totalHeight, true);
        const DWORD child = WS_CHILD | WS_VISIBLE;
        frame.items.push_back({static_cast<WORD>(IDC_PROPERTY_TABS), WC_TABCONTROL, u"",
                               child | WS_TABSTOP, 0, dlu(kMargin, false), dlu(kMargin, true),
                               dlu(totalWidth - 2 * kMargin, false),
                               dlu(pageRect_.bottom + kMargin - kMargin, true)});
        // The buttons are placed from the right edge leftward, so Apply ends up rightmost. For
        // totalWidth 278 this gives Apply 196–271, Cancel 114–189 and OK 32–107.
        const std::pair<int, const char16_t *> buttons[] = {
            {IDOK, u"OK"}, {IDCANCEL, u"Cancel"}, {ID_APPLY_NOW, u"&Apply"}};
        int right = totalWidth - kMargin;
        for (auto it = std::rbegin(buttons); it != std::rend(buttons); ++it) {
            const int left = right - kButtonWidth;
            DWORD style =
                child | WS_TABSTOP | (it->first == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
            // Apply starts disabled; only PageStatusChanged or ApplyDirtyPages enable it.
            if (it->first == ID_APPLY_NOW) style |= WS_DISABLED;
            frame.items.push_back({static_cast<WORD>(it->first), WC_BUTTON, it->second, style, 0,
                                   dlu(left, false), dlu(buttonsTop, true),
                                   dlu(kButtonWidth, false), dlu(kButtonHeight, true)});
            right = left - kMargin;
        }
        InitModalIndirect(frame, m_pParentWnd);
        return DoModal();
    }

    // Matters only if pages remain because ReleasePages was not reached. It stops their sites from
    // calling into this destroyed frame.
    ~PropertyFrame() override {
        for (Page &page : pages_) page.site->Detach();
    }
    PropertyFrame(const PropertyFrame &) = delete;
    PropertyFrame &operator=(const PropertyFrame &) = delete;

protected:
    // Tabs are inserted in pages_ order, so a tab index is a pages_ index, which ShowPage relies
    // on. pageRect_ is then recomputed from the real tab control, replacing Run's estimate, and
    // TCM_ADJUSTRECT(FALSE) narrows the rectangle to the display area. Page 0 is shown at once.
    // Every other page is activated the first time its tab is chosen.
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        HWND tabs = ::GetDlgItem(m_hWnd, IDC_PROPERTY_TABS);
        for (std::size_t i = 0; i < pages_.size(); ++i) {
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = pages_[i].title.data();
            ::SendMessage(tabs, TCM_INSERTITEM, i, reinterpret_cast<LPARAM>(&item));
        }
        // The page area: below the tabs, inside the frame's margins (in pixels of this
        // dialog, whose real size follows the font's base units).
        RECT tabsRect, self;
        ::GetWindowRect(tabs, &tabsRect);
        ::GetWindowRect(m_hWnd, &self);
        RECT area{tabsRect.left - self.left, tabsRect.top - self.top, tabsRect.right - self.left,
                  tabsRect.bottom - self.top};
        ::SendMessage(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
        pageRect_ = area;
        ShowPage(0);
        PostMessage(kRunHook);
        return TRUE;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NOTIFY) {
            auto *header = reinterpret_cast<NMHDR *>(lParam);
            if (header && header->idFrom == static_cast<UINT_PTR>(IDC_PROPERTY_TABS) &&
                header->code == TCN_SELCHANGE) {
                // TCM_GETCURSEL returns -1 when no tab is selected; ShowPage ignores that index.
                ShowPage(static_cast<int>(::SendMessage(header->hwndFrom, TCM_GETCURSEL, 0, 0)));
                return 0;
            }
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }

    // A page whose Apply fails keeps the dialog open, so OK never closes it with a failed apply.
    void OnOK() override {
        if (!ApplyDirtyPages()) return;  // a page refused: the frame stays open
        EndDialog(IDOK);
    }

    void OnCancel() override { EndDialog(IDCANCEL); }

    // Runs from OnDestroy before the base class, so the pages are deactivated while the dialog
    // window still exists.
    void OnDestroyPages() {
        for (Page &page : pages_) {
            if (page.activated) page.page->Deactivate();
            page.activated = false;
        }
    }

    void OnDestroy() override {
        OnDestroyPages();
        CDialog::OnDestroy();
    }

private:
    void OnApplyNow() { ApplyDirtyPages(); }

    // The hook is copied under the lock and called outside it. Because std::mutex is not
    // recursive, this lets the hook call SetPropertyFrameHook without deadlocking.
    LRESULT OnRunHook(WPARAM, LPARAM) {
        PropertyFrameHook hook;
        {
            std::lock_guard guard(Slot().lock);
            hook = Slot().hook;
        }
        if (hook) hook(m_hWnd);
        return 0;
    }

    // Applies every dirty page; false when one failed (it stays dirty, Apply stays enabled).
    bool ApplyDirtyPages() {
        bool allApplied = true;
        for (Page &page : pages_) {
            // Only an exact S_OK from IsPageDirty counts as dirty; S_FALSE or an error skips the
            // page.
            if (page.page->IsPageDirty() != S_OK) continue;
            const HRESULT hr = page.page->Apply();
            kFrameTrace.Call(hr, "IPropertyPage::Apply");
            if (FAILED(hr)) allApplied = false;
        }
        bool anyDirty = false;
        // Every page is asked again after applying, so Apply stays enabled for pages that failed.
        // The || short-circuit stops the questions at the first dirty page.
        for (Page &page : pages_) anyDirty = anyDirty || page.page->IsPageDirty() == S_OK;
        ::EnableWindow(::GetDlgItem(m_hWnd, ID_APPLY_NOW), anyDirty ? TRUE : FALSE);
        return allApplied;
    }

    // Out-of-range indexes are ignored. The previous page is hidden but stays activated. If
    // Activate fails, the page remains unactivated and is tried again on its next selection.
    void ShowPage(int index) {
        if (index < 0 || index >= static_cast<int>(pages_.size())) return;
        if (current_ >= 0 && current_ != index) {
            pages_[static_cast<std::size_t>(current_)].page->Show(SW_HIDE);
        }
        Page &page = pages_[static_cast<std::size_t>(index)];
        if (!page.activated) {
            const HRESULT hr = page.page->Activate(m_hWnd, &pageRect_, TRUE);
            kFrameTrace.Call(hr, "IPropertyPage::Activate");
            page.activated = SUCCEEDED(hr);
        }
        if (page.activated) {
            page.page->Move(&pageRect_);
            page.page->Show(SW_SHOW);
        }
        current_ = index;
    }

    std::vector<Page> pages_;
    std::u16string caption_;
    RECT pageRect_{};
    LONG tabHeight_ = 24;
    // -1 until the first ShowPage, so no page is hidden on the first call.
    int current_ = -1;
};

// Returns S_OK even after Detach, when the notice is dropped.
HRESULT PageSite::OnStatusChange(DWORD flags) {
    if (frame_) frame_->PageStatusChanged(flags);
    return S_OK;
}

}  // namespace

// Returns the previous hook so the caller can put it back. A frame uses whichever hook is set when
// its posted kRunHook message is handled.
PropertyFrameHook SetPropertyFrameHook(PropertyFrameHook hook) {
    std::lock_guard guard(Slot().lock);
    return std::exchange(Slot().hook, std::move(hook));
}

}  // namespace vex::ui

// Unused parameters are ignored. Once the dialog has run, the result is S_OK whether it ended with
// OK or Cancel. Pages that fail to be created or to take the objects are left out. If pages A and
// B are given and A cannot be created, the dialog shows only B and returns S_OK.
HRESULT OleCreatePropertyFrame(HWND owner, UINT, UINT, LPCOLESTR caption, ULONG objectCount,
                               IUnknown **objects, ULONG pageCount, const CLSID *pages, LCID locale,
                               DWORD, LPVOID) {
    if (pageCount == 0 || !pages || (objectCount > 0 && !objects)) return E_INVALIDARG;
    return vex::ExceptionBarrier([&]() -> HRESULT {
        HRESULT firstFailure = S_OK;
        vex::ui::PropertyFrame frame(CWnd::FromHandle(owner), caption ? caption : u"");
        for (ULONG i = 0; i < pageCount; ++i) {
            vex::ui::Page page;
            const HRESULT hr =
                CoCreateInstance(pages[i], nullptr, CLSCTX_INPROC_SERVER, IPropertyPage::iid,
                                 page.page.ReleaseAndGetVoidAddress());
            if (FAILED(hr) || !page.page) {
                vex::ui::kFrameTrace.Call(hr, "CoCreateInstance(property page)");
                // A successful CoCreateInstance that yields no pointer is recorded as
                // E_NOINTERFACE.
                if (firstFailure == S_OK) firstFailure = FAILED(hr) ? hr : E_NOINTERFACE;
                continue;
            }
            page.site.Attach(new vex::ui::PageSite(&frame, locale));
            // The site is set before SetObjects, so a page can already report status while it
            // takes the objects.
            page.page->SetPageSite(page.site.Get());
            const HRESULT set = page.page->SetObjects(objectCount, objects);
            if (FAILED(set)) {
                // A page that cannot take the objects is left out.
                vex::ui::kFrameTrace.Call(set, "IPropertyPage::SetObjects");
                page.page->SetPageSite(nullptr);
                page.site->Detach();
                if (firstFailure == S_OK) firstFailure = set;
                continue;
            }
            PROPPAGEINFO info{};
            // cb must be set before GetPageInfo. The three strings are freed whether or not that
            // call succeeded, and CoTaskMemFree accepts null.
            info.cb = sizeof(info);
            if (SUCCEEDED(page.page->GetPageInfo(&info))) {
                if (info.pszTitle) page.title = info.pszTitle;
                page.size = info.size;
            }
            CoTaskMemFree(info.pszTitle);
            CoTaskMemFree(info.pszDocString);
            CoTaskMemFree(info.pszHelpFile);
            frame.AddPage(std::move(page));
        }
        // The frame is empty only when every page failed, and each failure sets firstFailure, so
        // the first failure's code is returned.
        if (frame.Empty()) return firstFailure;
        frame.Run();
        // The modal loop is over: the pages drop the objects and their sites before the frame is
        // destroyed.
        frame.ReleasePages();
        return S_OK;
    });
}
