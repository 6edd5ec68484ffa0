#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A PostgreSQL cluster of the test's own in a temporary folder, on a loopback port. As root
// the server binaries run as the postgres user, since they refuse to run as root.
class PgCluster {
public:
    ~PgCluster();
    bool start(QString* error);
    // A fresh, empty database on this cluster, as a postgresql:// address.
    QString create_database(QString* error);

private:
    bool run_tool(const QString& tool, const QStringList& args, QString* output);

    QString dir_;
    int port_ = 0;
    int databases_ = 0;
    bool started_ = false;
};

struct Reply {
    int status = 0;
    QByteArray body;
    QJsonObject json;
    bool is_json = false;
    bool success() const { return json.value("success").toBool(); }
    QString error() const { return json.value("error").toString(); }
};

using Form = QList<QPair<QString, QString>>;

// Which storage the tests of this executable run on: QUORVEL_TEST_BACKEND=postgresql selects
// a cluster started for the run; SQLite otherwise.
bool use_postgresql();
// A new empty database for one server: a file in dir, or a database on the shared cluster.
QString new_database(const QTemporaryDir& dir, QString* error);

// One real quorvel-server process on 127.0.0.1 with a port the system picks.
class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();

    QString db() const { return db_; }
    void set_db(const QString& db) { db_ = db; }
    // Runs the command line against the database (user add, org add ...); returns exit code.
    int run_cli(const QStringList& args, const QByteArray& input = {}, QByteArray* output = nullptr,
                QByteArray* errors = nullptr);
    // user add with a password on standard input; returns the new id or -1.
    qint64 add_user(const QString& email, const QString& name, const QString& password,
                    const QStringList& extra = {});

    bool start(const QStringList& extra_args = {}, const QProcessEnvironment& env = {});
    // Sends SIGTERM and waits; returns the exit code (-1 when it did not stop cleanly).
    int stop();
    int port() const { return port_; }
    // The most memory the running server has held so far (VmHWM), in KiB; -1 when unknown.
    qint64 peak_memory_kib() const;
    QByteArray console_output() const { return output_; }

    Reply post_json(const QJsonObject& body, const QByteArray& token = {},
                    const QMap<QByteArray, QByteArray>& headers = {});
    Reply post_raw(const QString& path, const QByteArray& body, const QByteArray& content_type,
                   const QMap<QByteArray, QByteArray>& headers = {});
    Reply post_form(const Form& fields, const QByteArray& token = {});
    Reply get(const QString& path);
    // Signs in and returns the session token, empty on failure.
    QByteArray login(const QString& user, const QString& password,
                     QJsonObject* user_record = nullptr);

private:
    Reply send(const QString& method, const QString& path, const QByteArray& body,
               const QMap<QByteArray, QByteArray>& headers);

    QTemporaryDir dir_;
    QString db_;
    std::unique_ptr<QProcess> process_;
    QByteArray output_;
    int port_ = 0;
    QNetworkAccessManager network_;
};

QString server_binary();
