/*
 * Implements a property page whose user interface is a dialog built from a template in the page's
 * resource module. The host hands it a site with SetPageSite and an object with SetObjects, then
 * calls Activate to create the dialog, Show and Move to place it, Apply to commit and Deactivate
 * to destroy it. A process-wide map from dialog window to page, guarded by g_lock, lets the one
 * static DialogProc route each message to its page. Derived pages override the On* hooks and call
 * SetDirty after edits so Apply has something to commit.
 */
#include <platform/com/runtime.h>
#include <platform/media/property_page_base.h>
#include <platform/ui/paint.h>
#include <platform/ui/resource_data.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// The page each dialog window belongs to, for the dialog procedure.
std::mutex g_lock;
// Created on first use and never destroyed, so it outlives every window whatever order statics are
// torn down in.
std::unordered_map<HWND, CBasePropertyPage *> &Pages() {
    static auto *pages = new std::unordered_map<HWND, CBasePropertyPage *>;
    return *pages;
}

}  // namespace

CBasePropertyPage::CBasePropertyPage(const char *name, LPUNKNOWN outer, int dialogId, int titleId)
    : CUnknown(name, outer), m_Dlg(dialogId), m_TitleId(titleId) {}

// Removing the entry keeps later messages to a still-open dialog from reaching this freed page.
CBasePropertyPage::~CBasePropertyPage() {
    if (m_hwnd) {
        std::lock_guard guard(g_lock);
        Pages().erase(m_hwnd);
    }
    if (m_pPageSite) m_pPageSite->Release();
}

HRESULT CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void **object) {
    if (riid == IPropertyPage::iid) {
        return GetInterface(static_cast<IPropertyPage *>(this), object);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CBasePropertyPage::OnConnect(IUnknown *) {
    return S_OK;
}
HRESULT CBasePropertyPage::OnDisconnect() {
    return S_OK;
}
HRESULT CBasePropertyPage::OnActivate() {
    return S_OK;
}
HRESULT CBasePropertyPage::OnDeactivate() {
    return S_OK;
}
HRESULT CBasePropertyPage::OnApplyChanges() {
    return S_OK;
}
INT_PTR CBasePropertyPage::OnReceiveMessage(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

HINSTANCE CBasePropertyPage::Module() const {
    return m_hInstance ? m_hInstance : AfxGetResourceHandle();
}

void CBasePropertyPage::SetDirty() {
    m_bDirty = TRUE;
    if (m_pPageSite) m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

// A site may be set only when none is, and cleared only when one is; otherwise the result is
// E_UNEXPECTED. The page holds one reference to the site meanwhile.
HRESULT CBasePropertyPage::SetPageSite(IPropertyPageSite *site) {
    return vex::ExceptionBarrier([&]() -> HRESULT {
        if (site) {
            if (m_pPageSite) return E_UNEXPECTED;
            m_pPageSite = site;
            m_pPageSite->AddRef();
        } else {
            if (!m_pPageSite) return E_UNEXPECTED;
            m_pPageSite->Release();
            m_pPageSite = nullptr;
        }
        return S_OK;
    });
}

// Activate passes the page as the WM_INITDIALOG lParam; later messages look the window up, and
// WM_NCDESTROY drops the entry after the lookup so that message is still dispatched. Unknown
// windows get FALSE, meaning unhandled.
INT_PTR CBasePropertyPage::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CBasePropertyPage *page = nullptr;
    {
        std::lock_guard guard(g_lock);
        if (message == WM_INITDIALOG) {
            page = reinterpret_cast<CBasePropertyPage *>(lParam);
            if (page) Pages()[window] = page;
        } else if (auto found = Pages().find(window); found != Pages().end()) {
            page = found->second;
        }
        if (message == WM_NCDESTROY) Pages().erase(window);
    }
    if (!page) return FALSE;
    // Activate stores m_hwnd only after creation returns, so it is set here for use while handling
    // WM_INITDIALOG.
    if (message == WM_INITDIALOG) page->m_hwnd = window;
    return page->OnReceiveMessage(window, message, wParam, lParam);
}

HRESULT CBasePropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
    if (!rect) return E_POINTER;
    if (m_hwnd) return E_UNEXPECTED;
    return vex::ExceptionBarrier([&]() -> HRESULT {
        const HWND dialog =
            vex::ui::CreateDialogWithProcedure(Module(), static_cast<UINT>(m_Dlg), parent,
                                               &DialogProc, reinterpret_cast<LPARAM>(this));
        if (!dialog) return E_OUTOFMEMORY;
        m_hwnd = dialog;
        OnActivate();
        Move(rect);
        return Show(SW_SHOWNORMAL);
    });
}

// m_hwnd is cleared first, so Show and Move fail from here on and Activate may run again.
HRESULT CBasePropertyPage::Deactivate() {
    if (!m_hwnd) return E_UNEXPECTED;
    return vex::ExceptionBarrier([&]() -> HRESULT {
        OnDeactivate();
        const HWND dialog = m_hwnd;
        m_hwnd = nullptr;
        DestroyWindow(dialog);
        return S_OK;
    });
}

// With a buffer size of 0, LoadString gives a read-only pointer into the resource plus its length.
// The caller frees the copy: a 5-character title takes (5 + 1) × 2 = 12 bytes, 10 copied plus the
// terminator; a missing string becomes an empty but allocated title.
HRESULT CBasePropertyPage::GetPageInfo(PROPPAGEINFO *info) {
    if (!info) return E_POINTER;
    return vex::ExceptionBarrier([&]() -> HRESULT {
        LPCWSTR title = nullptr;
        const int length =
            LoadString(Module(), static_cast<UINT>(m_TitleId), reinterpret_cast<LPWSTR>(&title), 0);
        const std::size_t bytes = (static_cast<std::size_t>(length) + 1) * sizeof(WCHAR);
        auto *copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!copy) return E_OUTOFMEMORY;
        if (length > 0 && title) std::memcpy(copy, title, bytes - sizeof(WCHAR));
        copy[length > 0 ? length : 0] = u'\0';
        info->cb = sizeof(PROPPAGEINFO);
        info->pszTitle = copy;
        info->size = SIZE{0, 0};
        vex::ui::DialogTemplateSize(Module(), static_cast<UINT>(m_Dlg), &info->size);
        info->pszDocString = nullptr;
        info->pszHelpFile = nullptr;
        info->dwHelpContext = 0;
        return S_OK;
    });
}

// One object connects and none disconnects (only if one was connected, else plain S_OK); any other
// count is E_UNEXPECTED.
HRESULT CBasePropertyPage::SetObjects(ULONG count, IUnknown **objects) {
    return vex::ExceptionBarrier([&]() -> HRESULT {
        if (count == 1) {
            if (!objects || !objects[0]) return E_POINTER;
            // Connected only when the page could take the object.
            const HRESULT hr = OnConnect(objects[0]);
            m_bObjectSet = SUCCEEDED(hr) ? TRUE : FALSE;
            return hr;
        }
        if (count == 0) {
            if (!m_bObjectSet) return S_OK;
            m_bObjectSet = FALSE;
            return OnDisconnect();
        }
        return E_UNEXPECTED;
    });
}

HRESULT CBasePropertyPage::Show(UINT command) {
    if (!m_hwnd) return E_UNEXPECTED;
    if (command != SW_SHOW && command != SW_SHOWNORMAL && command != SW_HIDE) return E_INVALIDARG;
    ShowWindow(m_hwnd, static_cast<int>(command));
    InvalidateRect(m_hwnd, nullptr, TRUE);
    return S_OK;
}

HRESULT CBasePropertyPage::Move(LPCRECT rect) {
    if (!rect) return E_POINTER;
    if (!m_hwnd) return E_UNEXPECTED;
    MoveWindow(m_hwnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
               TRUE);
    return S_OK;
}

// A clean page returns S_OK without calling OnApplyChanges; the dirty flag clears only on success,
// so a failed apply stays pending.
HRESULT CBasePropertyPage::Apply() {
    if (!m_bObjectSet || !m_pPageSite) return E_UNEXPECTED;
    if (!m_bDirty) return S_OK;
    return vex::ExceptionBarrier([&]() -> HRESULT {
        const HRESULT hr = OnApplyChanges();
        if (SUCCEEDED(hr)) m_bDirty = FALSE;
        return hr;
    });
}
