// CFrameWnd's layout: bars along the edges, docked rows, the view in the rest.
#include <platform/ui/control_bars.h>
#include <platform/ui/frame_wnd.h>
#include <platform/ui/window_geometry.h>

#include <algorithm>

#include "core.h"

namespace {

CControlBar *BarOf(HWND window) {
    // Gives nullptr for windows with no wrapper or whose wrapper is not a control bar.
    return dynamic_cast<CControlBar *>(CWnd::FromHandle(window));
}

LONG Width(const RECT &r) {
    return r.right - r.left;
}
LONG Height(const RECT &r) {
    return r.bottom - r.top;
}

}  // namespace

void CFrameWnd::EnableDocking(DWORD dockStyle) {
    // Only the alignment bits are kept. DockControlBar intersects them with each bar's own dock
    // style.
    dockStyle_ = dockStyle & CBRS_ALIGN_ANY;
}

bool CFrameWnd::IsDocked(HWND bar) const {
    for (const auto &rows : dockRows_) {
        for (const auto &row : rows) {
            for (const auto &docked : row) {
                if (docked.bar == bar) return true;
            }
        }
    }
    return false;
}

void CFrameWnd::Undock(HWND bar) {
    for (auto &rows : dockRows_) {
        for (auto &row : rows) {
            // A bar can sit in at most one row, but every side is scanned. Rows left empty are
            // dropped so that layout skips them.
            std::erase_if(row, [bar](const DockedBar &docked) { return docked.bar == bar; });
        }
        std::erase_if(rows, [](const DockRow &row) { return row.empty(); });
    }
}

void CFrameWnd::DockControlBar(CControlBar *bar, UINT dockBarId, LPCRECT rect) {
    if (!bar || !bar->m_hWnd) return;
    int side = -1;
    switch (dockBarId) {
        case AFX_IDW_DOCKBAR_TOP:
            side = kTop;
            break;
        case AFX_IDW_DOCKBAR_BOTTOM:
            side = kBottom;
            break;
        case AFX_IDW_DOCKBAR_LEFT:
            side = kLeft;
            break;
        case AFX_IDW_DOCKBAR_RIGHT:
            side = kRight;
            break;
        default: {
            // Without an explicit dock bar, the first side allowed by both bar and frame wins, in
            // top, bottom, left, right order. The side numbers must follow this same order.
            const DWORD allowed = bar->GetDockStyle() & dockStyle_;
            const DWORD order[] = {CBRS_ALIGN_TOP, CBRS_ALIGN_BOTTOM, CBRS_ALIGN_LEFT,
                                   CBRS_ALIGN_RIGHT};
            for (int i = 0; i < kSides && side < 0; ++i) {
                if (allowed & order[i]) side = i;
            }
            if (side < 0) return;  // docking not enabled on any common side
        }
    }
    // Removing the bar first makes re-docking move it rather than list it twice.
    Undock(bar->m_hWnd);
    const DWORD align[] = {CBRS_ALIGN_TOP, CBRS_ALIGN_BOTTOM, CBRS_ALIGN_LEFT, CBRS_ALIGN_RIGHT};
    // The bar's alignment style is rewritten to the chosen side, replacing any previous side.
    bar->SetBarStyle((bar->GetBarStyle() & ~CBRS_ALIGN_ANY) | align[side]);
    auto &rows = dockRows_[side];
    const bool horizontal = side == kTop || side == kBottom;
    if (rect) {
        // The row whose bars lie across the middle of `rect` takes it.
        POINT origin{0, 0};
        ::ClientToScreen(m_hWnd, &origin);
        // rect and GetWindowRect are compared in screen coordinates. Only the offset along the row
        // is made relative to the client origin.
        const LONG middle =
            horizontal ? (rect->top + rect->bottom) / 2 : (rect->left + rect->right) / 2;
        for (auto &row : rows) {
            for (const auto &docked : row) {
                RECT placed;
                if (!::GetWindowRect(docked.bar, &placed)) continue;
                const bool inRow = horizontal ? (middle >= placed.top && middle < placed.bottom)
                                              : (middle >= placed.left && middle < placed.right);
                if (!inRow) continue;
                const LONG offset = horizontal ? rect->left - origin.x : rect->top - origin.y;
                // Offsets are clamped to zero. A stable sort keeps earlier bars first when offsets
                // tie.
                row.push_back(DockedBar{bar->m_hWnd, std::max<LONG>(offset, 0)});
                std::stable_sort(
                    row.begin(), row.end(),
                    [](const DockedBar &a, const DockedBar &b) { return a.offset < b.offset; });
                RecalcLayout();
                return;
            }
        }
    }
    // With no rect, or no row under its middle, the bar starts a new row, placed innermost on that
    // side.
    rows.push_back(DockRow{DockedBar{bar->m_hWnd, 0}});
    RecalcLayout();
}

void CFrameWnd::ShowControlBar(CControlBar *bar, BOOL show, BOOL) {
    if (!bar || !bar->m_hWnd) return;
    // The third argument is ignored.
    bar->ShowWindow(show ? SW_SHOWNOACTIVATE : SW_HIDE);
    RecalcLayout();
}

CControlBar *CFrameWnd::GetControlBar(UINT id) const {
    for (HWND child : vex::ui::ChildrenOf(m_hWnd)) {
        // Returns the first child with the given ID that is also a control bar.
        if (static_cast<UINT>(::GetWindowLongPtr(child, GWLP_ID)) != id) continue;
        if (CControlBar *bar = BarOf(child)) return bar;
    }
    return nullptr;
}

void CFrameWnd::RecalcLayout(BOOL) {
    // MoveWindow below can resize children and re-enter layout. The flag stops that recursion.
    if (inLayout_ || !m_hWnd) return;
    inLayout_ = true;
    struct Done {
        bool &flag;
        // Clears the flag on every exit path.
        ~Done() { flag = false; }
    } done{inLayout_};

    RECT free;
    GetClientRect(&free);
    auto place = [](CControlBar *bar, LONG x, LONG y, LONG cx, LONG cy) {
        ::MoveWindow(bar->m_hWnd, x, y, std::max<LONG>(cx, 0), std::max<LONG>(cy, 0), TRUE);
    };

    // Bars not docked, outermost, in creation order.
    for (HWND child : vex::ui::ChildrenOf(m_hWnd)) {
        CControlBar *bar = BarOf(child);
        if (!bar || !bar->IsWindowVisible() || IsDocked(child)) continue;
        const DWORD align = bar->GetBarStyle() & CBRS_ALIGN_ANY;
        if (align & CBRS_ALIGN_TOP) {
            const LONG height = bar->CalcFixedLayout(TRUE, TRUE).cy;
            place(bar, free.left, free.top, Width(free), height);
            free.top += height;
        } else if (align & CBRS_ALIGN_BOTTOM) {
            const LONG height = bar->CalcFixedLayout(TRUE, TRUE).cy;
            // Bottom and right bars shrink the free rectangle first, then take the space freed.
            free.bottom -= height;
            place(bar, free.left, free.bottom, Width(free), height);
        } else if (align & CBRS_ALIGN_LEFT) {
            const LONG width = bar->CalcFixedLayout(FALSE, FALSE).cx;
            place(bar, free.left, free.top, width, Height(free));
            free.left += width;
        } else if (align & CBRS_ALIGN_RIGHT) {
            const LONG width = bar->CalcFixedLayout(FALSE, FALSE).cx;
            free.right -= width;
            place(bar, free.right, free.top, width, Height(free));
        }
    }

    // Docked rows (columns on the left and right), from each side inwards.
    for (int side = 0; side < kSides; ++side) {
        const bool horizontal = side == kTop || side == kBottom;
        auto &rows = dockRows_[side];
        for (auto &row : rows) {
            // Rows are pruned of handles that no longer map to a control bar, which also keeps
            // BarOf non-null below.
            std::erase_if(row, [](const DockedBar &docked) { return !BarOf(docked.bar); });
        }
        std::erase_if(rows, [](const DockRow &row) { return row.empty(); });
        for (const auto &row : rows) {
            LONG thickness = 0;
            for (const auto &docked : row) {
                CControlBar *bar = BarOf(docked.bar);
                if (!bar->IsWindowVisible()) continue;
                const SIZE size = bar->CalcFixedLayout(FALSE, horizontal ? TRUE : FALSE);
                // A row is as thick as its thickest visible bar.
                thickness = std::max(thickness, horizontal ? size.cy : size.cx);
            }
            if (thickness == 0) continue;  // every bar of the row is hidden
            const LONG start = horizontal ? free.left : free.top;
            LONG along = start;
            LONG across = 0;
            switch (side) {
                case kTop:
                    across = free.top;
                    break;
                case kBottom:
                    across = free.bottom - thickness;
                    break;
                case kLeft:
                    across = free.left;
                    break;
                default:
                    across = free.right - thickness;
                    break;
            }
            for (const auto &docked : row) {
                CControlBar *bar = BarOf(docked.bar);
                if (!bar->IsWindowVisible()) continue;
                const SIZE size = bar->CalcFixedLayout(FALSE, horizontal ? TRUE : FALSE);
                // A bar starts at its offset unless the previous bar already reaches past it. For
                // example, with offsets 0 and 100 and a first bar 150 wide, the second bar starts
                // at start+150.
                along = std::max(along, start + docked.offset);
                if (horizontal) {
                    place(bar, along, across, size.cx, thickness);
                    along += size.cx;
                } else {
                    place(bar, across, along, thickness, size.cy);
                    along += size.cy;
                }
            }
            switch (side) {
                case kTop:
                    free.top += thickness;
                    break;
                case kBottom:
                    free.bottom -= thickness;
                    break;
                case kLeft:
                    free.left += thickness;
                    break;
                default:
                    free.right -= thickness;
                    break;
            }
        }
    }

    // The view, found by AFX_IDW_PANE_FIRST, takes whatever space is left, clamped to a size of
    // zero or more.
    if (HWND view = ::GetDlgItem(m_hWnd, static_cast<int>(AFX_IDW_PANE_FIRST))) {
        ::MoveWindow(view, free.left, free.top, std::max<LONG>(Width(free), 0),
                     std::max<LONG>(Height(free), 0), TRUE);
    }
}
