/*
 * Answers the JSON account calls, the form-encoded sync calls and the registration page, all on
 * top of Store. Service::account and Service::sync turn a body into Fields, choose a handler by
 * the "action" field, and build a Call that resolves the session before the handler runs; login
 * and check_connection are answered on a key alone. Handlers that change a share read it once for
 * the early refusals, then again inside Call::write, since another request may have changed it in
 * between. Each such change takes a stamp from advance_clock, and check_all_updates compares those
 * stamps with the client's last_sync to decide what to send.
 */
#include "service.h"

#include "console.h"
#include "crypto.h"
#include "site.h"
#include "stamps.h"
#include "store.h"

#include <QHash>
#include <QRegularExpression>
#include <functional>
#include <mutex>
#include <unordered_set>
#include <nlohmann/json.hpp>

namespace quorvel::server {

using Json = nlohmann::ordered_json;

namespace {

// All times here are in microseconds. This is the sliding window for both the sign-in limits and
// the share limit.
constexpr qint64 minute_us = 60LL * 1000000;
// Seven days, 604,800,000,000 microseconds. The LL on the first factor makes the whole product
// 64-bit; in 32-bit int it would overflow.
constexpr qint64 invitation_lifetime_us = 7LL * 24 * 3600 * 1000000;
// Applies to account request bodies as well as to widget records: 64 nested arrays or objects
// pass, the 65th is refused.
constexpr int max_json_depth = 64;
// Parsed, every value of a widget record costs tens of bytes: a record of a million tiny values
// from a 16 MiB body would take hundreds of MiB. Real records (notes, lists) hold far fewer.
constexpr qsizetype max_record_values = 200000;
// A longer title is silently cut to this length, while a type above its limit refuses the whole
// share.
constexpr int max_title_length = 1000;
constexpr int max_type_length = 64;
// One sender's new shares per minute, and the offers one receiver may have waiting: enough for
// any person, not for a script that floods another user's poll.
constexpr int shares_per_minute = 60;
constexpr int max_pending_per_receiver = 200;
// What the waiting offers may hold together, in characters of content and widget data: a fresh
// poll carries all of it. One offer of the largest body always fits in an empty box.
constexpr qint64 max_pending_characters = 32LL * 1024 * 1024;

// Keys of a widget record that belong to one client's copy (identity, place on screen, window
// state, share bookkeeping). Two copies that differ only in these hold the same widget.
const char* const local_record_keys[] = {"id",
                                         "widget_id",
                                         "created",
                                         "created_date",
                                         "geom",
                                         "position",
                                         "size",
                                         "x",
                                         "y",
                                         "width",
                                         "height",
                                         "sync_shares",
                                         "_sync_share_id",
                                         "_sync_permission",
                                         "_sync_sender_name",
                                         "user_closed",
                                         "is_pinned",
                                         "is_always_on_top",
                                         "is_collapsed",
                                         "is_minimized",
                                         "window_opacity",
                                         "header_visible",
                                         "auto_hide_header"};

std::string utf8(const QString& text) {
    return text.toStdString();
}

// Invalid UTF-8 inside a text comes out as U+FFFD. With the library's default handler dump() would
// throw instead.
QByteArray dump(const Json& json) {
    const std::string text = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// Puts "success": true in front of the given members; ordered_json keeps insertion order. The
// argument is taken by value so that a caller can move a large tree in and the loop can move its
// values on without copying them.
Answer ok(Json json = Json::object()) {
    Json out = {{"success", true}};
    for (auto& [key, value] : json.items())
        out[key] = std::move(value);
    // The emptied tree is released before the text is built, to keep the memory peak of a large
    // answer down.
    json = Json();
    // A large answer (a fresh poll) is held once as a tree and once as text, never more.
    std::string text = out.dump(-1, ' ', false, Json::error_handler_t::replace);
    out = Json();
    return {200, QByteArray(text.data(), qsizetype(text.size()))};
}

// Refusals of the protocol itself travel with status 200 and are told apart by "success": false.
// Another status is passed only for a wrong key (401) and for internal errors (500).
Answer refuse(const QString& error, int status = 200) {
    return {status, dump(Json{{"success", false}, {"error", utf8(error)}})};
}

// The database's own message goes to the console only; the client gets a fixed text.
Answer internal_error(const QString& action, const QString& detail) {
    console_error("Database error in " + action + ": " + detail);
    return refuse("Internal server error", 500);
}

// The fields of one request as texts, whichever protocol brought them.
class Fields {
public:
    bool has(const QString& key) const { return values_.contains(key); }
    // Never a null text: a null binds as SQL NULL, which the schema refuses.
    QString text(const QString& key) const { return values_.value(key, QStringLiteral("")); }
    // The first value of a repeated key wins: "a=1&a=2" leaves a as "1". The NUL check comes
    // before that test, so a NUL in a dropped repeat still marks the request.
    void set(const QString& key, const QString& value) {
        if (key.contains(QChar(0)) || value.contains(QChar(0)))
            has_nul_ = true;
        if (!values_.contains(key))
            values_.insert(key, value);
    }
    // PostgreSQL cannot store NUL characters in text, and no field needs one.
    bool has_nul() const { return has_nul_; }
    // The first of the keys that is absent, or an empty text when all are there.
    QString first_missing(std::initializer_list<const char*> keys) const {
        for (const char* key : keys)
            if (!values_.contains(QString::fromLatin1(key)))
                return QString::fromLatin1(key);
        return {};
    }

private:
    QHash<QString, QString> values_;
    bool has_nul_ = false;
};

// Surrounding spaces are allowed. Letters, an empty text and numbers that do not fit 64 bits all
// give no id, so callers need one test for every kind of bad input.
std::optional<qint64> to_id(const QString& text) {
    bool ok = false;
    const qint64 id = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return id;
}

// A field that names a user must, when present, name the caller.
bool names_someone_else(const Fields& fields, const QString& key, qint64 own_id) {
    // Absent and blank both mean that the caller named nobody. For own_id 7, "" and " 7 " pass,
    // while "8" counts as someone else, and so does "abc", because it yields no id.
    if (!fields.has(key) || fields.text(key).trimmed().isEmpty())
        return false;
    const auto id = to_id(fields.text(key));
    return !id || *id != own_id;
}

bool valid_email(const QString& text) {
    static const QRegularExpression form(R"(^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}$)");
    return text.size() <= 254 && form.match(text).hasMatch();
}

Json json_or_null(const std::optional<qint64>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// A missing user name or organisation is sent as null, not as an empty text. es_admin goes out as
// 1 or 0 whereas activo keeps its own type; clients see both forms, so keep them.
Json user_json(const User& u) {
    return Json{{"id", u.id},
                {"username", u.username.isEmpty() ? Json(nullptr) : Json(utf8(u.username))},
                {"nombre", utf8(u.nombre)},
                {"email", utf8(u.email)},
                {"activo", u.activo},
                {"es_admin", u.es_admin ? 1 : 0},
                {"organizacion_id", json_or_null(u.organization_id)},
                {"organizacion_nombre",
                 u.organization_id ? Json(utf8(u.organization_name)) : Json(nullptr)}};
}

Json share_json(const Share& s) {
    return Json{{"id", s.id},
                {"status", utf8(s.status)},
                {"sender_id", s.sender_id},
                {"receiver_id", s.receiver_id},
                {"sender_name", utf8(s.sender_name)},
                {"receiver_name", utf8(s.receiver_name)},
                {"receiver_email", utf8(s.receiver_email)},
                {"widget_type", utf8(s.widget_type)},
                {"title", utf8(s.title)},
                {"content", utf8(s.content)},
                {"widget_data", utf8(s.widget_data)},
                {"permission", utf8(s.permission)},
                {"created_at", utf8(format_date(s.created_at))},
                {"updated_at", utf8(format_stamp(s.updated_at))}};
}

Json shares_json(const std::vector<Share>& shares) {
    Json items = Json::array();
    for (const Share& s : shares)
        items.push_back(share_json(s));
    return items;
}

// A poll's list: shares unchanged since the client's last sync leave out what it already has.
Json poll_items_json(const std::vector<Share>& shares, qint64 since) {
    Json items = Json::array();
    for (const Share& s : shares) {
        Json item = share_json(s);
        // With since 500, a share stamped 500 is listed without its two large fields and one
        // stamped 501 is sent whole. On a first poll since is 0, so shares with a positive stamp
        // keep everything.
        if (s.updated_at <= since) {
            item.erase("content");
            item.erase("widget_data");
        }
        items.push_back(std::move(item));
    }
    return items;
}

// The part of a widget record that both sides share; empty when the text is no JSON object.
std::optional<nlohmann::json> shared_part(const QString& widget_data) {
    const QByteArray text = widget_data.toUtf8();
    // Runs before the parser because the limits must hold before a tree is built; checking the
    // finished tree would already have cost the memory.
    if (!json_depth_within(text, max_json_depth, max_record_values))
        return std::nullopt;
    // Plain nlohmann::json is used here rather than the ordered Json: it sorts its keys, so two
    // records with the same members in a different order compare equal. The final false makes a
    // syntax error return a discarded value instead of throwing.
    auto json =
        nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    // {"id":1,"x":10,"text":"a"} and {"id":2,"x":50,"text":"a"} both shrink to {"text":"a"} and so
    // count as the same widget. Erasing a key that is absent does nothing. A key added to the list
    // stops changes to it from being pushed as edits.
    for (const char* key : local_record_keys)
        json.erase(key);
    return json;
}

// Accepts "Bearer " and "bearer " and no other spelling. An empty result stands for a missing
// header, another scheme or a blank token; callers treat them all as no token.
QString bearer_token(const QByteArray& header) {
    const QByteArray trimmed = header.trimmed();
    if (!trimmed.startsWith("Bearer ") && !trimmed.startsWith("bearer "))
        return {};
    return QString::fromLatin1(trimmed.mid(7).trimmed());
}

// One request's work: the caller, the store, and the transaction helper.
class Call {
public:
    Call(Connection& conn, const ServiceConfig& config, const QString& action)
        : conn_(conn), store(conn), config(config), action(action) {}

    // Resolves the session token to its user; false answers the request already.
    bool authenticate(const Request& request, Answer* refusal) {
        const QString token = bearer_token(request.authorization);
        if (token.isEmpty()) {
            *refusal = refuse("Authentication required");
            return false;
        }
        // Sessions are stored and looked up by the hash of the token, as login writes them. The
        // hash stays in the call because logout removes the session by it.
        token_hash = sha256_hex(token.toLatin1());
        const auto found =
            share_id ? store.session_account(token_hash, now_us(), config.session_lifetime_us,
                                             *share_id, &share)
                     : store.session_account(token_hash, now_us(), config.session_lifetime_us);
        // Must come before the test of found: a failed query also finds nothing, and the client
        // would be told that its session had expired.
        if (store.failed()) {
            *refusal = internal_error(action, store.error());
            return false;
        }
        if (!found) {
            *refusal = refuse("Invalid or expired session");
            return false;
        }
        user = *found;
        return true;
    }

    // Runs body inside one write transaction; body returns false to roll back.
    bool write(const std::function<bool()>& body) {
        if (!conn_.begin_write()) {
            store_error_ = conn_.last_error();
            return false;
        }
        // A body that returns true is still rolled back when one of its store calls failed, so a
        // handler may ignore a single result without committing half its work.
        if (!body() || store.failed()) {
            conn_.rollback();
            return false;
        }
        // Errors of begin and commit come from the connection, not from the store, so they are
        // kept separately for db_failure().
        if (!conn_.commit()) {
            store_error_ = conn_.last_error();
            return false;
        }
        return true;
    }

    // Meant for use after a failed store call or a false write(). The store's own error goes
    // first; store_error_ is used when only the begin or the commit went wrong.
    Answer db_failure() {
        return internal_error(action, store.failed() ? store.error() : store_error_);
    }

    Connection& conn_;
    // Built on the same connection as write(), so store calls made inside a body belong to its
    // transaction.
    Store store;
    const ServiceConfig& config;
    QString action;
    User user;
    QString token_hash; // of the session that authenticated the call
    // Set before authenticate() for calls about one share: the share is read with the session
    // and kept in `share` (empty when there is none).
    std::optional<qint64> share_id;
    std::optional<Share> share;

private:
    QString store_error_;
};

// ---- account service ----------------------------------------------------------------------

Answer login(Call& call, const Fields& fields, const Request& request) {
    Store& store = call.store;
    const QString login_name = fields.text("usuario").trimmed();
    const QByteArray password = fields.text("contrasena").toUtf8();
    if (login_name.isEmpty() || password.isEmpty())
        return refuse("Username and password are required");

    // The attempt is written before the check so that concurrent guesses see each other.
    const qint64 now = now_us();
    // Counted per account, whichever of its names was typed; unknown names count by the text.
    const auto user = store.user_by_login(login_name);
    if (store.failed())
        return call.db_failure();
    const QString account =
        user ? "user:" + QString::number(user->id) : "name:" + name_key(login_name);
    const QString address = request.remote_address;
    store.prune_attempts(now - minute_us);
    // The ids of both rows are kept because a refused or successful sign-in takes its own rows out
    // again further down.
    const auto account_attempt = store.add_attempt("account", account, now);
    const auto address_attempt = store.add_attempt("address", address, now);
    const int by_account = store.count_attempts("account", account, now - minute_us);
    const int by_address = store.count_attempts("address", address, now - minute_us);
    // One check covers the four statements above. The two attempt ids are dereferenced below
    // without a test of their own, so it has to stay in front of them.
    if (store.failed())
        return call.db_failure();
    // The counts include the attempt just written, hence > and not >=: with a limit of 5, the
    // fifth attempt in a minute is still checked and the sixth is refused.
    if (by_account > call.config.account_attempts_per_minute ||
        by_address > call.config.address_attempts_per_minute) {
        // A refused attempt leaves no trace. If it stayed, a client that keeps retrying would push
        // its own waiting time further and further ahead.
        store.remove_attempt(*account_attempt);
        store.remove_attempt(*address_attempt);
        return refuse("Too many sign-in attempts. Please wait a minute and try again.");
    }

    bool valid = false;
    // An unknown name goes through a password check too and ends in the same message as a wrong
    // password, so the answer does not tell which names exist.
    if (user)
        valid = verify_password(user->password_hash, password);
    else
        waste_password_check(password);
    if (!valid)
        return refuse("Invalid username or password");

    // Success forgets all failures of this account but only this one attempt of the address.
    // Otherwise one valid account could be used to reset the count for guesses at others from the
    // same address.
    store.clear_attempts("account", account);
    store.remove_attempt(*address_attempt);
    // A deactivated user gets the user record without a token, and no session is created; the
    // client has to look at "activo".
    if (!user->activo) // told only to someone who knows the password
        return ok({{"user", user_json(*user)}});

    // Expired rows are cleared as part of a successful sign-in.
    store.prune_expired(now);
    // The plain token exists only in this answer; the store receives its hash. A lost token cannot
    // be read back, only replaced by signing in again.
    const QString token = random_token();
    if (!store.add_session(sha256_hex(token.toLatin1()), user->id, now,
                           now + call.config.session_lifetime_us))
        return call.db_failure();
    return ok({{"user", user_json(*user)}, {"token", utf8(token)}});
}

Answer get_user_info(Call& call, const Fields& fields) {
    // Both fields are optional cross-checks; the record returned is that of the session's user in
    // any case. Unlike user_id, an email that is present but blank is compared too, not skipped.
    if (fields.has("email") && name_key(fields.text("email")) != name_key(call.user.email))
        return refuse("Not allowed for this user");
    if (names_someone_else(fields, "user_id", call.user.id))
        return refuse("Not allowed for this user");
    return ok({{"user_data", user_json(call.user)}});
}

// Ends the calling session: its token is worth nothing afterwards.
Answer logout(Call& call, const Fields&) {
    if (!call.store.remove_session(call.token_hash))
        return call.db_failure();
    return ok();
}

// The caller must administer the organisation the request names (or its own, when unnamed).
std::optional<Answer> check_organization_admin(Call& call, const Fields& fields) {
    const User& user = call.user;
    // Comes first because the next check dereferences organization_id. An empty result of this
    // function means allowed, and callers may then dereference organization_id themselves.
    if (!user.organization_id)
        return refuse("You are not a member of an organization");
    if (names_someone_else(fields, "organization_id", *user.organization_id))
        return refuse("Not allowed for this organization");
    if (!user.es_admin)
        return refuse("Only organization administrators can do this");
    return std::nullopt;
}

Answer get_organization_users(Call& call, const Fields& fields) {
    if (auto refusal = check_organization_admin(call, fields))
        return *refusal;
    const auto members = call.store.organization_members(*call.user.organization_id);
    if (call.store.failed())
        return call.db_failure();
    Json users = Json::array();
    for (const User& m : members)
        users.push_back(
            Json{{"id", m.id},
                 {"nombre", utf8(m.nombre)},
                 {"email", utf8(m.email)},
                 {"username", m.username.isEmpty() ? Json(nullptr) : Json(utf8(m.username))},
                 {"es_admin", m.es_admin ? 1 : 0},
                 {"activo", m.activo}});
    return ok({{"users", users}});
}

Answer invite_user(Call& call, const Fields& fields) {
    if (names_someone_else(fields, "invited_by", call.user.id))
        return refuse("Not allowed for this user");
    if (auto refusal = check_organization_admin(call, fields))
        return *refusal;
    const QString email = fields.text("email").trimmed();
    if (!valid_email(email))
        return refuse("Invalid email address");
    const auto existing = call.store.user_by_email(email);
    if (call.store.failed())
        return call.db_failure();
    // Only membership in the caller's own organisation stops the invitation here. Both sides are
    // optionals, and the caller's is known to be set after the admin check.
    if (existing && existing->organization_id == call.user.organization_id)
        return refuse("This user is already a member of the organization");
    // As with sessions, the store keeps only the hash. registration() hashes the token from the
    // link in the same way to find the invitation again.
    const QString token = random_token();
    const qint64 now = now_us();
    if (!call.store.add_invitation(*call.user.organization_id, email, call.user.id,
                                   sha256_hex(token.toLatin1()), now, now + invitation_lifetime_us))
        return call.db_failure();
    return ok({{"invite_link", utf8(call.config.site_url + "/register?invite=" + token)}});
}

// ---- sync service --------------------------------------------------------------------------

std::optional<Answer> check_user_field(const Call& call, const Fields& fields, const char* key) {
    if (names_someone_else(fields, key, call.user.id))
        return refuse("Not allowed for this user");
    return std::nullopt;
}

// The share named by "share_id", when the caller takes part in it.
std::optional<Share> party_share(Call& call, const Fields& fields, Answer* refusal) {
    const auto id = to_id(fields.text("share_id"));
    if (!id) {
        *refusal = refuse("Invalid share id");
        return std::nullopt;
    }
    // For the actions where sync() set share_id, the share was already read together with the
    // session, and an empty call.share then means there is none. Other ids are read here. This
    // read is outside any write transaction, so handlers must not base their write on it alone.
    auto share = call.share_id == id ? call.share : call.store.share(*id);
    if (call.store.failed()) {
        *refusal = call.db_failure();
        return std::nullopt;
    }
    // Someone else's share reads exactly like a missing one.
    if (!share || (share->sender_id != call.user.id && share->receiver_id != call.user.id)) {
        *refusal = refuse("Share not found");
        return std::nullopt;
    }
    return share;
}

// The users whose list of changes is being built in this process. A fresh poll may run to tens
// of MB and costs a few times that while it is built; the client sends one poll at a time, so a
// second one at once is refused rather than built again beside the first.
class PollsBeingBuilt {
public:
    // False means that a poll of this user is already in progress. Only a caller that got true may
    // call leave(); anyone else would remove the mark of the poll still running.
    bool enter(qint64 user_id) {
        std::lock_guard lock(mutex_);
        return users_.insert(user_id).second;
    }
    void leave(qint64 user_id) {
        std::lock_guard lock(mutex_);
        users_.erase(user_id);
    }

private:
    std::mutex mutex_;
    std::unordered_set<qint64> users_;
};

// One instance for all threads of the process; the language guarantees that a function-local
// static is initialised once even when several threads arrive together.
PollsBeingBuilt& polls_being_built() {
    static PollsBeingBuilt polls;
    return polls;
}

Answer check_all_updates(Call& call, const Fields& fields) {
    if (auto refusal = check_user_field(call, fields, "user_id"))
        return *refusal;
    // A missing or unreadable last_sync becomes 0, which makes this a full poll instead of an
    // error.
    const qint64 since = parse_stamp(fields.text("last_sync")).value_or(0);
    // The list is read after the clock, so it holds at least every change up to that time.
    const auto state = call.store.poll_state(call.user.id, since);
    std::vector<Share> shares;
    const qint64 user_id = call.user.id;
    // Removes the mark on every way out after enter(), errors included. Locals are destroyed after
    // the return value is built, so the mark also covers turning the list into text.
    struct Leave {
        qint64 user_id = 0;
        ~Leave() {
            if (user_id)
                polls_being_built().leave(user_id);
        }
    } leave;
    if (state && state->changed) {
        if (!polls_being_built().enter(user_id))
            return refuse("Another poll of this account is being answered. Please try again.");
        // Set only once enter() has succeeded. The early return above leaves it 0, and the
        // destructor then does not touch the other poll's mark.
        leave.user_id = user_id;
        shares = call.store.shares_for_poll(call.user.id, since);
    }
    // When nothing changed, the list was not read and the client gets empty items with a new
    // server_time. An absent state is a failure, not "no change".
    if (call.store.failed() || !state)
        return call.db_failure();
    // Say the clock reads 100 and a share is stamped 101 before the list is read. It is in this
    // answer, and a client that sends 100 back as last_sync gets it again: a change may arrive
    // twice but is not skipped.
    Json items = poll_items_json(shares, since);
    std::vector<Share>().swap(shares); // copied into items
    return ok({{"server_time", utf8(format_stamp(state->clock))}, {"items", std::move(items)}});
}

Answer update_shared_widget(Call& call, const Fields& fields) {
    if (auto refusal = check_user_field(call, fields, "user_id"))
        return *refusal;
    Answer refusal;
    auto share = party_share(call, fields, &refusal);
    if (!share)
        return refusal;
    const bool is_sender = share->sender_id == call.user.id;
    // The sender may push while the offer is still pending, so the receiver accepts the latest
    // state. The receiver may push only after accepting, and only with "edit" permission.
    if (share->status == "revoked" || share->status == "rejected" ||
        (!is_sender && share->status != "accepted"))
        return refuse("This share is not active");
    if (!is_sender && share->permission != "edit")
        return refuse("This share is read-only for you");
    if (const QString missing = fields.first_missing({"content", "widget_data"});
        !missing.isEmpty())
        return refuse("Missing field: " + missing);
    const QString widget_data = fields.text("widget_data");
    const auto incoming = shared_part(widget_data);
    if (!incoming)
        return refuse("Invalid widget data");
    const QString content = fields.text("content");

    // The content must match exactly, the record only apart from the local keys. Stored data that
    // cannot be parsed yields no record and so never equals the incoming one, which is known to be
    // valid.
    auto same_as = [&](const Share& stored) {
        return stored.content == content && shared_part(stored.widget_data) == incoming;
    };
    // Pushing back a copy that holds nothing new must not look like an edit to the other side.
    if (same_as(*share))
        return ok({{"updated_at", utf8(format_stamp(share->updated_at))}});

    // The title follows the record when that holds one as a string; otherwise the stored title
    // stays.
    QString title = share->title;
    if (incoming->contains("title") && (*incoming)["title"].is_string())
        title =
            QString::fromStdString((*incoming)["title"].get<std::string>()).left(max_title_length);
    qint64 stamp = share->updated_at;
    // Most pushes find the share as they read it: one statement stamps, writes and commits.
    // Otherwise another write came in between, and the transaction below sorts it out.
    if (call.conn_.dialect() == Dialect::postgresql) {
        // Passes the stamp read earlier as the expected version. No result without an error means
        // that the row no longer matched, so nothing was written and the transaction below
        // decides. Other databases go there directly.
        const auto written = call.store.update_share_data_if_unchanged(
            share->id, title, content, widget_data, share->updated_at, now_us(), is_sender);
        if (call.store.failed())
            return call.db_failure();
        if (written)
            return ok({{"updated_at", utf8(format_stamp(*written))}});
    }
    // The body returns false both for an error and for a share that is no longer active. This flag
    // keeps the two apart, so that the second is not reported as a database error.
    bool still_active = true;
    const bool written = call.write([&] {
        const auto current = call.store.share_for_write(share->id);
        if (!current)
            return false;
        // Compared again because the other write may have stored this very content. The client
        // then gets that write's stamp, and the share is not stamped a second time.
        if (same_as(*current)) {
            stamp = current->updated_at;
            return true;
        }
        const auto next = call.store.advance_clock(now_us());
        if (!next)
            return false;
        stamp = *next;
        // The write itself checks status and permission, so a revoke that commits between the
        // checks above and here cannot be overtaken.
        const auto updated =
            call.store.update_share_data(share->id, title, content, widget_data, stamp, is_sender);
        // Three outcomes: no value is a failed statement, false means the share's state no longer
        // allows the write, true means it was stored. Both of the first two roll back.
        if (updated && !*updated)
            still_active = false;
        return updated.value_or(false);
    });
    if (!still_active)
        return refuse("This share is not active");
    if (!written)
        return call.db_failure();
    return ok({{"updated_at", utf8(format_stamp(stamp))}});
}

Answer respond_to_share(Call& call, const Fields& fields) {
    if (auto refusal = check_user_field(call, fields, "user_id"))
        return *refusal;
    Answer refusal;
    auto share = party_share(call, fields, &refusal);
    if (!share)
        return refusal;
    if (share->receiver_id != call.user.id)
        return refuse("Only the receiver can answer a share");
    const QString status = fields.text("status").trimmed();
    if (status != "accepted" && status != "rejected")
        return refuse("Invalid status");
    // Repeating an answer succeeds without a new stamp, so a client may resend after a lost reply
    // and the other side sees no change.
    if (share->status == status)
        return ok();
    if (share->status != "pending")
        return refuse("This share can no longer be answered");
    bool still_pending = true;
    const bool written = call.write([&] {
        const auto current = call.store.share_for_write(share->id);
        if (!current)
            return false;
        if (current->status != "pending") {
            // Suppose two devices answer at once and the first stores "accepted". If the second
            // also sent "accepted", this stays true and it gets success; if it sent "rejected", it
            // is refused. The transaction commits without a change either way.
            still_pending = current->status == status;
            return true;
        }
        const auto next = call.store.advance_clock(now_us());
        return next && call.store.set_share_status(share->id, status, *next);
    });
    if (!written)
        return call.db_failure();
    if (!still_pending)
        return refuse("This share can no longer be answered");
    return ok();
}

Answer revoke_share(Call& call, const Fields& fields) {
    if (auto refusal = check_user_field(call, fields, "user_id"))
        return *refusal;
    Answer refusal;
    auto share = party_share(call, fields, &refusal);
    if (!share)
        return refusal;
    // Both sender and receiver get this far, and every status but "revoked" can be revoked,
    // pending and rejected included. A repeat succeeds without touching the stamp.
    if (share->status == "revoked")
        return ok();
    const bool written = call.write([&] {
        const auto current = call.store.share_for_write(share->id);
        if (!current)
            return false;
        // Another revoke came first; returning true ends the transaction normally and keeps that
        // revoke's stamp.
        if (current->status == "revoked")
            return true;
        const auto next = call.store.advance_clock(now_us());
        return next && call.store.set_share_status(share->id, "revoked", *next);
    });
    if (!written)
        return call.db_failure();
    return ok();
}

Answer search_user(Call& call, const Fields& fields) {
    const QString email = fields.text("email").trimmed();
    if (email.isEmpty())
        return refuse("Email is required");
    const auto found = call.store.user_by_email(email);
    if (call.store.failed())
        return call.db_failure();
    // A deactivated account reads like a missing one, and share_widget answers the same way.
    if (!found || !found->activo)
        return refuse("User not found");
    return ok({{"user", Json{{"id", found->id},
                             {"email", utf8(found->email)},
                             {"nombre", utf8(found->nombre)}}}});
}

Answer share_widget(Call& call, const Fields& fields) {
    if (auto refusal = check_user_field(call, fields, "sender_id"))
        return *refusal;
    // Tests presence only, so an empty title or content is allowed. Receiver and type are checked
    // for blanks separately below.
    if (const QString missing = fields.first_missing(
            {"receiver_email", "widget_type", "title", "content", "widget_data"});
        !missing.isEmpty())
        return refuse("Missing field: " + missing);
    const QString receiver_email = fields.text("receiver_email").trimmed();
    if (receiver_email.isEmpty())
        return refuse("Receiver email is required");
    // A missing permission means "view"; one that is sent but blank is refused by the next check.
    const QString permission =
        fields.has("permission") ? fields.text("permission").trimmed() : QString("view");
    if (permission != "view" && permission != "edit")
        return refuse("Invalid permission");
    const QString widget_type = fields.text("widget_type").trimmed();
    if (widget_type.isEmpty() || widget_type.size() > max_type_length)
        return refuse("Invalid widget type");
    const QString widget_data = fields.text("widget_data");
    if (!shared_part(widget_data))
        return refuse("Invalid widget data");
    const auto receiver = call.store.user_by_email(receiver_email);
    if (call.store.failed())
        return call.db_failure();
    if (!receiver || !receiver->activo)
        return refuse("User not found");
    if (receiver->id == call.user.id)
        return refuse("You cannot share a widget with yourself");

    Share share;
    share.sender_id = call.user.id;
    share.receiver_id = receiver->id;
    share.widget_type = widget_type;
    share.title = fields.text("title").left(max_title_length);
    share.content = fields.text("content");
    share.widget_data = widget_data;
    share.permission = permission;
    share.status = "pending";
    // Counted in UTF-16 units, as QString measures. The title is left out, being limited on its
    // own.
    const qint64 characters = share.content.size() + share.widget_data.size();
    const QString sender_key = QString::number(call.user.id);
    QString refusal;
    std::optional<qint64> id;
    // The limits are checked and the offer stored in one transaction that holds off the other
    // offers of both users, so that parallel offers cannot all pass the same check.
    const bool written = call.write([&] {
        // Must be the first statement of the transaction: the counts below stay valid until commit
        // only while other offers of these two users wait.
        if (!call.store.lock_users_for_share(call.user.id, receiver->id))
            return false;
        const qint64 now = now_us();
        call.store.prune_attempts_of("share", now - minute_us);
        // The current offer is not recorded yet, hence >=: with 59 in the last minute the 60th
        // goes through, and the next is refused. A refusal rolls back, so it is not counted
        // against the sender.
        if (call.store.count_attempts("share", sender_key, now - minute_us) >= shares_per_minute) {
            refusal = "Too many shares in a short time. Please wait a minute and try again.";
            return false;
        }
        const auto pending = call.store.pending_shares_for(receiver->id);
        if (!pending)
            return false;
        if (pending->count >= max_pending_per_receiver) {
            refusal = "This user has too many pending shares. Ask them to answer some first.";
            return false;
        }
        // The limit is 33,554,432 characters. With 33,000,000 waiting, an offer of 500,000 fits
        // and one of 600,000 is refused; reaching the limit exactly is allowed.
        if (pending->characters + characters > max_pending_characters) {
            refusal = "This user has too much shared content waiting. Ask them to answer some "
                      "shares first.";
            return false;
        }
        if (!call.store.add_attempt("share", sender_key, now))
            return false;
        const auto next = call.store.advance_clock(now);
        if (!next)
            return false;
        // created_at is this server's time, while updated_at is the stamp from advance_clock, the
        // value that polls compare.
        share.created_at = now;
        share.updated_at = *next;
        id = call.store.add_share(share);
        return id.has_value();
    });
    // Has to be tested before written: a limit makes the body return false too and would otherwise
    // be answered as a database error.
    if (!refusal.isEmpty())
        return refuse(refusal);
    if (!written)
        return call.db_failure();
    return ok({{"share_id", *id}});
}

Answer get_outbound_shares(Call& call, const Fields& fields) {
    if (auto refusal = check_user_field(call, fields, "user_id"))
        return *refusal;
    const auto shares = call.store.outbound_shares(call.user.id);
    if (call.store.failed())
        return call.db_failure();
    return ok({{"items", shares_json(shares)}});
}

// An empty configured key switches the check off, so any given key passes.
bool key_matches(const QByteArray& expected, const QByteArray& given) {
    return expected.isEmpty() || secrets_equal(expected, given);
}

Answer invalid_key() {
    return refuse("Invalid API key", 401);
}

} // namespace

namespace {

// Returns -1 for anything but a hex digit; the decoder relies on that being negative to leave a
// stray '%' alone.
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One field straight from the body into its text: no copy of the still encoded part. A '%' not
// followed by two hex digits stays as it is.
QString decode_form_part(QByteArrayView part) {
    // Decoding never lengthens the text, so a buffer of the encoded size is enough: "a%20b+c"
    // takes 7 bytes and gives the 5 of "a b c".
    QByteArray bytes(part.size(), Qt::Uninitialized);
    char* out = bytes.data();
    const char* in = part.data();
    const qsizetype size = part.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = in[i];
        int high = 0;
        int low = 0;
        if (c == '+') {
            *out++ = ' ';
        } else if (c == '%' && i + 2 < size && (high = hex_value(in[i + 1])) >= 0 &&
                   (low = hex_value(in[i + 2])) >= 0) {
            *out++ = char(high * 16 + low);
            i += 2;
        } else {
            *out++ = c;
        }
    }
    // UTF-8 is decoded only once all bytes are in place, because one character may span several
    // escapes: "%C3%B1" is two bytes but a single letter.
    bytes.truncate(out - bytes.data());
    return QString::fromUtf8(bytes);
}

} // namespace

QList<std::pair<QString, QString>> decode_form(const QByteArray& body) {
    QList<std::pair<QString, QString>> out;
    const QByteArrayView all(body);
    qsizetype start = 0;
    // The <= lets an empty body or a trailing '&' run one last round with an empty pair, which is
    // skipped. After the final pair start is size + 1, and that ends the loop.
    while (start <= all.size()) {
        qsizetype end = all.indexOf('&', start);
        if (end < 0)
            end = all.size();
        const QByteArrayView pair = all.sliced(start, end - start);
        start = end + 1;
        if (pair.isEmpty())
            continue;
        // Splitting comes before decoding, so "%26" and "%3D" inside a value do not cut it. Only
        // the first '=' separates: "a=b=c" gives the key "a" and the value "b=c".
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            out.append({decode_form_part(pair), QString()});
        else
            out.append({decode_form_part(pair.first(eq)), decode_form_part(pair.sliced(eq + 1))});
    }
    return out;
}

// A single pass over the bytes that builds nothing, so it can run on text of any size before
// parsing. It does not validate: malformed text may pass and is left to the parser. [1,2,3] counts
// 3, one opening and two commas; {"a":1} counts 2.
bool json_depth_within(const QByteArray& text, int max_depth, qsizetype max_values) {
    int depth = 0;
    qsizetype values = 0; // separators and openings: at least one per value but the first
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth || ++values > max_values)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ',' || c == ':') {
            if (++values > max_values)
                return false;
        }
    }
    return true;
}

Answer Service::account(const Request& request) {
    if (!json_depth_within(request.body, max_json_depth))
        return refuse("Invalid JSON body");
    const auto json = nlohmann::json::parse(
        request.body.constData(), request.body.constData() + request.body.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return refuse("Invalid JSON body");
    Fields fields;
    // Numbers and booleans become their JSON text, so 5 and "5" reach the handlers alike. A null
    // is left out and reads as absent; arrays and objects refuse the request.
    for (const auto& [key, value] : json.items()) {
        const QString name = QString::fromStdString(key);
        if (value.is_string())
            fields.set(name, QString::fromStdString(value.get<std::string>()));
        else if (value.is_number() || value.is_boolean())
            fields.set(name, QString::fromStdString(value.dump()));
        else if (!value.is_null())
            return refuse("Field " + name + " must be a text or a number");
    }
    if (fields.has_nul())
        return refuse("Fields must not contain NUL characters");
    const QString action = fields.text("action");
    if (action.isEmpty())
        return refuse("Missing action");

    Connection* conn = db_.connection();
    if (!conn)
        return refuse("Internal server error", 500);
    Call call(*conn, config_, action);

    // These two calls have no session yet, so they are handled before the route table. They read
    // the key from api_key, the routes below from x_api_key.
    if (action == "check_connection") {
        if (!key_matches(config_.client_key, request.api_key))
            return invalid_key();
        return ok({{"service", "quorvel-server"}});
    }
    if (action == "login") {
        if (!key_matches(config_.client_key, request.api_key))
            return invalid_key();
        return login(call, fields, request);
    }

    using Handler = Answer (*)(Call&, const Fields&);
    struct Route {
        const char* name;
        Handler handler;
        bool team;
    };
    static const Route routes[] = {
        {"get_user_info", get_user_info, false},
        {"logout", logout, false},
        {"get_organization_users", get_organization_users, true},
        {"invite_user", invite_user, true},
    };
    for (const Route& route : routes) {
        if (action != route.name)
            continue;
        // team selects which of the two configured keys the action needs. The key is compared
        // before the session is looked up, so a wrong one costs no query.
        const QByteArray& expected = route.team ? config_.team_key : config_.client_key;
        if (!key_matches(expected, request.x_api_key))
            return invalid_key();
        Answer refusal;
        if (!call.authenticate(request, &refusal))
            return refusal;
        return route.handler(call, fields);
    }
    return refuse("Unknown action");
}

bool Service::session_is_live(const QByteArray& authorization) {
    const QString token = bearer_token(authorization);
    if (token.isEmpty())
        return false;
    Connection* conn = db_.connection();
    if (!conn)
        return false;
    Store store(*conn);
    // The same lookup as in Call::authenticate, reduced to yes or no. A missing token, no
    // connection and a failed query all read as no live session.
    const auto user =
        store.session_account(sha256_hex(token.toLatin1()), now_us(), config_.session_lifetime_us);
    return user.has_value() && !store.failed();
}

Answer Service::sync(Request request) {
    Fields fields;
    for (const auto& [key, value] : decode_form(request.body))
        fields.set(key, value);
    // The request is taken by value so that its body can be dropped here; otherwise a large body
    // would be held twice while the handler runs.
    request.body = QByteArray(); // held now as the fields' texts
    if (fields.has_nul())
        return refuse("Fields must not contain NUL characters");
    const QString action = fields.text("action");
    if (action.isEmpty())
        return refuse("Missing action");

    using Handler = Answer (*)(Call&, const Fields&);
    static const QHash<QString, Handler> routes = {
        {"check_all_updates", check_all_updates},
        {"update_shared_widget", update_shared_widget},
        {"respond_to_share", respond_to_share},
        {"revoke_share", revoke_share},
        {"search_user", search_user},
        {"share_widget", share_widget},
        {"get_outbound_shares", get_outbound_shares},
    };
    // Looked up before a connection is requested, so an unknown action does not reach the
    // database.
    const auto route = routes.find(action);
    if (route == routes.end())
        return refuse("Unknown action");
    Connection* conn = db_.connection();
    if (!conn)
        return refuse("Internal server error", 500);
    Call call(*conn, config_, action);
    // Must be set before authenticate(), which then reads session and share together. An
    // unreadable id leaves it empty, and party_share() refuses it later. A new action on a single
    // share works without being listed, with one more query.
    if (action == "update_shared_widget" || action == "respond_to_share" ||
        action == "revoke_share")
        call.share_id = to_id(fields.text("share_id"));
    Answer refusal;
    if (!call.authenticate(request, &refusal))
        return refusal;
    return route.value()(call, fields);
}

Answer Service::registration(const QByteArray& method, const QString& invite,
                             const QByteArray& body) {
    Connection* conn = db_.connection();
    if (!conn)
        return {500, registration_page_unavailable()};
    Call call(*conn, config_, "register");
    QString token = invite;
    Fields form;
    // A POST carries the token in the form's hidden state, not in the address, so the invite
    // argument is replaced even when the form has none.
    if (method == "POST") {
        for (const auto& [key, value] : decode_form(body))
            form.set(key, value);
        token = form.text("invite");
    }
    // Reused for the second look inside the transaction, so an invitation valid at this point
    // cannot expire while the password is being hashed.
    const qint64 now = now_us();
    const QString token_hash = sha256_hex(token.toLatin1());
    const auto invitation = token.isEmpty() ? std::nullopt : call.store.invitation(token_hash, now);
    if (call.store.failed()) {
        console_error("Database error in register: " + call.store.error());
        return {500, registration_page_unavailable()};
    }
    // Opening the page without a token is a normal visit (200); a token that matches no invitation
    // is a 404.
    if (!invitation)
        return {token.isEmpty() ? 200 : 404,
                registration_page_without_invitation(!token.isEmpty())};
    if (method != "POST")
        return {200, registration_form_page(invitation->email, token, {}, {}, {})};
    // PostgreSQL cannot store them; nothing of them is echoed into the form either.
    if (form.has_nul())
        return {400, registration_form_page(invitation->email, token, {}, {},
                                            "Fields must not contain NUL characters.")};

    const QString name = form.text("name").trimmed();
    const QString username = form.text("username").trimmed();
    const QString password = form.text("password");
    // Shows the form again with name and user name filled in. The passwords are not passed back
    // and have to be typed again.
    auto again = [&](const QString& error) {
        return Answer{400, registration_form_page(invitation->email, token, name, username, error)};
    };
    static const QRegularExpression username_form(R"(^[A-Za-z0-9._-]{1,64}$)");
    if (name.isEmpty() || name.size() > 200)
        return again("Please enter your name.");
    if (!username.isEmpty() && !username_form.match(username).hasMatch())
        return again("A user name may hold letters, digits, '.', '_' and '-' only.");
    if (password.size() < 8 || password.size() > 1024)
        return again("The password must have at least 8 characters.");
    if (password != form.text("password2"))
        return again("The two passwords differ.");
    // Done before the transaction starts, so that the hashing does not keep a write transaction
    // open.
    const auto hash = hash_password(password.toUtf8());
    if (!hash)
        return {500, registration_page_unavailable()};

    NewUser user;
    // Address and organisation come from the invitation; form fields of that kind are ignored, so
    // the link's holder cannot choose another.
    user.email = invitation->email;
    user.nombre = name;
    user.username = username;
    user.password_hash = *hash;
    user.organization_id = invitation->organization_id;
    bool conflict = false;
    // The invitation is spent in the same transaction that creates the account, so one link
    // makes one account even when two forms are sent at once.
    const bool done = call.write([&] {
        // Of two forms sent at once, the one that finds the invitation already spent stops here
        // and gets the page for an invalid link.
        const auto still = call.store.invitation(token_hash, now);
        if (!still)
            return false;
        if (!call.store.add_user(user, &conflict))
            return false;
        // If the removal fails, the rollback takes the new account back too, so no account exists
        // beside an unspent link.
        return call.store.remove_invitation(still->id);
    });
    if (!done) {
        // Tested first because the visitor can cure it: the rollback left the invitation unspent,
        // so the same link works with another user name.
        if (conflict)
            return again("That e-mail address or user name already has an account.");
        if (call.store.failed())
            console_error("Database error in register: " + call.store.error());
        return {404, registration_page_without_invitation(true)};
    }
    console_info("Account created from an invitation for organization " +
                 QString::number(invitation->organization_id));
    return {200, registration_done_page(name)};
}

} // namespace quorvel::server
