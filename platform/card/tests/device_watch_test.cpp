// The device watcher calls back when another process plugs, unplugs, adds or removes a card,
// and not for changes that leave the present cards as they were.
#include <platform/card/device_watch.h>

#include <condition_variable>
#include <mutex>

#include "card_test_support.h"

namespace vex::card::test {
namespace {

using namespace std::chrono_literals;

class DeviceWatch : public CardTest {
protected:
    void Changed(const std::set<int> &present) {
        std::lock_guard lock(mutex);
        seen.push_back(present);
        cv.notify_all();
    }
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = 3000ms) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return seen.size() >= count; });
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::set<int>> seen;  // guarded by mutex
};

TEST_F(DeviceWatch, ReportsEachChangeOfThePresentCards) {
    DeviceWatcher watcher([this](const std::set<int> &p) { Changed(p); });
    ASSERT_EQ(Vexcard("signal 0 720p50"), 0);  // not a change of devices
    ASSERT_EQ(Vexcard("unplug 0"), 0);
    ASSERT_TRUE(WaitFor(1));
    ASSERT_EQ(Vexcard("add 2"), 0);
    ASSERT_TRUE(WaitFor(2));
    ASSERT_EQ(Vexcard("plug 0"), 0);
    ASSERT_TRUE(WaitFor(3));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::set<int>>{{}, {2}, {0, 2}}));
}

TEST_F(DeviceWatch, NoCallBackAfterItIsGone) {
    {
        DeviceWatcher watcher([this](const std::set<int> &p) { Changed(p); });
    }
    ASSERT_EQ(Vexcard("unplug 0"), 0);
    EXPECT_FALSE(WaitFor(1, 300ms));
}

}  // namespace
}  // namespace vex::card::test
