// Accelerator tables and the keyboard state they test.
//
// A table maps a key with modifiers to a command id. The frame offers every key message to
// its table in PreTranslateMessage, before the focused window sees it (docs/ui.md,
// "Accelerators"); a match becomes WM_COMMAND (HIWORD(wParam) 1) to the frame and the key
// message goes no further.
#pragma once

#include <platform/base/win_types.h>
#include <platform/ui/messages.h>
#include <platform/ui/ui_types.h>

// ACCEL::fVirt flags.
inline constexpr BYTE FVIRTKEY = 0x01;  // key is a virtual key (else a character code)
inline constexpr BYTE FNOINVERT = 0x02;
inline constexpr BYTE FSHIFT = 0x04;
inline constexpr BYTE FCONTROL = 0x08;
inline constexpr BYTE FALT = 0x10;

struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};
using LPACCEL = ACCEL *;

struct HACCEL__;
using HACCEL = HACCEL__ *;

// The table `name` of the module: a resource id (a number below 0x10000 cast to the pointer,
// as the platform's MAKEINTRESOURCE makes it) looked up in the module's resource set. Null with
// ERROR_RESOURCE_DATA_NOT_FOUND / ERROR_RESOURCE_NAME_NOT_FOUND when it is missing; names given
// as text are not supported (ERROR_RESOURCE_NAME_NOT_FOUND). Tables loaded from resources live
// as long as the process, as the platform's do (DestroyAcceleratorTable leaves them be).
HACCEL LoadAccelerators(HINSTANCE module, LPCWSTR name);
// A table of the entries given; null for no entries. Free it with DestroyAcceleratorTable.
HACCEL CreateAcceleratorTable(const ACCEL *entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// Copies up to `count` entries (all when `entries` is null) and returns how many the table has
// (entries null) or how many were copied.
int CopyAcceleratorTable(HACCEL table, LPACCEL entries, int count);

// When `msg` is a key message matching an entry of the table, sends WM_COMMAND
// (MAKEWPARAM(cmd, 1), 0) to `window` and returns TRUE; otherwise FALSE. A virtual-key entry
// matches WM_KEYDOWN or WM_SYSKEYDOWN of its key with exactly its Shift, Control and Alt state;
// a character entry matches WM_CHAR (WM_SYSCHAR with FALT) of its character.
int TranslateAccelerator(HWND window, HACCEL table, LPMSG msg);

// The state of a key as of the input being handled: negative (high bit set) while it is down.
// Known for VK_SHIFT, VK_CONTROL and VK_MENU (Alt); 0 for the other keys.
SHORT GetKeyState(int virtualKey);
