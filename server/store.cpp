/*
 * Runs the server's statements over one connection and turns the rows into plain structs. Each
 * statement goes through one function that records a failure and returns null; the readers treat
 * null like an empty result, so the failure flag is what tells the two apart. Rows are read by
 * column number, which ties the column macros to the functions that read them. Where PostgreSQL
 * and SQLite differ in locking or in drawing stamps, the method asks the connection for its
 * dialect and branches.
 */
#include "store.h"

#include "stamps.h"

#include <QSqlError>

namespace quorvel::server {

namespace {

// One hour: 3600 * 1000000 = 3600000000 microseconds, which does not fit a 32-bit int, hence the
// LL.
constexpr qint64 session_refresh_us = 3600LL * 1000000;

// Nine columns, read by position as 0 to 8 in user_from_row. The session queries append their own
// columns from 9 on, so a column added here shifts the numbers in read_session as well.
#define USER_COLUMNS                                                                               \
    "u.id, u.username, u.email, u.nombre, u.password_hash, u.activo, u.es_admin, "                 \
    "u.organization_id, o.name"
// The LEFT JOIN keeps users without an organization; their organization name is NULL and reads as
// an empty string.
#define USER_FROM " FROM users u LEFT JOIN organizations o ON o.id = u.organization_id "

// Fourteen columns in the order share_from_row expects. The poll variant below is read by the same
// function, so the two lists must keep the same order and length.
#define SHARE_COLUMNS                                                                              \
    "s.id, s.status, s.sender_id, s.receiver_id, su.nombre, ru.nombre, ru.email, "                 \
    "s.widget_type, s.title, s.content, s.widget_data, s.permission, s.created_at, "               \
    "s.updated_at"
// A poll leaves out the data of shares unchanged since the client's last sync: not even read.
#define POLL_COLUMNS                                                                               \
    "s.id, s.status, s.sender_id, s.receiver_id, su.nombre, ru.nombre, ru.email, "                 \
    "s.widget_type, s.title, CASE WHEN s.updated_at > ? THEN s.content ELSE '' END, "              \
    "CASE WHEN s.updated_at > ? THEN s.widget_data ELSE '' END, s.permission, s.created_at, "      \
    "s.updated_at"
// Inner joins: a share is returned only while both its sender and its receiver have a row in
// users.
#define SHARE_FROM                                                                                 \
    " FROM shares s JOIN users su ON su.id = s.sender_id JOIN users ru ON ru.id = "                \
    "s.receiver_id "

// An empty id becomes a typed null, so the column gets SQL NULL and not 0.
QVariant optional_id(const std::optional<qint64>& id) {
    return id ? QVariant(*id) : QVariant(QMetaType(QMetaType::LongLong));
}

} // namespace

// " Blue Team " and "BLUE team" both give "blue team"; blanks inside the text are kept. Keys are
// stored in the tables, so a change to this folding would leave existing rows unreachable under
// their new keys.
QString name_key(const QString& text) {
    return text.trimmed().toCaseFolded();
}

// The failure flag is never cleared in this class: once one statement has failed, failed() stays
// true for the life of the Store, even if later statements succeed. The error text is that of the
// latest failure.
QSqlQuery* Store::run(const char* sql, std::initializer_list<QVariant> values) {
    QSqlQuery* q = conn_.run(sql, values);
    if (!q) {
        failed_ = true;
        error_ = conn_.last_error();
    }
    return q;
}

namespace {

User user_from_row(const QSqlQuery* q) {
    User u;
    u.id = q->value(0).toLongLong();
    u.username = q->value(1).toString();
    u.email = q->value(2).toString();
    u.nombre = q->value(3).toString();
    u.password_hash = q->value(4).toString();
    u.activo = q->value(5).toInt() != 0;
    u.es_admin = q->value(6).toInt() != 0;
    // NULL has to be tested first, because toLongLong() would turn it into 0 and the user would
    // seem to belong to organization 0.
    if (!q->value(7).isNull())
        u.organization_id = q->value(7).toLongLong();
    u.organization_name = q->value(8).toString();
    return u;
}

// SHARE_COLUMNS from column `first` on.
Share share_from_row(const QSqlQuery* q, int first) {
    // The offset is 0 for plain share queries and 11 in read_session, where nine user columns and
    // two session times come first.
    Share s;
    s.id = q->value(first).toLongLong();
    s.status = q->value(first + 1).toString();
    s.sender_id = q->value(first + 2).toLongLong();
    s.receiver_id = q->value(first + 3).toLongLong();
    s.sender_name = q->value(first + 4).toString();
    s.receiver_name = q->value(first + 5).toString();
    s.receiver_email = q->value(first + 6).toString();
    s.widget_type = q->value(first + 7).toString();
    s.title = q->value(first + 8).toString();
    s.content = q->value(first + 9).toString();
    s.widget_data = q->value(first + 10).toString();
    s.permission = q->value(first + 11).toString();
    s.created_at = q->value(first + 12).toLongLong();
    s.updated_at = q->value(first + 13).toLongLong();
    return s;
}

} // namespace

// Accepts the null of a failed run() and returns an empty list, so callers can pass the result of
// run() straight in.
std::vector<User> Store::read_users(QSqlQuery* q) {
    std::vector<User> out;
    if (!q)
        return out;
    while (q->next())
        out.push_back(user_from_row(q));
    // Ends the statement once its rows are copied; otherwise it could stay open on the connection
    // and, on SQLite, hold its read lock.
    q->finish();
    return out;
}

std::vector<Share> Store::read_shares(QSqlQuery* q) {
    std::vector<Share> out;
    if (!q)
        return out;
    while (q->next())
        out.push_back(share_from_row(q, 0));
    q->finish();
    return out;
}

std::optional<User> Store::user_by_email(const QString& email) {
    auto users = read_users(
        run("SELECT " USER_COLUMNS USER_FROM "WHERE u.email_key = ?", {name_key(email)}));
    if (users.empty())
        return std::nullopt;
    return users.front();
}

// The key may match two accounts. If user 3 has chosen as user name the e-mail address of user 7,
// both rows come back, 3 first, and the loop still picks 7.
std::optional<User> Store::user_by_login(const QString& login) {
    const QString key = name_key(login);
    auto users = read_users(run("SELECT " USER_COLUMNS USER_FROM
                                "WHERE u.username_key = ? OR u.email_key = ? ORDER BY u.id",
                                {key, key}));
    if (users.empty())
        return std::nullopt;
    // A user name that looks like someone else's e-mail address must not win over the address.
    for (const User& u : users)
        if (name_key(u.email) == key)
            return u;
    // No address matched, so the match was on the user name.
    return users.front();
}

std::vector<User> Store::users() {
    return read_users(run("SELECT " USER_COLUMNS USER_FROM "ORDER BY u.id"));
}

// Inactive members are included, as the query has no condition on activo.
std::vector<User> Store::organization_members(qint64 organization_id) {
    return read_users(run("SELECT " USER_COLUMNS USER_FROM
                          "WHERE u.organization_id = ? ORDER BY u.id",
                          {organization_id}));
}

// The new e-mail and the new user name are each compared with both the e-mails and the user names
// in use, because either can serve as sign-in name. A failed statement returns empty with
// *conflict still false.
std::optional<qint64> Store::add_user(const NewUser& user, bool* conflict) {
    *conflict = false;
    // A blank user name counts as none and is stored as NULL, so several users can go without one.
    const QString username_key =
        user.username.trimmed().isEmpty() ? QString() : name_key(user.username);
    // With no user name the last two values are NULL. A comparison with NULL is never true, so
    // these conditions then match no row and only the e-mail decides.
    QSqlQuery* q = run(
        "SELECT COUNT(*) FROM users WHERE email_key = ? OR username_key = ? OR "
        "email_key = ? OR username_key = ?",
        {name_key(user.email), name_key(user.email),
         username_key.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(username_key),
         username_key.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                : QVariant(username_key)});
    if (!q)
        return std::nullopt;
    const bool taken = q->next() && q->value(0).toInt() > 0;
    q->finish();
    if (taken) {
        *conflict = true;
        return std::nullopt;
    }
    // RETURNING hands back the new id in the same statement, so no second query is needed to find
    // the row.
    q = run(
        "INSERT INTO users (username, username_key, email, email_key, nombre, password_hash, "
        "activo, es_admin, organization_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "RETURNING id",
        {username_key.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                : QVariant(user.username.trimmed()),
         username_key.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(username_key),
         user.email.trimmed(), name_key(user.email), user.nombre, user.password_hash,
         user.activo ? 1 : 0, user.es_admin ? 1 : 0, optional_id(user.organization_id),
         QVariant(now_us())});
    if (!q)
        return std::nullopt;
    std::optional<qint64> id;
    if (q->next())
        id = q->value(0).toLongLong();
    q->finish();
    return id;
}

// An unknown name and a failed query both give an empty result.
std::optional<qint64> Store::organization_by_name(const QString& name) {
    QSqlQuery* q = run("SELECT id FROM organizations WHERE name_key = ?", {name_key(name)});
    std::optional<qint64> id;
    if (q && q->next())
        id = q->value(0).toLongLong();
    if (q)
        q->finish();
    return id;
}

// The name is stored trimmed but with its capitals, next to its folded key. After "Blue Team" has
// been added, "BLUE TEAM" is reported as a conflict.
std::optional<qint64> Store::add_organization(const QString& name, bool* conflict) {
    *conflict = false;
    if (organization_by_name(name)) {
        *conflict = true;
        return std::nullopt;
    }
    QSqlQuery* q = run("INSERT INTO organizations (name, name_key, created_at) VALUES (?, ?, ?) "
                       "RETURNING id",
                       {name.trimmed(), name_key(name), QVariant(now_us())});
    std::optional<qint64> id;
    if (q && q->next())
        id = q->value(0).toLongLong();
    if (q)
        q->finish();
    return id;
}

// Sets the admin flag both ways: passing false takes it away from a user who had it. True means
// that the statement ran, not that a user with this id exists.
bool Store::set_user_organization(qint64 user_id, qint64 organization_id, bool admin) {
    return run("UPDATE users SET organization_id = ?, es_admin = ? WHERE id = ?",
               {organization_id, admin ? 1 : 0, user_id}) != nullptr;
}

// Last use starts equal to creation, so the first refresh comes only after a full refresh
// interval.
bool Store::add_session(const QString& token_hash, qint64 user_id, qint64 now, qint64 expires) {
    return run("INSERT INTO sessions (token_hash, user_id, created_at, last_used_at, expires_at) "
               "VALUES (?, ?, ?, ?, ?)",
               {token_hash, user_id, now, now, expires}) != nullptr;
}

// A session that expires exactly at now is kept by this strict comparison, but read_session
// already refuses it.
void Store::prune_expired(qint64 now) {
    run("DELETE FROM sessions WHERE expires_at < ?", {now});
    run("DELETE FROM invitations WHERE expires_at < ?", {now});
}

// Expects the user in columns 0 to 8, last use and expiry in 9 and 10 and, if share is not null, a
// share from 11 on. *share is meaningful only when a user is returned.
std::optional<User> Store::read_session(QSqlQuery* q, const QString& token_hash, qint64 now,
                                        qint64 lifetime, std::optional<Share>* share) {
    if (!q || !q->next()) {
        if (q)
            q->finish();
        return std::nullopt;
    }
    User user = user_from_row(q);
    const qint64 last_used = q->value(9).toLongLong();
    const qint64 expires = q->value(10).toLongLong();
    // The share is joined with a LEFT JOIN, so a NULL id in column 11 means that there is no such
    // share, while the session itself may still be good.
    if (share)
        *share = q->value(11).isNull() ? std::nullopt : std::optional(share_from_row(q, 11));
    // Everything needed has been copied by now. The query is closed before the refresh below runs
    // another statement on the same connection.
    q->finish();
    // A deactivated user is turned away even while the session has time left. The share is cleared
    // too, so that its data does not reach a caller without an account.
    if (expires <= now || !user.activo) {
        if (share)
            share->reset();
        return std::nullopt;
    }
    // Last used 50 minutes ago: nothing is written. Last used 61 minutes ago: both times move, the
    // expiry to now + lifetime. The stored expiry can therefore lag behind the real last use by up
    // to an hour. A failed update still returns the user, but sets failed().
    if (now - last_used > session_refresh_us)
        run("UPDATE sessions SET last_used_at = ?, expires_at = ? WHERE token_hash = ?",
            {now, now + lifetime, token_hash});
    return user;
}

std::optional<User> Store::session_account(const QString& token_hash, qint64 now, qint64 lifetime) {
    return read_session(run("SELECT " USER_COLUMNS ", se.last_used_at, se.expires_at FROM "
                            "sessions se JOIN users u ON u.id = se.user_id LEFT JOIN "
                            "organizations o ON o.id = u.organization_id WHERE se.token_hash = ?",
                            {token_hash}),
                        token_hash, now, lifetime, nullptr);
}

// The inner joins of the share stand in parentheses so that the outer LEFT JOIN applies to them as
// a group; a missing share then leaves the session row in place. The share id is bound first
// because its mark comes first in the text. The share is found by id alone: whether the user is a
// party to it is left to the caller.
std::optional<User> Store::session_account(const QString& token_hash, qint64 now, qint64 lifetime,
                                           qint64 share_id, std::optional<Share>* share) {
    return read_session(run("SELECT " USER_COLUMNS
                            ", se.last_used_at, se.expires_at, " SHARE_COLUMNS
                            " FROM sessions se JOIN users u ON u.id = se.user_id "
                            "LEFT JOIN organizations o ON o.id = u.organization_id LEFT JOIN "
                            "(shares s JOIN users su ON su.id = s.sender_id JOIN users ru ON "
                            "ru.id = s.receiver_id) ON s.id = ? WHERE se.token_hash = ?",
                            {share_id, token_hash}),
                        token_hash, now, lifetime, share);
}

// The id lets the caller take back exactly this attempt with remove_attempt.
std::optional<qint64> Store::add_attempt(const QString& scope, const QString& subject, qint64 now) {
    QSqlQuery* q = run("INSERT INTO login_attempts (scope, subject, at_us) VALUES (?, ?, ?) "
                       "RETURNING id",
                       {scope, subject, now});
    std::optional<qint64> id;
    if (q && q->next())
        id = q->value(0).toLongLong();
    if (q)
        q->finish();
    return id;
}

// Counts attempts strictly later than since. A failed query also gives 0, which looks like no
// attempts at all, so failed() has to be checked before a limit is judged by it.
int Store::count_attempts(const QString& scope, const QString& subject, qint64 since) {
    QSqlQuery* q = run("SELECT COUNT(*) FROM login_attempts WHERE scope = ? AND subject = ? AND "
                       "at_us > ?",
                       {scope, subject, since});
    int count = 0;
    if (q && q->next())
        count = q->value(0).toInt();
    if (q)
        q->finish();
    return count;
}

void Store::remove_attempt(qint64 id) {
    run("DELETE FROM login_attempts WHERE id = ?", {id});
}

void Store::clear_attempts(const QString& scope, const QString& subject) {
    run("DELETE FROM login_attempts WHERE scope = ? AND subject = ?", {scope, subject});
}

void Store::prune_attempts_of(const QString& scope, qint64 before) {
    run("DELETE FROM login_attempts WHERE scope = ? AND at_us < ?", {scope, before});
}

void Store::prune_attempts(qint64 before) {
    run("DELETE FROM login_attempts WHERE at_us < ?", {before});
}

// The address is stored as passed, without trimming or folding.
bool Store::add_invitation(qint64 organization_id, const QString& email, qint64 invited_by,
                           const QString& token_hash, qint64 now, qint64 expires) {
    return run("INSERT INTO invitations (organization_id, email, invited_by, token_hash, "
               "created_at, expires_at) VALUES (?, ?, ?, ?, ?, ?)",
               {organization_id, email, invited_by, token_hash, now, expires}) != nullptr;
}

// The expiry is part of the condition, so an expired invitation that prune_expired has not yet
// removed looks the same as an unknown one.
std::optional<Invitation> Store::invitation(const QString& token_hash, qint64 now) {
    QSqlQuery* q = run("SELECT id, organization_id, email FROM invitations WHERE token_hash = ? "
                       "AND expires_at > ?",
                       {token_hash, now});
    std::optional<Invitation> found;
    if (q && q->next())
        found =
            Invitation{q->value(0).toLongLong(), q->value(1).toLongLong(), q->value(2).toString()};
    if (q)
        q->finish();
    return found;
}

// True also when the row was already gone: only a failed statement gives false.
bool Store::remove_invitation(qint64 id) {
    return run("DELETE FROM invitations WHERE id = ?", {id}) != nullptr;
}

bool Store::remove_session(const QString& token_hash) {
    return run("DELETE FROM sessions WHERE token_hash = ?", {token_hash}) != nullptr;
}

// A share stamped exactly at since counts as already seen. A change on either side, as sender or
// as receiver, is enough to set changed.
std::optional<PollState> Store::poll_state(qint64 user_id, qint64 since) {
    if (conn_.dialect() == Dialect::postgresql) {
        // Writers do not queue on one row there: the function works out the time below every
        // stamp still being written, then checks the shares in a snapshot taken after it.
        QSqlQuery* q = run("SELECT clock, changed FROM sync_poll_state(?, ?)", {user_id, since});
        std::optional<PollState> state;
        if (q && q->next())
            state = PollState{q->value(0).toLongLong(), q->value(1).toBool()};
        if (q)
            q->finish();
        return state;
    }
    // One statement, so one snapshot: every change stamped up to the clock value read here is
    // committed, and so visible to the check beside it.
    QSqlQuery* q = run("SELECT c.value, EXISTS (SELECT 1 FROM shares WHERE sender_id = ? AND "
                       "updated_at > ?) OR EXISTS (SELECT 1 FROM shares WHERE receiver_id = ? "
                       "AND updated_at > ?) FROM sync_clock c WHERE c.id = 1",
                       {user_id, since, user_id, since});
    // Stays empty if the query fails or the clock row with id 1 is missing.
    std::optional<PollState> state;
    if (q && q->next())
        state = PollState{q->value(0).toLongLong(), q->value(1).toBool()};
    if (q)
        q->finish();
    return state;
}

std::optional<qint64> Store::advance_clock(qint64 now) {
    // Never behind the last stamp handed out, whichever process or host clock it came from.
    if (conn_.dialect() == Dialect::postgresql) {
        QSqlQuery* q = run("SELECT sync_claim_stamp(?)", {now});
        std::optional<qint64> value;
        if (q && q->next())
            value = q->value(0).toLongLong();
        if (q)
            q->finish();
        return value;
    }
    // With the clock at 100, a now of 90 gives 101 and a now of 150 gives 150. The value thus
    // grows by at least one on each call, even if the host clock stands still or goes back.
    QSqlQuery* q = run("UPDATE sync_clock SET value = CASE WHEN value + 1 > ? THEN value + 1 "
                       "ELSE ? END WHERE id = 1 RETURNING value",
                       {now, now});
    std::optional<qint64> value;
    if (q && q->next())
        value = q->value(0).toLongLong();
    if (q)
        q->finish();
    return value;
}

// The eight values follow the marks in the text: each half takes since twice for the blanked
// columns, then the user, then since for the ended shares. With since at 500, an accepted share
// stamped 400 comes back with title and status but empty content and widget data, one stamped 600
// comes back whole, and one revoked at 400 is left out. ORDER BY 1 sorts both halves together by
// share id.
std::vector<Share> Store::shares_for_poll(qint64 user_id, qint64 since) {
    // Live shares of both sides, and ended ones only while they are news. The sender does not
    // see its own pending offers: they are invitations meant for the receiver.
    return read_shares(
        run("SELECT " POLL_COLUMNS SHARE_FROM
            "WHERE s.receiver_id = ? AND (s.status IN ('pending', 'accepted') OR s.updated_at > ?) "
            "UNION ALL SELECT " POLL_COLUMNS SHARE_FROM
            "WHERE s.sender_id = ? AND (s.status = 'accepted' OR (s.status IN ('revoked', "
            "'rejected') AND s.updated_at > ?)) ORDER BY 1",
            {since, since, user_id, since, since, since, user_id, since}));
}

// Unlike the poll, this includes the sender's own pending offers, and always with their full data.
std::vector<Share> Store::outbound_shares(qint64 user_id) {
    return read_shares(run("SELECT " SHARE_COLUMNS SHARE_FROM
                           "WHERE s.sender_id = ? AND s.status IN ('pending', 'accepted') "
                           "ORDER BY s.id",
                           {user_id}));
}

std::optional<Share> Store::share(qint64 id) {
    auto shares = read_shares(run("SELECT " SHARE_COLUMNS SHARE_FROM "WHERE s.id = ?", {id}));
    if (shares.empty())
        return std::nullopt;
    return shares.front();
}

std::optional<Share> Store::share_for_write(qint64 id) {
    // Must come before advance_clock in the transaction, or the stamp would be drawn before the
    // row is locked. "OF s" locks the share row only and leaves the two joined user rows free.
    if (conn_.dialect() != Dialect::postgresql)
        return share(id);
    // Writers of one share draw their stamps one after the other, so the last to commit holds
    // the highest.
    auto shares =
        read_shares(run("SELECT " SHARE_COLUMNS SHARE_FROM "WHERE s.id = ? FOR UPDATE OF s", {id}));
    if (shares.empty())
        return std::nullopt;
    return shares.front();
}

// The id and the three name and address fields of the struct are ignored; status and both stamps
// are stored as the caller set them.
std::optional<qint64> Store::add_share(const Share& s) {
    QSqlQuery* q = run("INSERT INTO shares (sender_id, receiver_id, widget_type, title, content, "
                       "widget_data, permission, status, created_at, updated_at) VALUES (?, ?, ?, "
                       "?, ?, ?, ?, ?, ?, ?) RETURNING id",
                       {s.sender_id, s.receiver_id, s.widget_type, s.title, s.content,
                        s.widget_data, s.permission, s.status, s.created_at, s.updated_at});
    std::optional<qint64> id;
    if (q && q->next())
        id = q->value(0).toLongLong();
    if (q)
        q->finish();
    return id;
}

// Three outcomes: empty if the statement failed, false if the share no longer meets the condition,
// true if it was written. The condition sits in the WHERE clause, so no change of status can slip
// in between check and write.
std::optional<bool> Store::update_share_data(qint64 id, const QString& title,
                                             const QString& content, const QString& widget_data,
                                             qint64 stamp, bool by_sender) {
    QSqlQuery* q =
        by_sender ? run("UPDATE shares SET title = ?, content = ?, widget_data = ?, updated_at = ? "
                        "WHERE id = ? AND status IN ('pending', 'accepted')",
                        {title, content, widget_data, stamp, id})
                  : run("UPDATE shares SET title = ?, content = ?, widget_data = ?, updated_at = ? "
                        "WHERE id = ? AND status = 'accepted' AND permission = 'edit'",
                        {title, content, widget_data, stamp, id});
    if (!q)
        return std::nullopt;
    return q->numRowsAffected() > 0;
}

std::optional<qint64> Store::update_share_data_if_unchanged(qint64 id, const QString& title,
                                                            const QString& content,
                                                            const QString& widget_data, qint64 seen,
                                                            qint64 now, bool by_sender) {
    // The stamp is drawn only for a row that passes the conditions. A writer that then waits
    // for another's row lock checks the row again after that commit, finds a new stamp and
    // writes nothing; the stamp it drew is never used, which polls do not mind.
    QSqlQuery* q =
        by_sender
            ? run("UPDATE shares SET title = ?, content = ?, widget_data = ?, updated_at = "
                  "sync_claim_stamp(?) WHERE id = ? AND updated_at = ? AND status IN ('pending', "
                  "'accepted') RETURNING updated_at",
                  {title, content, widget_data, now, id, seen})
            : run("UPDATE shares SET title = ?, content = ?, widget_data = ?, updated_at = "
                  "sync_claim_stamp(?) WHERE id = ? AND updated_at = ? AND status = 'accepted' "
                  "AND permission = 'edit' RETURNING updated_at",
                  {title, content, widget_data, now, id, seen});
    // With seen at 700 and the row now stamped 720, no row matches and the result is empty, as it
    // is after a failure.
    std::optional<qint64> stamp;
    if (q && q->next())
        stamp = q->value(0).toLongLong();
    if (q)
        q->finish();
    return stamp;
}

// An aggregate returns one row even when nothing is pending. SUM is NULL in that case and COALESCE
// makes it 0. Two offers of 100 + 50 and 30 + 20 characters give a count of 2 and 200 characters.
std::optional<PendingShares> Store::pending_shares_for(qint64 receiver_id) {
    QSqlQuery* q = run("SELECT COUNT(*), COALESCE(SUM(LENGTH(content) + LENGTH(widget_data)), 0) "
                       "FROM shares WHERE receiver_id = ? AND status = 'pending'",
                       {receiver_id});
    std::optional<PendingShares> pending;
    if (q && q->next())
        pending = PendingShares{q->value(0).toInt(), q->value(1).toLongLong()};
    if (q)
        q->finish();
    return pending;
}

// The locks last until the transaction ends, so outside of one they would be gone at once. NO KEY
// UPDATE is enough to block another call of this method, yet lets foreign key checks on the same
// users go ahead.
bool Store::lock_users_for_share(qint64 sender_id, qint64 receiver_id) {
    if (conn_.dialect() != Dialect::postgresql)
        return true;
    // In id order, so that two users offering to each other cannot deadlock.
    QSqlQuery* q = run("SELECT id FROM users WHERE id IN (?, ?) ORDER BY id FOR NO KEY UPDATE",
                       {sender_id, receiver_id});
    if (!q)
        return false;
    // The rows are wanted for their locks only, so they are read through and dropped.
    while (q->next()) {
    }
    q->finish();
    return true;
}

// Sets the status whatever it was before; whether the step is allowed is for the caller to decide.
// The new stamp is what makes a revoked or rejected share show up in the next poll.
bool Store::set_share_status(qint64 id, const QString& status, qint64 stamp) {
    return run("UPDATE shares SET status = ?, updated_at = ? WHERE id = ?", {status, stamp, id}) !=
           nullptr;
}

} // namespace quorvel::server
