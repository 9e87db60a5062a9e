// The framework's control classes: creation and the calls that are more than one message.
#include <QWidget>
#include <algorithm>

#include "../core.h"
#include "../qt_bridge.h"
#include "control.h"

// Creates the window and attaches this object to it. It fails if the object already has a window
// or if creation fails.
BOOL vex::ui::ControlWnd::CreateControl(const char16_t *className, LPCWSTR text, DWORD style,
                                        const RECT &rect, CWnd *parent, UINT id) {
    RegisterControlClasses();
    if (m_hWnd) return FALSE;
    // WS_CHILD is always added. The id travels in the menu argument as the child id, and the width
    // and height come from the rect's edges.
    const HWND window = ::CreateWindowEx(
        0, className, text, style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
        rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
        reinterpret_cast<void *>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    if (!window) return FALSE;
    if (parent) {
        // The new control takes the parent's font when the parent returns one; FALSE asks for no
        // redraw.
        if (HFONT font = reinterpret_cast<HFONT>(parent->SendMessage(WM_GETFONT))) {
            ::SendMessage(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
    }
    return SubclassWindow(window);
}

BOOL CButton::Create(LPCWSTR text, DWORD style, const RECT &rect, CWnd *parent, UINT id) {
    return CreateControl(WC_BUTTON, text, style, rect, parent, id);
}
BOOL CEdit::Create(DWORD style, const RECT &rect, CWnd *parent, UINT id) {
    return CreateControl(WC_EDIT, u"", style, rect, parent, id);
}
void CEdit::GetSel(int &start, int &end) const {
    DWORD first = 0, last = 0;
    // EM_GETSEL writes the start and end of the selection into the two DWORDs.
    Send(EM_GETSEL, reinterpret_cast<WPARAM>(&first), reinterpret_cast<LPARAM>(&last));
    start = static_cast<int>(first);
    end = static_cast<int>(last);
}
BOOL CStatic::Create(LPCWSTR text, DWORD style, const RECT &rect, CWnd *parent, UINT id) {
    return CreateControl(WC_STATIC, text, style, rect, parent, id);
}
BOOL CComboBox::Create(DWORD style, const RECT &rect, CWnd *parent, UINT id) {
    return CreateControl(WC_COMBOBOX, u"", style, rect, parent, id);
}
std::u16string CComboBox::GetLBText(int index) const {
    // Example: a length of 5 gives a 6-unit buffer, and the copy count of 5 trims it back to 5. A
    // negative length or copy count gives an empty string.
    const int length = GetLBTextLen(index);
    if (length < 0) return {};
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    text.resize(static_cast<std::size_t>(std::max(0, GetLBText(index, text.data()))));
    return text;
}
BOOL CListBox::Create(DWORD style, const RECT &rect, CWnd *parent, UINT id) {
    return CreateControl(WC_LISTBOX, u"", style, rect, parent, id);
}
std::u16string CListBox::GetText(int index) const {
    // The same as CComboBox::GetLBText: one extra unit for the terminator, then the string is cut
    // to the number of units copied.
    const int length = Int(Send(LB_GETTEXTLEN, static_cast<WPARAM>(index)));
    if (length < 0) return {};
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    const int copied = Int(Send(LB_GETTEXT, static_cast<WPARAM>(index), Ptr(text.data())));
    text.resize(static_cast<std::size_t>(std::max(0, copied)));
    return text;
}
BOOL CScrollBar::Create(DWORD style, const RECT &rect, CWnd *parent, UINT id) {
    return CreateControl(WC_SCROLLBAR, u"", style, rect, parent, id);
}
BOOL CScrollBar::GetScrollInfo(LPSCROLLINFO info, UINT mask) const {
    if (!info) return FALSE;
    // The mask passed in overwrites whatever fMask the caller had set.
    info->fMask = mask;
    return ::GetScrollInfo(m_hWnd, SB_CTL, info);
}
BOOL CSliderCtrl::Create(DWORD style, const RECT &rect, CWnd *parent, UINT id) {
    return CreateControl(TRACKBAR_CLASS, u"", style, rect, parent, id);
}
BOOL CSpinButtonCtrl::Create(DWORD style, const RECT &rect, CWnd *parent, UINT id) {
    return CreateControl(UPDOWN_CLASS, u"", style, rect, parent, id);
}
void CSpinButtonCtrl::GetRange(int &lower, int &upper) const {
    // UDM_GETRANGE32 writes both limits directly through the two pointers.
    Send(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper));
}
CWnd *CSpinButtonCtrl::SetBuddy(CWnd *buddy) {
    // A null buddy sends a null handle. The previous buddy's handle is mapped back to a CWnd, and
    // no previous buddy gives nullptr.
    const auto previous = reinterpret_cast<HWND>(
        Send(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr)));
    return previous ? CWnd::FromHandle(previous) : nullptr;
}
BOOL CProgressCtrl::Create(DWORD style, const RECT &rect, CWnd *parent, UINT id) {
    return CreateControl(PROGRESS_CLASS, u"", style, rect, parent, id);
}
BOOL CTreeCtrl::Create(DWORD style, const RECT &rect, CWnd *parent, UINT id) {
    return CreateControl(WC_TREEVIEW, u"", style, rect, parent, id);
}
HTREEITEM CTreeCtrl::InsertItem(LPCWSTR text, HTREEITEM parent, HTREEITEM insertAfter) {
    // Inserts an item with text only; image, state and data stay 0.
    return InsertItem(TVIF_TEXT, text, 0, 0, 0, 0, 0, parent, insertAfter);
}
HTREEITEM CTreeCtrl::InsertItem(UINT mask, LPCWSTR text, int image, int selectedImage, UINT state,
                                UINT stateMask, LPARAM lParam, HTREEITEM parent,
                                HTREEITEM insertAfter) {
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = insertAfter;
    insert.item.mask = mask;
    insert.item.pszText = const_cast<LPWSTR>(text);
    insert.item.iImage = image;
    insert.item.iSelectedImage = selectedImage;
    insert.item.state = state;
    insert.item.stateMask = stateMask;
    insert.item.lParam = lParam;
    return InsertItem(&insert);
}
DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
    TVITEMW fields{};
    fields.mask = TVIF_PARAM;
    fields.hItem = item;
    // A failed lookup returns 0, which looks the same as data that is really 0.
    return GetItem(&fields) ? static_cast<DWORD_PTR>(fields.lParam) : 0;
}
BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
    TVITEMW fields{};
    fields.mask = TVIF_PARAM;
    fields.hItem = item;
    fields.lParam = static_cast<LPARAM>(data);
    return SetItem(&fields);
}
std::u16string CTreeCtrl::GetItemText(HTREEITEM item) const {
    // The 260-unit buffer holds at most 259 characters, since GetItem keeps one unit for the
    // terminator. An unknown item gives an empty string.
    char16_t buffer[260] = {};
    TVITEMW fields{};
    fields.mask = TVIF_TEXT;
    fields.hItem = item;
    fields.pszText = buffer;
    fields.cchTextMax = 260;
    return GetItem(&fields) ? std::u16string(buffer) : std::u16string();
}
BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCWSTR text) {
    TVITEMW fields{};
    fields.mask = TVIF_TEXT;
    fields.hItem = item;
    fields.pszText = const_cast<LPWSTR>(text);
    return SetItem(&fields);
}
BOOL CTabCtrl::Create(DWORD style, const RECT &rect, CWnd *parent, UINT id) {
    return CreateControl(WC_TABCONTROL, u"", style, rect, parent, id);
}
// Sends text and data together and returns the index the item was inserted at.
LONG CTabCtrl::InsertItem(int index, LPCWSTR text, LPARAM param) {
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_PARAM;
    item.pszText = const_cast<LPWSTR>(text);
    item.lParam = param;
    return static_cast<LONG>(Send(TCM_INSERTITEM, static_cast<WPARAM>(index), Ptr(&item)));
}

// ---- Tooltips --------------------------------------------------------------------------------

CToolTipCtrl::~CToolTipCtrl() {
    // Clears the tooltip of every tool still registered.
    for (const auto &[tool, text] : tools_) Apply(tool, u"");
}

// Needs no window: it returns TRUE and ignores both arguments.
BOOL CToolTipCtrl::Create(CWnd *, DWORD) {
    // Qt shows tooltips itself: the control needs no window of its own.
    return TRUE;
}

void CToolTipCtrl::Apply(HWND tool, const std::u16string &text) const {
    auto window = vex::ui::FindWindowObject(tool);
    if (!window || !window->wantsWidget) return;
    // While inactive, an empty tooltip is applied, which hides the tip without losing the stored
    // text.
    const QString shown = active_ ? vex::ui::ToQString(text) : QString();
    // The widgets are changed on the GUI thread. Both the window's widget and the control's view
    // get the tip, when they exist.
    vex::ui::RunOnGuiThread([window, shown, tool] {
        if (window->widget) window->widget->setToolTip(shown);
        if (auto *control = vex::ui::FindControl(tool); control && control->view) {
            control->view->setToolTip(shown);
        }
    });
}

// Keeps one entry per window: adding the same tool again replaces its text. A null text is stored
// as empty.
BOOL CToolTipCtrl::AddTool(CWnd *tool, LPCWSTR text, LPCRECT, UINT_PTR) {
    if (!tool || !tool->m_hWnd) return FALSE;
    const std::u16string value = text ? text : u"";
    auto found = std::find_if(tools_.begin(), tools_.end(),
                              [&](const auto &entry) { return entry.first == tool->m_hWnd; });
    if (found != tools_.end()) {
        found->second = value;
    } else {
        tools_.emplace_back(tool->m_hWnd, value);
    }
    Apply(tool->m_hWnd, value);
    return TRUE;
}

void CToolTipCtrl::DelTool(CWnd *tool, UINT_PTR) {
    if (!tool) return;
    std::erase_if(tools_, [&](const auto &entry) { return entry.first == tool->m_hWnd; });
    // The tooltip is cleared even for a window that was never added.
    Apply(tool->m_hWnd, u"");
}

// Only tools already added are updated; an unknown tool is ignored, and toolId is never used.
void CToolTipCtrl::UpdateTipText(LPCWSTR text, CWnd *tool, UINT_PTR toolId) {
    if (!tool) return;
    for (auto &[window, value] : tools_) {
        if (window == tool->m_hWnd) {
            value = text ? text : u"";
            Apply(window, value);
            return;
        }
    }
    (void)toolId;
}

// Returns the stored text even while tips are inactive.
std::u16string CToolTipCtrl::GetText(CWnd *tool, UINT_PTR) const {
    if (!tool) return {};
    for (const auto &[window, value] : tools_) {
        if (window == tool->m_hWnd) return value;
    }
    return {};
}

void CToolTipCtrl::Activate(BOOL activate) {
    active_ = activate != FALSE;
    // Applying every tool again shows or hides all tips at once, according to the new active_.
    for (const auto &[tool, text] : tools_) Apply(tool, text);
}
