// Sending and posting messages, the thread's message queue, and waits that keep handling
// messages.
//
// Every thread that uses windows has a message queue, made on first use. A message sent from
// the window's own thread is a direct call of its procedure. A message sent from another thread
// is queued to the window's thread and the sender blocks until it has been handled; while it
// waits, the sender handles the messages other threads send to it, so two threads sending to
// each other never deadlock. A thread handles messages sent to it only when it calls into
// this layer (GetMessage, PeekMessage, SendMessage, MsgWaitForMultipleObjects, the pumping
// join) or, on Qt's GUI thread, whenever Qt's event loop runs.
#pragma once

#include <platform/base/win_types.h>
#include <platform/ui/messages.h>
#include <platform/ui/ui_types.h>

// Sends the message and returns the procedure's result. A message to a window that does not
// exist, or that is destroyed before its thread handles it, returns 0 with
// ERROR_INVALID_WINDOW_HANDLE; the same when the owning thread ends first.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Puts the message at the end of the window's thread's queue and returns at once. A window
// handle of null posts to the calling thread (as PostThreadMessage does). FALSE with
// ERROR_INVALID_WINDOW_HANDLE for a window that does not exist.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Posts a message without a window to the thread's queue. FALSE with ERROR_INVALID_THREAD_ID
// when the thread has no message queue (it never used this layer, or it ended).
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);

// Asks the calling thread's message loop to end: GetMessage returns 0 once the queue holds no
// other posted message; on Qt's GUI thread under Qt's event loop, the loop exits with the code.
void PostQuitMessage(int exitCode);

// PeekMessage flags.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// Handles messages sent to the thread, then takes the next posted message for `window` (null:
// any; (HWND)-1: thread messages only) in the range [first, last] (0, 0: every message), or
// a WM_TIMER of a due timer. Waits until there is one. Returns 0 for WM_QUIT, -1 for an
// invalid window filter, otherwise nonzero.
BOOL GetMessage(LPMSG msg, HWND window, UINT first, UINT last);
// As GetMessage without waiting: FALSE when there is nothing.
BOOL PeekMessage(LPMSG msg, HWND window, UINT first, UINT last, UINT removeFlags);
// Waits until the thread's queue has a posted message or a due timer; on Qt's GUI thread it
// also returns once Qt delivered events (widget input is handled as it arrives there).
BOOL WaitMessage();
// Keys are already delivered as WM_KEYDOWN and WM_CHAR by the widgets: nothing to translate.
BOOL TranslateMessage(const MSG *msg);
// Calls the window's procedure for a retrieved message; 0 for thread messages and for windows
// destroyed meanwhile.
LRESULT DispatchMessage(const MSG *msg);

// MsgWaitForMultipleObjects wake mask (every kind of input counts alike here).
inline constexpr DWORD QS_KEY = 0x0001;
inline constexpr DWORD QS_MOUSEMOVE = 0x0002;
inline constexpr DWORD QS_MOUSEBUTTON = 0x0004;
inline constexpr DWORD QS_POSTMESSAGE = 0x0008;
inline constexpr DWORD QS_TIMER = 0x0010;
inline constexpr DWORD QS_PAINT = 0x0020;
inline constexpr DWORD QS_SENDMESSAGE = 0x0040;
inline constexpr DWORD QS_ALLINPUT = 0x04FF;

// Waits for the kernel objects (platform/base handles) as WaitForMultipleObjects does, or for
// a posted message or due timer in the thread's queue (result WAIT_OBJECT_0 + count) when the
// mask names input. Messages sent to the thread are handled during the wait. Unlike the
// platform this layer copies, input that was already queued before the call counts too, so a
// loop "dispatch what is there, then wait" never sleeps on a message it missed.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask);

// Numbers in 0xC000..0xFFFF unique to the text within the process (case-insensitive); the
// same text gives the same number. 0 with ERROR_INVALID_PARAMETER for an empty text.
UINT RegisterWindowMessage(LPCWSTR text);

// TRUE when the calling thread is handling a message another thread sent it.
BOOL InSendMessage();

namespace vex::ui {

// The calling thread's id as PostThreadMessage and GetWindowThreadProcessId use it (the
// kernel's thread id).
DWORD CurrentThreadId();

// Handles every message other threads have sent to the calling thread; returns how many.
int HandleSentMessages();

}  // namespace vex::ui
