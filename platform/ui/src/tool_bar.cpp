// CToolBar: buttons from a toolbar resource and a bitmap strip, clicks as WM_COMMAND.
#include <platform/ui/control_bars.h>
#include <platform/ui/frame_wnd.h>
#include <platform/ui/message_queue.h>
#include <platform/ui/paint.h>
#include <platform/ui/resource_data.h>

#include <QImage>
#include <QWidget>
#include <algorithm>

#include "bar_drawing.h"

namespace {

// Enable switches TBBS_DISABLED; SetCheck makes the button a check box, checked (1) or
// indeterminate (2).
class CToolCmdUI : public CCmdUI {
public:
    explicit CToolCmdUI(CToolBar &bar) : bar_(bar) {}
    // Disabling also clears TBBS_PRESSED, so a disabled button no longer draws pushed in.
    void Enable(BOOL on) override {
        CCmdUI::Enable(on);
        const int index = static_cast<int>(m_nIndex);
        UINT style = bar_.GetButtonStyle(index);
        style = on ? (style & ~TBBS_DISABLED) : ((style | TBBS_DISABLED) & ~TBBS_PRESSED);
        bar_.SetButtonStyle(index, style);
    }
    // Both check states are cleared first: 1 sets checked, 2 indeterminate, and any other value
    // leaves neither. Every call also makes the button TBBS_CHECKBOX, so later clicks change its
    // check state.
    void SetCheck(int check) override {
        const int index = static_cast<int>(m_nIndex);
        UINT style = bar_.GetButtonStyle(index) & ~(TBBS_CHECKED | TBBS_INDETERMINATE);
        if (check == 1) style |= TBBS_CHECKED;
        if (check == 2) style |= TBBS_INDETERMINATE;
        bar_.SetButtonStyle(index, style | TBBS_CHECKBOX);
    }

private:
    CToolBar &bar_;
};

// The strip with its background colours (light grey and magenta) made transparent.
std::shared_ptr<QImage> TransparentStrip(const QImage &decoded) {
    // Converted to 32-bit ARGB so each scan line can be read as QRgb values.
    auto strip = std::make_shared<QImage>(decoded.convertToFormat(QImage::Format_ARGB32));
    for (int y = 0; y < strip->height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(strip->scanLine(y));
        for (int x = 0; x < strip->width(); ++x) {
            const QRgb pixel = line[x] | 0xFF000000u;
            if (pixel == qRgb(192, 192, 192) || pixel == qRgb(255, 0, 255)) line[x] = 0;
        }
    }
    return strip;
}

}  // namespace

CToolBar::CToolBar() = default;
CToolBar::~CToolBar() = default;

BOOL CToolBar::Create(CWnd *parent, DWORD style, UINT id) {
    return CreateEx(parent, 0, style, RECT{0, 0, 0, 0}, id);
}

BOOL CToolBar::CreateEx(CWnd *parent, DWORD ctrlStyle, DWORD style, RECT borders, UINT id) {
    ctrlStyle_ = ctrlStyle;
    // A gripper takes 8 pixels at the left instead of 4, on top of the caller's border; top and
    // bottom gain 2 each, and the right gains nothing.
    m_cxLeftBorder = static_cast<int>(borders.left) + ((style & CBRS_GRIPPER) ? 8 : 4);
    m_cyTopBorder = static_cast<int>(borders.top) + 2;
    m_cxRightBorder = static_cast<int>(borders.right);
    m_cyBottomBorder = static_cast<int>(borders.bottom) + 2;
    return CreateBar(parent, style, id);
}

// Needs both the toolbar template and a bitmap with the same id. A missing one or a failed decode
// returns FALSE before any state changes. Buttons are the image size plus 7 each way: 16x15 images
// give 23x22 buttons.
BOOL CToolBar::LoadToolBar(UINT id) {
    const HINSTANCE module = AfxGetResourceHandle();
    const vex::ui::ToolBarTemplate *bar = vex::ui::FindToolBarTemplate(module, id);
    if (!bar) return FALSE;
    const vex::ui::ImageData *bitmap = vex::ui::FindImage(module, id, RT_BITMAP);
    if (!bitmap) return FALSE;
    const QImage decoded = vex::ui::DecodeImage(*bitmap);
    if (decoded.isNull()) return FALSE;
    const SIZE image{bar->buttonWidth, bar->buttonHeight};
    SetSizes(SIZE{image.cx + 7, image.cy + 7}, image);
    images_ = TransparentStrip(decoded);
    // Copied into UINTs for SetButtons, which also numbers the images.
    std::vector<UINT> ids(bar->commands.begin(), bar->commands.end());
    return SetButtons(ids.data(), static_cast<int>(ids.size()));
}

// Replaces only the strip; image and button sizes stay as they were.
BOOL CToolBar::LoadBitmap(UINT id) {
    const vex::ui::ImageData *bitmap = vex::ui::FindImage(AfxGetResourceHandle(), id, RT_BITMAP);
    if (!bitmap) return FALSE;
    const QImage decoded = vex::ui::DecodeImage(*bitmap);
    if (decoded.isNull()) return FALSE;
    images_ = TransparentStrip(decoded);
    Changed();
    return TRUE;
}

// A separator holds a width in image, not an index. Each other button takes the next image index,
// so for A, separator, B: A uses image 0 and B image 1. Any press in progress is dropped.
BOOL CToolBar::SetButtons(const UINT *ids, int count) {
    if (count < 0 || (count > 0 && !ids)) return FALSE;
    std::vector<Button> buttons;
    int image = 0;
    for (int i = 0; i < count; ++i) {
        Button button;
        button.id = ids[i];
        if (button.id == ID_SEPARATOR) {
            button.style = TBBS_SEPARATOR;
            button.image = kDefaultSeparatorWidth;
        } else {
            button.style = TBBS_BUTTON;
            button.image = image++;
        }
        buttons.push_back(button);
    }
    buttons_ = std::move(buttons);
    pressed_ = -1;
    Changed();
    return TRUE;
}

// Image sizes under 1 become 1. A button is never narrower than the image plus 7 or lower than the
// image plus 6, so 10x10 asked with 16x15 images gives 23x21.
void CToolBar::SetSizes(SIZE button, SIZE image) {
    imageSize_ = SIZE{std::max<LONG>(image.cx, 1), std::max<LONG>(image.cy, 1)};
    buttonSize_ = SIZE{std::max<LONG>(button.cx, imageSize_.cx + 7),
                       std::max<LONG>(button.cy, imageSize_.cy + 6)};
    Changed();
}

// First match wins; -1 when absent.
int CToolBar::CommandToIndex(UINT id) const {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (buttons_[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

UINT CToolBar::GetItemID(int index) const {
    return index >= 0 && index < GetCount() ? buttons_[static_cast<std::size_t>(index)].id
                                            : ID_SEPARATOR;
}

// Lays out one row from the left border. Hidden buttons get zero width but still a rectangle, so
// indices stay in step with buttons_. A separator is its image value wide, or
// kDefaultSeparatorWidth when that is 0 or less.
std::vector<RECT> CToolBar::LayoutButtons() const {
    std::vector<RECT> rects;
    int x = m_cxLeftBorder;
    const int top = m_cyTopBorder, bottom = m_cyTopBorder + static_cast<int>(buttonSize_.cy);
    for (const Button &button : buttons_) {
        int width = 0;
        if (!(button.style & TBBS_HIDDEN)) {
            width = (button.style & TBBS_SEPARATOR)
                        ? (button.image > 0 ? button.image : kDefaultSeparatorWidth)
                        : static_cast<int>(buttonSize_.cx);
        }
        rects.push_back(RECT{x, top, x + width, bottom});
        x += width;
    }
    return rects;
}

// A null output is left alone, and a bad index gives an empty rectangle.
void CToolBar::GetItemRect(int index, LPRECT rect) const {
    if (!rect) return;
    *rect = RECT{0, 0, 0, 0};
    if (index < 0 || index >= GetCount()) return;
    *rect = LayoutButtons()[static_cast<std::size_t>(index)];
}

UINT CToolBar::GetButtonStyle(int index) const {
    return index >= 0 && index < GetCount() ? buttons_[static_cast<std::size_t>(index)].style : 0;
}

// Only a change in TBBS_SEPARATOR or TBBS_HIDDEN alters widths, so only then does Changed lay out
// the frame again; other changes repaint just this button.
void CToolBar::SetButtonStyle(int index, UINT style) {
    if (index < 0 || index >= GetCount()) return;
    Button &button = buttons_[static_cast<std::size_t>(index)];
    if (button.style == style) return;
    const bool resized = (button.style ^ style) & (TBBS_SEPARATOR | TBBS_HIDDEN);
    button.style = style;
    if (resized) {
        Changed();
    } else if (m_hWnd) {
        RECT rect;
        GetItemRect(index, &rect);
        ::InvalidateRect(m_hWnd, &rect, TRUE);
    }
}

void CToolBar::GetButtonInfo(int index, UINT &id, UINT &style, int &image) const {
    if (index < 0 || index >= GetCount()) {
        id = ID_SEPARATOR;
        style = 0;
        image = 0;
        return;
    }
    const Button &button = buttons_[static_cast<std::size_t>(index)];
    id = button.id;
    style = button.style;
    image = button.image;
}

// A negative image becomes 0, which for a separator means the default width. A press on this
// button is cancelled.
void CToolBar::SetButtonInfo(int index, UINT id, UINT style, int image) {
    if (index < 0 || index >= GetCount()) return;
    Button &button = buttons_[static_cast<std::size_t>(index)];
    button.id = id;
    button.style = style;
    button.image = std::max(image, 0);
    if (pressed_ == index) pressed_ = -1;
    Changed();
}

void CToolBar::Changed() {
    if (!m_hWnd) return;
    Invalidate();
    // The bar's length changed: the frame lays its bars out again.
    if (CFrameWnd *frame = GetParentFrame()) frame->RecalcLayout();
}

// Without buttons the width is just the two borders; the height is the button height plus the top
// and bottom borders.
SIZE CToolBar::CalcFixedLayout(BOOL stretch, BOOL) {
    const auto rects = LayoutButtons();
    const LONG width =
        stretch ? 32767 : (rects.empty() ? m_cxLeftBorder : rects.back().right) + m_cxRightBorder;
    return SIZE{width, buttonSize_.cy + m_cyTopBorder + m_cyBottomBorder};
}

// Rectangles are half-open and hidden buttons have zero width, so they are never hit; -1 when no
// button is under the point.
int CToolBar::ButtonAt(POINT point) const {
    const auto rects = LayoutButtons();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const RECT &r = rects[i];
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Mouse moves (only with tooltips on), left-button down and left-button up are handled here and
// not passed on; everything else goes to CControlBar.
LRESULT CToolBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (message == WM_MOUSEMOVE &&
        ((m_dwStyle & CBRS_TOOLTIPS) || (ctrlStyle_ & TBSTYLE_TOOLTIPS))) {
        // Qt shows the widget's tip while the mouse rests: it is the hovered button's.
        const int index = ButtonAt(point);
        // The tip changes only when the hovered button changes; a separator or empty space gives
        // an empty tip.
        if (index != tipButton_) {
            tipButton_ = index;
            const UINT style = GetButtonStyle(index);
            const std::u16string tip = index >= 0 && !(style & TBBS_SEPARATOR)
                                           ? ToolTipText(GetItemID(index))
                                           : std::u16string();
            if (QWidget *widget = vex::ui::WidgetOf(m_hWnd)) {
                widget->setToolTip(vex::ui::bars::ToQString(tip));
            }
        }
        return 0;
    }
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
        // GetButtonStyle(-1) is 0, so the index test decides for empty space. A double click
        // presses just like a single click.
        const int index = ButtonAt(point);
        const UINT style = GetButtonStyle(index);
        if (index >= 0 && !(style & (TBBS_SEPARATOR | TBBS_DISABLED))) {
            pressed_ = index;
            SetButtonStyle(index, style | TBBS_PRESSED);
        }
        return 0;
    }
    if (message == WM_LBUTTONUP) {
        // Only the button pressed on mouse-down reacts. Releasing it elsewhere only lifts it, with
        // no command.
        const int index = pressed_;
        if (index < 0) return 0;
        pressed_ = -1;
        UINT style = GetButtonStyle(index) & ~TBBS_PRESSED;
        const bool clicked = ButtonAt(point) == index && !(style & TBBS_DISABLED);
        if (clicked && (style & TBBS_CHECKBOX)) {
            // A group button is checked by its click; a plain check box toggles.
            style = ((style & TBBS_GROUP) ? (style | TBBS_CHECKED) : (style ^ TBBS_CHECKED));
        }
        SetButtonStyle(index, style);
        if (clicked) {
            const UINT id = GetItemID(index);
            // Sent last: the handler may destroy the bar.
            ::SendMessage(GetOwnerWindow(), WM_COMMAND,
                          MAKEWPARAM(static_cast<int>(id), BN_CLICKED),
                          reinterpret_cast<LPARAM>(m_hWnd));
        }
        return 0;
    }
    return CControlBar::WindowProc(message, wParam, lParam);
}

// The tip is the text after the first newline of the string resource, the whole string when there
// is none, and empty without a string. For "Open a file\nOpen" it returns "Open".
std::u16string CToolBar::ToolTipText(UINT id) {
    const std::u16string *text = vex::ui::FindString(AfxGetResourceHandle(), id);
    if (!text) return {};
    const auto lineBreak = text->find(u'\n');
    return lineBreak == std::u16string::npos ? *text : text->substr(lineBreak + 1);
}

// Unlike the status bar, disableIfNoHandler is passed through; separators are skipped.
void CToolBar::OnUpdateCmdUI(CFrameWnd *target, BOOL disableIfNoHandler) {
    CToolCmdUI state(*this);
    state.m_pOther = this;
    for (int i = 0; i < GetCount(); ++i) {
        const Button &button = buttons_[static_cast<std::size_t>(i)];
        if (button.style & TBBS_SEPARATOR) continue;
        state.m_nIndex = static_cast<UINT>(i);
        state.m_nID = button.id;
        state.DoUpdate(target, disableIfNoHandler);
        if (!m_hWnd) return;  // a handler destroyed the bar
    }
}

// Fills the face, then for each shown button: a separator only gets a 2-pixel edge at its centre
// with TBSTYLE_FLAT. Pressed or checked buttons take DrawEdge's true form; others take its false
// form unless flat. The image is then centred and nudged one pixel right and down when pressed.
void CToolBar::OnPaint() {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(m_hWnd, &paint);
    if (QPainter *painter = vex::ui::PainterOf(dc)) {
        RECT client;
        GetClientRect(&client);
        painter->fillRect(vex::ui::bars::ToQRect(client), vex::ui::bars::FaceColour());
        const auto rects = LayoutButtons();
        for (std::size_t i = 0; i < buttons_.size(); ++i) {
            const Button &button = buttons_[i];
            const QRect r = vex::ui::bars::ToQRect(rects[i]);
            if ((button.style & TBBS_HIDDEN) || r.isEmpty()) continue;
            if (button.style & TBBS_SEPARATOR) {
                if (ctrlStyle_ & TBSTYLE_FLAT) {
                    const int x = r.center().x();
                    vex::ui::bars::DrawEdge(*painter, QRect(x, r.top() + 2, 2, r.height() - 4),
                                            true);
                }
                continue;
            }
            const bool down = button.style & (TBBS_PRESSED | TBBS_CHECKED);
            if (down) {
                vex::ui::bars::DrawEdge(*painter, r.adjusted(0, 0, -1, -1), true);
            } else if (!(ctrlStyle_ & TBSTYLE_FLAT)) {
                vex::ui::bars::DrawEdge(*painter, r.adjusted(0, 0, -1, -1), false);
            }
            if (!images_) continue;
            const int left = static_cast<int>(button.image * imageSize_.cx);
            // The image index selects a slice imageSize_.cx wide: index 3 with 16-pixel images
            // starts at 48 and needs a strip at least 64 wide. If the strip is too narrow, no
            // picture is drawn.
            if (button.image < 0 || left + imageSize_.cx > images_->width()) continue;
            QImage picture = images_->copy(left, 0, static_cast<int>(imageSize_.cx),
                                           static_cast<int>(imageSize_.cy));
            if (button.style & TBBS_DISABLED) {
                // Greyed out: light grey at half strength.
                for (int y = 0; y < picture.height(); ++y) {
                    auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
                    for (int x = 0; x < picture.width(); ++x) {
                        // Each pixel becomes a grey from 128 to 255 by its brightness, with half
                        // its alpha, so the transparent background stays transparent.
                        const int grey = 128 + qGray(line[x]) / 2;
                        line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) / 2);
                    }
                }
            }
            const int shift = down ? 1 : 0;
            painter->drawImage(r.left() + (r.width() - static_cast<int>(imageSize_.cx)) / 2 + shift,
                               r.top() + (r.height() - static_cast<int>(imageSize_.cy)) / 2 + shift,
                               picture);
        }
    }
    ::EndPaint(m_hWnd, &paint);
}
