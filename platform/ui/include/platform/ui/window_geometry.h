// Window geometry beyond window.h: system metrics, batched moves, redrawing, coordinate
// conversion, and the values of the sizing and hit-test messages.
//
// Sizing (docs/ui.md, "Sizing and moving"): a frameless top-level window (WS_POPUP without
// WS_CAPTION) is moved and sized by this layer's own loop, driven by the codes its WM_NCHITTEST
// returns; every step sends WM_SIZING (or WM_MOVING) with the proposed rectangle, which the
// handler may change freely, and the result is clamped to WM_GETMINMAXINFO's track sizes. A
// framed window is sized by the window system: its WM_SIZING comes as the window system reports
// the new size, and a changed rectangle is applied right after (the window snaps to it).
#pragma once

#include <platform/base/win_types.h>
#include <platform/ui/messages.h>
#include <platform/ui/ui_types.h>
#include <platform/ui/window.h>

// GetSystemMetrics indices.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CXFIXEDFRAME = SM_CXDLGFRAME;
inline constexpr int SM_CYFIXEDFRAME = SM_CYDLGFRAME;
inline constexpr int SM_CYVTHUMB = 9;
inline constexpr int SM_CXHTHUMB = 10;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXCURSOR = 13;
inline constexpr int SM_CYCURSOR = 14;
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;
inline constexpr int SM_CYVSCROLL = 20;
inline constexpr int SM_CXHSCROLL = 21;
inline constexpr int SM_CXMIN = 28;
inline constexpr int SM_CYMIN = 29;
inline constexpr int SM_CXSIZE = 30;
inline constexpr int SM_CYSIZE = 31;
inline constexpr int SM_CXFRAME = 32;
inline constexpr int SM_CYFRAME = 33;
inline constexpr int SM_CXSIZEFRAME = SM_CXFRAME;
inline constexpr int SM_CYSIZEFRAME = SM_CYFRAME;
inline constexpr int SM_CXMINTRACK = 34;
inline constexpr int SM_CYMINTRACK = 35;
inline constexpr int SM_CXDOUBLECLK = 36;
inline constexpr int SM_CYDOUBLECLK = 37;
inline constexpr int SM_CXEDGE = 45;
inline constexpr int SM_CYEDGE = 46;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;
inline constexpr int SM_CXMAXTRACK = 59;
inline constexpr int SM_CYMAXTRACK = 60;
inline constexpr int SM_CXMAXIMIZED = 61;
inline constexpr int SM_CYMAXIMIZED = 62;
inline constexpr int SM_XVIRTUALSCREEN = 76;
inline constexpr int SM_YVIRTUALSCREEN = 77;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr int SM_CMONITORS = 80;

// The metric: screen sizes from the primary screen (1920x1080 without one), everything else
// the classic values at 96 dots per inch (edge 2, border 1, sizing frame 4, small icon 16 ...).
// 0 for an unknown index.
int GetSystemMetrics(int index);

// More SetWindowPos flags (window.h has the common ones). The platform's z-order and redraw
// flags are accepted; this layer has no z-order among siblings, and a move always repaints.
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_NOCOPYBITS = 0x0100;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;
inline constexpr UINT SWP_NOSENDCHANGING = 0x0400;
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(static_cast<INT_PTR>(1));
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<INT_PTR>(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<INT_PTR>(-2));

// Moves of several windows gathered and carried out together by EndDeferWindowPos, in the
// order deferred. DeferWindowPos returns the handle to use for the next call; a window that
// does not exist ends the batch (null returned, nothing of it is carried out, the batch freed).
struct HDWP__;
using HDWP = HDWP__ *;
HDWP BeginDeferWindowPos(int expectedCount);
HDWP DeferWindowPos(HDWP batch, HWND window, HWND insertAfter, int x, int y, int cx, int cy,
                    UINT flags);
BOOL EndDeferWindowPos(HDWP batch);

// RedrawWindow flags.
inline constexpr UINT RDW_INVALIDATE = 0x0001;
inline constexpr UINT RDW_INTERNALPAINT = 0x0002;
inline constexpr UINT RDW_ERASE = 0x0004;
inline constexpr UINT RDW_VALIDATE = 0x0008;
inline constexpr UINT RDW_NOINTERNALPAINT = 0x0010;
inline constexpr UINT RDW_NOERASE = 0x0020;
inline constexpr UINT RDW_NOCHILDREN = 0x0040;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
inline constexpr UINT RDW_UPDATENOW = 0x0100;
inline constexpr UINT RDW_ERASENOW = 0x0200;
inline constexpr UINT RDW_FRAME = 0x0400;
inline constexpr UINT RDW_NOFRAME = 0x0800;

struct HRGN__;
using HRGN = HRGN__ *;
// RDW_INVALIDATE marks the rectangle (null: the whole client area; regions are not supported
// and count as the whole area), RDW_ALLCHILDREN marks the descendants too, RDW_UPDATENOW (or
// RDW_ERASENOW) paints what is marked before returning. RDW_VALIDATE has nothing to undo here
// (painting is Qt's) and is accepted.
BOOL RedrawWindow(HWND window, const RECT *rect, HRGN region, UINT flags);

// Client coordinates of the window <-> screen coordinates.
BOOL ClientToScreen(HWND window, LPPOINT point);
BOOL ScreenToClient(HWND window, LPPOINT point);

// The window rectangle around a client rectangle. This layer's windows have no non-client
// area of their own (the window system's frame lies outside the window rectangle), so the
// rectangle stays as it is; the call is there for code written against the platform.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);

// WM_SIZING wParam: the edge being dragged; lParam points at the proposed RECT (screen
// coordinates), which the handler may change. Return TRUE when it did.
inline constexpr WPARAM WMSZ_LEFT = 1;
inline constexpr WPARAM WMSZ_RIGHT = 2;
inline constexpr WPARAM WMSZ_TOP = 3;
inline constexpr WPARAM WMSZ_TOPLEFT = 4;
inline constexpr WPARAM WMSZ_TOPRIGHT = 5;
inline constexpr WPARAM WMSZ_BOTTOM = 6;
inline constexpr WPARAM WMSZ_BOTTOMLEFT = 7;
inline constexpr WPARAM WMSZ_BOTTOMRIGHT = 8;

// WM_GETMINMAXINFO lParam. The layer fills in the defaults (no maximum below the screen size,
// SM_CXMINTRACK x SM_CYMINTRACK minimum) before the handler changes what it wants.
struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};
using LPMINMAXINFO = MINMAXINFO *;

// WM_NCHITTEST results (lParam: the point in screen coordinates).
inline constexpr LRESULT HTERROR = -2;
inline constexpr LRESULT HTTRANSPARENT = -1;
inline constexpr LRESULT HTNOWHERE = 0;
inline constexpr LRESULT HTCLIENT = 1;
inline constexpr LRESULT HTCAPTION = 2;
inline constexpr LRESULT HTSYSMENU = 3;
inline constexpr LRESULT HTSIZE = 4;
inline constexpr LRESULT HTMINBUTTON = 8;
inline constexpr LRESULT HTMAXBUTTON = 9;
inline constexpr LRESULT HTLEFT = 10;
inline constexpr LRESULT HTRIGHT = 11;
inline constexpr LRESULT HTTOP = 12;
inline constexpr LRESULT HTTOPLEFT = 13;
inline constexpr LRESULT HTTOPRIGHT = 14;
inline constexpr LRESULT HTBOTTOM = 15;
inline constexpr LRESULT HTBOTTOMLEFT = 16;
inline constexpr LRESULT HTBOTTOMRIGHT = 17;
inline constexpr LRESULT HTBORDER = 18;

class QCursor;

namespace vex::ui {

// The WMSZ_* edge a sizing hit-test code drags, 0 for codes that do not size.
WPARAM SizingEdgeOf(LRESULT hitTest);

// The window the mouse was over at the last mouse event (null when none, or when it is gone):
// where a WM_SETCURSOR handler's cursor belongs (what the platform's SetCursor changes).
HWND WindowUnderMouse();
// Shows the cursor while the mouse is over the window's widget; from any thread (carried to
// Qt's thread). FALSE for a window that does not exist.
BOOL SetWindowCursor(HWND window, const QCursor &cursor);

}  // namespace vex::ui
