// System metrics, batched window moves, RedrawWindow, coordinate conversion, and handing
// system events to the top-level windows.
#include <platform/base/errors.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/paint.h>
#include <platform/ui/system_events.h>
#include <platform/ui/ui_errors.h>
#include <platform/ui/window_geometry.h>

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <vector>

#include "core.h"

namespace {

// One queued SetWindowPos call, whose arguments are kept unchanged until EndDeferWindowPos replays
// it.
struct DeferredMove {
    HWND window;
    HWND insertAfter;
    int x, y, cx, cy;
    UINT flags;
};

struct DeferBatch {
    std::vector<DeferredMove> moves;
};

// Returns the primary screen's geometry, or its available part when available is true. With no GUI
// application or no primary screen it returns a fixed 1920 by 1080 rectangle at the origin.
QRect PrimaryScreen(bool available) {
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (QScreen *screen = app->primaryScreen()) {
            return available ? screen->availableGeometry() : screen->geometry();
        }
    }
    return QRect(0, 0, 1920, 1080);
}

// The bounding rectangle of the primary screen's virtual desktop; its x and y can be negative when
// a screen lies left of or above the origin.
QRect VirtualScreen() {
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (QScreen *screen = app->primaryScreen()) return screen->virtualGeometry();
    }
    return QRect(0, 0, 1920, 1080);
}

}  // namespace

// Screen-size indices are answered from Qt's screens, while frame, scroll bar, icon and similar
// metrics are fixed pixel sizes. Any index that is not listed returns 0.
int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN:
            return PrimaryScreen(false).width();
        case SM_CYSCREEN:
            return PrimaryScreen(false).height();
        case SM_CXFULLSCREEN:
        case SM_CXMAXIMIZED:
            return PrimaryScreen(true).width();
        case SM_CYFULLSCREEN:
        case SM_CYMAXIMIZED:
            return PrimaryScreen(true).height();
        // The largest tracking size is the whole virtual desktop.
        case SM_CXMAXTRACK:
        case SM_CXVIRTUALSCREEN:
            return VirtualScreen().width();
        case SM_CYMAXTRACK:
        case SM_CYVIRTUALSCREEN:
            return VirtualScreen().height();
        case SM_XVIRTUALSCREEN:
            return VirtualScreen().x();
        case SM_YVIRTUALSCREEN:
            return VirtualScreen().y();
        case SM_CMONITORS: {
            auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
            // At least 1 is returned even if Qt reports no screens.
            return app ? std::max<int>(static_cast<int>(app->screens().size()), 1) : 1;
        }
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVSCROLL:
        case SM_CXHSCROLL:
        case SM_CYVTHUMB:
        case SM_CXHTHUMB:
            return 17;
        case SM_CYCAPTION:
            return 23;
        case SM_CYMENU:
            return 20;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return 3;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return 4;
        case SM_CXEDGE:
        case SM_CYEDGE:
            return 2;
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CXSIZE:
        case SM_CYSIZE:
            return 18;
        case SM_CXMIN:
            return 112;
        case SM_CYMIN:
            return 27;
        case SM_CXMINTRACK:
            return 112;
        case SM_CYMINTRACK:
            return 27;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK:
            return 4;
        default:
            return 0;
    }
}

// The returned handle is the DeferBatch pointer itself. It is freed by EndDeferWindowPos, or by
// DeferWindowPos when a window is invalid.
HDWP BeginDeferWindowPos(int expectedCount) {
    if (expectedCount < 0) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return nullptr;
    }
    auto *batch = new DeferBatch;
    // expectedCount only sizes the reservation, so more moves than that can still be added.
    batch->moves.reserve(static_cast<std::size_t>(expectedCount));
    return reinterpret_cast<HDWP>(batch);
}

HDWP DeferWindowPos(HDWP handle, HWND window, HWND insertAfter, int x, int y, int cx, int cy,
                    UINT flags) {
    auto *batch = reinterpret_cast<DeferBatch *>(handle);
    if (!batch) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return nullptr;
    }
    // After this failure the caller's handle points at freed memory and must not reach
    // EndDeferWindowPos.
    if (!IsWindow(window)) {
        // As on the platform, one bad window spoils the whole batch.
        delete batch;
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return nullptr;
    }
    batch->moves.push_back(DeferredMove{window, insertAfter, x, y, cx, cy, flags});
    return handle;
}

BOOL EndDeferWindowPos(HDWP handle) {
    auto *batch = reinterpret_cast<DeferBatch *>(handle);
    if (!batch) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return FALSE;
    }
    // Every move is attempted even after one fails. The result is FALSE if any move was skipped or
    // failed, and the batch is freed either way.
    BOOL all = TRUE;
    for (const auto &move : batch->moves) {
        // A window destroyed by an earlier move's handlers is skipped.
        if (!IsWindow(move.window) || !SetWindowPos(move.window, move.insertAfter, move.x, move.y,
                                                    move.cx, move.cy, move.flags)) {
            all = FALSE;
        }
    }
    delete batch;
    return all;
}

BOOL RedrawWindow(HWND window, const RECT *rect, HRGN region, UINT flags) {
    if (!IsWindow(window)) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return FALSE;
    }
    // targets[0] is the window itself. With RDW_ALLCHILDREN it is followed by all descendants,
    // depth first.
    std::vector<HWND> targets{window};
    if (flags & RDW_ALLCHILDREN) {
        for (HWND child : vex::ui::DescendantsOf(window)) targets.push_back(child);
    }
    if (flags & RDW_INVALIDATE) {
        // When a region is given, the whole client area is invalidated instead of rect.
        // Descendants always get their whole area invalidated with erase.
        InvalidateRect(window, region ? nullptr : rect, (flags & RDW_ERASE) ? TRUE : FALSE);
        for (std::size_t i = 1; i < targets.size(); ++i) InvalidateRect(targets[i], nullptr, TRUE);
    }
    // Painting happens at once, and IsWindow is checked for each target because painting an
    // earlier one may destroy a later one.
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
        for (HWND target : targets) {
            if (IsWindow(target)) UpdateWindow(target);
        }
    }
    return TRUE;
}

// Offsets by the window's outer rectangle from GetWindowRect, so the client origin is the window's
// top-left corner. For example, a window at (100, 50) maps client point (10, 10) to (110, 60).
BOOL ClientToScreen(HWND window, LPPOINT point) {
    RECT rect;
    if (!point || !GetWindowRect(window, &rect)) return FALSE;
    point->x += rect.left;
    point->y += rect.top;
    return TRUE;
}

// The inverse of ClientToScreen, using the same window-rectangle origin.
BOOL ScreenToClient(HWND window, LPPOINT point) {
    RECT rect;
    if (!point || !GetWindowRect(window, &rect)) return FALSE;
    point->x -= rect.left;
    point->y -= rect.top;
    return TRUE;
}

// The rectangle is left as it is, so window and client sizes are treated as equal; only a null
// rect fails.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD, BOOL, DWORD) {
    return rect ? TRUE : FALSE;
}

namespace vex::ui {

// Maps a hit-test result to a WMSZ edge code. HTSIZE counts as the bottom-right corner, and any
// hit that is not an edge gives 0.
WPARAM SizingEdgeOf(LRESULT hitTest) {
    switch (hitTest) {
        case HTLEFT:
            return WMSZ_LEFT;
        case HTRIGHT:
            return WMSZ_RIGHT;
        case HTTOP:
            return WMSZ_TOP;
        case HTTOPLEFT:
            return WMSZ_TOPLEFT;
        case HTTOPRIGHT:
            return WMSZ_TOPRIGHT;
        case HTBOTTOM:
            return WMSZ_BOTTOM;
        case HTBOTTOMLEFT:
            return WMSZ_BOTTOMLEFT;
        case HTBOTTOMRIGHT:
        case HTSIZE:
            return WMSZ_BOTTOMRIGHT;
        default:
            return 0;
    }
}

std::vector<HWND> TopLevelWindows() {
    return TopLevelWindowHandles();
}

// Sends to each top-level window oldest first and skips any window destroyed by an earlier
// handler. The results therefore can be fewer than the windows and are not matched to them by
// position.
std::vector<LRESULT> SendToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam) {
    std::vector<LRESULT> results;
    for (HWND window : TopLevelWindows()) {
        if (!IsWindow(window)) continue;
        results.push_back(SendMessage(window, message, wParam, lParam));
    }
    return results;
}

// Counts only the posts for which PostMessage returns nonzero.
int PostToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam) {
    int reached = 0;
    for (HWND window : TopLevelWindows()) {
        if (PostMessage(window, message, wParam, lParam)) ++reached;
    }
    return reached;
}

}  // namespace vex::ui
