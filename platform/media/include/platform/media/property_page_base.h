// CBasePropertyPage: the base of a filter's property page (IPropertyPage on a dialog).
//
// A page names its dialog template and its title string; the base class creates the dialog
// as a child of the property frame when the page is activated, sends every message of the
// dialog to OnReceiveMessage, keeps the dirty state and tells the page site about it, and
// calls the hooks: OnConnect / OnDisconnect when the frame gives or takes the object,
// OnActivate / OnDeactivate around the dialog's life, OnApplyChanges on Apply while dirty.
//
// The dialog and the title come from the resources of m_hInstance, the page's own module; a
// page that leaves it null uses the framework's resource handle (AfxGetResourceHandle).
#pragma once

#include <platform/media/cunknown.h>
#include <platform/ui/dialog.h>
#include <platform/ui/property_page.h>

class CBasePropertyPage : public IPropertyPage, public CUnknown {
public:
    // name: for traces; outer: the controlling unknown when aggregated; dialogId: the page's
    // dialog template; titleId: the string with the page's title.
    CBasePropertyPage(const char *name, LPUNKNOWN outer, int dialogId, int titleId);
    ~CBasePropertyPage() override;

    // IUnknown goes to the owner.
    HRESULT QueryInterface(REFIID riid, void **object) override {
        return GetOwner()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void **object) override;

    // Hooks for the derived page (each default does nothing and succeeds; OnReceiveMessage
    // returns FALSE: not handled).
    virtual HRESULT OnConnect(IUnknown *object);
    virtual HRESULT OnDisconnect();
    virtual HRESULT OnActivate();
    virtual HRESULT OnDeactivate();
    virtual HRESULT OnApplyChanges();
    virtual INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // IPropertyPage.
    // A site when there is none yet, or null to let go of the one there is; E_UNEXPECTED
    // otherwise.
    HRESULT SetPageSite(IPropertyPageSite *site) override;
    // Creates the dialog in `parent` at `rect`, calls OnActivate and shows the page.
    // E_POINTER without a rectangle, E_UNEXPECTED when active already, E_OUTOFMEMORY when the
    // dialog cannot be made.
    HRESULT Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    // Calls OnDeactivate and destroys the dialog; E_UNEXPECTED when not active.
    HRESULT Deactivate() override;
    // Title from the title string, size from the dialog template (pixels).
    HRESULT GetPageInfo(PROPPAGEINFO *info) override;
    // One object: OnConnect; none: OnDisconnect; more than one: E_UNEXPECTED.
    HRESULT SetObjects(ULONG count, IUnknown **objects) override;
    // SW_SHOW, SW_SHOWNORMAL or SW_HIDE (E_INVALIDARG for others).
    HRESULT Show(UINT command) override;
    HRESULT Move(LPCRECT rect) override;
    HRESULT IsPageDirty() override { return m_bDirty ? S_OK : S_FALSE; }
    // While dirty: OnApplyChanges, and clean again when it succeeded. E_UNEXPECTED without an
    // object or a site.
    HRESULT Apply() override;
    HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG *) override { return E_NOTIMPL; }

protected:
    // Marks the page dirty and tells the site (PROPPAGESTATUS_DIRTY).
    void SetDirty();

    IPropertyPageSite *m_pPageSite = nullptr;
    BOOL m_bDirty = FALSE;
    HWND m_hwnd = nullptr;
    BOOL m_bObjectSet = FALSE;
    int m_Dlg;
    int m_TitleId;
    HINSTANCE m_hInstance = nullptr;

private:
    static INT_PTR DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HINSTANCE Module() const;
};
