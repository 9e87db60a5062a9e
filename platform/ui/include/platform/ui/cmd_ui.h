// Command routing and command update: how a command id (toolbar button, accelerator, status
// bar pane) finds its handler and how its enabled, checked and text state is brought up to
// date.
//
// A command goes to CWnd::OnCmdMsg. A window looks in its own command maps; a frame asks its
// view first, then itself, then the application object (CFrameWnd::OnCmdMsg). The update
// handlers (MapUpdateCommand, the framework's ON_UPDATE_COMMAND_UI) take the same route with a
// CCmdUI that the control bar behind it turns into button or pane state.
#pragma once

#include <platform/base/win_types.h>
#include <platform/ui/ui_types.h>

#include <string>

class CWnd;

class CCmdUI {
public:
    CCmdUI() = default;
    virtual ~CCmdUI() = default;

    UINT m_nID = 0;
    UINT m_nIndex = 0;
    // The control bar (or other window) whose item this is.
    CWnd *m_pOther = nullptr;

    // What the handler sets; the derived class of each kind of item applies it.
    virtual void Enable(BOOL on = TRUE);
    virtual void SetCheck(int check = 1);  // 0 clear, 1 checked, 2 indeterminate
    virtual void SetRadio(BOOL on = TRUE);
    virtual void SetText(LPCWSTR text);

    // Routes the update through `target` (OnCmdMsg). When no update handler answered and
    // `disableIfNoHandler` is set, an item without a command handler either is disabled.
    // Returns whether an update handler answered.
    BOOL DoUpdate(CWnd *target, BOOL disableIfNoHandler);

    // Whether Enable was called by the handler.
    BOOL m_bEnableChanged = FALSE;
};
