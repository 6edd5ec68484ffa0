#pragma once

#include "foundation/record.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// Time-outs of the sync service's one-shot calls.
namespace sync_timeout {
constexpr int search_user_ms = 5000;
constexpr int share_widget_ms = 10000;
constexpr int outbound_shares_ms = 15000;
constexpr int revoke_share_ms = 5000;
} // namespace sync_timeout

using SyncFields = QList<QPair<QString, QString>>;

// What came back from one sync action: the answer object, or why there is none.
struct SyncResult {
    bool answered = false; // an HTTP 200 with a JSON object
    Record answer = Record::object();
    QString failure; // the failure's text for the user when not answered
    // What came over the wire, for the logs.
    bool reached = false; // the service gave an HTTP answer
    int status = 0;
    QByteArray body;

    bool success() const;
    // The answer's "error" as text (empty when missing).
    QString error() const;
};

using SyncCallback = std::function<void(const SyncResult&)>;

// The sync endpoint of a service address (scheme, host, port): it with "/api.sync.php".
QUrl sync_endpoint_at(QString base_url);
// The endpoint of the configured service.
QUrl sync_endpoint();

// Posts "action" with its form fields and the session token to endpoint. done runs in the GUI
// thread, and not at all once context is gone.
void post_sync_request(const QUrl& endpoint, const QString& action, const SyncFields& fields,
                       int timeout_ms, QObject* context, SyncCallback done);
// The same, to the configured sync endpoint.
void post_sync_action(const QString& action, const SyncFields& fields, int timeout_ms,
                      QObject* context, SyncCallback done);

// Form-encodes fields so that every reserved character ('+', '&', '=') survives the trip.
QByteArray encode_sync_form(const QString& action, const SyncFields& fields);

// The answer of an e-mail look-up, telling "no such user" from a failed call.
struct UserLookupResult {
    enum class Outcome { Found, NotFound, Failed };
    Outcome outcome = Outcome::Failed;
    Record user = Record::object(); // {"id", "email", "nombre"} when found
    QString failure;                // the text shown for a failed call
};
using UserLookupCallback = std::function<void(const UserLookupResult&)>;
// Looks a user up by e-mail address ("search_user").
using UserLookup = std::function<void(const QString& email, QObject* context, UserLookupCallback)>;
void search_user(const QString& email, QObject* context, UserLookupCallback done);
// Reads the answer of a "search_user" call.
UserLookupResult read_user_lookup(const SyncResult& result);

namespace share_ids {
// A share identifier from a number or a text of digits.
std::optional<qint64> from(const Record& value);
std::optional<qint64> member(const Record& r, const char* key);
// The identifiers of a "sync_shares" list, texts converted, others dropped, each once.
QList<qint64> list(const Record& value);
Record to_list(const QList<qint64>& ids);
} // namespace share_ids
