/*
 * Draws one chat message as a coloured bubble with an icon and turns its plain text into rich
 * text. chat_text_to_html makes the markup once, in the constructor, and the label shows it; a
 * click on a link goes to desktop(). On each resize the widget measures that same markup again and
 * sets the label's minimum width to suit the row.
 */
#include "widgets/assistant/chat_message_widget.h"

#include "platform/desktop.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTextDocument>
#include <QUrl>
#include <QtMath>

namespace {

// Escaping comes first, as it would otherwise turn the inserted breaks into visible text. "\r\n"
// is reduced before the replacement so that it gives one break: "a<b\r\nc" becomes "a&lt;b<br>c".
QString escaped_lines(const QString& text) {
    QString html = text.toHtmlEscaped();
    html.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

// The font's own family stays second, for characters the emoji font lacks.
QFont emoji_font(QFont font) {
    font.setFamilies({QStringLiteral("Noto Color Emoji"), font.family()});
    font.setPixelSize(16);
    return font;
}

} // namespace

QString chat_text_to_html(const QString& text) {
    static const QRegularExpression url(QStringLiteral("https?://[^\\s<>\"']+"));
    QString html;
    qsizetype done = 0;
    // Addresses are searched in the raw text and each stretch is escaped on its own; in escaped
    // text a match could run on into an entity such as "&gt;".
    for (auto it = url.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QString link = m.captured();
        // Sentence punctuation after an address is not part of it.
        while (!link.isEmpty() && QStringLiteral(".,;:!?)]").contains(link.back()))
            link.chop(1);
        if (link.size() <= 8)
            continue;
        html += escaped_lines(text.mid(done, m.capturedStart() - done));
        const QString shown = link.toHtmlEscaped();
        html += QStringLiteral("<a href=\"") + shown + QStringLiteral("\">") + shown +
                QStringLiteral("</a>");
        // Counts the shortened link, not the whole match. After "See ", a 14-character address and
        // a period, done is 4 + 14 = 18, and the period opens the next stretch.
        done = m.capturedStart() + link.size();
    }
    html += escaped_lines(text.mid(done));
    // Spaces and indentation of code answers stay as written.
    return QStringLiteral("<div style=\"white-space: pre-wrap;\">") + html +
           QStringLiteral("</div>");
}

ChatMessageWidget::ChatMessageWidget(const QString& text, bool is_user, QWidget* parent)
    : QWidget(parent), text_(text), is_user_(is_user) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);

    auto* bubble = new QFrame(this);
    bubble->setObjectName(QStringLiteral("bubble"));
    bubble->setStyleSheet(
        QStringLiteral("QFrame#bubble { background-color: %1; border-radius: 12px; padding: 8px "
                       "12px; margin: 2px; }")
            .arg(is_user ? QStringLiteral("#e3f2fd") : QStringLiteral("#f5f5f5")));
    auto* inside = new QHBoxLayout(bubble);
    inside->setContentsMargins(12, 8, 12, 8);
    inside->setSpacing(6);

    label_ = new QLabel(bubble);
    label_->setTextFormat(Qt::RichText);
    label_->setWordWrap(true);
    label_->setText(chat_text_to_html(text));
    label_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // With this off, the label emits linkActivated instead of opening the link itself.
    label_->setOpenExternalLinks(false);
    label_->setStyleSheet(QStringLiteral("QLabel { font-size: 11px; color: #333333; background: "
                                         "transparent; }"));
    connect(label_, &QLabel::linkActivated, this,
            [](const QString& link) { desktop().open_url(QUrl(link)); });

    auto* icon = new QLabel(is_user ? QStringLiteral("👤") : QStringLiteral("🤖"), bubble);
    icon->setFont(emoji_font(icon->font()));
    icon->setAlignment(Qt::AlignTop);
    icon->setStyleSheet(QStringLiteral("background: transparent;"));

    // The side of the stretch decides the alignment: before the bubble it pushes it right, after
    // it left.
    if (is_user) {
        inside->addWidget(label_, 1);
        inside->addWidget(icon);
        row->addStretch();
        row->addWidget(bubble, 0);
    } else {
        inside->addWidget(icon);
        inside->addWidget(label_, 1);
        row->addWidget(bubble, 0);
        row->addStretch();
    }
}

void ChatMessageWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A wrapped label asks for little width: give it what its text needs, up to most of the row.
    QTextDocument doc;
    doc.setDefaultFont(label_->font());
    doc.setHtml(label_->text());
    // With no text width set, the ideal width is that of the longest unwrapped line.
    const int ideal = qCeil(doc.idealWidth()) + 2;
    // A 400-pixel row leaves 400 * 4 / 5 - 70 = 250: a text needing 120 gets 120, one needing 500
    // gets 250 and wraps. A 100-pixel row would leave 10, so the floor of 60 applies.
    const int room = qMax(60, event->size().width() * 4 / 5 - 70);
    const int wanted = qMin(ideal, room);
    // Setting the width only when it differs avoids needless layout work during a resize.
    if (label_->minimumWidth() != wanted)
        label_->setMinimumWidth(wanted);
}
