/*
 * Declares the prompts that run on Qt's own dialogs, each call blocking until the user has
 * answered or dismissed it.
 */
#pragma once

#include "platform/prompts.h"

// The real dialogs.
class QtPrompts : public Prompts {
public:
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void critical(QWidget* parent, const QString& title, const QString& text) override;
    // default_yes picks the button that Enter presses; an empty style_sheet leaves the box's look
    // alone.
    bool question(QWidget* parent, const QString& title, const QString& text, bool default_yes,
                  const QString& style_sheet) override;
    bool question_with_icon(QWidget* parent, const QString& title, const QString& text,
                            const QPixmap& icon, bool default_yes) override;
    Choice question_yes_no_cancel(QWidget* parent, const QString& title,
                                  const QString& text) override;
    // Returns false when cancelled and then leaves *chosen untouched; chosen may be null.
    bool get_item(QWidget* parent, const QString& title, const QString& label,
                  const QStringList& items, int current, bool editable, QString* chosen) override;
    bool get_text(QWidget* parent, const QString& title, const QString& label,
                  const QString& initial, QString* text) override;
    // An invalid colour means the user cancelled, so check isValid() before using it.
    QColor get_color(QWidget* parent, const QColor& initial, const QString& title) override;
    // An empty name means cancelled, here and in get_save_file_name.
    QString get_open_file_name(QWidget* parent, const QString& title, const QString& dir,
                               const QString& filter) override;
    QString get_save_file_name(QWidget* parent, const QString& title, const QString& dir,
                               const QString& filter) override;
    // Without yes_no the result carries no information: it is true.
    bool message_box(QWidget* parent, const MessageBoxSpec& box) override;
};
