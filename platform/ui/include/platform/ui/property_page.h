// Property pages and the property frame: IPropertyPage, IPropertyPageSite and
// OleCreatePropertyFrame, the modal frame with a tab per page and OK / Cancel / Apply.
//
// The frame makes each page by class id (CoCreateInstance), gives it a page site and the
// objects, and shows the first page. A page that reports PROPPAGESTATUS_DIRTY to its site
// enables Apply; Apply and OK apply every dirty page, and a page whose Apply fails stays dirty
// and keeps the frame open. ISpecifyPropertyPages and CAUUID, by which objects name their pages,
// are the media runtime's (platform/media/device_interfaces.h).
#pragma once

#include <platform/base/win_types.h>
#include <platform/com/bstr.h>
#include <platform/com/unknown.h>
#include <platform/ui/messages.h>
#include <platform/ui/ui_types.h>

#include <functional>

using LCID = DWORD;

inline constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
inline constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;
inline constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;

// Control ids of the frame's own controls.
inline constexpr int ID_APPLY_NOW = 0x3021;
inline constexpr int IDC_PROPERTY_TABS = 0x3020;

struct PROPPAGEINFO {
    ULONG cb;
    LPOLESTR pszTitle;  // task memory: the frame frees it
    SIZE size;          // the page's size in pixels
    LPOLESTR pszDocString;
    LPOLESTR pszHelpFile;
    DWORD dwHelpContext;
};
using LPPROPPAGEINFO = PROPPAGEINFO *;

struct IPropertyPageSite : IUnknown {
    static constexpr IID iid = vex::MakeGuid("B196B28C-BAB4-101A-B69C-00AA00341D07");
    virtual HRESULT OnStatusChange(DWORD flags) = 0;
    virtual HRESULT GetLocaleID(LCID *locale) = 0;
    virtual HRESULT GetPageContainer(IUnknown **container) = 0;
    virtual HRESULT TranslateAccelerator(MSG *msg) = 0;

protected:
    ~IPropertyPageSite() = default;
};

struct IPropertyPage : IUnknown {
    static constexpr IID iid = vex::MakeGuid("B196B28D-BAB4-101A-B69C-00AA00341D07");
    virtual HRESULT SetPageSite(IPropertyPageSite *site) = 0;
    virtual HRESULT Activate(HWND parent, LPCRECT rect, BOOL modal) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT GetPageInfo(PROPPAGEINFO *info) = 0;
    virtual HRESULT SetObjects(ULONG count, IUnknown **objects) = 0;
    virtual HRESULT Show(UINT command) = 0;
    virtual HRESULT Move(LPCRECT rect) = 0;
    virtual HRESULT IsPageDirty() = 0;
    virtual HRESULT Apply() = 0;
    virtual HRESULT Help(LPCOLESTR helpDir) = 0;
    virtual HRESULT TranslateAccelerator(MSG *msg) = 0;

protected:
    ~IPropertyPage() = default;
};
inline constexpr IID IID_IPropertyPage = IPropertyPage::iid;
inline constexpr IID IID_IPropertyPageSite = IPropertyPageSite::iid;

// Shows the modal frame owned by `owner` with the pages (class ids) for the objects; returns
// when the user closes it. S_OK; the failure of the first page that could not be made when none
// could; E_INVALIDARG without pages or objects.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount,
                               IUnknown **objects, ULONG pageCount, const CLSID *pages, LCID locale,
                               DWORD reserved, LPVOID reservedPointer);

namespace vex::ui {

// For tests: called (on the frame's thread, inside its modal loop) once the frame is shown,
// with the frame's window; the test then works the frame through its controls (IDOK,
// IDCANCEL, ID_APPLY_NOW, the tab control) and must end it. An empty function removes it.
using PropertyFrameHook = std::function<void(HWND frame)>;
PropertyFrameHook SetPropertyFrameHook(PropertyFrameHook hook);

}  // namespace vex::ui
