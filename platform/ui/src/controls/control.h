// The inner side of a control window: its state and the Qt widget that shows it.
//
// Each control window has one Control object, made on WM_NCCREATE and dropped on WM_NCDESTROY.
// The object keeps the control's state, so every message works with or without a widget. When
// the window has a widget (a window of Qt's GUI thread), MakeView puts a Qt widget over the
// whole window; what the user does there comes back as the control's notifications.
#pragma once

#include <platform/ui/controls.h>
#include <platform/ui/dialog.h>

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>

namespace vex::ui {

class Control {
public:
    explicit Control(HWND window) : hwnd(window) {}
    virtual ~Control() = default;
    Control(const Control &) = delete;
    Control &operator=(const Control &) = delete;

    const HWND hwnd;
    QPointer<QWidget> view;
    HFONT font = nullptr;

    // Messages of the control; the common ones (fonts, keys, creation) are handled before.
    virtual LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    // Makes the widget (child of `host`); called once on WM_CREATE when there is a host.
    virtual QWidget *MakeView(QWidget *host) = 0;
    // Brings the widget up to date with the state.
    virtual void SyncView() {}
    // The window text changed (SetWindowText): the widget shows it.
    virtual void TextChanged() {}
    // The WM_CTLCOLOR* message this control asks its parent with (0: none).
    virtual UINT CtlColorMessage() const { return 0; }
    // WM_GETDLGCODE's answer.
    virtual LRESULT DialogCode() const { return 0; }

    DWORD Style() const;
    int Id() const;
    HWND Parent() const;
    std::u16string Text() const;
    void SetText(const std::u16string &text);
    // WM_COMMAND (id, code) to the parent.
    void NotifyCommand(WORD code) const;
    // WM_NOTIFY to the parent with the header filled in; the parent's answer.
    LRESULT NotifyParent(NMHDR &header, UINT code) const;
    // WM_HSCROLL / WM_VSCROLL to the parent.
    void NotifyScroll(bool vertical, WORD code, int pos) const;
    // Asks the parent for colours (CtlColorMessage) and applies them to the widget.
    void ApplyParentColors();

    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

private:
    void SetUpView(QWidget *host);
    void ApplyFont();
};

// The control object of a window, or null.
Control *FindControl(HWND window);
// For the window procedures of the control classes.
LRESULT RunControl(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                   std::unique_ptr<Control> (*make)(HWND));

QString ToQString(const std::u16string &text);
std::u16string FromQString(const QString &text);
// Copies text into a caller's buffer as the list messages do; the length copied.
LRESULT CopyOut(const std::u16string &text, LPARAM buffer);
// Case-insensitive prefix / whole comparison as list searches use.
bool StartsWithNoCase(const std::u16string &text, const std::u16string &prefix);
bool EqualsNoCase(const std::u16string &a, const std::u16string &b);

// The module a dialog being built takes its resources from (icons of static controls); the
// framework's resource handle otherwise.
HINSTANCE DialogResourceModule();

// Factories of the control kinds.
std::unique_ptr<Control> MakeButton(HWND window);
std::unique_ptr<Control> MakeEdit(HWND window);
std::unique_ptr<Control> MakeStatic(HWND window);
std::unique_ptr<Control> MakeComboBox(HWND window);
std::unique_ptr<Control> MakeListBox(HWND window);
std::unique_ptr<Control> MakeScrollBar(HWND window);
std::unique_ptr<Control> MakeTrackBar(HWND window);
std::unique_ptr<Control> MakeUpDown(HWND window);
std::unique_ptr<Control> MakeProgress(HWND window);
std::unique_ptr<Control> MakeTreeView(HWND window);
std::unique_ptr<Control> MakeTabControl(HWND window);

}  // namespace vex::ui
