/*
 * Connects a window layer with HWND handles to Qt widgets. Each window gets a WindowWidget on the
 * GUI thread. The widget turns Qt's paint, geometry, close, mouse, key and focus events into
 * window messages through DeliverFromWidget, which calls the procedure directly on the owning
 * thread and posts to other threads. Functions such as MakeWidget, the Sync* family and DropWidget
 * can be called from any thread and hand their work to the GUI thread through RunOnGuiThread.
 * QueuePump runs the GUI thread's own message queue from Qt's event loop, woken by a custom event
 * and by a single-shot timer set to the next due timer. Windows owned by other threads paint into
 * a shared QImage that their widget draws; RequestPaint keeps at most one WM_PAINT pending until
 * PaintIntoImage runs.
 */
#include "qt_bridge.h"

#include <platform/ui/message_queue.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "device_context.h"
#include "size_move.h"

namespace vex::ui {
namespace {

// Registered once during static initialisation. WakePump posts it and QueuePump::event answers it
// with Pump.
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Focus as the widgets last reported it, readable from any thread.
std::atomic<HWND> g_focus{nullptr};
// The window that lost the focus last, for WM_SETFOCUS's wParam.
std::atomic<HWND> g_focusLost{nullptr};
// Shift, Control and Alt as the last input event reported them (GetKeyState).
std::atomic<unsigned> g_modifiers{0};
// The window of the last mouse event.
std::atomic<HWND> g_mouseWindow{nullptr};

// Builds a mask from MK_SHIFT, MK_CONTROL and kAltDown. Mouse and non-modifier keys pass no key,
// so own is 0 and the mask is taken as reported.
void NoteModifiers(Qt::KeyboardModifiers modifiers, int key = 0, bool pressed = false) {
    unsigned down = 0;
    if (modifiers & Qt::ShiftModifier) down |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) down |= MK_CONTROL;
    if (modifiers & Qt::AltModifier) down |= kAltDown;
    // The event of a modifier key itself reports the state from before it.
    const unsigned own = key == Qt::Key_Shift     ? MK_SHIFT
                         : key == Qt::Key_Control ? MK_CONTROL
                         : key == Qt::Key_Alt     ? kAltDown
                                                  : 0;
    // Pressing Shift with nothing held reports no modifiers, so down is 0 and the result is
    // MK_SHIFT. Releasing Shift may still report Shift, and down & ~own clears it.
    down = pressed ? (down | own) : (down & ~own);
    g_modifiers = down;
}

// Null when there is no application or only a non-widget QCoreApplication. Every widget function
// then does nothing.
QApplication *App() {
    return qobject_cast<QApplication *>(QCoreApplication::instance());
}

// Posted messages and timers dispatched per wake before Qt gets its turn again.
constexpr int kPumpBatch = 64;

}  // namespace

// Lives on the GUI thread: handles its message queue from Qt's event loop.
class QueuePump : public QObject {
public:
    // The weak_ptr keeps the pump from holding the queue alive. Each Pump restarts the single-shot
    // timer for the next due timer.
    explicit QueuePump(std::weak_ptr<ThreadQueue> queue) : queue_(std::move(queue)) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { Pump(); });
    }
    // Unregisters from a queue that still exists, so it is not asked to wake a deleted pump.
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
    // The pending-wake flag is cleared before any work, so wakes asked for during this pass count
    // as new ones.
    void Pump() {
        auto queue = queue_.lock();
        if (!queue) return;
        {
            std::lock_guard guard(queue->mutex_);
            queue->pumpWakePending_ = false;
        }
        // Sent messages are handled on every pass; posted messages only when no explicit
        // GetMessage, PeekMessage or wait is active.
        queue->HandleSent();
        // Inside GetMessage, PeekMessage or a wait, the caller takes posted messages itself.
        if (queue->explicitDepth == 0) {
            MSG msg;
            int count = 0;
            // At most 64 posted messages are taken per pass so Qt's own events still get turns. If
            // the cap is hit, the queue is woken again so a later pass continues.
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
            // Rounded up to whole milliseconds so the timer never fires early, and clamped at 0
            // when already overdue. For example, a timer due in 2.3 ms waits 3 ms.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
            timer_.start(static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
        } else {
            timer_.stop();
        }
    }

    std::weak_ptr<ThreadQueue> queue_;
    QTimer timer_;
};

// True only with a QApplication, since widgets need one.
bool WidgetsAvailable() {
    return App() != nullptr;
}

bool OnGuiThread() {
    auto *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Only the GUI thread's queue gets a pump. Parenting to the application deletes the pump with it,
// and the destructor then detaches it from the queue.
void AttachQtPumpIfGuiThread(const std::shared_ptr<ThreadQueue> &queue) {
    auto *app = App();
    if (!app || QThread::currentThread() != app->thread()) return;
    auto *pump = new QueuePump(queue);
    pump->setParent(app);  // goes with the application
    queue->AttachPump(pump);
}

void WakePump(QueuePump *pump) {
    // Qt takes ownership of the posted event and delivers it on the pump's thread.
    QCoreApplication::postEvent(pump, new QEvent(kWakeEvent));
}

// Runs one pass of Qt event processing and leaves any looping to the caller. userInput false holds
// back input events. When the deadline has passed, the pass does not block.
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

// Runs synchronously on the GUI thread; anywhere else it is queued to the application's thread and
// runs later. Without an application the task is dropped. Callers capture the shared_ptr<Window>,
// so the Window lives until the task runs.
void RunOnGuiThread(std::function<void()> task) {
    auto *app = App();
    if (!app) return;
    if (QThread::currentThread() == app->thread()) {
        task();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

// Handles that are not known are dropped. Input covers key and mouse messages, plus non-client
// mouse messages from WM_NCMOUSEMOVE through WM_NCLBUTTONDBLCLK + 6, which includes the right and
// middle button messages.
void DeliverFromWidget(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    auto window = FindWindowObject(handle);
    if (!window) return;
    if (window->threadId == CurrentThreadId()) {
        const bool input = (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
                           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
                           (message >= WM_NCMOUSEMOVE && message <= WM_NCLBUTTONDBLCLK + 6);
        if (input) {
            // Input passes the thread's message filter (the application's
            // PreTranslateMessage: accelerators) before the window gets it.
            window->queue->inputSeen = true;
            if (window->queue->inputFilter) {
                MSG msg{handle, message, wParam, lParam, 0, {0, 0}};
                // A filter that returns true consumes the message. inputSeen is set even then.
                if (window->queue->inputFilter(&msg)) return;
            }
        }
        CallProcedure(*window, message, wParam, lParam);
    } else {
        PostMessage(handle, message, wParam, lParam);
    }
}

namespace {

// Qt codes for digits and letters equal their virtual-key codes, and F-keys run consecutively in
// both. 0 means no key message is sent, though the key's text is still sent as characters.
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
    // Mouse tracking makes moves without a pressed button send WM_MOUSEMOVE. StrongFocus lets a
    // click or Tab give the widget focus, which produces the focus messages.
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
        // A paint already in progress for this window is not entered again.
        if (window->paintDC) return;
        QPainter painter(this);
        DeviceContext dc{&painter};
        const QRect r = event->rect();
        window->paintDC = ToHdc(&dc);
        // QRect's right and bottom are inclusive and RECT's are exclusive: a 100×50 area at 0,0
        // gives {0, 0, 100, 50}.
        window->paintRect = RECT{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        // Clears paintDC when the scope ends, including when the procedure throws, so no later
        // message sees a dead painter.
        struct Reset {
            Window &window;
            ~Reset() { window.paintDC = nullptr; }
        } reset{*window};
        CallProcedure(*window, WM_PAINT, 0, 0);
    }
    void resizeEvent(QResizeEvent *) override {
        // A size the window object does not know yet came from the window system (the
        // layer's own changes are stored before the widget follows them).
        if (isWindow() && windowState() == Qt::WindowNoState && !applyingSizing_) {
            SizedByWindowSystem();
        }
        ReportGeometry();
    }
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
        // The wheel message carries the key mask in the low word, the delta in the high word and
        // screen coordinates in lParam.
        const int delta = event->angleDelta().y();
        const QPoint global = event->globalPosition().toPoint();
        DeliverFromWidget(
            handle_, WM_MOUSEWHEEL,
            MAKEWPARAM(static_cast<int>(MouseKeys(event->buttons(), event->modifiers())), delta),
            MAKELPARAM(global.x(), global.y()));
    }
    // Keys with Alt held (and F10) are the system menu's: WM_SYSKEYDOWN, WM_SYSCHAR and
    // WM_SYSKEYUP, with the context bit (29) set while Alt is down.
    void keyPressEvent(QKeyEvent *event) override {
        NoteModifiers(event->modifiers(), event->key(), true);
        const bool alt = (event->modifiers() & Qt::AltModifier) != 0;
        const UINT vk = VirtualKeyOf(event->key());
        // Repeat count 1, bit 30 set for auto-repeat (key was already down), bit 29 while Alt is
        // held. VK_F1 + 9 is F10.
        const LPARAM flags =
            1 | (event->isAutoRepeat() ? (LPARAM{1} << 30) : 0) | (alt ? (LPARAM{1} << 29) : 0);
        if (vk)
            DeliverFromWidget(handle_, alt || vk == VK_F1 + 9 ? WM_SYSKEYDOWN : WM_KEYDOWN, vk,
                              flags);
        // Each UTF-16 unit of the text becomes its own character message, so a surrogate pair
        // arrives as two.
        for (const QChar c : event->text()) {
            DeliverFromWidget(handle_, alt ? WM_SYSCHAR : WM_CHAR, c.unicode(), flags);
        }
    }
    void keyReleaseEvent(QKeyEvent *event) override {
        NoteModifiers(event->modifiers(), event->key(), false);
        const bool alt = (event->modifiers() & Qt::AltModifier) != 0;
        if (const UINT vk = VirtualKeyOf(event->key())) {
            // Bits 30 and 31 are always set on a key-up: the key was down and is now going up.
            DeliverFromWidget(handle_, alt || vk == VK_F1 + 9 ? WM_SYSKEYUP : WM_KEYUP, vk,
                              1 | (LPARAM{1} << 30) | static_cast<LPARAM>(0x80000000u) |
                                  (alt ? (LPARAM{1} << 29) : 0));
        }
    }
    void focusInEvent(QFocusEvent *) override {
        // If the last focusOut already cleared g_focus, the window that lost focus is used
        // instead. When A loses focus to B, B's WM_SETFOCUS carries A.
        HWND previous = g_focus.exchange(handle_);
        if (!previous) previous = g_focusLost.exchange(nullptr);
        DeliverFromWidget(handle_, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    }
    void focusOutEvent(QFocusEvent *) override {
        HWND expected = handle_;
        // Clears g_focus only while it still names this window, so a newer focus is never
        // overwritten.
        g_focus.compare_exchange_strong(expected, nullptr);
        g_focusLost = handle_;
        // Qt names the new focus widget before it tells the old one.
        auto *next = dynamic_cast<WindowWidget *>(QApplication::focusWidget());
        const HWND gaining = next && next != this ? next->handle_ : nullptr;
        DeliverFromWidget(handle_, WM_KILLFOCUS, reinterpret_cast<WPARAM>(gaining), 0);
    }

private:
    // Other buttons, such as extra side buttons, are reported as the left button.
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
        NoteModifiers(event->modifiers());
        g_mouseWindow = handle_;
        const QPoint global = event->globalPosition().toPoint();
        const POINT screen{global.x(), global.y()};
        // A move/size loop of this layer takes the mouse until the button is released.
        if (message == WM_MOUSEMOVE && TrackSizeMove(screen)) return;
        if (message == WM_LBUTTONUP && EndSizeMove(screen)) return;
        const LPARAM at = MAKELPARAM(global.x(), global.y());
        LRESULT hit = HTCLIENT;
        HWND target = handle_;
        // The hit test and the cursor need an answer at once: windows of this thread only.
        if (auto window = FindWindowObject(handle_);
            window && window->threadId == CurrentThreadId()) {
            // Both the hit test and WM_SETCURSOR run only for windows of this thread. For other
            // threads hit stays HTCLIENT and the client message is sent.
            hit = CallProcedure(*window, WM_NCHITTEST, 0, at);
            // A frameless window's sizing border lies inside it, under its children; there the
            // mouse is the top-level window's, as a framed window's border is outside them.
            if (const HWND top = TopLevelOf(handle_); hit == HTCLIENT && top != handle_) {
                if (auto frame = FindWindowObject(top);
                    frame && frame->threadId == CurrentThreadId()) {
                    const LRESULT frameHit = CallProcedure(*frame, WM_NCHITTEST, 0, at);
                    if (SizingEdgeOf(frameHit) != 0) {
                        hit = frameHit;
                        target = top;
                    }
                }
            }
            if (auto cursorWindow = FindWindowObject(target)) {
                CallProcedure(*cursorWindow, WM_SETCURSOR, reinterpret_cast<WPARAM>(handle_),
                              MAKELPARAM(static_cast<int>(hit), static_cast<int>(message)));
            }
            // The procedures called above may have destroyed the target.
            if (!WindowExists(target)) return;
        }
        if (hit >= HTCAPTION) {
            // Over the window's non-client part: WM_NC... (same order as the client ones).
            DeliverFromWidget(target, message - (WM_MOUSEMOVE - WM_NCMOUSEMOVE),
                              static_cast<WPARAM>(hit), at);
            return;
        }
        const QPoint p = event->position().toPoint();
        DeliverFromWidget(handle_, message, MouseKeys(event->buttons(), event->modifiers()),
                          MAKELPARAM(p.x(), p.y()));
    }
    // A window sized by the window system: WM_SIZING as the new size comes in, with
    // the track sizes applied first; what the handler changes is applied after the fact.
    // WM_ENTERSIZEMOVE comes with the first size of a burst, WM_EXITSIZEMOVE once sizes
    // stopped coming for a moment (the window system does not say when the user let go).
    void SizedByWindowSystem() {
        auto window = FindWindowObject(handle_);
        if (!window || window->threadId != CurrentThreadId()) return;
        RECT old;
        {
            std::lock_guard guard(window->lock);
            old = window->rect;
        }
        const QRect g = geometry();
        RECT proposed{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
        // An edge counts as dragged when it moved and its opposite stayed put. Old {0,0,400,300}
        // and new {-20,0,400,300} give WMSZ_LEFT. A pure move changes no size and returns at the
        // next check.
        const bool left = proposed.left != old.left && proposed.right == old.right;
        const bool top = proposed.top != old.top && proposed.bottom == old.bottom;
        const bool width = proposed.right - proposed.left != old.right - old.left;
        const bool height = proposed.bottom - proposed.top != old.bottom - old.top;
        if (!width && !height) return;
        WPARAM edge = WMSZ_BOTTOMRIGHT;
        if (width && !height) edge = left ? WMSZ_LEFT : WMSZ_RIGHT;
        if (height && !width) edge = top ? WMSZ_TOP : WMSZ_BOTTOM;
        if (width && height) {
            edge = top ? (left ? WMSZ_TOPLEFT : WMSZ_TOPRIGHT)
                       : (left ? WMSZ_BOTTOMLEFT : WMSZ_BOTTOMRIGHT);
        }
        if (!sizing_) {
            sizing_ = true;
            CallProcedure(*window, WM_ENTERSIZEMOVE, 0, 0);
        }
        if (!sizingEnd_) {
            sizingEnd_ = new QTimer(this);
            sizingEnd_->setSingleShot(true);
            connect(sizingEnd_, &QTimer::timeout, this, [this] {
                sizing_ = false;
                if (auto w = FindWindowObject(handle_)) CallProcedure(*w, WM_EXITSIZEMOVE, 0, 0);
            });
        }
        // Each size restarts the 300 ms timer; WM_EXITSIZEMOVE follows once sizes have stopped for
        // that long.
        sizingEnd_->start(300);
        const MINMAXINFO info = QueryMinMaxInfo(handle_);
        RECT adjusted = proposed;
        // The maximum is raised to at least the minimum so the clamp's bounds stay ordered. Min
        // 200 and max 150 give a fixed 200.
        adjusted.right = adjusted.left +
                         std::clamp<LONG>(adjusted.right - adjusted.left, info.ptMinTrackSize.x,
                                          std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x));
        adjusted.bottom =
            adjusted.top + std::clamp<LONG>(adjusted.bottom - adjusted.top, info.ptMinTrackSize.y,
                                            std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y));
        CallProcedure(*window, WM_SIZING, edge, reinterpret_cast<LPARAM>(&adjusted));
        if (adjusted.left != proposed.left || adjusted.top != proposed.top ||
            adjusted.right != proposed.right || adjusted.bottom != proposed.bottom) {
            // Marks the resize caused by setGeometry so resizeEvent does not take it for a new
            // window-system size.
            applyingSizing_ = true;
            setGeometry(adjusted.left, adjusted.top, adjusted.right - adjusted.left,
                        adjusted.bottom - adjusted.top);
            applyingSizing_ = false;
        }
    }
    void ReportGeometry() {
        const QRect g = geometry();
        // Qt's geometry is relative to the parent for a child and excludes the frame for a
        // top-level window.
        WindowSystemMoved(handle_, RECT{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()});
    }

    HWND handle_;
    bool sizing_ = false;
    bool applyingSizing_ = false;
    QTimer *sizingEnd_ = nullptr;
};

QString ToQString(const std::u16string &text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Turns the exclusive right and bottom edges into width and height.
QRect ToQRect(const RECT &r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace

// The widget is created on the GUI thread. No widget is made when the parent has none or the
// window was destroyed first. A top-level popup without a caption gets no window-system frame.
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
        // A child that is not hidden explicitly is shown with its parent; a window created
        // without WS_VISIBLE must stay hidden until someone shows it.
        if (style & WS_VISIBLE) {
            widget->show();
        } else {
            widget->hide();
        }
    });
}

// The rectangle is read when the task runs, so several queued syncs all apply the latest one.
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

// Clears the focus record if it names this window, and clears the pointer so tasks queued later
// find no widget.
void DropWidget(const std::shared_ptr<Window> &window) {
    RunOnGuiThread([window] {
        HWND expected = window->handle;
        g_focus.compare_exchange_strong(expected, nullptr);
        delete window->widget.data();
        window->widget = nullptr;
    });
}

// The rectangle is in widget coordinates. update only schedules a paint, which Qt may merge;
// RepaintWidget paints at once.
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

// The shape is chosen on the caller's thread. It is set on the widget only when it differs, and
// any hit test other than an edge or corner gives the arrow.
void SetWidgetCursorForHitTest(const std::shared_ptr<Window> &window, int hitTest) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (hitTest) {
        case HTLEFT:
        case HTRIGHT:
            shape = Qt::SizeHorCursor;
            break;
        case HTTOP:
        case HTBOTTOM:
            shape = Qt::SizeVerCursor;
            break;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT:
            shape = Qt::SizeFDiagCursor;
            break;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT:
            shape = Qt::SizeBDiagCursor;
            break;
        default:
            break;
    }
    RunOnGuiThread([window, shape] {
        if (window->widget && window->widget->cursor().shape() != shape) {
            window->widget->setCursor(shape);
        }
    });
}

// Hands a move or resize to the window system, only on the GUI thread. A caption hit starts a
// move. A hit that is not a sizing edge gives no edges and returns false.
bool StartWindowSystemSizeMove(const std::shared_ptr<Window> &window, LRESULT hitTest) {
    if (!OnGuiThread() || !window->widget) return false;
    QWindow *handle = window->widget->windowHandle();
    if (!handle) return false;
    if (hitTest == HTCAPTION) return handle->startSystemMove();
    Qt::Edges edges;
    const WPARAM edge = SizingEdgeOf(hitTest);
    if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) edges |= Qt::LeftEdge;
    if (edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT) {
        edges |= Qt::RightEdge;
    }
    if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) edges |= Qt::TopEdge;
    if (edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT) {
        edges |= Qt::BottomEdge;
    }
    return edges && handle->startSystemResize(edges);
}

// The recorded window may already be destroyed, so it is checked first.
HWND WindowUnderMouse() {
    const HWND window = g_mouseWindow.load();
    return WindowExists(window) ? window : nullptr;
}

// Returns TRUE as soon as the handle is known; the cursor is set later on the GUI thread, and only
// if the widget exists then.
BOOL SetWindowCursor(HWND handle, const QCursor &cursor) {
    auto window = FindWindowObject(handle);
    if (!window) return FALSE;
    RunOnGuiThread([window, cursor] {
        if (window->widget) window->widget->setCursor(cursor);
    });
    return TRUE;
}

unsigned ModifierKeysDown() {
    return g_modifiers.load();
}

HWND FocusedWindow() {
    return g_focus.load();
}

bool IsPaintedOffGuiThread(const Window &window) {
    return window.wantsWidget && !window.ownedByGuiThread;
}

// paintPosted keeps one WM_PAINT pending until PaintIntoImage clears it. If posting fails the flag
// is reset so a later request can try again. The lock is not held while posting.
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

// Runs on the window's own thread. paintPosted is cleared first, so a request that arrives during
// painting posts a new paint. A window of zero width or height still gets a 1×1 image.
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
        // Swapped under the lock. A paintEvent that already copied the old shared_ptr keeps
        // drawing a valid image.
        window->backing = std::move(image);
    }
    RunOnGuiThread([window] {
        // The widget's paintEvent then draws this image and, if its size still differs, asks for
        // another.
        if (window->widget) window->widget->update();
    });
}

// Returns null off the GUI thread, where the widget must not be used.
QWidget *WidgetOf(HWND handle) {
    auto window = FindWindowObject(handle);
    if (!window || !OnGuiThread()) return nullptr;
    return window->widget;
}

}  // namespace vex::ui
