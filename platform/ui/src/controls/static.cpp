// Static control: text (QLabel), icon or bitmap from the resources (SS_ICON, SS_BITMAP: the
// template's text names the resource by number, "#101" or "101"), frames and rectangles.
// SS_NOTIFY: a click is STN_CLICKED, a double click STN_DBLCLK.
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include "control.h"

namespace vex::ui {
namespace {

// Wraps one static window; its look is fixed in MakeView from the type bits of the style, and
// SyncView and TextChanged then fill in the picture or the text.
class Static final : public Control {
public:
    using Control::Control;

    // The type is a single value in the low style bits, not a set of flags, so every test below
    // compares it with == rather than masking again.
    DWORD Kind() const { return Style() & SS_TYPEMASK; }

    // Frames and etched lines become a QFrame with no text. Every other type becomes a QLabel,
    // including SS_ICON and SS_BITMAP, whose picture is set later by SyncView.
    QWidget *MakeView(QWidget *host) override {
        const DWORD kind = Kind();
        if (kind == SS_ETCHEDHORZ || kind == SS_ETCHEDVERT || kind == SS_ETCHEDFRAME ||
            kind == SS_BLACKFRAME || kind == SS_GRAYFRAME || kind == SS_WHITEFRAME) {
            auto *frame = new QFrame(host);
            // Only the two etched lines get a line shape; the etched frame and the black, gray and
            // white frames all become a box, and every one of them is drawn sunken.
            frame->setFrameShape(kind == SS_ETCHEDHORZ   ? QFrame::HLine
                                 : kind == SS_ETCHEDVERT ? QFrame::VLine
                                                         : QFrame::Box);
            frame->setFrameShadow(QFrame::Sunken);
            frame->setAttribute(Qt::WA_TransparentForMouseEvents);
            frame->setFocusPolicy(Qt::NoFocus);
            return frame;
        }
        auto *label = new QLabel(host);
        label->setFocusPolicy(Qt::NoFocus);
        // Clicks go to the window (for SS_NOTIFY).
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        const DWORD style = Style();
        // SS_CENTERIMAGE centres the content vertically; without it, text and pictures sit at the
        // top of the control.
        Qt::Alignment align = (style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
        // Only SS_CENTER and SS_RIGHT move the content away from the left edge; every other type,
        // pictures included, is left-aligned.
        if (kind == SS_CENTER)
            align |= Qt::AlignHCenter;
        else if (kind == SS_RIGHT)
            align |= Qt::AlignRight;
        else
            align |= Qt::AlignLeft;
        label->setAlignment(align);
        // Only the three plain text types wrap; every other type keeps its text on a single line.
        label->setWordWrap(kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT);
        // Plain text stops a title that happens to look like markup from being rendered as rich
        // text.
        label->setTextFormat(Qt::PlainText);
        // The filled rectangles get their colour from the palette's Window role, which the label
        // paints only because auto-fill is on.
        if (kind == SS_BLACKRECT || kind == SS_GRAYRECT || kind == SS_WHITERECT) {
            label->setAutoFillBackground(true);
            QPalette palette = label->palette();
            palette.setColor(QPalette::Window, kind == SS_BLACKRECT  ? Qt::black
                                               : kind == SS_GRAYRECT ? Qt::gray
                                                                     : Qt::white);
            label->setPalette(palette);
        }
        // SS_SUNKEN can be combined with any label type and adds a sunken panel border around it.
        if (style & SS_SUNKEN) {
            label->setFrameShape(QFrame::Panel);
            label->setFrameShadow(QFrame::Sunken);
        }
        return label;
    }

    // Picture types load the image once and reuse the cached image_ on later syncs. If loading
    // fails, image_ stays null and the next sync tries again. Text types hand over to TextChanged.
    void SyncView() override {
        auto *label = qobject_cast<QLabel *>(view);
        if (!label) return;
        const DWORD kind = Kind();
        if (kind == SS_ICON || kind == SS_BITMAP) {
            if (image_.isNull()) LoadImageNamedByText();
            if (!image_.isNull()) label->setPixmap(QPixmap::fromImage(image_));
            return;
        }
        TextChanged();
    }

    void TextChanged() override {
        auto *label = qobject_cast<QLabel *>(view);
        if (!label || Kind() == SS_ICON || Kind() == SS_BITMAP) return;
        QString text = ToQString(Text());
        // '&' marks a mnemonic unless SS_NOPREFIX: shown without it, "&&" as one '&'.
        if (!(Style() & SS_NOPREFIX)) {
            // Example: "Save && &Exit" becomes "Save \x01 &Exit", then "Save \x01 Exit", and
            // finally "Save & Exit".
            text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
            text.remove(QLatin1Char('&'));
            text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
        }
        // Comparing first leaves the label untouched when a sync repeats the same text.
        if (label->text() != text) label->setText(text);
    }

    UINT CtlColorMessage() const override { return WM_CTLCOLORSTATIC; }
    LRESULT DialogCode() const override { return DLGC_STATIC; }

    // With SS_NOTIFY, a click or double click becomes a command to the parent. Both messages
    // return 0 whether or not SS_NOTIFY is set.
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_LBUTTONDOWN:
                if (Style() & SS_NOTIFY) NotifyCommand(STN_CLICKED);
                return 0;
            case WM_LBUTTONDBLCLK:
                if (Style() & SS_NOTIFY) NotifyCommand(STN_DBLCLK);
                return 0;
            default:
                return Control::Handle(message, wParam, lParam);
        }
    }

    // A non-null image replaces whatever the resource gave. A null image clears the cache, so the
    // next SyncView loads the resource named by the text again.
    void SetImage(const QImage &image) {
        image_ = image;
        SyncView();
    }

private:
    // Example: "#101" loses its '#', then the digits give 1, 10 and 101. Any other character stops
    // the lookup, and so do an empty text and "0", because the id stays 0.
    void LoadImageNamedByText() {
        std::u16string text = Text();
        if (!text.empty() && text[0] == u'#') text.erase(0, 1);
        UINT id = 0;
        for (char16_t c : text) {
            if (c < u'0' || c > u'9') return;
            id = id * 10 + static_cast<UINT>(c - u'0');
        }
        if (id == 0) return;
        const int kind = Kind() == SS_ICON ? RT_ICON : RT_BITMAP;
        // When the resource is not found, image_ stays null and the label shows no picture.
        if (const ImageData *data = FindImage(DialogResourceModule(), id, kind)) {
            image_ = DecodeImage(*data);
        }
    }

    QImage image_;
};

}  // namespace

std::unique_ptr<Control> MakeStatic(HWND window) {
    return std::make_unique<Static>(window);
}

// Does nothing unless the handle belongs to a static control created by MakeStatic.
void SetStaticImage(HWND control, const QImage &image) {
    if (auto *object = dynamic_cast<Static *>(FindControl(control))) object->SetImage(image);
}

}  // namespace vex::ui
