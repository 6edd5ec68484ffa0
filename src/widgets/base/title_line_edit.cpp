/*
 * Switches a line edit between a passive title and an editable field. While it is read-only, left
 * presses, moves and releases are ignored so that they travel on to the parent. A left
 * double-click starts editing; Return, Enter or loss of focus ends it, restores the read-only
 * state and emits the title.
 */
#include "widgets/base/title_line_edit.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

TitleLineEdit::TitleLineEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
    make_read_only();
}

void TitleLineEdit::make_read_only() {
    setReadOnly(true);
    setFocusPolicy(Qt::NoFocus);
    // Scrolls a long title back to its beginning.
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
    // Cleared before clearFocus(), whose focus-out event calls this method again; the guard above
    // then returns, so each edit emits title_edited once.
    editing_ = false;
    QString title = text().trimmed();
    if (title.isEmpty())
        title = QStringLiteral("🌐 Widget");
    setText(title);
    make_read_only();
    clearFocus();
    // Emitted even when the text is the same as before the edit.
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
    // Handled here without the base class, so the key only commits the title.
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
