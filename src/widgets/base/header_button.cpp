/*
 * Paints a rounded translucent box with a centred glyph, or leaves the painting to QPushButton
 * when the button has a style sheet of its own. Hover is read at paint time, so the enter and
 * leave handlers only ask for a repaint.
 */
#include "widgets/base/header_button.h"

#include <QPainter>

HeaderButton::HeaderButton(const QString& glyph, Accent accent, QWidget* parent)
    : QPushButton(glyph, parent), accent_(accent) {}

void HeaderButton::paintEvent(QPaintEvent* event) {
    if (!styleSheet().isEmpty()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Two pixels apart from the neighbouring button, on the side facing it.
    QRectF box = QRectF(rect()).adjusted(accent_ == Accent::red ? 2 : 0, 0,
                                         accent_ == Accent::blue ? -2 : 0, 0);
    // Half a pixel in on each side centres the 1-pixel pen on whole pixels: a blue button 24 wide
    // gets a box from 0.5 to 21.5.
    box.adjust(0.5, 0.5, -0.5, -0.5);
    const bool hover = underMouse() && isEnabled();
    const QColor accent = accent_ == Accent::blue ? QColor(59, 130, 246) : QColor(239, 68, 68);
    QColor fill = hover ? accent : QColor(255, 255, 255);
    fill.setAlphaF(hover ? 0.3f : 0.08f);
    QColor edge = hover ? accent : QColor(255, 255, 255);
    edge.setAlphaF(hover ? 0.5f : 0.12f);
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 4, 4);
    p.setPen(palette().color(QPalette::ButtonText));
    p.setFont(font());
    p.drawText(box, Qt::AlignCenter, text());
}

void HeaderButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    update();
}

void HeaderButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    update();
}
