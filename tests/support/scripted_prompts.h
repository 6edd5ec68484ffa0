/*
 * Feeds prompt results from lists the test fills beforehand and keeps a log of the calls. A prompt
 * is appended to asked first; if it has an answer to give, the front entry of the matching list is
 * taken, and an empty list answers like a user who declines or cancels. An unexpected prompt
 * therefore shows up in the log and does not block the test. message_box() logs to boxes and
 * leaves the answer to the base class.
 */
#pragma once

#include "platform/prompts.h"

#include <QList>
#include <QStringList>

// Answers every prompt from a script and records what was asked. Installs itself.
class ScriptedPrompts : public Prompts {
public:
    // Fields a prompt does not use stay empty. kind also takes "color", "yes_no_cancel",
    // "open_file" and "save_file". Arguments left unnamed in the methods below are not recorded.
    struct Asked {
        QString kind; // "information", "warning", "critical", "question", "item", "text", ...
        QString title;
        QString text;
        QStringList items;
        QString initial; // the text an input dialog starts with; a file dialog's folder or name
        QString filter;  // a file dialog's filter
    };

    ScriptedPrompts() { set_prompts(this); }
    // Sets null rather than the former prompts, so two instances must not overlap.
    ~ScriptedPrompts() override { set_prompts(nullptr); }

    QList<Asked> asked;
    QList<bool> question_answers; // taken in order; No when empty
    QList<QString> item_answers;  // an empty text cancels; cancelled when empty
    // Unlike in item_answers, an empty text here is accepted as the answer.
    QList<QString> text_answers;
    // When empty, an invalid QColor is returned, which is how Qt's colour dialog reports a cancel.
    QList<QColor> color_answers;
    // Shared by the open and save dialogs in the order they are asked; an empty path when the list
    // is empty.
    QList<QString> file_answers;
    QList<MessageBoxSpec> boxes;  // every message_box call, in full
    QList<Choice> choice_answers; // Yes/No/Cancel questions; Cancel when empty

    void information(QWidget*, const QString& title, const QString& text) override {
        asked.append({QStringLiteral("information"), title, text, {}});
    }
    void warning(QWidget*, const QString& title, const QString& text) override {
        asked.append({QStringLiteral("warning"), title, text, {}});
    }
    void critical(QWidget*, const QString& title, const QString& text) override {
        asked.append({QStringLiteral("critical"), title, text, {}});
    }
    bool question(QWidget*, const QString& title, const QString& text, bool,
                  const QString&) override {
        asked.append({QStringLiteral("question"), title, text, {}});
        return question_answers.isEmpty() ? false : question_answers.takeFirst();
    }
    bool get_item(QWidget*, const QString& title, const QString& label, const QStringList& items,
                  int, bool, QString* chosen) override {
        asked.append({QStringLiteral("item"), title, label, items});
        if (item_answers.isEmpty())
            return false;
        // The answer is used up even when it cancels, and it is not checked against items; chosen
        // is left alone on a cancel.
        const QString answer = item_answers.takeFirst();
        if (answer.isEmpty())
            return false;
        *chosen = answer;
        return true;
    }
    bool get_text(QWidget*, const QString& title, const QString& label, const QString& initial,
                  QString* text) override {
        asked.append({QStringLiteral("text"), title, label, {}, initial});
        if (text_answers.isEmpty())
            return false;
        *text = text_answers.takeFirst();
        return true;
    }
    QColor get_color(QWidget*, const QColor&, const QString& title) override {
        asked.append({QStringLiteral("color"), title, {}, {}});
        return color_answers.isEmpty() ? QColor() : color_answers.takeFirst();
    }
    Choice question_yes_no_cancel(QWidget*, const QString& title, const QString& text) override {
        asked.append({QStringLiteral("yes_no_cancel"), title, text, {}});
        return choice_answers.isEmpty() ? Choice::cancel : choice_answers.takeFirst();
    }
    QString get_open_file_name(QWidget*, const QString& title, const QString& dir,
                               const QString& filter) override {
        asked.append({QStringLiteral("open_file"), title, {}, {}, dir, filter});
        return file_answers.isEmpty() ? QString() : file_answers.takeFirst();
    }
    QString get_save_file_name(QWidget*, const QString& title, const QString& dir,
                               const QString& filter) override {
        asked.append({QStringLiteral("save_file"), title, {}, {}, dir, filter});
        return file_answers.isEmpty() ? QString() : file_answers.takeFirst();
    }
    // Recorded in full, then answered like the shortcut it stands for.
    bool message_box(QWidget* parent, const MessageBoxSpec& box) override {
        boxes.append(box);
        return Prompts::message_box(parent, box);
    }
};
