// Status bar panes, toolbars from resources, command update and routing, and the frame's
// layout of its bars and view.
#include <gtest/gtest.h>
#include <platform/ui/control_bars.h>
#include <platform/ui/frame_wnd.h>
#include <platform/ui/win_app.h>
#include <platform/ui/window_geometry.h>

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>
#include <map>

#include "bar_resources.h"

namespace vex::ui::test {
namespace {

RECT ItemRect(const CStatusBar &bar, int index) {
    RECT rect;
    bar.GetItemRect(index, &rect);
    return rect;
}
RECT ItemRect(const CToolBar &bar, int index) {
    RECT rect;
    bar.GetItemRect(index, &rect);
    return rect;
}
RECT Placed(const CWnd &wnd) {
    // The window's rectangle in its parent's client coordinates.
    RECT rect;
    wnd.GetWindowRect(&rect);
    POINT origin{0, 0};
    ClientToScreen(::GetParent(wnd.m_hWnd), &origin);
    return RECT{rect.left - origin.x, rect.top - origin.y, rect.right - origin.x,
                rect.bottom - origin.y};
}
bool Same(const RECT &a, const RECT &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A frame the test owns on the stack: it must not delete itself.
class CPlainFrame : public CFrameWnd {
protected:
    void PostNcDestroy() override {}
};

std::shared_ptr<ResourceSet> StatusStrings() {
    auto set = std::make_shared<ResourceSet>();
    set->strings[502] = u"00:00:00";
    set->strings[503] = u"REC";
    set->strings[504] = u"V: 1080i59.94   A: 48000Hz";
    return set;
}

TEST(StatusBarTest, PanesTakeTheirTextsWidthsAndTheMessagePaneStretches) {
    ResourceScope resources(0x7101, StatusStrings());
    CPlainFrame frame;
    ASSERT_TRUE(frame.Create(nullptr, u"frame", WS_OVERLAPPEDWINDOW, RECT{0, 0, 400, 300}));
    CStatusBar bar;
    ASSERT_TRUE(bar.CreateEx(&frame, SBARS_SIZEGRIP));
    const UINT ids[] = {ID_SEPARATOR, 504, 503, 502, 777};
    EXPECT_FALSE(bar.SetIndicators(ids, 5));  // 777 has no string: its pane stays, empty
    ASSERT_EQ(bar.GetCount(), 5);
    frame.RecalcLayout();

    EXPECT_EQ(bar.CommandToIndex(503), 2);
    EXPECT_EQ(bar.CommandToIndex(999), -1);
    EXPECT_EQ(bar.GetItemID(1), 504u);
    EXPECT_EQ(bar.GetItemID(5), ID_SEPARATOR);
    EXPECT_EQ(bar.GetPaneText(3), u"00:00:00");
    EXPECT_EQ(bar.GetPaneText(4), u"");
    UINT id, style;
    int width;
    bar.GetPaneInfo(0, id, style, width);
    EXPECT_EQ(style, SBPS_NOBORDERS | SBPS_STRETCH);
    bar.GetPaneInfo(1, id, style, width);
    EXPECT_EQ(id, 504u);
    EXPECT_EQ(style, SBPS_NORMAL);
    EXPECT_EQ(width,
              QFontMetrics(QApplication::font()).horizontalAdvance("V: 1080i59.94   A: 48000Hz"));

    // Panes follow each other with the gap; the message pane takes what the others leave
    // short of the size grip.
    const int edge = GetSystemMetrics(SM_CXEDGE);
    const int grip = GetSystemMetrics(SM_CXSMICON) + edge;
    RECT client;
    bar.GetClientRect(&client);
    EXPECT_EQ(client.right, 400);
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(ItemRect(bar, i).left, ItemRect(bar, i - 1).right + CStatusBar::kPaneGap);
        bar.GetPaneInfo(i, id, style, width);
        EXPECT_EQ(ItemRect(bar, i).right - ItemRect(bar, i).left, width + 2 * edge);
    }
    EXPECT_EQ(ItemRect(bar, 4).right, 400 - grip);
    EXPECT_EQ(ItemRect(bar, 0).top, 2);
    EXPECT_EQ(ItemRect(bar, 0).bottom, client.bottom);

    // A wider frame widens only the stretching pane.
    const RECT before = ItemRect(bar, 0), fixed = ItemRect(bar, 2);
    frame.MoveWindow(0, 0, 600, 300);
    EXPECT_EQ(ItemRect(bar, 0).right - before.right, 200);
    EXPECT_EQ(ItemRect(bar, 2).right - ItemRect(bar, 2).left, fixed.right - fixed.left);
    EXPECT_EQ(ItemRect(bar, 4).right, 600 - grip);

    // Another pane may stretch instead; with none stretching the panes keep their widths.
    bar.SetPaneInfo(0, ID_SEPARATOR, SBPS_NOBORDERS, 40);
    bar.SetPaneInfo(3, 502, SBPS_STRETCH, 10);
    EXPECT_EQ(ItemRect(bar, 0).right, 40 + 2 * edge);
    EXPECT_EQ(ItemRect(bar, 4).right, 600 - grip);
    bar.SetPaneStyle(3, SBPS_NORMAL);
    EXPECT_LT(ItemRect(bar, 4).right, 600 - grip);

    // Texts; indexes outside the panes are refused, never a crash.
    EXPECT_TRUE(bar.SetPaneText(2, u"録画中"));
    EXPECT_EQ(bar.GetPaneText(2), u"録画中");
    EXPECT_FALSE(bar.SetPaneText(5, u"x"));
    EXPECT_FALSE(bar.SetPaneText(-1, u"x"));
    EXPECT_TRUE(Same(ItemRect(bar, 7), RECT{0, 0, 0, 0}));
    bar.SetPaneInfo(9, 1, 0, 10);
    EXPECT_EQ(bar.GetCount(), 5);
    frame.DestroyWindow();
}

// A strip of three 16x15 images on magenta: image i has a square of its own colour.
QImage ToolStrip() {
    QImage strip(48, 15, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i) {
        for (int y = 4; y < 10; ++y) {
            for (int x = 4; x < 10; ++x) strip.setPixelColor(i * 16 + x, y, colours[i]);
        }
    }
    return strip;
}

std::shared_ptr<ResourceSet> ToolBarResources() {
    auto set = std::make_shared<ResourceSet>();
    set->toolbars[132] = ToolBarTemplate{16, 15, {34001, 0, 34002, 34003}};
    set->bitmaps[132] = PngOf(ToolStrip());
    set->toolbars[133] = ToolBarTemplate{16, 15, {1, 2}};  // no bitmap of its own
    set->strings[34001] = u"Play the file\nPlay";
    set->strings[34002] = u"Step";
    return set;
}

TEST(ToolBarTest, ButtonsFromAResourceSeparatorsAndMissingResources) {
    ResourceScope resources(0x7102, ToolBarResources());
    CPlainFrame frame;
    ASSERT_TRUE(frame.Create(nullptr, u"frame", WS_OVERLAPPEDWINDOW, RECT{0, 0, 700, 300}));
    CToolBar bar;
    ASSERT_TRUE(
        bar.CreateEx(&frame, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS));
    EXPECT_FALSE(bar.LoadToolBar(999));
    EXPECT_FALSE(bar.LoadToolBar(133));
    EXPECT_EQ(bar.GetCount(), 0);
    ASSERT_TRUE(bar.LoadToolBar(132));

    struct Expected {
        UINT id;
        UINT style;
        int image;
        LONG left, right;
    };
    // Buttons are 16x15 images + 7 (23x22), from the left border 4; the separator is 6 wide.
    const Expected expected[] = {{34001, TBBS_BUTTON, 0, 4, 27},
                                 {ID_SEPARATOR, TBBS_SEPARATOR, 6, 27, 33},
                                 {34002, TBBS_BUTTON, 1, 33, 56},
                                 {34003, TBBS_BUTTON, 2, 56, 79}};
    ASSERT_EQ(bar.GetCount(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        UINT id, style;
        int image;
        bar.GetButtonInfo(i, id, style, image);
        EXPECT_EQ(id, expected[i].id);
        EXPECT_EQ(style, expected[i].style);
        EXPECT_EQ(image, expected[i].image);
        const RECT rect = ItemRect(bar, i);
        EXPECT_EQ(rect.left, expected[i].left);
        EXPECT_EQ(rect.right, expected[i].right);
        EXPECT_EQ(rect.bottom - rect.top, 22);
    }
    EXPECT_EQ(bar.CommandToIndex(34003), 3);
    EXPECT_EQ(bar.CommandToIndex(1), -1);
    EXPECT_EQ(bar.CalcFixedLayout(FALSE, TRUE).cy, 22 + 4);

    // Tips: the part of the command's string after the line break, or all of it.
    const std::pair<int, QString> tips[] = {{0, "Play"}, {1, ""}, {2, "Step"}, {3, ""}};
    for (const auto &[index, tip] : tips) {
        const RECT r = ItemRect(bar, index);
        bar.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(r.left + 1, r.top + 1));
        EXPECT_EQ(WidgetOf(bar.m_hWnd)->toolTip(), tip);
    }

    // The first button becomes a 450-pixel separator; the others move along.
    bar.SetButtonInfo(0, 33780, TBBS_SEPARATOR, 450);
    EXPECT_EQ(bar.GetItemID(0), 33780u);
    EXPECT_EQ(ItemRect(bar, 0).right - ItemRect(bar, 0).left, 450);
    EXPECT_EQ(ItemRect(bar, 2).left, 4 + 450 + 6);
    EXPECT_EQ(bar.CalcFixedLayout(FALSE, TRUE).cx, ItemRect(bar, 3).right);

    // Painted: the magenta background is see-through (the bar's face shows), the image not.
    frame.ShowWindow(SW_SHOW);
    frame.RecalcLayout();
    const QImage shot = WidgetOf(bar.m_hWnd)->grab().toImage();
    const RECT button = ItemRect(bar, 2);
    const int imageLeft = button.left + (23 - 16) / 2, imageTop = button.top + (22 - 15) / 2;
    EXPECT_EQ(shot.pixelColor(imageLeft + 6, imageTop + 6), QColor(Qt::green));
    EXPECT_EQ(shot.pixelColor(imageLeft + 1, imageTop + 1),
              QApplication::palette().color(QPalette::Window));
    frame.DestroyWindow();
}

constexpr UINT kToggleView = 32774, kHalfSize = 32775, kFullSize = 32776, kAspect = 32777,
               kPreferences = 32778, kAbout = 0xE140;

class CCommandView : public CWnd {
public:
    CCommandView() { MapCommand(kHalfSize, &CCommandView::OnHalfSize); }
    std::vector<UINT> ran;

private:
    void OnHalfSize() { ran.push_back(kHalfSize); }
};

class CCommandFrame : public CPlainFrame {
public:
    CCommandFrame() {
        MapCommand(kToggleView, &CCommandFrame::OnToggle);
        MapCommand(kHalfSize, &CCommandFrame::OnHalfSize);  // the view's comes first
        MapCommand(kFullSize, &CCommandFrame::OnFullSize);
        MapUpdateCommand(kFullSize, &CCommandFrame::OnUpdateFullSize);
        MapUpdateCommand(kAspect, &CCommandFrame::OnUpdateAspect);
        MapUpdateCommand(504, &CCommandFrame::OnUpdateFormatPane);
        MapUpdateCommand(503, &CCommandFrame::OnUpdateRecordPane);
    }
    std::vector<UINT> ran;
    bool fits = false;
    int aspect = 1;

private:
    void OnToggle() { ran.push_back(kToggleView); }
    void OnHalfSize() { ran.push_back(kHalfSize); }
    void OnFullSize() { ran.push_back(kFullSize); }
    void OnUpdateFullSize(CCmdUI *update) { update->Enable(fits); }
    void OnUpdateAspect(CCmdUI *update) {
        update->Enable(TRUE);  // no command handler, yet enabled by its update handler
        update->SetCheck(aspect);
    }
    void OnUpdateFormatPane(CCmdUI *update) { update->SetText(u"V: 1080p60"); }
    void OnUpdateRecordPane(CCmdUI *update) { update->Enable(FALSE); }
};

class CCommandApp : public CWinApp {
public:
    CCommandApp() : CWinApp(u"Commands") { MapCommand(kAbout, &CCommandApp::OnAbout); }
    int abouts = 0;

private:
    void OnAbout() { ++abouts; }
};

void Click(CToolBar &bar, int index) {
    const RECT r = ItemRect(bar, index);
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    bar.SendMessage(WM_LBUTTONUP, 0, at);
}

TEST(CommandUpdateTest, IdleUpdatesEnableAndCheckButtonsAndClicksFollowTheRoute) {
    ResourceScope resources(0x7103, StatusStrings());
    CCommandApp app;
    CCommandFrame frame;
    ASSERT_TRUE(frame.Create(nullptr, u"frame", WS_OVERLAPPEDWINDOW, RECT{0, 0, 500, 300}));
    CCommandView view;
    ASSERT_TRUE(
        view.Create(nullptr, u"view", WS_VISIBLE, RECT{0, 0, 10, 10}, &frame, AFX_IDW_PANE_FIRST));
    CToolBar bar;
    ASSERT_TRUE(bar.CreateEx(&frame));
    const UINT buttons[] = {kToggleView, kHalfSize, kFullSize, kAspect, kPreferences, kAbout};
    ASSERT_TRUE(bar.SetButtons(buttons, 6));
    CStatusBar status;
    ASSERT_TRUE(status.Create(&frame));
    const UINT panes[] = {ID_SEPARATOR, 504, 503};
    status.SetIndicators(panes, 3);
    app.m_pMainWnd = &frame;

    app.OnIdle(0);  // sends the update to the frame and every window in it
    struct Expected {
        UINT id;
        bool enabled;
        bool checked;
    };
    const Expected expected[] = {
        {kToggleView, true, false},    // the frame handles it
        {kHalfSize, true, false},      // the view handles it
        {kFullSize, false, false},     // its update handler disables it
        {kAspect, true, true},         // enabled and checked by its update handler
        {kPreferences, false, false},  // no handler anywhere
        {kAbout, true, false},         // the application handles it
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(expected[i].id);
        const UINT style = bar.GetButtonStyle(i);
        EXPECT_EQ((style & TBBS_DISABLED) == 0, expected[i].enabled);
        EXPECT_EQ((style & TBBS_CHECKED) != 0, expected[i].checked);
    }
    EXPECT_EQ(status.GetPaneText(1), u"V: 1080p60");
    EXPECT_TRUE(status.GetPaneStyle(2) & SBPS_DISABLED);

    // State follows the handlers at the next idle time.
    frame.fits = true;
    frame.aspect = 0;
    app.OnIdle(0);
    EXPECT_FALSE(bar.GetButtonStyle(2) & TBBS_DISABLED);
    EXPECT_FALSE(bar.GetButtonStyle(3) & TBBS_CHECKED);

    // Clicks go to the frame as WM_COMMAND and on along the route; a disabled button and a
    // press released elsewhere do nothing.
    for (int i = 0; i < 6; ++i) Click(bar, i);
    EXPECT_EQ(frame.ran, (std::vector<UINT>{kToggleView, kFullSize}));
    EXPECT_EQ(view.ran, (std::vector<UINT>{kHalfSize}));
    EXPECT_EQ(app.abouts, 1);
    const RECT first = ItemRect(bar, 0), second = ItemRect(bar, 1);
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(first.left + 2, first.top + 2));
    EXPECT_TRUE(bar.GetButtonStyle(0) & TBBS_PRESSED);
    bar.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(second.left + 2, second.top + 2));
    EXPECT_FALSE(bar.GetButtonStyle(0) & TBBS_PRESSED);
    EXPECT_EQ(frame.ran.size(), 2u);
    app.m_pMainWnd = nullptr;
    frame.DestroyWindow();
}

TEST(FrameLayoutTest, BarsTakeTheEdgesInRowsAndTheViewTheRest) {
    ResourceScope resources(0x7104, ToolBarResources());
    CPlainFrame frame;
    ASSERT_TRUE(frame.Create(nullptr, u"frame", WS_OVERLAPPEDWINDOW, RECT{0, 0, 640, 480}));
    CWnd view;
    ASSERT_TRUE(
        view.Create(nullptr, u"view", WS_VISIBLE, RECT{0, 0, 10, 10}, &frame, AFX_IDW_PANE_FIRST));
    CStatusBar status;
    ASSERT_TRUE(status.CreateEx(&frame, SBARS_SIZEGRIP));
    CToolBar main, playback;
    ASSERT_TRUE(main.CreateEx(&frame, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP));
    ASSERT_TRUE(main.LoadToolBar(132));
    ASSERT_TRUE(playback.CreateEx(&frame, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP));
    ASSERT_TRUE(playback.LoadToolBar(132));
    playback.SetButtonInfo(0, 33780, TBBS_SEPARATOR, 450);

    main.EnableDocking(CBRS_ALIGN_ANY);
    playback.EnableDocking(CBRS_ALIGN_ANY);
    frame.EnableDocking(CBRS_ALIGN_ANY);
    frame.DockControlBar(&main);
    RECT mainScreen;
    main.GetWindowRect(&mainScreen);
    mainScreen.left += 1;
    mainScreen.right += 1;
    frame.DockControlBar(&playback, AFX_IDW_DOCKBAR_TOP, &mainScreen);

    const LONG barHeight = main.CalcFixedLayout(FALSE, TRUE).cy;
    const LONG statusHeight = status.CalcFixedLayout(TRUE, TRUE).cy;
    const LONG mainWidth = main.CalcFixedLayout(FALSE, TRUE).cx;
    EXPECT_TRUE(Same(Placed(main), RECT{0, 0, mainWidth, barHeight}));
    // The playback bar shares the row, right of the main bar.
    EXPECT_TRUE(
        Same(Placed(playback),
             RECT{mainWidth, 0, mainWidth + playback.CalcFixedLayout(FALSE, TRUE).cx, barHeight}));
    EXPECT_TRUE(Same(Placed(status), RECT{0, 480 - statusHeight, 640, 480}));
    EXPECT_TRUE(Same(Placed(view), RECT{0, barHeight, 640, 480 - statusHeight}));

    // Hidden bars take no room; a row with no bar shown goes.
    frame.ShowControlBar(&playback, FALSE, FALSE);
    EXPECT_FALSE(playback.IsWindowVisible());
    EXPECT_TRUE(Same(Placed(view), RECT{0, barHeight, 640, 480 - statusHeight}));
    frame.ShowControlBar(&main, FALSE, FALSE);
    EXPECT_TRUE(Same(Placed(view), RECT{0, 0, 640, 480 - statusHeight}));
    frame.ShowControlBar(&main, TRUE, FALSE);

    // A second row below, and the layout follows the frame's size.
    frame.DockControlBar(&playback, AFX_IDW_DOCKBAR_TOP);
    frame.ShowControlBar(&playback, TRUE, FALSE);
    frame.MoveWindow(0, 0, 800, 600);
    EXPECT_EQ(Placed(playback).top, barHeight);
    EXPECT_TRUE(Same(Placed(status), RECT{0, 600 - statusHeight, 800, 600}));
    EXPECT_TRUE(Same(Placed(view), RECT{0, 2 * barHeight, 800, 600 - statusHeight}));
    EXPECT_EQ(frame.GetControlBar(AFX_IDW_STATUS_BAR), &status);
    const UINT messagePane[] = {ID_SEPARATOR};
    status.SetIndicators(messagePane, 1);
    frame.SetMessageText(u"ready");
    EXPECT_EQ(status.GetPaneText(0), u"ready");
    frame.DestroyWindow();
}

}  // namespace
}  // namespace vex::ui::test
