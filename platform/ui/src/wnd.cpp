/*
 * Ties CWnd objects to platform windows and turns each window's messages into calls on the object.
 * CreateEx, Create and CreateMessageWindow fill a CREATESTRUCTW, and CreateWith installs a
 * procedure that reaches the object only through the shared atomic token self_; once the
 * destructor nulls it, messages fall to the default procedure. On WM_NCCREATE, Receive records the
 * handle and enters the object in a process-wide handle map. FromHandle reads that map and Detach
 * clears it, both under one mutex. WindowProc tries reflection to a child's object, then the
 * message map, then the built-in On* handlers, then DefWindowProc. At WM_NCDESTROY the object
 * detaches before PostNcDestroy, which may delete it.
 */
#include <platform/base/errors.h>
#include <platform/ui/message_box.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/paint.h>
#include <platform/ui/ui_errors.h>
#include <platform/ui/win_app.h>
#include <platform/ui/wnd.h>

#include <mutex>

#include "core.h"

namespace {

// The CWnd of each window made through one.
struct WndMap {
    std::mutex lock;
    std::unordered_map<HWND, CWnd *> objects;
};
WndMap &Map() {
    // Allocated once and never deleted, so the map is not destroyed at exit and Detach calls made
    // late in shutdown still find it.
    static auto *map = new WndMap;
    return *map;
}

}  // namespace

// self_ is a shared atomic pointer to this object. Window procedures hold copies of the
// shared_ptr, so the token outlives the object and reads null afterwards.
CWnd::CWnd() : self_(std::make_shared<std::atomic<CWnd *>>(this)) {}

CWnd::~CWnd() {
    // The derived part is gone: its mapped handlers must not run any more.
    messageMap_.clear();
    commandMap_.clear();
    updateMap_.clear();
    // Destroys the window only if this object owns it rather than wrapping it for GetDlgItem, the
    // handle is live and this is its thread. Messages from that destroy still arrive, but only
    // CWnd's own handlers run: the maps are empty and virtual calls in a destructor resolve to
    // CWnd.
    if (m_hWnd && !borrowed_ && ::IsWindow(m_hWnd) &&
        ::GetWindowThreadProcessId(m_hWnd, nullptr) == vex::ui::CurrentThreadId()) {
        ::DestroyWindow(m_hWnd);
    }
    // Nulled after the destroy so any later message for the window goes to the default procedure
    // instead of this freed object.
    self_->store(nullptr);
    Detach();
}

BOOL CWnd::CreateWith(const CREATESTRUCTW &create) {
    auto procedure = [self = self_](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        CWnd *object = self->load();
        return object ? object->Receive(window, message, wParam, lParam)
                      : ::DefWindowProc(window, message, wParam, lParam);
    };
    return vex::ui::CreateWindowObject(create, procedure) != nullptr ? TRUE : FALSE;
}

CWnd *CWnd::FromHandle(HWND window) {
    std::lock_guard guard(Map().lock);
    auto found = Map().objects.find(window);
    // Null for a handle with no registered object; GetDlgItem wrappers are never entered in this
    // map.
    return found == Map().objects.end() ? nullptr : found->second;
}

void CWnd::Detach() {
    if (!m_hWnd) return;
    std::lock_guard guard(Map().lock);
    Map().objects.erase(m_hWnd);
    m_hWnd = nullptr;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                    const RECT &rect, CWnd *parent, UINT id, LPVOID param) {
    if (m_hWnd) {
        SetLastError(static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        return FALSE;
    }
    const HWND parentWindow = parent ? parent->m_hWnd : nullptr;
    // A rectangle starting at CW_USEDEFAULT asks for the default place and size.
    const bool byDefault = rect.left == CW_USEDEFAULT;
    // Fields follow CREATESTRUCTW order, with the child id carried as the menu. For rect {10, 20,
    // 110, 70} that gives x 10, y 20, cx 100, cy 50. Only left is tested for CW_USEDEFAULT.
    const CREATESTRUCTW create{param,
                               nullptr,
                               reinterpret_cast<void *>(static_cast<UINT_PTR>(id)),
                               parentWindow,
                               byDefault ? CW_USEDEFAULT : rect.bottom - rect.top,
                               byDefault ? CW_USEDEFAULT : rect.right - rect.left,
                               byDefault ? CW_USEDEFAULT : rect.top,
                               byDefault ? CW_USEDEFAULT : rect.left,
                               static_cast<LONG>(style),
                               windowName,
                               className ? className : u"VexWnd",
                               exStyle};
    return CreateWith(create);
}

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT &rect,
                  CWnd *parent, UINT id) {
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id);
}

BOOL CWnd::CreateMessageWindow(LPCWSTR windowName) {
    if (m_hWnd) return FALSE;
    const CREATESTRUCTW create{nullptr, nullptr, nullptr,    HWND_MESSAGE,     0, 0, 0,
                               0,       0,       windowName, u"VexMessageWnd", 0};
    return CreateWith(create);
}

LRESULT CWnd::Receive(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only the first WM_NCCREATE attaches; an object already holding a handle, such as a
    // subclassing one, keeps it.
    if (message == WM_NCCREATE && !m_hWnd) {
        m_hWnd = window;
        std::lock_guard guard(Map().lock);
        Map().objects[window] = this;
    }
    // A handler may delete this object (a frame whose window it destroyed): the token tells.
    const auto self = self_;
    // Saved and restored around the call so a message sent from inside a handler does not change
    // what Default sees in the outer handler.
    const CurrentMessage saved = current_;
    current_ = CurrentMessage{message, wParam, lParam};
    LRESULT result = WindowProc(message, wParam, lParam);
    // The token no longer names this object, so it was destroyed inside the handler; no member may
    // be touched.
    if (self->load() != this) return result;
    current_ = saved;
    if (message == WM_NCDESTROY) {
        // The main window gone ends the application's message loop.
        if (CWinApp *app = AfxGetApp(); app && app->m_pMainWnd == this) {
            app->m_pMainWnd = nullptr;
            PostQuitMessage(0);
        }
        // Detach runs before PostNcDestroy because that hook may free the object.
        Detach();
        PostNcDestroy();  // may delete this
    }
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Reflection comes first so a child control's object can answer its own notification before
    // this window's maps see it.
    if (LRESULT reflected = 0; ReflectToChild(message, wParam, lParam, &reflected)) {
        return reflected;
    }
    // A message map entry overrides every built-in case below, including WM_CREATE and WM_COMMAND.
    if (auto found = messageMap_.find(message); found != messageMap_.end()) {
        return found->second(wParam, lParam);
    }
    switch (message) {
        case WM_CREATE:
            return OnCreate(reinterpret_cast<LPCREATESTRUCTW>(lParam)) == -1 ? -1 : 0;
        case WM_DESTROY:
            OnDestroy();
            return 0;
        case WM_CLOSE:
            OnClose();
            return 0;
        case WM_SIZE:
            // lParam carries the new client width in its low word and the height in its high word.
            OnSize(static_cast<UINT>(wParam), LOWORD(static_cast<DWORD_PTR>(lParam)),
                   HIWORD(static_cast<DWORD_PTR>(lParam)));
            return 0;
        case WM_MOVE:
            OnMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return 0;
        case WM_TIMER:
            OnTimer(wParam);
            return 0;
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_HSCROLL:
        case WM_VSCROLL: {
            // lParam names the scroll-bar control, or is null for the window's own bars.
            CWnd *bar = lParam ? CWnd::FromHandle(reinterpret_cast<HWND>(lParam)) : nullptr;
            const UINT code = LOWORD(static_cast<DWORD_PTR>(wParam));
            const UINT pos = HIWORD(static_cast<DWORD_PTR>(wParam));
            if (message == WM_HSCROLL) {
                OnHScroll(code, pos, bar);
            } else {
                OnVScroll(code, pos, bar);
            }
            return 0;
        }
        case WM_COMMAND:
            // The command map, keyed by the control id, is tried before OnCommand; when neither
            // handles it, the message goes to DefWindowProc.
            if (OnCmdMsg(LOWORD(wParam), nullptr)) return 0;
            if (OnCommand(wParam, lParam)) return 0;
            break;
        default:
            if (message >= 0x0132 && message <= 0x0138) {  // WM_CTLCOLOR*
                // The message's offset from the first code of the range tells the control kind. A
                // non-null brush becomes the result; a null one leaves the message to default
                // handling.
                if (HBRUSH brush = OnCtlColor(reinterpret_cast<HDC>(wParam),
                                              CWnd::FromHandle(reinterpret_cast<HWND>(lParam)),
                                              message - 0x0132)) {
                    return reinterpret_cast<LRESULT>(brush);
                }
            }
            break;
    }
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::Default() {
    return DefWindowProc(current_.message, current_.wParam, current_.lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (superProcedure_) return superProcedure_(m_hWnd, message, wParam, lParam);
    return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

void CWnd::PostNcDestroy() {}
int CWnd::OnCreate(LPCREATESTRUCTW) {
    return 0;
}
void CWnd::OnDestroy() {}
void CWnd::OnClose() {
    Default();
}
void CWnd::OnSize(UINT, int, int) {}
void CWnd::OnMove(int, int) {}
void CWnd::OnTimer(UINT_PTR) {}
void CWnd::OnPaint() {
    PAINTSTRUCT paint;
    ::BeginPaint(m_hWnd, &paint);
    ::EndPaint(m_hWnd, &paint);
}
BOOL CWnd::OnCommand(WPARAM, LPARAM) {
    return FALSE;
}

BOOL CWnd::OnCmdMsg(UINT id, CCmdUI *update, BOOL probe) {
    if (update) {
        auto found = updateMap_.find(id);
        if (found == updateMap_.end()) return FALSE;
        // With an update object the update map is used. A probe of TRUE reports whether a handler
        // exists without running it.
        if (!probe) found->second(update);
        return TRUE;
    }
    auto found = commandMap_.find(id);
    if (found == commandMap_.end()) return FALSE;
    if (!probe) found->second();
    return TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG *msg) {
    CWnd *parent = GetParent();
    // Walks up the parent chain and ends with FALSE at the first parent that has no registered
    // object.
    return parent ? parent->PreTranslateMessage(msg) : FALSE;
}

BOOL CWnd::DestroyWindow() {
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC callback) {
    return ::SetTimer(m_hWnd, id, elapse, callback);
}
BOOL CWnd::KillTimer(UINT_PTR id) {
    return ::KillTimer(m_hWnd, id);
}
BOOL CWnd::ShowWindow(int command) {
    return ::ShowWindow(m_hWnd, command);
}
void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
void CWnd::MoveWindow(const RECT &rect, BOOL repaint) {
    ::MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 repaint);
}
BOOL CWnd::SetWindowPos(const CWnd *insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}
void CWnd::GetWindowRect(LPRECT rect) const {
    ::GetWindowRect(m_hWnd, rect);
}
void CWnd::GetClientRect(LPRECT rect) const {
    ::GetClientRect(m_hWnd, rect);
}
void CWnd::Invalidate(BOOL erase) {
    ::InvalidateRect(m_hWnd, nullptr, erase);
}
void CWnd::UpdateWindow() {
    ::UpdateWindow(m_hWnd);
}
void CWnd::SetWindowText(LPCWSTR text) {
    ::SetWindowText(m_hWnd, text);
}
BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}
CWnd *CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}
UINT CWnd::GetDlgCtrlID() const {
    return static_cast<UINT>(::GetWindowLongPtr(m_hWnd, GWLP_ID));
}
int CWnd::MessageBox(LPCWSTR text, LPCWSTR caption, UINT type) {
    if (!caption) {
        CWinApp *app = AfxGetApp();
        caption = app && app->m_pszAppName ? app->m_pszAppName : u"Error";
    }
    return ::MessageBox(m_hWnd, text, caption, type);
}

namespace vex::ui {

// A window subclassed by an object (CWnd::SubclassWindow) is found through FromHandle.
void RegisterWndObject(HWND window, CWnd *object) {
    std::lock_guard guard(Map().lock);
    Map().objects[window] = object;
}

}  // namespace vex::ui
