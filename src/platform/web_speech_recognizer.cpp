/*
 * Sends a recording to a web speech service as JSON and reduces the answer to one Recognition.
 * recognize() takes address and key from the constructor or the settings, posts the request and
 * returns; the reply handler passes the status and body to read_answer(), which sorts them into
 * text, no words heard, service error or failure. recognizer() hands out a shared instance of this
 * class unless a replacement is set.
 */
#include "platform/web_speech_recognizer.h"

#include "foundation/service_settings.h"
#include "platform/http_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

Recognizer* g_recognizer = nullptr;

Recognition failure(const QString& detail, const QString& kind) {
    Recognition r;
    r.kind = Recognition::Kind::Failure;
    r.detail = detail;
    r.failure_kind = kind;
    return r;
}

// failure_kind stays empty here; only failure() fills it.
Recognition service_error(const QString& detail) {
    Recognition r;
    r.kind = Recognition::Kind::ServiceError;
    r.detail = detail;
    return r;
}

} // namespace

Recognizer& recognizer() {
    static WebSpeechRecognizer web;
    return g_recognizer ? *g_recognizer : web;
}

void set_recognizer(Recognizer* replacement) {
    // Not owned, so it must outlive its use; null restores the web recogniser.
    g_recognizer = replacement;
}

// Fixes both values for good: even an empty address or key is then used as given, without a look
// at the settings.
WebSpeechRecognizer::WebSpeechRecognizer(const QString& address, const QString& key)
    : fixed_(true), address_(address), key_(key) {}

QString WebSpeechRecognizer::address() const {
    if (fixed_)
        return address_;
    // Asked for on each call and not kept in the object.
    const QString configured = ServiceSettings::load().speech_url;
    return configured.isEmpty() ? QStringLiteral("https://speech.googleapis.com") : configured;
}

QString WebSpeechRecognizer::key() const {
    return fixed_ ? key_ : ServiceSettings::load().speech_key;
}

bool WebSpeechRecognizer::is_configured() const {
    return !key().isEmpty();
}

void WebSpeechRecognizer::recognize(const QByteArray& wav, const QString& language,
                                    QObject* context,
                                    std::function<void(const Recognition&)> done) {
    const QString base = address();
    const QString api_key = key();
    QString root = base;
    // Drops all trailing slashes, so that joining the path below does not give a double slash.
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    const QUrl url(root + QStringLiteral("/v1/speech:recognize"));

    // The recording has to be 44100 Hz mono with 16-bit samples: these values are fixed and not
    // taken from the wav's header.
    QJsonObject config{{QStringLiteral("encoding"), QStringLiteral("LINEAR16")},
                       {QStringLiteral("sampleRateHertz"), 44100},
                       {QStringLiteral("audioChannelCount"), 1},
                       {QStringLiteral("languageCode"), language}};
    // JSON cannot carry raw bytes; Base64 makes 4 characters of every 3 bytes, so the body is
    // about a third larger than the recording.
    QJsonObject audio{{QStringLiteral("content"), QString::fromLatin1(wav.toBase64())}};
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("config"), config},
                                                      {QStringLiteral("audio"), audio}})
                                .toJson(QJsonDocument::Compact);
    const HttpHeaders headers{{"X-Goog-Api-Key", api_key.toUtf8()}};
    // The handler captures only done and not this, so it does not depend on the recogniser still
    // existing when the answer comes.
    http_client().post_json(url, headers, body, kTimeoutMs, context,
                            [done](const HttpResponse& response) {
                                if (!response.ok()) {
                                    // The transfer's own text may quote the address.
                                    done(service_error(QStringLiteral("service unreachable")));
                                    return;
                                }
                                done(read_answer(response.status, response.body));
                            });
}

Recognition WebSpeechRecognizer::read_answer(int status, const QByteArray& body) {
    // Only 200 to 299 goes on to parsing; a 403 becomes a service error reading "service answered
    // 403".
    if (status < 200 || status >= 300)
        return service_error(QStringLiteral("service answered ") + QString::number(status));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return failure(QStringLiteral("unreadable answer from the speech service"),
                       QStringLiteral("AnswerFormatError"));
    const QJsonValue results = doc.object().value(QStringLiteral("results"));
    Recognition r;
    r.kind = Recognition::Kind::NotUnderstood;
    // A missing "results" is told apart from one of the wrong type: an explicit null is not
    // undefined and fails the array check below.
    if (results.isUndefined())
        return r; // the service's answer when it heard no words
    if (!results.isArray())
        return failure(QStringLiteral("unexpected answer from the speech service"),
                       QStringLiteral("AnswerFormatError"));
    const QJsonArray list = results.toArray();
    if (list.isEmpty())
        return r;
    // Only the first alternative of the first result is used. Qt's conversions turn a value of the
    // wrong type into an empty one, so a malformed entry ends as NotUnderstood and not as a
    // failure.
    const QJsonArray alternatives =
        list.first().toObject().value(QStringLiteral("alternatives")).toArray();
    const QString text = alternatives.isEmpty() ? QString()
                                                : alternatives.first()
                                                      .toObject()
                                                      .value(QStringLiteral("transcript"))
                                                      .toString()
                                                      .trimmed();
    // The text is already trimmed, so a transcript of nothing but spaces also counts as no words.
    if (text.isEmpty())
        return r;
    r.kind = Recognition::Kind::Text;
    r.text = text;
    return r;
}
