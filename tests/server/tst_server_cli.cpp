// The administration command line and the life of the server process.
#include "server_harness.h"

#include <QFile>
#include <QtTest>

// Each test makes a ServerProcess of its own, and a test with rows makes one per row, so no order
// between the tests is needed. Commands run through run_cli, which gives the exit code, and the
// results are then checked with "user list" or by signing in to the started server.
class TestServerCli : public QObject {
    Q_OBJECT

private slots:
    void user_add_reads_the_password_from_stdin();
    void user_add_refusals_data();
    void user_add_refusals();
    void org_add_makes_the_admin();
    void org_add_refusals_data();
    void org_add_refusals();
    void data_survives_a_restart();
    void sigterm_stops_cleanly();
    void bad_command_lines_data();
    void bad_command_lines();
};

void TestServerCli::user_add_reads_the_password_from_stdin() {
    ServerProcess server;
    QByteArray out;
    QByteArray err;
    // The password is the input line, so it does not appear among the arguments. The newline ends
    // the line and is not part of the password, as the last check of this test shows.
    QCOMPARE(server.run_cli({"user", "add", "Ann@Example.com", "--name", "Ann Smith", "--username",
                             "ann", "--admin"},
                            "correct horse battery\n", &out, &err),
             0);
    QVERIFY(out.contains("Ann@Example.com"));
    QVERIFY(!out.contains("correct horse") && !err.contains("correct horse"));
    QCOMPARE(server.run_cli({"user", "list"}, {}, &out), 0);
    QVERIFY(out.contains("Ann Smith"));
    QVERIFY(out.contains("ann"));
    QVERIFY(!out.contains("argon2"));
    // The file keeps an argon2id hash, never the password itself.
    QFile file(server.db());
    // With PostgreSQL there is no database file to open, and the else branch accepts the failure
    // in that case alone. With a file, the group and others must have no right to read it: mode
    // 0600 passes, 0640 does not.
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains("correct horse battery"));
        QCOMPARE(file.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    } else {
        QVERIFY(use_postgresql());
    }
    QVERIFY(server.start());
    QJsonObject user;
    QVERIFY(!server.login("ann", "correct horse battery", &user).isEmpty());
    QCOMPARE(user.value("es_admin").toInt(), 1);
    // The same text with its newline must fail, otherwise the newline would have been stored with
    // the password.
    QVERIFY(server.login("ann", "correct horse battery\n").isEmpty());
}

void TestServerCli::user_add_refusals_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    // Each row spoils one thing in a command that would otherwise work. The first two clash with
    // the user that the test adds beforehand and differ from it just in capitals. "password-22"
    // has the same length as the accepted "password-11", so its length is not the reason for a
    // refusal.
    QTest::newRow("same address, other capitals")
        << QStringList{"user", "add", "FIRST@example.com", "--name", "X"}
        << QByteArray("password-22\n");
    QTest::newRow("same user name")
        << QStringList{"user", "add", "other@example.com", "--name", "X", "--username", "First"}
        << QByteArray("password-22\n");
    QTest::newRow("short password")
        << QStringList{"user", "add", "new@example.com", "--name", "X"} << QByteArray("short\n");
    QTest::newRow("no password") << QStringList{"user", "add", "new@example.com", "--name", "X"}
                                 << QByteArray();
    QTest::newRow("no name") << QStringList{"user", "add", "new@example.com"}
                             << QByteArray("password-22\n");
    QTest::newRow("not an address") << QStringList{"user", "add", "new-example.com", "--name", "X"}
                                    << QByteArray("password-22\n");
    QTest::newRow("unknown organisation")
        << QStringList{"user", "add", "new@example.com", "--name", "X", "--org", "Nope"}
        << QByteArray("password-22\n");
}

void TestServerCli::user_add_refusals() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    ServerProcess server;
    QVERIFY(server.add_user("first@example.com", "First", "password-11", {"--username", "first"}) >
            0);
    QVERIFY(server.run_cli(args, input) != 0);
    QByteArray out;
    QCOMPARE(server.run_cli({"user", "list"}, {}, &out), 0);
    // Two lines mean that the refused command left nothing behind. This matters for the row
    // "unknown organisation", where the user's own details are fine and must still not be stored.
    QCOMPARE(out.count('\n'), 2); // the heading and the first user
}

void TestServerCli::org_add_makes_the_admin() {
    ServerProcess server;
    QVERIFY(server.add_user("boss@example.com", "Boss", "password-11") > 0);
    QByteArray out;
    QCOMPARE(server.run_cli({"org", "add", "Acme Corp", "--admin", "BOSS@example.com"}, {}, &out),
             0);
    QVERIFY(out.contains("Acme Corp"));
    QVERIFY(server.add_user("worker@example.com", "Worker", "password-11", {"--org", "acme corp"}) >
            0);
    QVERIFY(server.start());
    QJsonObject boss;
    const QByteArray token = server.login("boss@example.com", "password-11", &boss);
    QCOMPARE(boss.value("es_admin").toInt(), 1);
    QCOMPARE(boss.value("organizacion_nombre").toString(), QString("Acme Corp"));
    const Reply members = server.post_json(
        {{"action", "get_organization_users"}, {"organization_id", boss.value("organizacion_id")}},
        token);
    QVERIFY(members.success());
    // Boss and worker: naming the admin makes him a member too.
    QCOMPARE(members.json.value("users").toArray().size(), 2);
}

void TestServerCli::org_add_refusals_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown admin")
        << QStringList{"org", "add", "New", "--admin", "who@example.com"};
    QTest::newRow("no admin") << QStringList{"org", "add", "New"};
    // Differs from the organisation "Taken", which the test creates first, in capitals alone.
    QTest::newRow("name taken") << QStringList{"org", "add", "TAKEN", "--admin",
                                               "boss@example.com"};
}

void TestServerCli::org_add_refusals() {
    QFETCH(QStringList, args);
    ServerProcess server;
    QVERIFY(server.add_user("boss@example.com", "Boss", "password-11") > 0);
    QCOMPARE(server.run_cli({"org", "add", "Taken", "--admin", "boss@example.com"}), 0);
    QVERIFY(server.run_cli(args) != 0);
}

void TestServerCli::data_survives_a_restart() {
    ServerProcess server;
    QVERIFY(server.add_user("keep@example.com", "Keep", "password-11") > 0);
    QVERIFY(server.start());
    // There is no second sign-in after the restart. The token from the first run has to work, so
    // sessions must be kept in the database and not in the memory of the process.
    const QByteArray token = server.login("keep@example.com", "password-11");
    QVERIFY(!token.isEmpty());
    QCOMPARE(server.stop(), 0);
    // Starting again finds the schema in place and the session still valid.
    QVERIFY(server.start());
    const Reply info =
        server.post_json({{"action", "get_user_info"}, {"email", "keep@example.com"}}, token);
    QVERIFY2(info.success(), info.body.constData());
    QCOMPARE(server.stop(), 0);
}

void TestServerCli::sigterm_stops_cleanly() {
    ServerProcess server;
    QVERIFY(server.start());
    QVERIFY(server.post_json({{"action", "check_connection"}}).success());
    QCOMPARE(server.stop(), 0);
    // The exit code 0 and this word together show that the server ended by its own closing steps
    // and was not simply killed.
    QVERIFY(server.console_output().contains("stopped"));
}

void TestServerCli::bad_command_lines_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown command") << QStringList{"user", "delete", "a@b.com"};
    QTest::newRow("unknown option") << QStringList{"--frobnicate"};
    QTest::newRow("listen without port") << QStringList{"--listen", "127.0.0.1"};
    QTest::newRow("certificate without key") << QStringList{"--tls-cert", "/nonexistent"};
    // Three is refused because the sign-in window counts down ten attempts, and a lower limit
    // would block a user before that count ends.
    QTest::newRow("too few sign-in attempts") << QStringList{"--login-limit-account", "3"};
}

void TestServerCli::bad_command_lines() {
    QFETCH(QStringList, args);
    ServerProcess server;
    QByteArray err;
    // Several rows hold options for the server itself, so the process must end with an error
    // instead of starting to listen. The reason has to be on the error output.
    QVERIFY(server.run_cli(args, {}, nullptr, &err) != 0);
    QVERIFY(!err.isEmpty());
}

QTEST_GUILESS_MAIN(TestServerCli)
#include "tst_server_cli.moc"
