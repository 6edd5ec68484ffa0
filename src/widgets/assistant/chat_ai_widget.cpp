/*
 * Shows a conversation as bubbles and sends each new message, with the history so far, to a
 * language model. send_message starts a ChatGPTQueryWorker, whose signal leads to on_answer or
 * on_error; both drop the worker, add a bubble and end the busy state. worker_ is the shared flag:
 * while it is set, sending and clearing are refused, and signals from another worker are ignored.
 * conversation_history is what requests and the saved record carry, whereas the bubbles may also
 * show the welcome and error texts. A question enters the history together with its answer, so a
 * failed one is not sent again later.
 */
#include "widgets/assistant/chat_ai_widget.h"

#include "foundation/service_settings.h"
#include "platform/prompts.h"
#include "widgets/assistant/chat_message_widget.h"
#include "widgets/assistant/chat_query_worker.h"
#include "widgets/base/widget_host.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char* const kSystemPrompt =
    "You are a helpful AI assistant. Provide clear, concise, and helpful responses.";
const char* const kWelcome = "Hello! I'm your AI assistant. How can I help you today?";

// Runs before the base class is built, so it works from its arguments alone and can't touch widget
// members.
WidgetInit chat_init(WidgetHost* host, const Record& data) {
    WidgetInit init;
    init.title = rec::str(data, "title", QStringLiteral("AI Assistant"));
    init.color = rec::str(data, "color", QStringLiteral("#ffffff"));
    init.enable_minimize = true;
    init.main_app = host;
    return init;
}

// Only well-formed messages are kept; a damaged record must not break every later request.
Record history_from(const Record& data) {
    // Each entry is rebuilt from its two strings, so other fields are dropped. Of a system entry,
    // a user entry without "content" and a complete user entry, the first and last remain, in
    // order.
    Record history = Record::array();
    if (rec::has(data, "conversation_history") && data["conversation_history"].is_array())
        for (const Record& m : data["conversation_history"])
            if (m.is_object() && rec::has(m, "role") && m["role"].is_string() &&
                rec::has(m, "content") && m["content"].is_string())
                history.push_back(Record{{"role", m["role"]}, {"content", m["content"]}});
    // Covers a new widget as well as a record whose entries were all dropped, so the result holds
    // at least one entry.
    if (history.empty())
        history.push_back(Record{{"role", "system"}, {"content", kSystemPrompt}});
    return history;
}

} // namespace

ChatAIWidget::ChatAIWidget(WidgetHost* host, const QString& id, const Record& data)
    : BaseWidget(chat_init(host, data)) {
    widget_id = id;
    show_clone_menu = false;
    show_audio_menu = false;
    show_size_menu = false;
    title_color = rec::str(data, "title_color", QStringLiteral("#1f2937"));
    text_color = rec::str(data, "text_color", QStringLiteral("#1f2937"));
    apply_text_colors();
    conversation_history = history_from(data);

    // Has to come before the bubbles below, since add_message uses column_layout_ and
    // scroll_timer_.
    setup_content();

    // Each side falls back on its own: a size that holds only a width of 500 gives 500 x 400.
    const bool sized = rec::has(data, "size") && data["size"].is_object();
    resize(sized ? rec::integer(data["size"], "width", 300) : 300,
           sized ? rec::integer(data["size"], "height", 400) : 400);
    if (rec::has(data, "position") && data["position"].is_object()) {
        move(rec::integer(data["position"], "x", 100), rec::integer(data["position"], "y", 100));
    } else if (rec::has(data, "geometry")) {
        // A record with "geometry" but no position object gets a fixed spot instead of the centre.
        move(100, 100);
    } else {
        // Depends on the resize above, as width() and height() enter the sum: in a 1920 x 1040
        // area at 0,0 a 300 x 400 widget goes to 810,320.
        const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
        move(a.x() + (a.width() - width()) / 2, a.y() + (a.height() - height()) / 2);
    }

    if (conversation_history.size() > 1)
        rebuild_bubbles();
    else
        show_welcome();
    ensure_topmost();
}

// Other methods use the members set here without null checks, so this runs once, before any of
// them.
void ChatAIWidget::setup_content() {
    QVBoxLayout* layout = content_layout();
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    QWidget* area = content_area();

    scroll_ = new QScrollArea(area);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral(
        "QScrollArea { background: white; border: 1px solid #e2e8f0; border-radius: 8px; }"
        "QScrollBar:vertical { width: 10px; background: #f1f5f9; border: none; }"
        "QScrollBar::handle:vertical { background: #cbd5e1; min-height: 20px; border-radius: "
        "5px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"));
    // Created without a parent: setWidget below hands it to the scroll area, which then owns it.
    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("chat_column"));
    column_->setStyleSheet(QStringLiteral("QWidget#chat_column { background: white; }"));
    column_layout_ = new QVBoxLayout(column_);
    column_layout_->setSpacing(6);
    column_layout_->setContentsMargins(8, 8, 8, 8);
    // This stretch stays the last item and holds a short conversation at the top; add_message
    // counts on it being there.
    column_layout_->addStretch();
    scroll_->setWidget(column_);
    layout->addWidget(scroll_, 1);

    auto* status = new QHBoxLayout;
    busy_bar_ = new QProgressBar(area);
    // An equal minimum and maximum make Qt show a moving bar without a percentage, as the duration
    // is unknown.
    busy_bar_->setRange(0, 0);
    busy_bar_->setFixedHeight(4);
    busy_bar_->setTextVisible(false);
    busy_bar_->setStyleSheet(
        QStringLiteral("QProgressBar { background: #f1f5f9; border: none; border-radius: 2px; }"
                       "QProgressBar::chunk { background: #3b82f6; border-radius: 2px; }"));
    busy_bar_->hide();
    status_label_ = new QLabel(area);
    status_label_->setStyleSheet(QStringLiteral("QLabel { font-size: 10px; color: #64748b; }"));
    status_label_->hide();
    status->addWidget(busy_bar_, 1);
    status->addWidget(status_label_);
    layout->addLayout(status);

    auto* input_row = new QHBoxLayout;
    input_ = new QTextEdit(area);
    input_->setAcceptRichText(false);
    input_->setMinimumHeight(50);
    input_->setMaximumHeight(80);
    input_->setPlaceholderText(QStringLiteral("Type your message... (Ctrl+Enter to send)"));
    input_->setStyleSheet(QStringLiteral(
        "QTextEdit { background: white; border: 1px solid #cbd5e1; border-radius: 8px; "
        "font-size: 11px; color: #1e293b; padding: 4px; }"
        "QTextEdit:focus { border: 1px solid #3b82f6; background: #f8fafc; }"));
    // Lets eventFilter see Ctrl+Enter before the editor handles it.
    input_->installEventFilter(this);
    input_row->addWidget(input_, 1);
    send_btn_ = new QPushButton(QStringLiteral("↑"), area);
    send_btn_->setFixedSize(40, 40);
    send_btn_->setCursor(Qt::PointingHandCursor);
    send_btn_->setStyleSheet(QStringLiteral(
        "QPushButton { background: #3b82f6; color: white; font-weight: bold; font-size: 14px; "
        "border: none; border-radius: 8px; }"
        "QPushButton:hover { background: #2563eb; }"
        "QPushButton:pressed { background: #1d4ed8; }"
        "QPushButton:disabled { background: #cbd5e1; color: #94a3b8; }"));
    connect(send_btn_, &QPushButton::clicked, this, &ChatAIWidget::send_message);
    input_row->addWidget(send_btn_, 0, Qt::AlignBottom);
    layout->addLayout(input_row);

    auto* bottom = new QHBoxLayout;
    clear_btn_ = new QPushButton(QStringLiteral("Clear Chat"), area);
    clear_btn_->setFlat(true);
    clear_btn_->setCursor(Qt::PointingHandCursor);
    clear_btn_->setStyleSheet(QStringLiteral(
        "QPushButton { font-size: 10px; color: #64748b; border: none; background: transparent; "
        "padding: 2px 4px; }"
        "QPushButton:hover { color: #1e293b; }"));
    connect(clear_btn_, &QPushButton::clicked, this, &ChatAIWidget::clear_chat);
    bottom->addWidget(clear_btn_);
    bottom->addStretch();
    layout->addLayout(bottom);

    // A new bubble enlarges the scroll range only once the layout has run, so the jump to the end
    // waits 50 ms. Restarting the single shot turns a run of additions into one jump.
    scroll_timer_ = new QTimer(this);
    scroll_timer_->setSingleShot(true);
    scroll_timer_->setInterval(50);
    connect(scroll_timer_, &QTimer::timeout, this, [this] {
        scroll_->verticalScrollBar()->setValue(scroll_->verticalScrollBar()->maximum());
    });
}

// Returns a separate list, which lets rebuild_bubbles delete bubbles while looping over it.
QList<ChatMessageWidget*> ChatAIWidget::bubbles() const {
    return column_->findChildren<ChatMessageWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

void ChatAIWidget::add_message(const QString& text, bool is_user) {
    auto* bubble = new ChatMessageWidget(text, is_user, column_);
    // count() - 1 is the index of the trailing stretch: with two bubbles the count is 3, and the
    // new one goes in at 2, below them and above the stretch.
    column_layout_->insertWidget(column_layout_->count() - 1, bubble);
    scroll_timer_->start();
}

void ChatAIWidget::rebuild_bubbles() {
    for (ChatMessageWidget* bubble : bubbles()) {
        column_layout_->removeWidget(bubble);
        // Deleted at once rather than later, so that bubbles() does not return old and new ones
        // together.
        delete bubble;
    }
    for (const Record& m : conversation_history) {
        const QString role = rec::str(m, "role");
        // Entries with other roles, such as the system message, go to the model but get no bubble.
        if (role == QLatin1String("user") || role == QLatin1String("assistant"))
            add_message(rec::str(m, "content"), role == QLatin1String("user"));
    }
}

// The greeting is only a bubble: it is not put in the history, so neither requests nor the record
// carry it.
void ChatAIWidget::show_welcome() {
    add_message(QString::fromUtf8(kWelcome), false);
}

// Each way out of a request has to call this with false, or the input and both buttons stay
// locked.
void ChatAIWidget::set_busy(bool busy) {
    send_btn_->setEnabled(!busy);
    input_->setEnabled(!busy);
    clear_btn_->setEnabled(!busy);
    busy_bar_->setVisible(busy);
    status_label_->setText(busy ? QStringLiteral("Thinking...") : QString());
    status_label_->setVisible(busy);
    // A disabled editor loses the keyboard focus; giving it back lets the user type on at once.
    if (!busy)
        input_->setFocus();
}

// The checks come before any change, so blank text, a running request or a missing key leaves the
// input as typed.
void ChatAIWidget::send_message() {
    const QString message = input_->toPlainText().trimmed();
    if (message.isEmpty() || worker_)
        return;
    const ServiceSettings settings = ServiceSettings::load();
    if (settings.ai_key.isEmpty()) {
        prompts().warning(this, QStringLiteral("Error"), QStringLiteral("API Key not configured"));
        return;
    }
    set_busy(true);
    add_message(message, true);
    input_->clear();

    // The history does not hold this message yet. The worker appends it to the request itself, so
    // adding it here would send it twice.
    auto* worker = new ChatGPTQueryWorker(settings.ai_key, message, conversation_history, this);
    worker->base_url = settings.ai_url;
    worker->timeout_ms = request_timeout_ms;
    // Set before start(), because the handlers below compare against it.
    worker_ = worker;
    // An answer counts only while its request is still the current one.
    connect(worker, &ChatGPTQueryWorker::finished, this, [this, worker, message](const QString& a) {
        if (worker == worker_)
            on_answer(message, a);
    });
    connect(worker, &ChatGPTQueryWorker::error, this, [this, worker](const QString& text) {
        if (worker == worker_)
            on_error(text);
    });
    worker->start();
}

void ChatAIWidget::drop_request() {
    if (!worker_)
        return;
    ChatGPTQueryWorker* worker = worker_;
    worker_ = nullptr;
    worker->disconnect(this);
    // This runs inside the worker's own signal, so an immediate delete would destroy the object
    // that is still emitting.
    worker->deleteLater();
}

// Question and answer are stored as a pair, and the save comes last so that the record holds both.
void ChatAIWidget::on_answer(const QString& message, const QString& answer) {
    drop_request();
    add_message(answer, false);
    conversation_history.push_back(Record{{"role", "user"}, {"content", rec::s(message)}});
    conversation_history.push_back(Record{{"role", "assistant"}, {"content", rec::s(answer)}});
    set_busy(false);
    save();
}

// The error appears as an assistant bubble but is not stored, so the next rebuild_bubbles removes
// it along with the unanswered question.
void ChatAIWidget::on_error(const QString& text) {
    drop_request();
    add_message(QStringLiteral("Error: ") + text, false);
    set_busy(false);
}

void ChatAIWidget::clear_chat() {
    // The running request's answer is still to be added to this history.
    if (worker_)
        return;
    if (!prompts().question(this, QStringLiteral("Clear Chat"),
                            QStringLiteral("Clear conversation?")))
        return;
    // Removes from the back down to entry 0: with five entries, indexes 4, 3, 2 and 1 go.
    while (conversation_history.size() > 1)
        conversation_history.erase(conversation_history.size() - 1);
    rebuild_bubbles();
    show_welcome();
    save();
}

// Without a host or an id there is no record to update, and the call does nothing.
void ChatAIWidget::save() {
    if (main_app && !widget_id.isEmpty())
        main_app->update_widget_data(widget_id, get_widget_data());
}

Record ChatAIWidget::get_widget_data() {
    Record r = BaseWidget::get_widget_data();
    r["type"] = "chat_ai";
    // The same key that history_from reads; the two have to change together.
    r["conversation_history"] = conversation_history;
    return r;
}

// Returning true keeps the key from the editor, so sending adds no line break. A plain Return goes
// on to the editor and starts a new line.
bool ChatAIWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == input_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::ControlModifier) {
            send_message();
            return true;
        }
    }
    return BaseWidget::eventFilter(watched, event);
}
