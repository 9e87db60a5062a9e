// SendMessage, PostMessage, message retrieval, waits that handle messages, registered messages.
#include <platform/base/errors.h>
#include <platform/base/sync.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/ui_errors.h>

#include <map>

#include "core.h"
#include "qt_bridge.h"

namespace vex::ui {
namespace {

// Milliseconds since the Clock's epoch, truncated to 32 bits, so message times wrap as a DWORD
// does.
DWORD MessageTime() {
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(Clock::now().time_since_epoch()).count());
}

MSG MakeMsg(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return MSG{window, message, wParam, lParam, MessageTime(), {0, 0}};
}

bool ValidFilter(HWND window) {
    // Null and the value -1 are accepted as filters without a lookup. Any other value must name an
    // existing window.
    return window == nullptr || window == reinterpret_cast<HWND>(static_cast<INT_PTR>(-1)) ||
           WindowExists(window);
}

// Counts an explicit retrieval on the calling thread for the time of a call.
struct ExplicitRetrieval {
    ThreadQueue &queue;
    // The depth rises on construction and falls on destruction, so it stays balanced across early
    // returns and nested retrievals.
    explicit ExplicitRetrieval(ThreadQueue &q) : queue(q) { ++queue.explicitDepth; }
    ~ExplicitRetrieval() { --queue.explicitDepth; }
};

}  // namespace

int HandleSentMessages() {
    return CurrentQueue()->HandleSent();
}

}  // namespace vex::ui

using vex::ui::CurrentQueue;
using vex::ui::FindWindowObject;

LRESULT SendMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    auto window = FindWindowObject(handle);
    if (!window) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return 0;
    }
    if (window->threadId == vex::ui::CurrentThreadId()) {
        // On the window's own thread the procedure is called directly, with no queueing.
        return vex::ui::CallProcedure(*window, message, wParam, lParam);
    }
    auto self = CurrentQueue();
    auto sent = std::make_shared<vex::ui::SentMessage>(
        vex::ui::SentMessage{handle, message, wParam, lParam, self});
    window.reset();  // the target's thread may destroy it meanwhile
    // The window is looked up again, so one destroyed in the meantime is caught before enqueueing.
    // Both references are dropped before the wait, so this thread keeps no window alive while
    // blocked.
    auto target = FindWindowObject(handle);
    if (!target || !target->queue->EnqueueSent(sent)) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return 0;
    }
    target.reset();
    self->WaitForReply(*sent);
    // A message that was never run by the target is reported as an invalid window handle with
    // result 0.
    if (!sent->delivered) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return 0;
    }
    return sent->result;
}

BOOL PostMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    if (handle == nullptr) {
        // A null window posts to the calling thread's own queue with no window attached.
        return CurrentQueue()->Post(vex::ui::MakeMsg(nullptr, message, wParam, lParam)) ? TRUE
                                                                                        : FALSE;
    }
    auto window = FindWindowObject(handle);
    if (!window || !window->queue->Post(vex::ui::MakeMsg(handle, message, wParam, lParam))) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return FALSE;
    }
    return TRUE;
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    auto queue = vex::ui::QueueOfThread(threadId);
    if (!queue || !queue->Post(vex::ui::MakeMsg(nullptr, message, wParam, lParam))) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
        return FALSE;
    }
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    CurrentQueue()->PostQuit(exitCode);
}

BOOL GetMessage(LPMSG msg, HWND window, UINT first, UINT last) {
    // A null msg sets ERROR_INVALID_PARAMETER and a bad filter window sets
    // ERROR_INVALID_WINDOW_HANDLE. Both return -1, which is nonzero, so callers must test for -1
    // explicitly.
    if (!msg || !vex::ui::ValidFilter(window)) {
        SetLastError(
            static_cast<DWORD>(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER));
        return -1;
    }
    auto queue = CurrentQueue();
    vex::ui::ExplicitRetrieval retrieval(*queue);
    const vex::ui::MessageFilter filter{window, first, last};
    for (;;) {
        // Sent messages are handled before each take and after each wake, so a SendMessage from
        // another thread completes while this thread blocks here.
        queue->HandleSent();
        // WM_QUIT yields FALSE so a loop of the form while (GetMessage(...)) ends. The quit
        // message is still removed and copied into msg.
        if (queue->Take(msg, filter, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
        // No deadline: the loop returns only when a message matching the filter arrives.
        queue->WaitForInput(filter, std::nullopt);
    }
}

BOOL PeekMessage(LPMSG msg, HWND window, UINT first, UINT last, UINT removeFlags) {
    if (!msg || !vex::ui::ValidFilter(window)) {
        SetLastError(
            static_cast<DWORD>(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER));
        return FALSE;
    }
    auto queue = CurrentQueue();
    vex::ui::ExplicitRetrieval retrieval(*queue);
    // On Qt's GUI thread a peek also lets Qt deliver what the window system has for the
    // widgets, as a peek delivers input on the platform this layer copies.
    if (queue->HasPump()) vex::ui::WaitInQtLoop(vex::ui::Clock::now(), true);
    queue->HandleSent();
    // Only the PM_REMOVE bit is looked at; other flag bits have no effect.
    return queue->Take(msg, vex::ui::MessageFilter{window, first, last}, removeFlags & PM_REMOVE)
               ? TRUE
               : FALSE;
}

BOOL WaitMessage() {
    auto queue = CurrentQueue();
    vex::ui::ExplicitRetrieval retrieval(*queue);
    queue->HandleSent();
    MSG probe;
    // A non-removing take of any message shows whether input is already waiting, in which case
    // there is nothing to wait for.
    if (queue->Take(&probe, vex::ui::MessageFilter{}, false)) return TRUE;
    // A queue with a Qt pump waits inside Qt's loop until the next timer is due, so widget events
    // keep flowing. Any other queue blocks on the queue itself.
    if (queue->HasPump()) {
        vex::ui::WaitInQtLoop(queue->NextTimerDue(), true);
    } else {
        queue->WaitForInput(vex::ui::MessageFilter{}, std::nullopt);
    }
    return TRUE;
}

BOOL TranslateMessage(const MSG *) {
    // No character messages are ever generated from key messages.
    return FALSE;
}

LRESULT DispatchMessage(const MSG *msg) {
    if (!msg) return 0;
    // A timer message with a nonzero lParam carries a TIMERPROC. It is called directly with the
    // message time as its last argument, and no window procedure runs.
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        auto callback = reinterpret_cast<TIMERPROC>(msg->lParam);
        callback(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (!msg->hwnd) return 0;
    auto window = FindWindowObject(msg->hwnd);
    // Only windows belonging to the calling thread are dispatched to.
    if (!window || window->threadId != vex::ui::CurrentThreadId()) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return 0;
    }
    // Windows painted off the GUI thread render WM_PAINT into an image, and their procedure is not
    // called for it.
    if (msg->message == WM_PAINT && vex::ui::IsPaintedOffGuiThread(*window)) {
        vex::ui::PaintIntoImage(window);
        return 0;
    }
    return vex::ui::CallProcedure(*window, msg->message, msg->wParam, msg->lParam);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask) {
    using namespace std::chrono;
    // Queue input is reported as index count, so one slot below MAXIMUM_WAIT_OBJECTS is kept free
    // for it.
    if (count > MAXIMUM_WAIT_OBJECTS - 1 || (count > 0 && !handles)) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return WAIT_FAILED;
    }
    auto queue = CurrentQueue();
    vex::ui::ExplicitRetrieval retrieval(*queue);
    const auto start = vex::ui::Clock::now();
    const std::optional<vex::ui::Clock::time_point> until =
        milliseconds == INFINITE ? std::nullopt
                                 : std::optional(start + std::chrono::milliseconds(milliseconds));
    const vex::ui::MessageFilter anything{};
    // The kernel objects belong to platform/base, whose waits know nothing of message queues:
    // they are polled between short waits on the queue.
    const auto slice = std::chrono::milliseconds(1);
    for (;;) {
        queue->HandleSent();
        if (count > 0) {
            // Each object is polled with a zero timeout. Any result other than a timeout, a
            // failure included, is returned at once.
            const DWORD result = WaitForMultipleObjects(count, handles, waitAll, 0);
            if (result != WAIT_TIMEOUT) return result;
        }
        if (wakeMask != 0) {
            MSG probe;
            // Queue input is reported one past the last handle: with three handles it is
            // WAIT_OBJECT_0 + 3. Only whether wakeMask is nonzero matters.
            if (queue->Take(&probe, anything, false)) return WAIT_OBJECT_0 + count;
        }
        const auto now = vex::ui::Clock::now();
        if (until && now >= *until) return WAIT_TIMEOUT;
        std::optional<vex::ui::Clock::time_point> next = until;
        // With handles to poll, each wait is cut to a 1 ms slice. A 50 ms timeout with one handle
        // wakes about 50 times to poll it, while with no handles the wait runs straight to the
        // deadline.
        if (count > 0 && (!next || now + slice < *next)) next = now + slice;
        if (wakeMask != 0) {
            queue->WaitForInput(anything, next);
        } else {
            // Only sent messages wake the wait.
            queue->WaitForInput(vex::ui::MessageFilter{nullptr, 0, 0, true}, next);
        }
    }
}

UINT RegisterWindowMessage(LPCWSTR text) {
    if (!text || !*text) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return 0;
    }
    static std::mutex lock;
    // Allocated once and never freed, so registrations survive static destruction.
    static std::map<std::u16string, UINT> *numbers = new std::map<std::u16string, UINT>;
    std::u16string key(text);
    // Only ASCII letters are folded: "MyMsg" and "MYMSG" get the same number, and all other
    // characters must match exactly.
    for (auto &c : key) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    std::lock_guard guard(lock);
    auto found = numbers->find(key);
    if (found != numbers->end()) return found->second;
    // Numbers follow the order of first registration, so the nth distinct name gets
    // kFirstRegisteredMessage + n - 1. Once the range is used up, new names fail with
    // ERROR_NOT_ENOUGH_MEMORY while names already known still resolve.
    const UINT number = kFirstRegisteredMessage + static_cast<UINT>(numbers->size());
    if (number > kLastRegisteredMessage) {
        SetLastError(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
        return 0;
    }
    numbers->emplace(std::move(key), number);
    return number;
}

BOOL InSendMessage() {
    return CurrentQueue()->inSendDepth > 0 ? TRUE : FALSE;
}
