/*
 * Shows modal Qt dialogs and turns each answer into a plain value for the caller. Notices, pickers
 * and inputs go straight to Qt's static functions, while the questions build a QMessageBox on the
 * stack so that its buttons, text format or icon can be set first. message_box assembles the most
 * configurable box from a MessageBoxSpec, with a local subclass and a helper for styled ones. Each
 * call blocks in a nested event loop until the dialog closes, so timers and other events still run
 * meanwhile. No state is kept between calls.
 */
#include "platform/qt_prompts.h"

#include "platform/rounded_popup.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

void QtPrompts::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

void QtPrompts::warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}

void QtPrompts::critical(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

bool QtPrompts::question(QWidget* parent, const QString& title, const QString& text,
                         bool default_yes, const QString& style_sheet) {
    // The text format stays on Qt's automatic detection, so text that looks like HTML is shown as
    // rich text; the other two questions force plain text.
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(default_yes ? QMessageBox::Yes : QMessageBox::No);
    if (!style_sheet.isEmpty())
        box.setStyleSheet(style_sheet);
    // Escape or the window's close button answers No here, because No is the only button with a
    // rejecting role.
    return box.exec() == QMessageBox::Yes;
}

Prompts::Choice QtPrompts::question_yes_no_cancel(QWidget* parent, const QString& title,
                                                  const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::PlainText);
    // Dismissing the box must mean Cancel and not No, since a caller may act on No.
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Choice::yes;
    case QMessageBox::No:
        return Choice::no;
    default:
        return Choice::cancel;
    }
}

bool QtPrompts::question_with_icon(QWidget* parent, const QString& title, const QString& text,
                                   const QPixmap& icon, bool default_yes) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    // Without a usable pixmap the Warning icon given to the constructor stays.
    if (!icon.isNull())
        box.setIconPixmap(icon);
    box.setDefaultButton(default_yes ? QMessageBox::Yes : QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool QtPrompts::get_item(QWidget* parent, const QString& title, const QString& label,
                         const QStringList& items, int current, bool editable, QString* chosen) {
    bool ok = false;
    const QString item = QInputDialog::getItem(parent, title, label, items, current, editable, &ok);
    if (ok && chosen)
        *chosen = item;
    return ok;
}

bool QtPrompts::get_text(QWidget* parent, const QString& title, const QString& label,
                         const QString& initial, QString* text) {
    bool ok = false;
    const QString value =
        QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    // Success is told by ok and not by the value: accepting an empty field returns true with an
    // empty string.
    if (ok && text)
        *text = value;
    return ok;
}

QColor QtPrompts::get_color(QWidget* parent, const QColor& initial, const QString& title) {
    return QColorDialog::getColor(initial, parent, title);
}

QString QtPrompts::get_open_file_name(QWidget* parent, const QString& title, const QString& dir,
                                      const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

QString QtPrompts::get_save_file_name(QWidget* parent, const QString& title, const QString& dir,
                                      const QString& filter) {
    // The file need not exist yet; for an existing one Qt's dialog asks about overwriting before
    // it returns.
    return QFileDialog::getSaveFileName(parent, title, dir, filter);
}

namespace {

// A style sheet's minimum button width binds the box's "Show Details..." button too, and the
// box then sizes itself too narrow for that label: the button gets a rule of its own.
// A see-through window gets no background painted for it; the rounded box paints its style
// sheet's background (border and radius included) itself.
class StyledMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    // Set before the box is shown; left false, painting is plain QMessageBox.
    bool paint_style_background = false;

protected:
    void paintEvent(QPaintEvent* event) override {
        // The background goes down first, so that whatever the base class paints lands on top of
        // it.
        if (paint_style_background) {
            QStyleOption option;
            option.initFrom(this);
            QPainter painter(this);
            style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
        }
        QMessageBox::paintEvent(event);
    }
};

// Needs the detailed text and the style sheet to be set already: the first creates the button, the
// second supplies the font to measure and the rule to override.
void keep_details_button_whole(QMessageBox& box) {
    for (QAbstractButton* button : box.buttons()) {
        // Qt adds the details button with ActionRole, while Yes, No and OK have other roles, so
        // the role singles it out.
        if (box.buttonRole(button) != QMessageBox::ActionRole)
            continue;
        // Applies the style sheet's font now; before the first show the metrics could still be
        // those of the default font.
        button->ensurePolished();
        const QFontMetrics metrics = button->fontMetrics();
        // The button switches between these two labels when clicked, so the wider one decides.
        // Translating in QMessageBox's context gives the same words as Qt's own button.
        const int text = std::max(metrics.horizontalAdvance(QMessageBox::tr("Show Details...")),
                                  metrics.horizontalAdvance(QMessageBox::tr("Hide Details...")));
        // A rule with an object name outranks one that names only widget types, whatever minimum
        // width that one sets.
        button->setObjectName(QStringLiteral("details_button"));
        // Appended, because setStyleSheet replaces the whole sheet. With a widest label of 96
        // pixels the rule says min-width: 100px.
        box.setStyleSheet(
            box.styleSheet() +
            QStringLiteral(" QMessageBox QPushButton#details_button { min-width: %1px; }")
                .arg(text + 4));
    }
}

} // namespace

bool QtPrompts::message_box(QWidget* parent, const MessageBoxSpec& spec) {
    StyledMessageBox box(parent);
    box.setWindowTitle(spec.title);
    box.setTextFormat(spec.plain_text ? Qt::PlainText : Qt::AutoText);
    box.setText(spec.text);
    if (!spec.informative_text.isEmpty())
        box.setInformativeText(spec.informative_text);
    if (!spec.detailed_text.isEmpty())
        box.setDetailedText(spec.detailed_text);
    switch (spec.icon) {
    case MessageBoxSpec::Icon::information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageBoxSpec::Icon::warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageBoxSpec::Icon::question:
        box.setIcon(QMessageBox::Question);
        break;
    case MessageBoxSpec::Icon::critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    // Comes after setIcon because the later call wins: a pixmap replaces the icon chosen above.
    if (!spec.icon_pixmap.isNull())
        box.setIconPixmap(spec.icon_pixmap);
    if (spec.yes_no) {
        // The buttons must exist before they are renamed, as button() returns null for one the box
        // does not have.
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        if (!spec.yes_text.isEmpty())
            box.button(QMessageBox::Yes)->setText(spec.yes_text);
        if (!spec.no_text.isEmpty())
            box.button(QMessageBox::No)->setText(spec.no_text);
        box.setDefaultButton(spec.default_yes ? QMessageBox::Yes : QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    if (!spec.style_sheet.isEmpty()) {
        box.setStyleSheet(spec.style_sheet);
        if (!spec.detailed_text.isEmpty())
            keep_details_button_whole(box);
    }
    if (spec.rounded) {
        // Window flags and translucency have to be in place before exec() shows the box.
        make_rounded_popup(&box);
        box.paint_style_background = true;
        // Strips the icons a desktop style may put on standard buttons, from the details button as
        // well.
        for (QAbstractButton* button : box.buttons())
            button->setIcon(QIcon());
    }
    const int answer = box.exec();
    // A dismissed yes/no box counts as No; a box with only OK returns true however it was closed.
    return spec.yes_no ? answer == QMessageBox::Yes : true;
}
