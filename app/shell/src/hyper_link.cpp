/*
 * Turns a static text control into a clickable link that opens m_strURL through
 * vex::shell::OpenUrl. It colours itself by link, visited and hover state, and can resize its
 * window to fit the text. PreSubclassWindow does the setup once the window is attached: notify
 * style, a plain and an underlined copy of the control's font, the hand cursor, and a tooltip
 * showing the URL. WM_MOUSEMOVE sets m_bOverControl and starts a timer; each tick checks the
 * cursor and clears hover once it leaves the client area. m_hCurrentFont records which of the two
 * fonts is selected, and PositionWindow measures with it.
 */
#include <app/shell/hyper_link.h>
#include <app/shell/url_launch.h>
#include <platform/ui/message_box.h>
#include <platform/ui/paint.h>
#include <platform/ui/window_geometry.h>

#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QString>
#include <cmath>

namespace {

// The face colour dialogs and buttons are painted with.
constexpr COLORREF kButtonFace = RGB(240, 240, 240);

// Made on first use and kept for the whole process. CtlColor and WM_ERASEBKGND share it, so it
// must not be deleted.
HBRUSH ButtonFaceBrush() {
    static const HBRUSH brush = CreateSolidBrush(kButtonFace);
    return brush;
}

}  // namespace

CHyperLink::CHyperLink() {
    // Clicks reflected back as STN_CLICKED go to OnClicked.
    MapReflectedCommand(STN_CLICKED, &CHyperLink::OnClicked);
}

CHyperLink::~CHyperLink() = default;

// Before the window exists only the string is stored; PreSubclassWindow later takes it for the
// text and the tooltip.
void CHyperLink::SetURL(const std::u16string &url) {
    m_strURL = url;
    if (m_hWnd) {
        PositionWindow();
        m_ToolTip.UpdateTipText(m_strURL.c_str(), this);
    }
}

void CHyperLink::SetColours(COLORREF link, COLORREF visited, COLORREF hover) {
    m_crLinkColour = link;
    m_crVisitedColour = visited;
    m_crHoverColour = hover;
    if (m_hWnd) Invalidate();
}

// Hover takes precedence over visited, and visited over plain.
COLORREF CHyperLink::GetTextColour() const {
    if (m_bOverControl) return m_crHoverColour;
    return m_bVisited ? m_crVisitedColour : m_crLinkColour;
}

void CHyperLink::SetVisited(BOOL visited) {
    m_bVisited = visited;
    if (m_hWnd) Invalidate();
}

void CHyperLink::SetUnderline(int mode) {
    // Any value other than always or never is treated as hover.
    if (mode != kUnderlineAlways && mode != kUnderlineNever) mode = kUnderlineHover;
    m_nUnderline = mode;
    // Until PreSubclassWindow has made the fonts, only the mode is kept.
    if (m_hWnd && m_StdFont.GetSafeHandle()) {
        const bool underline =
            mode == kUnderlineAlways || (mode == kUnderlineHover && m_bOverControl);
        UseFont(underline ? m_UnderlineFont : m_StdFont);
        // Underlining can change the measured width, so the window is refit.
        PositionWindow();
    }
}

BOOL CHyperLink::IsUnderlined() const {
    // Checks against the underlined font's handle, so it reads false before any font has been
    // selected.
    return m_hCurrentFont != nullptr && m_hCurrentFont == m_UnderlineFont.GetSafeHandle();
}

void CHyperLink::SetAutoSize(BOOL autoSize) {
    m_bAdjustToFit = autoSize;
    if (m_hWnd) PositionWindow();
}

// OnClicked counts a result above 32 as a successful launch.
INT_PTR CHyperLink::GotoURL(const std::u16string &url, int show) {
    return vex::shell::OpenUrl(url, show);
}

void CHyperLink::PreSubclassWindow() {
    // Clicks reach the link only with the notify style.
    ModifyStyle(0, SS_NOTIFY);

    const std::u16string text = GetWindowText();
    // An empty URL takes the window text, and empty text shows the URL, so whichever one was given
    // fills the other.
    if (m_strURL.empty()) m_strURL = text;
    if (text.empty()) SetWindowText(m_strURL.c_str());

    // The control's font, else the default GUI font, else a plain sans-serif one.
    HFONT base = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    // The control may have no font of its own yet.
    if (!base) base = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    LOGFONTW description{};
    // GetObject returns 0 when it cannot describe the font; the description then comes from the
    // fallback font.
    if (!base || GetObject(base, sizeof description, &description) == 0) {
        CFont fallback;
        fallback.CreatePointFont(80, u"MS Sans Serif");
        fallback.GetLogFont(&description);
    }
    description.lfUnderline = 0;
    // Deleting first lets a second subclass replace the fonts instead of failing to create over
    // them.
    m_StdFont.DeleteObject();
    m_StdFont.CreateFontIndirect(&description);
    // Both fonts share one description and differ only in the underline flag, so switching between
    // them keeps the metrics.
    description.lfUnderline = 1;
    m_UnderlineFont.DeleteObject();
    m_UnderlineFont.CreateFontIndirect(&description);
    UseFont(m_StdFont);

    // The window is sized with the standard font, before any hover state exists.
    PositionWindow();
    // The hand of the desktop's cursor theme, shared: it is never destroyed here.
    m_hLinkCursor = LoadCursor(nullptr, IDC_HAND);
    // The cursor is not over the control yet, so hover mode keeps the standard font selected.
    SetUnderline(kUnderlineHover);

    RECT client{};
    GetClientRect(&client);
    // The tool's rectangle is taken once here, from the client area at this point.
    if (m_ToolTip.Create(this)) m_ToolTip.AddTool(this, m_strURL.c_str(), &client);
}

HBRUSH CHyperLink::CtlColor(HDC dc, UINT) {
    SetTextColor(dc, GetTextColour());
    // The text is drawn straight onto the shared button-face brush.
    SetBkMode(dc, TRANSPARENT);
    return ButtonFaceBrush();
}

LRESULT CHyperLink::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Mouse messages are copied to the tooltip so it can show and hide; they are still handled
    // below.
    if (m_ToolTip.m_hWnd && message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) {
        MSG msg{m_hWnd, message, wParam, lParam, 0, {0, 0}};
        m_ToolTip.RelayEvent(&msg);
    }
    switch (message) {
        case WM_SETCURSOR:
            // Without a loaded hand cursor, the base class picks the cursor.
            if (m_hLinkCursor) {
                HWND under = vex::ui::WindowUnderMouse();
                // The hand goes on the window under the mouse, or on the link itself if none is
                // found.
                vex::ui::SetWindowCursor(under ? under : m_hWnd, vex::ui::CursorOf(m_hLinkCursor));
                return TRUE;
            }
            break;
        case WM_MOUSEMOVE:
            // Only the first move starts hover; later moves just reach the base class.
            if (!m_bOverControl) {
                m_bOverControl = TRUE;
                if (m_nUnderline == kUnderlineHover) UseFont(m_UnderlineFont);
                Invalidate();
                SetTimer(kHoverTimer, kHoverPeriodMs);
            }
            break;
        case WM_ERASEBKGND: {
            RECT client{};
            GetClientRect(&client);
            // The background is filled to match the colour CtlColor returns.
            FillRect(reinterpret_cast<HDC>(wParam), &client, ButtonFaceBrush());
            return TRUE;
        }
        default:
            break;
    }
    return CStatic::WindowProc(message, wParam, lParam);
}

POINT CHyperLink::CursorScreenPosition() const {
    const QPoint pos = QCursor::pos();
    return POINT{pos.x(), pos.y()};
}

void CHyperLink::OnTimer(UINT_PTR id) {
    if (id == kHoverTimer) {
        POINT point = CursorScreenPosition();
        // The test is half-open: with a client area of 0 to 100, x = 100 already counts as
        // outside.
        ScreenToClient(m_hWnd, &point);
        RECT client{};
        GetClientRect(&client);
        const bool inside = point.x >= client.left && point.x < client.right &&
                            point.y >= client.top && point.y < client.bottom;
        if (!inside) {
            m_bOverControl = FALSE;
            KillTimer(kHoverTimer);
            // In always mode the underlined font stays after the cursor leaves.
            if (m_nUnderline != kUnderlineAlways) UseFont(m_StdFont);
            Invalidate();
        }
        return;
    }
    CStatic::OnTimer(id);
}

void CHyperLink::OnDestroy() {
    // Stops the hover poll so no tick arrives for a destroyed window.
    KillTimer(kHoverTimer);
    CStatic::OnDestroy();
}

void CHyperLink::OnClicked() {
    m_bOverControl = FALSE;
    const INT_PTR result = GotoURL(m_strURL, SW_SHOW);
    // 32 and below are error codes, which go to ReportError.
    m_bVisited = result > 32;
    if (!m_bVisited) {
        MessageBeep(MB_ICONEXCLAMATION);
        ReportError(result);
    } else {
        // SetVisited repaints the link in the visited colour.
        SetVisited(TRUE);
    }
}

void CHyperLink::ReportError(INT_PTR result) {
    // ErrorTextFor supplies the text for the code, including unknown codes.
    const std::u16string text = u"Unable to open hyperlink:\n\n" + vex::shell::ErrorTextFor(result);
    ::MessageBox(m_hWnd, text.c_str(), nullptr, MB_ICONEXCLAMATION | MB_OK);
}

void CHyperLink::UseFont(CFont &font) {
    // A font not yet created is ignored, so m_hCurrentFont never becomes null through this call.
    if (!font.GetSafeHandle()) return;
    m_hCurrentFont = font.GetSafeHandle();
    SetFont(&font);
}

void CHyperLink::PositionWindow() {
    // Nothing is resized unless auto-size is on.
    if (!m_hWnd || !m_bAdjustToFit) return;
    RECT window{}, client{};
    ::GetWindowRect(m_hWnd, &window);
    GetClientRect(&client);
    // The window in its parent's coordinates.
    if (HWND parent = ::GetParent(m_hWnd)) {
        POINT origin{0, 0};
        ClientToScreen(parent, &origin);
        window.left -= origin.x;
        window.right -= origin.x;
        window.top -= origin.y;
        window.bottom -= origin.y;
    }
    // The border and other non-client size, added back so the client area fits the text.
    const int extraWidth = (window.right - window.left) - (client.right - client.left);
    const int extraHeight = (window.bottom - window.top) - (client.bottom - client.top);

    const std::u16string text = GetWindowText();
    const QFont font = vex::ui::QFontOf(m_hCurrentFont);
    const QFontMetrics metrics(font);
    const QString shown = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    // Whole pixels that hold the text laid out with fractional advances, and the one pixel the
    // label's text layout keeps at the end of a line: any narrower and the label wraps the
    // link's last part out of sight.
    const int width =
        static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(shown))) + 1 + extraWidth;
    const int height = metrics.height() + extraHeight;

    const DWORD style = GetStyle();
    // Centred-image style keeps the vertical middle: with top 10, bottom 40 and height 16, the
    // middle is 25, the top 17 and the bottom 33. Otherwise the top stays put.
    if (style & SS_CENTERIMAGE) {
        const int middle = (window.top + window.bottom) / 2;
        window.top = middle - height / 2;
    }
    window.bottom = window.top + height;
    const DWORD align = style & SS_TYPEMASK;
    // Centre keeps the horizontal middle: with left 0, right 200 and width 81, the left becomes 60
    // and the right 141. Right alignment keeps the right edge, and left alignment keeps the left
    // edge.
    if (align == SS_CENTER) {
        const int middle = (window.left + window.right) / 2;
        window.left = middle - width / 2;
    } else if (align == SS_RIGHT) {
        window.left = window.right - width;
    }
    window.right = window.left + width;
    SetWindowPos(nullptr, window.left, window.top, width, height, SWP_NOZORDER);
}
