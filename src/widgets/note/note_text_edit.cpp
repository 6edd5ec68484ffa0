/*
 * Routes the text area's pointer, drag, drop and paste events through the note before the editor
 * sees them. Where the note answers true the event is finished; otherwise QTextEdit handles it as
 * usual. The note pointer is used without a null check, so the note must exist for as long as
 * events can arrive.
 */
#include "widgets/note/note_text_edit.h"

#include "widgets/note/post_it_widget.h"

#include <QDropEvent>
#include <QMouseEvent>
#include <QPainter>

NoteTextEdit::NoteTextEdit(PostItWidget* note, QWidget* parent) : QTextEdit(parent), note_(note) {
    // The resize cursor over a picture's corner needs moves without a button held.
    viewport()->setMouseTracking(true);
}

void NoteTextEdit::mousePressEvent(QMouseEvent* event) {
    if (note_->editor_mouse_press(event)) {
        event->accept();
        return;
    }
    QTextEdit::mousePressEvent(event);
    // The editor ignores right presses; passed on, the window would take them for its own menu
    // before this editor's context-menu request arrives.
    if (event->button() == Qt::RightButton)
        event->accept();
}

void NoteTextEdit::mouseMoveEvent(QMouseEvent* event) {
    if (note_->editor_mouse_move(event)) {
        event->accept();
        return;
    }
    // The editor runs first, so that the note has the last word on the cursor's shape. During a
    // resize the note has already taken the move above.
    QTextEdit::mouseMoveEvent(event);
    note_->update_editor_cursor(event->position().toPoint());
}

void NoteTextEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (note_->editor_mouse_release(event)) {
        event->accept();
        return;
    }
    QTextEdit::mouseReleaseEvent(event);
}

void NoteTextEdit::dragEnterEvent(QDragEnterEvent* event) {
    if (note_->editor_accepts_image_drop(event->mimeData())) {
        // Qt sends the later move and drop events to a widget that accepted the enter event.
        event->acceptProposedAction();
        return;
    }
    QTextEdit::dragEnterEvent(event);
}

void NoteTextEdit::dragMoveEvent(QDragMoveEvent* event) {
    // Asked again on each move, because the editor would otherwise judge the data by its own
    // rules.
    if (note_->editor_accepts_image_drop(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QTextEdit::dragMoveEvent(event);
}

bool NoteTextEdit::canInsertFromMimeData(const QMimeData* source) const {
    // Adds the note's pictures to what the editor accepts, so that Paste is available for them. A
    // promised image may still turn out null; insertFromMimeData then falls back to the editor.
    return note_->editor_can_paste_picture(source) || QTextEdit::canInsertFromMimeData(source);
}

void NoteTextEdit::insertFromMimeData(const QMimeData* source) {
    if (!note_->editor_paste_picture(source))
        QTextEdit::insertFromMimeData(source);
}

void NoteTextEdit::dropEvent(QDropEvent* event) {
    if (note_->editor_drop(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QTextEdit::dropEvent(event);
}

void NoteTextEdit::paintEvent(QPaintEvent* event) {
    if (hasFocus() && styleSheet().isEmpty()) {
        // The tint goes on before the base class draws the text over it. The inner block ends this
        // painter first, since a widget may have just one active painter at a time. Alpha 13 of
        // 255 is about 5 percent white.
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), QColor(255, 255, 255, 13));
    }
    QTextEdit::paintEvent(event);
}

void NoteTextEdit::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    // The tint depends on the focus and covers the whole page, so the whole viewport is repainted,
    // not just the caret's area.
    viewport()->update();
}

void NoteTextEdit::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    viewport()->update();
}

bool NoteTextEdit::event(QEvent* event) {
    // The area's own paint event draws only its frame (the page paints through the viewport).
    if (event->type() == QEvent::Paint)
        return true;
    return QTextEdit::event(event);
}
