// The default handling of hit tests, cursors and the non-client button, and this layer's own
// move/size loop for frameless top-level windows (and framed ones where the window system
// cannot move them itself).
#pragma once

#include <platform/ui/window_geometry.h>

namespace vex::ui {

// WM_NCHITTEST's default: HTNOWHERE outside the window; for a frameless top-level window with
// WS_THICKFRAME the sizing codes within SM_CXFRAME of its edges; HTCLIENT elsewhere.
LRESULT DefaultHitTest(HWND window, LPARAM screenPoint);
// WM_SETCURSOR's default: the parent decides first; otherwise the cursor of the hit-test code
// (sizing arrows on the edges, the arrow elsewhere) is set on the window under the mouse.
LRESULT DefaultSetCursor(HWND window, WPARAM cursorWindow, LPARAM hitAndMessage);
// WM_NCLBUTTONDOWN's default: HTCAPTION moves, the sizing codes size the top-level window.
void DefaultNonClientButtonDown(HWND window, WPARAM hitTest, LPARAM screenPoint);

// The track sizes of a top-level window: the defaults, then its WM_GETMINMAXINFO handler's.
MINMAXINFO QueryMinMaxInfo(HWND window);

// The loop: started by DefaultNonClientButtonDown, fed by the mouse events of Qt's GUI thread.
// Track/End return false when no loop runs (the event is then the window's as usual).
bool SizeMoveActive();
bool TrackSizeMove(POINT screenPoint);
bool EndSizeMove(POINT screenPoint);

}  // namespace vex::ui
