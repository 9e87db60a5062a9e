// Where the window layer meets Qt: the GUI thread's queue pump and the widgets behind windows.
// Every function may be called without a QApplication; then there are no widgets.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core.h"

namespace vex::ui {

// A QApplication exists, so windows can have widgets.
bool WidgetsAvailable();
// The calling thread is Qt's GUI thread.
bool OnGuiThread();

// Gives the GUI thread's queue its pump when called on that thread with a QApplication.
void AttachQtPumpIfGuiThread(const std::shared_ptr<ThreadQueue> &queue);
// Asks the pump to handle its queue from Qt's event loop (called with the queue's lock held).
void WakePump(QueuePump *pump);
// On the GUI thread: runs Qt's event loop once (waiting for an event, at most until `until`).
// Without `userInput`, mouse and key events stay queued (a blocked SendMessage handles only
// what is sent to it and what Qt itself needs, such as painting).
void WaitInQtLoop(std::optional<Clock::time_point> until, bool userInput);

// Runs the task on the GUI thread: at once when called there, else queued in order.
void RunOnGuiThread(std::function<void()> task);

// Widget operations for a window, from its owning thread; each is carried out on the GUI
// thread (queued when the window belongs to another thread).
void MakeWidget(const std::shared_ptr<Window> &window);
void SyncWidgetGeometry(const std::shared_ptr<Window> &window);
void SyncWidgetVisible(const std::shared_ptr<Window> &window, bool visible);
void SyncWidgetText(const std::shared_ptr<Window> &window);
void DropWidget(const std::shared_ptr<Window> &window);
void InvalidateWidget(const std::shared_ptr<Window> &window, std::optional<RECT> rect);
void RepaintWidget(const std::shared_ptr<Window> &window);
void FocusWidget(const std::shared_ptr<Window> &window);
HWND FocusedWindow();

// The cursor for a hit-test code on the window's widget (the arrow for HTCLIENT and codes
// that do not size).
void SetWidgetCursorForHitTest(const std::shared_ptr<Window> &window, int hitTest);
// Asks the window system to move (HTCAPTION) or size (the sizing codes) the top-level window
// with the mouse; false when it cannot (no window system move, as under the offscreen platform).
bool StartWindowSystemSizeMove(const std::shared_ptr<Window> &window, LRESULT hitTest);
// MK_SHIFT / MK_CONTROL, and kAltDown, as the last key or mouse event reported them.
inline constexpr unsigned kAltDown = 0x1000;
unsigned ModifierKeysDown();

// Windows of threads other than Qt's: a repaint is asked for by posting WM_PAINT to the owner
// (once until it is handled); the owner's DispatchMessage paints into the window's image.
void RequestPaint(const std::shared_ptr<Window> &window);
// A widget-backed window owned by another thread than Qt's.
bool IsPaintedOffGuiThread(const Window &window);
void PaintIntoImage(const std::shared_ptr<Window> &window);

}  // namespace vex::ui
