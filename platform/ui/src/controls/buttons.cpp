// Buttons: push, default push, check box (also three-state), radio button, group box.
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "../core.h"
#include "check_style.h"
#include "control.h"

namespace vex::ui {
namespace {

// One Control serves every BS_ kind. check_ holds the state of check boxes and radio buttons,
// pushed_ holds the pushed bit, and widget_ holds the Qt button, which stays null for a group box.
class Button final : public Control {
public:
    using Control::Control;

    // The kind is read from the current style on every call, so it follows BM_SETSTYLE.
    DWORD Kind() const { return Style() & BS_TYPEMASK; }
    bool IsRadio() const { return Kind() == BS_RADIOBUTTON || Kind() == BS_AUTORADIOBUTTON; }
    bool IsCheck() const {
        const DWORD kind = Kind();
        return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE ||
               kind == BS_AUTO3STATE;
    }

    QWidget *MakeView(QWidget *host) override {
        const DWORD kind = Kind();
        if (IsCheck()) {
            auto *box = new QCheckBox(host);
            box->setStyle(CheckStyle());
            // Only the 3STATE kinds show the partial state. Other check boxes hold just unchecked
            // or checked.
            box->setTristate(kind == BS_3STATE || kind == BS_AUTO3STATE);
            // The state is ours: Qt must not toggle it by itself.
            QObject::connect(box, &QCheckBox::clicked, box, [this] { Clicked(); });
            widget_ = box;
        } else if (IsRadio()) {
            auto *radio = new QRadioButton(host);
            radio->setStyle(CheckStyle());
            // Qt exclusivity is off because grouping follows the dialog's WS_GROUP groups through
            // CheckInGroup.
            radio->setAutoExclusive(false);
            QObject::connect(radio, &QRadioButton::clicked, radio, [this] { Clicked(); });
            widget_ = radio;
        } else if (kind == BS_GROUPBOX) {
            auto *group = new QGroupBox(host);
            group->setFocusPolicy(Qt::NoFocus);
            // The group box leaves widget_ null. Being transparent to the mouse, it does not take
            // clicks meant for the controls inside it.
            group->setAttribute(Qt::WA_TransparentForMouseEvents);
            return group;
        } else {
            auto *push = new QPushButton(host);
            // Auto-default is off, so the default look comes only from BS_DEFPUSHBUTTON in
            // SyncView and not from focus.
            push->setAutoDefault(false);
            QObject::connect(push, &QPushButton::clicked, push, [this] { Clicked(); });
            widget_ = push;
        }
        return widget_;
    }

    void SyncView() override {
        TextChanged();
        if (auto *box = qobject_cast<QCheckBox *>(view)) {
            // Signals are blocked so that mirroring check_ onto the widget does not come back as a
            // click.
            const QSignalBlocker block(box);
            box->setCheckState(check_ == BST_CHECKED         ? Qt::Checked
                               : check_ == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                             : Qt::Unchecked);
        } else if (auto *radio = qobject_cast<QRadioButton *>(view)) {
            const QSignalBlocker block(radio);
            radio->setChecked(check_ == BST_CHECKED);
        } else if (auto *push = qobject_cast<QPushButton *>(view)) {
            // The default button is drawn as Qt draws a dialog's default button.
            push->setDefault(Kind() == BS_DEFPUSHBUTTON);
        }
    }

    void TextChanged() override {
        const QString text = ToQString(Text());
        // The text is set only when it differs from what the widget already shows.
        if (auto *button = qobject_cast<QAbstractButton *>(view)) {
            if (button->text() != text) button->setText(text);
        } else if (auto *group = qobject_cast<QGroupBox *>(view)) {
            if (group->title() != text) group->setTitle(text);
        }
    }

    UINT CtlColorMessage() const override {
        return Kind() == BS_PUSHBUTTON || Kind() == BS_DEFPUSHBUTTON ? WM_CTLCOLORBTN
                                                                     : WM_CTLCOLORSTATIC;
    }

    LRESULT DialogCode() const override {
        switch (Kind()) {
            case BS_DEFPUSHBUTTON:
                return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            case BS_PUSHBUTTON:
                return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            case BS_RADIOBUTTON:
            case BS_AUTORADIOBUTTON:
                return DLGC_BUTTON | DLGC_RADIOBUTTON;
            case BS_GROUPBOX:
                return DLGC_STATIC;
            default:
                return DLGC_BUTTON;
        }
    }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case BM_GETCHECK:
                // Push buttons and group boxes always report unchecked.
                return (IsCheck() || IsRadio()) ? check_ : BST_UNCHECKED;
            case BM_SETCHECK:
                if (IsCheck() || IsRadio()) {
                    UINT check = static_cast<UINT>(wParam);
                    // For example, BST_INDETERMINATE sent to BS_AUTOCHECKBOX is stored as
                    // BST_CHECKED. Any value above BST_INDETERMINATE, such as 5, is also stored as
                    // checked.
                    if (check == BST_INDETERMINATE && Kind() != BS_3STATE &&
                        Kind() != BS_AUTO3STATE) {
                        check = BST_CHECKED;
                    }
                    check_ = check > BST_INDETERMINATE ? BST_CHECKED : check;
                    SyncView();
                }
                return 0;
            case BM_GETSTATE:
                // The pushed flag is ORed into the check state, so a checked, pushed button
                // returns 5.
                return static_cast<LRESULT>(check_ | (pushed_ ? 0x4u : 0u));
            case BM_SETSTATE:
                pushed_ = wParam != 0;
                return 0;
            case BM_SETSTYLE: {
                const DWORD style = Style();
                CWnd *object = CWnd::FromHandle(hwnd);
                // Only the type bits of wParam are used, and all other style bits are kept.
                const DWORD kind = static_cast<DWORD>(wParam) & BS_TYPEMASK;
                // The style is changed through the CWnd when one wraps the handle. Otherwise it is
                // written straight into the window record under that record's lock.
                if (object) {
                    object->ModifyStyle(BS_TYPEMASK, kind);
                } else {
                    SetStyleBits((style & ~BS_TYPEMASK) | kind);
                }
                SyncView();
                return 0;
            }
            case BM_CLICK:
                Clicked();
                return 0;
            // WM_ENABLE is answered here and not passed on to Control::Handle.
            case WM_ENABLE:
                return 0;
            default:
                return Control::Handle(message, wParam, lParam);
        }
    }

private:
    void SetStyleBits(DWORD style) {
        if (auto window = FindWindowObject(hwnd)) {
            std::lock_guard guard(window->lock);
            window->style = style;
        }
    }

    // A click, by the user or BM_CLICK: automatic kinds change their state first, then the
    // parent hears BN_CLICKED.
    void Clicked() {
        // A disabled button neither changes state nor notifies its parent. It is only resynced,
        // which undoes any toggle Qt made.
        if (!IsWindowEnabled(hwnd)) {
            SyncView();
            return;
        }
        switch (Kind()) {
            case BS_AUTOCHECKBOX:
                check_ = check_ == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
                break;
            case BS_AUTO3STATE:
                // This cycles unchecked, checked, indeterminate, then back to unchecked: 0, 1, 2,
                // 0.
                check_ = (check_ + 1) % 3;
                break;
            case BS_AUTORADIOBUTTON:
                CheckInGroup();
                break;
            default:
                break;
        }
        SyncView();
        NotifyCommand(BN_CLICKED);
    }

    // Checks this radio button and clears the other automatic radio buttons of its group
    // (the siblings between the WS_GROUP before it and the next WS_GROUP).
    void CheckInGroup() {
        check_ = BST_CHECKED;
        HWND parent = Parent();
        if (!parent) return;
        // The walk starts at the item after this one and moves forward through the group. It stops
        // when it returns to first, when no item comes back, or after 1000 steps.
        const HWND first = GetNextDlgGroupItem(parent, hwnd, FALSE);
        HWND sibling = first;
        for (int guard = 0; sibling && guard < 1000; ++guard) {
            if (sibling != hwnd) {
                const DWORD kind =
                    static_cast<DWORD>(GetWindowLongPtr(sibling, GWL_STYLE)) & BS_TYPEMASK;
                if (kind == BS_AUTORADIOBUTTON) {
                    // Siblings are cleared through BM_SETCHECK so that each one updates its own
                    // view.
                    SendMessage(sibling, BM_SETCHECK, BST_UNCHECKED, 0);
                }
            }
            sibling = GetNextDlgGroupItem(parent, sibling, FALSE);
            if (sibling == first) break;
        }
    }

    UINT check_ = BST_UNCHECKED;
    bool pushed_ = false;
    QAbstractButton *widget_ = nullptr;
};

}  // namespace

std::unique_ptr<Control> MakeButton(HWND window) {
    // Every button window gets the same Button class, and its kind comes from the style at each
    // use.
    return std::make_unique<Button>(window);
}

}  // namespace vex::ui
