// Painting: the device context a WM_PAINT handler (or a video renderer) draws into.
//
// An HDC wraps a QPainter. Inside WM_PAINT, BeginPaint gives the context of the window's widget;
// vex::ui::PainterOf gives the painter itself to code that draws with Qt directly.
#pragma once

#include <platform/base/win_types.h>
#include <platform/ui/ui_types.h>

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT *;

// Valid only while the window handles WM_PAINT; outside it gives a null hdc.
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT *paint);

// Marks (part of) the window for repainting; WM_PAINT follows from Qt's event loop.
BOOL InvalidateRect(HWND window, const RECT *rect, BOOL erase);
// Repaints at once what is marked.
BOOL UpdateWindow(HWND window);

HBRUSH CreateSolidBrush(COLORREF color);
BOOL DeleteObject(HBRUSH brush);
int FillRect(HDC dc, const RECT *rect, HBRUSH brush);

class QPainter;

namespace vex::ui {

// The painter behind a device context (null for a null context).
QPainter *PainterOf(HDC dc);

}  // namespace vex::ui
