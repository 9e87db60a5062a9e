/*
 * Implements control bars as child windows. CreateBar keeps the CBRS_ALL bits in m_dwStyle and
 * passes the remaining style bits, plus WS_CHILD, to CreateEx. WindowProc handles
 * WM_IDLEUPDATECMDUI by passing the nearest ancestor frame to OnUpdateCmdUI, and forwards every
 * other message to CWnd.
 */
#include <platform/ui/control_bars.h>
#include <platform/ui/frame_wnd.h>
#include <platform/ui/win_app.h>

BOOL CControlBar::CreateBar(CWnd *parent, DWORD style, UINT id) {
    m_dwStyle = style & CBRS_ALL;
    const DWORD windowStyle = (style & ~CBRS_ALL) | WS_CHILD;
    return CreateEx(0, nullptr, nullptr, windowStyle, RECT{0, 0, 0, 0}, parent, id);
}

HWND CControlBar::GetOwnerWindow() const {
    if (owner_ && ::IsWindow(owner_)) return owner_;
    return ::GetParent(m_hWnd);
}

CFrameWnd *CControlBar::GetParentFrame() const {
    for (HWND window = ::GetParent(m_hWnd); window; window = ::GetParent(window)) {
        if (auto *frame = dynamic_cast<CFrameWnd *>(CWnd::FromHandle(window))) return frame;
    }
    return nullptr;
}

void CControlBar::SetBorders(int left, int top, int right, int bottom) {
    m_cxLeftBorder = left;
    m_cyTopBorder = top;
    m_cxRightBorder = right;
    m_cyBottomBorder = bottom;
}

LRESULT CControlBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_IDLEUPDATECMDUI) {
        // Hidden bars are left as they are until they are shown again.
        if (IsWindowVisible()) {
            if (CFrameWnd *frame = GetParentFrame()) {
                // A nonzero wParam asks for items without handlers to be disabled, but only when
                // the frame's m_bAutoMenuEnable is set.
                OnUpdateCmdUI(frame, wParam && frame->m_bAutoMenuEnable ? TRUE : FALSE);
            }
        }
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
