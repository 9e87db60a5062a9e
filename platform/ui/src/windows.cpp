// The window table, window classes, creation and destruction.
#include <platform/base/errors.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/ui_errors.h>
#include <platform/ui/window.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "core.h"
#include "qt_bridge.h"
#include "size_move.h"

namespace vex::ui {
namespace {

// The process-wide registry that maps handle values to window objects; every lookup by HWND goes
// through it under its lock.
struct WindowTable {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Window>> windows;
    // Handles are never reused; they start well away from null and the special values.
    std::uintptr_t nextHandle = 0x10000;
};
// Allocated once and never freed, so the table stays usable from destructors that run while the
// program exits.
WindowTable &Table() {
    static auto *table = new WindowTable;
    return *table;
}

// Only ASCII letters are lowered, so names that differ in the case of other characters stay
// distinct.
std::u16string Lower(std::u16string_view text) {
    std::u16string lower(text);
    for (auto &c : lower) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return lower;
}

struct ClassTable {
    std::mutex lock;
    std::map<std::u16string, WNDCLASSW> classes;  // by lower-case name
    // Atoms count up from this value and are only handed back to callers; every class lookup goes
    // by lowered name.
    ATOM nextAtom = 0xC000;
};
ClassTable &Classes() {
    static auto *classes = new ClassTable;
    return *classes;
}

std::u16string_view View(LPCWSTR text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

// The next handle value is taken under the table lock and becomes both the window's handle and its
// map key. The counter only rises, so a destroyed window's handle never names a new one.
HWND Register(const std::shared_ptr<Window> &window) {
    std::lock_guard guard(Table().lock);
    const auto value = Table().nextHandle++;
    window->handle = reinterpret_cast<HWND>(value);
    Table().windows.emplace(value, window);
    return window->handle;
}

void Unregister(HWND handle) {
    std::lock_guard guard(Table().lock);
    Table().windows.erase(reinterpret_cast<std::uintptr_t>(handle));
}

RECT ScreenRectOf(const Window &window) {
    RECT rect;
    {
        std::lock_guard guard(window.lock);
        rect = window.rect;
    }
    // A child's stored rectangle is relative to its parent's window rectangle, and the parent's
    // screen rectangle comes from GetWindowRect, which recurses up the chain. For example, a child
    // at (10, 20) inside a parent at (100, 50) reports left 110 and top 70.
    if (window.parent && !window.messageOnly) {
        RECT parentRect;
        if (GetWindowRect(window.parent, &parentRect)) {
            rect.left += parentRect.left;
            rect.right += parentRect.left;
            rect.top += parentRect.top;
            rect.bottom += parentRect.top;
        }
    }
    return rect;
}

// WM_DESTROY goes out before the children are destroyed and WM_NCDESTROY after them. destroying is
// set first, so a DestroyWindow made from inside WM_DESTROY returns at once instead of recursing.
void DestroyTree(const std::shared_ptr<Window> &window) {
    window->destroying = true;
    CallProcedure(*window, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard guard(window->lock);
        // The list is copied so the lock is not held while child procedures run and possibly
        // change it.
        children = window->children;
    }
    for (HWND child : children) {
        auto object = FindWindowObject(child);
        // A child that has already left the table is skipped.
        if (!object) continue;
        if (object->threadId != window->threadId) {
            // A child of another thread is destroyed there, as its procedure runs only there.
            SendMessage(child, DestroyRequestMessage(), 0, 0);
        } else if (!object->destroying) {
            DestroyTree(object);
        }
    }
    CallProcedure(*window, WM_NCDESTROY, 0, 0);
    // From here on IsWindow is false for this handle, which is how CreateWindowObject and
    // EndDeferWindowPos detect a destroyed window.
    Unregister(window->handle);
    window->queue->ForgetWindow(window->handle);
    if (window->wantsWidget) DropWidget(window);
}

}  // namespace

UINT DestroyRequestMessage() {
    // Registered on first use and cached in a function-local static.
    static const UINT message = RegisterWindowMessage(u"vex.ui.DestroyWindow");
    return message;
}

std::shared_ptr<Window> FindWindowObject(HWND window) {
    std::lock_guard guard(Table().lock);
    auto found = Table().windows.find(reinterpret_cast<std::uintptr_t>(window));
    return found == Table().windows.end() ? nullptr : found->second;
}

bool WindowExists(HWND window) {
    std::lock_guard guard(Table().lock);
    return Table().windows.count(reinterpret_cast<std::uintptr_t>(window)) != 0;
}

std::vector<HWND> ChildrenOf(HWND handle) {
    auto window = FindWindowObject(handle);
    if (!window) return {};
    std::lock_guard guard(window->lock);
    return window->children;
}

// Depth-first pre-order: each child comes before its whole subtree, and the subtree comes before
// the next sibling.
std::vector<HWND> DescendantsOf(HWND handle) {
    std::vector<HWND> all;
    for (HWND child : ChildrenOf(handle)) {
        all.push_back(child);
        for (HWND grandchild : DescendantsOf(child)) all.push_back(grandchild);
    }
    return all;
}

// The thread's parentless windows come before its child windows. Within each group the order
// follows the hash map and is unspecified.
std::vector<HWND> WindowsOfThread(DWORD threadId) {
    std::vector<HWND> windows;
    std::lock_guard guard(Table().lock);
    for (const auto &[value, window] : Table().windows) {
        if (window->threadId == threadId && !window->parent) windows.push_back(window->handle);
    }
    for (const auto &[value, window] : Table().windows) {
        if (window->threadId == threadId && window->parent) windows.push_back(window->handle);
    }
    return windows;
}

// Collects the windows that have no parent and are not message-only. The table lock is released
// before the sort.
std::vector<HWND> TopLevelWindowHandles() {
    std::vector<HWND> windows;
    {
        std::lock_guard guard(Table().lock);
        for (const auto &[value, window] : Table().windows) {
            if (!window->parent && !window->messageOnly) windows.push_back(window->handle);
        }
    }
    std::sort(windows.begin(), windows.end());  // handles count up: oldest first
    return windows;
}

HWND TopLevelOf(HWND handle) {
    // After 1000 parent steps the walk gives up and returns null, as it also does when any link of
    // the chain is not a window.
    for (int depth = 0; depth < 1000; ++depth) {
        auto window = FindWindowObject(handle);
        if (!window) return nullptr;
        if (!window->parent) return handle;
        handle = window->parent;
    }
    return nullptr;
}

// A window without a procedure falls back to DefWindowProc.
LRESULT CallProcedure(Window &window, UINT message, WPARAM wParam, LPARAM lParam) {
    return window.procedure ? window.procedure(window.handle, message, wParam, lParam)
                            : DefWindowProc(window.handle, message, wParam, lParam);
}

// Creates a window whose messages go to `procedure`; the common path of CreateWindowEx and of
// the framework's windows.
HWND CreateWindowObject(const CREATESTRUCTW &create, WindowProcedure procedure) {
    // The calling thread becomes the owner. DestroyWindow, ApplyRect, SetWindowPos and ShowWindow
    // compare threadId with the current thread.
    auto queue = CurrentQueue();
    auto window = std::make_shared<Window>();
    window->queue = queue;
    window->threadId = queue->ThreadId();
    window->procedure = std::move(procedure);
    // HWND_MESSAGE makes a message-only window, which has no parent and no widget and is left out
    // of TopLevelWindowHandles.
    window->messageOnly = create.hwndParent == HWND_MESSAGE;
    window->parent = window->messageOnly ? nullptr : create.hwndParent;
    window->className = std::u16string(View(create.lpszClass));
    std::shared_ptr<Window> parent;
    if (window->parent) {
        parent = FindWindowObject(window->parent);
        // An unknown parent fails before anything is registered.
        if (!parent) {
            SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
            return nullptr;
        }
    }
    const DWORD style = static_cast<DWORD>(create.style);
    // CW_USEDEFAULT gives position 0,0 and size 640 by 480, and negative sizes become 0; for
    // example, cx of -5 gives width 0.
    const int x = create.x == CW_USEDEFAULT ? 0 : create.x;
    const int y = create.y == CW_USEDEFAULT ? 0 : create.y;
    const int cx = create.cx == CW_USEDEFAULT ? 640 : std::max(create.cx, 0);
    const int cy = create.cy == CW_USEDEFAULT ? 480 : std::max(create.cy, 0);
    window->rect = RECT{x, y, x + cx, y + cy};
    // WS_VISIBLE is kept back here and applied through ShowWindow at the end, so WM_SHOWWINDOW
    // follows WM_CREATE, WM_SIZE and WM_MOVE.
    window->style = style & ~WS_VISIBLE;
    window->exStyle = create.dwExStyle;
    window->text = std::u16string(View(create.lpszName));
    // For a child, hMenu carries the control id that GetDlgItem matches.
    if (style & WS_CHILD) window->id = reinterpret_cast<LONG_PTR>(create.hMenu);
    // A widget is made only when widgets are available and the parent has one. A window without a
    // widget therefore leaves its whole subtree without widgets.
    window->wantsWidget =
        !window->messageOnly && WidgetsAvailable() && (!parent || parent->wantsWidget);
    window->ownedByGuiThread = OnGuiThread();
    // The window is registered and linked into its parent before WM_NCCREATE, so the procedure can
    // already use its handle and find it among the parent's children.
    const HWND handle = Register(window);
    if (parent) {
        std::lock_guard guard(parent->lock);
        parent->children.push_back(handle);
    }
    if (window->wantsWidget) MakeWidget(window);

    // The procedure sees the resolved position and size instead of CW_USEDEFAULT.
    CREATESTRUCTW params = create;
    params.x = x;
    params.y = y;
    params.cx = cx;
    params.cy = cy;
    // Creation is aborted when WM_NCCREATE returns 0 or WM_CREATE returns -1. The half-made window
    // then goes through DestroyWindow, with WM_DESTROY and WM_NCDESTROY.
    if (CallProcedure(*window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&params)) == 0 ||
        CallProcedure(*window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&params)) == -1) {
        DestroyWindow(handle);
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return nullptr;
    }
    if (!IsWindow(handle)) return nullptr;  // it destroyed itself while being created
    // The first size and move notices go straight to the procedure. IsWindow is checked again
    // afterwards because any of these calls may destroy the window.
    CallProcedure(*window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cx, cy));
    CallProcedure(*window, WM_MOVE, 0, MAKELPARAM(x, y));
    if ((style & WS_VISIBLE) && IsWindow(handle)) ShowWindow(handle, SW_SHOW);
    return IsWindow(handle) ? handle : nullptr;
}

}  // namespace vex::ui

using vex::ui::FindWindowObject;

// Classes are stored by lower-cased name, so lookups ignore ASCII case. Registering the same name
// again fails with ERROR_CLASS_ALREADY_EXISTS.
ATOM RegisterClass(const WNDCLASSW *windowClass) {
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        return 0;
    }
    auto &classes = vex::ui::Classes();
    std::lock_guard guard(classes.lock);
    auto [it, added] =
        classes.classes.emplace(vex::ui::Lower(windowClass->lpszClassName), *windowClass);
    if (!added) {
        SetLastError(static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
        return 0;
    }
    it->second.lpszClassName = nullptr;  // the caller's text need not outlive the call
    return classes.nextAtom++;
}

BOOL UnregisterClass(LPCWSTR className, HINSTANCE) {
    auto &classes = vex::ui::Classes();
    std::lock_guard guard(classes.lock);
    // A null name fails the same way as an unknown one.
    if (!className || classes.classes.erase(vex::ui::Lower(className)) == 0) {
        SetLastError(static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
        return FALSE;
    }
    return TRUE;
}

HWND CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, void *menu, HINSTANCE instance,
                    LPVOID param) {
    // Only the procedure is taken from the class; its other fields are not applied to the window.
    WNDPROC procedure = nullptr;
    {
        auto &classes = vex::ui::Classes();
        std::lock_guard guard(classes.lock);
        auto found =
            className ? classes.classes.find(vex::ui::Lower(className)) : classes.classes.end();
        if (found == classes.classes.end()) {
            SetLastError(static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
            return nullptr;
        }
        procedure = found->second.lpfnWndProc;
    }
    // The fields follow CREATESTRUCTW's order, which is the reverse of this function's parameter
    // order.
    const CREATESTRUCTW create{
        param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    return vex::ui::CreateWindowObject(create, procedure);
}

BOOL DestroyWindow(HWND handle) {
    auto window = FindWindowObject(handle);
    if (!window) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return FALSE;
    }
    // Only the owning thread may destroy a window; any other thread gets ERROR_ACCESS_DENIED.
    if (window->threadId != vex::ui::CurrentThreadId()) {
        SetLastError(static_cast<DWORD>(ERROR_ACCESS_DENIED));
        return FALSE;
    }
    if (window->destroying) return TRUE;  // already on its way (destroyed from its WM_DESTROY)
    // The handle is removed from the parent's children before the tree goes, so enumerating the
    // parent no longer returns it.
    if (auto parent = FindWindowObject(window->parent)) {
        std::lock_guard guard(parent->lock);
        std::erase(parent->children, handle);
    }
    vex::ui::DestroyTree(window);
    return TRUE;
}

BOOL IsWindow(HWND window) {
    return vex::ui::WindowExists(window) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND handle) {
    auto window = FindWindowObject(handle);
    if (!window) return FALSE;
    std::lock_guard guard(window->lock);
    return (window->style & WS_VISIBLE) ? TRUE : FALSE;
}

HWND GetParent(HWND handle) {
    auto window = FindWindowObject(handle);
    return window ? window->parent : nullptr;
}

HWND GetDlgItem(HWND handle, int id) {
    for (HWND child : vex::ui::ChildrenOf(handle)) {
        if (auto object = FindWindowObject(child)) {
            std::lock_guard guard(object->lock);
            if (object->id == id) return child;
        }
    }
    // This is also reached when the parent has no children or does not exist.
    SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    return nullptr;
}

DWORD GetWindowThreadProcessId(HWND handle, LPDWORD processId) {
    auto window = FindWindowObject(handle);
    if (!window) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return 0;
    }
    // Every window lives in this process, so the process id is the current one.
    if (processId) *processId = static_cast<DWORD>(::getpid());
    return window->threadId;
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCHITTEST:
            return vex::ui::DefaultHitTest(window, lParam);
        case WM_SETCURSOR:
            return vex::ui::DefaultSetCursor(window, wParam, lParam);
        case WM_NCLBUTTONDOWN:
            vex::ui::DefaultNonClientButtonDown(window, wParam, lParam);
            return 0;
        case WM_NCCREATE:
            return TRUE;
        // By default, closing a window destroys it.
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_SETTEXT:
            return SetWindowText(window, reinterpret_cast<LPCWSTR>(lParam));
        default:
            // Every other message returns 0, including WM_CREATE, which lets creation go on.
            return 0;
    }
}

LRESULT CallWindowProc(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null procedure yields 0 without making a call.
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

LONG_PTR GetWindowLongPtr(HWND handle, int index) {
    auto window = FindWindowObject(handle);
    if (!window) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return 0;
    }
    std::lock_guard guard(window->lock);
    // Only user data, id, style and extended style can be read; any other index fails with
    // ERROR_INVALID_PARAMETER.
    switch (index) {
        case GWLP_USERDATA:
            return window->userData;
        case GWLP_ID:
            return window->id;
        case GWL_STYLE:
            return static_cast<LONG_PTR>(window->style);
        case GWL_EXSTYLE:
            return static_cast<LONG_PTR>(window->exStyle);
        default:
            SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
            return 0;
    }
}

LONG_PTR SetWindowLongPtr(HWND handle, int index, LONG_PTR value) {
    auto window = FindWindowObject(handle);
    if (!window) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return 0;
    }
    std::lock_guard guard(window->lock);
    LONG_PTR previous = 0;
    // Only user data and id can be changed through this call; a style index fails like any unknown
    // index.
    switch (index) {
        case GWLP_USERDATA:
            previous = window->userData;
            window->userData = value;
            return previous;
        case GWLP_ID:
            previous = window->id;
            window->id = value;
            return previous;
        default:
            SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
            return 0;
    }
}

BOOL GetWindowRect(HWND handle, LPRECT rect) {
    auto window = FindWindowObject(handle);
    if (!window || !rect) {
        SetLastError(
            static_cast<DWORD>(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE));
        return FALSE;
    }
    *rect = vex::ui::ScreenRectOf(*window);
    return TRUE;
}

BOOL GetClientRect(HWND handle, LPRECT rect) {
    auto window = FindWindowObject(handle);
    if (!window || !rect) {
        SetLastError(
            static_cast<DWORD>(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE));
        return FALSE;
    }
    // The client rectangle is the window's full size at origin 0,0, with no frame or caption taken
    // off.
    std::lock_guard guard(window->lock);
    *rect =
        RECT{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
    return TRUE;
}

namespace vex::ui {

// Stores a new rectangle and tells the window what changed: WM_MOVE and WM_SIZE, direct on the
// owning thread, posted from elsewhere.
void ApplyRect(const std::shared_ptr<Window> &window, const RECT &rect) {
    RECT old;
    {
        std::lock_guard guard(window->lock);
        old = window->rect;
        window->rect = rect;
    }
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const bool moved = old.left != rect.left || old.top != rect.top;
    const bool sized = (old.right - old.left) != width || (old.bottom - old.top) != height;
    // Notices for a window owned by another thread are posted, so its procedure runs only on that
    // thread. For example, a move from (0, 0) to (10, 0) at the same size sends WM_MOVE only.
    const bool own = window->threadId == CurrentThreadId();
    auto tell = [&](UINT message, WPARAM wParam, LPARAM lParam) {
        if (own) {
            CallProcedure(*window, message, wParam, lParam);
        } else {
            PostMessage(window->handle, message, wParam, lParam);
        }
    };
    if (moved) tell(WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
    if (sized) tell(WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
}

void WindowSystemMoved(HWND handle, const RECT &rect) {
    if (auto window = FindWindowObject(handle)) ApplyRect(window, rect);
}

HWND FindChild(HWND parent, const std::function<bool(HWND)> &match) {
    for (HWND child : ChildrenOf(parent)) {
        // A child destroyed between the snapshot and this test is skipped.
        if (IsWindow(child) && match(child)) return child;
    }
    return nullptr;
}

}  // namespace vex::ui

BOOL SetWindowPos(HWND handle, HWND, int x, int y, int width, int height, UINT flags) {
    auto window = FindWindowObject(handle);
    if (!window) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return FALSE;
    }
    RECT rect;
    {
        std::lock_guard guard(window->lock);
        rect = window->rect;
    }
    // Unless SWP_NOMOVE is set, the old size is carried to the new position before any size
    // change.
    if (!(flags & SWP_NOMOVE)) {
        const LONG w = rect.right - rect.left, h = rect.bottom - rect.top;
        rect = RECT{x, y, x + w, y + h};
    }
    // Negative sizes are taken as zero.
    if (!(flags & SWP_NOSIZE)) {
        rect.right = rect.left + std::max(width, 0);
        rect.bottom = rect.top + std::max(height, 0);
        // As the platform's default position handling does, a sizeable or overlapped
        // top-level window keeps to its track sizes (asked on the owning thread only).
        DWORD style;
        {
            std::lock_guard guard(window->lock);
            style = window->style;
        }
        const bool tracked = (style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD));
        // For a tracked top-level window on its own thread, width and height are clamped into the
        // track sizes, and the minimum wins when the maximum is smaller. For example, with min
        // 112, max 100 and a request of 50, the width becomes clamp(50, 112, 112) = 112.
        if (!window->parent && !window->messageOnly && tracked &&
            window->threadId == vex::ui::CurrentThreadId()) {
            const MINMAXINFO info = vex::ui::QueryMinMaxInfo(handle);
            // If the window is gone after the query, the call fails before any rectangle is
            // stored.
            if (!IsWindow(handle)) return FALSE;
            rect.right = rect.left +
                         std::clamp<LONG>(rect.right - rect.left, info.ptMinTrackSize.x,
                                          std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x));
            rect.bottom =
                rect.top + std::clamp<LONG>(rect.bottom - rect.top, info.ptMinTrackSize.y,
                                            std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y));
        }
    }
    vex::ui::ApplyRect(window, rect);
    // The widget follows only after the rectangle is stored and the notices are sent.
    if (window->wantsWidget) vex::ui::SyncWidgetGeometry(window);
    // The insert-after window and the z-order and activation flags are ignored; only the show and
    // hide flags act.
    if (flags & SWP_SHOWWINDOW) ShowWindow(handle, SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(handle, SW_HIDE);
    return TRUE;
}

// The repaint argument is ignored.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL ShowWindow(HWND handle, int command) {
    auto window = FindWindowObject(handle);
    if (!window) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return FALSE;
    }
    // Every command other than SW_HIDE and SW_MINIMIZE shows the window, so minimizing acts as
    // hiding.
    const bool show = command != SW_HIDE && command != SW_MINIMIZE;
    bool wasVisible;
    {
        std::lock_guard guard(window->lock);
        wasVisible = (window->style & WS_VISIBLE) != 0;
        if (show) {
            window->style |= WS_VISIBLE;
        } else {
            window->style &= ~WS_VISIBLE;
        }
    }
    // WM_SHOWWINDOW and the widget sync happen only when visibility really changes.
    if (wasVisible != show) {
        if (window->threadId == vex::ui::CurrentThreadId()) {
            vex::ui::CallProcedure(*window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        } else {
            PostMessage(handle, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        }
        if (window->wantsWidget) vex::ui::SyncWidgetVisible(window, show);
    }
    // Returns the previous visibility, not success.
    return wasVisible ? TRUE : FALSE;
}

BOOL SetWindowText(HWND handle, LPCWSTR text) {
    auto window = FindWindowObject(handle);
    if (!window) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return FALSE;
    }
    {
        std::lock_guard guard(window->lock);
        // A null text stores an empty string.
        window->text = std::u16string(vex::ui::View(text));
    }
    if (window->wantsWidget) vex::ui::SyncWidgetText(window);
    return TRUE;
}

int GetWindowText(HWND handle, LPWSTR buffer, int bufferChars) {
    auto window = FindWindowObject(handle);
    if (!window) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return 0;
    }
    // Room for the terminator is always kept: with bufferChars 5 and text "abcdefg", 4 characters
    // are copied and 4 is returned.
    if (!buffer || bufferChars <= 0) return 0;
    std::lock_guard guard(window->lock);
    const auto count =
        std::min<std::size_t>(window->text.size(), static_cast<std::size_t>(bufferChars - 1));
    std::memcpy(buffer, window->text.data(), count * sizeof(char16_t));
    buffer[count] = u'\0';
    return static_cast<int>(count);
}

int GetWindowTextLength(HWND handle) {
    auto window = FindWindowObject(handle);
    if (!window) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return 0;
    }
    std::lock_guard guard(window->lock);
    return static_cast<int>(window->text.size());
}

HWND SetFocus(HWND handle) {
    // The focused window is read before any change, so it is what gets returned. For a window
    // without a widget nothing changes, yet the call still succeeds.
    const HWND previous = vex::ui::FocusedWindow();
    auto window = FindWindowObject(handle);
    if (!window) {
        SetLastError(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        return nullptr;
    }
    if (window->wantsWidget) vex::ui::FocusWidget(window);
    return previous;
}

HWND GetFocus() {
    return vex::ui::FocusedWindow();
}
