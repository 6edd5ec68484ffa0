// The team dialog against a real quorvel-server (members, invitations, refusals) and against a
// scripted one (what is sent).
#include "foundation/config_manager.h"
#include "net/team_dialog.h"
#include "platform/secrets.h"
#include "scripted_http_server.h"
#include "scripted_prompts.h"
#include "server_harness.h"
#include "test_env.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

class TestTeamDialog : public QObject {
    Q_OBJECT
    TestEnvironment env;
    ServerProcess server;
    qint64 alice = 0;
    qint64 acme = 0;

    QString endpoint() const {
        return QString("http://127.0.0.1:%1/oauth2/api.v2.php").arg(server.port());
    }

    // Signs in as the session of this profile would be after the login window.
    void sign_in(const QString& login, const QString& password) {
        QJsonObject user;
        const QByteArray token = server.login(login, password, &user);
        QVERIFY(!token.isEmpty());
        set_current_session_token(QString::fromLatin1(token));
        auto session = get_settings();
        session->setValue("user_id", QString::number(user.value("id").toInteger()));
        session->setValue("organizacion_id",
                          QString::number(user.value("organizacion_id").toInteger()));
        session->sync();
    }

    static QStringList row(QTableWidget* table, int r) {
        QStringList out;
        for (int c = 0; c < table->columnCount(); ++c)
            out << table->item(r, c)->text();
        return out;
    }

private slots:
    void initTestCase() {
        alice = server.add_user("alice@example.com", "Alice", "alice-password-1");
        QCOMPARE(server.run_cli({"org", "add", "Acme", "--admin", "alice@example.com"}), 0);
        QVERIFY(server.add_user("bob@example.com", "Bob", "bob-password-1", {"--org", "Acme"}) > 0);
        QVERIFY(server.start());
        QJsonObject user;
        QVERIFY(!server.login("alice@example.com", "alice-password-1", &user).isEmpty());
        acme = user.value("organizacion_id").toInteger();
    }

    void admin_sees_members_in_order() {
        sign_in("alice@example.com", "alice-password-1");
        ScriptedPrompts prompts;
        TeamDialog dialog(endpoint(), QString());
        QCOMPARE(dialog.windowTitle(), QString("Manage Team"));
        QCOMPARE(dialog.size(), QSize(600, 500));
        QTRY_COMPARE(dialog.table()->rowCount(), 2);
        QCOMPARE(row(dialog.table(), 0), QStringList({"Alice", "alice@example.com", "Admin"}));
        QCOMPARE(row(dialog.table(), 1), QStringList({"Bob", "bob@example.com", "Member"}));
        QCOMPARE(dialog.table()->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(prompts.asked.isEmpty());
    }

    void member_is_told_the_service_refusal() {
        sign_in("bob@example.com", "bob-password-1");
        ScriptedPrompts prompts;
        TeamDialog dialog(endpoint(), QString());
        QTRY_COMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].kind, QString("warning"));
        QCOMPARE(prompts.asked[0].title, QString("Error"));
        QCOMPARE(prompts.asked[0].text, QString("Only organization administrators can do this"));
        QCOMPARE(dialog.table()->rowCount(), 0);
    }

    void invitation_puts_the_link_on_the_clipboard() {
        sign_in("alice@example.com", "alice-password-1");
        ScriptedPrompts prompts;
        TeamDialog dialog(endpoint(), QString());
        QTRY_COMPARE(dialog.table()->rowCount(), 2);
        dialog.email_field()->setText("  carol@example.com ");
        QTest::mouseClick(dialog.invite_button(), Qt::LeftButton);
        QCOMPARE(dialog.invite_button()->text(), QString("Sending..."));
        QVERIFY(!dialog.invite_button()->isEnabled());
        QTRY_COMPARE(prompts.asked.size(), 1);
        const QString link = QGuiApplication::clipboard()->text();
        QVERIFY2(link.startsWith(
                     QString("http://127.0.0.1:%1/site/register?invite=").arg(server.port())),
                 qPrintable(link));
        QCOMPARE(prompts.asked[0].kind, QString("information"));
        QCOMPARE(prompts.asked[0].title, QString("Invite Sent"));
        QCOMPARE(prompts.asked[0].text, "Invitation created successfully!\n\nLink copied to "
                                        "clipboard:\n" +
                                            link);
        QVERIFY(dialog.email_field()->text().isEmpty());
        QCOMPARE(dialog.invite_button()->text(), QString("Invite User"));
        QVERIFY(dialog.invite_button()->isEnabled());
    }

    void failed_invitation_keeps_the_address() {
        sign_in("alice@example.com", "alice-password-1");
        ScriptedPrompts prompts;
        TeamDialog dialog(endpoint(), QString());
        dialog.email_field()->setText("not-an-address");
        dialog.invite_user();
        QTRY_COMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].title, QString("Error"));
        QCOMPARE(prompts.asked[0].text, QString("Invalid email address"));
        QCOMPARE(dialog.email_field()->text(), QString("not-an-address"));
        QVERIFY(dialog.invite_button()->isEnabled());
    }

    void empty_address_sends_nothing() {
        sign_in("alice@example.com", "alice-password-1");
        TeamDialog dialog(endpoint(), QString());
        dialog.email_field()->setText("   ");
        dialog.invite_user();
        QVERIFY(!dialog.invite_worker());
        QCOMPARE(dialog.invite_button()->text(), QString("Invite User"));
    }

    void connection_error_is_shown_on_invite() {
        ScriptedHttpServer script([](const ScriptedHttpServer::Request&) {
            return ScriptedHttpServer::Reply{503, "down"};
        });
        get_settings()->setValue("organizacion_id", "7");
        ScriptedPrompts prompts;
        TeamDialog dialog(script.base_url() + "/oauth2/api.v2.php", "team-key");
        QTRY_COMPARE(script.requests.size(), 1);
        dialog.email_field()->setText("x@example.com");
        dialog.invite_user();
        QTRY_COMPARE(prompts.asked.size(), 1);
        // The failed member list was only logged.
        QCOMPARE(prompts.asked[0].text, QString("Connection error: HTTP Error 503"));
        QCOMPARE(dialog.email_field()->text(), QString("x@example.com"));
    }

    void what_is_sent_data() {
        QTest::addColumn<QString>("organization");
        QTest::addColumn<int>("requests");
        QTest::newRow("no organisation") << QString() << 0;
        QTest::newRow("zero is sent as it is") << "0" << 1;
        QTest::newRow("an organisation") << "12" << 1;
    }

    void what_is_sent() {
        QFETCH(QString, organization);
        QFETCH(int, requests);
        ScriptedHttpServer script([](const ScriptedHttpServer::Request&) {
            return ScriptedHttpServer::Reply{200, R"({"success":true,"users":[]})"};
        });
        auto session = get_settings();
        session->remove("organizacion_id");
        if (!organization.isNull())
            session->setValue("organizacion_id", organization);
        session->sync();
        set_current_session_token("session-token");
        TeamDialog dialog(script.base_url() + "/oauth2/api.v2.php", "team-key");
        if (requests == 0) {
            QVERIFY(!dialog.users_worker());
            QTest::qWait(100);
            QCOMPARE(script.requests.size(), 0);
            return;
        }
        QTRY_COMPARE(script.requests.size(), 1);
        const auto& request = script.requests[0];
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value("action").toString(), QString("get_organization_users"));
        QCOMPARE(body.value("organization_id").toString(), organization);
        QCOMPARE(request.headers.value("x-api-key"), QByteArray("team-key"));
        QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer session-token"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
    }
};

QTEST_MAIN(TestTeamDialog)
#include "test_team_dialog.moc"
