// CStatusBar: panes with id, style, width and text, laid out along the bar.
#include <platform/ui/control_bars.h>
#include <platform/ui/frame_wnd.h>
#include <platform/ui/paint.h>
#include <platform/ui/resource_data.h>
#include <platform/ui/window_geometry.h>

#include <algorithm>

#include "bar_drawing.h"

namespace {

// Enable switches SBPS_DISABLED (the text is hidden), SetCheck SBPS_POPOUT, SetText the text.
class CStatusCmdUI : public CCmdUI {
public:
    // Holds the bar by reference; the helper lives only inside OnUpdateCmdUI's loop over that same
    // bar.
    explicit CStatusCmdUI(CStatusBar &bar) : bar_(bar) {}
    // The base Enable runs first, then SBPS_DISABLED is toggled on the pane at m_nIndex. OnPaint
    // keeps a disabled pane's border but skips its text. The stretch bit is untouched, so
    // SetPaneStyle repaints only this pane.
    void Enable(BOOL on) override {
        CCmdUI::Enable(on);
        const UINT style = bar_.GetPaneStyle(static_cast<int>(m_nIndex));
        bar_.SetPaneStyle(static_cast<int>(m_nIndex),
                          on ? (style & ~SBPS_DISABLED) : (style | SBPS_DISABLED));
    }
    // Any nonzero check sets SBPS_POPOUT, which OnPaint passes to DrawEdge as the other edge form;
    // zero clears it.
    void SetCheck(int check) override {
        const UINT style = bar_.GetPaneStyle(static_cast<int>(m_nIndex));
        bar_.SetPaneStyle(static_cast<int>(m_nIndex),
                          check ? (style | SBPS_POPOUT) : (style & ~SBPS_POPOUT));
    }
    // Goes straight to SetPaneText, which stores the text without touching the pane's width and
    // does nothing for an unchanged text.
    void SetText(LPCWSTR text) override { bar_.SetPaneText(static_cast<int>(m_nIndex), text); }

private:
    CStatusBar &bar_;
};

}  // namespace

// A 2-pixel top border and none at the bottom. LayoutPanes and CalcFixedLayout both read these, so
// panes run from y 2 down to the client bottom.
CStatusBar::CStatusBar() {
    m_cyTopBorder = 2;
    m_cyBottomBorder = 0;
}

CStatusBar::~CStatusBar() = default;

BOOL CStatusBar::Create(CWnd *parent, DWORD style, UINT id) {
    return CreateEx(parent, 0, style, id);
}

// Only records the control style here; LayoutPanes and OnPaint read SBARS_SIZEGRIP from it, and
// CreateBar makes the window.
BOOL CStatusBar::CreateEx(CWnd *parent, DWORD ctrlStyle, DWORD style, UINT id) {
    ctrlStyle_ = ctrlStyle;
    return CreateBar(parent, style, id);
}

// Without a QApplication there are no font metrics, so each UTF-16 unit counts as 7 pixels: a
// 5-unit text gives 35. An empty text is 0 either way.
int CStatusBar::TextWidth(const std::u16string &text) const {
    if (text.empty()) return 0;
    if (!QApplication::instance()) return 7 * static_cast<int>(text.size());
    return QFontMetrics(vex::ui::bars::BarFont()).horizontalAdvance(vex::ui::bars::ToQString(text));
}

// Builds the whole list before swapping it in, so a bad argument leaves the old panes untouched.
// Separators get no text and width 0. Other ids take their string resource and its measured width.
// FALSE reports a missing string, yet every pane is still installed.
BOOL CStatusBar::SetIndicators(const UINT *ids, int count) {
    if (count < 0 || (count > 0 && !ids)) return FALSE;
    std::vector<Pane> panes;
    const HINSTANCE module = AfxGetResourceHandle();
    BOOL allFound = TRUE;
    for (int i = 0; i < count; ++i) {
        Pane pane;
        pane.id = ids[i];
        if (pane.id != ID_SEPARATOR) {
            if (const std::u16string *text = vex::ui::FindString(module, pane.id)) {
                pane.text = *text;
            } else {
                allFound = FALSE;  // the pane stays, empty
            }
            // The width is fixed from the text at this moment; later SetPaneText calls never
            // change it.
            pane.width = TextWidth(pane.text);
        }
        panes.push_back(std::move(pane));
    }
    // A leading separator is the message pane: it takes the room the others leave.
    if (!panes.empty() && panes[0].id == ID_SEPARATOR) {
        panes[0].style = SBPS_NOBORDERS | SBPS_STRETCH;
    }
    panes_ = std::move(panes);
    // Before the window exists there is nothing to repaint; the first paint lays the panes out
    // anyway.
    if (m_hWnd) Invalidate();
    return allFound;
}

// A linear search: with duplicate ids the first pane wins, and an absent id gives -1.
int CStatusBar::CommandToIndex(UINT id) const {
    for (std::size_t i = 0; i < panes_.size(); ++i) {
        if (panes_[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

// Out of range gives ID_SEPARATOR, the same id a separator pane carries.
UINT CStatusBar::GetItemID(int index) const {
    return index >= 0 && index < GetCount() ? panes_[static_cast<std::size_t>(index)].id
                                            : ID_SEPARATOR;
}

// Recomputed on every call. Each pane is its width plus SM_CXEDGE on both sides, with kPaneGap
// between neighbours; the first SBPS_STRETCH pane takes the room left over. Example: client 400
// wide, edge 2, no grip or borders, panes of 100 and 50 with gap g: used is 158+g, spare 242-g. A
// stretching first pane is 346-g wide, and the second fills 346 to 400.
std::vector<RECT> CStatusBar::LayoutPanes() const {
    RECT client{0, 0, 0, 0};
    // Before the window exists the client is empty, so spare is 0 and every pane keeps its natural
    // width.
    if (m_hWnd) GetClientRect(&client);
    const int edge = GetSystemMetrics(SM_CXEDGE);
    const int grip = (ctrlStyle_ & SBARS_SIZEGRIP) ? GetSystemMetrics(SM_CXSMICON) + edge : 0;
    int used = m_cxLeftBorder;
    for (std::size_t i = 0; i < panes_.size(); ++i) {
        used += panes_[i].width + 2 * edge + (i ? kPaneGap : 0);
    }
    // Clamped at 0: when the panes need more than the bar has, none shrinks and they run past the
    // right edge.
    const int spare = std::max(0, static_cast<int>(client.right) - grip - m_cxRightBorder - used);
    std::vector<RECT> rects;
    bool stretched = false;
    int x = m_cxLeftBorder;
    for (const Pane &pane : panes_) {
        int width = pane.width + 2 * edge;
        if ((pane.style & SBPS_STRETCH) && !stretched) {
            width += spare;  // only the first stretching pane takes the room
            stretched = true;
        }
        rects.push_back(RECT{x, m_cyTopBorder, x + width, client.bottom - m_cyBottomBorder});
        x += width + kPaneGap;
    }
    return rects;
}

// A null output is left alone; a bad index gives an empty rectangle. A valid index lays out all
// panes to find this one.
void CStatusBar::GetItemRect(int index, LPRECT rect) const {
    if (!rect) return;
    *rect = RECT{0, 0, 0, 0};
    if (index < 0 || index >= GetCount()) return;
    *rect = LayoutPanes()[static_cast<std::size_t>(index)];
}

// An out-of-range index reports a separator with zero style and width.
void CStatusBar::GetPaneInfo(int index, UINT &id, UINT &style, int &width) const {
    if (index < 0 || index >= GetCount()) {
        id = ID_SEPARATOR;
        style = 0;
        width = 0;
        return;
    }
    const Pane &pane = panes_[static_cast<std::size_t>(index)];
    id = pane.id;
    style = pane.style;
    width = pane.width;
}

// Unlike SetIndicators, the width is taken as given, with negatives clamped to 0. The whole bar
// repaints because every later pane shifts.
void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
    if (index < 0 || index >= GetCount()) return;
    Pane &pane = panes_[static_cast<std::size_t>(index)];
    pane.id = id;
    pane.style = style;
    pane.width = std::max(width, 0);
    if (m_hWnd) Invalidate();
}

UINT CStatusBar::GetPaneStyle(int index) const {
    return index >= 0 && index < GetCount() ? panes_[static_cast<std::size_t>(index)].style : 0;
}

// An equal style does nothing. A change in SBPS_STRETCH moves other panes, so the whole bar
// repaints; any other change repaints only this pane's rectangle.
void CStatusBar::SetPaneStyle(int index, UINT style) {
    if (index < 0 || index >= GetCount()) return;
    Pane &pane = panes_[static_cast<std::size_t>(index)];
    if (pane.style == style) return;
    const bool relayout = (pane.style ^ style) & SBPS_STRETCH;
    pane.style = style;
    if (relayout && m_hWnd) {
        Invalidate();
    } else {
        InvalidatePane(index);
    }
}

std::u16string CStatusBar::GetPaneText(int index) const {
    return index >= 0 && index < GetCount() ? panes_[static_cast<std::size_t>(index)].text
                                            : std::u16string();
}

// A null text clears the pane. FALSE only for a bad index; an unchanged text returns TRUE without
// repainting.
BOOL CStatusBar::SetPaneText(int index, LPCWSTR text, BOOL update) {
    if (index < 0 || index >= GetCount()) return FALSE;
    Pane &pane = panes_[static_cast<std::size_t>(index)];
    std::u16string value = text ? std::u16string(text) : std::u16string();
    if (pane.text == value) return TRUE;
    pane.text = std::move(value);
    // With update FALSE the text is stored and shows only at the next repaint from elsewhere.
    if (update) InvalidatePane(index);
    return TRUE;
}

// Without a window there is nothing to invalidate. TRUE has the background erased too.
void CStatusBar::InvalidatePane(int index) {
    if (!m_hWnd) return;
    RECT rect;
    GetItemRect(index, &rect);
    ::InvalidateRect(m_hWnd, &rect, TRUE);
}

// Height is the font's line height (13 with no QApplication) plus two edges, 2 pixels and both
// borders, never under 20. With SM_CYEDGE 2: 13+4+2+2+0 = 21. Stretch asks for 32767 wide;
// otherwise the last pane's right end plus the right border, or 0 with no panes.
SIZE CStatusBar::CalcFixedLayout(BOOL stretch, BOOL) {
    int textHeight = 13;
    if (QApplication::instance()) textHeight = QFontMetrics(vex::ui::bars::BarFont()).height();
    const LONG height = std::max(
        20, textHeight + 2 * GetSystemMetrics(SM_CYEDGE) + 2 + m_cyTopBorder + m_cyBottomBorder);
    LONG width = 0;
    if (!stretch) {
        const auto rects = LayoutPanes();
        width = rects.empty() ? 0 : rects.back().right + m_cxRightBorder;
    } else {
        width = 32767;
    }
    return SIZE{width, height};
}

void CStatusBar::OnSize(UINT type, int cx, int cy) {
    CControlBar::OnSize(type, cx, cy);
    Invalidate();  // the stretching pane and the grip move
}

// The second argument is ignored and m_pOther is the bar itself; separator panes are skipped.
void CStatusBar::OnUpdateCmdUI(CFrameWnd *target, BOOL) {
    CStatusCmdUI state(*this);
    state.m_pOther = this;
    for (int i = 0; i < GetCount(); ++i) {
        state.m_nIndex = static_cast<UINT>(i);
        state.m_nID = panes_[static_cast<std::size_t>(i)].id;
        if (state.m_nID == ID_SEPARATOR) continue;
        // Indicators are not commands: no handler leaves a pane as it is.
        state.DoUpdate(target, FALSE);
        if (!m_hWnd) return;  // a handler destroyed the bar
    }
}

// Repaints the whole bar from LayoutPanes each time: the face colour, then each pane's edge unless
// SBPS_NOBORDERS, then its text, then the grip. With no painter for the DC nothing is drawn, but
// BeginPaint and EndPaint still pair up.
void CStatusBar::OnPaint() {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(m_hWnd, &paint);
    QPainter *painter = vex::ui::PainterOf(dc);
    if (painter) {
        RECT client;
        GetClientRect(&client);
        painter->fillRect(vex::ui::bars::ToQRect(client), vex::ui::bars::FaceColour());
        painter->setFont(vex::ui::bars::BarFont());
        const int edge = GetSystemMetrics(SM_CXEDGE);
        const auto rects = LayoutPanes();
        for (std::size_t i = 0; i < panes_.size(); ++i) {
            const Pane &pane = panes_[i];
            const QRect r = vex::ui::bars::ToQRect(rects[i]);
            if (!(pane.style & SBPS_NOBORDERS)) {
                vex::ui::bars::DrawEdge(*painter, r.adjusted(0, 0, -1, -1),
                                        !(pane.style & SBPS_POPOUT));
            }
            if (!(pane.style & SBPS_DISABLED) && !pane.text.empty()) {
                painter->setPen(QApplication::instance()
                                    ? QApplication::palette().color(QPalette::WindowText)
                                    : QColor(Qt::black));
                // The text starts one pixel inside the left edge and ends at the right edge,
                // left-aligned and vertically centred on one line.
                const QRect inner = r.adjusted(edge + 1, 0, -edge, 0);
                painter->drawText(inner, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                                  vex::ui::bars::ToQString(pane.text));
            }
        }
        if (ctrlStyle_ & SBARS_SIZEGRIP) {
            // Three diagonal ridges in the bottom-right corner.
            const int right = client.right - 1, bottom = client.bottom - 1;
            // Steps 4, 8 and 12 give three ridges, each a grey line with a white one a pixel
            // further toward the corner.
            for (int step = 4; step <= 12; step += 4) {
                painter->setPen(QColor(0xA0, 0xA0, 0xA0));
                painter->drawLine(right - step, bottom, right, bottom - step);
                painter->setPen(QColor(0xFF, 0xFF, 0xFF));
                painter->drawLine(right - step + 1, bottom, right, bottom - step + 1);
            }
        }
    }
    ::EndPaint(m_hWnd, &paint);
}
