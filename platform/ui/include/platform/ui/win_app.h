// CWinApp: the application object, its message loop and idle processing.
//
// A program has one object of a class derived from CWinApp, usually a global. Its main()
// hands over to the framework:
//
//   CVexmoraApp theApp;
//   int main(int argc, char **argv) { return vex::ui::RunApplication(argc, argv); }
//
// RunApplication makes the QApplication, calls InitInstance, then Run when it succeeded (else
// ExitInstance at once), and returns the exit code.
#pragma once

#include <platform/base/win_types.h>
#include <platform/ui/messages.h>
#include <platform/ui/wnd.h>

// Sent to the main window and its descendants when the application becomes idle: the
// handlers bring command states (toolbar buttons ...) up to date.
inline constexpr UINT WM_IDLEUPDATECMDUI = 0x0363;

class CWinApp {
public:
    explicit CWinApp(LPCWSTR appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp &) = delete;
    CWinApp &operator=(const CWinApp &) = delete;

    // The main window: when it is destroyed the message loop ends (WM_QUIT).
    CWnd *m_pMainWnd = nullptr;
    LPCWSTR m_pszAppName;
    HINSTANCE m_hInstance = nullptr;

    // Optional hooks. InitInstance: set up and create the main window; FALSE ends the program
    // (the default returns TRUE). ExitInstance: clean up; its result is the exit code (the
    // default returns WM_QUIT's code).
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // The message loop: dispatches messages, running OnIdle whenever the queue is empty, until
    // WM_QUIT; returns ExitInstance(). On Qt's GUI thread, Qt's events are handled too.
    virtual int Run();
    // Idle work, called with 0, 1, 2 ... while the queue stays empty; return TRUE to be called
    // again. The default (count 0) sends WM_IDLEUPDATECMDUI to the main window and its
    // descendants and returns FALSE from count 1 on.
    virtual BOOL OnIdle(LONG count);
    // Offered each input message first; the default offers it to the window it is for (or
    // its nearest ancestor made through a CWnd), which passes it up its parents, and then,
    // for a window outside the main window, to the main window (its accelerators). TRUE eats
    // it.
    virtual BOOL PreTranslateMessage(MSG *msg);
    // Takes and dispatches one message (waiting for it); FALSE on WM_QUIT.
    BOOL PumpMessage();

    // The last stop of a frame's command route (cmd_ui.h): the application's own command and
    // update handlers, mapped as a window maps them.
    virtual BOOL OnCmdMsg(UINT id, CCmdUI *update, BOOL probe = FALSE);

protected:
    // Whether handling this message may start another round of idle work.
    virtual BOOL IsIdleMessage(MSG *msg);

    template <class T>
    void MapCommand(UINT id, void (T::*handler)()) {
        commandMap_[id] = [this, handler] { (static_cast<T *>(this)->*handler)(); };
    }
    template <class T>
    void MapUpdateCommand(UINT id, void (T::*handler)(CCmdUI *)) {
        updateMap_[id] = [this, handler](CCmdUI *update) {
            (static_cast<T *>(this)->*handler)(update);
        };
    }

    MSG m_msgCur{};

private:
    std::unordered_map<UINT, std::function<void()>> commandMap_;
    std::unordered_map<UINT, std::function<void(CCmdUI *)>> updateMap_;
};

CWinApp *AfxGetApp();
CWnd *AfxGetMainWnd();
// A box owned by the main window, captioned with the application's name.
int AfxMessageBox(LPCWSTR text, UINT type = 0, UINT helpId = 0);

namespace vex::ui {

// Runs the application object: see the top of this header.
int RunApplication(int argc, char **argv);

}  // namespace vex::ui
