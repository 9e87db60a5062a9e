// The framework classes: message boxes answered by the test hook, CWnd's message map,
// CFrameWnd, and CWinApp's loop with idle processing and PreTranslateMessage.
#include <gtest/gtest.h>
#include <platform/ui/frame_wnd.h>
#include <platform/ui/message_box.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/win_app.h>
#include <platform/ui/wnd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <thread>
#include <vector>

#include "test_windows.h"

namespace vex::ui::test {
namespace {

TEST(MessageBoxTest, TheHookRecordsEachBoxAndGivesTheTestsAnswers) {
    MessageBoxRecorder recorder({IDNO});
    EXPECT_EQ(MessageBox(nullptr, u"Disarm?", u"Vexmora", MB_YESNO | MB_ICONQUESTION), IDNO);
    // Answers used up: each box gets its default button.
    EXPECT_EQ(MessageBox(nullptr, u"Again?", u"Vexmora", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(MessageBox(nullptr, u"Retry?", u"Vexmora", MB_RETRYCANCEL), IDRETRY);
    int fromWorker = 0;
    std::thread([&] {
        fromWorker = MessageBox(nullptr, u"ワーカー", nullptr, MB_OK | MB_ICONEXCLAMATION);
    }).join();
    EXPECT_EQ(fromWorker, IDOK);
    MessageBeep(MB_ICONEXCLAMATION);

    const auto boxes = recorder.Boxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].caption, u"Vexmora");
    EXPECT_EQ(boxes[0].text, u"Disarm?");
    EXPECT_EQ(boxes[0].Buttons(), MB_YESNO);
    EXPECT_EQ(boxes[0].Icon(), MB_ICONQUESTION);
    EXPECT_EQ(boxes[3].text, u"ワーカー");
    EXPECT_EQ(boxes[3].caption, u"Error");  // the platform's caption for a null one
    EXPECT_EQ(boxes[3].Icon(), MB_ICONEXCLAMATION);
    EXPECT_EQ(recorder.Beeps(), (std::vector<UINT>{MB_ICONEXCLAMATION}));
}

TEST(MessageBoxTest, AfxMessageBoxIsOwnedByTheMainWindowAndCaptionedWithTheAppName) {
    CWinApp app(u"VexUtil");
    CWnd main;
    ASSERT_TRUE(main.CreateMessageWindow());
    app.m_pMainWnd = &main;
    MessageBoxRecorder recorder({IDCANCEL});
    EXPECT_EQ(AfxMessageBox(u"text", MB_OKCANCEL), IDCANCEL);
    ASSERT_EQ(recorder.Boxes().size(), 1u);
    EXPECT_EQ(recorder.Boxes()[0].owner, main.m_hWnd);
    EXPECT_EQ(recorder.Boxes()[0].caption, u"VexUtil");
    app.m_pMainWnd = nullptr;
}

constexpr UINT kCustom = WM_APP + 7;
constexpr UINT kCommandPlay = 32781;

class CTestWnd : public CWnd {
public:
    CTestWnd() {
        MapMessage(kCustom, &CTestWnd::OnCustom);
        MapCommand(kCommandPlay, &CTestWnd::OnPlay);
    }
    std::vector<UINT> seen;
    int plays = 0;
    bool refuseCreate = false;

protected:
    int OnCreate(LPCREATESTRUCTW create) override {
        seen.push_back(WM_CREATE);
        return refuseCreate ? -1 : CWnd::OnCreate(create);
    }
    void OnSize(UINT, int cx, int cy) override {
        seen.push_back(WM_SIZE);
        lastSize = {cx, cy};
    }
    void OnTimer(UINT_PTR id) override {
        seen.push_back(WM_TIMER);
        KillTimer(id);
    }
    void OnDestroy() override { seen.push_back(WM_DESTROY); }

private:
    LRESULT OnCustom(WPARAM wParam, LPARAM lParam) { return static_cast<LRESULT>(wParam) * lParam; }
    void OnPlay() { ++plays; }

public:
    SIZE lastSize{};
};

TEST(CWndTest, MessageMapAndHandlersOnOwnAndOtherThreads) {
    CTestWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"test", WS_POPUP, RECT{0, 0, 50, 40}, nullptr, 0));
    EXPECT_EQ(CWnd::FromHandle(wnd.m_hWnd), &wnd);
    EXPECT_EQ(wnd.seen, (std::vector<UINT>{WM_CREATE, WM_SIZE}));
    EXPECT_EQ(wnd.lastSize.cx, 50);
    EXPECT_EQ(wnd.SendMessage(kCustom, 6, 7), 42);
    // From another thread the handler still runs here, and the result goes back.
    LRESULT fromWorker = 0;
    UiThread worker([&] {
        fromWorker = ::SendMessage(wnd.m_hWnd, kCustom, 3, 5);
        ::SendMessage(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(kCommandPlay, 0), 0);
    });
    worker.JoinPumping();
    EXPECT_EQ(fromWorker, 15);
    EXPECT_EQ(wnd.plays, 1);
    wnd.SetTimer(3, 1);
    MSG msg;
    while (GetMessage(&msg, wnd.m_hWnd, WM_TIMER, WM_TIMER) && msg.wParam != 3) {
    }
    DispatchMessage(&msg);
    EXPECT_EQ(wnd.seen.back(), static_cast<UINT>(WM_TIMER));

    const HWND handle = wnd.m_hWnd;
    ASSERT_TRUE(wnd.DestroyWindow());
    EXPECT_EQ(wnd.seen.back(), static_cast<UINT>(WM_DESTROY));
    EXPECT_EQ(wnd.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandle(handle), nullptr);

    CTestWnd refused;
    refused.refuseCreate = true;
    EXPECT_FALSE(refused.CreateMessageWindow());
    EXPECT_EQ(refused.m_hWnd, nullptr);
}

// A CWnd deleted on another thread than its window's leaves the window to the default
// handling: later messages never reach the dead object.
TEST(CWndTest, AnObjectDeletedOffItsThreadIsNeverCalledAgain) {
    auto *wnd = new CTestWnd;
    HWND handle = nullptr;
    WindowThread owner([&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_APP + 50) {
            wnd->CreateMessageWindow();
            handle = wnd->m_hWnd;
        }
        return DefWindowProc(window, message, wParam, lParam);
    });
    SendMessage(owner.Window(), WM_APP + 50, 0, 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(SendMessage(handle, kCustom, 2, 3), 6);
    delete wnd;  // not the window's thread: the window stays
    EXPECT_TRUE(IsWindow(handle));
    EXPECT_EQ(SendMessage(handle, kCustom, 2, 3), 0);
    EXPECT_EQ(CWnd::FromHandle(handle), nullptr);
    SendMessage(handle, WM_CLOSE, 0, 0);  // the default handling destroys it
    EXPECT_FALSE(IsWindow(handle));
}

class CTestFrame : public CFrameWnd {
public:
    explicit CTestFrame(bool *deleted) : deleted_(deleted) {}
    ~CTestFrame() override { *deleted_ = true; }

private:
    bool *deleted_;
};

TEST(CFrameWndTest, TheViewFillsTheClientAreaAndTheFrameDeletesItselfWithItsWindow) {
    bool deleted = false;
    auto *frame = new CTestFrame(&deleted);
    ASSERT_TRUE(frame->Create(nullptr, u"frame", WS_OVERLAPPEDWINDOW, RECT{0, 0, 300, 200}));
    CWnd view;
    ASSERT_TRUE(
        view.Create(nullptr, u"view", WS_VISIBLE, RECT{0, 0, 10, 10}, frame, AFX_IDW_PANE_FIRST));
    frame->MoveWindow(0, 0, 320, 240);
    RECT rect;
    view.GetClientRect(&rect);
    EXPECT_EQ(rect.right, 320);
    EXPECT_EQ(rect.bottom, 240);
    frame->SendMessage(WM_CLOSE);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(view.m_hWnd, nullptr);  // the view went with its frame
}

// An application whose main frame counts idle calls and command updates, eats F5 in
// PreTranslateMessage, and closes itself from the idle work that follows a posted message.
class CTestApp : public CWinApp {
public:
    CTestApp() : CWinApp(u"TestApp") {}
    std::vector<LONG> idleCalls;
    int updates = 0;
    int f5Seen = 0;
    int f6Seen = 0;
    int eaten = 0;
    bool stepDone = false;

    class CMainFrame : public CFrameWnd {
    public:
        explicit CMainFrame(CTestApp &app) : app_(app) {
            MapMessage(WM_IDLEUPDATECMDUI, &CMainFrame::OnIdleUpdate);
            MapMessage(WM_APP + 1, &CMainFrame::OnStep);
        }

    protected:
        void OnTimer(UINT_PTR id) override {
            if (id == 2) DestroyWindow();  // only when idle work never came back
            KillTimer(1);
            // Keys typed into the frame's widget.
            QWidget *widget = WidgetOf(m_hWnd);
            QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
            QKeyEvent f6(QEvent::KeyPress, Qt::Key_F6, Qt::NoModifier);
            QApplication::sendEvent(widget, &f5);
            QApplication::sendEvent(widget, &f6);
            PostMessage(WM_APP + 1);
        }
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == WM_KEYDOWN && wParam == VK_F1 + 4) ++app_.f5Seen;
            if (message == WM_KEYDOWN && wParam == VK_F1 + 5) ++app_.f6Seen;
            return CFrameWnd::WindowProc(message, wParam, lParam);
        }

    private:
        LRESULT OnIdleUpdate(WPARAM, LPARAM) {
            ++app_.updates;
            return 0;
        }
        LRESULT OnStep(WPARAM, LPARAM) {
            app_.stepDone = true;
            return 0;
        }
        CTestApp &app_;
    };

    BOOL InitInstance() override {
        auto *frame = new CMainFrame(*this);
        if (!frame->Create(nullptr, u"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                           RECT{0, 0, 200, 100})) {
            return FALSE;
        }
        m_pMainWnd = frame;
        frame->SetTimer(1, 20);
        frame->SetTimer(2, 5000);
        return TRUE;
    }
    int ExitInstance() override { return 77; }
    BOOL OnIdle(LONG count) override {
        idleCalls.push_back(count);
        const BOOL more = CWinApp::OnIdle(count);
        // Idle again after the posted step: the main window goes, which ends Run.
        if (count == 0 && stepDone && m_pMainWnd) m_pMainWnd->DestroyWindow();
        return more;
    }
    BOOL PreTranslateMessage(MSG *msg) override {
        if (msg->message == WM_KEYDOWN && msg->wParam == VK_F1 + 4) {
            ++eaten;
            return TRUE;
        }
        return CWinApp::PreTranslateMessage(msg);
    }
};

TEST(CWinAppTest, RunDispatchesIdlesAndEndsWhenTheMainWindowGoes) {
    CTestApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.Run(), 77);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(app.eaten, 1);  // F5 went to PreTranslateMessage and no further
    EXPECT_EQ(app.f5Seen, 0);
    EXPECT_EQ(app.f6Seen, 1);  // F6 reached the frame
    // Idle work ran at the start and again after the posted step (which ended the run), each
    // time from count 0 and sending the command updates.
    EXPECT_TRUE(app.stepDone);
    int rounds = 0;
    for (LONG count : app.idleCalls) rounds += count == 0;
    EXPECT_GE(rounds, 2);
    EXPECT_EQ(app.updates, rounds);
}

}  // namespace
}  // namespace vex::ui::test
