// The video surface's overlay widget: a child of the window's widget that fills it, ignores
// input (the window below gets it) and paints the renderer's latest picture.
#include <platform/ui/video_surface.h>
#include <platform/ui/window.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <cstring>
#include <mutex>

#include "qt_bridge.h"

namespace vex::ui {

struct VideoSurface::Shared {
    std::mutex mutex;
    QImage picture;  // guarded by mutex
    QRect destination;
    QPointer<QWidget> widget;  // GUI thread only
    bool closed = false;       // GUI thread only
};

namespace {

class VideoWidget final : public QWidget {
public:
    VideoWidget(QWidget *parent, std::shared_ptr<VideoSurface::Shared> shared)
        : QWidget(parent), shared_(std::move(shared)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(parent->rect());
        parent->installEventFilter(this);
        show();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        std::lock_guard lock(shared_->mutex);
        const QRect place = shared_->destination;
        // Black where the picture is not.
        const QRegion around = QRegion(rect()).subtracted(QRegion(place));
        for (const QRect &r : around) painter.fillRect(r, Qt::black);
        if (!shared_->picture.isNull()) painter.drawImage(place, shared_->picture);
    }

private:
    std::shared_ptr<VideoSurface::Shared> shared_;
};

void Update(const std::shared_ptr<VideoSurface::Shared> &shared, HWND window) {
    if (!QApplication::instance()) return;
    RunOnGuiThread([shared, window] {
        if (shared->closed) return;
        if (!shared->widget) {
            QWidget *parent = WidgetOf(window);
            if (!parent) return;
            shared->widget = new VideoWidget(parent, shared);
        }
        shared->widget->update();
    });
}

}  // namespace

VideoSurface::VideoSurface(HWND window) : window_(window), shared_(std::make_shared<Shared>()) {}

VideoSurface::~VideoSurface() {
    if (!QApplication::instance()) return;
    RunOnGuiThread([shared = shared_] {
        shared->closed = true;
        delete shared->widget.data();  // null when the window's widget took it along
    });
}

std::shared_ptr<VideoSurface> VideoSurface::Attach(HWND window) {
    if (!IsWindow(window)) return nullptr;
    return std::shared_ptr<VideoSurface>(new VideoSurface(window));
}

bool VideoSurface::Present(const uint8_t *rgb32, int width, int height, int stride,
                           const RECT &destination) {
    std::vector<uint8_t> copy(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                              4);
    for (int y = 0; y < height; ++y)
        std::memcpy(copy.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4,
                    rgb32 + static_cast<std::ptrdiff_t>(y) * stride,
                    static_cast<std::size_t>(width) * 4);
    return Present(std::move(copy), width, height, destination);
}

bool VideoSurface::Present(std::vector<uint8_t> &&rgb32, int width, int height,
                           const RECT &destination) {
    if (!IsWindow(window_)) return false;
    if (width <= 0 || height <= 0 ||
        rgb32.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return true;  // nothing to show; the window is still there
    // The image owns the buffer from here; it frees it when Qt is done with the picture.
    auto *owned = new std::vector<uint8_t>(std::move(rgb32));
    QImage picture(
        owned->data(), width, height, width * 4, QImage::Format_RGB32,
        [](void *buffer) { delete static_cast<std::vector<uint8_t> *>(buffer); }, owned);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->picture = std::move(picture);
        shared_->destination =
            QRect(destination.left, destination.top, destination.right - destination.left,
                  destination.bottom - destination.top);
    }
    Update(shared_, window_);
    return true;
}

bool VideoSurface::Repaint() {
    if (!IsWindow(window_)) return false;
    Update(shared_, window_);
    return true;
}

bool VideoSurface::ClientSize(LONG *width, LONG *height) const {
    RECT client{};
    if (!GetClientRect(window_, &client)) return false;
    *width = client.right - client.left;
    *height = client.bottom - client.top;
    return true;
}

}  // namespace vex::ui
