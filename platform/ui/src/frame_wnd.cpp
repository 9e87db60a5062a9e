/*
 * Gives a frame window its creation, layout, command routing, accelerators and status text. A
 * command goes first to the child with the AFX_IDW_PANE_FIRST id, then to the frame's own
 * handlers, then to the application. Key messages are tried against the loaded accelerator table
 * before normal translation.
 */
#include <platform/ui/control_bars.h>
#include <platform/ui/frame_wnd.h>
#include <platform/ui/resource_data.h>
#include <platform/ui/win_app.h>

const RECT CFrameWnd::rectDefault{CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

BOOL CFrameWnd::Create(LPCWSTR className, LPCWSTR title, DWORD style, const RECT &rect,
                       CWnd *parent, LPCWSTR, DWORD exStyle) {
    // WS_CHILD is cleared, so a frame is never a child window. A null class name falls back to the
    // frame's own class.
    return CreateEx(exStyle, className ? className : u"VexFrameWnd", title, style & ~WS_CHILD, rect,
                    parent, 0);
}

void CFrameWnd::PostNcDestroy() {
    // The frame deletes itself once its window is gone, so it must be created with new.
    delete this;
}

void CFrameWnd::OnSize(UINT type, int, int) {
    // Layout is skipped while minimized, when the client size is zero.
    if (type != SIZE_MINIMIZED) RecalcLayout();
}

CWnd *CFrameWnd::GetActiveView() const {
    HWND view = ::GetDlgItem(m_hWnd, static_cast<int>(AFX_IDW_PANE_FIRST));
    return view ? CWnd::FromHandle(view) : nullptr;
}

BOOL CFrameWnd::OnCmdMsg(UINT id, CCmdUI *update, BOOL probe) {
    CWnd *view = GetActiveView();
    if (view && view != this && view->OnCmdMsg(id, update, probe)) return TRUE;
    if (CWnd::OnCmdMsg(id, update, probe)) return TRUE;
    CWinApp *app = AfxGetApp();
    return app && app->OnCmdMsg(id, update, probe);
}

BOOL CFrameWnd::LoadAccelTable(LPCWSTR name) {
    m_hAccelTable = ::LoadAccelerators(AfxGetResourceHandle(), name);
    return m_hAccelTable != nullptr;
}

BOOL CFrameWnd::PreTranslateMessage(MSG *msg) {
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && m_hAccelTable &&
        ::TranslateAccelerator(m_hWnd, m_hAccelTable, msg)) {
        return TRUE;
    }
    return CWnd::PreTranslateMessage(msg);
}

void CFrameWnd::SetMessageText(LPCWSTR text) {
    if (auto *bar = dynamic_cast<CStatusBar *>(GetControlBar(AFX_IDW_STATUS_BAR))) {
        bar->SetPaneText(0, text);
    }
}
