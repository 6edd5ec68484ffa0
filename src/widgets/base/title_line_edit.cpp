#include "widgets/base/title_line_edit.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

TitleLineEdit::TitleLineEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
    make_read_only();
    setFrame(false);
    follow_style_sheet();
}

void TitleLineEdit::follow_style_sheet() {
    // The box's 1-pixel edge and its 2 by 4 pixels of padding; a style sheet brings its own.
    if (styleSheet().isEmpty())
        setTextMargins(5, 3, 5, 3);
    else
        setTextMargins(0, 0, 0, 0);
}

void TitleLineEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::StyleChange)
        follow_style_sheet();
}

void TitleLineEdit::paintEvent(QPaintEvent* event) {
    if (styleSheet().isEmpty()) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Hovering lightens the box (over the focus tint too); focus draws a blue edge.
        const bool hover = underMouse();
        const bool focus = hasFocus();
        if (hover || focus) {
            QColor fill(255, 255, 255);
            fill.setAlphaF(hover ? 0.05f : 0.1f);
            QColor edge(59, 130, 246);
            edge.setAlphaF(focus ? 0.5f : 0.0f);
            p.setPen(focus ? QPen(edge, 1) : QPen(Qt::NoPen));
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        }
    }
    QLineEdit::paintEvent(event);
}

void TitleLineEdit::enterEvent(QEnterEvent* event) {
    QLineEdit::enterEvent(event);
    update();
}

void TitleLineEdit::leaveEvent(QEvent* event) {
    QLineEdit::leaveEvent(event);
    update();
}

void TitleLineEdit::make_read_only() {
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    setCursorPosition(0);
}

void TitleLineEdit::start_editing() {
    if (!can_edit())
        return;
    editing_ = true;
    setReadOnly(false);
    setFocusPolicy(Qt::StrongFocus);
    setFocus(Qt::MouseFocusReason);
    selectAll();
}

void TitleLineEdit::finish_editing() {
    if (!editing_)
        return;
    editing_ = false;
    QString title = text().trimmed();
    if (title.isEmpty())
        title = QStringLiteral("🌐 Widget");
    setText(title);
    make_read_only();
    clearFocus();
    emit title_edited(title);
}

void TitleLineEdit::mousePressEvent(QMouseEvent* event) {
    if (isReadOnly() && event->button() == Qt::LeftButton) {
        clearFocus();
        deselect();
        event->ignore(); // reaches the window, which drags
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void TitleLineEdit::mouseMoveEvent(QMouseEvent* event) {
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    QLineEdit::mouseMoveEvent(event);
}

void TitleLineEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (isReadOnly()) {
        event->ignore(); // the window ends its drag on it
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TitleLineEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    if (isReadOnly() && event->button() == Qt::LeftButton) {
        start_editing();
        event->accept();
        return;
    }
    QLineEdit::mouseDoubleClickEvent(event);
}

void TitleLineEdit::contextMenuEvent(QContextMenuEvent* event) {
    if (isReadOnly()) {
        event->ignore(); // the window opens its own menu
        return;
    }
    QLineEdit::contextMenuEvent(event);
}

void TitleLineEdit::keyPressEvent(QKeyEvent* event) {
    if (!isReadOnly() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        finish_editing();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TitleLineEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    finish_editing();
}
