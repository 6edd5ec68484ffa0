/*
 * Sends a conversation plus one new message to a Chat Completions service and turns the response
 * into a single signal. The creator sets base_url and timeout_ms before start(), which posts
 * request_body() to endpoint(). The response goes through read_answer, whose result selects
 * finished or error and whose text is the signal's argument.
 */
#include "widgets/assistant/chat_query_worker.h"

#include "platform/http_client.h"

namespace {

// The service's own explanation of a failure, when its body carries one.
QString service_message(const QByteArray& body) {
    // Handles both shapes of "error": {"error": {"message": "x"}} and {"error": "x"} each give
    // "x". Anything else gives an empty string, and read_answer then names the HTTP status
    // instead.
    Record doc;
    if (!rec::parse(body, doc) || !doc.is_object())
        return {};
    if (rec::has(doc, "error") && doc["error"].is_object())
        return rec::str(doc["error"], "message");
    if (rec::has(doc, "error") && doc["error"].is_string())
        return rec::str(doc, "error");
    return {};
}

} // namespace

ChatGPTQueryWorker::ChatGPTQueryWorker(const QString& key, const QString& user_message,
                                       const Record& history, QObject* parent)
    : QObject(parent), key_(key), message_(user_message),
      history_(history.is_array() ? history : Record::array()) {}

// Removes trailing slashes so that a base with or without them gives the same address, with one
// slash before "v1".
QString ChatGPTQueryWorker::endpoint(const QString& base_url) {
    QString base = base_url.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/v1/chat/completions");
}

QByteArray ChatGPTQueryWorker::request_body() const {
    // Works on a copy, so history_ stays unchanged and repeated calls give the same messages.
    Record messages = history_;
    messages.push_back(Record{{"role", "user"}, {"content", rec::s(message_)}});
    const Record body{{"model", "gpt-3.5-turbo"},
                      {"messages", std::move(messages)},
                      {"max_tokens", 1000},
                      {"temperature", 0.7}};
    return QByteArray::fromStdString(body.dump());
}

void ChatGPTQueryWorker::start() {
    // The key travels only in this header.
    const HttpHeaders headers{{"Authorization", "Bearer " + key_.toUtf8()}};
    http_client().post_json(QUrl(endpoint(base_url)), headers, request_body(), timeout_ms, this,
                            [this](const HttpResponse& response) {
                                QString text;
                                if (read_answer(response, &text))
                                    emit finished(text);
                                else
                                    emit error(text);
                            });
}

// Checks run from transport to HTTP status to content, and the first failure decides the text.
// Each path sets *text, so the caller can emit it either way; text must not be null.
bool ChatGPTQueryWorker::read_answer(const HttpResponse& response, QString* text) {
    using F = HttpResponse::Failure;
    // Tested before ok(), so that a timeout gets its own wording instead of the general error with
    // response.detail.
    if (response.timed_out || response.failure == F::ConnectTimeout) {
        *text = QStringLiteral("Timeout: The request took too long");
        return false;
    }
    if (!response.ok()) {
        *text = QStringLiteral("API Error: ") + response.detail;
        return false;
    }
    // 401 and 429 get fixed advice and their body is not read.
    if (response.status == 401) {
        *text = QStringLiteral("Authentication Error: Please verify your API key");
        return false;
    }
    if (response.status == 429) {
        *text = QStringLiteral("Rate limit exceeded: Please try again later");
        return false;
    }
    if (response.status != 200) {
        // A 500 without an explanation in its body gives "API Error: HTTP status 500".
        const QString message = service_message(response.body);
        *text =
            QStringLiteral("API Error: ") +
            (message.isEmpty() ? QStringLiteral("HTTP status %1").arg(response.status) : message);
        return false;
    }
    Record doc;
    if (!rec::parse(response.body, doc)) {
        *text = QStringLiteral("Unexpected error: the answer is not JSON");
        return false;
    }
    // The order matters: each test guards the access in the next one, so an empty "choices" stops
    // before index 0 is read. A null "content" fails the last test, while an empty string passes
    // and gives an empty answer.
    const bool has_choice =
        doc.is_object() && rec::has(doc, "choices") && doc["choices"].is_array() &&
        !doc["choices"].empty() && doc["choices"][0].is_object() &&
        rec::has(doc["choices"][0], "message") && doc["choices"][0]["message"].is_object() &&
        rec::has(doc["choices"][0]["message"], "content") &&
        doc["choices"][0]["message"]["content"].is_string();
    if (!has_choice) {
        *text = QStringLiteral("Unexpected error: the answer holds no message");
        return false;
    }
    *text = rec::str(doc["choices"][0]["message"], "content").trimmed();
    return true;
}
