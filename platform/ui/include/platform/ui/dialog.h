// Dialogs: CDialog (modal and modeless, from a template id or a template in memory), the
// dialog calls of the platform (GetDlgItemText, CheckRadioButton, MapDialogRect ...), and
// dialog data exchange (DoDataExchange with the DDX_ / DDV_ functions).
//
// A dialog is built from a vex::ui::DialogTemplate: the window gets the template's style,
// caption and font, each control is a child window of the template's class made at the
// template's position converted from dialog units to pixels (MapDialogRect: x * baseX / 4,
// y * baseY / 8 with the dialog font's base units), then the dialog receives WM_INITDIALOG.
// Keys: Enter presses the focused push button or else the default button (BN_CLICKED to the
// dialog, IDOK when there is none), Escape is IDCANCEL, Tab moves between WS_TABSTOP controls.
#pragma once

#include <platform/base/win_types.h>
#include <platform/ui/controls.h>
#include <platform/ui/font.h>
#include <platform/ui/message_box.h>
#include <platform/ui/resource_data.h>
#include <platform/ui/wnd.h>

#include <memory>
#include <string>

// Dialog styles.
inline constexpr DWORD DS_SETFONT = 0x40;
inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD DS_CONTROL = 0x0400;
inline constexpr DWORD DS_CENTER = 0x0800;
// Dialog messages.
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
inline constexpr WORD DC_HASDEFID = 0x534B;
// WM_GETDLGCODE answers.
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
inline constexpr LRESULT DLGC_WANTTAB = 0x0002;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
inline constexpr LRESULT DLGC_HASSETSEL = 0x0008;
inline constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
inline constexpr LRESULT DLGC_WANTCHARS = 0x0080;
inline constexpr LRESULT DLGC_STATIC = 0x0100;
inline constexpr LRESULT DLGC_BUTTON = 0x2000;

BOOL SetDlgItemText(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemText(HWND dialog, int id, LPWSTR buffer, int bufferChars);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// The number in the control's text (leading and trailing blanks allowed); *translated is FALSE
// and the result 0 when the text is not a number in range.
UINT GetDlgItemInt(HWND dialog, int id, BOOL *translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks checkId and clears the other buttons with ids in [firstId, lastId].
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
// Dialog units to pixels with the dialog's font (a window that is not a dialog uses the
// default GUI font).
BOOL MapDialogRect(HWND dialog, LPRECT rect);
// The next (previous) control with WS_TABSTOP after `control`, wrapping; the next control of
// the same WS_GROUP group.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
// Handles the dialog keys of a message meant for the dialog or one of its controls (Enter,
// Escape, Tab); TRUE when it was one of them.
BOOL IsDialogMessage(HWND dialog, LPMSG msg);
// Ends a modal dialog made by CDialog::DoModal (or hides and ends a modeless one's modal state).
BOOL EndDialog(HWND dialog, INT_PTR result);

class CDataExchange;

class CDialog : public CWnd {
public:
    CDialog();
    explicit CDialog(UINT templateId, CWnd *parent = nullptr);
    ~CDialog() override;

    // The template's id and the module its template comes from (the framework's resource
    // handle unless set).
    UINT m_nIDHelp = 0;
    HINSTANCE m_hResourceModule = nullptr;
    CWnd *m_pParentWnd = nullptr;

    // Modeless: creates the dialog from the template (shown when the template has WS_VISIBLE).
    // FALSE when the template is missing (ERROR_RESOURCE_NAME_NOT_FOUND) or creation fails.
    virtual BOOL Create(UINT templateId, CWnd *parent = nullptr);
    BOOL CreateIndirect(const vex::ui::DialogTemplate &dialogTemplate, CWnd *parent = nullptr);
    // For DoModal: use this template instead of the id's.
    BOOL InitModalIndirect(const vex::ui::DialogTemplate &dialogTemplate, CWnd *parent = nullptr);
    // Runs the dialog modally: the owner (the parent, else the main window) is disabled, a
    // message loop runs until EndDialog, and the result is returned; -1 when the dialog could
    // not be made. WM_QUIT ends the loop (result IDCANCEL) and is posted again.
    virtual INT_PTR DoModal();
    void EndDialog(int result);

    // Hooks. OnInitDialog: default UpdateData(FALSE) and TRUE (focus to the first tab stop).
    // OnOK: UpdateData(TRUE), then EndDialog(IDOK) when it succeeded. OnCancel:
    // EndDialog(IDCANCEL).
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    // Data exchange: FALSE (loading) fills the controls from the members, TRUE (saving)
    // reads and validates them; FALSE when a validation failed (the user was told, and the
    // focus is on the control).
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    void SetDefID(UINT id);
    DWORD GetDefID() const;
    void MapDialogRect(LPRECT rect) const;
    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;
    void GotoDlgCtrl(CWnd *control);
    // The dialog font (a handle the framework keeps).
    HFONT GetDialogFont() const { return font_; }
    BOOL PreTranslateMessage(MSG *msg) override;

protected:
    virtual void DoDataExchange(CDataExchange *dx);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnClose() override;

private:
    BOOL Build(const vex::ui::DialogTemplate &dialogTemplate, CWnd *parent, bool modal);
    const vex::ui::DialogTemplate *TemplateToUse(UINT id);

    std::unique_ptr<vex::ui::DialogTemplate> indirect_;
    HFONT font_ = nullptr;
    SIZE baseUnits_{6, 13};
    UINT defId_ = 0;
    bool modal_ = false;
    bool modalRunning_ = false;
    INT_PTR modalResult_ = -1;

    friend BOOL EndDialog(HWND, INT_PTR);
    friend BOOL MapDialogRect(HWND, LPRECT);
    friend BOOL IsDialogMessage(HWND, LPMSG);
};

// ---- Dialog data exchange ------------------------------------------------------------------

class CDataExchange {
public:
    CDataExchange(CWnd *dialog, BOOL saveAndValidate);

    BOOL m_bSaveAndValidate;
    CWnd *m_pDlgWnd;

    // The control with the id (remembered for a following DDV_ check); null with a trace when
    // the dialog has no such control.
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);
    // A validation failed: focus to the last prepared control and stop the exchange (throws
    // the framework's exception, caught by UpdateData).
    [[noreturn]] void Fail();

private:
    HWND lastControl_ = nullptr;
    bool lastIsEdit_ = false;
};

// What Fail throws; UpdateData catches it.
struct CUserException {};

void DDX_Check(CDataExchange *dx, int id, int &value);
// The index (from 0) of the checked radio button of the group that starts at `id`; -1 when
// none. Loading checks the button with that index and clears the others.
void DDX_Radio(CDataExchange *dx, int id, int &value);
void DDX_Text(CDataExchange *dx, int id, std::u16string &value);
// Numbers: saving with text that is not a number tells the user so ("Please enter an
// integer.", the framework's message) and fails.
void DDX_Text(CDataExchange *dx, int id, int &value);
void DDX_Text(CDataExchange *dx, int id, UINT &value);
void DDX_Text(CDataExchange *dx, int id, long &value);
void DDX_Text(CDataExchange *dx, int id, double &value);
void DDX_CBIndex(CDataExchange *dx, int id, int &index);
// Saving reads the selected item's text (the edit text of a drop-down); loading selects the
// first item that starts with the text.
void DDX_CBString(CDataExchange *dx, int id, std::u16string &value);
void DDX_CBStringExact(CDataExchange *dx, int id, std::u16string &value);
void DDX_LBIndex(CDataExchange *dx, int id, int &index);
// Subclasses the control with `control` the first time (the framework's DDX_Control).
void DDX_Control(CDataExchange *dx, int id, CWnd &control);
void DDX_Scroll(CDataExchange *dx, int id, int &value);
void DDX_Slider(CDataExchange *dx, int id, int &value);

// Range checks (saving only): out of range tells the user "Please enter an integer between 1
// and 100." (the framework's messages, with the limits) and fails the exchange.
void DDV_MinMaxInt(CDataExchange *dx, int value, int minValue, int maxValue);
void DDV_MinMaxUInt(CDataExchange *dx, UINT value, UINT minValue, UINT maxValue);
void DDV_MinMaxLong(CDataExchange *dx, long value, long minValue, long maxValue);
void DDV_MinMaxDouble(CDataExchange *dx, double value, double minValue, double maxValue);
void DDV_MaxChars(CDataExchange *dx, const std::u16string &value, int maxChars);

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

namespace vex::ui {

// A modeless dialog of template `id` in `module` whose messages go to `procedure` first, as
// the platform's CreateDialogParam makes one: WM_INITDIALOG carries `param`, and a procedure
// returning nonzero has handled the message (that value is the result). Enter and Escape end
// nothing by themselves. Destroy it with DestroyWindow. Null when the template is missing
// (ERROR_RESOURCE_NAME_NOT_FOUND) or a control cannot be made.
HWND CreateDialogWithProcedure(HINSTANCE module, UINT id, HWND parent, DLGPROC procedure,
                               LPARAM param);
// The size in pixels of a dialog made from the template; FALSE when it is missing.
BOOL DialogTemplateSize(HINSTANCE module, UINT id, SIZE *size);

// The CDialog behind a dialog window, or null.
CDialog *DialogOf(HWND window);
// Offers an input message to the PreTranslateMessage chain of the nearest window with a
// framework object (the target or an ancestor); TRUE when it was eaten. Controls without an
// object of their own use this so their keys reach the dialog.
BOOL OfferToFramework(MSG *msg);

}  // namespace vex::ui
