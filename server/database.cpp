/*
 * Opens SQLite or PostgreSQL through Qt SQL behind one interface and brings the schema up to date.
 * An address is parsed into a target, migrate() prepares the schema over a connection of its own,
 * and after that each thread asks connection() for its private connection and works through run()
 * and exec(). Writes go between begin_write() and commit() or rollback(). On SQLite that span also
 * holds a mutex shared by the whole process, so it should be short and must end in one of the two.
 */
#include "database.h"

#include "console.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>
#include <vector>

namespace quorvel::server {

// Decides by prefix alone: text that starts with neither PostgreSQL scheme is taken as an SQLite
// path, and only blank text is refused. No file or server is touched here, so a wrong path or host
// shows up later, in open(). The error text is written only when nullopt is returned.
std::optional<DbTarget> DbTarget::parse(const QString& text, QString* error) {
    DbTarget target;
    if (!text.startsWith("postgresql://") && !text.startsWith("postgres://")) {
        if (text.trimmed().isEmpty()) {
            *error = "empty database path";
            return std::nullopt;
        }
        target.sqlite_path = text;
        return target;
    }
    const QUrl url(text);
    if (!url.isValid() || url.host().isEmpty()) {
        *error = "invalid PostgreSQL address";
        return std::nullopt;
    }
    target.dialect = Dialect::postgresql;
    target.host = url.host();
    target.port = url.port(5432);
    // FullyDecoded turns percent escapes back into characters, so a password written as p%40q
    // reaches the server as p@q.
    target.user = url.userName(QUrl::FullyDecoded);
    target.password = url.password(QUrl::FullyDecoded);
    // The URL path keeps its leading slash: "/app" gives the database "app". With no path the name
    // falls back to the user, as libpq does, and then to "postgres".
    target.name = url.path().mid(1);
    if (target.name.isEmpty())
        target.name = target.user.isEmpty() ? "postgres" : target.user;
    // Qt's PostgreSQL driver expects connection options separated by semicolons, so the query
    // "sslmode=require&application_name=x" becomes "sslmode=require;application_name=x".
    QStringList options;
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        options << key + '=' + value;
    target.options = options.join(';');
    return target;
}

// A relative SQLite path is resolved against the working directory, so the text tells which file
// is really meant.
QString DbTarget::describe() const {
    if (dialect == Dialect::sqlite)
        return "SQLite " + QFileInfo(sqlite_path).absoluteFilePath();
    return QString("PostgreSQL %1:%2/%3").arg(host).arg(port).arg(name);
}

// Only registers the connection with Qt and fills in its settings; nothing is contacted until
// open(). The name must be unique in the process, because addDatabase() replaces an existing
// connection of the same name.
Connection::Connection(const DbTarget& target, QString name)
    : name_(std::move(name)), dialect_(target.dialect) {
    if (target.dialect == Dialect::sqlite) {
        db_ = QSqlDatabase::addDatabase("QSQLITE", name_);
        db_.setDatabaseName(target.sqlite_path);
        // Milliseconds: a statement that meets another process's lock waits up to ten seconds
        // before it fails as busy.
        db_.setConnectOptions("QSQLITE_BUSY_TIMEOUT=10000");
    } else {
        db_ = QSqlDatabase::addDatabase("QPSQL", name_);
        db_.setHostName(target.host);
        db_.setPort(target.port);
        db_.setDatabaseName(target.name);
        if (!target.user.isEmpty())
            db_.setUserName(target.user);
        if (!target.password.isEmpty())
            db_.setPassword(target.password);
        // The address's own options come after this default. libpq keeps the last value of a
        // repeated keyword, so a connect_timeout given in the address wins over 10.
        QString options = "connect_timeout=10";
        if (!target.options.isEmpty())
            options += ';' + target.options;
        db_.setConnectOptions(options);
    }
}

// The order matters. Qt requires that no query or QSqlDatabase handle still refers to a connection
// when removeDatabase() is called, so the statements go first, then db_ is replaced by an empty
// handle, and only then is the name removed.
Connection::~Connection() {
    statements_.clear();
    if (db_.isOpen())
        db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

bool Connection::open(QString* error) {
    if (!db_.open()) {
        *error = db_.lastError().text();
        return false;
    }
    if (dialect_ == Dialect::sqlite) {
        for (const char* pragma :
             {"PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON", "PRAGMA synchronous=NORMAL"}) {
            if (!exec(pragma)) {
                *error = last_error_;
                return false;
            }
        }
    } else if (!exec("SET client_min_messages = warning")) { // keeps notices off the console
        *error = last_error_;
        return false;
    }
    return true;
}

// Uses a fresh query each time and caches nothing. last_error_ is written only on failure and not
// cleared on success, so it is meaningful only right after a call that failed.
bool Connection::exec(const QString& sql) {
    QSqlQuery query(db_);
    if (!query.exec(sql)) {
        last_error_ = query.lastError().text();
        return false;
    }
    return true;
}

// The cache is keyed by the pointer, not by the text. Pass string literals or other storage that
// outlives the connection and never changes: a reused buffer would find the statement prepared for
// its earlier content. Returns nullptr on failure, with the reason in last_error().
QSqlQuery* Connection::run(const char* sql, std::initializer_list<QVariant> values) {
    auto& slot = statements_[sql];
    if (!slot) {
        auto query = std::make_unique<QSqlQuery>(db_);
        // Rows can then be read only once and in order, which spares Qt from keeping those already
        // passed.
        query->setForwardOnly(true);
        if (!query->prepare(QString::fromUtf8(sql))) {
            last_error_ = query->lastError().text();
            // operator[] above has already inserted an empty slot. It must not stay, since
            // commit() and rollback() call finish() on every entry without a null check. The slot
            // reference is dead after this line.
            statements_.erase(sql);
            return nullptr;
        }
        slot = std::move(query);
    }
    QSqlQuery* query = slot.get();
    // Releases the previous result set (and with it SQLite's read snapshot) before reuse.
    query->finish();
    // Values bind by position, so their order must follow the placeholders in the SQL. A cached
    // statement gets its earlier values overwritten here.
    int index = 0;
    for (const QVariant& value : values)
        query->bindValue(index++, value);
    if (!query->exec()) {
        last_error_ = query->lastError().text();
        query->finish();
        return nullptr;
    }
    return query;
}

namespace {
// SQLite has one writer at a time. Writers of this process queue here instead of in SQLite's
// busy handler, whose growing sleeps would add tens of milliseconds under load; other
// processes still meet the busy time-out.
std::mutex sqlite_writer;
} // namespace

// Takes the process mutex before SQLite's own lock and keeps it until commit() or rollback().
// Transactions do not nest: a second call on the same thread before the first one ends would wait
// for a mutex that thread already holds.
bool Connection::begin_write() {
    if (dialect_ == Dialect::sqlite)
        writer_ = std::unique_lock(sqlite_writer);
    const bool ok = exec(dialect_ == Dialect::sqlite ? "BEGIN IMMEDIATE" : "BEGIN");
    in_transaction_ = ok;
    // Without a transaction neither commit() nor rollback() is due, so the mutex has to be given
    // back here or every later writer of the process would block.
    if (!ok && writer_.owns_lock())
        writer_.unlock();
    return ok;
}

// Ends the transaction either way: when COMMIT fails it is rolled back here, and the caller has
// nothing left to undo. Results obtained from run() must be read before this call.
bool Connection::commit() {
    // A SELECT that has not been finished would keep SQLite's read snapshot open beyond the
    // COMMIT.
    for (auto& [sql, query] : statements_)
        query->finish();
    in_transaction_ = false;
    const bool ok = exec("COMMIT");
    if (!ok)
        exec("ROLLBACK");
    // Released only after the transaction has ended, so the next writer in line does not run into
    // this one's database lock.
    if (writer_.owns_lock())
        writer_.unlock();
    return ok;
}

// Does nothing without an open transaction, so error paths may call it after a failed
// begin_write() or after commit().
void Connection::rollback() {
    if (!in_transaction_)
        return;
    for (auto& [sql, query] : statements_)
        query->finish();
    in_transaction_ = false;
    exec("ROLLBACK");
    if (writer_.owns_lock())
        writer_.unlock();
}

namespace {

// Each step brings the schema from version index to index + 1. "%PK%" becomes the
// auto-numbered key of the dialect; everything else is shared SQL.
const char* const migrations[] = {
    R"(
CREATE TABLE organizations (
    id %PK%,
    name TEXT NOT NULL,
    name_key TEXT NOT NULL UNIQUE,
    created_at BIGINT NOT NULL
);
CREATE TABLE users (
    id %PK%,
    username TEXT,
    username_key TEXT UNIQUE,
    email TEXT NOT NULL,
    email_key TEXT NOT NULL UNIQUE,
    nombre TEXT NOT NULL,
    password_hash TEXT NOT NULL,
    activo INTEGER NOT NULL DEFAULT 1,
    es_admin INTEGER NOT NULL DEFAULT 0,
    organization_id BIGINT REFERENCES organizations(id),
    created_at BIGINT NOT NULL
);
CREATE INDEX users_organization ON users(organization_id);
CREATE TABLE invitations (
    id %PK%,
    organization_id BIGINT NOT NULL REFERENCES organizations(id),
    email TEXT NOT NULL,
    invited_by BIGINT NOT NULL REFERENCES users(id),
    token_hash TEXT NOT NULL UNIQUE,
    created_at BIGINT NOT NULL,
    expires_at BIGINT NOT NULL
);
CREATE INDEX invitations_expiry ON invitations(expires_at);
CREATE TABLE sessions (
    token_hash TEXT PRIMARY KEY,
    user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at BIGINT NOT NULL,
    last_used_at BIGINT NOT NULL,
    expires_at BIGINT NOT NULL
);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE INDEX sessions_expiry ON sessions(expires_at);
CREATE TABLE login_attempts (
    id %PK%,
    scope TEXT NOT NULL,
    subject TEXT NOT NULL,
    at_us BIGINT NOT NULL
);
CREATE INDEX login_attempts_subject ON login_attempts(scope, subject, at_us);
CREATE INDEX login_attempts_age ON login_attempts(at_us);
CREATE TABLE shares (
    id %PK%,
    sender_id BIGINT NOT NULL REFERENCES users(id),
    receiver_id BIGINT NOT NULL REFERENCES users(id),
    widget_type TEXT NOT NULL,
    title TEXT NOT NULL,
    content TEXT NOT NULL,
    widget_data TEXT NOT NULL,
    permission TEXT NOT NULL,
    status TEXT NOT NULL,
    created_at BIGINT NOT NULL,
    updated_at BIGINT NOT NULL
);
CREATE INDEX shares_sender ON shares(sender_id, updated_at);
CREATE INDEX shares_receiver ON shares(receiver_id, updated_at);
CREATE TABLE sync_clock (
    id INTEGER PRIMARY KEY,
    value BIGINT NOT NULL
);
INSERT INTO sync_clock (id, value) VALUES (1, 0);
)",
    // The clock row moves to PostgreSQL's side below; SQLite keeps it (one writer anyway).
    "",
};

// Statements run after the shared script of the same step, on PostgreSQL only. Each is run
// whole: function bodies hold semicolons.
const std::vector<const char*> postgresql_steps[] = {
    {},
    {
        // Writers draw stamps from a sequence, which never makes them wait on each other. A
        // writer holds two transaction locks that a poll can read in pg_locks: one taken before
        // it draws (by its backend), one named by the stamp it drew. A poll reads the sequence
        // first and then the locks, so every stamp up to the value read is either committed
        // or held by a writer it sees; it answers the value just below the least of those.
        "CREATE SEQUENCE sync_stamp MINVALUE 1 CACHE 1",
        "SELECT setval('sync_stamp', GREATEST((SELECT value FROM sync_clock WHERE id = 1), 1))",
        R"(
CREATE FUNCTION sync_claim_stamp(now_us BIGINT) RETURNS BIGINT LANGUAGE plpgsql AS $$
DECLARE
    stamp BIGINT;
BEGIN
    PERFORM pg_advisory_xact_lock(7319002, pg_backend_pid());
    stamp := nextval('sync_stamp');
    -- Keeps stamps near the time. One writer moves the sequence forward, and only by more than
    -- the few values others can draw meanwhile, so it never goes back.
    IF stamp < now_us - 1000000 AND pg_try_advisory_xact_lock(7319003, 0) THEN
        IF (SELECT last_value FROM sync_stamp) < now_us - 1000000 THEN
            PERFORM setval('sync_stamp', now_us);
        END IF;
        stamp := nextval('sync_stamp');
    END IF;
    PERFORM pg_advisory_xact_lock(stamp);
    RETURN stamp;
END
$$)",
        R"(
CREATE FUNCTION sync_poll_state(user_id BIGINT, since BIGINT, OUT clock BIGINT,
                                OUT changed BOOLEAN) LANGUAGE plpgsql AS $$
DECLARE
    held BIGINT;
    drawing BOOLEAN;
    tries INTEGER := 0;
BEGIN
    SELECT last_value INTO clock FROM sync_stamp;
    LOOP
        SELECT bool_or(w.stamp IS NULL), min(w.stamp) INTO drawing, held
        FROM (SELECT pid, min(CASE WHEN objsubid = 1 THEN (classid::BIGINT << 32) | objid::BIGINT
                                   END) AS stamp,
                     bool_or(objsubid = 2 AND classid = 7319002 AND objid::BIGINT = pid) AS writer
              FROM pg_locks
              WHERE locktype = 'advisory' AND granted
                AND database = (SELECT oid FROM pg_database WHERE datname = current_database())
              GROUP BY pid) w
        WHERE w.writer;
        -- A writer between its two locks holds a stamp not known yet: it is a moment away.
        EXIT WHEN drawing IS NOT TRUE;
        tries := tries + 1;
        IF tries > 2000 THEN
            RAISE EXCEPTION 'a writer holds the sync clock too long';
        END IF;
        PERFORM pg_sleep(0.00005);
    END LOOP;
    IF held IS NOT NULL AND held - 1 < clock THEN
        clock := held - 1;
    END IF;
    -- A statement of its own, so that its snapshot holds every change up to the clock.
    changed := EXISTS (SELECT 1 FROM shares s WHERE s.sender_id = user_id AND s.updated_at > since)
            OR EXISTS (SELECT 1 FROM shares s WHERE s.receiver_id = user_id AND s.updated_at > since);
END
$$)",
    },
};
// migrate() uses one index for both arrays, so a new step needs an entry in each, even an empty
// one. Append steps at the end: a database already at version 2 never runs entries 0 and 1 again,
// and edits to them would reach only databases at a lower version.
static_assert(std::size(postgresql_steps) == std::size(migrations));

// Makes connection names unique; atomic because several threads may open connections at the same
// moment.
std::atomic<int> connection_counter{0};

} // namespace

// Runs everything in one transaction, so a failed step leaves the schema as it was. A new database
// starts at version 0, runs steps 0 and 1, and is then marked as version 2; one already at 2 runs
// no step.
bool Database::migrate(QString* error) {
    Connection conn(target_, "quorvel-migrate-" + QString::number(connection_counter++));
    if (!conn.open(error))
        return false;
    const bool pg = target_.dialect == Dialect::postgresql;
    // Copies the database's message before rolling back, because a failing ROLLBACK would
    // overwrite it.
    auto fail = [&](const QString& what) {
        *error = what + ": " + conn.last_error();
        conn.rollback();
        return false;
    };
    if (!conn.begin_write())
        return fail("cannot start the schema transaction");
    // Several server processes may start together against one PostgreSQL database.
    if (pg && !conn.run("SELECT pg_advisory_xact_lock(7319001)"))
        return fail("cannot lock the schema");
    // Comes after the lock, since concurrent CREATE TABLE IF NOT EXISTS can still collide on
    // PostgreSQL. A process that had to wait then reads the version left by the one before it.
    if (!conn.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"))
        return fail("cannot create the version table");
    QSqlQuery* q = conn.run("SELECT version FROM schema_version");
    if (!q)
        return fail("cannot read the schema version");
    // -1 stands for a table without a row, which is how a new database is told from one recorded
    // at version 0. The row inserted below is the one the final UPDATE changes.
    int version = -1;
    if (q->next())
        version = q->value(0).toInt();
    q->finish();
    if (version < 0) {
        if (!conn.run("INSERT INTO schema_version (version) VALUES (0)"))
            return fail("cannot write the schema version");
        version = 0;
    }
    const int latest = int(std::size(migrations));
    // Refuses a schema newer than the known steps instead of working on tables it does not know.
    // No SQL has failed here, so the message is built without fail().
    if (version > latest) {
        *error = QString("the database has schema version %1, newer than this server (%2)")
                     .arg(version)
                     .arg(latest);
        conn.rollback();
        return false;
    }
    const QString pk = pg ? "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"
                          : "INTEGER PRIMARY KEY AUTOINCREMENT";
    for (int step = version; step < latest; ++step) {
        const QString script = QString::fromUtf8(migrations[step]).replace("%PK%", pk);
        // A plain split with no SQL parsing: shared scripts must not have a semicolon inside a
        // literal, comment or function body. Such statements belong in postgresql_steps, whose
        // entries are sent whole.
        for (const QString& statement : script.split(';', Qt::SkipEmptyParts)) {
            // The line break after a script's last semicolon is left as a piece of its own, which
            // SkipEmptyParts does not drop.
            if (statement.trimmed().isEmpty())
                continue;
            if (!conn.exec(statement))
                return fail(QString("schema step %1 failed").arg(step + 1));
        }
        for (const char* statement : pg ? postgresql_steps[step] : std::vector<const char*>{})
            if (!conn.exec(QString::fromUtf8(statement)))
                return fail(QString("schema step %1 failed").arg(step + 1));
    }
    if (version != latest && !conn.run("UPDATE schema_version SET version = ?", {QVariant(latest)}))
        return fail("cannot write the schema version");
    if (!conn.commit())
        return fail("cannot commit the schema");
    return true;
}

namespace {
// Keyed by the Database's address, so several Database objects can be used in one thread. The
// entry owns the connection, which keeps creation, use and closing in the same thread, as Qt SQL
// requires.
thread_local std::unordered_map<const Database*, std::unique_ptr<Connection>> thread_connections;
}

// Affects only the calling thread and does nothing if it has no connection. Pointers obtained from
// connection() or run() on this thread are invalid afterwards.
void Database::close_connection() {
    thread_connections.erase(this);
}

// The pointer is owned by the map and stays valid until close_connection() or the end of the
// thread; callers must not delete it or hand it to another thread.
Connection* Database::connection() {
    auto& local = thread_connections;
    thread_local bool failed_before = false;
    if (auto found = local.find(this); found != local.end())
        return found->second.get();
    auto conn =
        std::make_unique<Connection>(target_, "quorvel-" + QString::number(connection_counter++));
    QString error;
    // A connection that fails to open is not stored, so the next call tries again. failed_before
    // limits the console to one message per thread while those attempts go on.
    if (!conn->open(&error)) {
        if (!failed_before)
            console_error("Cannot open the database: " + error);
        failed_before = true;
        return nullptr;
    }
    return (local[this] = std::move(conn)).get();
}

} // namespace quorvel::server
