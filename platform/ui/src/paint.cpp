/*
 * Provides painting, invalidation and solid brushes for windows drawn through Qt. A window either
 * paints into an image on its own thread or has a widget that Qt repaints, and InvalidateRect and
 * UpdateWindow choose between the two. BeginPaint hands out the device context and rectangle
 * already stored on the window. FillRect draws through the QPainter behind that context, using a
 * brush that is a heap-allocated color.
 */
#include <platform/base/errors.h>
#include <platform/ui/paint.h>
#include <platform/ui/ui_errors.h>

#include <QColor>

#include "core.h"
#include "device_context.h"
#include "qt_bridge.h"

namespace {

struct Brush {
    COLORREF color;
};

QColor ToQColor(COLORREF color) {
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

}  // namespace

HDC BeginPaint(HWND handle, LPPAINTSTRUCT paint) {
    auto window = vex::ui::FindWindowObject(handle);
    if (!window || !paint) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return nullptr;
    }
    *paint = PAINTSTRUCT{};
    // Another thread gets a zeroed PAINTSTRUCT and a null context, since the stored context
    // belongs to the window's thread.
    if (window->threadId != vex::ui::CurrentThreadId()) return nullptr;
    paint->hdc = window->paintDC;
    paint->rcPaint = window->paintRect;
    return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT *) {
    return TRUE;
}

BOOL InvalidateRect(HWND handle, const RECT *rect, BOOL) {
    auto window = vex::ui::FindWindowObject(handle);
    if (!window) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return FALSE;
    }
    // A window without a widget ignores invalidation but still reports success.
    if (window->wantsWidget) {
        if (vex::ui::IsPaintedOffGuiThread(*window)) {
            vex::ui::RequestPaint(window);
        } else {
            vex::ui::InvalidateWidget(window, rect ? std::optional(*rect) : std::nullopt);
        }
    }
    return TRUE;
}

BOOL UpdateWindow(HWND handle) {
    auto window = vex::ui::FindWindowObject(handle);
    if (!window) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return FALSE;
    }
    if (vex::ui::IsPaintedOffGuiThread(*window)) {
        if (window->threadId == vex::ui::CurrentThreadId()) {
            vex::ui::PaintIntoImage(window);
        } else {
            vex::ui::RequestPaint(window);
        }
    } else if (window->wantsWidget) {
        vex::ui::RepaintWidget(window);
    }
    return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    // The handle is the Brush pointer itself and is freed only by DeleteObject.
    return reinterpret_cast<HBRUSH>(new Brush{color});
}

BOOL DeleteObject(HBRUSH brush) {
    if (!brush) return FALSE;
    delete reinterpret_cast<Brush *>(brush);
    return TRUE;
}

int FillRect(HDC dc, const RECT *rect, HBRUSH brush) {
    QPainter *painter = vex::ui::PainterOf(dc);
    if (!painter || !rect || !brush) return 0;
    // right and bottom are exclusive: left 10 with right 30 fills a width of 20.
    painter->fillRect(
        QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top),
        ToQColor(reinterpret_cast<Brush *>(brush)->color));
    return 1;
}

QPainter *vex::ui::PainterOf(HDC dc) {
    return dc ? FromHdc(dc)->painter : nullptr;
}
