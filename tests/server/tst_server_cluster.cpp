// Two quorvel-server processes on one PostgreSQL behind nginx terminating TLS, started by the
// deployment script: sign-in and a share between two users go through it while one process is
// killed in the middle.
#include "server_harness.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrlQuery>
#include <QtTest>
#include <csignal>

// Drives a two-process deployment from outside, over HTTPS only, as two users would. initTestCase
// runs the deployment script and keeps the KEY=value lines it prints in values_, from which later
// steps take the proxy's URL, its CA, the database and the pid of the first process. Requests pass
// through post, which blocks until the answer is in; sync and sign_in only shape bodies for it.
// The test method signs both users in and stores a share before it kills one process, so the later
// steps depend on what the remaining one can read. cleanup and cleanupTestCase report and tear
// down.
class TestServerCluster : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void share_survives_a_node_killed_midway();
    void cleanup();
    void cleanupTestCase();

private:
    QJsonObject post(const QString& path, const QByteArray& body, const QByteArray& type,
                     const QByteArray& token = {});
    QJsonObject sync(const QByteArray& token, const QList<QPair<QString, QString>>& fields);
    QByteArray sign_in(const QString& login, const QString& password, qint64* id);
    qint64 add_user(const QString& email, const QString& name);

    QTemporaryDir dir_;
    // Set only after the check for installed programs, because cleanupTestCase takes an empty
    // script_ to mean that nothing was started.
    QString script_;
    QMap<QString, QString> values_;
    QNetworkAccessManager network_;
    QSslConfiguration tls_;
};

void TestServerCluster::initTestCase() {
    if (QStandardPaths::findExecutable("nginx", {"/usr/sbin", "/usr/bin"}).isEmpty() ||
        !QFile::exists("/usr/lib/postgresql/15/bin/initdb"))
        QSKIP("nginx or PostgreSQL 15 is not installed (./test installs both)");
    script_ = QStringLiteral(QUORVEL_SOURCE_DIR "/server/deploy/two-nodes.sh");
    QProcess start;
    // Errors of the script land in the same text as its values, so a failed QVERIFY2 below shows
    // both.
    start.setProcessChannelMode(QProcess::MergedChannels);
    start.start("bash", {script_, "start", dir_.path(), QFileInfo(server_binary()).path()});
    QVERIFY(start.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(start.readAll());
    QVERIFY2(start.exitCode() == 0, qPrintable(output));
    // Only the first '=' splits a line: "DB=a=b" gives the key DB and the value "a=b", so a value
    // may hold further '=' signs. Lines without '=' are progress text and are passed over.
    for (const QString& line : output.split('\n'))
        if (line.contains('='))
            values_.insert(line.section('=', 0, 0), line.section('=', 1));
    QVERIFY2(values_.value("URL").startsWith("https://"), qPrintable(output));
    const auto ca = QSslCertificate::fromPath(values_.value("CA"));
    QVERIFY(!ca.isEmpty());
    // The script's CA replaces the default ones for requests that use tls_. Certificate checks
    // stay on, so a proxy showing a certificate from another issuer fails the request.
    tls_ = QSslConfiguration::defaultConfiguration();
    tls_.setCaCertificates(ca);
}

// A failure on a loaded machine is read from the logs of the nodes and the proxy.
void TestServerCluster::cleanup() {
    // Qt Test calls this after each test method, while the nodes are still up and their logs are
    // in dir_. The last 4000 bytes of each file are printed.
    if (!QTest::currentTestFailed())
        return;
    for (const QString& name : QDir(dir_.path()).entryList({"*.log", "log"}, QDir::Files)) {
        QFile log(dir_.filePath(name));
        if (log.open(QIODevice::ReadOnly))
            qWarning("--- %s ---\n%s", qPrintable(name), log.readAll().right(4000).constData());
    }
}

void TestServerCluster::cleanupTestCase() {
    // Qt Test runs this even when initTestCase skipped or failed. A start that failed halfway has
    // set script_ already, so whatever it left running is stopped too. It must happen before dir_
    // is destroyed, as the script is handed that directory again.
    if (script_.isEmpty())
        return;
    QProcess stop;
    stop.start("bash", {script_, "stop", dir_.path()});
    stop.waitForFinished(60000);
}

QJsonObject TestServerCluster::post(const QString& path, const QByteArray& body,
                                    const QByteArray& type, const QByteArray& token) {
    QNetworkRequest request(QUrl(values_.value("URL") + path));
    request.setSslConfiguration(tls_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, type);
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token);
    // The event loop below has no time limit of its own. A stalled transfer is aborted after 30 s,
    // which emits finished and lets the loop quit.
    request.setTransferTimeout(30000);
    QNetworkReply* reply = network_.post(request, body);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    if (reply->error() != QNetworkReply::NoError)
        qWarning("request failed: %s", qPrintable(reply->errorString()));
    // A failed request or a body that is not JSON becomes an empty object, so callers see missing
    // values, such as success false or no items, and need no separate error path.
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

QJsonObject TestServerCluster::sync(const QByteArray& token,
                                    const QList<QPair<QString, QString>>& fields) {
    QUrlQuery form;
    for (const auto& [key, value] : fields)
        form.addQueryItem(key, QString(value).replace('+', "%2B"));
    return post("/api.sync.php", form.toString(QUrl::FullyEncoded).toUtf8(),
                "application/x-www-form-urlencoded", token);
}

// Returns 1 for success and -1 for failure, not the new user's id; the ids come from sign_in. The
// command reads the password from standard input, so the channel is closed after the line to end
// that input.
qint64 TestServerCluster::add_user(const QString& email, const QString& name) {
    QProcess cli;
    cli.start(server_binary(), {"--db", values_.value("DB"), "user", "add", email, "--name", name});
    cli.write("cluster-password-1\n");
    cli.closeWriteChannel();
    cli.waitForFinished(30000);
    return cli.exitCode() == 0 ? 1 : -1;
}

QByteArray TestServerCluster::sign_in(const QString& login, const QString& password, qint64* id) {
    const QJsonObject answer =
        post("/oauth2/api.v2.php",
             QJsonDocument(
                 QJsonObject{{"action", "login"}, {"usuario", login}, {"contrasena", password}})
                 .toJson(QJsonDocument::Compact),
             "application/json");
    *id = answer.value("user").toObject().value("id").toInteger();
    return answer.value("token").toString().toUtf8();
}

void TestServerCluster::share_survives_a_node_killed_midway() {
    QVERIFY(add_user("ana@example.com", "Ana") > 0);
    QVERIFY(add_user("ben@example.com", "Ben") > 0);
    qint64 ana = 0;
    qint64 ben = 0;
    const QByteArray ana_token = sign_in("ana@example.com", "cluster-password-1", &ana);
    const QByteArray ben_token = sign_in("ben@example.com", "cluster-password-1", &ben);
    QVERIFY(!ana_token.isEmpty() && !ben_token.isEmpty());

    const QJsonObject shared = sync(ana_token, {{"action", "share_widget"},
                                                {"sender_id", QString::number(ana)},
                                                {"receiver_email", "ben@example.com"},
                                                {"widget_type", "postit"},
                                                {"title", "Plan"},
                                                {"content", "<p>first</p>"},
                                                {"widget_data", R"({"title":"Plan"})"},
                                                {"permission", "edit"}});
    QVERIFY2(shared.value("success").toBool(), QJsonDocument(shared).toJson().constData());
    const QString share_id = QString::number(shared.value("share_id").toInteger());

    // One node goes away for good; the other carries on with the same sessions and shares.
    QVERIFY(::kill(values_.value("SERVER1_PID").toInt(), SIGKILL) == 0);

    // A last_sync older than any share makes a poll return the share whatever the time of its last
    // change.
    const QString old = "2000-01-01 00:00:00";
    bool pending_seen = false;
    // Up to four polls, since one may still fail on its way to the dead node; a failed one has no
    // items and leaves pending_seen false. The answer and the edit further down get a single
    // attempt each.
    for (int i = 0; i < 4 && !pending_seen; ++i) {
        const QJsonObject poll = sync(ben_token, {{"action", "check_all_updates"},
                                                  {"user_id", QString::number(ben)},
                                                  {"last_sync", old}});
        for (const QJsonValue& item : poll.value("items").toArray())
            pending_seen |= QString::number(item.toObject().value("id").toInteger()) == share_id &&
                            item.toObject().value("status").toString() == "pending";
    }
    QVERIFY(pending_seen);
    QVERIFY(sync(ben_token, {{"action", "respond_to_share"},
                             {"user_id", QString::number(ben)},
                             {"share_id", share_id},
                             {"status", "accepted"}})
                .value("success")
                .toBool());
    QVERIFY(sync(ana_token, {{"action", "update_shared_widget"},
                             {"user_id", QString::number(ana)},
                             {"share_id", share_id},
                             {"content", "<p>second</p>"},
                             {"widget_data", R"({"title":"Plan"})"}})
                .value("success")
                .toBool());
    const QJsonObject seen = sync(
        ben_token,
        {{"action", "check_all_updates"}, {"user_id", QString::number(ben)}, {"last_sync", old}});
    // Stays empty if the share is not in the list, so the comparison fails for a lost share as
    // well as for old content.
    QString content;
    for (const QJsonValue& item : seen.value("items").toArray())
        if (QString::number(item.toObject().value("id").toInteger()) == share_id)
            content = item.toObject().value("content").toString();
    QCOMPARE(content, QString("<p>second</p>"));
}

QTEST_GUILESS_MAIN(TestServerCluster)
#include "tst_server_cluster.moc"
