// ui_showcase: a real frame window of the UI platform, with a view painted through the
// platform's WM_PAINT, shown on the display and saved as a picture of the screen.
//   ui_showcase OUTPUT.png     (scripts/screenshots.sh runs it under Xvfb)
#include <platform/ui/frame_wnd.h>
#include <platform/ui/paint.h>
#include <platform/ui/wnd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>

namespace {

// The view: colour bars, a caption and the window's own size, drawn in WM_PAINT.
class CShowcaseView : public CWnd {
protected:
    void OnPaint() override {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(GetSafeHwnd(), &ps);
        RECT client{};
        GetClientRect(&client);
        const COLORREF bars[] = {RGB(235, 235, 235), RGB(235, 235, 16), RGB(16, 235, 235),
                                 RGB(16, 235, 16),   RGB(235, 16, 235), RGB(235, 16, 16),
                                 RGB(16, 16, 235)};
        const LONG width = client.right / 7;
        for (LONG i = 0; i < 7; ++i) {
            RECT bar{i * width, 0, i == 6 ? client.right : (i + 1) * width, client.bottom * 2 / 3};
            HBRUSH brush = CreateSolidBrush(bars[i]);
            FillRect(dc, &bar, brush);
            DeleteObject(brush);
        }
        RECT lower{0, client.bottom * 2 / 3, client.right, client.bottom};
        HBRUSH dark = CreateSolidBrush(RGB(32, 32, 40));
        FillRect(dc, &lower, dark);
        DeleteObject(dark);
        if (QPainter *painter = vex::ui::PainterOf(dc)) {
            painter->setPen(Qt::white);
            QFont font = painter->font();
            font.setPointSize(14);
            painter->setFont(font);
            painter->drawText(QRect(0, client.bottom * 2 / 3, client.right, client.bottom / 3),
                              Qt::AlignCenter,
                              QString("Vexmora UI platform - WM_PAINT in a CFrameWnd view, %1 x %2")
                                  .arg(client.right)
                                  .arg(client.bottom));
        }
        EndPaint(GetSafeHwnd(), &ps);
    }
};

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_showcase OUTPUT.png\n");
        return 2;
    }
    QApplication app(argc, argv);
    auto *frame = new CFrameWnd;  // deletes itself with its window
    if (!frame->Create(nullptr, u"Vexmora - ui_showcase", WS_OVERLAPPEDWINDOW,
                       RECT{40, 40, 680, 440})) {
        std::fprintf(stderr, "ui_showcase: the frame window cannot be made\n");
        return 1;
    }
    CShowcaseView view;
    view.Create(nullptr, u"view", WS_VISIBLE, RECT{0, 0, 10, 10}, frame, AFX_IDW_PANE_FIRST);
    frame->RecalcLayout();  // the view fills the client area
    frame->ShowWindow(SW_SHOW);
    frame->UpdateWindow();
    const QString output = QString::fromLocal8Bit(argv[1]);
    int status = 1;
    QTimer::singleShot(800, [&] {
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
        status = shot.save(output) ? 0 : 1;
        if (status != 0) std::fprintf(stderr, "ui_showcase: cannot write %s\n", argv[1]);
        frame->SendMessage(WM_CLOSE);
        app.quit();
    });
    app.exec();
    return status;
}
