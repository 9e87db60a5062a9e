// CDialog: building a dialog from its template, the modal loop, the dialog keys; and the
// platform's dialog calls.
#include <platform/base/errors.h>
#include <platform/base/trace.h>
#include <platform/ui/dialog.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/ui_errors.h>
#include <platform/ui/win_app.h>

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "controls/control.h"
#include "core.h"
#include "qt_bridge.h"

namespace {
// a * b / c rounded to the nearest, as dialog-unit conversion rounds.
int ScaleRounded(LONG a, LONG b, LONG c) {
    // The product is taken in 64 bits so large coordinates cannot overflow; halves round away from
    // zero: 10*7/4 is 17.5 and gives 18, and -10*7/4 gives -18.
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}
}  // namespace

namespace vex::ui {
namespace {

const vex::TraceChannel kDialogTrace{"ui.dialog"};

// Set only while Build creates a dialog's controls, so a control asking DialogResourceModule gets
// the dialog's resource module; it is per thread because each thread builds its own dialogs.
thread_local HINSTANCE g_buildingModule = nullptr;

// The input message the running modal loop's filter has offered and not eaten: the control
// it is for must not offer it a second time.
struct Offered {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    bool valid = false;
};
// Per thread, because the modal loop and the window procedures that check it run on the dialog's
// own thread.
thread_local Offered g_offered;

bool IsInput(UINT message) {
    // The two ranges are the keyboard messages from key-down to system key-up and the mouse
    // messages from move to wheel; only these go through the modal loop's input filter.
    return (message >= WM_KEYDOWN && message <= WM_SYSKEYUP) ||
           (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL);
}

bool IsChildOf(HWND ancestor, HWND window) {
    // Strict descent only: a window is not its own child, and IsDialogMessage tests the dialog
    // itself separately.
    for (HWND at = GetParent(window); at; at = GetParent(at)) {
        if (at == ancestor) return true;
    }
    return false;
}

DWORD StyleOf(HWND window) {
    return static_cast<DWORD>(GetWindowLongPtr(window, GWL_STYLE));
}

// The direct child of `dialog` that is `window` or contains it.
HWND DirectChild(HWND dialog, HWND window) {
    while (window && GetParent(window) != dialog) window = GetParent(window);
    // Null when the window is not under the dialog at all, because the walk runs off the top.
    return window;
}

}  // namespace

HINSTANCE DialogResourceModule() {
    // Outside a Build, this falls back to the application's resource handle.
    return g_buildingModule ? g_buildingModule : AfxGetResourceHandle();
}

bool TakeOfferedMessage(HWND window, UINT message, WPARAM wParam) {
    // All three fields must match, so a key-down offered earlier does not swallow the WM_CHAR that
    // follows it.
    if (!g_offered.valid || g_offered.hwnd != window || g_offered.message != message ||
        g_offered.wParam != wParam) {
        return false;
    }
    // Cleared on a match, so the skip applies once only; the same key pressed again is offered
    // again.
    g_offered.valid = false;
    return true;
}

CDialog *DialogOf(HWND window) {
    // Null both for a handle with no object and for an object that is not a CDialog.
    return dynamic_cast<CDialog *>(CWnd::FromHandle(window));
}

BOOL OfferToFramework(MSG *msg) {
    // Only the nearest window up the chain that has a framework object is asked; its answer is
    // final, and a plain handle with no object is skipped.
    for (HWND window = msg->hwnd; window; window = GetParent(window)) {
        if (CWnd *object = CWnd::FromHandle(window)) return object->PreTranslateMessage(msg);
    }
    return FALSE;
}

}  // namespace vex::ui

using vex::ui::DialogOf;

// ---- The platform's dialog calls -------------------------------------------------------------

BOOL SetDlgItemText(HWND dialog, int id, LPCWSTR text) {
    HWND item = GetDlgItem(dialog, id);
    // A missing item fails without touching any window.
    return item ? SetWindowText(item, text) : FALSE;
}

UINT GetDlgItemText(HWND dialog, int id, LPWSTR buffer, int bufferChars) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) {
        // The buffer is emptied, so a caller ignoring the result still reads an empty string.
        if (buffer && bufferChars > 0) buffer[0] = u'\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowText(item, buffer, bufferChars));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // A signed value is reinterpreted: 0xFFFFFFFF with isSigned gives "-1", and the ASCII digits
    // widen one for one to UTF-16.
    const std::string digits =
        isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    const std::u16string text(digits.begin(), digits.end());
    return SetDlgItemText(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL *translated, BOOL isSigned) {
    // Cleared first, so every early return below reads as not translated.
    if (translated) *translated = FALSE;
    HWND item = GetDlgItem(dialog, id);
    if (!item) return 0;
    std::u16string text(static_cast<std::size_t>(GetWindowTextLength(item)) + 1, u'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowText(item, text.data(), static_cast<int>(text.size()))));
    std::size_t at = 0;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) {
        // A minus sign makes the whole text untranslated in unsigned mode.
        if (text[at] == u'-' && !isSigned) return 0;
        negative = text[at] == u'-';
        ++at;
    }
    const std::size_t digitsStart = at;
    long long value = 0;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
        value = value * 10 + (text[at] - u'0');
        // Checked after each digit, so value stays below 2^33 and the 64-bit sum never overflows.
        if (value > 0xFFFFFFFFLL) return 0;  // out of range: not translated
        ++at;
    }
    // A text that is only blanks or a sign has no digits and is not translated.
    if (at == digitsStart) return 0;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
    // Anything but blanks after the digits, as in "12a", fails the whole text.
    if (at != text.size()) return 0;
    if (negative) value = -value;
    // In signed mode, " -12 " passes with value -12; "3000000000" parses but is over the int range
    // and fails.
    if (isSigned && (value > 0x7FFFFFFFLL || value < -0x80000000LL)) return 0;
    if (translated) *translated = TRUE;
    // Casting through int turns -12 into 0xFFFFFFF4, which the caller casts back to int.
    return static_cast<UINT>(static_cast<int>(value));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return FALSE;
    SendMessage(item, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    return item ? static_cast<UINT>(SendMessage(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    // Every id in the range is set, with ids that have no item skipped; the call reports TRUE even
    // when none was found.
    for (int id = firstId; id <= lastId; ++id) {
        if (HWND item = GetDlgItem(dialog, id)) {
            SendMessage(item, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
    return TRUE;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessage(item, message, wParam, lParam) : 0;
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    if (!rect) return FALSE;
    CDialog *object = DialogOf(dialog);
    // A window that is not a CDialog gets the base units of the default font.
    const SIZE units =
        object ? object->baseUnits_ : vex::ui::DialogBaseUnits(vex::ui::QFontOf(nullptr));
    // Horizontal units are quarters of the base width and vertical units eighths of the base
    // height: with base units 7 by 14, left 10 becomes 18 (17.5 rounded) and top 8 becomes 14.
    rect->left = ScaleRounded(rect->left, units.cx, 4);
    rect->right = ScaleRounded(rect->right, units.cx, 4);
    rect->top = ScaleRounded(rect->top, units.cy, 8);
    rect->bottom = ScaleRounded(rect->bottom, units.cy, 8);
    return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> stops;
    // Only direct children count, in creation order, and only if they are tab stops, visible and
    // enabled.
    for (HWND child : vex::ui::ChildrenOf(dialog)) {
        const DWORD style = vex::ui::StyleOf(child);
        if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) {
            stops.push_back(child);
        }
    }
    if (stops.empty()) return nullptr;
    // A focused grandchild, such as a control inside a page, maps to the child that holds it, so
    // Tab leaves the whole page.
    control = vex::ui::DirectChild(dialog, control);
    auto at = std::find(stops.begin(), stops.end(), control);
    // An unknown or null control starts the cycle: the first stop forward, the last one backward.
    if (at == stops.end()) return previous ? stops.back() : stops.front();
    const auto index = static_cast<std::size_t>(at - stops.begin());
    const std::size_t count = stops.size();
    // Wraps both ways: with stops A, B, C, forward from C gives A and backward from A gives C.
    return stops[previous ? (index + count - 1) % count : (index + 1) % count];
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    const auto children = vex::ui::ChildrenOf(dialog);
    auto at = std::find(children.begin(), children.end(), control);
    // A control that is not a direct child of the dialog has no group, so null is returned.
    if (at == children.end()) return nullptr;
    // The group: from the nearest WS_GROUP at or before the control to the next WS_GROUP.
    auto first = at;
    while (first != children.begin() && !(vex::ui::StyleOf(*first) & WS_GROUP)) --first;
    // A WS_GROUP on the control itself makes it the group's first item, while the end search
    // starts after it.
    auto last = at + 1;
    while (last != children.end() && !(vex::ui::StyleOf(*last) & WS_GROUP)) ++last;
    if (previous) return at == first ? *(last - 1) : *(at - 1);
    // With children R1 (WS_GROUP), R2, R3, OK (WS_GROUP), forward from R3 gives R1 and backward
    // from R1 gives R3.
    return at + 1 == last ? *first : *(at + 1);
}

BOOL IsDialogMessage(HWND dialog, LPMSG msg) {
    if (!msg || !dialog || (msg->hwnd != dialog && !vex::ui::IsChildOf(dialog, msg->hwnd))) {
        return FALSE;
    }
    const bool isKeyDown = msg->message == WM_KEYDOWN;
    const bool isChar = msg->message == WM_CHAR;
    if (!isKeyDown && !isChar) return FALSE;
    const WPARAM key = msg->wParam;
    // Only Return, Escape and Tab are dialog keys; any other key goes on to normal dispatch.
    if (key != VK_RETURN && key != VK_ESCAPE && key != VK_TAB) return FALSE;
    // A message for the dialog window itself gets code 0, so it can never claim a key.
    const LRESULT code = msg->hwnd != dialog ? SendMessage(msg->hwnd, WM_GETDLGCODE, key,
                                                           reinterpret_cast<LPARAM>(msg))
                                             : 0;
    if (code & DLGC_WANTALLKEYS) return FALSE;
    if (key == VK_TAB && (code & DLGC_WANTTAB)) return FALSE;
    // The matching WM_CHAR is swallowed so a control does not insert a tab or line break for a key
    // the dialog already acted on.
    if (isChar) return TRUE;  // the key-down did the work
    if (key == VK_TAB) {
        // Shift is read from the live keyboard state, and only when a Qt application exists;
        // without one, Tab always moves forward.
        const bool back = QGuiApplication::instance() &&
                          (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
        // A key sent to the dialog window itself starts from the focused window.
        HWND from = msg->hwnd != dialog ? msg->hwnd : GetFocus();
        if (HWND next = GetNextDlgTabItem(dialog, from, back ? TRUE : FALSE)) SetFocus(next);
        return TRUE;
    }
    // Escape keeps IDCANCEL, whether or not a Cancel button exists.
    WORD id = IDCANCEL;
    HWND button = nullptr;
    if (key == VK_RETURN) {
        // A focused push button takes Return itself, default or not, and its own id is sent.
        if ((code & DLGC_BUTTON) && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
            button = msg->hwnd;
            id = static_cast<WORD>(GetWindowLongPtr(button, GWLP_ID));
        } else {
            const auto defId = static_cast<DWORD>(SendMessage(dialog, DM_GETDEFID, 0, 0));
            // Without a default id set by DM_SETDEFID or by the template, Return means IDOK.
            id = HIWORD(defId) == DC_HASDEFID ? LOWORD(defId) : static_cast<WORD>(IDOK);
            button = GetDlgItem(dialog, id);
        }
    } else {
        button = GetDlgItem(dialog, IDCANCEL);
    }
    // The key is still consumed, so nothing else reacts to it.
    if (button && !IsWindowEnabled(button)) return TRUE;  // a disabled button does nothing
    // Sent as a button click; with no such button, lParam is 0 and the command still goes to the
    // dialog.
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return TRUE;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    CDialog *object = DialogOf(dialog);
    if (!object) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return FALSE;
    }
    // The result is stored before the loop is woken, so DoModal returns it.
    object->modalResult_ = result;
    if (object->modalRunning_) {
        object->modalRunning_ = false;
        // The loop may be blocked in GetMessage; this wakes it so it sees the cleared flag and
        // ends.
        PostMessage(dialog, WM_NULL, 0, 0);  // wakes the modal loop
    } else {
        // A modeless dialog is only hidden, not destroyed.
        ShowWindow(dialog, SW_HIDE);
    }
    return TRUE;
}

// ---- CDialog -------------------------------------------------------------------------------

CDialog::CDialog() = default;

// m_nIDHelp doubles as the template id that DoModal looks up.
CDialog::CDialog(UINT templateId, CWnd *parent) : m_nIDHelp(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() = default;

const vex::ui::DialogTemplate *CDialog::TemplateToUse(UINT id) {
    // A template given through InitModalIndirect takes precedence over the id.
    if (indirect_) return indirect_.get();
    const HINSTANCE module = m_hResourceModule ? m_hResourceModule : AfxGetResourceHandle();
    const vex::ui::DialogTemplate *found = vex::ui::FindDialogTemplate(module, id);
    if (!found) {
        vex::ui::kDialogTrace.Write("dialog template ", id, " not found");
        SetLastError(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    }
    return found;
}

BOOL CDialog::Create(UINT templateId, CWnd *parent) {
    m_nIDHelp = templateId;
    // A null parent keeps the parent given to the constructor.
    if (parent) m_pParentWnd = parent;
    const vex::ui::DialogTemplate *found = TemplateToUse(templateId);
    return found ? Build(*found, m_pParentWnd, false) : FALSE;
}

BOOL CDialog::CreateIndirect(const vex::ui::DialogTemplate &dialogTemplate, CWnd *parent) {
    if (parent) m_pParentWnd = parent;
    return Build(dialogTemplate, m_pParentWnd, false);
}

BOOL CDialog::InitModalIndirect(const vex::ui::DialogTemplate &dialogTemplate, CWnd *parent) {
    // Copied, so the caller's template need not outlive the dialog.
    indirect_ = std::make_unique<vex::ui::DialogTemplate>(dialogTemplate);
    if (parent) m_pParentWnd = parent;
    return TRUE;
}

BOOL CDialog::Build(const vex::ui::DialogTemplate &source, CWnd *parent, bool modal) {
    vex::ui::RegisterControlClasses();
    // The template may be this dialog's own (indirect_): keep a copy while building.
    const vex::ui::DialogTemplate dialogTemplate = source;
    const QFont qfont = vex::ui::DialogFont(
        dialogTemplate.fontFace.empty() ? std::u16string_view(u"MS Shell Dlg")
                                        : std::u16string_view(dialogTemplate.fontFace),
        dialogTemplate.pointSize, dialogTemplate.fontWeight, dialogTemplate.italic != FALSE);
    // The control font and the base units come from the same font, so MapDialogRect fits the
    // controls to their text.
    font_ = vex::ui::FontHandleFor(qfont);
    baseUnits_ = vex::ui::DialogBaseUnits(qfont);
    // Reset for each build; the first BS_DEFPUSHBUTTON found below becomes the default.
    defId_ = 0;

    const bool child = (dialogTemplate.style & WS_CHILD) != 0;
    DWORD style = dialogTemplate.style;
    // A top-level dialog is always a pop-up, and it gets a caption bar whenever the template has a
    // caption text.
    if (!child && !(style & WS_POPUP)) style |= WS_POPUP;
    if (!child && !(style & WS_CAPTION) && !dialogTemplate.caption.empty()) style |= WS_CAPTION;
    // A modal dialog is shown whatever its style; a modeless one only with WS_VISIBLE.
    const bool visible = modal || (style & WS_VISIBLE);
    RECT rect{dialogTemplate.x, dialogTemplate.y, dialogTemplate.x + dialogTemplate.cx,
              dialogTemplate.y + dialogTemplate.cy};
    // The template's rectangle is in dialog units: width 200 with base width 7 gives 350 pixels.
    rect.left = ScaleRounded(rect.left, baseUnits_.cx, 4);
    rect.right = ScaleRounded(rect.right, baseUnits_.cx, 4);
    rect.top = ScaleRounded(rect.top, baseUnits_.cy, 8);
    rect.bottom = ScaleRounded(rect.bottom, baseUnits_.cy, 8);
    HWND owner = parent ? parent->m_hWnd : nullptr;
    if (!child && owner) {
        // A pop-up's position is relative to its owner; DS_CENTER centres it over the owner.
        RECT ownerRect;
        if (::GetWindowRect(owner, &ownerRect)) {
            const LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
            if (style & DS_CENTER) {
                // With an owner 800 wide at left 100 and a dialog 350 wide, the left edge is 100 +
                // 225 = 325.
                rect.left = ownerRect.left + (ownerRect.right - ownerRect.left - width) / 2;
                rect.top = ownerRect.top + (ownerRect.bottom - ownerRect.top - height) / 2;
            } else {
                rect.left += ownerRect.left;
                rect.top += ownerRect.top;
            }
            rect.right = rect.left + width;
            rect.bottom = rect.top + height;
        }
    }
    // Created hidden and shown only after WM_INITDIALOG, so controls and initial values appear at
    // once.
    if (!CreateEx(dialogTemplate.exStyle, u"VexDialog", dialogTemplate.caption.c_str(),
                  style & ~WS_VISIBLE, rect, child ? parent : nullptr, 0)) {
        return FALSE;
    }
    if (QWidget *widget = vex::ui::WidgetOf(m_hWnd)) {
        widget->setFont(qfont);
        if (!child && owner) {
            // Kept above its owner by the window system, as an owned pop-up is.
            if (QWidget *ownerWidget = vex::ui::WidgetOf(owner)) {
                // The geometry is read before setParent and set back afterwards, so the computed
                // position is kept.
                const QRect geometry = widget->geometry();
                widget->setParent(ownerWidget->window(), widget->windowFlags() | Qt::Dialog);
                widget->setGeometry(geometry);
            }
        }
    }

    // Saved and restored so a dialog built while another is being built does not leave the outer
    // one with the wrong module.
    const HINSTANCE savedModule = vex::ui::g_buildingModule;
    vex::ui::g_buildingModule = m_hResourceModule ? m_hResourceModule : AfxGetResourceHandle();
    for (const auto &item : dialogTemplate.items) {
        RECT itemRect{item.x, item.y, item.x + item.cx, item.y + item.cy};
        ::MapDialogRect(m_hWnd, &itemRect);
        const HWND control =
            ::CreateWindowEx(item.exStyle, item.className.c_str(), item.text.c_str(),
                             item.style | WS_CHILD, itemRect.left, itemRect.top,
                             itemRect.right - itemRect.left, itemRect.bottom - itemRect.top, m_hWnd,
                             reinterpret_cast<void *>(static_cast<UINT_PTR>(item.id)),
                             vex::ui::g_buildingModule, nullptr);
        if (!control) {
            // A control that cannot be made fails the dialog, as on the platform.
            vex::ui::kDialogTrace.Write("dialog control ", item.id, " of class ",
                                        std::string(item.className.begin(), item.className.end()),
                                        " not created");
            // Restored before the early return, as on the normal path.
            vex::ui::g_buildingModule = savedModule;
            ::DestroyWindow(m_hWnd);
            SetLastError(static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
            return FALSE;
        }
        ::SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        if (defId_ == 0 && item.className == WC_BUTTON &&
            (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            defId_ = item.id;
        }
    }
    vex::ui::g_buildingModule = savedModule;

    // The first tab stop is offered as the focus and passed in wParam.
    HWND focus = GetNextDlgTabItem(m_hWnd, nullptr, FALSE);
    const LRESULT setFocus =
        ::SendMessage(m_hWnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), 0);
    // A WM_INITDIALOG handler may have destroyed the window; the build then fails.
    if (!::IsWindow(m_hWnd)) return FALSE;  // ended itself while initialising
    if (visible) ::ShowWindow(m_hWnd, SW_SHOW);
    // A non-zero WM_INITDIALOG result asks for the default focus; zero means the handler set the
    // focus itself.
    if (setFocus && focus && ::IsWindow(focus)) ::SetFocus(focus);
    return TRUE;
}

INT_PTR CDialog::DoModal() {
    const vex::ui::DialogTemplate *found = TemplateToUse(m_nIDHelp);
    if (!found) return -1;
    // Without a parent, the main window is the owner.
    CWnd *parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    HWND owner = parent ? parent->m_hWnd : nullptr;
    // The owner is the top-level window of whatever was named.
    while (owner && ::GetParent(owner)) owner = ::GetParent(owner);
    // Only an owner that was enabled is disabled, and only that one is enabled again later.
    const bool disableOwner = owner && ::IsWindowEnabled(owner);
    if (disableOwner) ::EnableWindow(owner, FALSE);

    modal_ = true;
    modalRunning_ = true;
    modalResult_ = -1;
    auto queue = vex::ui::CurrentQueue();
    // The previous filter, such as the application's accelerators, is kept and tried first.
    const auto savedFilter = queue->inputFilter;
    // Input the widgets deliver goes through the dialog's keys (and the program's own filter,
    // accelerators, first).
    queue->inputFilter = [savedFilter](MSG *msg) {
        if (savedFilter && savedFilter(msg)) return true;
        if (vex::ui::OfferToFramework(msg)) {
            // An eaten message is never dispatched, so no record is needed.
            vex::ui::g_offered.valid = false;
            return true;
        }
        // Recorded so the dialog's WindowProc skips it when it arrives; TakeOfferedMessage clears
        // the record.
        vex::ui::g_offered = vex::ui::Offered{msg->hwnd, msg->message, msg->wParam, true};
        return false;
    };
    // Restores the previous filter on every way out of DoModal, exceptions included.
    struct Restore {
        std::shared_ptr<vex::ui::ThreadQueue> queue;
        std::function<bool(MSG *)> filter;
        ~Restore() { queue->inputFilter = filter; }
    } restore{queue, savedFilter};

    if (!Build(*found, parent, true)) {
        modalRunning_ = false;
        if (disableOwner) ::EnableWindow(owner, TRUE);
        // A template that fails to build returns what EndDialog stored during WM_INITDIALOG, else
        // -1.
        return modalResult_ != -1 ? modalResult_ : -1;
    }
    bool quit = false;
    int quitCode = 0;
    // Ends when EndDialog clears modalRunning_ or when the window is destroyed some other way.
    while (modalRunning_ && ::IsWindow(m_hWnd)) {
        MSG msg;
        const BOOL got = ::GetMessage(&msg, nullptr, 0, 0);
        // WM_QUIT ends the dialog as Cancel unless a result was already set; its code is kept and
        // posted again after cleanup, so the outer loop also quits.
        if (got == 0) {
            quit = true;
            quitCode = static_cast<int>(msg.wParam);
            if (modalResult_ == -1) modalResult_ = IDCANCEL;
            break;
        }
        if (got == -1) break;
        // Only input goes through the filter; an eaten message is not dispatched.
        if (vex::ui::IsInput(msg.message) && queue->inputFilter(&msg)) continue;
        ::DispatchMessage(&msg);
    }
    modalRunning_ = false;
    // The owner comes back before the dialog goes, so it gets the activation back.
    if (disableOwner && ::IsWindow(owner)) ::EnableWindow(owner, TRUE);
    // Destroyed here if EndDialog only cleared the flag, so the dialog never outlives DoModal.
    if (::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
    modal_ = false;
    if (quit) PostQuitMessage(quitCode);
    return modalResult_;
}

void CDialog::EndDialog(int result) {
    ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnInitDialog() {
    // Loads the members into the controls; TRUE keeps the default focus.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // A failed validation keeps the dialog open, with the focus already on the bad control.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::DoDataExchange(CDataExchange *) {}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    // Only CUserException, thrown by Fail, becomes FALSE; any other exception propagates to the
    // caller.
    try {
        DoDataExchange(&exchange);
    } catch (const CUserException &) {
        return FALSE;
    }
    return TRUE;
}

void CDialog::SetDefID(UINT id) {
    // Goes through DM_SETDEFID so WindowProc restyles the old and new buttons.
    SendMessage(DM_SETDEFID, id, 0);
}

DWORD CDialog::GetDefID() const {
    return static_cast<DWORD>(::SendMessage(m_hWnd, DM_GETDEFID, 0, 0));
}

void CDialog::MapDialogRect(LPRECT rect) const {
    if (!rect) return;
    // Uses the same formula as the free MapDialogRect: x times base width over 4, y times base
    // height over 8.
    rect->left = ScaleRounded(rect->left, baseUnits_.cx, 4);
    rect->right = ScaleRounded(rect->right, baseUnits_.cx, 4);
    rect->top = ScaleRounded(rect->top, baseUnits_.cy, 8);
    rect->bottom = ScaleRounded(rect->bottom, baseUnits_.cy, 8);
}

void CDialog::NextDlgCtrl() const {
    // With nothing focused inside the dialog, this moves to the first tab stop.
    if (HWND next = GetNextDlgTabItem(m_hWnd, ::GetFocus(), FALSE)) ::SetFocus(next);
}

void CDialog::PrevDlgCtrl() const {
    if (HWND next = GetNextDlgTabItem(m_hWnd, ::GetFocus(), TRUE)) ::SetFocus(next);
}

void CDialog::GotoDlgCtrl(CWnd *control) {
    if (control && control->m_hWnd) ::SetFocus(control->m_hWnd);
}

BOOL CDialog::PreTranslateMessage(MSG *msg) {
    // A dialog inside another (a page) leaves the dialog keys to the one it is in.
    if (GetStyle() & WS_CHILD) return CWnd::PreTranslateMessage(msg);
    // Top-level dialogs apply Return, Escape and Tab through IsDialogMessage.
    return ::IsDialogMessage(m_hWnd, msg);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            // A mapped handler comes first, as for every message.
            if (LRESULT handled = CWnd::WindowProc(message, wParam, lParam)) return handled;
            // OnInitDialog runs only when no mapped handler returned non-zero.
            return OnInitDialog();
        case DM_GETDEFID:
            // Without a default id, CWnd::WindowProc decides the result.
            if (defId_) return MAKELPARAM(defId_, DC_HASDEFID);
            break;
        case DM_SETDEFID: {
            // The old default button is drawn as a plain one and the new one as the default.
            if (HWND old = ::GetDlgItem(m_hWnd, static_cast<int>(defId_))) {
                // The dialog codes show whether the item is a push button, so only push buttons
                // are restyled.
                if (::SendMessage(old, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) {
                    ::SendMessage(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
                }
            }
            // Stored even if no control has this id; a missing button then makes Return do
            // nothing.
            defId_ = static_cast<UINT>(wParam);
            if (HWND now = ::GetDlgItem(m_hWnd, static_cast<int>(defId_))) {
                if (::SendMessage(now, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON) {
                    ::SendMessage(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
                }
            }
            return TRUE;
        }
        case WM_KEYDOWN:
        case WM_CHAR:
            // Keys that reach the dialog window itself (no control has the focus).
            if (!vex::ui::TakeOfferedMessage(m_hWnd, message, wParam)) {
                // A synthetic message with time 0 and a zero point.
                MSG msg{m_hWnd, message, wParam, lParam, 0, {0, 0}};
                if (PreTranslateMessage(&msg)) return 0;
            }
            break;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(font_);
        default:
            break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    // Only clicks on IDOK and IDCANCEL are handled here; other commands go to the CWnd handling.
    if (HIWORD(static_cast<DWORD_PTR>(wParam)) == BN_CLICKED) {
        switch (LOWORD(static_cast<DWORD_PTR>(wParam))) {
            case IDOK:
                OnOK();
                return TRUE;
            case IDCANCEL:
                OnCancel();
                return TRUE;
            default:
                break;
        }
    }
    return CWnd::OnCommand(wParam, lParam);
}

void CDialog::OnClose() {
    // Closing the window is Cancel.
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                reinterpret_cast<LPARAM>(::GetDlgItem(m_hWnd, IDCANCEL)));
}

// ---- Dialogs with a dialog procedure ----------------------------------------------------------

namespace vex::ui {

CWnd *BorrowedWnd(HWND window);  // wnd_dialog.cpp

namespace {

// Sends each message to a dialog procedure first; a non-zero return counts as handled, and zero
// falls back to CDialog.
class ProcedureDialog final : public CDialog {
public:
    ProcedureDialog(DLGPROC procedure, LPARAM param) : procedure_(procedure), param_(param) {}

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The procedure sees the caller's parameter in WM_INITDIALOG.
        if (message == WM_INITDIALOG) lParam = param_;
        // Messages that arrive before the handle is attached skip the procedure.
        if (m_hWnd) {
            if (const INT_PTR handled = procedure_(m_hWnd, message, wParam, lParam)) {
                return handled;
            }
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }
    // Does no data exchange and keeps the default focus.
    BOOL OnInitDialog() override { return TRUE; }
    // Only the procedure ends such a dialog.
    void OnOK() override {}
    void OnCancel() override {}
    void PostNcDestroy() override {
        // Before owned is set, the failure paths in CreateDialogWithProcedure delete the object
        // themselves, so it is never deleted twice.
        if (owned) delete this;
    }

public:
    // Set once the dialog is up: from then on it goes with its window.
    bool owned = false;

private:
    DLGPROC procedure_;
    LPARAM param_;
};

}  // namespace

HWND CreateDialogWithProcedure(HINSTANCE module, UINT id, HWND parent, DLGPROC procedure,
                               LPARAM param) {
    if (!procedure) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return nullptr;
    }
    auto *dialog = new ProcedureDialog(procedure, param);
    dialog->m_hResourceModule = module;
    // A parent without an object of its own is named by a wrapper the framework keeps.
    CWnd *parentObject = parent ? CWnd::FromHandle(parent) : nullptr;
    // A parent with no object of its own gets a borrowed wrapper.
    if (parent && !parentObject) parentObject = BorrowedWnd(parent);
    const DialogTemplate *found = FindDialogTemplate(module ? module : AfxGetResourceHandle(), id);
    if (!found) {
        delete dialog;
        SetLastError(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
        return nullptr;
    }
    // Built modeless, so it is shown only if the template has WS_VISIBLE.
    if (!dialog->CreateIndirect(*found, parentObject)) {
        delete dialog;
        return nullptr;
    }
    // From here on, the object is deleted in PostNcDestroy when its window goes.
    dialog->owned = true;
    return dialog->m_hWnd;
}

BOOL DialogTemplateSize(HINSTANCE module, UINT id, SIZE *size) {
    const DialogTemplate *found = FindDialogTemplate(module ? module : AfxGetResourceHandle(), id);
    if (!found || !size) return FALSE;
    const SIZE units =
        DialogBaseUnits(DialogFont(found->fontFace.empty() ? std::u16string_view(u"MS Shell Dlg")
                                                           : std::u16string_view(found->fontFace),
                                   found->pointSize, found->fontWeight, found->italic != FALSE));
    // The pixel size that Build would give, found without creating a window: width 200 with base
    // width 7 gives 350.
    size->cx = ScaleRounded(found->cx, units.cx, 4);
    size->cy = ScaleRounded(found->cy, units.cy, 8);
    return TRUE;
}

}  // namespace vex::ui
