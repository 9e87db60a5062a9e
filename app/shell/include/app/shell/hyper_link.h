// CHyperLink: a static control that behaves as a web link. It shows its URL (or its own text)
// in the link colour, turns to the hover colour and underlines while the pointer is over it,
// shows the hand cursor and the URL as a tooltip, and opens the URL when clicked: in the
// visited colour afterwards, or with a beep and a message box saying why it failed.
//
// Attach it to a dialog's static control (SubclassDlgItem or DDX_Control), or Create it.
#pragma once

#include <platform/ui/controls.h>
#include <platform/ui/resources.h>

#include <string>

class CHyperLink : public CStatic {
public:
    // The hover check timer and its period.
    static constexpr UINT_PTR kHoverTimer = 100;
    static constexpr UINT kHoverPeriodMs = 100;
    // Underline modes.
    static constexpr int kUnderlineNever = 0;
    static constexpr int kUnderlineAlways = 1;
    static constexpr int kUnderlineHover = -1;

    CHyperLink();
    ~CHyperLink() override;

    // Stores the URL; a link with a window is resized to fit and its tooltip shows the URL.
    void SetURL(const std::u16string &url);
    const std::u16string &GetURL() const { return m_strURL; }

    void SetColours(COLORREF link, COLORREF visited, COLORREF hover = RGB(255, 0, 0));
    COLORREF GetLinkColour() const { return m_crLinkColour; }
    COLORREF GetVisitedColour() const { return m_crVisitedColour; }
    COLORREF GetHoverColour() const { return m_crHoverColour; }
    // The colour the text is drawn in now.
    COLORREF GetTextColour() const;

    void SetVisited(BOOL visited = TRUE);
    BOOL GetVisited() const { return m_bVisited; }
    BOOL IsMouseOver() const { return m_bOverControl; }

    // kUnderlineHover (the default), kUnderlineAlways or kUnderlineNever.
    void SetUnderline(int mode = kUnderlineHover);
    int GetUnderline() const { return m_nUnderline; }
    BOOL IsUnderlined() const;

    void SetAutoSize(BOOL autoSize = TRUE);
    BOOL GetAutoSize() const { return m_bAdjustToFit; }

    // Opens the URL (desktop first, then the registered browser command); the shell's result,
    // above 32 on success.
    static INT_PTR GotoURL(const std::u16string &url, int show);

protected:
    void PreSubclassWindow() override;
    HBRUSH CtlColor(HDC dc, UINT ctlColor) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

    // Where the pointer is, in screen coordinates.
    virtual POINT CursorScreenPosition() const;

private:
    void OnClicked();
    void ReportError(INT_PTR result);
    void PositionWindow();
    void UseFont(CFont &font);

    std::u16string m_strURL;
    COLORREF m_crLinkColour = RGB(0, 0, 238);
    COLORREF m_crVisitedColour = RGB(85, 26, 139);
    COLORREF m_crHoverColour = RGB(255, 0, 0);
    BOOL m_bOverControl = FALSE;
    BOOL m_bVisited = FALSE;
    BOOL m_bAdjustToFit = TRUE;
    int m_nUnderline = kUnderlineHover;
    CFont m_StdFont;
    CFont m_UnderlineFont;
    HFONT m_hCurrentFont = nullptr;
    HCURSOR m_hLinkCursor = nullptr;
    CToolTipCtrl m_ToolTip;
};
