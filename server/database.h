#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace quorvel::server {

enum class Dialect { sqlite, postgresql };

// Where the data lives: an SQLite file, or a PostgreSQL server given as postgresql://...
struct DbTarget {
    Dialect dialect = Dialect::sqlite;
    QString sqlite_path;
    QString host;
    int port = 5432;
    QString user;
    QString password;
    QString name;
    QString options; // libpq connection options such as sslmode=require

    static std::optional<DbTarget> parse(const QString& text, QString* error);
    // Printable description without credentials.
    QString describe() const;
};

// One open connection with its prepared statements. A Qt SQL connection may only be used by
// the thread that opened it, so every worker thread gets its own (see Database::connection).
class Connection {
public:
    Connection(const DbTarget& target, QString name);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool open(QString* error);
    Dialect dialect() const { return dialect_; }

    // Runs a cached prepared statement with positional values. The returned query stays valid
    // until the next call with the same SQL; callers read it and let it go.
    QSqlQuery* run(const char* sql, std::initializer_list<QVariant> values = {});
    // Plain statement for DDL and transaction control.
    bool exec(const QString& sql);

    // A write transaction; on SQLite it takes the write lock at once so that two writers
    // wait for each other instead of failing half-way.
    bool begin_write();
    bool commit();
    void rollback();

    QString last_error() const { return last_error_; }

private:
    QSqlDatabase db_;
    QString name_;
    Dialect dialect_;
    std::unordered_map<const char*, std::unique_ptr<QSqlQuery>> statements_;
    QString last_error_;
    bool in_transaction_ = false;
    std::unique_lock<std::mutex> writer_;
};

class Database {
public:
    explicit Database(DbTarget target) : target_(std::move(target)) {}

    const DbTarget& target() const { return target_; }
    // Creates the schema or brings it up to date; safe to run from several processes at once.
    bool migrate(QString* error);
    // The calling thread's connection, opened on first use; nullptr when it cannot be opened.
    Connection* connection();
    // Closes the calling thread's connection. Threads call it before they end: connections
    // left to thread exit would be torn down while the process may already be exiting.
    void close_connection();

private:
    DbTarget target_;
};

} // namespace quorvel::server
