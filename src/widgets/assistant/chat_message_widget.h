#pragma once

#include <QWidget>

class QLabel;

// The text of a chat bubble as rich text: escaped first, so that "a<b" shows as typed, then
// web addresses become links and line breaks stay.
QString chat_text_to_html(const QString& text);

// One bubble of the conversation: the user's on the right, the assistant's on the left.
class ChatMessageWidget : public QWidget {
    Q_OBJECT
public:
    ChatMessageWidget(const QString& text, bool is_user, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    bool is_user() const { return is_user_; }
    QLabel* text_label() const { return label_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString text_;
    bool is_user_;
    QLabel* label_ = nullptr;
};
