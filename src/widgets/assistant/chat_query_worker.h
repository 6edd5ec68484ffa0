#pragma once

#include "foundation/record.h"

#include <QObject>
#include <QString>

struct HttpResponse;

// One Chat Completions request: sends the history followed by the user's message and reports the
// answer's text or an error text. It runs through the HTTP seam, so nothing blocks and nothing
// arrives once the worker is gone.
class ChatGPTQueryWorker : public QObject {
    Q_OBJECT
public:
    ChatGPTQueryWorker(const QString& key, const QString& user_message, const Record& history,
                       QObject* parent = nullptr);

    // The service's base address (scheme, host, port); the path is appended.
    QString base_url;
    int timeout_ms = 60000;

    void start();
    // The request body: model, the messages, "max_tokens" and "temperature".
    QByteArray request_body() const;
    static QString endpoint(const QString& base_url);
    // The first choice's message, trimmed, or the error text the user sees.
    static bool read_answer(const HttpResponse& response, QString* text);

signals:
    void finished(const QString& text);
    void error(const QString& text);

private:
    QString key_;
    QString message_;
    Record history_; // a copy: the widget's history may change while this runs
};
