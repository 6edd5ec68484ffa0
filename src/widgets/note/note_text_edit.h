#pragma once

#include <QTextEdit>

class PostItWidget;

// The note's text area. Hands pointer, drag and drop events to its note first, which takes
// those that concern pictures; the rest get the editor's usual handling.
class NoteTextEdit : public QTextEdit {
    Q_OBJECT
public:
    NoteTextEdit(PostItWidget* note, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    // Without a style sheet, the page lightens while the text has the focus.
    void paintEvent(QPaintEvent* event) override;
    // The frame only makes room around the page: it is never painted.
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    PostItWidget* note_;
};
