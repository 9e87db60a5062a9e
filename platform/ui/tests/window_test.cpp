// Window life and the messages a widget-backed window gets from Qt: size, move, paint, mouse,
// keys, focus, close.
#include <gtest/gtest.h>
#include <platform/base/errors.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/paint.h>
#include <platform/ui/ui_errors.h>
#include <platform/ui/window.h>

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <thread>
#include <vector>

#include "test_windows.h"

namespace vex::ui::test {
namespace {

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Seen &) const = default;
};

// Runs Qt's loop for a while, so queued widget work and events happen.
void ProcessQtEvents(std::chrono::milliseconds time = std::chrono::milliseconds(50)) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

std::vector<Seen> Only(const std::vector<Seen> &seen, std::initializer_list<UINT> kinds) {
    std::vector<Seen> kept;
    for (const Seen &s : seen) {
        for (UINT kind : kinds) {
            if (s.message == kind) kept.push_back(s);
        }
    }
    return kept;
}

// Checks the order and parameters of the messages a window gets while it is created, moved,
// resized and destroyed, and that its child goes with it.
TEST(WindowTest, CreationAndDestructionMessagesInOrder) {
    std::vector<Seen> seen;
    HWND child = nullptr;
    std::vector<UINT> destroyOrder;
    // The child records 2 and the parent records 1 in the shared destroyOrder, so the vector shows
    // whose WM_DESTROY came first.
    Handler childHandler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_DESTROY) destroyOrder.push_back(2);
        return DefWindowProc(window, message, wParam, lParam);
    };
    Handler handler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // The creation messages carry a pointer to the creation parameters: not compared.
        const bool creating = message == WM_CREATE || message == WM_NCCREATE;
        // Creation messages have their lParam zeroed before recording, because that pointer
        // differs on every run and would break the vector comparison below.
        seen.push_back({message, wParam, creating ? 0 : lParam});
        if (message == WM_CREATE) {
            auto *create = reinterpret_cast<CREATESTRUCTW *>(lParam);
            // 200 and 100 come from RECT{10, 20, 210, 120} through MakeWindow: 210 - 10 and 120 -
            // 20.
            EXPECT_EQ(create->cx, 200);
            EXPECT_EQ(create->cy, 100);
            EXPECT_EQ(std::u16string(create->lpszName), u"test");
            // The child is made inside the parent's WM_CREATE, before the parent's CreateWindowEx
            // has returned, so `child` is set by the time the test reads it.
            child = MakeWindow(&childHandler, window, WS_CHILD, RECT{1, 2, 11, 12});
        }
        if (message == WM_DESTROY) destroyOrder.push_back(1);
        return DefWindowProc(window, message, wParam, lParam);
    };
    // A null parent makes a top-level window instead of MakeWindow's default message-only one.
    HWND window = MakeWindow(&handler, nullptr, WS_OVERLAPPEDWINDOW, RECT{10, 20, 210, 120});
    ASSERT_NE(window, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(child), window);
    // MakeWindow passes nullptr as the menu, which for a child window is its id, hence 0.
    EXPECT_EQ(GetWindowLongPtr(child, GWLP_ID), 0);
    // Only keeps arrival order, so this also checks that WM_SIZE comes before WM_MOVE during
    // creation.
    EXPECT_EQ(Only(seen, {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}),
              (std::vector<Seen>{{WM_NCCREATE, 0, 0},
                                 {WM_CREATE, 0, 0},
                                 {WM_SIZE, SIZE_RESTORED, MAKELPARAM(200, 100)},
                                 {WM_MOVE, 0, MAKELPARAM(10, 20)}}));
    RECT rect;
    // The expected 11 and 22 are the parent's 10, 20 plus the child's 1, 2, so the test expects
    // the parent's client area to start at its window origin.
    ASSERT_TRUE(GetWindowRect(child, &rect));
    EXPECT_EQ(rect.left, 11);  // converted to screen coordinates through the parent
    EXPECT_EQ(rect.top, 22);

    seen.clear();
    // Moving and resizing in one call: here WM_MOVE is expected before WM_SIZE, the reverse of the
    // creation order above.
    ASSERT_TRUE(SetWindowPos(window, nullptr, 30, 40, 300, 150, SWP_NOZORDER));
    EXPECT_EQ(Only(seen, {WM_SIZE, WM_MOVE}),
              (std::vector<Seen>{{WM_MOVE, 0, MAKELPARAM(30, 40)},
                                 {WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 150)}}));
    // The client rect is expected to be the full 300 x 150 passed to SetWindowPos, with nothing
    // taken off for the frame style.
    ASSERT_TRUE(GetClientRect(window, &rect));
    EXPECT_EQ(rect.right, 300);
    EXPECT_EQ(rect.bottom, 150);

    seen.clear();
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_EQ(destroyOrder, (std::vector<UINT>{1, 2}));  // parent first, then children
    // Only WM_DESTROY and WM_NCDESTROY of the parent are compared; both are expected with zero
    // parameters.
    EXPECT_EQ(Only(seen, {WM_DESTROY, WM_NCDESTROY}),
              (std::vector<Seen>{{WM_DESTROY, 0, 0}, {WM_NCDESTROY, 0, 0}}));
    EXPECT_FALSE(IsWindow(child));
    // Lets widget work queued by the destruction run before the next test starts.
    ProcessQtEvents();
}

// Destroying a parent destroys its children; a child owned by another thread gets its
// WM_DESTROY on that thread.
TEST(WindowTest, AChildOfAnotherThreadIsDestroyedOnItsOwnThread) {
    // An empty Handler fails the `*handler` check in HandlerProc, so every message goes to
    // DefWindowProc.
    Handler parentHandler;
    HWND parent = MakeWindow(&parentHandler, nullptr, WS_OVERLAPPEDWINDOW, RECT{0, 0, 100, 100});
    // Atomic because the worker thread writes it and the test thread reads it.
    std::atomic<DWORD> destroyedOn{0};
    HWND child = nullptr;
    Handler childHandler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_DESTROY) destroyedOn = CurrentThreadId();
        return DefWindowProc(window, message, wParam, lParam);
    };
    constexpr UINT kMakeChild = WM_APP + 60;
    // The lambda runs on the worker thread, so the child made there belongs to the worker while
    // its parent belongs to the test thread.
    WindowThread worker([&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kMakeChild) {
            child = MakeWindow(&childHandler, parent, WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10});
        }
        return DefWindowProc(window, message, wParam, lParam);
    });
    // SendMessage to another thread's window waits until that procedure returns, so `child` is
    // already written when the assert reads it.
    SendMessage(worker.Window(), kMakeChild, 0, 0);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(child), parent);
    // The checks that follow expect the worker's child to be gone, and its WM_DESTROY recorded on
    // the worker, by the time this call returns.
    ASSERT_TRUE(DestroyWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(destroyedOn.load(), worker.ThreadId());
    ProcessQtEvents();
}

// A child made without WS_VISIBLE (a dialog control that starts hidden) stays off the screen
// when its parent is shown later; a visible sibling shows with the parent.
TEST(WindowTest, AChildMadeHiddenStaysHiddenWhenItsParentIsShown) {
    // One empty handler serves all three windows, so each of them runs on DefWindowProc alone.
    Handler handler;
    HWND parent = MakeWindow(&handler, nullptr, WS_OVERLAPPEDWINDOW, RECT{0, 0, 100, 100});
    HWND hidden = MakeWindow(&handler, parent, WS_CHILD, RECT{0, 0, 10, 10});
    HWND shown = MakeWindow(&handler, parent, WS_CHILD | WS_VISIBLE, RECT{0, 20, 10, 30});
    // Only the parent is shown; the Qt events processed next let the widgets take their state
    // before it is checked.
    ShowWindow(parent, SW_SHOW);
    ProcessQtEvents();
    // WidgetOf gives the widget behind a window; the asserts guard the dereferences below.
    ASSERT_NE(WidgetOf(hidden), nullptr);
    ASSERT_NE(WidgetOf(shown), nullptr);
    EXPECT_FALSE(WidgetOf(hidden)->isVisible());
    EXPECT_TRUE(WidgetOf(shown)->isVisible());
    // Showing the hidden child on its own makes its widget visible.
    ShowWindow(hidden, SW_SHOW);
    ProcessQtEvents();
    EXPECT_TRUE(WidgetOf(hidden)->isVisible());
    DestroyWindow(parent);
    ProcessQtEvents();
}

TEST(WindowTest, CreateReturningMinusOneGivesNoWindow) {
    HWND created = nullptr;
    bool destroyed = false;
    Handler handler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_CREATE) {
            created = window;
            // Returning -1 from WM_CREATE makes CreateWindowEx return null; the window is still
            // sent WM_DESTROY, as checked below.
            return LRESULT{-1};
        }
        if (message == WM_DESTROY) destroyed = true;
        return DefWindowProc(window, message, wParam, lParam);
    };
    EXPECT_EQ(MakeWindow(&handler), nullptr);
    EXPECT_TRUE(destroyed);
    // The handle captured during WM_CREATE no longer names a window.
    EXPECT_FALSE(IsWindow(created));
    // Cleared first, so the check below sees the error of this call and not a value left over from
    // an earlier one.
    SetLastError(0);
    EXPECT_EQ(
        CreateWindowEx(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    // An unregistered class name must fail with ERROR_CANNOT_FIND_WND_CLASS.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST(WindowTest, WidgetEventsBecomeMessages) {
    std::vector<Seen> seen;
    bool painted = false;
    Handler handler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // WM_PAINT is handled fully and returns without DefWindowProc or recording, so it never
        // shows up in `seen`.
        if (message == WM_PAINT) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            EXPECT_NE(dc, nullptr);
            // A non-null PainterOf shows that the paint DC is backed by a Qt painter.
            EXPECT_NE(PainterOf(dc), nullptr);
            HBRUSH brush = CreateSolidBrush(RGB(200, 30, 60));
            RECT all;
            GetClientRect(window, &all);
            // The test expects FillRect to report exactly 1, not just any non-zero value.
            EXPECT_EQ(FillRect(dc, &all, brush), 1);
            DeleteObject(brush);
            EndPaint(window, &paint);
            painted = true;
            return LRESULT{0};
        }
        // WM_CLOSE is recorded and answered with 0 without DefWindowProc, so the default
        // destruction never happens.
        if (message == WM_CLOSE) {
            seen.push_back({message, wParam, lParam});
            return LRESULT{0};  // refused: the window stays
        }
        seen.push_back({message, wParam, lParam});
        return DefWindowProc(window, message, wParam, lParam);
    };
    HWND window =
        MakeWindow(&handler, nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 120, 90});
    ASSERT_NE(window, nullptr);
    // Qt events must run before the widget is looked up and checked for visibility.
    ProcessQtEvents();
    QWidget *widget = WidgetOf(window);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isVisible());

    // Painting goes through WM_PAINT and the device context.
    InvalidateRect(window, nullptr, TRUE);
    // UpdateWindow paints right away, so `painted` is already true on the next line.
    UpdateWindow(window);
    EXPECT_TRUE(painted);
    const QImage image = widget->grab().toImage();
    // (60, 45) is the centre of the 120 x 90 window.
    EXPECT_EQ(image.pixelColor(60, 45), QColor(200, 30, 60));

    seen.clear();
    // A left press at (12, 34) with Shift held is expected as wParam MK_LBUTTON | MK_SHIFT and
    // lParam MAKELPARAM(12, 34).
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(12, 34), QPointF(12, 34), Qt::LeftButton,
                      Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(widget, &press);
    // A right-button release with no buttons still held gives WM_RBUTTONUP with wParam 0.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(13, 35), QPointF(13, 35),
                        Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    // A key with text gives both WM_KEYDOWN with 'A' and WM_CHAR with 'a', each with lParam 1.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(widget, &key);
    // Escape carries no text, so only a WM_KEYDOWN with VK_ESCAPE is expected and no WM_CHAR.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString());
    QApplication::sendEvent(widget, &escape);
    QCloseEvent close;
    QApplication::sendEvent(widget, &close);
    // sendEvent delivers at once, so all of these messages are already in `seen` without running
    // Qt's loop.
    EXPECT_EQ(Only(seen, {WM_LBUTTONDOWN, WM_RBUTTONUP, WM_KEYDOWN, WM_CHAR, WM_CLOSE}),
              (std::vector<Seen>{{WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(12, 34)},
                                 {WM_RBUTTONUP, 0, MAKELPARAM(13, 35)},
                                 {WM_KEYDOWN, 'A', 1},
                                 {WM_CHAR, 'a', 1},
                                 {WM_KEYDOWN, VK_ESCAPE, 1},
                                 {WM_CLOSE, 0, 0}}));
    EXPECT_TRUE(IsWindow(window));  // WM_CLOSE was refused by the handler

    // Focus: the shown window took it; moving it to a child tells both.
    EXPECT_EQ(GetFocus(), window);
    // A separate record for the child keeps its WM_SETFOCUS apart from the parent's WM_KILLFOCUS.
    std::vector<Seen> childSeen;
    Handler childHandler = [&](HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
        childSeen.push_back({message, wParam, lParam});
        return DefWindowProc(w, message, wParam, lParam);
    };
    HWND child = MakeWindow(&childHandler, window, WS_CHILD | WS_VISIBLE, RECT{0, 0, 20, 20});
    seen.clear();
    // SetFocus returns the window that had focus before, here the parent.
    EXPECT_EQ(SetFocus(child), window);
    ProcessQtEvents();
    EXPECT_EQ(GetFocus(), child);
    // Each focus message names the other window: the parent's WM_KILLFOCUS carries the child and
    // the child's WM_SETFOCUS carries the parent.
    EXPECT_EQ(Only(seen, {WM_KILLFOCUS}),
              (std::vector<Seen>{{WM_KILLFOCUS, reinterpret_cast<WPARAM>(child), 0}}));
    EXPECT_EQ(Only(childSeen, {WM_SETFOCUS}),
              (std::vector<Seen>{{WM_SETFOCUS, reinterpret_cast<WPARAM>(window), 0}}));

    // A size the window system makes reaches the window as WM_SIZE.
    seen.clear();
    // The resize goes straight to the widget, not through SetWindowPos, and reaches the handler
    // only after Qt events run.
    widget->resize(150, 70);
    ProcessQtEvents();
    EXPECT_EQ(Only(seen, {WM_SIZE}),
              (std::vector<Seen>{{WM_SIZE, SIZE_RESTORED, MAKELPARAM(150, 70)}}));

    // The QPointer goes null once the widget is deleted, which shows DestroyWindow removes the
    // widget before it returns.
    QPointer<QWidget> guard = widget;
    DestroyWindow(window);
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(GetFocus(), nullptr);
}

// A visible window made by a worker thread gets its widget on Qt's thread; what the widget
// reports is posted to the worker, whose procedure runs there, and it paints on its own thread.
TEST(WindowTest, WindowOfAnotherThreadHasAWidgetAndGetsItsInput) {
    // Written by the procedure on the maker thread and read by the test thread, hence atomic.
    std::atomic<DWORD> clickThread{0};
    std::atomic<LPARAM> clickAt{0};
    // The worker makes a visible window when asked.
    HWND visible = nullptr;
    // The test thread changes the colour and the maker's WM_PAINT reads it.
    std::atomic<COLORREF> colour{RGB(220, 20, 20)};
    std::atomic<DWORD> paintThread{0};
    Handler visibleHandler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_PAINT) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            HBRUSH brush = CreateSolidBrush(colour);
            // Only the invalid part, rcPaint, is filled, so a full invalidation is needed to
            // recolour the centre.
            FillRect(dc, &paint.rcPaint, brush);
            DeleteObject(brush);
            EndPaint(window, &paint);
            paintThread = CurrentThreadId();
            return LRESULT{0};
        }
        if (message == WM_LBUTTONDOWN) {
            clickThread = CurrentThreadId();
            clickAt = lParam;
        }
        return DefWindowProc(window, message, wParam, lParam);
    };
    constexpr UINT kMake = WM_APP + 40;
    constexpr UINT kDestroy = WM_APP + 41;
    // Runs on the maker thread, so the visible window it makes is owned by that thread.
    Handler makerHandler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kMake) {
            visible =
                MakeWindow(&visibleHandler, nullptr, WS_POPUP | WS_VISIBLE, RECT{5, 5, 65, 45});
        }
        // kDestroy lets the window be destroyed on its owning thread.
        if (message == kDestroy) DestroyWindow(visible);
        return DefWindowProc(window, message, wParam, lParam);
    };
    // The WindowThread constructor waits until the worker has made its window, so maker.Window()
    // is valid right away.
    WindowThread maker(makerHandler);
    // Waits for kMake to be handled, which makes the plain `visible` safe to read here.
    SendMessage(maker.Window(), kMake, 0, 0);
    ASSERT_NE(visible, nullptr);
    ProcessQtEvents();
    QPointer<QWidget> widget = WidgetOf(visible);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isVisible());
    // RECT{5, 5, 65, 45} becomes QRect(5, 5, 60, 40): width 65 - 5 and height 45 - 5.
    EXPECT_EQ(widget->geometry(), QRect(5, 5, 60, 40));

    // Moving the window from its own thread moves the widget.
    SetWindowPos(visible, nullptr, 7, 8, 0, 0, SWP_NOSIZE);  // from here: allowed, posted
    // Lets Qt carry out the move on the widget before its position is checked.
    ProcessQtEvents();
    EXPECT_EQ(widget->geometry().topLeft(), QPoint(7, 8));

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 4), QPointF(3, 4), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The press is sent on Qt's thread while the procedure runs on the maker thread, so the loop
    // below polls for up to 2 s.
    QApplication::sendEvent(widget, &press);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (clickThread == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(clickThread.load(), maker.ThreadId());
    EXPECT_EQ(clickAt.load(), MAKELPARAM(3, 4));

    // WM_PAINT runs on the owning thread, into an image the widget shows.
    auto centreColour = [&] {
        // Samples the centre pixel, (30, 20) for the 60 x 40 widget.
        return widget->grab().toImage().pixelColor(widget->width() / 2, widget->height() / 2);
    };
    auto waitForColour = [&](QColor wanted) {
        // Gives up after 3 s and returns the last colour, so a timeout shows up as a failed
        // comparison and not as a hang.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (centreColour() != wanted && std::chrono::steady_clock::now() < giveUp) {
            ProcessQtEvents(std::chrono::milliseconds(10));
        }
        return centreColour();
    };
    EXPECT_EQ(waitForColour(QColor(220, 20, 20)), QColor(220, 20, 20));
    EXPECT_EQ(paintThread.load(), maker.ThreadId());
    // The colour is changed before invalidating, so the repaint on the maker thread picks up the
    // new value.
    colour = RGB(20, 20, 220);
    InvalidateRect(visible, nullptr, TRUE);  // from any thread
    EXPECT_EQ(waitForColour(QColor(20, 20, 220)), QColor(20, 20, 220));

    // Destroyed through the maker thread, which owns the window.
    SendMessage(maker.Window(), kDestroy, 0, 0);
    ProcessQtEvents();
    EXPECT_TRUE(widget.isNull());  // the widget went with its window
}

}  // namespace
}  // namespace vex::ui::test
