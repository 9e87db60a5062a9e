// Control bars: the status bar and toolbars a frame lays out along its edges.
//
// A bar is a child window of its frame. CFrameWnd::RecalcLayout gives each visible bar the
// height it asks for (CalcFixedLayout) along the frame's top or bottom edge, the view the rest
// (docs/ui.md, "Frame layout"). When the application is idle, each bar brings its items up to
// date through the command-update handlers of its frame (cmd_ui.h).
#pragma once

#include <platform/base/win_types.h>
#include <platform/ui/cmd_ui.h>
#include <platform/ui/controls.h>  // BN_CLICKED
#include <platform/ui/wnd.h>

#include <memory>
#include <string>
#include <vector>

class CFrameWnd;
class QImage;

// Child ids the framework gives its bars.
inline constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
inline constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
inline constexpr UINT AFX_IDW_DOCKBAR_TOP = 0xE81B;
inline constexpr UINT AFX_IDW_DOCKBAR_LEFT = 0xE81C;
inline constexpr UINT AFX_IDW_DOCKBAR_RIGHT = 0xE81D;
inline constexpr UINT AFX_IDW_DOCKBAR_BOTTOM = 0xE81E;
// An indicator or button id that stands for a separator.
inline constexpr UINT ID_SEPARATOR = 0;

// Control bar styles (the low word of the style given to Create; the rest is the window's).
inline constexpr DWORD CBRS_FLOATING = 0x0001;
inline constexpr DWORD CBRS_SIZE_FIXED = 0x0002;
inline constexpr DWORD CBRS_SIZE_DYNAMIC = 0x0004;
inline constexpr DWORD CBRS_HIDE_INPLACE = 0x0008;
inline constexpr DWORD CBRS_TOOLTIPS = 0x0010;
inline constexpr DWORD CBRS_FLYBY = 0x0020;
inline constexpr DWORD CBRS_FLOAT_MULTI = 0x0040;
inline constexpr DWORD CBRS_BORDER_3D = 0x0080;
inline constexpr DWORD CBRS_BORDER_LEFT = 0x0100;
inline constexpr DWORD CBRS_BORDER_TOP = 0x0200;
inline constexpr DWORD CBRS_BORDER_RIGHT = 0x0400;
inline constexpr DWORD CBRS_BORDER_BOTTOM = 0x0800;
inline constexpr DWORD CBRS_BORDER_ANY = 0x0F00;
inline constexpr DWORD CBRS_ALIGN_LEFT = 0x1000;
inline constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
inline constexpr DWORD CBRS_ALIGN_RIGHT = 0x4000;
inline constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
inline constexpr DWORD CBRS_ALIGN_ANY = 0xF000;
inline constexpr DWORD CBRS_GRIPPER = 0x00400000;
inline constexpr DWORD CBRS_ALL = 0x0040FFFF;
inline constexpr DWORD CBRS_NOALIGN = 0;
inline constexpr DWORD CBRS_LEFT = CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT;
inline constexpr DWORD CBRS_TOP = CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM;
inline constexpr DWORD CBRS_RIGHT = CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT;
inline constexpr DWORD CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP;

// Status bar control style and pane styles.
inline constexpr DWORD SBARS_SIZEGRIP = 0x0100;
inline constexpr UINT SBPS_NORMAL = 0x0000;
inline constexpr UINT SBPS_NOBORDERS = 0x0100;
inline constexpr UINT SBPS_POPOUT = 0x0200;
inline constexpr UINT SBPS_OWNERDRAW = 0x1000;
inline constexpr UINT SBPS_DISABLED = 0x04000000;
inline constexpr UINT SBPS_STRETCH = 0x08000000;

// Toolbar control styles (CreateEx's ctrlStyle).
inline constexpr DWORD TBSTYLE_TOOLTIPS = 0x0100;
inline constexpr DWORD TBSTYLE_WRAPABLE = 0x0200;
inline constexpr DWORD TBSTYLE_ALTDRAG = 0x0400;
inline constexpr DWORD TBSTYLE_FLAT = 0x0800;
inline constexpr DWORD TBSTYLE_LIST = 0x1000;
inline constexpr DWORD TBSTYLE_TRANSPARENT = 0x8000;
// Button kinds (low byte) and states (TBSTATE_*).
inline constexpr BYTE TBSTYLE_BUTTON = 0x00;
inline constexpr BYTE TBSTYLE_SEP = 0x01;
inline constexpr BYTE TBSTYLE_CHECK = 0x02;
inline constexpr BYTE TBSTYLE_GROUP = 0x04;
inline constexpr BYTE TBSTYLE_CHECKGROUP = TBSTYLE_GROUP | TBSTYLE_CHECK;
inline constexpr BYTE TBSTYLE_DROPDOWN = 0x08;
inline constexpr BYTE TBSTYLE_AUTOSIZE = 0x10;
inline constexpr BYTE TBSTYLE_NOPREFIX = 0x20;
inline constexpr BYTE TBSTATE_CHECKED = 0x01;
inline constexpr BYTE TBSTATE_PRESSED = 0x02;
inline constexpr BYTE TBSTATE_ENABLED = 0x04;
inline constexpr BYTE TBSTATE_HIDDEN = 0x08;
inline constexpr BYTE TBSTATE_INDETERMINATE = 0x10;
inline constexpr BYTE TBSTATE_WRAP = 0x20;
// A button's style as CToolBar gives it: the kind in the low word, the state in the high word
// (TBBS_DISABLED is the enabled state's absence).
inline constexpr UINT TBBS_BUTTON = TBSTYLE_BUTTON;
inline constexpr UINT TBBS_SEPARATOR = TBSTYLE_SEP;
inline constexpr UINT TBBS_CHECKBOX = TBSTYLE_CHECK;
inline constexpr UINT TBBS_GROUP = TBSTYLE_GROUP;
inline constexpr UINT TBBS_CHECKGROUP = TBSTYLE_CHECKGROUP;
inline constexpr UINT TBBS_DROPDOWN = TBSTYLE_DROPDOWN;
inline constexpr UINT TBBS_AUTOSIZE = TBSTYLE_AUTOSIZE;
inline constexpr UINT TBBS_NOPREFIX = TBSTYLE_NOPREFIX;
inline constexpr UINT TBBS_CHECKED = UINT{TBSTATE_CHECKED} << 16;
inline constexpr UINT TBBS_PRESSED = UINT{TBSTATE_PRESSED} << 16;
inline constexpr UINT TBBS_DISABLED = UINT{TBSTATE_ENABLED} << 16;
inline constexpr UINT TBBS_HIDDEN = UINT{TBSTATE_HIDDEN} << 16;
inline constexpr UINT TBBS_INDETERMINATE = UINT{TBSTATE_INDETERMINATE} << 16;
inline constexpr UINT TBBS_WRAPPED = UINT{TBSTATE_WRAP} << 16;


class CControlBar : public CWnd {
public:
    DWORD GetBarStyle() const { return m_dwStyle; }
    void SetBarStyle(DWORD style) { m_dwStyle = style & CBRS_ALL; }
    // The sides (CBRS_ALIGN_*) the bar may be docked on.
    void EnableDocking(DWORD dockStyle) { m_dwDockStyle = dockStyle & CBRS_ALIGN_ANY; }
    DWORD GetDockStyle() const { return m_dwDockStyle; }
    // The window commands go to; the parent unless set.
    void SetOwner(CWnd *owner) { owner_ = owner ? owner->m_hWnd : nullptr; }
    HWND GetOwnerWindow() const;
    // The nearest ancestor frame (its commands and update handlers are the bar's).
    CFrameWnd *GetParentFrame() const;
    BOOL IsVisible() const { return IsWindowVisible(); }
    void SetBorders(int left, int top, int right, int bottom);

    // The size the bar needs: across the whole frame when `stretch`; `horizontal` for bars
    // along the top or bottom edge.
    virtual SIZE CalcFixedLayout(BOOL stretch, BOOL horizontal) = 0;
    // Brings the items up to date through `target`'s update handlers.
    virtual void OnUpdateCmdUI(CFrameWnd *target, BOOL disableIfNoHandler) = 0;

    int m_cxLeftBorder = 0;
    int m_cxRightBorder = 0;
    int m_cyTopBorder = 2;
    int m_cyBottomBorder = 2;

protected:
    // Creates the child window; `style` carries both the window and the bar styles.
    BOOL CreateBar(CWnd *parent, DWORD style, UINT id);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DWORD m_dwStyle = 0;
    DWORD m_dwDockStyle = 0;

private:
    HWND owner_ = nullptr;
};

class CStatusBar : public CControlBar {
public:
    CStatusBar();
    ~CStatusBar() override;

    BOOL Create(CWnd *parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                UINT id = AFX_IDW_STATUS_BAR);
    // ctrlStyle: SBARS_SIZEGRIP for the size grip at the right end.
    BOOL CreateEx(CWnd *parent, DWORD ctrlStyle = 0,
                  DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);

    // One pane per id. A pane's text is the string resource of its id from the current
    // resource module (empty for ID_SEPARATOR or a missing string) and its width that text's
    // width. Pane 0 stretches over the room the others leave (SBPS_NOBORDERS | SBPS_STRETCH).
    BOOL SetIndicators(const UINT *ids, int count);

    int GetCount() const { return static_cast<int>(panes_.size()); }
    // -1 when no pane has the id.
    int CommandToIndex(UINT id) const;
    // ID_SEPARATOR for an index outside the panes.
    UINT GetItemID(int index) const;
    // The pane's rectangle in the bar's client coordinates, borders included; empty for an
    // index outside the panes.
    void GetItemRect(int index, LPRECT rect) const;
    void GetPaneInfo(int index, UINT &id, UINT &style, int &width) const;
    void SetPaneInfo(int index, UINT id, UINT style, int width);
    UINT GetPaneStyle(int index) const;
    void SetPaneStyle(int index, UINT style);
    std::u16string GetPaneText(int index) const;
    BOOL SetPaneText(int index, LPCWSTR text, BOOL update = TRUE);
    DWORD GetStatusBarCtrlStyle() const { return ctrlStyle_; }

    SIZE CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
    void OnUpdateCmdUI(CFrameWnd *target, BOOL disableIfNoHandler) override;

    // Space between panes and the width a pane's border adds on each side.
    static constexpr int kPaneGap = 2;

protected:
    void OnPaint() override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    struct Pane {
        UINT id = 0;
        UINT style = 0;
        int width = 0;
        std::u16string text;
    };
    std::vector<RECT> LayoutPanes() const;
    void InvalidatePane(int index);
    int TextWidth(const std::u16string &text) const;

    std::vector<Pane> panes_;
    DWORD ctrlStyle_ = 0;
};

class CToolBar : public CControlBar {
public:
    CToolBar();
    ~CToolBar() override;

    BOOL Create(CWnd *parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP,
                UINT id = AFX_IDW_TOOLBAR);
    BOOL CreateEx(CWnd *parent, DWORD ctrlStyle = TBSTYLE_FLAT,
                  DWORD style = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP,
                  RECT borders = RECT{0, 0, 0, 0}, UINT id = AFX_IDW_TOOLBAR);

    // The toolbar resource `id` of the current resource module: its buttons (a command id of 0
    // is a separator), its button image size, and the bitmap of the same id as the images, one
    // per button in order. FALSE (and nothing changed) when the toolbar or its bitmap is
    // missing or the bitmap cannot be decoded.
    BOOL LoadToolBar(UINT id);
    // Only the images: the bitmap resource `id`, cut into images of the current image size.
    BOOL LoadBitmap(UINT id);
    // Buttons with these command ids (ID_SEPARATOR: a separator), images 0, 1, 2 ... in order.
    BOOL SetButtons(const UINT *ids, int count);
    // Button and image sizes in pixels (the button must be larger than the image by 7 x 6 at
    // least; smaller buttons are made that large).
    void SetSizes(SIZE button, SIZE image);
    SIZE GetButtonSize() const { return buttonSize_; }

    int GetCount() const { return static_cast<int>(buttons_.size()); }
    int CommandToIndex(UINT id) const;
    UINT GetItemID(int index) const;
    // The button's rectangle in the bar's client coordinates; empty outside the buttons.
    void GetItemRect(int index, LPRECT rect) const;
    UINT GetButtonStyle(int index) const;
    void SetButtonStyle(int index, UINT style);
    // For a separator `image` is its width in pixels.
    void GetButtonInfo(int index, UINT &id, UINT &style, int &image) const;
    void SetButtonInfo(int index, UINT id, UINT style, int image);

    SIZE CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
    void OnUpdateCmdUI(CFrameWnd *target, BOOL disableIfNoHandler) override;

    // A separator's width when none is given.
    static constexpr int kDefaultSeparatorWidth = 6;

    // The tip of a button of a bar with CBRS_TOOLTIPS (or TBSTYLE_TOOLTIPS): the string resource of
    // its command id, the part after the first line break when there is one ("status text\ntip").
    static std::u16string ToolTipText(UINT id);

protected:
    void OnPaint() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Button {
        UINT id = 0;
        UINT style = 0;  // TBBS_*
        int image = 0;   // image index, or a separator's width
    };
    std::vector<RECT> LayoutButtons() const;
    int ButtonAt(POINT point) const;
    void Changed();

    std::vector<Button> buttons_;
    std::shared_ptr<QImage> images_;  // the strip, background made transparent
    SIZE buttonSize_{23, 22};
    SIZE imageSize_{16, 15};
    DWORD ctrlStyle_ = 0;
    int pressed_ = -1;    // the button the mouse went down on
    int tipButton_ = -1;  // the button whose tip the bar shows
};
