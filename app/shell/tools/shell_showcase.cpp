// shell_showcase: the main frame's bars as the application builds them from a language module
// (the main toolbar with bitmap 147, the playback toolbar 132 with its slider, the status bar
// with a progress bar in pane 501, a link), and the about box; saved as two pictures.
//   shell_showcase VEXLang_JPN.dll FRAME.png ABOUT.png   (scripts/screenshots.sh runs it under
//   Xvfb)
#include <app/shell/about_dlg.h>
#include <app/shell/ext_status_control_bar.h>
#include <app/shell/hyper_link.h>
#include <app/shell/playback_tool_bar.h>
#include <platform/base/module.h>
#include <platform/ui/control_bars.h>
#include <platform/ui/controls.h>
#include <platform/ui/frame_wnd.h>
#include <platform/ui/paint.h>
#include <platform/ui/resource_data.h>
#include <platform/ui/win_app.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <string>

namespace {

constexpr UINT kMainBitmap = 147;
constexpr UINT kStringTitle = 128, kStringSignalUnstable = 1201, kStringSupportLink = 105;
constexpr UINT kProgressPane = 501, kTimePane = 502, kRecordPane = 503, kFormatPane = 504;
// Twelve slots, with 0 marking the two separators.
const UINT kMainButtons[] = {32774, 32775, 32776, 32778, 0,     0,
                             32781, 32782, 32783, 32784, 32785, 32786};
// The image index for each slot of kMainButtons; for example, slot 1 (32775) shows image 8. The
// values at the separator slots are never used.
const int kMainImages[] = {0, 8, 9, 5, 0, 0, 1, 7, 2, 3, 4, 6};

// Reads from whatever module is the resource handle at the time of the call, and gives an empty
// text when the id is absent.
std::u16string String(UINT id) {
    const std::u16string *text = vex::ui::FindString(AfxGetResourceHandle(), id);
    return text ? *text : std::u16string();
}

// The view: the face colour, with the support link in it.
class CLinkView : public CWnd {
public:
    CHyperLink link;

protected:
    // Uses the same static-then-takeover steps as the link tests, so the link reads the support
    // string as its URL. A failure of the base class or of the static fails the view; the
    // takeover's result is not checked.
    int OnCreate(LPCREATESTRUCTW create) override {
        if (CWnd::OnCreate(create) == -1) return -1;
        const std::u16string url = String(kStringSupportLink);
        CStatic plain;
        if (!plain.Create(url.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, RECT{16, 16, 400, 36}, this,
                          1081))
            return -1;
        HWND window = plain.m_hWnd;
        plain.UnsubclassWindow();
        link.SubclassWindow(window);
        return 0;
    }
    // Fills the whole client area with RGB(240, 240, 240) and deletes the brush once it has been
    // used.
    void OnPaint() override {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(GetSafeHwnd(), &ps);
        RECT client{};
        GetClientRect(&client);
        HBRUSH face = CreateSolidBrush(RGB(240, 240, 240));
        FillRect(dc, &client, face);
        DeleteObject(face);
        EndPaint(GetSafeHwnd(), &ps);
    }
};

class CShowcaseFrame : public CFrameWnd {
public:
    // Maps each nonzero main-toolbar id to an empty handler, as is done for the playback commands,
    // whose comment ties a handler to an enabled button.
    CShowcaseFrame() {
        for (UINT id : kMainButtons) {
            if (id) MapCommand(id, &CShowcaseFrame::OnNothing);
        }
    }
    CToolBar main;
    CPlaybackToolBar playback;
    CExtStatusControlBar status;
    CProgressCtrl progress;
    CLinkView view;

protected:
    // Builds the view, then the status bar, then the two toolbars, all from the current resource
    // module; any failure returns -1 and fails the frame.
    int OnCreate(LPCREATESTRUCTW create) override {
        if (CFrameWnd::OnCreate(create) == -1) return -1;
        if (!view.Create(nullptr, u"view", WS_VISIBLE, RECT{0, 0, 10, 10}, this,
                         AFX_IDW_PANE_FIRST))
            return -1;
        // The status bar of the main frame: panes 504, 503, 502 and the progress pane 501.
        const UINT panes[] = {ID_SEPARATOR, kFormatPane, kRecordPane, kTimePane, kProgressPane};
        if (!status.CreateEx(this, SBARS_SIZEGRIP)) return -1;
        status.SetIndicators(panes, 5);
        // The record pane, index 2, keeps its default width.
        status.SetPaneInfo(1, kFormatPane, SBPS_NORMAL, 170);
        status.SetPaneInfo(3, kTimePane, SBPS_NORMAL, 120);
        status.SetPaneInfo(4, kProgressPane, SBPS_NORMAL, 100);
        status.SetPaneText(0, String(kStringSignalUnstable).c_str());
        status.SetPaneText(1, u"V: 1080i59.94   A: 48000Hz");
        status.SetPaneText(3, u"00:40:00 / 02:00:00");
        // The progress bar is a child of the status bar, and AddPaneControl then places it in pane
        // 501.
        if (!progress.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, &status, 1)) return -1;
        progress.SetRange(0, 100);
        progress.SetStep(1);
        progress.SetPos(40);
        status.AddPaneControl(&progress, kProgressPane, TRUE);

        if (!main.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS) ||
            !main.LoadBitmap(kMainBitmap) || !main.SetButtons(kMainButtons, 12))
            return -1;
        // Separators keep their slots; every other slot gets its id and its image index from
        // kMainImages.
        for (int i = 0; i < 12; ++i) {
            if (kMainButtons[i])
                main.SetButtonInfo(i, kMainButtons[i], TBBS_BUTTON, kMainImages[i]);
        }
        if (!playback.CreateEx(this, TBSTYLE_FLAT,
                               WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS))
            return -1;
        // The playback commands have handlers in the application: their buttons are enabled.
        for (int i = 1; i < playback.GetCount(); ++i) {
            if (const UINT id = playback.GetItemID(i)) MapCommand(id, &CShowcaseFrame::OnNothing);
        }
        // The slider is in seconds: 2400 of 7200 matches the "00:40:00 / 02:00:00" pane.
        playback.m_Slider.SetRange(0, 7200);
        playback.m_Slider.SetPos(2400);
        EnableDocking(CBRS_ALIGN_ANY);
        main.EnableDocking(CBRS_ALIGN_ANY);
        playback.EnableDocking(CBRS_ALIGN_ANY);
        // Main is docked first; docking playback at the top with main's rectangle moved one pixel
        // right places it in the same row, after main.
        DockControlBar(&main);
        RECT right;
        main.GetWindowRect(&right);
        right.left += 1;
        right.right += 1;
        DockControlBar(&playback, AFX_IDW_DOCKBAR_TOP, &right);
        return 0;
    }

private:
    void OnNothing() {}
};

class CShowcaseApp : public CWinApp {
public:
    // The application name passed to CWinApp.
    CShowcaseApp() : CWinApp(u"shell_showcase") {}
};

// The window as a picture; with `caption`, a title bar with the window's text above it (the
// virtual display has no window manager to draw one).
bool Save(HWND window, const char *path, bool caption) {
    // With no widget, or an empty grab, nothing is written, and the function reports the failure
    // and returns false.
    QWidget *widget = vex::ui::WidgetOf(window);
    QImage image = widget ? widget->grab().toImage() : QImage();
    if (!image.isNull() && caption) {
        const int bar = 26;
        // The new image is 26 pixels taller: a grey bar with the title drawn 8 pixels in from each
        // side, and the grab below it.
        QImage framed(image.width(), image.height() + bar, QImage::Format_RGB32);
        framed.fill(QColor(225, 225, 225));
        QPainter painter(&framed);
        painter.setFont(widget->font());
        painter.setPen(Qt::black);
        painter.drawText(QRect(8, 0, image.width() - 16, bar), Qt::AlignVCenter | Qt::AlignLeft,
                         widget->windowTitle());
        painter.drawImage(0, bar, image);
        painter.end();
        image = framed;
    }
    // QImage::save picks the image format from the file's suffix.
    if (!image.isNull() && image.save(QString::fromLocal8Bit(path))) return true;
    std::fprintf(stderr, "shell_showcase: cannot write %s\n", path);
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    // Exactly three arguments are needed; usage errors return 2, and every other failure returns
    // 1.
    if (argc != 4) {
        std::fprintf(stderr, "usage: shell_showcase LANGUAGE.dll FRAME.png ABOUT.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    CShowcaseApp showcase;
    const std::string moduleName = argv[1];
    const std::u16string moduleWide(moduleName.begin(), moduleName.end());
    HMODULE module = LoadLibrary(moduleWide.c_str());
    if (!module) {
        std::fprintf(stderr, "shell_showcase: cannot load %s\n", argv[1]);
        return 1;
    }
    // Set before the frame is made, so the title, the strings, the bitmaps and the toolbars all
    // come from the language module.
    AfxSetResourceHandle(module);

    auto *frame = new CShowcaseFrame;  // deletes itself with its window
    const std::u16string title = String(kStringTitle) + u" - shell_showcase";
    if (!frame->Create(nullptr, title.c_str(), WS_OVERLAPPEDWINDOW, RECT{20, 20, 1100, 420})) {
        std::fprintf(stderr, "shell_showcase: the frame window cannot be made\n");
        return 1;
    }
    showcase.m_pMainWnd = frame;
    // Runs one idle pass before the frame is shown.
    showcase.OnIdle(0);
    frame->ShowWindow(SW_SHOW);

    CAboutDlg about(frame);
    // Create makes the about box modeless, so both windows stay up together inside one event loop.
    if (!about.Create(CAboutDlg::IDD, frame)) {
        std::fprintf(stderr, "shell_showcase: the about box cannot be made\n");
        return 1;
    }
    about.ShowWindow(SW_SHOW);

    // Starts as failure, so the exit status is 0 only if both pictures were written.
    int status = 1;
    // Waits 700 ms of event-loop time for both windows to be shown and painted, then grabs them,
    // closes them and ends the loop.
    QTimer::singleShot(700, [&] {
        const bool frameSaved = Save(frame->m_hWnd, argv[2], true);
        const bool aboutSaved = Save(about.m_hWnd, argv[3], true);
        status = frameSaved && aboutSaved ? 0 : 1;
        about.DestroyWindow();
        frame->SendMessage(WM_CLOSE);
        app.quit();
    });
    app.exec();
    return status;
}
