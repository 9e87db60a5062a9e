// The dialog and control side of CWnd: child lookup, enabling, style, font, text helpers,
// subclassing and the reflection of notifications to the control's own object. Also the
// platform calls these rest on (EnableWindow, the text colours of WM_CTLCOLOR*).
#include <platform/base/errors.h>
#include <platform/ui/controls.h>
#include <platform/ui/dialog.h>
#include <platform/ui/ui_errors.h>
#include <platform/ui/wnd.h>

#include <QWidget>
#include <map>
#include <mutex>

#include "controls/dc_colors.h"
#include "core.h"
#include "qt_bridge.h"

namespace vex::ui {
void RegisterWndObject(HWND window, CWnd *object);  // wnd.cpp
}

// ---- EnableWindow ----------------------------------------------------------------------------

BOOL EnableWindow(HWND handle, BOOL enable) {
    // An unknown handle fails with ERROR_INVALID_WINDOW_HANDLE.
    auto window = vex::ui::FindWindowObject(handle);
    if (!window) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return FALSE;
    }
    bool wasDisabled;
    {
        std::lock_guard guard(window->lock);
        // Read and flip under the window's lock so the returned previous state matches the change
        // made.
        wasDisabled = (window->style & WS_DISABLED) != 0;
        if (enable) {
            window->style &= ~WS_DISABLED;
        } else {
            window->style |= WS_DISABLED;
        }
    }
    // Notifies only on a real change. For an enabled window and enable FALSE, wasDisabled is false
    // and equals enable != FALSE, so WM_ENABLE goes out; enabling an already enabled window sends
    // nothing.
    if (wasDisabled == (enable != FALSE)) {
        // On the window's own thread the procedure runs at once; from another thread WM_ENABLE is
        // posted to the window instead.
        if (window->threadId == vex::ui::CurrentThreadId()) {
            vex::ui::CallProcedure(*window, WM_ENABLE, enable ? TRUE : FALSE, 0);
        } else {
            PostMessage(handle, WM_ENABLE, enable ? TRUE : FALSE, 0);
        }
        if (window->wantsWidget) {
            // The widget is touched only on the GUI thread and is checked when the task runs, not
            // when it is queued.
            vex::ui::RunOnGuiThread([window, enable] {
                if (window->widget) window->widget->setEnabled(enable != FALSE);
            });
        }
    }
    // Returns the previous state: TRUE when the window was disabled before the call.
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND handle) {
    auto window = vex::ui::FindWindowObject(handle);
    if (!window) return FALSE;
    std::lock_guard guard(window->lock);
    return (window->style & WS_DISABLED) ? FALSE : TRUE;
}

// ---- Colours of WM_CTLCOLOR* -----------------------------------------------------------------

namespace vex::ui {
namespace {
std::mutex g_colorLock;
// Per-device-context colours set by SetTextColor, SetBkColor and SetBkMode and read back through
// DcColorScope; g_colorLock guards every access.
std::map<HDC, DcColors> &ColorTable() {
    static auto *table = new std::map<HDC, DcColors>;
    return *table;
}
}  // namespace

DcColorScope::DcColorScope(HDC dc) : dc_(dc) {
    std::lock_guard guard(g_colorLock);
    // Starts the scope with default colours, dropping whatever an earlier user of the same dc
    // left.
    ColorTable()[dc] = DcColors{};
}
DcColorScope::~DcColorScope() {
    std::lock_guard guard(g_colorLock);
    ColorTable().erase(dc_);
}
DcColors DcColorScope::Colors() const {
    std::lock_guard guard(g_colorLock);
    auto found = ColorTable().find(dc_);
    return found == ColorTable().end() ? DcColors{} : found->second;
}

}  // namespace vex::ui

COLORREF SetTextColor(HDC dc, COLORREF color) {
    std::lock_guard guard(vex::ui::g_colorLock);
    // operator[] creates an entry for a dc not yet seen, so the setters work with or without a
    // scope.
    auto &entry = vex::ui::ColorTable()[dc];
    // Black is reported as the previous colour until a text colour has been set.
    const COLORREF previous = entry.textSet ? entry.text : RGB(0, 0, 0);
    entry.text = color;
    entry.textSet = true;
    return previous;
}

COLORREF GetTextColor(HDC dc) {
    std::lock_guard guard(vex::ui::g_colorLock);
    auto found = vex::ui::ColorTable().find(dc);
    return found != vex::ui::ColorTable().end() && found->second.textSet ? found->second.text
                                                                         : RGB(0, 0, 0);
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    std::lock_guard guard(vex::ui::g_colorLock);
    auto &entry = vex::ui::ColorTable()[dc];
    const COLORREF previous = entry.background;
    entry.background = color;
    entry.backgroundSet = true;
    return previous;
}

int SetBkMode(HDC dc, int mode) {
    std::lock_guard guard(vex::ui::g_colorLock);
    auto &entry = vex::ui::ColorTable()[dc];
    const int previous = entry.mode;
    entry.mode = mode;
    return previous;
}

// ---- CWnd: children, state, text ---------------------------------------------------------------

namespace {

// Wrappers GetDlgItem hands out for children that have no object of their own; each lives
// until its window is destroyed (checked whenever a new one is asked for).
struct BorrowedWnds {
    std::mutex lock;
    // Owns the wrappers. A pointer handed out stays valid until a later Borrow call finds its
    // window gone or the window is subclassed.
    std::map<HWND, std::unique_ptr<CWnd>> wrappers;
};
BorrowedWnds &Borrowed() {
    static auto *borrowed = new BorrowedWnds;
    return *borrowed;
}

}  // namespace

struct CWndDialogAccess {
    static CWnd *Borrow(HWND window) {
        auto &borrowed = Borrowed();
        std::lock_guard guard(borrowed.lock);
        // Each call first purges wrappers whose windows no longer exist, which is when those
        // wrappers are freed.
        std::erase_if(borrowed.wrappers,
                      [](const auto &entry) { return !::IsWindow(entry.first); });
        // One wrapper per handle: repeated calls for the same live window return the same pointer.
        auto &slot = borrowed.wrappers[window];
        if (!slot) {
            slot = std::make_unique<CWnd>();
            // The handle is set directly and never entered in the handle map, so FromHandle does
            // not find the wrapper and no procedure routes messages to it.
            slot->m_hWnd = window;
            // Marks the wrapper as not owning the window, so its destructor never destroys it.
            slot->borrowed_ = true;
        }
        return slot.get();
    }
    static void Attach(CWnd &object, HWND window,
                       std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> previous);
};

namespace vex::ui {
// A wrapper naming a window that has no object of its own (kept until the window is gone).
CWnd *BorrowedWnd(HWND window) {
    return CWndDialogAccess::Borrow(window);
}
}  // namespace vex::ui

// Prefers the child's own object and falls back to a borrowed wrapper; null when no child has the
// id.
CWnd *CWnd::GetDlgItem(int id) const {
    const HWND child = ::GetDlgItem(m_hWnd, id);
    if (!child) return nullptr;
    if (CWnd *object = FromHandle(child)) return object;
    return CWndDialogAccess::Borrow(child);
}

BOOL CWnd::EnableWindow(BOOL enable) {
    return ::EnableWindow(m_hWnd, enable);
}
BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}
CWnd *CWnd::SetFocus() {
    const HWND previous = ::SetFocus(m_hWnd);
    if (!previous) return nullptr;
    CWnd *object = FromHandle(previous);
    // Returns the window that had focus before, as its object or a wrapper, or null when none had
    // it.
    return object ? object : CWndDialogAccess::Borrow(previous);
}
DWORD CWnd::GetStyle() const {
    return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_STYLE));
}
DWORD CWnd::GetExStyle() const {
    return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE));
}

// The third argument is ignored. Returns FALSE for an unknown handle or when the new style equals
// the old, for example when removing a bit that was clear while adding one already set.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
    auto window = vex::ui::FindWindowObject(m_hWnd);
    if (!window) return FALSE;
    STYLESTRUCT change{};
    {
        std::lock_guard guard(window->lock);
        change.styleOld = window->style;
        change.styleNew = (window->style & ~remove) | add;
        if (change.styleNew == change.styleOld) return FALSE;
        window->style = change.styleNew;
    }
    // Only a caller on the window's own thread sends WM_STYLECHANGED, pointing at the stack copy
    // of the old and new style; other threads change the style with no notification.
    if (window->threadId == vex::ui::CurrentThreadId()) {
        vex::ui::CallProcedure(*window, WM_STYLECHANGED, static_cast<WPARAM>(GWL_STYLE),
                               reinterpret_cast<LPARAM>(&change));
    }
    return TRUE;
}

void CWnd::SetFont(CFont *font, BOOL redraw) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
}

CFont *CWnd::GetFont() const {
    const auto font = reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0));
    return CFont::FromHandle(font);
}

int CWnd::GetWindowText(LPWSTR buffer, int bufferChars) const {
    return ::GetWindowText(m_hWnd, buffer, bufferChars);
}
std::u16string CWnd::GetWindowText() const {
    // One extra character makes room for the terminator. The string is then cut to the count
    // actually copied, so it holds no trailing null and stays right if the text shrank meanwhile.
    std::u16string text(static_cast<std::size_t>(::GetWindowTextLength(m_hWnd)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowText(m_hWnd, text.data(), static_cast<int>(text.size()))));
    return text;
}
int CWnd::GetWindowTextLength() const {
    return ::GetWindowTextLength(m_hWnd);
}
void CWnd::SetDlgItemText(int id, LPCWSTR text) {
    ::SetDlgItemText(m_hWnd, id, text);
}
int CWnd::GetDlgItemText(int id, LPWSTR buffer, int bufferChars) const {
    return static_cast<int>(::GetDlgItemText(m_hWnd, id, buffer, bufferChars));
}
std::u16string CWnd::GetDlgItemText(int id) const {
    const HWND child = ::GetDlgItem(m_hWnd, id);
    if (!child) return {};
    std::u16string text(static_cast<std::size_t>(::GetWindowTextLength(child)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowText(child, text.data(), static_cast<int>(text.size()))));
    return text;
}
void CWnd::SetDlgItemInt(int id, UINT value, BOOL isSigned) {
    ::SetDlgItemInt(m_hWnd, id, value, isSigned);
}
UINT CWnd::GetDlgItemInt(int id, BOOL *translated, BOOL isSigned) const {
    return ::GetDlgItemInt(m_hWnd, id, translated, isSigned);
}
void CWnd::CheckDlgButton(int id, UINT check) {
    ::CheckDlgButton(m_hWnd, id, check);
}
UINT CWnd::IsDlgButtonChecked(int id) const {
    return ::IsDlgButtonChecked(m_hWnd, id);
}
void CWnd::CheckRadioButton(int firstId, int lastId, int checkId) {
    ::CheckRadioButton(m_hWnd, firstId, lastId, checkId);
}
int CWnd::GetCheckedRadioButton(int firstId, int lastId) const {
    // Scans firstId through lastId in order and returns the first checked id, or 0 when none is
    // checked or the range is empty.
    for (int id = firstId; id <= lastId; ++id) {
        if (::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED) return id;
    }
    return 0;
}
LRESULT CWnd::SendDlgItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendDlgItemMessage(m_hWnd, id, message, wParam, lParam);
}

// ---- Subclassing -------------------------------------------------------------------------------

void CWndDialogAccess::Attach(CWnd &object, HWND window,
                              std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> previous) {
    // The object takes the handle and keeps the window's previous procedure for DefWindowProc to
    // chain to.
    object.m_hWnd = window;
    object.superProcedure_ = previous;
    auto found = vex::ui::FindWindowObject(window);
    // Once the object is gone the window's own procedure takes over again.
    found->procedure = [self = object.self_, previous](HWND hwnd, UINT message, WPARAM wParam,
                                                       LPARAM lParam) -> LRESULT {
        CWnd *current = self->load();
        if (current) return current->Receive(hwnd, message, wParam, lParam);
        return previous ? previous(hwnd, message, wParam, lParam)
                        : ::DefWindowProc(hwnd, message, wParam, lParam);
    };
}

BOOL CWnd::SubclassWindow(HWND window) {
    auto found = vex::ui::FindWindowObject(window);
    // Refused when this object already has a window, the handle is unknown, the window belongs to
    // another thread, or it already has a registered object. An unknown handle reports
    // ERROR_INVALID_WINDOW_HANDLE; the other cases report ERROR_INVALID_PARAMETER.
    if (m_hWnd || !found || found->threadId != vex::ui::CurrentThreadId() || FromHandle(window)) {
        SetLastError(
            static_cast<DWORD>(found ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE));
        return FALSE;
    }
    auto previous = found->procedure;
    // A window with no procedure gets the default one, so superProcedure_ is never empty after
    // subclassing and UnsubclassWindow can restore it.
    if (!previous) {
        previous = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
            return ::DefWindowProc(hwnd, message, wParam, lParam);
        };
    }
    CWndDialogAccess::Attach(*this, window, previous);
    {
        // A wrapper GetDlgItem made for the window is not its object any more.
        auto &borrowed = Borrowed();
        std::lock_guard guard(borrowed.lock);
        borrowed.wrappers.erase(window);
    }
    // Registered after the procedure is replaced and stale wrappers are dropped, so FromHandle
    // then returns this object.
    vex::ui::RegisterWndObject(window, this);
    PreSubclassWindow();
    return TRUE;
}

void CWnd::PreSubclassWindow() {}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd *parent) {
    if (!parent) return FALSE;
    const HWND child = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
    return child ? SubclassWindow(child) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    const HWND window = m_hWnd;
    auto found = vex::ui::FindWindowObject(window);
    // UnsubclassWindow needs the procedure saved by SubclassWindow; without one it returns null
    // and changes nothing.
    if (!found || !superProcedure_) return nullptr;
    // The window gets its previous procedure back, so the object's token is no longer consulted.
    found->procedure = superProcedure_;
    superProcedure_ = nullptr;
    // Detach clears m_hWnd and the map entry, leaving the object free for another window.
    Detach();
    return window;
}

// ---- Reflection ------------------------------------------------------------------------------

bool CWnd::ReflectToChild(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result) {
    HWND child = nullptr;
    // Finds the control a notification came from. Commands, scrolls and colour messages carry it
    // in lParam; for WM_NOTIFY it is hwndFrom of the NMHDR.
    switch (message) {
        case WM_COMMAND:
            child = reinterpret_cast<HWND>(lParam);  // null for menus and accelerators
            break;
        case WM_NOTIFY:
            if (lParam) child = reinterpret_cast<const NMHDR *>(lParam)->hwndFrom;
            break;
        case WM_HSCROLL:
        case WM_VSCROLL:
            child = reinterpret_cast<HWND>(lParam);
            break;
        default:
            if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
                child = reinterpret_cast<HWND>(lParam);
            }
            break;
    }
    // Messages from no control or from this window itself stay here.
    if (!child || child == m_hWnd) return false;
    CWnd *object = FromHandle(child);
    // Only a child with its own registered object can take a reflected message; a borrowed wrapper
    // never can.
    if (!object || object == this) return false;
    // TRUE from the child means result holds the answer, and WindowProc returns it without further
    // dispatch.
    return object->OnChildNotify(message, wParam, lParam, result) != FALSE;
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result) {
    if (message == WM_COMMAND) {
        // Reflected commands are keyed by the notification code in wParam's high word, not by the
        // control id.
        auto found = reflectedCommands_.find(HIWORD(static_cast<DWORD_PTR>(wParam)));
        if (found == reflectedCommands_.end()) return FALSE;
        found->second();
        if (result) *result = 0;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        auto *header = reinterpret_cast<NMHDR *>(lParam);
        auto found = reflectedNotifies_.find(header->code);
        if (found == reflectedNotifies_.end()) return FALSE;
        LRESULT answer = 0;
        found->second(header, &answer);
        if (result) *result = answer;
        return TRUE;
    }
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        // A null brush leaves the message unhandled, so the parent's OnCtlColor gets its turn.
        HBRUSH brush = CtlColor(reinterpret_cast<HDC>(wParam), message - WM_CTLCOLORMSGBOX);
        if (!brush) return FALSE;
        if (result) *result = reinterpret_cast<LRESULT>(brush);
        return TRUE;
    }
    return FALSE;
}

HBRUSH CWnd::CtlColor(HDC, UINT) {
    return nullptr;
}
HBRUSH CWnd::OnCtlColor(HDC, CWnd *, UINT) {
    return nullptr;
}
void CWnd::OnHScroll(UINT, UINT, CWnd *) {
    // The base scroll handlers pass the message on to the default procedure.
    Default();
}
void CWnd::OnVScroll(UINT, UINT, CWnd *) {
    Default();
}
