#include "check_style.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionButton>

namespace vex::ui {
namespace {

// The platform's check box and radio button size at 96 dots per inch.
constexpr int kIndicatorPixels = 13;
constexpr int kLabelGapPixels = 3;
// A label needing more than this share of its room is cut, as it would be on the platform;
// less than that is the difference between the fonts.
constexpr double kMostNarrowing = 0.85;

// The text as drawn: a single '&' marks the mnemonic, "&&" is one '&'.
QString WithoutMnemonics(const QString &text) {
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        plain += text[i];
    }
    return plain;
}

class CheckProxyStyle final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override {
        switch (metric) {
            case PM_IndicatorWidth:
            case PM_IndicatorHeight:
            case PM_ExclusiveIndicatorWidth:
            case PM_ExclusiveIndicatorHeight:
                return kIndicatorPixels;
            case PM_CheckBoxLabelSpacing:
            case PM_RadioButtonLabelSpacing:
                return kLabelGapPixels;
            default:
                return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        if ((element != CE_CheckBoxLabel && element != CE_RadioButtonLabel) || !button ||
            !button->icon.isNull() || button->rect.width() <= 0) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const int room = button->rect.width();
        const int needed = button->fontMetrics.horizontalAdvance(WithoutMnemonics(button->text));
        if (needed <= room || room < needed * kMostNarrowing) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // Draws the label at its full width into a painter narrowed to the room.
        QStyleOptionButton wide(*button);
        wide.rect = QRect(0, button->rect.top(), needed, button->rect.height());
        painter->save();
        painter->translate(button->rect.left(), 0);
        painter->scale(static_cast<double>(room) / needed, 1.0);
        QProxyStyle::drawControl(element, &wide, painter, widget);
        painter->restore();
    }
};

}  // namespace

QStyle *CheckStyle() {
    // Made on the GUI thread when first needed; it goes with the application.
    static QPointer<QStyle> style;
    if (!style) {
        style = new CheckProxyStyle;
        style->setParent(QApplication::instance());
    }
    return style;
}

}  // namespace vex::ui
