/*
 * Supplies an application object and a message loop on top of a Qt application. The one CWinApp
 * whose constructor ran last is kept in a file-level pointer, which AfxGetApp, AfxGetMainWnd and
 * AfxMessageBox read. RunApplication creates a QApplication if none exists, then calls
 * InitInstance and Run. Run makes PreTranslateMessage the thread queue's input filter, alternates
 * idle work with draining the queue, and returns ExitInstance's value when WM_QUIT arrives. OnIdle
 * sends WM_IDLEUPDATECMDUI to the main window and its descendants, and OnCmdMsg looks ids up in
 * the update and command maps.
 */
#include <platform/ui/message_box.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/win_app.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "core.h"

namespace {

CWinApp *g_app = nullptr;

}  // namespace

CWinApp::CWinApp(LPCWSTR appName) : m_pszAppName(appName) {
    g_app = this;
}

CWinApp::~CWinApp() {
    // The pointer is cleared only if this object is still the registered one, so destroying an
    // older instance leaves a newer one reachable.
    if (g_app == this) g_app = nullptr;
}

CWinApp *AfxGetApp() {
    return g_app;
}

CWnd *AfxGetMainWnd() {
    return g_app ? g_app->m_pMainWnd : nullptr;
}

int AfxMessageBox(LPCWSTR text, UINT type, UINT) {
    CWinApp *app = AfxGetApp();
    CWnd *main = AfxGetMainWnd();
    // Without an application or a name, the caption falls back to "Error".
    LPCWSTR caption = app && app->m_pszAppName ? app->m_pszAppName : u"Error";
    return MessageBox(main ? main->m_hWnd : nullptr, text, caption, type);
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    // m_msgCur holds the last message fetched, so after Run meets WM_QUIT its wParam is the exit
    // code.
    return static_cast<int>(m_msgCur.wParam);
}

BOOL CWinApp::OnIdle(LONG count) {
    // Only the first idle call (count 0) does work, and returning FALSE tells Run to stop idling
    // until a message re-arms it.
    if (count > 0) return FALSE;
    if (m_pMainWnd && m_pMainWnd->m_hWnd) {
        const HWND main = m_pMainWnd->m_hWnd;
        SendMessage(main, WM_IDLEUPDATECMDUI, TRUE, 0);
        for (HWND child : vex::ui::DescendantsOf(main)) {
            SendMessage(child, WM_IDLEUPDATECMDUI, TRUE, 0);
        }
    }
    return FALSE;
}

BOOL CWinApp::OnCmdMsg(UINT id, CCmdUI *update, BOOL probe) {
    if (update) {
        auto found = updateMap_.find(id);
        if (found == updateMap_.end()) return FALSE;
        // With probe set, the call only reports that a handler exists and does not run it.
        if (!probe) found->second(update);
        return TRUE;
    }
    auto found = commandMap_.find(id);
    if (found == commandMap_.end()) return FALSE;
    if (!probe) found->second();
    return TRUE;
}

BOOL CWinApp::PreTranslateMessage(MSG *msg) {
    // The nearest window of the message's chain that has an object (a plain child control's
    // parent, for instance) offers it up the chain.
    HWND top = nullptr;
    for (HWND window = msg->hwnd; window; window = ::GetParent(window)) {
        top = window;
        if (CWnd *target = CWnd::FromHandle(window)) {
            if (target->PreTranslateMessage(msg)) return TRUE;
            break;
        }
    }
    while (top && ::GetParent(top)) top = ::GetParent(top);
    // Input for another top-level window (a second frame, a modeless window) still meets the
    // main window's accelerators.
    if (m_pMainWnd && m_pMainWnd->m_hWnd && top && top != m_pMainWnd->m_hWnd) {
        return m_pMainWnd->PreTranslateMessage(msg);
    }
    return FALSE;
}

BOOL CWinApp::IsIdleMessage(MSG *msg) {
    // Painting and timers come on their own; they do not call for command updates each time.
    return msg->message != WM_PAINT && msg->message != WM_TIMER;
}

BOOL CWinApp::PumpMessage() {
    if (!GetMessage(&m_msgCur, nullptr, 0, 0)) return FALSE;
    if (!PreTranslateMessage(&m_msgCur)) {
        TranslateMessage(&m_msgCur);
        DispatchMessage(&m_msgCur);
    }
    return TRUE;
}

int CWinApp::Run() {
    auto queue = vex::ui::CurrentQueue();
    const auto savedFilter = queue->inputFilter;
    const bool savedActive = queue->runLoopActive;
    // The Restore guard puts the previous filter and flag back on every return, so a nested Run
    // leaves the outer loop's settings intact.
    queue->inputFilter = [this](MSG *msg) { return PreTranslateMessage(msg) != FALSE; };
    queue->runLoopActive = true;
    struct Restore {
        vex::ui::ThreadQueue &queue;
        std::function<bool(MSG *)> filter;
        bool active;
        ~Restore() {
            queue.inputFilter = filter;
            queue.runLoopActive = active;
        }
    } restore{*queue, savedFilter, savedActive};

    bool idle = true;
    LONG idleCount = 0;
    for (;;) {
        MSG msg;
        // The queue is peeked without removing anything, and OnIdle runs with a rising count until
        // it returns FALSE or a message is waiting.
        while (idle && !PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++)) idle = false;
        }
        while (PeekMessage(&m_msgCur, nullptr, 0, 0, PM_REMOVE)) {
            if (m_msgCur.message == WM_QUIT) return ExitInstance();
            if (!PreTranslateMessage(&m_msgCur)) {
                TranslateMessage(&m_msgCur);
                DispatchMessage(&m_msgCur);
            }
            // Only messages other than WM_PAINT and WM_TIMER re-arm idle work and reset its count
            // to 0.
            if (IsIdleMessage(&m_msgCur)) {
                idle = true;
                idleCount = 0;
            }
        }
        // Input the widgets delivered directly counts like dispatched input.
        if (queue->inputSeen) {
            queue->inputSeen = false;
            idle = true;
            idleCount = 0;
            continue;
        }
        // Once idle work is done and the queue is empty, the loop blocks until a message arrives.
        if (!idle) WaitMessage();
    }
}

int vex::ui::RunApplication(int argc, char **argv) {
    std::unique_ptr<QApplication> qtApp;
    // A QApplication created here is destroyed when this function returns, after Run ends.
    if (!QCoreApplication::instance()) qtApp = std::make_unique<QApplication>(argc, argv);
    CWinApp *app = AfxGetApp();
    // Failure is returned when no CWinApp was ever constructed.
    if (!app) return EXIT_FAILURE;
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}
