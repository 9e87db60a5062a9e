// Window objects: classes, creation, destruction, position, text and visibility.
//
// Every window belongs to the thread that created it; its procedure runs on that thread only.
// A window gets a Qt widget when it is a visible kind of window and a QApplication exists;
// message-only windows (parent HWND_MESSAGE) never have one. docs/ui.md tells how windows of
// other threads meet Qt's one GUI thread.
#pragma once

#include <platform/base/win_types.h>
#include <platform/ui/messages.h>
#include <platform/ui/ui_types.h>

#include <functional>

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;

// SetWindowPos flags.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;

// GetWindowLongPtr / SetWindowLongPtr.
inline constexpr int GWLP_USERDATA = -21;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    void *hIcon;
    void *hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    void *hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};
using LPCREATESTRUCTW = CREATESTRUCTW *;

// Registers a window class by name for CreateWindowEx. A second class of the same name
// gives 0 with ERROR_CLASS_ALREADY_EXISTS.
ATOM RegisterClass(const WNDCLASSW *windowClass);
BOOL UnregisterClass(LPCWSTR className, HINSTANCE instance);

// Creates a window of a registered class owned by the calling thread. It receives WM_CREATE
// (with the CREATESTRUCTW), then WM_SIZE and WM_MOVE; a WM_CREATE handler returning -1 ends the
// creation (the window is destroyed and null returned). `menu` is the child id for WS_CHILD.
HWND CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, void *menu, HINSTANCE instance,
                    LPVOID param);

// Destroys the window and its children: each receives WM_DESTROY (parent first) and then
// WM_NCDESTROY, its timers stop, messages still queued for it are dropped, and every thread
// blocked sending to it is released with 0. Only the owning thread may destroy a window
// (ERROR_ACCESS_DENIED otherwise).
BOOL DestroyWindow(HWND window);

BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
HWND GetParent(HWND window);
// The child window with the id (GWLP_ID), or null with ERROR_INVALID_WINDOW_HANDLE.
HWND GetDlgItem(HWND parent, int id);

// The thread id of the window's owning thread (and the process id through `processId`).
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

LONG_PTR GetWindowLongPtr(HWND window, int index);
LONG_PTR SetWindowLongPtr(HWND window, int index, LONG_PTR value);

// Position and size. A top-level window's rectangle is in screen coordinates, a child's in its
// parent's client coordinates as far as GetWindowRect goes (it is converted to screen
// coordinates there); the window system's frame around a top-level window is not part of it.
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL GetClientRect(HWND window, LPRECT rect);
// Moves and sizes the window; WM_MOVE and WM_SIZE reach the procedure before it returns when
// called on the owning thread (posted to it otherwise).
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL ShowWindow(HWND window, int command);

BOOL SetWindowText(HWND window, LPCWSTR text);
int GetWindowText(HWND window, LPWSTR buffer, int bufferChars);
int GetWindowTextLength(HWND window);

// Keyboard focus: the widget-backed window of this process that has it.
HWND SetFocus(HWND window);
HWND GetFocus();

class QWidget;

namespace vex::ui {

// The Qt widget behind a window, or null (message-only windows, no QApplication, or a window
// whose widget has not been made yet on Qt's thread). Use it on Qt's GUI thread only.
QWidget *WidgetOf(HWND window);

// The first child of `parent`, in the order they were made, that `match` takes; null when none.
// (A page's dialog inside a property frame, for instance, found by a control it holds.)
HWND FindChild(HWND parent, const std::function<bool(HWND)> &match);

}  // namespace vex::ui
