/*
 * Provides the process-wide prompts and the plain version of message_box(). Until an
 * implementation is installed, prompts() returns one that logs the title and answers as if the
 * user had cancelled, so callers need no null check. message_box() reduces a box description to
 * one of the simpler prompts, which reach the installed implementation through virtual calls.
 */
#include "platform/prompts.h"

#include "foundation/console.h"

namespace {

// Until the GUI installs real dialogs, every prompt is refused with a console line.
class RefusingPrompts : public Prompts {
public:
    void information(QWidget*, const QString& title, const QString&) override { note(title); }
    void warning(QWidget*, const QString& title, const QString&) override { note(title); }
    void critical(QWidget*, const QString& title, const QString&) override { note(title); }
    // Answers No even when the caller's default is Yes, so nothing goes ahead unconfirmed.
    bool question(QWidget*, const QString& title, const QString&, bool, const QString&) override {
        note(title);
        return false;
    }
    // The output pointer is left untouched; callers must go by the false result.
    bool get_item(QWidget*, const QString& title, const QString&, const QStringList&, int, bool,
                  QString*) override {
        note(title);
        return false;
    }
    bool get_text(QWidget*, const QString& title, const QString&, const QString&,
                  QString*) override {
        note(title);
        return false;
    }
    QColor get_color(QWidget*, const QColor&, const QString& title) override {
        note(title);
        return {};
    }
    QString get_open_file_name(QWidget*, const QString& title, const QString&,
                               const QString&) override {
        note(title);
        return {};
    }
    QString get_save_file_name(QWidget*, const QString& title, const QString&,
                               const QString&) override {
        note(title);
        return {};
    }

private:
    static void note(const QString& title) {
        console(QStringLiteral("⚠️ Diálogo sin interfaz: ") + title);
    }
};

Prompts* g_prompts = nullptr;

} // namespace

bool Prompts::message_box(QWidget* parent, const MessageBoxSpec& box) {
    // Tested before the icon: a Yes/No box with the warning icon becomes a question, not a
    // warning. A question icon without yes_no ends up as information.
    if (box.yes_no)
        return question(parent, box.title, box.text, box.default_yes, box.style_sheet);
    if (box.icon == MessageBoxSpec::Icon::warning)
        warning(parent, box.title, box.text);
    else if (box.icon == MessageBoxSpec::Icon::critical)
        critical(parent, box.title, box.text);
    else
        information(parent, box.title, box.text);
    // A box with only OK has one answer, so it counts as accepted.
    return true;
}

Prompts& prompts() {
    static RefusingPrompts refusing;
    return g_prompts ? *g_prompts : refusing;
}

void set_prompts(Prompts* replacement) {
    // Not owned; nullptr brings the refusing prompts back.
    g_prompts = replacement;
}
