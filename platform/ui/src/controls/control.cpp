/*
 * Keeps one Control object per control window in a process-wide, mutex-guarded table: the window
 * class's factory makes it on WM_NCCREATE, and it is erased once WM_NCDESTROY has been dispatched
 * to it. Every class that RegisterControlClasses registers routes its messages through RunControl.
 * RunControl finds the object and calls Dispatch, which handles creation, fonts, dialog codes and
 * dialog keys before the kind's own Handle. On WM_CREATE with a Qt host, SetUpView lays the kind's
 * widget over the host. It also installs a ControlWatcher, which carries title changes, the view's
 * focus and its paints back to the object.
 */
#include "control.h"

#include <platform/base/errors.h>
#include <platform/ui/message_queue.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPalette>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "../core.h"
#include "../qt_bridge.h"
#include "dc_colors.h"

namespace vex::ui {

bool TakeOfferedMessage(HWND window, UINT message, WPARAM wParam);  // dialog.cpp

namespace {

// Entries are shared_ptr, so the copy that Lookup returns keeps an object alive through a Dispatch
// even if its entry is erased meanwhile.
struct ControlTable {
    std::mutex lock;
    std::map<HWND, std::shared_ptr<Control>> controls;
};
ControlTable &Controls() {
    // The table is never deleted, so lookups keep working during static destruction at exit.
    static auto *table = new ControlTable;
    return *table;
}

// The shared copy is taken under the lock. It is null before WM_NCCREATE, after WM_NCDESTROY, and
// for windows of other classes.
std::shared_ptr<Control> Lookup(HWND window) {
    std::lock_guard guard(Controls().lock);
    auto found = Controls().controls.find(window);
    return found == Controls().controls.end() ? nullptr : found->second;
}

// Watches the host and the view of a control: a new window text reaches the view, and the
// view's focus is the window's focus (WM_SETFOCUS / WM_KILLFOCUS, GetFocus).
class ControlWatcher : public QObject {
public:
    // The watcher is a child of the host and is deleted with it. It holds only a weak reference,
    // so it never keeps the control alive, and it does nothing once the control is gone.
    ControlWatcher(std::weak_ptr<Control> control, QWidget *host)
        : QObject(host), control_(std::move(control)), host_(host) {}

    bool eventFilter(QObject *watched, QEvent *event) override {
        auto control = control_.lock();
        if (!control) return false;
        if (watched == host_ && event->type() == QEvent::WindowTitleChange) {
            control->TextChanged();
        } else if (watched != host_ &&
                   (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
            auto *focus = static_cast<QFocusEvent *>(event);
            QFocusEvent forwarded(event->type(), focus->reason());
            QCoreApplication::sendEvent(host_, &forwarded);
        } else if (watched != host_ && event->type() == QEvent::Paint) {
            control->ApplyParentColors();
        }
        // Returning false lets every event go on to its target.
        return false;
    }

private:
    std::weak_ptr<Control> control_;
    QWidget *host_;
};

// Each class gets one thin procedure that passes its kind's factory to RunControl.
LRESULT ButtonProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return RunControl(w, m, wp, lp, &MakeButton);
}
LRESULT EditProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return RunControl(w, m, wp, lp, &MakeEdit);
}
LRESULT StaticProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return RunControl(w, m, wp, lp, &MakeStatic);
}
LRESULT ComboProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return RunControl(w, m, wp, lp, &MakeComboBox);
}
LRESULT ListProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return RunControl(w, m, wp, lp, &MakeListBox);
}
LRESULT ScrollProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return RunControl(w, m, wp, lp, &MakeScrollBar);
}
LRESULT TrackProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return RunControl(w, m, wp, lp, &MakeTrackBar);
}
LRESULT UpDownProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return RunControl(w, m, wp, lp, &MakeUpDown);
}
LRESULT ProgressProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return RunControl(w, m, wp, lp, &MakeProgress);
}
LRESULT TreeProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return RunControl(w, m, wp, lp, &MakeTreeView);
}
LRESULT TabProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return RunControl(w, m, wp, lp, &MakeTabControl);
}

// The classes are there as soon as the library is loaded.
[[maybe_unused]] const bool g_registered = (RegisterControlClasses(), true);

}  // namespace

void RegisterControlClasses() {
    static std::once_flag once;
    // call_once makes the static initialiser and any later call register the classes only once.
    // Each WNDCLASSW is zeroed except for the procedure and the name.
    std::call_once(once, [] {
        const std::pair<const char16_t *, WNDPROC> classes[] = {
            {WC_BUTTON, &ButtonProc},        {WC_EDIT, &EditProc},
            {WC_STATIC, &StaticProc},        {WC_COMBOBOX, &ComboProc},
            {WC_LISTBOX, &ListProc},         {WC_SCROLLBAR, &ScrollProc},
            {TRACKBAR_CLASS, &TrackProc},    {UPDOWN_CLASS, &UpDownProc},
            {PROGRESS_CLASS, &ProgressProc}, {WC_TREEVIEW, &TreeProc},
            {WC_TABCONTROL, &TabProc},
        };
        for (const auto &[name, procedure] : classes) {
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = procedure;
            windowClass.lpszClassName = name;
            RegisterClass(&windowClass);
        }
    });
}

// The raw pointer does not keep the object alive; it is valid only while the table still holds the
// entry.
Control *FindControl(HWND window) {
    return Lookup(window).get();
}

QWidget *ControlWidgetOf(HWND window) {
    // Qt widgets may only be used on the GUI thread, so other threads get null. Null also comes
    // back when there is no control or the view was already destroyed, since QPointer resets
    // itself.
    if (!OnGuiThread()) return nullptr;
    auto control = Lookup(window);
    return control ? control->view.data() : nullptr;
}

LRESULT RunControl(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                   std::unique_ptr<Control> (*make)(HWND)) {
    if (message == WM_NCCREATE) {
        // The object is made before the lookup below, so WM_NCCREATE itself reaches Dispatch. If
        // make returns null, the stored entry is empty and every message goes to DefWindowProc.
        std::shared_ptr<Control> made = make(window);
        std::lock_guard guard(Controls().lock);
        Controls().controls[window] = std::move(made);
    }
    auto control = Lookup(window);
    if (!control) return DefWindowProc(window, message, wParam, lParam);
    const LRESULT result = control->Dispatch(message, wParam, lParam);
    // The entry is erased only after dispatch, so WM_NCDESTROY reaches the object, and the local
    // copy keeps it alive until this returns.
    if (message == WM_NCDESTROY) {
        std::lock_guard guard(Controls().lock);
        Controls().controls.erase(window);
    }
    return result;
}

DWORD Control::Style() const {
    return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}
int Control::Id() const {
    return static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID));
}
HWND Control::Parent() const {
    return GetParent(hwnd);
}
std::u16string Control::Text() const {
    // The buffer has room for the terminator, and its size is cut to the count actually copied.
    // For "OK": length 2, buffer 3, GetWindowText returns 2, giving "OK".
    std::u16string text(static_cast<std::size_t>(GetWindowTextLength(hwnd)) + 1, u'\0');
    text.resize(
        static_cast<std::size_t>(GetWindowText(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}
void Control::SetText(const std::u16string &text) {
    SetWindowText(hwnd, text.c_str());
}

void Control::NotifyCommand(WORD code) const {
    if (HWND parent = Parent()) {
        // The low word is the control id and the high word the notification code. Nothing is sent
        // when there is no parent.
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(Id(), code), reinterpret_cast<LPARAM>(hwnd));
    }
}

LRESULT Control::NotifyParent(NMHDR &header, UINT code) const {
    header.hwndFrom = hwnd;
    header.idFrom = static_cast<UINT_PTR>(Id());
    header.code = code;
    HWND parent = Parent();
    // With no parent the header is still filled in, and 0 is returned.
    return parent ? SendMessage(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header))
                  : 0;
}

void Control::NotifyScroll(bool vertical, WORD code, int pos) const {
    if (HWND parent = Parent()) {
        // MAKEWPARAM keeps only the low 16 bits of pos.
        SendMessage(parent, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos),
                    reinterpret_cast<LPARAM>(hwnd));
    }
}

void Control::ApplyParentColors() {
    const UINT message = CtlColorMessage();
    HWND parent = Parent();
    if (!message || !parent || !view) return;
    // A context without a painter: the handler's SetTextColor / SetBkMode are what counts.
    static int token;
    // This handle is only an identifier (the address of a static), never a real context;
    // DcColorScope records what the handler sets against it.
    HDC dc = reinterpret_cast<HDC>(&token);
    DcColorScope scope(dc);
    SendMessage(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd));
    const DcColors colors = scope.Colors();
    // Only the text colour is applied; the background and mode the handler set are ignored.
    if (!colors.textSet) return;
    QPalette palette = view->palette();
    const QColor color(GetRValue(colors.text), GetGValue(colors.text), GetBValue(colors.text));
    // The colour is compared first because this runs before every paint, and unchanged colours
    // need no setPalette.
    if (palette.color(QPalette::WindowText) != color) {
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::Text, color);
        palette.setColor(QPalette::ButtonText, color);
        view->setPalette(palette);
    }
}

LRESULT Control::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, message, wParam, lParam);
}

void Control::SetUpView(QWidget *host) {
    QWidget *made = MakeView(host);
    if (!made) return;
    view = made;
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(made);
    // The host takes no focus itself; the focus proxy passes any focus given to the host on to the
    // view.
    host->setFocusPolicy(Qt::NoFocus);
    host->setFocusProxy(made);
    host->setAutoFillBackground(false);
    // Only tab stops take the focus from the Tab key, as in a dialog.
    if (made->focusPolicy() != Qt::NoFocus) {
        // Widgets with NoFocus, such as labels, keep it. Others take Tab focus only when the
        // window has WS_TABSTOP.
        made->setFocusPolicy((Style() & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    }
    // This runs on WM_CREATE, after WM_NCCREATE has stored the entry, so Lookup finds the object;
    // the watcher keeps only a weak reference.
    auto *watcher = new ControlWatcher(Lookup(hwnd), host);
    host->installEventFilter(watcher);
    made->installEventFilter(watcher);
    // Disabling the host also disables the view, which is its child.
    if (Style() & WS_DISABLED) host->setEnabled(false);
    ApplyFont();
    // Font and SyncView come last, so state the object took in before WM_CREATE shows in the new
    // widget.
    SyncView();
}

void Control::ApplyFont() {
    if (view) view->setFont(QFontOf(font));
}

LRESULT Control::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            // Windows without a Qt host get no view; every message then works on the object's
            // state alone.
            if (QWidget *host = WidgetOf(hwnd)) SetUpView(host);
            break;
        case WM_SETFONT:
            // The font handle is only stored and is not owned. Without a view, ApplyFont does
            // nothing.
            font = reinterpret_cast<HFONT>(wParam);
            ApplyFont();
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(font);
        case WM_GETDLGCODE:
            return DialogCode();
        case WM_KEYDOWN:
            // Enter, Escape and Tab go first to TakeOfferedMessage, then to the framework. Only
            // when the framework takes the key does this return 0 without calling Handle.
            if (wParam == VK_RETURN || wParam == VK_ESCAPE || wParam == VK_TAB) {
                if (!TakeOfferedMessage(hwnd, message, wParam)) {
                    MSG msg{hwnd, message, wParam, lParam, 0, {0, 0}};
                    if (OfferToFramework(&msg)) return 0;
                }
            }
            break;
        default:
            break;
    }
    return Handle(message, wParam, lParam);
}

QString ToQString(const std::u16string &text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string FromQString(const QString &text) {
    // The UTF-16 units are copied as they are; the result has no terminator added.
    return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

// The caller's buffer must hold text.size() + 1 units. For "abc", 4 units are written and 3 is
// returned; a null buffer returns -1.
LRESULT CopyOut(const std::u16string &text, LPARAM buffer) {
    auto *out = reinterpret_cast<char16_t *>(buffer);
    if (!out) return -1;
    std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
    out[text.size()] = u'\0';
    return static_cast<LRESULT>(text.size());
}

namespace {
char16_t Fold(char16_t c) {
    // Only ASCII A–Z is folded; every other character is compared exactly.
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}
}  // namespace

// "Apple" starts with "ap"; an empty prefix matches any text.
bool StartsWithNoCase(const std::u16string &text, const std::u16string &prefix) {
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (Fold(text[i]) != Fold(prefix[i])) return false;
    }
    return true;
}

bool EqualsNoCase(const std::u16string &a, const std::u16string &b) {
    // When the sizes are equal, the prefix test compares every unit, so this is whole-string
    // equality.
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

}  // namespace vex::ui
