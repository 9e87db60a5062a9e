// A card unplugged or plugged by another process (vexcard) reaches a top-level window of this
// process as WM_DEVICECHANGE / DBT_DEVNODES_CHANGED within a second; child and message-only
// windows get nothing, and nothing arrives once the delivery object is gone.
#include <gtest/gtest.h>
#include <platform/card/window_notify.h>
#include <platform/testing/temp_folder.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/system_events.h>
#include <platform/ui/window.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vex::card::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Received {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// The window procedure has no per-test context, so it records through this pointer, which is set
// only between SetUp and TearDown; at other times messages are not recorded.
std::vector<Received> *gReceived = nullptr;

// Only WM_DEVICECHANGE is recorded; every message, recorded or not, still goes on to
// DefWindowProc.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE && gReceived)
        gReceived->push_back({window, message, wParam, lParam});
    return DefWindowProc(window, message, wParam, lParam);
}

const char16_t *RecordingClass() {
    // The function-local static registers the class once per process; later calls only return the
    // name.
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = RecordingProc;
        windowClass.lpszClassName = u"VexCardNotifyTestWindow";
        return RegisterClass(&windowClass) != 0;
    }();
    (void)registered;
    return u"VexCardNotifyTestWindow";
}

HWND MakeWindow(HWND parent, DWORD style) {
    return CreateWindowEx(0, RecordingClass(), u"test", style, 0, 0, 100, 80, parent, nullptr,
                          nullptr, nullptr);
}

class WindowNotify : public ::testing::Test {
protected:
    void SetUp() override { gReceived = &received; }
    void TearDown() override { gReceived = nullptr; }

    int Vexcard(const std::string &args) {
        // The output is discarded; only the exit status counts, and it is -1 when the tool did not
        // exit normally.
        const std::string command = std::string(VEX_VEXCARD) + " " + args + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Dispatches this thread's messages until `count` device changes arrived or the time is up;
    // the time it took.
    Clock::duration PumpUntil(std::size_t count, Clock::duration limit) {
        const auto start = Clock::now();
        // Each pass drains this thread's queue and then sleeps 2 ms so the wait does not spin;
        // received grows only inside DispatchMessage.
        while (received.size() < count && Clock::now() - start < limit) {
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
            std::this_thread::sleep_for(2ms);
        }
        return Clock::now() - start;
    }

    // folder is declared before cardDir, so it exists when cardDir reads its path; VEX_CARD_DIR
    // makes this process and the spawned vexcard share the temporary state.
    vex::testing::TempFolder folder;
    vex::testing::ScopedEnv cardDir{"VEX_CARD_DIR", folder.path().string()};
    std::vector<Received> received;
};

TEST_F(WindowNotify, PlugAndUnplugByAnotherProcessReachTopLevelWindowsWithinASecond) {
    HWND top = MakeWindow(nullptr, WS_POPUP);
    HWND child = MakeWindow(top, WS_CHILD);
    HWND messageOnly = MakeWindow(HWND_MESSAGE, 0);
    ASSERT_TRUE(top && child && messageOnly);
    auto delivery = DeliverDeviceChangesToWindows();
    ASSERT_NE(delivery, nullptr);

    // A signal change alone leaves the devices as they were, so it must not produce a message.
    ASSERT_EQ(Vexcard("signal 0 720p50"), 0);  // the devices stay as they were
    const auto start = Clock::now();
    ASSERT_EQ(Vexcard("unplug 0"), 0);
    // The pump may wait up to 2 s, so a late message fails the one-second timing check rather than
    // the count.
    PumpUntil(1, 2s);
    ASSERT_EQ(received.size(), 1u) << "unplug did not reach the window";
    EXPECT_LT(Clock::now() - start, 1s);
    // Only the top-level window got the message; the child and the message-only window got
    // nothing.
    EXPECT_EQ(received[0].window, top);
    EXPECT_EQ(received[0].message, WM_DEVICECHANGE);
    EXPECT_EQ(received[0].wParam, DBT_DEVNODES_CHANGED);
    EXPECT_EQ(received[0].lParam, 0);

    // A window made after the delivery started is reached too.
    HWND later = MakeWindow(nullptr, WS_POPUP);
    ASSERT_EQ(Vexcard("plug 0"), 0);
    // Plugging back must reach both top-level windows, which makes two more messages.
    PumpUntil(3, 1s);
    ASSERT_EQ(received.size(), 3u);
    std::vector<HWND> reached{received[1].window, received[2].window};
    std::vector<HWND> expected{top, later};
    // Both lists are sorted because the order in which the windows are reached is not checked.
    std::sort(reached.begin(), reached.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(reached, expected);
    for (const auto &r : received) EXPECT_EQ(r.wParam, DBT_DEVNODES_CHANGED);

    delivery.reset();
    ASSERT_EQ(Vexcard("unplug 0"), 0);
    // After the reset, a further unplug must add nothing within 300 ms.
    PumpUntil(4, 300ms);
    EXPECT_EQ(received.size(), 3u) << "a change arrived after the delivery was stopped";

    DestroyWindow(later);
    DestroyWindow(messageOnly);
    DestroyWindow(top);
}

}  // namespace
}  // namespace vex::card::test
