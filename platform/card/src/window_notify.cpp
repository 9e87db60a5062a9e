/*
 * Creates a DeviceWatcher whose callback runs on each change in the set of present cards. The
 * callback posts WM_DEVICECHANGE with DBT_DEVNODES_CHANGED to the top-level windows and traces the
 * card and window counts. If creation throws, the error is traced and null is returned.
 */
#include <platform/card/window_notify.h>
#include <platform/ui/system_events.h>

#include <exception>

#include "card_trace.h"

namespace vex::card {

std::unique_ptr<DeviceWatcher> DeliverDeviceChangesToWindows() {
    try {
        return std::make_unique<DeviceWatcher>([](const std::set<int> &present) {
            const int reached =
                vex::ui::PostToTopLevelWindows(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
            kCardTrace.Write("devices changed (", present.size(),
                             " cards present): WM_DEVICECHANGE posted to ", reached, " windows");
        });
    } catch (const std::exception &error) {
        kCardTrace.Write("device changes not delivered to windows: ", error.what());
        return nullptr;
    }
}

}  // namespace vex::card
