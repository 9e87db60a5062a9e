// Notices cards plugged, unplugged, added or removed by any process, as a real system tells its
// programs about device arrivals and removals. The watcher follows the state file with inotify
// and calls back, on its own thread, when the set of present cards has changed. Programs with
// windows turn this into WM_DEVICECHANGE for their top-level windows (window_notify.h).
#pragma once

#include <platform/card/card_state.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace vex::card {

// The indexes of the installed and plugged cards.
std::set<int> PresentCards(const CardTable &table);

class DeviceWatcher {
public:
    // `changed` gets the present cards after each change of the set. Throws std::system_error
    // when the state folder cannot be made or watched.
    explicit DeviceWatcher(std::function<void(const std::set<int> &present)> changed);
    ~DeviceWatcher();  // stops and joins the thread; no call back after it returns
    DeviceWatcher(const DeviceWatcher &) = delete;
    DeviceWatcher &operator=(const DeviceWatcher &) = delete;

private:
    void ThreadMain();

    std::function<void(const std::set<int> &)> changed_;
    std::string folder_;
    int inotify_ = -1;
    int wake_ = -1;          // eventfd that ends the thread
    std::set<int> present_;  // the watcher thread's own
    std::thread thread_;
};

}  // namespace vex::card
