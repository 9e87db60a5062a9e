// SendMessage across threads: blocking, results, nested sends that must not deadlock, the
// pumping join, and senders released when their target goes away.
#include <gtest/gtest.h>
#include <platform/base/errors.h>
#include <platform/base/handles.h>
#include <platform/base/sync.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/thread.h>
#include <platform/ui/ui_errors.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include "test_windows.h"

namespace vex::ui::test {
namespace {

constexpr UINT kDouble = WM_APP + 1;
constexpr UINT kPing = WM_APP + 2;
constexpr UINT kPong = WM_APP + 3;

TEST(SendMessageTest, CrossThreadSendBlocksAndReturnsTheHandlersResult) {
    std::atomic<DWORD> handledOn{0};
    WindowThread worker([&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message != kDouble) return DefWindowProc(window, message, wParam, lParam);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        handledOn = CurrentThreadId();
        return static_cast<LRESULT>(wParam * 2 + static_cast<WPARAM>(lParam));
    });
    // From the GUI thread (waiting inside Qt's loop) and from a plain thread (no Qt at all).
    for (const bool fromGuiThread : {true, false}) {
        SCOPED_TRACE(fromGuiThread ? "from the GUI thread" : "from a worker");
        LRESULT result = 0;
        std::chrono::steady_clock::duration took{};
        auto send = [&] {
            const auto start = std::chrono::steady_clock::now();
            result = SendMessage(worker.Window(), kDouble, 20, 2);
            took = std::chrono::steady_clock::now() - start;
        };
        if (fromGuiThread) {
            send();
        } else {
            std::thread(send).join();
        }
        EXPECT_EQ(result, 42);
        EXPECT_GE(took, std::chrono::milliseconds(50));
        EXPECT_EQ(handledOn.load(), worker.ThreadId());
    }
    // A result that needs all 64 bits survives the trip.
    const LPARAM big = static_cast<LPARAM>(0x123456789ABCDEF0ull & 0x7FFFFFFFFFFFFFFFull);
    WindowThread echo([](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        return message == kPing ? lParam : DefWindowProc(window, message, wParam, lParam);
    });
    EXPECT_EQ(SendMessage(echo.Window(), kPing, 0, big), big);
}

// Each thread sends to the other's window from inside its own handler and at the same time:
// every send must be served while its target is itself blocked sending.
TEST(SendMessageTest, ThreadsSendingToEachOtherNeverDeadlock) {
    constexpr int kRounds = 1000;
    HWND windows[2] = {nullptr, nullptr};
    std::latch created(2);
    HANDLE finished = CreateSemaphore(nullptr, 0, 2, nullptr);
    HANDLE release = CreateSemaphore(nullptr, 0, 2, nullptr);
    std::atomic<int> failures{0};
    auto body = [&](int self) {
        Handler handler = [&, self](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
            if (message == kPing) {
                // Nested: answer by asking the sender, which is blocked in its own send.
                return SendMessage(windows[1 - self], kPong, wParam, 0) + 1;
            }
            if (message == kPong) return static_cast<LRESULT>(wParam * 10);
            return DefWindowProc(window, message, wParam, lParam);
        };
        windows[self] = MakeWindow(&handler);
        created.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i) {
            const LRESULT got = SendMessage(windows[1 - self], kPing, static_cast<WPARAM>(i), 0);
            if (got != static_cast<LRESULT>(i) * 10 + 1) ++failures;
        }
        ReleaseSemaphore(finished, 1, nullptr);
        // Keep serving the other thread until both are done.
        while (MsgWaitForMultipleObjects(1, &release, FALSE, INFINITE, 0) != WAIT_OBJECT_0) {
        }
        DestroyWindow(windows[self]);
    };
    std::thread first(body, 0);
    std::thread second(body, 1);
    WaitForSingleObject(finished, INFINITE);
    WaitForSingleObject(finished, INFINITE);
    ReleaseSemaphore(release, 2, nullptr);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    for (HANDLE h : {finished, release}) CloseHandle(h);
}

// Under Qt's event loop, a handler that sends to a worker is served back by the worker (a
// nested send into the blocked GUI thread), over and over.
TEST(SendMessageTest, NestedSendsThroughQtsEventLoop) {
    HWND guiWindow = nullptr;
    WindowThread worker([&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kPing) return SendMessage(guiWindow, kPong, wParam, 0) + 1;
        return DefWindowProc(window, message, wParam, lParam);
    });
    int rounds = 0;
    bool allRight = true;
    Handler handler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kPong) return static_cast<LRESULT>(wParam * 2);
        if (message == kDouble) {
            allRight = allRight && SendMessage(worker.Window(), kPing, wParam, 0) ==
                                       static_cast<LRESULT>(wParam * 2 + 1);
            if (++rounds < 200) {
                PostMessage(window, kDouble, wParam + 1, 0);
            } else {
                PostQuitMessage(0);
            }
            return LRESULT{0};
        }
        return DefWindowProc(window, message, wParam, lParam);
    };
    guiWindow = MakeWindow(&handler);
    PostMessage(guiWindow, kDouble, 1, 0);
    QCoreApplication::exec();
    EXPECT_EQ(rounds, 200);
    EXPECT_TRUE(allRight);
    DestroyWindow(guiWindow);
}

// The joining thread keeps serving a worker that sends to it while it is being joined.
TEST(SendMessageTest, PumpingJoinServesAWorkerThatSendsWhileJoined) {
    for (const bool joinOnGuiThread : {true, false}) {
        SCOPED_TRACE(joinOnGuiThread ? "joined on the GUI thread" : "joined on a worker");
        std::atomic<int> total{0};
        auto joiner = [&, joinOnGuiThread] {
            Handler handler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
                if (message != kPing) return DefWindowProc(window, message, wParam, lParam);
                total += static_cast<int>(wParam);
                return static_cast<LRESULT>(wParam + 1);
            };
            HWND target = MakeWindow(&handler);
            std::atomic<int> answered{0};
            UiThread worker([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // join first
                for (WPARAM i = 1; i <= 100; ++i) {
                    if (SendMessage(target, kPing, i, 0) == static_cast<LRESULT>(i + 1)) {
                        ++answered;
                    }
                }
            });
            if (!joinOnGuiThread) PostQuitMessage(3);  // met during the join: kept for later
            worker.JoinPumping();
            EXPECT_EQ(answered.load(), 100);
            DestroyWindow(target);
            if (!joinOnGuiThread) {
                MSG msg;
                EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE);
                EXPECT_EQ(msg.wParam, 3u);
            }
        };
        if (joinOnGuiThread) {
            joiner();
        } else {
            std::thread(joiner).join();
        }
        EXPECT_EQ(total.load(), 5050);
    }
}

TEST(SendMessageTest, SendToAMissingOrDestroyedWindowReturnsZeroWithInvalidHandle) {
    Handler handler;
    HWND window = MakeWindow(&handler);
    ASSERT_TRUE(IsWindow(window));
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(IsWindow(window));

    SetLastError(0);
    EXPECT_EQ(SendMessage(window, kPing, 1, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    SetLastError(0);
    EXPECT_EQ(SendMessage(reinterpret_cast<HWND>(0x7777), kPing, 1, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(PostMessage(window, kPing, 1, 2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(DestroyWindow(window));
}

// A sender blocked on a window is released when the window's thread destroys the window
// before handling the message, and when the thread ends with its messages unhandled.
TEST(SendMessageTest, SenderBlockedOnAWindowIsReleasedWhenItGoes) {
    enum class Ending { DestroyWindow, ThreadEnds };
    for (const Ending ending : {Ending::DestroyWindow, Ending::ThreadEnds}) {
        SCOPED_TRACE(ending == Ending::DestroyWindow ? "window destroyed" : "thread ended");
        HWND window = nullptr;
        std::atomic<bool> handled{false};
        HANDLE created = CreateSemaphore(nullptr, 0, 1, nullptr);
        HANDLE senderBlocked = CreateSemaphore(nullptr, 0, 1, nullptr);
        Handler handler = [&](HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
            if (message == kPing) handled = true;
            return DefWindowProc(w, message, wParam, lParam);
        };
        std::thread owner([&] {
            window = MakeWindow(&handler);
            ReleaseSemaphore(created, 1, nullptr);
            // Busy with something else (not handling messages) while the send arrives.
            WaitForSingleObject(senderBlocked, INFINITE);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            if (ending == Ending::DestroyWindow) DestroyWindow(window);
        });
        WaitForSingleObject(created, INFINITE);
        std::atomic<LRESULT> result{-1};
        std::atomic<DWORD> error{0};
        std::thread sender([&] {
            ReleaseSemaphore(senderBlocked, 1, nullptr);
            SetLastError(0);
            result = SendMessage(window, kPing, 0, 0);
            error = GetLastError();
        });
        sender.join();
        owner.join();
        EXPECT_EQ(result.load(), 0);
        EXPECT_EQ(error.load(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        EXPECT_FALSE(handled.load());
        EXPECT_FALSE(IsWindow(window));
        CloseHandle(created);
        CloseHandle(senderBlocked);
    }
}

TEST(SendMessageTest, OnlyTheOwningThreadDestroysAWindow) {
    WindowThread worker([](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        return DefWindowProc(window, message, wParam, lParam);
    });
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(worker.Window()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(IsWindow(worker.Window()));
    // WM_CLOSE sent across makes the owner destroy it (the default handling).
    SendMessage(worker.Window(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(worker.Window()));
}

TEST(SendMessageTest, InSendMessageTellsASentMessageFromADirectCall) {
    std::atomic<int> crossThread{-1};
    WindowThread worker([&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kPing) crossThread = InSendMessage();
        return DefWindowProc(window, message, wParam, lParam);
    });
    SendMessage(worker.Window(), kPing, 0, 0);
    EXPECT_EQ(crossThread.load(), TRUE);
    int direct = -1;
    Handler handler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kPing) direct = InSendMessage();
        return DefWindowProc(window, message, wParam, lParam);
    };
    HWND own = MakeWindow(&handler);
    SendMessage(own, kPing, 0, 0);
    EXPECT_EQ(direct, FALSE);
    DestroyWindow(own);
}

}  // namespace
}  // namespace vex::ui::test
