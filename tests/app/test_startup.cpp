// Start-up runs against a real QApplication that QuorvelApp creates itself, so this test has
// its own main. STARTUP_CASE=token stores a complete session with its token; otherwise the
// token is missing and start-up must ask to sign in.
#include "app/main_app.h"
#include "app/quorvel_app.h"
#include "foundation/config_manager.h"
#include "menu/floating_menu.h"
#include "menu/template_store.h"
#include "platform/secrets.h"
#include "test_env.h"

#include <QtTest>

// Takes one QuorvelApp through start-up and checks that it reaches a controller for user 42,
// either straight from the stored session or through a fake login window that offers only the
// success signal. main stores the session under the work profile, starts the app and then hands it
// to the test object. The slots run in declaration order on that one app, and the later ones
// rewrite the session settings and the profile.
class FakeLogin : public QWidget {
    Q_OBJECT
signals:
    // Name and argument type must stay as they are, because the test emits the signal by name.
    void login_successful(const QVariantMap& user);
};

class TestStartup : public QObject {
    Q_OBJECT
public:
    // Not owned: it points to the app in main, which outlives the test object.
    QuorvelApp* app = nullptr;
    bool with_token = false;

private slots:
    void stored_session_starts_into_the_controller() {
        if (!with_token) {
            // No token: the login window, then its signal launches the controller.
            QTRY_VERIFY(app->login_window());
            QVERIFY(app->login_window()->isVisible());
            // Without a token the stored session alone must not launch the controller.
            QVERIFY(!app->controller());
            // The id and name equal those of the stored session, so the checks below hold for both
            // cases.
            QMetaObject::invokeMethod(
                app->login_window(), "login_successful",
                Q_ARG(QVariantMap,
                      (QVariantMap{{"id", "42"}, {"nombre", "Ana"}, {"email", "a@b.cd"}})));
        }
        QTRY_VERIFY(app->controller());
        // Signing in through the signal brings no token, so it stays empty in that case.
        QCOMPARE(current_session_token().isEmpty(), !with_token);
        QVERIFY(app->controller()->floating_menu()->isVisible());
        QCOMPARE(app->controller()->user.value("nombre").toString(), QStringLiteral("Ana"));
        // The profile's own templates file exists with the Default template.
        const QString file = app->controller()->store().templates_file();
        // The user's id 42 names the file, and the work profile gives the folder Quorvel_work.
        QVERIFY(file.endsWith(QStringLiteral("/templates_42.json")));
        QVERIFY(file.contains(QStringLiteral("Quorvel_work")));
        QVERIFY(read_json_file(file).contains("basic"));
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Quorvel_work"));
    }

    // One complete row, then three that each spoil a single condition: the flag, the id or the
    // name.
    void session_check_data() {
        QTest::addColumn<bool>("logged_in");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("restored");
        QTest::newRow("complete") << true << "42"
                                  << "Ana" << true;
        QTest::newRow("not logged in") << false << "42"
                                       << "Ana" << false;
        QTest::newRow("no id") << true << ""
                               << "Ana" << false;
        QTest::newRow("no name") << true << "42"
                                 << "" << false;
    }
    void session_check() {
        QFETCH(bool, logged_in);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(bool, restored);
        // QSettings objects on the same store in one process see each other's changes at once, so
        // restore_session reads these values without a sync.
        auto s = get_settings();
        s->setValue("is_logged_in", logged_in);
        s->setValue("user_id", id);
        s->setValue("user_name", name);
        s->setValue("user_email", "ana@example.com");
        const auto user = QuorvelApp::restore_session();
        QCOMPARE(user.has_value(), restored);
        if (restored) {
            QCOMPARE(user->value("id").toString(), id);
            QCOMPARE(user->value("email").toString(), QStringLiteral("ana@example.com"));
        }
    }

    void empty_profile_is_no_profile() {
        // Drops the work profile set in main, so the plain organization name can be checked.
        ConfigManager::instance().reset();
        QCOMPARE(apply_profile_from_arguments({"quorvel", "--profile", ""}), QString());
        QCOMPARE(ConfigManager::instance().get_organization(), QStringLiteral("Quorvel"));
        // Unknown options before --profile are passed over, and home is still found.
        QCOMPARE(apply_profile_from_arguments({"quorvel", "--bogus", "-x", "--profile", "home"}),
                 QStringLiteral("home"));
        QCOMPARE(ConfigManager::instance().get_organization(), QStringLiteral("Quorvel_home"));
        QCOMPARE(get_settings("Login")->organizationName(), QStringLiteral("Quorvel_home"));
        // The menu position stays under the plain name while the other settings follow the
        // profile.
        QCOMPARE(menu_position_settings()->organizationName(), QStringLiteral("Quorvel"));
        ConfigManager::instance().set_profile("work");
    }
};

int main(int argc, char** argv) {
    // Declared first, so it is in place before settings are written and outlives the app.
    TestEnvironment env;
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // The unknown option at the end must not keep the profile from being applied.
    args << "--profile"
         << "work"
         << "--unknown-option";
    apply_profile_from_arguments(args);
    // Fetched after the profile is applied, so the session lands where the app will look for it.
    auto session = ConfigManager::instance().get_settings();
    session->setValue("is_logged_in", true);
    session->setValue("user_id", "42");
    session->setValue("user_name", "Ana");
    session->sync();
    const bool with_token = qgetenv("STARTUP_CASE") == "token";
    if (with_token)
        secrets().write(session_token_secret_name(), "tok-123");
    QuorvelApp app(argc, argv);
    // Must come before start, which may need a login window.
    QuorvelApp::set_login_window_factory([] { return new FakeLogin; });
    app.start();
    TestStartup test;
    test.app = &app;
    test.with_token = with_token;
    // With a count of 1, QtTest sees just the program name and none of the command line's options.
    return QTest::qExec(&test, 1, argv);
}

#include "test_startup.moc"
