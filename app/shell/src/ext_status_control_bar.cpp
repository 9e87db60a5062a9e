/*
 * Lets child windows sit over a status bar's panes and keeps them there as panes are added,
 * removed, changed or resized. controls_ holds one record per window: its handle, the id of the
 * pane it covers, and whether the bar destroys it on release. Pane edits read the current panes
 * back, rebuild the indicators through Rebuild, and then call RepositionControls.
 * RepositionControls looks up each record's pane rectangle and moves all the windows in one
 * deferred batch. Records are released when the bar goes away, first in OnDestroy, with the
 * destructor as a second pass.
 */
#include <app/shell/ext_status_control_bar.h>
#include <platform/ui/window_geometry.h>

#include <algorithm>

CExtStatusControlBar::CExtStatusControlBar() = default;

CExtStatusControlBar::~CExtStatusControlBar() {
    // OnDestroy normally runs first and empties controls_, so this call then releases nothing.
    ReleaseAll();
}

// Windows without bAutoDestroy are only hidden and stay with whoever created them.
void CExtStatusControlBar::Release(const _STATUSBAR_PANE_CTRL_ &control) {
    // A handle already destroyed elsewhere is skipped, so a stale record costs nothing.
    if (!::IsWindow(control.hWnd)) return;
    ::ShowWindow(control.hWnd, SW_HIDE);
    if (control.bAutoDestroy) ::DestroyWindow(control.hWnd);
}

void CExtStatusControlBar::ReleaseAll() {
    // Taking the list out first means that anything running during a release sees an empty
    // controls_, not records that are being torn down.
    const auto controls = std::move(controls_);
    // A moved-from vector is valid but unspecified, so it is cleared explicitly.
    controls_.clear();
    for (const auto &control : controls) Release(control);
}

void CExtStatusControlBar::OnDestroy() {
    // Controls outside the bar would outlive it: let them go with it.
    ReleaseAll();
    // The base teardown runs only after every control has been released.
    CStatusBar::OnDestroy();
}

// An out-of-range index leaves pane untouched and returns FALSE.
BOOL CExtStatusControlBar::GetStatusPane(int index, _STATUSBAR_PANE_ &pane) const {
    if (index < 0 || index >= GetCount()) return FALSE;
    GetPaneInfo(index, pane.nID, pane.nStyle, pane.cxText);
    pane.strText = GetPaneText(index);
    return TRUE;
}

BOOL CExtStatusControlBar::SetStatusPane(int index, const _STATUSBAR_PANE_ &pane) {
    if (index < 0 || index >= GetCount()) return FALSE;
    // A negative result means no pane holds the id, and giving a pane its own id again is allowed.
    const int holder = CommandToIndex(pane.nID);
    if (holder >= 0 && holder != index) return FALSE;  // ids name one pane each
    SetPaneInfo(index, pane.nID, pane.nStyle, pane.cxText);
    SetPaneText(index, pane.strText.c_str());
    // A new id, style or width can shift pane rectangles, so the controls follow.
    RepositionControls();
    return TRUE;
}

// SetIndicators resets each pane from its id alone, so style, width and text are written back
// afterwards, index by index. Controls are not moved here; callers do that.
void CExtStatusControlBar::Rebuild(const std::vector<_STATUSBAR_PANE_> &panes) {
    std::vector<UINT> ids;
    for (const auto &pane : panes) ids.push_back(pane.nID);
    SetIndicators(ids.data(), static_cast<int>(ids.size()));
    for (std::size_t i = 0; i < panes.size(); ++i) {
        const auto &pane = panes[i];
        SetPaneInfo(static_cast<int>(i), pane.nID, pane.nStyle, pane.cxText);
        SetPaneText(static_cast<int>(i), pane.strText.c_str());
    }
}

// index may equal the count to append. For example, with ids {a,b,c} and index 1, the result is
// {a,id,b,c}. An id that is already present is refused.
BOOL CExtStatusControlBar::AddPane(UINT id, int index) {
    const int count = GetCount();
    if (index < 0 || index > count || CommandToIndex(id) >= 0) return FALSE;
    std::vector<_STATUSBAR_PANE_> panes;
    for (int i = 0; i < count; ++i) {
        _STATUSBAR_PANE_ pane;
        // A snapshot of every existing pane, because SetIndicators below wipes their settings.
        GetStatusPane(i, pane);
        panes.push_back(std::move(pane));
    }
    // The new pane as indicators are made: the string of its id and that text's width.
    std::vector<UINT> withNew;
    for (const auto &pane : panes) withNew.push_back(pane.nID);
    withNew.insert(withNew.begin() + index, id);
    // This temporary layout exists only to learn the new pane's default width and text.
    SetIndicators(withNew.data(), static_cast<int>(withNew.size()));
    _STATUSBAR_PANE_ added;
    GetStatusPane(index, added);
    added.nStyle = SBPS_NORMAL;  // only the message pane stretches by default, not a new one
    panes.insert(panes.begin() + index, added);
    // Restores the style, width and text of the old panes around the new one.
    Rebuild(panes);
    RepositionControls();
    return TRUE;
}

BOOL CExtStatusControlBar::RemovePane(UINT id) {
    const int index = CommandToIndex(id);
    // The last remaining pane is never removed.
    if (index < 0 || GetCount() <= 1) return FALSE;
    // The pane's controls go first, so nothing is left pointing at a missing pane.
    std::vector<_STATUSBAR_PANE_CTRL_> gone;
    // Every record on the removed pane is taken out of controls_ and kept in gone, so it can be
    // released afterwards.
    std::erase_if(controls_, [&](const _STATUSBAR_PANE_CTRL_ &control) {
        if (control.nID != id) return false;
        gone.push_back(control);
        return true;
    });
    for (const auto &control : gone) Release(control);
    std::vector<_STATUSBAR_PANE_> panes;
    // GetCount still reports the old number here, because Rebuild has not run yet.
    for (int i = 0; i < GetCount(); ++i) {
        if (i == index) continue;
        _STATUSBAR_PANE_ pane;
        GetStatusPane(i, pane);
        panes.push_back(std::move(pane));
    }
    Rebuild(panes);
    RepositionControls();
    return TRUE;
}

// A window that is already registered is moved to the new pane and gets the new auto-destroy flag,
// so one handle never has two records.
BOOL CExtStatusControlBar::AddPaneControl(HWND control, UINT paneId, BOOL autoDestroy) {
    if (CommandToIndex(paneId) < 0 || !::IsWindow(control)) return FALSE;
    auto found = std::find_if(controls_.begin(), controls_.end(),
                              [control](const auto &c) { return c.hWnd == control; });
    if (found != controls_.end()) {
        found->nID = paneId;
        found->bAutoDestroy = autoDestroy;
    } else {
        controls_.push_back(_STATUSBAR_PANE_CTRL_{control, paneId, autoDestroy});
    }
    RepositionControls();
    return TRUE;
}

void CExtStatusControlBar::RepositionControls() {
    // Without the bar's window there are no rectangles to read.
    if (!m_hWnd || controls_.empty()) return;
    // Controls destroyed behind the bar's back are forgotten.
    std::erase_if(controls_, [](const auto &control) { return !::IsWindow(control.hWnd); });
    RECT client;
    GetClientRect(&client);
    const int edge = GetSystemMetrics(SM_CXEDGE);
    const int last = GetCount() - 1;
    // The count only sizes the batch; records skipped below simply use fewer slots.
    HDWP batch = ::BeginDeferWindowPos(static_cast<int>(controls_.size()));
    for (const auto &control : controls_) {
        const int index = CommandToIndex(control.nID);
        // Records whose pane no longer exists are kept but left where they are.
        if (index < 0) continue;
        UINT id, style;
        int width;
        GetPaneInfo(index, id, style, width);
        RECT rect;
        GetItemRect(index, &rect);
        // The last pane's item rectangle is widened. If it stretches, it reaches the client edge
        // minus room for the size grip. Otherwise it becomes text width plus three edges: with
        // left 500, width 100 and edge 2, right becomes 606.
        if (index == last) {
            if (style & SBPS_STRETCH) {
                const bool grip = (GetStatusBarCtrlStyle() & SBARS_SIZEGRIP) != 0;
                rect.right = client.right - (grip ? GetSystemMetrics(SM_CXSMICON) + edge : 0);
            } else {
                rect.right = rect.left + width + 3 * edge;
            }
        }
        // A bordered pane is inset by an edge on each side: with edge 2, (10,2,110,22) becomes
        // (12,4,108,20). A borderless pane keeps one pixel top and bottom.
        if (style & SBPS_NOBORDERS) {
            rect = RECT{rect.left + edge, rect.top + 1, rect.right - edge, rect.bottom - 1};
        } else {
            rect = RECT{rect.left + edge, rect.top + edge, rect.right - edge, rect.bottom - edge};
        }
        // The rectangle is the bar's; the control may belong to another parent.
        POINT topLeft{rect.left, rect.top};
        ::ClientToScreen(m_hWnd, &topLeft);
        if (HWND parent = ::GetParent(control.hWnd)) ::ScreenToClient(parent, &topLeft);
        // Sizes are clamped at zero, so a pane narrower than its insets gives an empty control
        // rather than a negative size.
        batch = ::DeferWindowPos(batch, control.hWnd, nullptr, topLeft.x, topLeft.y,
                                 std::max<LONG>(rect.right - rect.left, 0),
                                 std::max<LONG>(rect.bottom - rect.top, 0),
                                 SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_SHOWWINDOW);
        // On a null batch the method stops: no batch is ended and nothing is redrawn.
        if (!batch) return;
    }
    ::EndDeferWindowPos(batch);
    const auto moved = controls_;  // a control's handlers may add or remove controls
    for (const auto &control : moved) {
        // Each handle is checked again, because earlier redraws may have destroyed a control in
        // the copy.
        if (::IsWindow(control.hWnd)) {
            ::RedrawWindow(control.hWnd, nullptr, nullptr,
                           RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        }
    }
}

void CExtStatusControlBar::OnSize(UINT type, int cx, int cy) {
    CStatusBar::OnSize(type, cx, cy);
    // The base handler lays out the pane rectangles first, and RepositionControls then reads them.
    RepositionControls();
}
