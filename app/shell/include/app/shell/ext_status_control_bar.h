// CExtStatusControlBar: a status bar whose panes can hold child controls (the main frame puts
// a progress bar into one). Panes can be inserted and removed by id while the bar lives; the
// controls follow their panes whenever the panes or the bar's size change.
#pragma once

#include <platform/ui/control_bars.h>

#include <string>
#include <vector>

// A pane as the bar remembers it when it rebuilds its panes.
struct _STATUSBAR_PANE_ {
    UINT nID = 0;
    UINT nStyle = 0;
    int cxText = 0;
    std::u16string strText;
};

// A control shown in a pane.
struct _STATUSBAR_PANE_CTRL_ {
    HWND hWnd = nullptr;
    UINT nID = 0;  // the pane's command id
    BOOL bAutoDestroy = FALSE;
};

class CExtStatusControlBar : public CStatusBar {
public:
    CExtStatusControlBar();
    // Every control is hidden, and destroyed when it was added with auto-destroy.
    ~CExtStatusControlBar() override;

    int GetPanesCount() const { return GetCount(); }

    // Inserts a pane with the id at `index` (0 ... the pane count); its text is the string
    // resource of the id. FALSE when the index is out of range or a pane has the id already.
    // The other panes keep their id, style, width and text.
    BOOL AddPane(UINT id, int index);
    // Removes the pane; FALSE when no pane has the id or it is the only pane. A control in it
    // is hidden, destroyed when it was added with auto-destroy, and forgotten.
    BOOL RemovePane(UINT id);

    // Shows the control in the pane from now on (positioned at once). FALSE when no pane has
    // the id or the window does not exist. Adding a control again changes its pane and flag.
    // The bar never deletes a CWnd object: auto-destroy destroys the window only.
    BOOL AddPaneControl(HWND control, UINT paneId, BOOL autoDestroy);
    BOOL AddPaneControl(CWnd *control, UINT paneId, BOOL autoDestroy) {
        return AddPaneControl(control ? control->m_hWnd : nullptr, paneId, autoDestroy);
    }
    const std::vector<_STATUSBAR_PANE_CTRL_> &GetPaneControls() const { return controls_; }

    // A pane's id, style, width and text; FALSE for an index outside the panes (and, when
    // setting, for an id another pane has).
    BOOL GetStatusPane(int index, _STATUSBAR_PANE_ &pane) const;
    BOOL SetStatusPane(int index, const _STATUSBAR_PANE_ &pane);

    // Moves every control to its pane's rectangle, in one batch.
    void RepositionControls();

protected:
    void OnSize(UINT type, int cx, int cy) override;
    void OnDestroy() override;

private:
    // Sets the panes to the records, in order.
    void Rebuild(const std::vector<_STATUSBAR_PANE_> &panes);
    // Hides the control, destroys it when asked to.
    static void Release(const _STATUSBAR_PANE_CTRL_ &control);
    void ReleaseAll();

    std::vector<_STATUSBAR_PANE_CTRL_> controls_;
};
