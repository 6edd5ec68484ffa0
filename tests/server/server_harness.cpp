#include "server_harness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <csignal>
#include <unistd.h>

namespace {

const QString pg_bin = "/usr/lib/postgresql/15/bin/";

// Port 0 lets the system choose. The probe closes on return, so another process can take the port
// before it is used; PgCluster::start therefore tries several times.
int free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// For example, "a+b c" becomes "a%2Bb%20c".
QString form_encode(const QString& text) {
    // Form encoding: everything but unreserved characters as %XX, so '+' stays a plus.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

} // namespace

QString server_binary() {
    return QStringLiteral(QUORVEL_SERVER_BINARY);
}

PgCluster::~PgCluster() {
    // The server must be down before its folder is removed. Immediate mode skips the orderly
    // shutdown, which is fine for data about to be deleted.
    if (started_) {
        QString ignored;
        run_tool("pg_ctl", {"-D", dir_ + "/data", "-m", "immediate", "-w", "stop"}, &ignored);
    }
    // An empty path would mean the current directory, so this check keeps a cluster that was never
    // started from deleting it. A failed start has set the path and is cleaned up here.
    if (!dir_.isEmpty())
        QDir(dir_).removeRecursively();
}

bool PgCluster::run_tool(const QString& tool, const QStringList& args, QString* output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The tools may run as the postgres user, who might not be able to enter the directory the
    // tests were started from.
    process.setWorkingDirectory(dir_);
    if (geteuid() == 0)
        process.start("runuser", QStringList{"-u", "postgres", "--", pg_bin + tool} + args);
    else
        process.start(pg_bin + tool, args);
    if (!process.waitForFinished(60000)) {
        // The second wait lets the killed process end before the QProcess object is destroyed.
        process.kill();
        process.waitForFinished();
        *output = tool + " did not finish";
        return false;
    }
    *output = QString::fromLocal8Bit(process.readAll());
    // A crash counts as failure as well as a non-zero exit code; in both cases the output holds
    // the tool's own messages.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool PgCluster::start(QString* error) {
    if (!QFile::exists(pg_bin + "initdb") || !QFile::exists(pg_bin + "pg_ctl")) {
        *error = "PostgreSQL 15 is not installed in " + pg_bin + " (./test installs it)";
        return false;
    }
    // As root the folder is handed to the postgres user, who must be able to reach it: /tmp
    // rather than a TMPDIR that may sit under root's home.
    const QString base = geteuid() == 0 ? QString("/tmp") : QDir::tempPath();
    // Process id and object address keep live clusters apart. A folder left behind under the same
    // name is removed first, since initdb needs an empty data directory.
    dir_ = base + QString("/quorvel-pg-%1-%2").arg(getpid()).arg(quintptr(this));
    QDir(dir_).removeRecursively();
    if (!QDir().mkpath(dir_)) {
        *error = "cannot create " + dir_;
        return false;
    }
    // initdb will run as postgres and has to create the data folder inside this one.
    if (geteuid() == 0) {
        QProcess chown;
        chown.start("chown", {"postgres:postgres", dir_});
        chown.waitForFinished();
    }
    QString output;
    if (!run_tool(
            "initdb",
            {"-D", dir_ + "/data", "-U", "postgres", "--auth=trust", "-E", "UTF8", "--no-sync"},
            &output)) {
        *error = "initdb failed: " + output;
        return false;
    }
    // Each round picks a new port, because the previous one may have been taken in the meantime.
    // Five failures end the attempt.
    for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
        port_ = free_port();
        // The socket goes into the cluster's own folder, so no access to the system's socket
        // directory is needed. Turning fsync off trades crash safety for speed, which suits
        // throwaway data.
        const QString options = QString("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                                        "-c max_connections=300")
                                    .arg(port_)
                                    .arg(dir_);
        // With -w the call returns once the server accepts connections, so databases can be
        // created right away.
        started_ = run_tool(
            "pg_ctl",
            {"-D", dir_ + "/data", "-l", dir_ + "/log", "-o", options, "-w", "-t", "60", "start"},
            &output);
    }
    if (!started_) {
        // The server's own reason for failing is in its log file, not in the output of pg_ctl.
        QFile log(dir_ + "/log");
        log.open(QIODevice::ReadOnly);
        *error = "postgres did not start: " + output + QString::fromLocal8Bit(log.readAll());
    }
    return started_;
}

QString PgCluster::create_database(QString* error) {
    // The counter makes names unique within the cluster: quorvel_test_1, then quorvel_test_2.
    const QString name = QString("quorvel_test_%1").arg(++databases_);
    QString output;
    if (!run_tool("createdb",
                  {"-h", "127.0.0.1", "-p", QString::number(port_), "-U", "postgres", name},
                  &output)) {
        *error = "createdb failed: " + output;
        return {};
    }
    // No password is needed in the address, because the cluster was set up with trust
    // authentication.
    return QString("postgresql://postgres@127.0.0.1:%1/%2").arg(port_).arg(name);
}

bool use_postgresql() {
    return qEnvironmentVariable("QUORVEL_TEST_BACKEND") == "postgresql";
}

QString new_database(const QTemporaryDir& dir, QString* error) {
    if (!use_postgresql()) {
        // Shared by all callers, so two databases in the same folder get different files. Only the
        // path is made here, not the file.
        static int counter = 0;
        return dir.filePath(QString("quorvel-%1.db").arg(++counter));
    }
    // One cluster for the whole test executable, stopped when it exits.
    static PgCluster* cluster = nullptr;
    static QString start_error;
    // A failed start is remembered through its error text: later calls return the same error
    // instead of trying again.
    if (!cluster && start_error.isEmpty()) {
        auto* fresh = new PgCluster;
        if (fresh->start(&start_error)) {
            cluster = fresh;
            // The pointer itself is never deleted by static destruction, so without this handler
            // the PostgreSQL server would outlive the tests.
            std::atexit([] {
                delete cluster;
                cluster = nullptr;
            });
        } else {
            delete fresh;
        }
    }
    if (!cluster) {
        *error = start_error;
        return {};
    }
    return cluster->create_database(error);
}

ServerProcess::ServerProcess() {
    QString error;
    db_ = new_database(dir_, &error);
    // A constructor cannot return the error, so db_ stays empty and start() then refuses to run.
    if (db_.isEmpty())
        qWarning("%s", qPrintable(error));
}

ServerProcess::~ServerProcess() {
    // Runs before the members are destroyed, so the server has stopped using its files when dir_
    // removes them.
    stop();
}

// Returns -1 when the program does not start, does not finish within 60 s or crashes. Output and
// errors are dropped where the pointer is null.
int ServerProcess::run_cli(const QStringList& args, const QByteArray& input, QByteArray* output,
                           QByteArray* errors) {
    QProcess cli;
    cli.start(server_binary(), QStringList{"--db", db_} + args);
    if (!cli.waitForStarted(10000))
        return -1;
    cli.write(input);
    // Signals end of input, without which a command reading standard input to its end would wait
    // forever.
    cli.closeWriteChannel();
    if (!cli.waitForFinished(60000)) {
        cli.kill();
        cli.waitForFinished();
        return -1;
    }
    if (output)
        *output = cli.readAllStandardOutput();
    if (errors)
        *errors = cli.readAllStandardError();
    return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
}

qint64 ServerProcess::add_user(const QString& email, const QString& name, const QString& password,
                               const QStringList& extra) {
    QByteArray out;
    if (run_cli(QStringList{"user", "add", email, "--name", name} + extra, password.toUtf8() + "\n",
                &out) != 0)
        return -1;
    // The id is taken from the printed text, so "Created user 7" gives 7. Changing that message in
    // the server breaks this method.
    const auto match = QRegularExpression("Created user (\\d+)").match(QString::fromUtf8(out));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

bool ServerProcess::start(const QStringList& extra_args, const QProcessEnvironment& env) {
    if (db_.isEmpty())
        return false;
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // A non-empty environment replaces the inherited one entirely, so callers who only want to add
    // a variable must start from the system environment.
    if (!env.isEmpty())
        process_->setProcessEnvironment(env);
    process_->start(server_binary(),
                    QStringList{"--db", db_, "--listen", "127.0.0.1:0"} + extra_args);
    if (!process_->waitForStarted(10000))
        return false;
    const QRegularExpression listening("listening on https?://127\\.0\\.0\\.1:(\\d+)");
    QDeadlineTimer deadline(30000);
    const qsizetype earlier = output_.size(); // an earlier run's lines stay, but do not count
    while (!deadline.hasExpired()) {
        process_->waitForReadyRead(200);
        output_ += process_->readAll();
        // Searches all text of this run rather than the latest piece, since a line can arrive in
        // two reads.
        const auto match = listening.match(QString::fromUtf8(output_.mid(earlier)));
        if (match.hasMatch()) {
            port_ = match.captured(1).toInt();
            return true;
        }
        // A server that has already exited will print nothing more, so the rest of the 30 s is not
        // waited out.
        if (process_->state() == QProcess::NotRunning)
            break;
    }
    qWarning("server did not start: %s", output_.constData());
    return false;
}

qint64 ServerProcess::peak_memory_kib() const {
    if (!process_ || process_->state() != QProcess::Running)
        return -1;
    QFile status(QStringLiteral("/proc/%1/status").arg(process_->processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

int ServerProcess::stop() {
    // Stopping again returns the exit code of the finished process; -1 here means it was never
    // started.
    if (!process_ || process_->state() == QProcess::NotRunning)
        return process_ ? process_->exitCode() : -1;
    ::kill(pid_t(process_->processId()), SIGTERM);
    if (!process_->waitForFinished(20000)) {
        process_->kill();
        process_->waitForFinished();
        return -1;
    }
    // Collects what the server printed while shutting down, so console_output() includes it.
    output_ += process_->readAll();
    return process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
}

Reply ServerProcess::send(const QString& method, const QString& path, const QByteArray& body,
                          const QMap<QByteArray, QByteArray>& headers) {
    QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1%2").arg(port_).arg(path)));
    for (auto it = headers.begin(); it != headers.end(); ++it)
        request.setRawHeader(it.key(), it.value());
    request.setTransferTimeout(20000);
    // Any method other than "GET" is sent as a POST.
    QNetworkReply* reply = method == "GET" ? network_.get(request) : network_.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A backstop 5 s beyond the transfer time-out, so that the local loop ends even if finished
    // never arrives.
    QTimer::singleShot(25000, &loop, &QEventLoop::quit);
    loop.exec();
    Reply out;
    // Without an HTTP answer the attribute is invalid and converts to 0, which tells a transport
    // failure from a server error.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    QJsonParseError parse_error;
    const auto doc = QJsonDocument::fromJson(out.body, &parse_error);
    // Valid JSON that is not an object, such as an array, does not count; json is then an empty
    // object.
    out.is_json = parse_error.error == QJsonParseError::NoError && doc.isObject();
    out.json = doc.object();
    reply->deleteLater();
    return out;
}

Reply ServerProcess::post_raw(const QString& path, const QByteArray& body,
                              const QByteArray& content_type,
                              const QMap<QByteArray, QByteArray>& headers) {
    auto all = headers;
    // Replaces a Content-Type passed in headers under the same spelling.
    all.insert("Content-Type", content_type);
    return send("POST", path, body, all);
}

Reply ServerProcess::post_json(const QJsonObject& body, const QByteArray& token,
                               const QMap<QByteArray, QByteArray>& headers) {
    auto all = headers;
    if (!token.isEmpty())
        all.insert("Authorization", "Bearer " + token);
    return post_raw("/oauth2/api.v2.php", QJsonDocument(body).toJson(QJsonDocument::Compact),
                    "application/json", all);
}

Reply ServerProcess::post_form(const Form& fields, const QByteArray& token) {
    QStringList parts;
    // Fields keep their order, and repeated names are sent repeatedly, because Form is a list of
    // pairs and not a map.
    for (const auto& [key, value] : fields)
        parts << form_encode(key) + '=' + form_encode(value);
    QMap<QByteArray, QByteArray> headers;
    if (!token.isEmpty())
        headers.insert("Authorization", "Bearer " + token);
    return post_raw("/api.sync.php", parts.join('&').toUtf8(), "application/x-www-form-urlencoded",
                    headers);
}

Reply ServerProcess::get(const QString& path) {
    return send("GET", path, {}, {});
}

QByteArray ServerProcess::login(const QString& user, const QString& password,
                                QJsonObject* user_record) {
    const Reply reply =
        post_json({{"action", "login"}, {"usuario", user}, {"contrasena", password}});
    // On a refused login this sets an empty object, so the caller does not keep an earlier record.
    if (user_record)
        *user_record = reply.json.value("user").toObject();
    return reply.json.value("token").toString().toUtf8();
}
