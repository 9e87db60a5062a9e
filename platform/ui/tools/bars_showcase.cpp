// bars_showcase: a frame of the UI platform with a toolbar, a second toolbar docked to its
// right with room for a slider, a status bar and a view, the button states set by
// command-update handlers; saved as a picture of the frame.
//   bars_showcase OUTPUT.png     (scripts/screenshots.sh runs it under Xvfb)
#include <platform/ui/control_bars.h>
#include <platform/ui/frame_wnd.h>
#include <platform/ui/paint.h>
#include <platform/ui/resource_data.h>
#include <platform/ui/win_app.h>

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>

namespace {

// These ids are the keys under which main registers the bitmaps and the toolbar template that
// OnCreate loads.
constexpr UINT kMainBar = 147, kPlaybackBar = 132;
// The two zero entries are separators: they get no command handler and no button info.
const UINT kMainButtons[] = {32774, 32775, 32776, 32778, 0,     0,
                             32781, 32782, 32783, 32784, 32785, 32786};

// Twelve 16x15 images on the magenta background the bars make transparent.
vex::ui::ImageData Strip(int count) {
    // Each image is 16 pixels wide; the whole strip is filled with magenta before drawing.
    QImage strip(16 * count, 15, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < count; ++i) {
        // Hues are spread evenly over the circle: with count 10, image 3 gets 3 * 360 / 10 = 108.
        painter.setBrush(QColor::fromHsv((i * 360 / count) % 360, 200, 220));
        painter.setPen(QColor(40, 40, 40));
        // The shape cycles with i % 3: circle, square, triangle.
        if (i % 3 == 0) painter.drawEllipse(QRect(i * 16 + 2, 2, 11, 11));
        if (i % 3 == 1) painter.drawRect(QRect(i * 16 + 2, 2, 11, 10));
        if (i % 3 == 2) {
            const QPoint triangle[] = {{i * 16 + 3, 2}, {i * 16 + 13, 7}, {i * 16 + 3, 12}};
            painter.drawPolygon(triangle, 3);
        }
    }
    // The painter is ended before the image is saved, so all drawing has finished.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The strip is stored as PNG bytes in memory, and those bytes become the ImageData.
    strip.save(&buffer, "PNG");
    vex::ui::ImageData data;
    data.encoded.assign(bytes.begin(), bytes.end());
    return data;
}

// Stands in for the playback slider: a groove and a thumb.
class CSliderStandIn : public CWnd {
protected:
    void OnPaint() override {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(GetSafeHwnd(), &ps);
        RECT client{};
        GetClientRect(&client);
        // When there is no painter, nothing is drawn, but EndPaint still runs.
        if (QPainter *painter = vex::ui::PainterOf(dc)) {
            const int middle = client.bottom / 2;
            // A grey groove 4 px high across the vertical middle, inset 4 px at each end; then a
            // blue thumb 10 px wide at a third of the width.
            painter->fillRect(QRect(4, middle - 2, client.right - 8, 4), QColor(160, 160, 160));
            painter->fillRect(QRect(client.right / 3, 1, 10, client.bottom - 2),
                              QColor(0, 120, 215));
        }
        EndPaint(GetSafeHwnd(), &ps);
    }
};

// Stands in for the video: black.
class CBlackView : public CWnd {
protected:
    void OnPaint() override {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(GetSafeHwnd(), &ps);
        RECT client{};
        GetClientRect(&client);
        HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
        FillRect(dc, &client, black);
        DeleteObject(black);
        EndPaint(GetSafeHwnd(), &ps);
    }
};

class CShowcaseFrame : public CFrameWnd {
public:
    CShowcaseFrame() {
        // Each non-zero button gets the empty OnNothing handler.
        for (UINT id : kMainButtons) {
            if (id) MapCommand(id, &CShowcaseFrame::OnNothing);
        }
        // Update handlers disable 32776 and 32784 and check 32783; they take effect when main
        // calls OnIdle.
        MapUpdateCommand(32776, &CShowcaseFrame::OnUpdateOff);
        MapUpdateCommand(32784, &CShowcaseFrame::OnUpdateOff);
        MapUpdateCommand(32783, &CShowcaseFrame::OnUpdateChecked);
    }
    CToolBar main, playback;
    CStatusBar status;
    CBlackView view;
    CSliderStandIn slider;

protected:
    int OnCreate(LPCREATESTRUCTW create) override {
        // The base class runs first; returning -1 makes the frame's Create fail.
        if (CFrameWnd::OnCreate(create) == -1) return -1;
        // The || chain stops at the first failure, so later bars are never made once an earlier
        // step fails.
        if (!view.Create(nullptr, u"view", WS_VISIBLE, RECT{0, 0, 10, 10}, this,
                         AFX_IDW_PANE_FIRST) ||
            !status.CreateEx(this, SBARS_SIZEGRIP) ||
            !main.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS) ||
            !main.LoadBitmap(kMainBar) || !main.SetButtons(kMainButtons, 12) ||
            !playback.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP) ||
            !playback.LoadToolBar(kPlaybackBar)) {
            return -1;
        }
        // images[i] is the strip index for button i; the zero entries at the separators are never
        // used.
        const int images[] = {0, 8, 9, 5, 0, 0, 1, 7, 2, 3, 4, 6};
        for (int i = 0; i < 12; ++i) {
            if (kMainButtons[i]) main.SetButtonInfo(i, kMainButtons[i], TBBS_BUTTON, images[i]);
        }
        // The first pane is a plain separator; the other ids match the strings registered in main.
        const UINT panes[] = {ID_SEPARATOR, 504, 503, 502, 501};
        status.SetIndicators(panes, 5);
        status.SetPaneText(0, u"Searching for a signal ...");
        // Pane 4, id 501, whose string is empty, gets a fixed width of 100.
        status.SetPaneInfo(4, 501, SBPS_NORMAL, 100);
        // The playback bar's first button makes room for its slider.
        playback.SetButtonInfo(0, 33780, TBBS_SEPARATOR, 450);
        EnableDocking(CBRS_ALIGN_ANY);
        main.EnableDocking(CBRS_ALIGN_ANY);
        playback.EnableDocking(CBRS_ALIGN_ANY);
        // The main bar is docked first, because its rectangle places the playback bar.
        DockControlBar(&main);
        RECT right;
        main.GetWindowRect(&right);
        // Shifting the main bar's rect right by 1 px is what puts the playback bar on the same
        // row, to its right.
        right.left += 1;
        right.right += 1;
        DockControlBar(&playback, AFX_IDW_DOCKBAR_TOP, &right);
        RECT room;
        // The slider fills the separator's rect, inset 2 px at top and bottom, as a child of the
        // playback bar.
        playback.GetItemRect(0, &room);
        slider.Create(nullptr, u"slider", WS_VISIBLE,
                      RECT{room.left, room.top + 2, room.right, room.bottom - 2}, &playback, 33780);
        return 0;
    }

private:
    void OnNothing() {}
    void OnUpdateOff(CCmdUI *update) { update->Enable(FALSE); }
    void OnUpdateChecked(CCmdUI *update) { update->SetCheck(1); }
};

class CShowcaseApp : public CWinApp {
public:
    CShowcaseApp() : CWinApp(u"bars_showcase") {}
};

}  // namespace

int main(int argc, char **argv) {
    // Exit code 2 means a usage error; 1 means the frame could not be made or the picture could
    // not be written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: bars_showcase OUTPUT.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    CShowcaseApp showcase;
    // Registered under the module handle, which is then set as the resource handle, so LoadBitmap,
    // LoadToolBar and the status panes find these entries.
    auto resources = std::make_shared<vex::ui::ResourceSet>();
    resources->bitmaps[kMainBar] = Strip(10);
    resources->toolbars[kPlaybackBar] =
        vex::ui::ToolBarTemplate{16, 15, {34001, 34002, 34003, 0, 34004}};
    resources->bitmaps[kPlaybackBar] = Strip(4);
    resources->strings[504] = u"V: 1080i59.94   A: 48000Hz";
    resources->strings[503] = u"REC";
    resources->strings[502] = u"00:00:00";
    resources->strings[501] = u"";
    const HINSTANCE module = reinterpret_cast<HINSTANCE>(0x5A00);
    vex::ui::RegisterResourceSet(module, resources);
    AfxSetResourceHandle(module);

    auto *frame = new CShowcaseFrame;  // deletes itself with its window
    if (!frame->Create(nullptr, u"Vexmora - bars_showcase", WS_OVERLAPPEDWINDOW,
                       RECT{20, 20, 1000, 600})) {
        std::fprintf(stderr, "bars_showcase: the frame window cannot be made\n");
        return 1;
    }
    showcase.m_pMainWnd = frame;
    showcase.OnIdle(0);  // the command-update handlers set the buttons
    frame->ShowWindow(SW_SHOW);
    const QString output = QString::fromLocal8Bit(argv[1]);
    int status = 1;
    // After 500 ms, the frame widget is grabbed and saved; the lambda sets `status`, which main
    // returns after exec ends.
    QTimer::singleShot(500, [&] {
        status = vex::ui::WidgetOf(frame->m_hWnd)->grab().save(output) ? 0 : 1;
        if (status != 0) std::fprintf(stderr, "bars_showcase: cannot write %s\n", argv[1]);
        // The frame is closed before the loop quits, so the window and frame are torn down.
        frame->SendMessage(WM_CLOSE);
        app.quit();
    });
    app.exec();
    return status;
}
