// CFrameWnd: a top-level frame window.
#pragma once

#include <platform/ui/wnd.h>

class CFrameWnd : public CWnd {
public:
    // A top-level window of default position and size.
    static const RECT rectDefault;

    BOOL Create(LPCWSTR className, LPCWSTR title, DWORD style = WS_OVERLAPPEDWINDOW,
                const RECT &rect = rectDefault, CWnd *parent = nullptr, LPCWSTR menuName = nullptr,
                DWORD exStyle = 0);

    // Arranges the frame's client area. Optional hook: the default keeps the child window with
    // the id AFX_IDW_PANE_FIRST (the view) filling the client area; frames with control bars
    // lay those out first.
    virtual void RecalcLayout(BOOL notify = TRUE);

protected:
    // Frames are made with new and delete themselves when their window is gone, as the
    // framework's frames do.
    void PostNcDestroy() override;
    void OnSize(UINT type, int cx, int cy) override;
};

// The child id of a frame's view.
inline constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
