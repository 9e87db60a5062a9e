// Handle and value types of the window layer: windows, device contexts, points, rectangles.
#pragma once

#include <platform/base/win_types.h>

// A window handle names a window object of the platform. Handles are numbers handed out once
// and never reused, so a stale handle is recognised as such and never reaches another window.
struct HWND__;
using HWND = HWND__ *;

// A device context: where WM_PAINT handlers and renderers draw (see paint.h).
struct HDC__;
using HDC = HDC__ *;

struct HBRUSH__;
using HBRUSH = HBRUSH__ *;

using ATOM = WORD;
using COLORREF = DWORD;

constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) {
    return static_cast<BYTE>(c & 0xFF);
}
constexpr BYTE GetGValue(COLORREF c) {
    return static_cast<BYTE>((c >> 8) & 0xFF);
}
constexpr BYTE GetBValue(COLORREF c) {
    return static_cast<BYTE>((c >> 16) & 0xFF);
}

// POINT, SIZE and RECT: platform/base/win_types.h.

// Window handles with a meaning of their own.
inline HWND const HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<INT_PTR>(-3));
inline HWND const HWND_BROADCAST = reinterpret_cast<HWND>(static_cast<INT_PTR>(0xFFFF));

constexpr LPARAM MAKELPARAM(int low, int high) {
    return static_cast<LPARAM>(static_cast<DWORD>((static_cast<DWORD>(low) & 0xFFFF) |
                                                  ((static_cast<DWORD>(high) & 0xFFFF) << 16)));
}
constexpr WPARAM MAKEWPARAM(int low, int high) {
    return static_cast<WPARAM>(static_cast<DWORD>((static_cast<DWORD>(low) & 0xFFFF) |
                                                  ((static_cast<DWORD>(high) & 0xFFFF) << 16)));
}
// Signed coordinates packed into an LPARAM by mouse messages.
constexpr int GET_X_LPARAM(LPARAM lp) {
    return static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp)));
}
constexpr int GET_Y_LPARAM(LPARAM lp) {
    return static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lp)));
}
