#pragma once

#include "widgets/assistant/chat_query_worker.h"
#include "widgets/base/base_widget.h"

#include <QPointer>

class ChatMessageWidget;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTextEdit;
class QTimer;
class QVBoxLayout;

// A conversation with a language model through a Chat Completions service, shown as bubbles.
// The history (the system message first) is kept in the widget's record.
class ChatAIWidget : public BaseWidget {
    Q_OBJECT
public:
    ChatAIWidget(WidgetHost* main_app, const QString& widget_id, const Record& data);

    Record get_widget_data() override;

    void send_message();
    void clear_chat();

    // The whole history, as every request carries it.
    Record conversation_history = Record::array();
    // How long a request may take; tests shorten it.
    int request_timeout_ms = 60000;

    // --- parts offered to tests ---
    QTextEdit* input() const { return input_; }
    QPushButton* send_button() const { return send_btn_; }
    QPushButton* clear_button() const { return clear_btn_; }
    QProgressBar* busy_bar() const { return busy_bar_; }
    QLabel* status_label() const { return status_label_; }
    QScrollArea* scroll_area() const { return scroll_; }
    QTimer* scroll_timer() const { return scroll_timer_; }
    QList<ChatMessageWidget*> bubbles() const;
    bool is_busy() const { return worker_ != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setup_content();
    void add_message(const QString& text, bool is_user);
    void rebuild_bubbles();
    void show_welcome();
    void set_busy(bool busy);
    void on_answer(const QString& message, const QString& answer);
    void on_error(const QString& text);
    void save();
    void drop_request();

    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* column_layout_ = nullptr;
    QProgressBar* busy_bar_ = nullptr;
    QLabel* status_label_ = nullptr;
    QTextEdit* input_ = nullptr;
    QPushButton* send_btn_ = nullptr;
    QPushButton* clear_btn_ = nullptr;
    QTimer* scroll_timer_ = nullptr;
    QPointer<ChatGPTQueryWorker> worker_;
};
