#include "qt_bridge.h"

#include <platform/ui/message_queue.h>

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <atomic>
#include <cmath>

#include "device_context.h"

namespace vex::ui {
namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Focus as the widgets last reported it, readable from any thread.
std::atomic<HWND> g_focus{nullptr};
// The window that lost the focus last, for WM_SETFOCUS's wParam.
std::atomic<HWND> g_focusLost{nullptr};

QApplication *App() {
    return qobject_cast<QApplication *>(QCoreApplication::instance());
}

// Posted messages and timers dispatched per wake before Qt gets its turn again.
constexpr int kPumpBatch = 64;

}  // namespace

// Lives on the GUI thread: handles its message queue from Qt's event loop.
class QueuePump : public QObject {
public:
    explicit QueuePump(std::weak_ptr<ThreadQueue> queue) : queue_(std::move(queue)) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { Pump(); });
    }
    ~QueuePump() override {
        if (auto queue = queue_.lock()) queue->DetachPump(this);
    }

    bool event(QEvent *event) override {
        if (event->type() == kWakeEvent) {
            Pump();
            return true;
        }
        return QObject::event(event);
    }

private:
    void Pump() {
        auto queue = queue_.lock();
        if (!queue) return;
        {
            std::lock_guard guard(queue->mutex_);
            queue->pumpWakePending_ = false;
        }
        queue->HandleSent();
        // Inside GetMessage, PeekMessage or a wait, the caller takes posted messages itself.
        if (queue->explicitDepth == 0) {
            MSG msg;
            int count = 0;
            while (count < kPumpBatch && queue->Take(&msg, MessageFilter{}, true)) {
                ++count;
                if (msg.message == WM_QUIT) {
                    const int code = static_cast<int>(msg.wParam);
                    // An application's Run loop (or a later loop) takes it itself; Qt's loops
                    // (exec, modal boxes) end, as modal loops end on WM_QUIT.
                    if (queue->runLoopActive || QThread::currentThread()->loopLevel() == 0) {
                        queue->RestoreQuit(code);
                    }
                    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(code);
                    break;
                }
                DispatchMessage(&msg);
            }
            if (count == kPumpBatch) {
                std::lock_guard guard(queue->mutex_);
                queue->WakeLocked();
            }
        }
        if (auto due = queue->NextTimerDue()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
            timer_.start(static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
        } else {
            timer_.stop();
        }
    }

    std::weak_ptr<ThreadQueue> queue_;
    QTimer timer_;
};

bool WidgetsAvailable() {
    return App() != nullptr;
}

bool OnGuiThread() {
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void AttachQtPumpIfGuiThread(const std::shared_ptr<ThreadQueue> &queue) {
    auto *app = App();
    if (!app || QThread::currentThread() != app->thread()) return;
    auto *pump = new QueuePump(queue);
    pump->setParent(app);  // goes with the application
    queue->AttachPump(pump);
}

void WakePump(QueuePump *pump) {
    QCoreApplication::postEvent(pump, new QEvent(kWakeEvent));
}

void WaitInQtLoop(std::optional<Clock::time_point> until, bool userInput) {
    QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents;
    if (!userInput) flags |= QEventLoop::ExcludeUserInputEvents;
    if (until) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
        if (left.count() <= 0) {
            QCoreApplication::processEvents(flags);
            return;
        }
        // Something must end the wait at the deadline.
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        deadline.start(static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
        QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
        return;
    }
    QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
}

void RunOnGuiThread(std::function<void()> task) {
    auto *app = App();
    if (!app) return;
    if (QThread::currentThread() == app->thread()) {
        task();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

void DeliverFromWidget(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    auto window = FindWindowObject(handle);
    if (!window) return;
    if (window->threadId == CurrentThreadId()) {
        const bool input = (message >= WM_KEYDOWN && message <= WM_SYSKEYUP) ||
                           (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL);
        if (input) {
            // Input passes the thread's message filter (the application's
            // PreTranslateMessage: accelerators) before the window gets it.
            window->queue->inputSeen = true;
            if (window->queue->inputFilter) {
                MSG msg{handle, message, wParam, lParam, 0, {0, 0}};
                if (window->queue->inputFilter(&msg)) return;
            }
        }
        CallProcedure(*window, message, wParam, lParam);
    } else {
        PostMessage(handle, message, wParam, lParam);
    }
}

namespace {

UINT VirtualKeyOf(int key) {
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) {
        return static_cast<UINT>(key);  // same codes as ASCII upper case
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
    }
    switch (key) {
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Tab:
            return VK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Shift:
            return VK_SHIFT;
        case Qt::Key_Control:
            return VK_CONTROL;
        case Qt::Key_Alt:
            return VK_MENU;
        case Qt::Key_Pause:
            return VK_PAUSE;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Space:
            return VK_SPACE;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Delete:
            return VK_DELETE;
        default:
            return 0;
    }
}

WPARAM MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    WPARAM keys = 0;
    if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
    if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) keys |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) keys |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) keys |= MK_CONTROL;
    return keys;
}

// The widget of a window: turns what Qt reports into the window's messages.
class WindowWidget : public QWidget {
public:
    WindowWidget(HWND handle, QWidget *parent) : QWidget(parent), handle_(handle) {
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent *event) override {
        auto window = FindWindowObject(handle_);
        if (!window) return;
        if (window->threadId != CurrentThreadId()) {
            // Painted by its own thread into an image: show the image, and ask for a new one
            // when there is none of this size yet.
            std::shared_ptr<const QImage> image;
            {
                std::lock_guard guard(window->lock);
                image = window->backing;
            }
            if (image) QPainter(this).drawImage(0, 0, *image);
            if (!image || image->size() != size()) RequestPaint(window);
            return;
        }
        if (window->paintDC) return;
        QPainter painter(this);
        DeviceContext dc{&painter};
        const QRect r = event->rect();
        window->paintDC = ToHdc(&dc);
        window->paintRect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        struct Reset {
            Window &window;
            ~Reset() { window.paintDC = nullptr; }
        } reset{*window};
        CallProcedure(*window, WM_PAINT, 0, 0);
    }
    void resizeEvent(QResizeEvent *) override { ReportGeometry(); }
    void moveEvent(QMoveEvent *) override { ReportGeometry(); }
    void closeEvent(QCloseEvent *event) override {
        event->ignore();  // the window decides, through WM_CLOSE
        DeliverFromWidget(handle_, WM_CLOSE, 0, 0);
    }
    void mousePressEvent(QMouseEvent *event) override {
        Mouse(event, ButtonMessage(event->button(), WM_LBUTTONDOWN));
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        Mouse(event, ButtonMessage(event->button(), WM_LBUTTONUP));
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override {
        Mouse(event, ButtonMessage(event->button(), WM_LBUTTONDBLCLK));
    }
    void mouseMoveEvent(QMouseEvent *event) override { Mouse(event, WM_MOUSEMOVE); }
    void wheelEvent(QWheelEvent *event) override {
        const int delta = event->angleDelta().y();
        const QPoint global = event->globalPosition().toPoint();
        DeliverFromWidget(
            handle_, WM_MOUSEWHEEL,
            MAKEWPARAM(static_cast<int>(MouseKeys(event->buttons(), event->modifiers())), delta),
            MAKELPARAM(global.x(), global.y()));
    }
    void keyPressEvent(QKeyEvent *event) override {
        const LPARAM flags = 1 | (event->isAutoRepeat() ? (LPARAM{1} << 30) : 0);
        if (const UINT vk = VirtualKeyOf(event->key())) {
            DeliverFromWidget(handle_, WM_KEYDOWN, vk, flags);
        }
        for (const QChar c : event->text()) {
            DeliverFromWidget(handle_, WM_CHAR, c.unicode(), flags);
        }
    }
    void keyReleaseEvent(QKeyEvent *event) override {
        if (const UINT vk = VirtualKeyOf(event->key())) {
            DeliverFromWidget(handle_, WM_KEYUP, vk,
                              1 | (LPARAM{1} << 30) | static_cast<LPARAM>(0x80000000u));
        }
    }
    void focusInEvent(QFocusEvent *) override {
        HWND previous = g_focus.exchange(handle_);
        if (!previous) previous = g_focusLost.exchange(nullptr);
        DeliverFromWidget(handle_, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    }
    void focusOutEvent(QFocusEvent *) override {
        HWND expected = handle_;
        g_focus.compare_exchange_strong(expected, nullptr);
        g_focusLost = handle_;
        // Qt names the new focus widget before it tells the old one.
        auto *next = dynamic_cast<WindowWidget *>(QApplication::focusWidget());
        const HWND gaining = next && next != this ? next->handle_ : nullptr;
        DeliverFromWidget(handle_, WM_KILLFOCUS, reinterpret_cast<WPARAM>(gaining), 0);
    }

private:
    static UINT ButtonMessage(Qt::MouseButton button, UINT leftMessage) {
        // The right and middle buttons' messages follow the left one's at steps of 3.
        switch (button) {
            case Qt::RightButton:
                return leftMessage + 3;
            case Qt::MiddleButton:
                return leftMessage + 6;
            default:
                return leftMessage;
        }
    }
    void Mouse(QMouseEvent *event, UINT message) {
        const QPoint p = event->position().toPoint();
        DeliverFromWidget(handle_, message, MouseKeys(event->buttons(), event->modifiers()),
                          MAKELPARAM(p.x(), p.y()));
    }
    void ReportGeometry() {
        const QRect g = geometry();
        WindowSystemMoved(handle_, RECT{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()});
    }

    HWND handle_;
};

QString ToQString(const std::u16string &text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QRect ToQRect(const RECT &r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace

void MakeWidget(const std::shared_ptr<Window> &window) {
    RunOnGuiThread([window] {
        QWidget *parentWidget = nullptr;
        if (window->parent) {
            auto parent = FindWindowObject(window->parent);
            if (!parent || !parent->widget) return;  // the parent is gone already
            parentWidget = parent->widget;
        }
        if (!WindowExists(window->handle)) return;  // destroyed before Qt's turn came
        auto *widget = new WindowWidget(window->handle, parentWidget);
        RECT rect;
        DWORD style;
        std::u16string text;
        {
            std::lock_guard guard(window->lock);
            rect = window->rect;
            style = window->style;
            text = window->text;
        }
        if (!parentWidget && (style & WS_POPUP) && !(style & WS_CAPTION)) {
            widget->setWindowFlag(Qt::FramelessWindowHint);
        }
        widget->setGeometry(ToQRect(rect));
        widget->setWindowTitle(ToQString(text));
        window->widget = widget;
        if (style & WS_VISIBLE) widget->show();
    });
}

void SyncWidgetGeometry(const std::shared_ptr<Window> &window) {
    RunOnGuiThread([window] {
        if (!window->widget) return;
        RECT rect;
        {
            std::lock_guard guard(window->lock);
            rect = window->rect;
        }
        window->widget->setGeometry(ToQRect(rect));
    });
}

void SyncWidgetVisible(const std::shared_ptr<Window> &window, bool visible) {
    RunOnGuiThread([window, visible] {
        if (window->widget) window->widget->setVisible(visible);
    });
}

void SyncWidgetText(const std::shared_ptr<Window> &window) {
    RunOnGuiThread([window] {
        if (!window->widget) return;
        std::u16string text;
        {
            std::lock_guard guard(window->lock);
            text = window->text;
        }
        // Not under the lock: whoever watches the title (a control's widget) reads the text.
        window->widget->setWindowTitle(ToQString(text));
    });
}

void DropWidget(const std::shared_ptr<Window> &window) {
    RunOnGuiThread([window] {
        HWND expected = window->handle;
        g_focus.compare_exchange_strong(expected, nullptr);
        delete window->widget.data();
        window->widget = nullptr;
    });
}

void InvalidateWidget(const std::shared_ptr<Window> &window, std::optional<RECT> rect) {
    RunOnGuiThread([window, rect] {
        if (!window->widget) return;
        if (rect) {
            window->widget->update(ToQRect(*rect));
        } else {
            window->widget->update();
        }
    });
}

void RepaintWidget(const std::shared_ptr<Window> &window) {
    RunOnGuiThread([window] {
        if (window->widget) window->widget->repaint();
    });
}

void FocusWidget(const std::shared_ptr<Window> &window) {
    RunOnGuiThread([window] {
        if (window->widget) window->widget->setFocus(Qt::OtherFocusReason);
    });
}

HWND FocusedWindow() {
    return g_focus.load();
}

bool IsPaintedOffGuiThread(const Window &window) {
    return window.wantsWidget && !window.ownedByGuiThread;
}

void RequestPaint(const std::shared_ptr<Window> &window) {
    {
        std::lock_guard guard(window->lock);
        if (window->paintPosted) return;
        window->paintPosted = true;
    }
    if (!PostMessage(window->handle, WM_PAINT, 0, 0)) {
        std::lock_guard guard(window->lock);
        window->paintPosted = false;
    }
}

void PaintIntoImage(const std::shared_ptr<Window> &window) {
    RECT rect;
    std::shared_ptr<const QImage> previous;
    {
        std::lock_guard guard(window->lock);
        rect = window->rect;
        previous = window->backing;
        window->paintPosted = false;
    }
    const QSize size(std::max<LONG>(rect.right - rect.left, 1),
                     std::max<LONG>(rect.bottom - rect.top, 1));
    auto image = std::make_shared<QImage>(size, QImage::Format_ARGB32_Premultiplied);
    {
        // What is not painted over keeps the last picture; new parts get the face colour.
        image->fill(QColor(0xF0, 0xF0, 0xF0));
        QPainter painter(image.get());
        if (previous) painter.drawImage(0, 0, *previous);
        DeviceContext dc{&painter};
        window->paintDC = ToHdc(&dc);
        window->paintRect = RECT{0, 0, size.width(), size.height()};
        struct Reset {
            Window &window;
            ~Reset() { window.paintDC = nullptr; }
        } reset{*window};
        CallProcedure(*window, WM_PAINT, 0, 0);
    }
    {
        std::lock_guard guard(window->lock);
        window->backing = std::move(image);
    }
    RunOnGuiThread([window] {
        if (window->widget) window->widget->update();
    });
}

QWidget *WidgetOf(HWND handle) {
    auto window = FindWindowObject(handle);
    if (!window || !OnGuiThread()) return nullptr;
    return window->widget;
}

}  // namespace vex::ui
