/*
 * Paints plain text shortened to the widget's current width; text() keeps the full string, and the
 * cut is worked out anew at each paint, so a resize needs no stored state.
 */
#include "widgets/base/elided_label.h"

#include <QPainter>

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setText(text);
}

QString ElidedLabel::elided_text() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, width());
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().averageCharWidth() * 10, fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    Qt::Alignment align = alignment();
    // With only a horizontal flag set, drawText() would put the line at the top.
    if (!(align & Qt::AlignVertical_Mask))
        align |= Qt::AlignVCenter;
    painter.drawText(rect(), static_cast<int>(align), elided_text());
}
