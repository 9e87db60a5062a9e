// Shared drawing and measuring of the control bars.
#pragma once

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QRect>
#include <string>

namespace vex::ui::bars {

inline QRect ToQRect(const RECT &r) {
    // RECT right and bottom lie just outside the area. For example, {10,20,110,50} becomes
    // QRect(10,20,100,30).
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

inline QString ToQString(const std::u16string &text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline QFont BarFont() {
    // Without an application instance, a default QFont is used instead of the application font.
    return QApplication::instance() ? QApplication::font() : QFont();
}

inline QColor FaceColour() {
    // Without an application instance, a fixed light grey stands in for the palette's window
    // colour.
    return QApplication::instance() ? QApplication::palette().color(QPalette::Window)
                                    : QColor(0xF0, 0xF0, 0xF0);
}

// A one-pixel frame: sunken (shadow at top left) or raised.
inline void DrawEdge(QPainter &painter, const QRect &r, bool sunken) {
    const QColor shadow(0xA0, 0xA0, 0xA0), light(0xFF, 0xFF, 0xFF);
    const QColor &topLeft = sunken ? shadow : light;
    const QColor &bottomRight = sunken ? light : shadow;
    painter.setPen(topLeft);
    // QRect's right() and bottom() are inclusive, so all four lines are drawn inside r on its
    // outermost pixels.
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(bottomRight);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
}

}  // namespace vex::ui::bars
