// CFrameWnd: a top-level frame window with control bars along its edges, a view in the rest,
// an accelerator table, and the command route view -> frame -> application.
#pragma once

#include <platform/ui/accelerators.h>
#include <platform/ui/wnd.h>

#include <vector>

class CControlBar;

// The child id of a frame's view.
inline constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;

class CFrameWnd : public CWnd {
public:
    // A top-level window of default position and size.
    static const RECT rectDefault;

    BOOL Create(LPCWSTR className, LPCWSTR title, DWORD style = WS_OVERLAPPEDWINDOW,
                const RECT &rect = rectDefault, CWnd *parent = nullptr, LPCWSTR menuName = nullptr,
                DWORD exStyle = 0);

    // Lays out the client area (on every WM_SIZE, and whenever a bar changes its size or is
    // shown or hidden): bars not docked take the outer edges by their CBRS_ALIGN_* style in
    // creation order, the docked rows come next (top rows from the top down, bottom rows from
    // the bottom up), and the view (the child with id AFX_IDW_PANE_FIRST) gets what is left.
    // Hidden bars take no room.
    virtual void RecalcLayout(BOOL notify = TRUE);

    // The sides (CBRS_ALIGN_*) bars may be docked on.
    void EnableDocking(DWORD dockStyle);
    // Docks the bar on a side (AFX_IDW_DOCKBAR_TOP ...; 0: the first side both the bar and the
    // frame allow, top, bottom, left, right). Without `rect` the bar gets a row of its own at
    // the inner end of that side; with `rect` (screen coordinates) it joins the row that
    // `rect`'s middle lies in, at rect->left (a new row when none is there).
    void DockControlBar(CControlBar *bar, UINT dockBarId = 0, LPCRECT rect = nullptr);
    // Shows or hides the bar and lays the frame out again (`delay` is accepted; the layout is
    // done at once).
    void ShowControlBar(CControlBar *bar, BOOL show, BOOL delay);
    // The bar child with that id, or null.
    CControlBar *GetControlBar(UINT id) const;
    // The view: the CWnd of the child with id AFX_IDW_PANE_FIRST, or null.
    CWnd *GetActiveView() const;
    // Pane 0 of the status bar (the child with id AFX_IDW_STATUS_BAR).
    void SetMessageText(LPCWSTR text);

    // Loads the accelerator table `name` of the current resource module (resource id as a
    // pointer value) into m_hAccelTable.
    BOOL LoadAccelTable(LPCWSTR name);
    // The frame's accelerator table: key messages meet it before the focused window.
    HACCEL m_hAccelTable = nullptr;
    // Commands without any handler are disabled on the bars when the application is idle.
    BOOL m_bAutoMenuEnable = TRUE;

    // Key messages for this frame or any window in it go to the accelerator table first.
    BOOL PreTranslateMessage(MSG *msg) override;
    // The view first, then the frame's own maps, then the application object.
    BOOL OnCmdMsg(UINT id, CCmdUI *update, BOOL probe = FALSE) override;

protected:
    // Frames are made with new and delete themselves when their window is gone, as the
    // framework's frames do.
    void PostNcDestroy() override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    struct DockedBar {
        HWND bar;
        LONG offset;  // from the side's start
    };
    using DockRow = std::vector<DockedBar>;
    enum Side { kTop, kBottom, kLeft, kRight, kSides };
    void Undock(HWND bar);
    bool IsDocked(HWND bar) const;

    DWORD dockStyle_ = 0;
    std::vector<DockRow> dockRows_[kSides];
    bool inLayout_ = false;
};
