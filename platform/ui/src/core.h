// The window layer's inner objects: per-thread message queues and window objects.
//
// Locks: a queue's mutex may be held while the window table's lock is taken, never the other
// way round; no lock is held while a window procedure runs.
#pragma once

#include <platform/ui/message_queue.h>
#include <platform/ui/messages.h>
#include <platform/ui/paint.h>
#include <platform/ui/timers.h>
#include <platform/ui/ui_types.h>
#include <platform/ui/window.h>

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vex::ui {

using Clock = std::chrono::steady_clock;
using WindowProcedure = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

class ThreadQueue;
class QueuePump;  // Qt's side of the GUI thread's queue (qt_bridge.cpp)

// A message sent from another thread, waiting in the target thread's queue.
struct SentMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::shared_ptr<ThreadQueue> sender;
    // Guarded by the sender queue's mutex.
    LRESULT result = 0;
    bool delivered = false;
    bool done = false;
};

struct Timer {
    HWND window;
    UINT_PTR id;
    Clock::duration interval;
    Clock::time_point due;
    TIMERPROC callback;
};

// Which posted messages a GetMessage/PeekMessage call takes.
struct MessageFilter {
    HWND window = nullptr;  // null: all; (HWND)-1: thread messages only
    UINT first = 0;
    UINT last = 0;
    bool nothing = false;  // takes no posted message at all (waits for sent messages only)
    bool Matches(HWND target, UINT message) const;
};

class ThreadQueue {
public:
    ThreadQueue(DWORD threadId, std::thread::id owner) : threadId_(threadId), owner_(owner) {}
    ThreadQueue(const ThreadQueue &) = delete;
    ThreadQueue &operator=(const ThreadQueue &) = delete;

    DWORD ThreadId() const { return threadId_; }
    bool IsOwnerThread() const { return std::this_thread::get_id() == owner_; }

    // --- any thread ---
    // False when the queue is closed (its thread ended).
    bool EnqueueSent(const std::shared_ptr<SentMessage> &sent);
    bool Post(const MSG &msg);
    void PostQuit(int exitCode);
    UINT_PTR StartTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC callback);
    bool StopTimer(HWND window, UINT_PTR id);
    // Drops the posted messages and timers of a window and releases its senders.
    void ForgetWindow(HWND window);
    // Completes a sent message and wakes its sender.
    static void Complete(SentMessage &sent, LRESULT result, bool delivered);

    void AttachPump(QueuePump *pump);
    void DetachPump(QueuePump *pump);

    // --- the owning thread only ---
    int HandleSent();
    // Takes (or, without `remove`, copies) the next posted message or due timer.
    bool Take(MSG *msg, const MessageFilter &filter, bool remove);
    // Handles sent messages until the reply to `sent` is there.
    void WaitForReply(SentMessage &sent);
    // Waits until a sent message, a matching posted message or a due timer is there, or until
    // `until`; handles the sent messages that arrive meanwhile.
    void WaitForInput(const MessageFilter &filter, std::optional<Clock::time_point> until);
    // Closes the queue: later sends and posts fail, waiting senders are released.
    void Close();
    // Depth of explicit message retrieval (GetMessage, PeekMessage, waits) on the owning thread;
    // Qt's pump dispatches posted messages only while it is 0.
    int explicitDepth = 0;
    int inSendDepth = 0;
    // Set while an application's Run loop runs on this thread: it offers input to
    // PreTranslateMessage; the pump leaves WM_QUIT to the loop.
    std::function<bool(MSG *)> inputFilter;
    bool runLoopActive = false;
    // Set when a widget delivered input directly (GUI thread); Run restarts idle work.
    bool inputSeen = false;
    // Puts WM_QUIT back without waking anyone.
    void RestoreQuit(int exitCode);
    // The earliest timer deadline.
    std::optional<Clock::time_point> NextTimerDue();
    bool HasPump();

private:
    bool HasInputLocked(const MessageFilter &filter, Clock::time_point now) const;
    void WakeLocked();

    const DWORD threadId_;
    const std::thread::id owner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<SentMessage>> sent_;
    std::deque<MSG> posted_;
    std::vector<Timer> timers_;
    UINT_PTR nextThreadTimerId_ = 1;
    bool quit_ = false;
    int quitCode_ = 0;
    bool closed_ = false;
    QueuePump *pump_ = nullptr;
    bool pumpWakePending_ = false;

    friend class QueuePump;
};

// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
// The queue of a thread by id, or null.
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId);

// A window object.
class Window {
public:
    HWND handle = nullptr;
    std::shared_ptr<ThreadQueue> queue;
    DWORD threadId = 0;
    WindowProcedure procedure;
    HWND parent = nullptr;
    bool messageOnly = false;
    std::u16string className;
    bool ownedByGuiThread = false;

    // Guarded by `lock`.
    mutable std::mutex lock;
    RECT rect{};  // in the parent's client coordinates (screen for top-level windows)
    DWORD style = 0;
    DWORD exStyle = 0;
    std::u16string text;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    std::vector<HWND> children;
    // A widget-backed window of another thread than Qt's paints into this image on its own
    // thread; the widget shows it.
    std::shared_ptr<const QImage> backing;
    bool paintPosted = false;

    // The owning thread only.
    bool destroying = false;
    HDC paintDC = nullptr;
    RECT paintRect{};

    // Set at creation: the window has (or will have) a widget.
    bool wantsWidget = false;
    // Qt's GUI thread only.
    QPointer<QWidget> widget;
};

// Creates a window whose messages go to `procedure` (CreateWindowEx and the framework's
// windows both come here).
HWND CreateWindowObject(const CREATESTRUCTW &create, WindowProcedure procedure);
std::shared_ptr<Window> FindWindowObject(HWND window);
// Sent to a window of another thread to have that thread destroy it (a parent's destruction
// reaching a child of another thread).
UINT DestroyRequestMessage();
bool WindowExists(HWND window);
// Calls the procedure on the owning thread (no checks).
LRESULT CallProcedure(Window &window, UINT message, WPARAM wParam, LPARAM lParam);
// The window's children in the order they were made (a copy: the list may change meanwhile).
std::vector<HWND> ChildrenOf(HWND window);
// The window's children, their children ... (depth first).
std::vector<HWND> DescendantsOf(HWND window);
// The windows a thread owns, top-level first.
std::vector<HWND> WindowsOfThread(DWORD threadId);

// Every top-level window of the process that is not message-only, oldest first.
std::vector<HWND> TopLevelWindowHandles();
// The window's top-level ancestor (itself when it has no parent).
HWND TopLevelOf(HWND window);

// For mouse and key events seen by a widget: a direct call on the owning thread, else posted.
void DeliverFromWidget(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// For geometry changes made by the window system.
void WindowSystemMoved(HWND window, const RECT &rect);

}  // namespace vex::ui
