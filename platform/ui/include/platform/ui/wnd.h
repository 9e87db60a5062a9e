// CWnd: a window as a C++ object, with message handlers as member functions.
//
// A class derived from CWnd handles the common messages by overriding the virtual On...
// handlers, and any other message or command by mapping it in its constructor:
//
//   CMainFrame::CMainFrame() {
//       MapMessage(WM_APP_SIGNAL_FOUND, &CMainFrame::OnSignalFound);  // LRESULT (WPARAM, LPARAM)
//       MapCommand(ID_PLAY, &CMainFrame::OnPlay);                     // void ()
//   }
//
// WindowProc looks in the map first, then calls the virtual handlers, then Default(). Each
// handler hook below says what the default does; overriding ones may call the base version
// (or Default()) to get it.
#pragma once

#include <platform/base/win_types.h>
#include <platform/ui/font.h>
#include <platform/ui/messages.h>
#include <platform/ui/timers.h>
#include <platform/ui/ui_types.h>
#include <platform/ui/window.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class CCmdUI;
struct NMHDR;
class CFont;

class CWnd {
public:
    CWnd();
    // Destroys the window when it still exists and this is its thread; the derived class's
    // handlers are gone by then, so only the base handling runs (destroy windows with
    // DestroyWindow before deleting). From another thread the window stays and its messages
    // get the default handling from then on: the dead object is never called.
    virtual ~CWnd();
    CWnd(const CWnd &) = delete;
    CWnd &operator=(const CWnd &) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }
    // The CWnd whose window this is, or null for windows made without a CWnd.
    static CWnd *FromHandle(HWND window);

    // Creates the window (class name optional: the framework's own class when null) owned by
    // the calling thread. FALSE when the creation failed or OnCreate returned -1.
    virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                          const RECT &rect, CWnd *parent, UINT id, LPVOID param = nullptr);
    virtual BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT &rect,
                        CWnd *parent, UINT id);
    // A message-only window (parent HWND_MESSAGE).
    BOOL CreateMessageWindow(LPCWSTR windowName = nullptr);
    virtual BOOL DestroyWindow();

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC callback = nullptr);
    BOOL KillTimer(UINT_PTR id);
    BOOL ShowWindow(int command);
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(const RECT &rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(const CWnd *insertAfter, int x, int y, int cx, int cy, UINT flags);
    void GetWindowRect(LPRECT rect) const;
    void GetClientRect(LPRECT rect) const;
    void Invalidate(BOOL erase = TRUE);
    void UpdateWindow();
    void SetWindowText(LPCWSTR text);
    BOOL IsWindowVisible() const;
    CWnd *GetParent() const;
    UINT GetDlgCtrlID() const;
    int MessageBox(LPCWSTR text, LPCWSTR caption = nullptr, UINT type = 0);

    // Offered every input message of the window's thread before its window gets it; TRUE
    // eats the message. The default asks the parent.
    virtual BOOL PreTranslateMessage(MSG *msg);

    // Command routing (cmd_ui.h): runs the handler of command `id` (update null) or its update
    // handler (update set); TRUE when one was found. With `probe` nothing runs: the result
    // only tells whether such a handler exists. The default looks in this window's maps.
    virtual BOOL OnCmdMsg(UINT id, CCmdUI *update, BOOL probe = FALSE);
    // --- Dialogs and controls -----------------------------------------------------------
    // The child with the id: its CWnd when it has one, else a wrapper the framework keeps
    // until the child is destroyed (as the framework's temporary objects); null when there is
    // no such child.
    CWnd *GetDlgItem(int id) const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    CWnd *SetFocus();
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    // Changes the style bits (the window gets WM_STYLECHANGED); TRUE when they changed.
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    void SetFont(CFont *font, BOOL redraw = TRUE);
    CFont *GetFont() const;
    int GetWindowText(LPWSTR buffer, int bufferChars) const;
    std::u16string GetWindowText() const;
    int GetWindowTextLength() const;
    void SetDlgItemText(int id, LPCWSTR text);
    int GetDlgItemText(int id, LPWSTR buffer, int bufferChars) const;
    std::u16string GetDlgItemText(int id) const;
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE);
    UINT GetDlgItemInt(int id, BOOL *translated = nullptr, BOOL isSigned = TRUE) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    void CheckRadioButton(int firstId, int lastId, int checkId);
    int GetCheckedRadioButton(int firstId, int lastId) const;
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    // Attaches this object to an existing window: its messages come here first, and what
    // this object leaves to Default() goes to the window's own procedure. FALSE when this
    // object has a window already or the handle is not a window of this thread.
    BOOL SubclassWindow(HWND window);
    BOOL SubclassDlgItem(UINT id, CWnd *parent);
    // Gives the window its own procedure back and lets go of it.
    HWND UnsubclassWindow();

protected:
    // Called by SubclassWindow once the object is attached, before any message reaches it
    // (a control class sets its style, font and tooltip here); the default does nothing.
    virtual void PreSubclassWindow();
    // Notifications a child sends its parent (WM_COMMAND from a control, WM_NOTIFY,
    // WM_CTLCOLOR*, WM_HSCROLL/WM_VSCROLL from a control) are offered to the child's own
    // object first, as the framework reflects them. The default looks in the reflection maps
    // and, for WM_CTLCOLOR*, calls CtlColor. TRUE: handled, *result is the answer.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result);
    // A WM_CTLCOLOR* reflected to the control: set the colours on dc and return a brush, or
    // null to leave it to the parent (the default).
    virtual HBRUSH CtlColor(HDC dc, UINT ctlColor);
    // Parent side of WM_CTLCOLOR* (after reflection); the default does Default().
    virtual HBRUSH OnCtlColor(HDC dc, CWnd *control, UINT ctlColor);
    // WM_HSCROLL / WM_VSCROLL from a scroll bar, slider or up-down control (`bar`, null for
    // the window's own bars); the default does Default().
    virtual void OnHScroll(UINT code, UINT pos, CWnd *bar);
    virtual void OnVScroll(UINT code, UINT pos, CWnd *bar);
    // Reflected notifications handled by the control's own object.
    template <class T>
    void MapReflectedCommand(WORD code, void (T::*handler)()) {
        reflectedCommands_[code] = [this, handler] { (static_cast<T *>(this)->*handler)(); };
    }
    template <class T>
    void MapReflectedNotify(UINT code, void (T::*handler)(NMHDR *, LRESULT *)) {
        reflectedNotifies_[code] = [this, handler](NMHDR *header, LRESULT *result) {
            (static_cast<T *>(this)->*handler)(header, result);
        };
    }

protected:
    // The message dispatch; override to see every message first.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The platform's default handling of the message being handled.
    LRESULT Default();
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Called after the window is gone (WM_NCDESTROY); the default does nothing. Classes whose
    // objects live on the heap and die with their window delete themselves here.
    virtual void PostNcDestroy();

    // Handlers of the common messages (optional; the defaults do what Default() does).
    virtual int OnCreate(LPCREATESTRUCTW create);    // default 0 (go on)
    virtual void OnDestroy();                        // default nothing
    virtual void OnClose();                          // default DestroyWindow
    virtual void OnSize(UINT type, int cx, int cy);  // default nothing
    virtual void OnMove(int x, int y);               // default nothing
    virtual void OnTimer(UINT_PTR id);               // default nothing
    virtual void OnPaint();                          // default: paints nothing
    // WM_COMMAND not found in the map: FALSE (not handled) by default.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);

    // The message map.
    template <class T>
    void MapMessage(UINT message, LRESULT (T::*handler)(WPARAM, LPARAM)) {
        messageMap_[message] = [this, handler](WPARAM wParam, LPARAM lParam) {
            return (static_cast<T *>(this)->*handler)(wParam, lParam);
        };
    }
    template <class T>
    void MapCommand(UINT id, void (T::*handler)()) {
        commandMap_[id] = [this, handler] { (static_cast<T *>(this)->*handler)(); };
    }
    // A command-update handler: void OnUpdateX(CCmdUI *)
    template <class T>
    void MapUpdateCommand(UINT id, void (T::*handler)(CCmdUI *)) {
        updateMap_[id] = [this, handler](CCmdUI *update) {
            (static_cast<T *>(this)->*handler)(update);
        };
    }

    // The message being handled, for Default().
    struct CurrentMessage {
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
    };
    const CurrentMessage &GetCurrentMessage() const { return current_; }

private:
    LRESULT Receive(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    BOOL CreateWith(const CREATESTRUCTW &create);
    void Detach();

    // The object the window's procedure calls; cleared when the object dies.
    std::shared_ptr<std::atomic<CWnd *>> self_;
    std::unordered_map<UINT, std::function<LRESULT(WPARAM, LPARAM)>> messageMap_;
    std::unordered_map<UINT, std::function<void()>> commandMap_;
    std::unordered_map<UINT, std::function<void(CCmdUI *)>> updateMap_;
    CurrentMessage current_;
    // Dialogs and controls: the procedure a subclassed window had, reflection maps, and
    // whether this object is a wrapper the framework made for GetDlgItem.
    bool ReflectToChild(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *result);
    std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> superProcedure_;
    std::unordered_map<WORD, std::function<void()>> reflectedCommands_;
    std::unordered_map<UINT, std::function<void(NMHDR *, LRESULT *)>> reflectedNotifies_;
    bool borrowed_ = false;
    friend struct CWndDialogAccess;
};
