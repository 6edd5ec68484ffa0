#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPixmap;
class QWidget;

// A message box with more say over its look than the shortcuts of Prompts.
struct MessageBoxSpec {
    enum class Icon { information, warning, question, critical };
    Icon icon = Icon::information;
    QPixmap icon_pixmap; // shown instead of the standard icon when not null
    QString title;
    QString text;
    // A second, smaller text under the main one; none when empty.
    QString informative_text;
    bool yes_no = false; // Yes and No instead of a single OK
    QString yes_text;    // labels of Yes and No; empty for the standard ones
    QString no_text;
    bool default_yes = false;
    QString style_sheet;
    // The style sheet rounds the box: frameless and see-through outside its border, and its
    // buttons carry their labels only (no stock icons).
    bool rounded = false;
    // Texts that carry names from files are never read as markup.
    bool plain_text = true;
    // Behind the box's "Show Details..." button; none when empty.
    QString detailed_text;
};

// Every modal box, input dialog, item chooser, file and colour dialog goes through here, so
// that tests answer them from a script instead of blocking on a real dialog.
class Prompts {
public:
    virtual ~Prompts() = default;

    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
    // Yes/No question; true for Yes. The default button is the one a bare Enter chooses.
    virtual bool question(QWidget* parent, const QString& title, const QString& text,
                          bool default_yes = false, const QString& style_sheet = {}) = 0;
    // A Yes/No question whose text is shown as plain text (it may quote what users typed), with
    // its own icon, or the standard warning icon when the pixmap is null. True for Yes.
    virtual bool question_with_icon(QWidget* parent, const QString& title, const QString& text,
                                    const QPixmap& icon, bool default_yes = false) {
        (void)icon;
        return question(parent, title, text, default_yes);
    }
    enum class Choice { yes, no, cancel };
    // A question with Yes, No and Cancel; closing the box is Cancel. Without an override it
    // asks the Yes/No question and takes No as Cancel, the choice that changes nothing.
    virtual Choice question_yes_no_cancel(QWidget* parent, const QString& title,
                                          const QString& text) {
        return question(parent, title, text, false) ? Choice::yes : Choice::cancel;
    }
    // An item chooser; false when cancelled.
    virtual bool get_item(QWidget* parent, const QString& title, const QString& label,
                          const QStringList& items, int current, bool editable,
                          QString* chosen) = 0;
    virtual bool get_text(QWidget* parent, const QString& title, const QString& label,
                          const QString& initial, QString* text) = 0;
    // An invalid colour when cancelled.
    virtual QColor get_color(QWidget* parent, const QColor& initial, const QString& title) = 0;
    // Empty when cancelled.
    virtual QString get_open_file_name(QWidget* parent, const QString& title, const QString& dir,
                                       const QString& filter) = 0;
    virtual QString get_save_file_name(QWidget* parent, const QString& title, const QString& dir,
                                       const QString& filter) = 0;
    // True for Yes (or OK). Without an override it falls back to the shortcuts above.
    virtual bool message_box(QWidget* parent, const MessageBoxSpec& box);
};

// The process-wide prompts; the GUI installs real dialogs at start, tests a script.
Prompts& prompts();
void set_prompts(Prompts* replacement);
