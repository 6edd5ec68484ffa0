#pragma once

#include "platform/http_client.h"

#include <QObject>
#include <QVariantMap>

// One account-service request: posts "action" plus its fields and ends by emitting exactly
// one of finished (the answer object) or error (a text for the user). Asynchronous; deletes
// itself after emitting.
class ApiWorker : public QObject {
    Q_OBJECT
public:
    enum class Headers {
        Login,       // Api-Key and Bearer with the client key, 15 s
        UserDetails, // X-API-Key, 10 s
    };

    ApiWorker(const QString& address, const QString& action, const QVariantMap& fields,
              const QString& key, Headers headers = Headers::Login, QObject* parent = nullptr);

    void start();
    bool is_running() const { return running_; }

    // The text shown for a failed transfer or an answer that is not usable.
    static QString error_text(const HttpResponse& response);
    // The answer object, or nothing when the response is not a 200 with a JSON object.
    static std::optional<QVariantMap> answer_of(const HttpResponse& response);

signals:
    void finished(const QVariantMap& answer);
    void error(const QString& text);

private:
    QString address_;
    QString action_;
    QVariantMap fields_;
    QString key_;
    Headers headers_;
    bool running_ = false;
};
