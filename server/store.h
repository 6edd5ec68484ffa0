#pragma once

#include "database.h"

#include <QString>
#include <optional>
#include <vector>

namespace quorvel::server {

struct User {
    qint64 id = 0;
    QString username;
    QString email;
    QString nombre;
    QString password_hash;
    bool activo = true;
    bool es_admin = false;
    std::optional<qint64> organization_id;
    QString organization_name;
};

struct Share {
    qint64 id = 0;
    QString status;
    qint64 sender_id = 0;
    qint64 receiver_id = 0;
    QString sender_name;
    QString receiver_name;
    QString receiver_email;
    QString widget_type;
    QString title;
    QString content;
    QString widget_data;
    QString permission;
    qint64 created_at = 0;
    qint64 updated_at = 0;
};

struct PollState {
    qint64 clock = 0;
    bool changed = false;
};

struct PendingShares {
    int count = 0;
    qint64 characters = 0;
};

struct Invitation {
    qint64 id = 0;
    qint64 organization_id = 0;
    QString email;
};

struct NewUser {
    QString email;
    QString nombre;
    QString username;
    QString password_hash;
    bool es_admin = false;
    bool activo = true;
    std::optional<qint64> organization_id;
};

// Keys under which names are unique and looked up: e-mail addresses and user names match
// whatever their capitals.
QString name_key(const QString& text);

// All SQL of the server. Every value travels as a bound parameter. A database failure sets
// failed() and makes the call return its empty value; callers check failed() before trusting
// a "not found".
class Store {
public:
    explicit Store(Connection& conn) : conn_(conn) {}

    bool failed() const { return failed_; }
    QString error() const { return error_; }

    std::optional<User> user_by_email(const QString& email);
    // Sign-in name: a user name or an e-mail address.
    std::optional<User> user_by_login(const QString& login);
    std::vector<User> users();
    std::vector<User> organization_members(qint64 organization_id);
    // Empty when the e-mail or user name is taken (then *conflict is set) or on failure.
    std::optional<qint64> add_user(const NewUser& user, bool* conflict);

    std::optional<qint64> organization_by_name(const QString& name);
    std::optional<qint64> add_organization(const QString& name, bool* conflict);
    bool set_user_organization(qint64 user_id, qint64 organization_id, bool admin);

    bool add_session(const QString& token_hash, qint64 user_id, qint64 now, qint64 expires);
    bool remove_session(const QString& token_hash);
    // Drops expired sessions and invitations.
    void prune_expired(qint64 now);
    // The active user of a live session; refreshes its expiry at most once per refresh
    // interval so that polling does not turn every read into a write.
    std::optional<User> session_account(const QString& token_hash, qint64 now, qint64 lifetime);
    // The same, reading the share with the given id in the same statement (empty in *share
    // when there is none): calls about one share need both, and each statement costs a round
    // trip to a database server.
    std::optional<User> session_account(const QString& token_hash, qint64 now, qint64 lifetime,
                                        qint64 share_id, std::optional<Share>* share);

    // Sign-in limits: attempts are rows so that every server process sees the same counts.
    std::optional<qint64> add_attempt(const QString& scope, const QString& subject, qint64 now);
    int count_attempts(const QString& scope, const QString& subject, qint64 since);
    void remove_attempt(qint64 id);
    void clear_attempts(const QString& scope, const QString& subject);
    void prune_attempts(qint64 before);
    void prune_attempts_of(const QString& scope, qint64 before);

    bool add_invitation(qint64 organization_id, const QString& email, qint64 invited_by,
                        const QString& token_hash, qint64 now, qint64 expires);
    // A live invitation by the hash of its token.
    std::optional<Invitation> invitation(const QString& token_hash, qint64 now);
    bool remove_invitation(qint64 id);

    // The sync clock is advanced inside a write transaction. On SQLite its lock on the clock row
    // orders commits the same way as the stamps they hand out; on PostgreSQL stamps come from a
    // sequence and a poll answers the time below every stamp still uncommitted. A poll reads it
    // together with whether any share of the user changed after "since".
    std::optional<PollState> poll_state(qint64 user_id, qint64 since);
    std::optional<qint64> advance_clock(qint64 now);

    std::vector<Share> shares_for_poll(qint64 user_id, qint64 since);
    std::vector<Share> outbound_shares(qint64 user_id);
    std::optional<Share> share(qint64 id);
    // Inside a write transaction: the share, locked against other writers until the commit on
    // PostgreSQL (SQLite's write lock covers the whole database already).
    std::optional<Share> share_for_write(qint64 id);
    std::optional<qint64> add_share(const Share& share);
    // Writes only while the share is live for the writer: pending or accepted for its sender,
    // accepted with edit permission for its receiver. False when it no longer is.
    std::optional<bool> update_share_data(qint64 id, const QString& title, const QString& content,
                                          const QString& widget_data, qint64 stamp, bool by_sender);
    // The receiver's pending offers: how many, and the characters of their content and widget data.
    std::optional<PendingShares> pending_shares_for(qint64 receiver_id);
    // Inside a write transaction: holds off every other offer by these users until it ends, so
    // that the checks before an offer and its insert are one step. SQLite has one writer anyway.
    bool lock_users_for_share(qint64 sender_id, qint64 receiver_id);
    // PostgreSQL only, outside a transaction: one statement that draws a stamp and writes the
    // share, committing by itself, provided it still carries the stamp `seen` and is live for
    // the writer. The new stamp, or empty when the share moved on (or on failure: see failed()).
    std::optional<qint64> update_share_data_if_unchanged(qint64 id, const QString& title,
                                                         const QString& content,
                                                         const QString& widget_data, qint64 seen,
                                                         qint64 now, bool by_sender);
    bool set_share_status(qint64 id, const QString& status, qint64 stamp);

private:
    QSqlQuery* run(const char* sql, std::initializer_list<QVariant> values = {});
    std::vector<User> read_users(QSqlQuery* q);
    std::vector<Share> read_shares(QSqlQuery* q);
    std::optional<User> read_session(QSqlQuery* q, const QString& token_hash, qint64 now,
                                     qint64 lifetime, std::optional<Share>* share);

    Connection& conn_;
    bool failed_ = false;
    QString error_;
};

} // namespace quorvel::server
