/*
 * Supplies default hit testing, cursor setting and pointer-driven moving and sizing of windows. A
 * press on a caption or sizing edge either hands off to the window system through
 * StartWindowSystemSizeMove, or records the start point and rectangle in one shared loop state and
 * sends WM_ENTERSIZEMOVE. Each later pointer position goes to TrackSizeMove, which moves or
 * resizes from the start values. EndSizeMove applies the last position, ends the loop and sends
 * WM_EXITSIZEMOVE. Only one loop runs at a time in the process, and its mutex is never held while
 * messages are sent.
 */
#include "size_move.h"

#include <platform/ui/message_queue.h>

#include <algorithm>
#include <mutex>

#include "core.h"
#include "qt_bridge.h"

namespace vex::ui {
namespace {

// window, hitTest, start and startRect mean something only while active is true.
struct LoopState {
    std::mutex lock;
    bool active = false;
    HWND window = nullptr;
    LRESULT hitTest = HTNOWHERE;
    POINT start{};
    RECT startRect{};
};

LoopState &Loop() {
    // Allocated once and never deleted, so no destructor runs on it at exit.
    static auto *loop = new LoopState;
    return *loop;
}

// GET_X_LPARAM and GET_Y_LPARAM sign-extend each 16-bit half, so points left of or above the
// primary screen keep their negative coordinates.
POINT PointOf(LPARAM lParam) {
    return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

// Takes window.lock itself, so callers must not be holding it.
bool IsFramelessTopLevel(const Window &window) {
    std::lock_guard guard(window.lock);
    return !window.parent && (window.style & WS_POPUP) && !(window.style & WS_CAPTION);
}

// Corner edges count for both of their sides: WMSZ_TOPLEFT drags the left and the top.
bool DragsLeft(WPARAM edge) {
    return edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
}
bool DragsRight(WPARAM edge) {
    return edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
}
bool DragsTop(WPARAM edge) {
    return edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
}
bool DragsBottom(WPARAM edge) {
    return edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
}

// Keeps the size within the track sizes by moving the dragged edges.
RECT ClampToTrackSizes(RECT rect, WPARAM edge, const MINMAXINFO &info) {
    // Taking the max with the minimum keeps clamp's bounds ordered when a handler sets the max
    // below the min: with min 100 and max 80, the width is pinned to 100. The opposite edge stays
    // put, so dragging the left edge to a width of 50 with min 100 gives left = right - 100.
    const LONG width = std::clamp<LONG>(rect.right - rect.left, info.ptMinTrackSize.x,
                                        std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x));
    const LONG height = std::clamp<LONG>(rect.bottom - rect.top, info.ptMinTrackSize.y,
                                         std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y));
    if (DragsLeft(edge)) {
        rect.left = rect.right - width;
    } else {
        rect.right = rect.left + width;
    }
    if (DragsTop(edge)) {
        rect.top = rect.bottom - height;
    } else {
        rect.bottom = rect.top + height;
    }
    return rect;
}

}  // namespace

// Takes the point in screen coordinates and returns HTNOWHERE outside the window's half-open
// rectangle. Only frameless top-level windows with WS_THICKFRAME get edge and corner codes; any
// other window is all client area.
LRESULT DefaultHitTest(HWND handle, LPARAM screenPoint) {
    auto window = FindWindowObject(handle);
    RECT rect;
    if (!window || !GetWindowRect(handle, &rect)) return HTNOWHERE;
    const POINT p = PointOf(screenPoint);
    if (p.x < rect.left || p.x >= rect.right || p.y < rect.top || p.y >= rect.bottom) {
        return HTNOWHERE;
    }
    DWORD style;
    {
        // The style is copied under the lock, and the lock is released before IsFramelessTopLevel
        // takes it again.
        std::lock_guard guard(window->lock);
        style = window->style;
    }
    if (!IsFramelessTopLevel(*window) || !(style & WS_THICKFRAME)) return HTCLIENT;
    const int border = GetSystemMetrics(SM_CXFRAME);
    // Corners reach further along the edges, so they are easy to catch.
    const int corner = GetSystemMetrics(SM_CXSMICON);
    const bool left = p.x < rect.left + border, right = p.x >= rect.right - border;
    const bool top = p.y < rect.top + border, bottom = p.y >= rect.bottom - border;
    const bool nearLeft = p.x < rect.left + corner, nearRight = p.x >= rect.right - corner;
    const bool nearTop = p.y < rect.top + corner, nearBottom = p.y >= rect.bottom - corner;
    // Corners are tested before plain edges. With a border of 4 and a corner reach of 16, a point
    // 2 pixels below the top and 10 from the left is top and nearLeft, so it gives HTTOPLEFT even
    // though it lies outside the left border.
    if ((top && nearLeft) || (left && nearTop)) return HTTOPLEFT;
    if ((top && nearRight) || (right && nearTop)) return HTTOPRIGHT;
    if ((bottom && nearLeft) || (left && nearBottom)) return HTBOTTOMLEFT;
    if ((bottom && nearRight) || (right && nearBottom)) return HTBOTTOMRIGHT;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
    if (top) return HTTOP;
    if (bottom) return HTBOTTOM;
    return HTCLIENT;
}

LRESULT DefaultSetCursor(HWND handle, WPARAM cursorWindow, LPARAM hitAndMessage) {
    // The parent gets the first chance, and a TRUE from it ends handling here.
    if (HWND parent = GetParent(handle)) {
        if (SendMessage(parent, WM_SETCURSOR, cursorWindow, hitAndMessage)) return TRUE;
    }
    // The hit code is the low word read as signed, so negative codes stay negative.
    const auto hit = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(hitAndMessage)));
    auto target = FindWindowObject(reinterpret_cast<HWND>(cursorWindow));
    if (target && target->wantsWidget) SetWidgetCursorForHitTest(target, hit);
    // Returns TRUE for any non-client hit and FALSE for the client area.
    return hit == HTCLIENT ? FALSE : TRUE;
}

// Starts from system metrics and lets the window's WM_GETMINMAXINFO handler change them in place
// before they are returned.
MINMAXINFO QueryMinMaxInfo(HWND window) {
    MINMAXINFO info{};
    info.ptMaxSize = POINT{GetSystemMetrics(SM_CXMAXIMIZED), GetSystemMetrics(SM_CYMAXIMIZED)};
    info.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    info.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
    SendMessage(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    return info;
}

// Acts only on caption or sizing hits, and always on the top-level window above handle.
void DefaultNonClientButtonDown(HWND handle, WPARAM hitTest, LPARAM screenPoint) {
    const auto hit = static_cast<LRESULT>(hitTest);
    if (hit != HTCAPTION && SizingEdgeOf(hit) == 0) return;
    const HWND top = TopLevelOf(handle);
    auto window = FindWindowObject(top);
    if (!window) return;
    // A framed window is the window system's to move; where it cannot (or the window is
    // frameless), this layer's loop does it.
    if (!IsFramelessTopLevel(*window) && window->wantsWidget &&
        StartWindowSystemSizeMove(window, hit)) {
        return;
    }
    RECT rect;
    if (!GetWindowRect(top, &rect)) return;
    {
        auto &loop = Loop();
        std::lock_guard guard(loop.lock);
        // A press while a loop is running is ignored, so the first loop's start values stay.
        if (loop.active) return;
        loop.active = true;
        loop.window = top;
        loop.hitTest = hit;
        loop.start = PointOf(screenPoint);
        loop.startRect = rect;
    }
    // Sent after the lock is released, so the handler can call SizeMoveActive or TrackSizeMove
    // without blocking.
    SendMessage(top, WM_ENTERSIZEMOVE, 0, 0);
}

bool SizeMoveActive() {
    auto &loop = Loop();
    std::lock_guard guard(loop.lock);
    return loop.active;
}

// Returns false only when no loop is running. Offsets from the start point are applied to the
// start rectangle, not the last one, so steps never add up: going from start (100, 100) to (130,
// 90) in a caption drag places the window 30 right of and 10 above where it began.
bool TrackSizeMove(POINT p) {
    HWND window;
    LRESULT hit;
    POINT start;
    RECT rect;
    {
        auto &loop = Loop();
        std::lock_guard guard(loop.lock);
        if (!loop.active) return false;
        window = loop.window;
        hit = loop.hitTest;
        start = loop.start;
        rect = loop.startRect;
    }
    // A destroyed window ends the loop quietly, and no WM_EXITSIZEMOVE is sent.
    if (!IsWindow(window)) {
        std::lock_guard guard(Loop().lock);
        Loop().active = false;
        return true;
    }
    const LONG dx = p.x - start.x, dy = p.y - start.y;
    if (hit == HTCAPTION) {
        rect = RECT{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
        // The WM_MOVING handler may change rect, but only its position is used, since SWP_NOSIZE
        // keeps the size.
        SendMessage(window, WM_MOVING, 0, reinterpret_cast<LPARAM>(&rect));
        SetWindowPos(window, nullptr, rect.left, rect.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return true;
    }
    const WPARAM edge = SizingEdgeOf(hit);
    if (DragsLeft(edge)) rect.left += dx;
    if (DragsRight(edge)) rect.right += dx;
    if (DragsTop(edge)) rect.top += dy;
    if (DragsBottom(edge)) rect.bottom += dy;
    // Clamping comes before WM_SIZING, so the handler sees a rectangle that is already within the
    // track sizes.
    rect = ClampToTrackSizes(rect, edge, QueryMinMaxInfo(window));
    // The handler has the last word on the rectangle.
    SendMessage(window, WM_SIZING, edge, reinterpret_cast<LPARAM>(&rect));
    SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left,
                 rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

bool EndSizeMove(POINT p) {
    // The last position is applied first; returns false when no loop is running.
    if (!TrackSizeMove(p)) return false;
    HWND window;
    {
        auto &loop = Loop();
        std::lock_guard guard(loop.lock);
        window = loop.window;
        loop.active = false;
    }
    // Skipped when the window was destroyed during the loop.
    if (IsWindow(window)) SendMessage(window, WM_EXITSIZEMOVE, 0, 0);
    return true;
}

}  // namespace vex::ui
