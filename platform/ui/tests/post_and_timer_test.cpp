// Posted messages, thread messages, quitting, timers by id, registered message numbers.
#include <gtest/gtest.h>
#include <platform/base/errors.h>
#include <platform/base/handles.h>
#include <platform/base/sync.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/notify.h>
#include <platform/ui/timers.h>
#include <platform/ui/ui_errors.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "test_windows.h"

namespace vex::ui::test {
namespace {

using namespace std::chrono_literals;

// Both numbers sit in the WM_APP range, so they cannot collide with system messages.
constexpr UINT kItem = WM_APP + 10;
constexpr UINT kDone = WM_APP + 11;

// Records the order in which posted messages arrive.
struct Recorder {
    // Guards seen, which checkOrder reads after the receiving loop has ended.
    std::mutex lock;
    std::vector<std::pair<UINT, WPARAM>> seen;
    void Add(UINT message, WPARAM wParam) {
        std::lock_guard guard(lock);
        seen.emplace_back(message, wParam);
    }
};

TEST(PostMessageTest, PostedMessagesArriveInOrderFromSeveralPosters) {
    // The receiver is a worker in GetMessage, then the GUI thread under Qt's event loop.
    for (const bool guiThread : {false, true}) {
        // Each pass runs the same check with a different receiver, and the trace names which one
        // failed.
        SCOPED_TRACE(guiThread ? "GUI thread under Qt's loop" : "worker in GetMessage");
        Recorder recorder;
        Handler handler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
            // lParam carries the poster's number, 0 or 1, and wParam its sequence number.
            if (message == kItem) recorder.Add(static_cast<UINT>(lParam), wParam);
            if (message == kDone) PostQuitMessage(0);
            return DefWindowProc(window, message, wParam, lParam);
        };
        // Each of the two posters sends 2000 messages, so 4000 must arrive.
        constexpr WPARAM kCount = 2000;
        auto post = [](HWND target, LPARAM poster) {
            for (WPARAM i = 0; i < kCount; ++i) PostMessage(target, kItem, i, poster);
        };
        // Only each poster's own order is checked, not how the two interleave: next[p] is the
        // value expected from poster p, so (0,0), (1,0), (0,1) passes while (0,1) before (0,0)
        // fails.
        auto checkOrder = [&] {
            ASSERT_EQ(recorder.seen.size(), 2 * kCount);
            WPARAM next[2] = {0, 0};
            for (const auto &[poster, value] : recorder.seen) EXPECT_EQ(value, next[poster]++);
        };
        if (guiThread) {
            HWND window = MakeWindow(&handler);
            std::thread a(post, window, 0), b(post, window, 1);
            a.join();
            b.join();
            PostMessage(window, kDone, 0, 0);
            // Runs until the handler's PostQuitMessage for kDone, which was posted after both
            // posters had finished.
            QCoreApplication::exec();  // PostQuitMessage ends Qt's loop
            checkOrder();
            DestroyWindow(window);
        } else {
            WindowThread worker(handler);
            std::thread a(post, worker.Window(), 0), b(post, worker.Window(), 1);
            a.join();
            b.join();
            SendMessage(worker.Window(), WM_NULL, 0, 0);  // everything posted is queued before
            PostMessage(worker.Window(), kDone, 0, 0);
            worker.Stop();
            checkOrder();
        }
    }
}

TEST(PostMessageTest, ThreadMessagesQuitAndFiltersInGetMessageAndPeekMessage) {
    std::vector<UINT> seen;
    int exitCode = -1;
    UiThread worker([&] {
        MSG msg;
        PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
        while (GetMessage(&msg, nullptr, 0, 0) > 0) seen.push_back(msg.message);
        // GetMessage returned 0 for WM_QUIT, so msg still holds it and its wParam is the 7 posted
        // below.
        exitCode = static_cast<int>(msg.wParam);
    });
    // The worker's queue exists once it first called into the layer.
    while (!PostThreadMessage(worker.Id(), kItem, 0, 0)) std::this_thread::sleep_for(1ms);
    PostThreadMessage(worker.Id(), kItem + 1, 0, 0);
    PostThreadMessage(worker.Id(), WM_QUIT, 7, 0);
    worker.JoinPumping();
    EXPECT_EQ(seen, (std::vector<UINT>{kItem, kItem + 1}));
    EXPECT_EQ(exitCode, 7);
    SetLastError(0);
    // The worker has returned, so its id no longer names a thread with a queue and the post fails.
    EXPECT_FALSE(PostThreadMessage(worker.Id(), kItem, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));

    // Filters, PM_NOREMOVE, and WM_QUIT only once nothing asked for is left.
    std::thread([] {
        MSG msg;
        // A null window makes these thread messages on this thread's own queue: kItem with 1,
        // kDone with 2, then the quit request with 3.
        PostMessage(nullptr, kItem, 1, 0);
        PostMessage(nullptr, kDone, 2, 0);
        PostQuitMessage(3);
        // PM_NOREMOVE leaves kDone queued, so the next peek still finds it.
        ASSERT_TRUE(PeekMessage(&msg, nullptr, kDone, kDone, PM_NOREMOVE));
        EXPECT_EQ(msg.message, kDone);
        ASSERT_TRUE(PeekMessage(&msg, nullptr, kDone, kDone, PM_REMOVE));
        EXPECT_EQ(msg.wParam, 2u);
        // With kDone removed, nothing in the filtered range is left; the check fails only if
        // another kDone came back.
        EXPECT_FALSE(PeekMessage(&msg, nullptr, kDone, kDone, PM_REMOVE) && msg.message == kDone);
        // kItem was skipped by the kDone filters and is still first in line.
        ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
        EXPECT_EQ(msg.message, kItem);
        // Only now that nothing else is queued does WM_QUIT come out, making GetMessage return
        // FALSE with the exit code 3.
        EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE);
        EXPECT_EQ(msg.wParam, 3u);
        // After WM_QUIT has been taken the queue is empty.
        EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    }).join();
}

TEST(PostMessageTest, MessagesPostedToADestroyedWindowAreDropped) {
    std::thread([] {
        int handled = 0;
        Handler handler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
            if (message == kItem) ++handled;
            return DefWindowProc(window, message, wParam, lParam);
        };
        HWND window = MakeWindow(&handler);
        PostMessage(window, kItem, 0, 0);
        PostMessage(window, kItem, 0, 0);
        // Both kItem messages are still queued when the window goes; the first message GetMessage
        // returns being kDone shows they were removed with it.
        DestroyWindow(window);
        PostMessage(nullptr, kDone, 0, 0);
        MSG msg;
        ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
        EXPECT_EQ(msg.message, kDone);
        // kDone has no window, so dispatching it calls no handler and returns 0.
        EXPECT_EQ(DispatchMessage(&msg), 0);
        EXPECT_EQ(handled, 0);
    }).join();
}

// The media runtime's streaming threads post graph events: such a thread gets no queue, and a
// window that is gone refuses the notification.
TEST(PostMessageTest, WindowNotificationsFromAnyThread) {
    constexpr UINT kGraphNotify = 0x0496;
    std::vector<LPARAM> events;
    WindowThread worker([&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kGraphNotify) events.push_back(lParam);
        return DefWindowProc(window, message, wParam, lParam);
    });
    // PostWindowNotification takes the window as an integer, the form in which the streaming side
    // holds it.
    const auto target = reinterpret_cast<std::intptr_t>(worker.Window());
    std::atomic<DWORD> streamingThread{0};
    std::thread([&] {
        for (LPARAM i = 0; i < 5; ++i)
            EXPECT_TRUE(PostWindowNotification(target, kGraphNotify, 0, i));
        streamingThread = CurrentThreadId();
    }).join();
    EXPECT_FALSE(PostThreadMessage(streamingThread, kItem, 0, 0));  // it never had a queue
    PostMessage(worker.Window(), WM_CLOSE, 0, 0);  // after the events: destroys the window
    while (IsWindow(worker.Window())) std::this_thread::sleep_for(1ms);
    SetLastError(0);
    EXPECT_FALSE(PostWindowNotification(target, kGraphNotify, 0, 9));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // A zero target is refused as well.
    EXPECT_FALSE(PostWindowNotification(0, kGraphNotify, 0, 9));
    worker.Stop();
    // All five events came before WM_CLOSE in the queue, so each was handled, in posting order,
    // before the window went.
    EXPECT_EQ(events, (std::vector<LPARAM>{0, 1, 2, 3, 4}));
}

// The same text gives the same number regardless of case and thread, a different text a different
// number, and empty text gives 0 with ERROR_INVALID_PARAMETER.
TEST(RegisterWindowMessageTest, OneNumberPerTextInTheRegisteredRange) {
    const UINT first = RegisterWindowMessage(u"VexTest.Message.One");
    EXPECT_GE(first, kFirstRegisteredMessage);
    EXPECT_LE(first, kLastRegisteredMessage);
    EXPECT_EQ(RegisterWindowMessage(u"vextest.message.ONE"), first);
    EXPECT_NE(RegisterWindowMessage(u"VexTest.Message.Two"), first);
    std::atomic<UINT> fromThread{0};
    std::thread([&] { fromThread = RegisterWindowMessage(u"VexTest.Message.One"); }).join();
    EXPECT_EQ(fromThread.load(), first);
    SetLastError(0);
    EXPECT_EQ(RegisterWindowMessage(u""), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Timer ticks seen by a window, by id.
struct TickLog {
    std::mutex lock;
    std::vector<std::pair<UINT_PTR, std::chrono::steady_clock::time_point>> ticks;
    // Takes the lock because the worker thread appends ticks while the test thread counts them.
    int Count(UINT_PTR id) {
        std::lock_guard guard(lock);
        int n = 0;
        for (const auto &tick : ticks) n += tick.first == id;
        return n;
    }
};

TEST(TimerTest, TimersByIdTickKillAndRestart) {
    TickLog log;
    WindowThread worker([&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_TIMER) {
            std::lock_guard guard(log.lock);
            log.ticks.emplace_back(wParam, std::chrono::steady_clock::now());
        }
        return DefWindowProc(window, message, wParam, lParam);
    });
    const HWND window = worker.Window();
    const auto start = std::chrono::steady_clock::now();
    // With a window given, SetTimer returns the caller's own id.
    EXPECT_EQ(SetTimer(window, 1, 20, nullptr), 1u);
    EXPECT_EQ(SetTimer(window, 500, 60, nullptr), 500u);
    std::this_thread::sleep_for(250ms);
    EXPECT_TRUE(KillTimer(window, 1));
    const int ticksOfOneAtKill = log.Count(1);
    std::this_thread::sleep_for(150ms);
    SendMessage(window, WM_NULL, 0, 0);  // the worker has handled what was due
    // Id 1 stopped when killed (at most one tick taken just before); 500 kept going.
    EXPECT_LE(log.Count(1), ticksOfOneAtKill + 1);
    // A 20 ms period over 250 ms allows about 12 ticks; 5 to 14 leaves room for a slow or busy
    // scheduler.
    EXPECT_GE(ticksOfOneAtKill, 5);
    EXPECT_LE(ticksOfOneAtKill, 14);
    // The 60 ms timer ran about 400 ms in all, enough for at least 4 ticks.
    EXPECT_GE(log.Count(500), 4);
    {
        std::lock_guard guard(log.lock);
        for (const auto &[id, when] : log.ticks) {
            if (id == 500) {
                // 55 ms rather than 60 allows a few milliseconds of timer slack.
                EXPECT_GE(when - start, 55ms);  // none before its first period
            }
        }
    }
    // Setting a running id again restarts it rather than adding a second timer.
    const int before = log.Count(500);
    // Each call restarts the 60 ms countdown, so within the 40 ms that follow no tick is due and
    // the count must stay where it was.
    for (int i = 0; i < 10; ++i) SetTimer(window, 500, 60, nullptr);
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(log.Count(500), before);
    EXPECT_TRUE(KillTimer(window, 500));
    // A killed id and an id never set are both reported as not found.
    EXPECT_FALSE(KillTimer(window, 500));
    EXPECT_FALSE(KillTimer(window, 77));
}

TEST(TimerTest, ATimerOfADestroyedWindowStops) {
    std::atomic<int> ticks{0};
    std::atomic<bool> destroyed{false};
    std::atomic<int> ticksAfterDestroy{0};
    std::thread([&] {
        Handler handler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
            if (message == WM_TIMER) {
                ++ticks;
                // Destroying on the third tick must stop the 5 ms timer, though the loop below
                // keeps pumping for 200 ms.
                if (ticks == 3) DestroyWindow(window);
            }
            if (message == WM_DESTROY) destroyed = true;
            return DefWindowProc(window, message, wParam, lParam);
        };
        HWND window = MakeWindow(&handler);
        SetTimer(window, 9, 5, nullptr);
        MSG msg;
        const auto until = std::chrono::steady_clock::now() + 200ms;
        while (std::chrono::steady_clock::now() < until) {
            if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                // Counts any WM_TIMER taken after WM_DESTROY was handled; the window's timer must
                // produce none.
                if (destroyed && msg.message == WM_TIMER) ++ticksAfterDestroy;
                DispatchMessage(&msg);
            } else {
                // With nothing queued, waits up to 10 ms for new input instead of spinning.
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            }
        }
        SetLastError(0);
        // A destroyed window cannot take a new timer: SetTimer returns 0 and sets
        // ERROR_INVALID_WINDOW_HANDLE.
        EXPECT_EQ(SetTimer(window, 9, 5, nullptr), 0u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    }).join();
    EXPECT_EQ(ticks.load(), 3);
    EXPECT_EQ(ticksAfterDestroy.load(), 0);
}

TEST(TimerTest, TimersTickUnderQtsEventLoopOnTheGuiThread) {
    int ticks = 0;
    UINT_PTR threadTimerId = 0;
    int threadTicks = 0;
    // The timer callback is a lambda without captures, so it reaches the counter through this
    // static pointer.
    static int *s_threadTicks;
    s_threadTicks = &threadTicks;
    Handler handler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // On the fourth tick of id 100 the timer is killed and the loop asked to end with 5, which
        // exec returns.
        if (message == WM_TIMER && wParam == 100 && ++ticks == 4) {
            KillTimer(window, 100);
            PostQuitMessage(5);
        }
        return DefWindowProc(window, message, wParam, lParam);
    };
    HWND window = MakeWindow(&handler);
    SetTimer(window, 100, 10, nullptr);
    // With no window, the id 0 passed is ignored, SetTimer returns an id of its own, and each tick
    // calls the callback.
    threadTimerId = SetTimer(nullptr, 0, 5, [](HWND, UINT, UINT_PTR, DWORD) { ++*s_threadTicks; });
    EXPECT_NE(threadTimerId, 0u);
    EXPECT_EQ(QCoreApplication::exec(), 5);
    EXPECT_EQ(ticks, 4);
    EXPECT_GE(threadTicks, 2);  // a thread timer calls its callback
    KillTimer(nullptr, threadTimerId);
    DestroyWindow(window);
}

}  // namespace
}  // namespace vex::ui::test
