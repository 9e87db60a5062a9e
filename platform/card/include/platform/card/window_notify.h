// Hands the card's plug notifications to the program's windows: while the returned object
// lives, every change of the present cards (a card plugged, unplugged, added or removed by any
// process) reaches each top-level window of the process as WM_DEVICECHANGE with wParam
// DBT_DEVNODES_CHANGED and lParam 0, as the window system announces a change of devices.
//
// Library platform_card_windows: programs with windows link it; platform_card itself does not
// depend on the UI platform.
#pragma once

#include <platform/card/device_watch.h>

#include <memory>

namespace vex::card {

// Starts a DeviceWatcher that posts the message to the top-level windows (posted, not sent:
// the watcher never waits on a busy window, and destroying the watcher from the UI thread
// cannot deadlock with a send to that thread). Keep the result as long as windows should hear
// of changes; the windows made later are reached too. Null, with the reason traced on the card
// channel, when the state folder cannot be watched.
std::unique_ptr<DeviceWatcher> DeliverDeviceChangesToWindows();

}  // namespace vex::card
