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
#include <memory>
#include <mutex>

#include "qt_bridge.h"

namespace vex::ui {

struct VideoSurface::Shared {
    std::mutex mutex;
    // Guarded by mutex:
    QImage picture;
    QRect destination;
    bool wholeWidget = true;   // the next paint covers the borders too, not only the picture
    QPointer<QWidget> widget;  // GUI thread only
    bool closed = false;       // GUI thread only

    // Buffers of pictures Qt let go of, for the next ones (own lock: an image may let go of its
    // buffer while `mutex` is held).
    std::mutex spareMutex;
    std::vector<std::vector<uint8_t>> spare;  // guarded by spareMutex
    static constexpr std::size_t kMaxSpare = 3;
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
        QRect area;
        {
            std::lock_guard lock(shared->mutex);
            // The borders stay black while the picture keeps its place: repaint the picture only.
            if (!shared->wholeWidget) area = shared->destination;
            shared->wholeWidget = false;
        }
        if (area.isEmpty())
            shared->widget->update();
        else
            shared->widget->update(area);
    });
}

// What a shown picture's image owns: its buffer, which goes back to the surface's spares when
// Qt lets go of the image.
struct LentBuffer {
    std::vector<uint8_t> buffer;
    std::weak_ptr<VideoSurface::Shared> home;
};

void GiveBack(void *info) {
    std::unique_ptr<LentBuffer> lent(static_cast<LentBuffer *>(info));
    const auto home = lent->home.lock();
    if (!home) return;
    std::lock_guard lock(home->spareMutex);
    if (home->spare.size() < VideoSurface::Shared::kMaxSpare)
        home->spare.push_back(std::move(lent->buffer));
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
    // The image owns the buffer from here; it goes back to the spares when Qt is done with it.
    auto *lent = new LentBuffer{std::move(rgb32), shared_};
    QImage picture(lent->buffer.data(), width, height, width * 4, QImage::Format_RGB32, GiveBack,
                   lent);
    const QRect place(destination.left, destination.top, destination.right - destination.left,
                      destination.bottom - destination.top);
    QImage previous;  // let go of outside the lock
    {
        std::lock_guard lock(shared_->mutex);
        previous = std::move(shared_->picture);
        shared_->picture = std::move(picture);
        if (place != shared_->destination || previous.size() != shared_->picture.size())
            shared_->wholeWidget = true;
        shared_->destination = place;
    }
    Update(shared_, window_);
    return true;
}

std::vector<uint8_t> VideoSurface::TakeBuffer(std::size_t bytes) {
    std::vector<uint8_t> buffer;
    {
        std::lock_guard lock(shared_->spareMutex);
        if (!shared_->spare.empty()) {
            buffer = std::move(shared_->spare.back());
            shared_->spare.pop_back();
        }
    }
    buffer.resize(bytes);
    return buffer;
}

bool VideoSurface::Repaint() {
    if (!IsWindow(window_)) return false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->wholeWidget = true;
    }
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
