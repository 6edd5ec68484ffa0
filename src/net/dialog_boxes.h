#pragma once

#include <QString>

class QWidget;

// The sharing dialogs' message boxes. Their texts carry names, titles and errors that other
// users or the service chose, so they are always shown as plain text.
namespace boxes {
void information(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);
void critical(QWidget* parent, const QString& title, const QString& text);
// Yes/No, No by default; true for Yes.
bool question(QWidget* parent, const QString& title, const QString& text);
} // namespace boxes
