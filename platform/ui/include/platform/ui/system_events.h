// Device and power events for the top-level windows of the process.
//
// The parts of the platform that notice such an event (the capture card's stand-in, the power
// code) hand it to every top-level window with vex::ui::SendToTopLevelWindows, as the window
// system broadcasts WM_DEVICECHANGE and WM_POWERBROADCAST. Message-only windows and child
// windows get nothing, as on the platform.
#pragma once

#include <platform/base/win_types.h>
#include <platform/ui/messages.h>
#include <platform/ui/ui_types.h>

#include <vector>

// WM_DEVICECHANGE wParam.
inline constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;
inline constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
inline constexpr WPARAM DBT_DEVICEQUERYREMOVE = 0x8001;
inline constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;

// WM_POWERBROADCAST wParam.
inline constexpr WPARAM PBT_APMQUERYSUSPEND = 0x0000;
inline constexpr WPARAM PBT_APMQUERYSUSPENDFAILED = 0x0002;
inline constexpr WPARAM PBT_APMSUSPEND = 0x0004;
inline constexpr WPARAM PBT_APMRESUMECRITICAL = 0x0006;
inline constexpr WPARAM PBT_APMRESUMESUSPEND = 0x0007;
inline constexpr WPARAM PBT_APMPOWERSTATUSCHANGE = 0x000A;
inline constexpr WPARAM PBT_APMRESUMEAUTOMATIC = 0x0012;
// A WM_POWERBROADCAST handler's answer refusing a suspend query.
inline constexpr LRESULT BROADCAST_QUERY_DENY = 0x424D5144;

namespace vex::ui {

// The top-level windows of the process (no message-only windows), oldest first.
std::vector<HWND> TopLevelWindows();

// Sends the message to every top-level window, each on its own thread (SendMessage: the
// caller handles messages sent to it while it waits), and returns the results in the order
// of TopLevelWindows(). Windows destroyed meanwhile are left out.
std::vector<LRESULT> SendToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam);

// Posts the message to every top-level window; returns how many it reached.
int PostToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace vex::ui
