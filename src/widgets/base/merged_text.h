#pragma once

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>

// Brings the text merged into a note into view, from the position where it begins: the end is
// scrolled to first and then the beginning, so that the view shows as much of the merged text
// as fits, from its first line. The caret lands where the merged text begins.
inline void show_merged_text(QTextEdit* edit, int from) {
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
    cursor.setPosition(std::clamp(from, 0, std::max(0, edit->document()->characterCount() - 1)));
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
}
