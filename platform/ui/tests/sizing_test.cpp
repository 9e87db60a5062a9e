// Hit tests, the move/size loop of frameless windows with WM_SIZING and WM_GETMINMAXINFO,
// deferred moves, and system events for the top-level windows.
#include <gtest/gtest.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/system_events.h>
#include <platform/ui/thread.h>
#include <platform/ui/window_geometry.h>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "test_windows.h"

namespace vex::ui::test {
namespace {

bool Same(const RECT &a, const RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

RECT WindowRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

// Mouse events as the window system gives them to the window's widget, at screen points.
void Mouse(HWND window, QEvent::Type type, POINT screen, Qt::MouseButtons buttons) {
    QWidget *widget = WidgetOf(window);
    const RECT rect = WindowRect(window);
    const QPointF local(screen.x - rect.left, screen.y - rect.top);
    const QPointF global(screen.x, screen.y);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void Drag(HWND window, POINT from, POINT to) {
    Mouse(window, QEvent::MouseButtonPress, from, Qt::LeftButton);
    const POINT middle{(from.x + to.x) / 2, (from.y + to.y) / 2};
    Mouse(window, QEvent::MouseMove, middle, Qt::LeftButton);
    Mouse(window, QEvent::MouseMove, to, Qt::LeftButton);
    Mouse(window, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// A frameless sizeable window that keeps a 3:2 picture (the height follows the width), is at
// least 180x120, and is moved by its top 20 pixels.
struct PictureWindow {
    std::vector<WPARAM> sizingEdges;
    int entered = 0, exited = 0, clientClicks = 0;
    Handler handler = [this](HWND self, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        switch (message) {
            case WM_SIZING: {
                sizingEdges.push_back(wParam);
                auto *rect = reinterpret_cast<RECT *>(lParam);
                rect->bottom = rect->top + (rect->right - rect->left) * 2 / 3;
                return TRUE;
            }
            case WM_GETMINMAXINFO:
                reinterpret_cast<MINMAXINFO *>(lParam)->ptMinTrackSize = POINT{180, 120};
                return 0;
            case WM_NCHITTEST: {
                const LRESULT hit = DefWindowProc(self, message, wParam, lParam);
                const RECT rect = WindowRect(self);
                if (hit == HTCLIENT && GET_Y_LPARAM(lParam) < rect.top + 20) return HTCAPTION;
                return hit;
            }
            case WM_ENTERSIZEMOVE:
                ++entered;
                return 0;
            case WM_EXITSIZEMOVE:
                ++exited;
                return 0;
            case WM_LBUTTONDOWN:
                ++clientClicks;
                return 0;
            default:
                return DefWindowProc(self, message, wParam, lParam);
        }
    };
    HWND window = MakeWindow(&handler, nullptr, WS_POPUP | WS_THICKFRAME | WS_VISIBLE,
                             RECT{100, 100, 400, 300});
    ~PictureWindow() { DestroyWindow(window); }
};

TEST(SizingTest, HitTestsOfAFramelessSizeableWindow) {
    PictureWindow picture;
    const RECT r = WindowRect(picture.window);
    ASSERT_TRUE(Same(r, RECT{100, 100, 400, 300}));
    const int frame = GetSystemMetrics(SM_CXFRAME);
    struct Case {
        LONG x, y;
        LRESULT hit;
    };
    const Case cases[] = {
        {r.left, r.top + 100, HTLEFT},
        {r.right - 1, r.top + 100, HTRIGHT},
        {r.left + 150, r.top, HTTOP},
        {r.left + 150, r.bottom - 1, HTBOTTOM},
        {r.left, r.top, HTTOPLEFT},
        {r.right - 1, r.bottom - 1, HTBOTTOMRIGHT},
        {r.right - 10, r.top + 1, HTTOPRIGHT},
        {r.left + 1, r.bottom - 10, HTBOTTOMLEFT},
        {r.left + frame, r.top + 100, HTCLIENT},  // just inside the border
        {r.left + 150, r.top + 10, HTCAPTION},    // the handler's own code
        {r.left + 150, r.top + 100, HTCLIENT},
        {r.left - 1, r.top + 100, HTNOWHERE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(SendMessage(picture.window, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y)), c.hit);
    }
    // A framed window has no sizing border of its own: the window system's is outside it.
    Handler plain;
    HWND framed = MakeWindow(&plain, nullptr, WS_OVERLAPPEDWINDOW, RECT{0, 0, 200, 100});
    EXPECT_EQ(SendMessage(framed, WM_NCHITTEST, 0, MAKELPARAM(0, 0)), HTCLIENT);
    DestroyWindow(framed);

    // The mouse over an edge shows the sizing cursor; inside, the arrow.
    Mouse(picture.window, QEvent::MouseMove, POINT{r.left + 1, r.top + 100}, Qt::NoButton);
    EXPECT_EQ(WidgetOf(picture.window)->cursor().shape(), Qt::SizeHorCursor);
    Mouse(picture.window, QEvent::MouseMove, POINT{r.right - 2, r.bottom - 2}, Qt::NoButton);
    EXPECT_EQ(WidgetOf(picture.window)->cursor().shape(), Qt::SizeFDiagCursor);
    Mouse(picture.window, QEvent::MouseMove, POINT{r.left + 150, r.top + 100}, Qt::NoButton);
    EXPECT_EQ(WidgetOf(picture.window)->cursor().shape(), Qt::ArrowCursor);
}

TEST(SizingTest, DraggingEdgesSizesThroughWmSizingAndTheCaptionCodeMoves) {
    PictureWindow picture;
    // Bottom-right corner 50 right and 10 down: the handler makes the height follow the width.
    Drag(picture.window, POINT{399, 299}, POINT{449, 309});
    EXPECT_TRUE(Same(WindowRect(picture.window), RECT{100, 100, 450, 333}));
    ASSERT_FALSE(picture.sizingEdges.empty());
    EXPECT_EQ(picture.sizingEdges.back(), WMSZ_BOTTOMRIGHT);
    EXPECT_EQ(picture.entered, 1);
    EXPECT_EQ(picture.exited, 1);
    EXPECT_EQ(picture.clientClicks, 0);  // the press was on the border, not the client area

    // The left edge dragged far right: the minimum width holds with the right edge in place,
    // then the handler sets the height.
    picture.sizingEdges.clear();
    Drag(picture.window, POINT{100, 200}, POINT{400, 200});
    EXPECT_EQ(picture.sizingEdges.back(), WMSZ_LEFT);
    EXPECT_TRUE(Same(WindowRect(picture.window), RECT{270, 100, 450, 220}));

    // The caption code moves the window; the size stays.
    Drag(picture.window, POINT{300, 110}, POINT{330, 150});
    EXPECT_TRUE(Same(WindowRect(picture.window), RECT{300, 140, 480, 260}));
    EXPECT_EQ(picture.entered, 3);
    EXPECT_EQ(picture.exited, 3);

    // A press in the client area is the window's own.
    Drag(picture.window, POINT{380, 200}, POINT{390, 210});
    EXPECT_EQ(picture.clientClicks, 1);
    EXPECT_TRUE(Same(WindowRect(picture.window), RECT{300, 140, 480, 260}));

    // The window going away in the middle of a drag ends the loop safely.
    Mouse(picture.window, QEvent::MouseButtonPress, POINT{479, 259}, Qt::LeftButton);
    DestroyWindow(picture.window);
    Handler plain;
    HWND other = MakeWindow(&plain, nullptr, WS_POPUP | WS_VISIBLE, RECT{0, 0, 50, 50});
    Mouse(other, QEvent::MouseMove, POINT{10, 10}, Qt::LeftButton);
    Mouse(other, QEvent::MouseButtonRelease, POINT{10, 10}, Qt::NoButton);
    EXPECT_TRUE(Same(WindowRect(other), RECT{0, 0, 50, 50}));
    DestroyWindow(other);
}

// The program's own sizes keep a sizeable or overlapped top-level window within its track
// sizes; popups without a sizing frame and child windows take any size.
TEST(SizingTest, SetWindowPosKeepsSizeableWindowsWithinTheirTrackSizes) {
    PictureWindow picture;
    SetWindowPos(picture.window, nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_TRUE(Same(WindowRect(picture.window), RECT{100, 100, 280, 220}));
    Handler plain;
    HWND popup = MakeWindow(&plain, nullptr, WS_POPUP, RECT{0, 0, 100, 100});
    HWND child = MakeWindow(&plain, picture.window, WS_CHILD, RECT{0, 0, 100, 100});
    MoveWindow(popup, 0, 0, 20, 10, TRUE);
    MoveWindow(child, 0, 0, 20, 10, TRUE);
    RECT client;
    GetClientRect(popup, &client);
    EXPECT_EQ(client.right, 20);
    GetClientRect(child, &client);
    EXPECT_EQ(client.right, 20);
    DestroyWindow(popup);
}

// A WM_SETCURSOR handler that sets its own cursor (as for a link) keeps it; the default would
// put the arrow there.
TEST(SizingTest, AWmSetCursorHandlersCursorStays) {
    int asked = 0;
    Handler hand = [&](HWND self, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_SETCURSOR && LOWORD(static_cast<DWORD_PTR>(lParam)) == HTCLIENT) {
            ++asked;
            EXPECT_EQ(reinterpret_cast<HWND>(wParam), self);
            SetWindowCursor(WindowUnderMouse(), QCursor(Qt::PointingHandCursor));
            return TRUE;
        }
        return DefWindowProc(self, message, wParam, lParam);
    };
    HWND link = MakeWindow(&hand, nullptr, WS_POPUP | WS_VISIBLE, RECT{10, 10, 110, 30});
    Mouse(link, QEvent::MouseMove, POINT{20, 20}, Qt::NoButton);
    EXPECT_EQ(WindowUnderMouse(), link);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(WidgetOf(link)->cursor().shape(), Qt::PointingHandCursor);
    DestroyWindow(link);
    EXPECT_EQ(WindowUnderMouse(), nullptr);
    EXPECT_FALSE(SetWindowCursor(link, QCursor(Qt::ArrowCursor)));
}

// A child covering a frameless window (its view) leaves the window's sizing border working:
// there the mouse is the top-level window's, as the platform's border lies outside children.
TEST(SizingTest, TheBorderOfAFramelessWindowWorksOverAChildCoveringIt) {
    PictureWindow picture;
    int viewClicks = 0;
    Handler viewHandler = [&](HWND self, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_LBUTTONDOWN) ++viewClicks;
        return DefWindowProc(self, message, wParam, lParam);
    };
    HWND view =
        MakeWindow(&viewHandler, picture.window, WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 200});
    Mouse(view, QEvent::MouseMove, POINT{100, 200}, Qt::NoButton);
    EXPECT_EQ(WidgetOf(view)->cursor().shape(), Qt::SizeHorCursor);
    Drag(view, POINT{100, 200}, POINT{70, 200});  // the left edge, 30 further left
    EXPECT_EQ(picture.sizingEdges.back(), WMSZ_LEFT);
    EXPECT_TRUE(Same(WindowRect(picture.window), RECT{70, 100, 400, 320}));
    EXPECT_EQ(viewClicks, 0);
    Mouse(view, QEvent::MouseButtonPress, POINT{200, 200}, Qt::LeftButton);
    Mouse(view, QEvent::MouseButtonRelease, POINT{200, 200}, Qt::NoButton);
    EXPECT_EQ(viewClicks, 1);
    EXPECT_EQ(WidgetOf(view)->cursor().shape(), Qt::ArrowCursor);
}

// A picture dragged by its client area: the view's button-down handler hands the press on as
// the caption's, as a picture window does; framed windows too are moved by the layer's loop
// where the window system cannot move them (here, the offscreen platform).
TEST(SizingTest, AClickOnTheViewPassedOnAsTheCaptionsMovesTheWindow) {
    for (const DWORD style :
         {WS_POPUP | WS_THICKFRAME | WS_VISIBLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE}) {
        SCOPED_TRACE(style);
        Handler frameHandler;
        HWND frame = MakeWindow(&frameHandler, nullptr, style, RECT{100, 100, 400, 300});
        Handler viewHandler = [frame](HWND self, UINT message, WPARAM wParam,
                                      LPARAM lParam) -> LRESULT {
            if (message == WM_LBUTTONDOWN) {
                POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                ClientToScreen(self, &at);
                SendMessage(frame, WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION),
                            MAKELPARAM(at.x, at.y));
                return 0;
            }
            return DefWindowProc(self, message, wParam, lParam);
        };
        HWND view = MakeWindow(&viewHandler, frame, WS_CHILD | WS_VISIBLE, RECT{10, 10, 290, 190});
        Drag(view, POINT{200, 200}, POINT{150, 260});
        EXPECT_TRUE(Same(WindowRect(frame), RECT{50, 160, 350, 360}));
        DestroyWindow(frame);
    }
}

// A framed window is sized by the window system (here: its widget resized directly, as the
// window system does); WM_SIZING comes as the size arrives and the handler's rectangle is
// applied right after.
TEST(SizingTest, AFramedWindowSizedByTheWindowSystemGetsWmSizingAfterTheFact) {
    PictureWindow picture;
    Handler &inner = picture.handler;
    Handler framedHandler = [&inner](HWND self, UINT message, WPARAM wParam, LPARAM lParam) {
        return message == WM_NCHITTEST ? DefWindowProc(self, message, wParam, lParam)
                                       : inner(self, message, wParam, lParam);
    };
    HWND framed = MakeWindow(&framedHandler, nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                             RECT{50, 60, 350, 260});
    QWidget *widget = WidgetOf(framed);
    ASSERT_NE(widget, nullptr);
    widget->resize(420, 100);
    EXPECT_EQ(picture.sizingEdges, std::vector<WPARAM>{WMSZ_BOTTOMRIGHT});
    EXPECT_TRUE(Same(WindowRect(framed), RECT{50, 60, 470, 340}));
    widget->resize(450, 280);  // only wider: the right edge
    EXPECT_EQ(picture.sizingEdges.back(), WMSZ_RIGHT);
    EXPECT_TRUE(Same(WindowRect(framed), RECT{50, 60, 500, 360}));
    widget->resize(100, 300);  // below the minimum track size
    EXPECT_TRUE(Same(WindowRect(framed), RECT{50, 60, 230, 180}));
    EXPECT_EQ(picture.entered, 1);
    // The end of the burst is guessed from a pause in the sizes.
    for (int i = 0; i < 100 && picture.exited == 0; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(picture.exited, 1);
    // The layer's own moves are not the window system's: no WM_SIZING for them.
    const auto edges = picture.sizingEdges.size();
    SetWindowPos(framed, nullptr, 0, 0, 200, 150, SWP_NOZORDER);
    EXPECT_EQ(picture.sizingEdges.size(), edges);
    DestroyWindow(framed);
}

TEST(WindowGeometryTest, DeferredMovesHappenTogetherAndABadWindowSpoilsTheBatch) {
    Handler handler;
    HWND parent = MakeWindow(&handler, nullptr, WS_POPUP, RECT{0, 0, 300, 200});
    HWND first = MakeWindow(&handler, parent, WS_CHILD, RECT{0, 0, 10, 10});
    HWND second = MakeWindow(&handler, parent, WS_CHILD, RECT{0, 0, 10, 10});

    HDWP batch = BeginDeferWindowPos(2);
    batch = DeferWindowPos(batch, first, nullptr, 5, 6, 50, 20, 0x244);
    batch = DeferWindowPos(batch, second, nullptr, 60, 6, 70, 20, SWP_NOZORDER);
    ASSERT_NE(batch, nullptr);
    EXPECT_TRUE(Same(WindowRect(first), RECT{0, 0, 10, 10}));  // nothing moved yet
    EXPECT_TRUE(EndDeferWindowPos(batch));
    EXPECT_TRUE(Same(WindowRect(first), RECT{5, 6, 55, 26}));
    EXPECT_TRUE(Same(WindowRect(second), RECT{60, 6, 130, 26}));
    EXPECT_TRUE(IsWindowVisible(first));  // 0x244 includes SWP_SHOWWINDOW

    HWND gone = MakeWindow(&handler, parent, WS_CHILD, RECT{0, 0, 10, 10});
    DestroyWindow(gone);
    batch = BeginDeferWindowPos(2);
    batch = DeferWindowPos(batch, first, nullptr, 0, 0, 1, 1, 0);
    EXPECT_EQ(DeferWindowPos(batch, gone, nullptr, 0, 0, 1, 1, 0), nullptr);
    EXPECT_TRUE(Same(WindowRect(first), RECT{5, 6, 55, 26}));
    EXPECT_FALSE(EndDeferWindowPos(nullptr));

    EXPECT_TRUE(RedrawWindow(parent, nullptr, nullptr,
                             RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW));
    EXPECT_FALSE(RedrawWindow(gone, nullptr, nullptr, RDW_INVALIDATE));
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXEDGE), 2);
    EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), 16);
    DestroyWindow(parent);
}

TEST(SystemEventsTest, TopLevelWindowsOfEveryThreadGetThemAndOthersDoNot) {
    std::vector<std::pair<HWND, UINT>> seen;
    std::mutex lock;
    Handler record = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_POWERBROADCAST || message == WM_DEVICECHANGE) {
            std::lock_guard guard(lock);
            seen.emplace_back(window, message);
            return message == WM_POWERBROADCAST && wParam == PBT_APMQUERYSUSPEND
                       ? BROADCAST_QUERY_DENY
                       : TRUE;
        }
        return DefWindowProc(window, message, wParam, lParam);
    };
    HWND top = MakeWindow(&record, nullptr, WS_POPUP);
    HWND child = MakeWindow(&record, top, WS_CHILD);
    HWND messageOnly = MakeWindow(&record);
    WindowThread worker(record);  // a message-only window on a worker: not a top-level one
    HWND workerTop = nullptr;
    SendMessage(worker.Window(), WM_NULL, 0, 0);
    UiThread owner([&] {
        workerTop = MakeWindow(&record, nullptr, WS_POPUP);
        MSG msg;
        while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
    });
    while (!workerTop) HandleSentMessages();

    // From a third thread, as the device and power code calls it.
    std::vector<LRESULT> results;
    UiThread notifier(
        [&] { results = SendToTopLevelWindows(WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0); });
    notifier.JoinPumping();
    std::vector<HWND> reached;
    {
        std::lock_guard guard(lock);
        for (const auto &[window, message] : seen) reached.push_back(window);
    }
    EXPECT_NE(std::find(reached.begin(), reached.end(), top), reached.end());
    EXPECT_NE(std::find(reached.begin(), reached.end(), workerTop), reached.end());
    EXPECT_EQ(std::find(reached.begin(), reached.end(), child), reached.end());
    EXPECT_EQ(std::find(reached.begin(), reached.end(), messageOnly), reached.end());
    EXPECT_EQ(std::find(reached.begin(), reached.end(), worker.Window()), reached.end());
    EXPECT_NE(std::find(results.begin(), results.end(), BROADCAST_QUERY_DENY), results.end());

    EXPECT_GE(PostToTopLevelWindows(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0), 2);
    MSG msg;
    while (PeekMessage(&msg, top, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), std::pair{top, WM_DEVICECHANGE}), 1);
    }
    PostThreadMessage(owner.Id(), WM_QUIT, 0, 0);
    owner.JoinPumping();
    DestroyWindow(top);
    DestroyWindow(messageOnly);
}

}  // namespace
}  // namespace vex::ui::test
