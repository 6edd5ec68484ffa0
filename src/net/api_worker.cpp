/*
 * Posts one request as JSON and sorts the response into an answer or a text for the user. start()
 * builds body and headers and hands them to the HTTP client; when the response comes, answer_of
 * decides whether it is usable, and error_text words whatever answer_of turned down. Connect to
 * both signals before start(), and don't hold on to the worker after either has fired, since it
 * then deletes itself.
 */
#include "net/api_worker.h"

#include "platform/secrets.h"

#include <QJsonDocument>
#include <QJsonObject>

ApiWorker::ApiWorker(const QString& address, const QString& action, const QVariantMap& fields,
                     const QString& key, Headers headers, QObject* parent)
    : QObject(parent), address_(address), action_(action), fields_(fields), key_(key),
      headers_(headers) {}

std::optional<QVariantMap> ApiWorker::answer_of(const HttpResponse& response) {
    // Only status 200 counts, so another 2xx such as 201 ends as an error, as does a JSON array or
    // an empty body.
    if (!response.ok() || response.status != 200)
        return std::nullopt;
    QJsonParseError parse_error;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object().toVariantMap();
}

QString ApiWorker::error_text(const HttpResponse& response) {
    using F = HttpResponse::Failure;
    switch (response.failure) {
    case F::Tls:
        return QStringLiteral("SSL certificate error");
    case F::ConnectTimeout:
        return QStringLiteral("Connection timeout");
    case F::ConnectionFailed:
        return QStringLiteral("Connection error - check URL");
    case F::Transfer:
        return QStringLiteral("Network error: ") + response.detail;
    case F::Refused:
        return QStringLiteral("Unexpected error: ") + response.detail;
    case F::None:
        break;
    }
    // Reached when the transfer itself went through. 200 appears here because answer_of also
    // refuses a 200 whose body is not a JSON object.
    switch (response.status) {
    case 200:
        return QStringLiteral("Server response format error");
    case 401:
        return QStringLiteral("Authentication error - Invalid API Key");
    case 403:
        return QStringLiteral("Access denied - No permissions");
    case 404:
        return QStringLiteral("Endpoint not found (404)");
    case 500:
        return QStringLiteral("Internal server error (500)");
    default:
        return QStringLiteral("HTTP Error ") + QString::number(response.status);
    }
}

void ApiWorker::start() {
    if (running_)
        return;
    running_ = true;
    QJsonObject body = QJsonObject::fromVariantMap(fields_);
    // Inserted after the fields, so the worker's own action wins over a field of the same name.
    body.insert(QStringLiteral("action"), action_);
    HttpHeaders headers;
    int timeout_ms = 15000;
    if (headers_ == Headers::Login) {
        headers << qMakePair(QByteArray("User-Agent"), QByteArray("Quorvel-Client/1.0"))
                << qMakePair(QByteArray("Api-Key"), key_.toUtf8())
                << qMakePair(QByteArray("Authorization"), ("Bearer " + key_).toUtf8());
    } else {
        headers << qMakePair(QByteArray("X-API-Key"), key_.toUtf8());
        // The companion service names the acting user only by the session token.
        if (!current_session_token().isEmpty())
            headers << qMakePair(QByteArray("Authorization"),
                                 ("Bearer " + current_session_token()).toUtf8());
        timeout_ms = 10000;
    }
    http_client().post_json(QUrl(address_), headers,
                            QJsonDocument(body).toJson(QJsonDocument::Compact), timeout_ms, this,
                            [this](const HttpResponse& response) {
                                // Cleared before emitting, so that a slot connected directly sees
                                // is_running() as false.
                                running_ = false;
                                if (const auto answer = answer_of(response))
                                    emit finished(*answer);
                                else
                                    emit error(error_text(response));
                                // Deferred, because this callback belongs to the worker and has to
                                // return before the worker goes.
                                deleteLater();
                            });
}
