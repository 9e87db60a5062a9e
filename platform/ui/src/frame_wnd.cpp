#include <platform/ui/frame_wnd.h>

const RECT CFrameWnd::rectDefault{CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

BOOL CFrameWnd::Create(LPCWSTR className, LPCWSTR title, DWORD style, const RECT &rect,
                       CWnd *parent, LPCWSTR, DWORD exStyle) {
    return CreateEx(exStyle, className ? className : u"VexFrameWnd", title, style & ~WS_CHILD, rect,
                    parent, 0);
}

void CFrameWnd::RecalcLayout(BOOL) {
    if (HWND view = ::GetDlgItem(m_hWnd, static_cast<int>(AFX_IDW_PANE_FIRST))) {
        RECT client;
        GetClientRect(&client);
        ::MoveWindow(view, 0, 0, client.right, client.bottom, TRUE);
    }
}

void CFrameWnd::PostNcDestroy() {
    delete this;
}

void CFrameWnd::OnSize(UINT type, int, int) {
    if (type != SIZE_MINIMIZED) RecalcLayout();
}
