#include <platform/ui/cmd_ui.h>
#include <platform/ui/wnd.h>

void CCmdUI::Enable(BOOL) {
    m_bEnableChanged = TRUE;
}
void CCmdUI::SetCheck(int) {}
void CCmdUI::SetRadio(BOOL on) {
    SetCheck(on ? 1 : 0);
}
void CCmdUI::SetText(LPCWSTR) {}

BOOL CCmdUI::DoUpdate(CWnd *target, BOOL disableIfNoHandler) {
    if (!target) return FALSE;
    m_bEnableChanged = FALSE;
    const BOOL handled = target->OnCmdMsg(m_nID, this);
    if (!handled && disableIfNoHandler && !m_bEnableChanged) {
        // No update handler: the item is usable exactly when something handles the command.
        Enable(target->OnCmdMsg(m_nID, nullptr, TRUE));
    }
    return handled;
}
