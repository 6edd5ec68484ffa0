#include "net/sync_call.h"

#include "foundation/service_settings.h"
#include "net/api_worker.h"
#include "platform/http_client.h"
#include "platform/secrets.h"

#include <QUrlQuery>
#include <cmath>

bool SyncResult::success() const {
    return answered && rec::boolean(answer, "success", false);
}

QString SyncResult::error() const {
    if (!rec::has(answer, "error") || answer["error"].is_null())
        return {};
    if (answer["error"].is_string())
        return rec::str(answer, "error");
    return rec::q(answer["error"].dump());
}

QUrl sync_endpoint_at(QString base_url) {
    while (base_url.endsWith(QLatin1Char('/')))
        base_url.chop(1);
    return QUrl(base_url + QStringLiteral("/api.sync.php"));
}

QUrl sync_endpoint() {
    return sync_endpoint_at(ServiceSettings::load().sync_url);
}

QByteArray encode_sync_form(const QString& action, const SyncFields& fields) {
    QByteArray out = "action=" + QUrl::toPercentEncoding(action);
    for (const auto& [name, value] : fields)
        out += '&' + QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    return out;
}

void post_sync_request(const QUrl& endpoint, const QString& action, const SyncFields& fields,
                       int timeout_ms, QObject* context, SyncCallback done) {
    HttpHeaders headers;
    const QString token = current_session_token();
    if (!token.isEmpty())
        headers << qMakePair(QByteArray("Authorization"), ("Bearer " + token).toUtf8());
    // Built from the encoded text: QUrlQuery alone would send a '+' that reads as a blank.
    const QUrlQuery query(QString::fromLatin1(encode_sync_form(action, fields)));
    http_client().post_form(endpoint, headers, query, timeout_ms, context,
                            [done](const HttpResponse& response) {
                                SyncResult result;
                                result.reached = response.ok();
                                result.status = response.status;
                                result.body = response.body;
                                Record answer;
                                if (response.ok() && response.status == 200 &&
                                    rec::parse(response.body, answer) && answer.is_object()) {
                                    result.answered = true;
                                    result.answer = std::move(answer);
                                } else {
                                    result.failure = ApiWorker::error_text(response);
                                }
                                if (done)
                                    done(result);
                            });
}

void post_sync_action(const QString& action, const SyncFields& fields, int timeout_ms,
                      QObject* context, SyncCallback done) {
    post_sync_request(sync_endpoint(), action, fields, timeout_ms, context, std::move(done));
}

UserLookupResult read_user_lookup(const SyncResult& result) {
    UserLookupResult out;
    if (!result.answered) {
        out.failure = result.failure;
    } else if (result.success()) {
        const bool has_user = rec::has(result.answer, "user") && result.answer["user"].is_object();
        out.outcome =
            has_user ? UserLookupResult::Outcome::Found : UserLookupResult::Outcome::NotFound;
        if (has_user)
            out.user = result.answer["user"];
    } else {
        // Only a refusal that names a missing user means "not found"; an expired session or any
        // other refusal is a failure the user has to see.
        const QString error = result.error();
        if (error.isEmpty() || error.contains(QStringLiteral("not found"), Qt::CaseInsensitive))
            out.outcome = UserLookupResult::Outcome::NotFound;
        else
            out.failure = error;
    }
    return out;
}

void search_user(const QString& email, QObject* context, UserLookupCallback done) {
    post_sync_action(QStringLiteral("search_user"), {{QStringLiteral("email"), email}},
                     sync_timeout::search_user_ms, context, [done](const SyncResult& result) {
                         if (done)
                             done(read_user_lookup(result));
                     });
}

std::optional<qint64> share_ids::from(const Record& value) {
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9e15)
            return static_cast<qint64>(d);
        return std::nullopt;
    }
    if (value.is_string()) {
        bool ok = false;
        const qint64 id = rec::q(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return id;
    }
    return std::nullopt;
}

std::optional<qint64> share_ids::member(const Record& r, const char* key) {
    if (!r.is_object() || !r.contains(key))
        return std::nullopt;
    return from(r[key]);
}

QList<qint64> share_ids::list(const Record& value) {
    QList<qint64> out;
    if (!value.is_array())
        return out;
    for (const auto& v : value)
        if (auto id = from(v); id && !out.contains(*id))
            out << *id;
    return out;
}

Record share_ids::to_list(const QList<qint64>& ids) {
    Record out = Record::array();
    for (qint64 id : ids)
        out.push_back(id);
    return out;
}
