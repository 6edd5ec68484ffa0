/*
 * Runs the login window, its request worker and the HTTP client against a scripted local server
 * and checks what the user reads, what is sent and what is stored. AccountScript picks its answer
 * by the action named in the request body. A typical test sets the replies, opens the window,
 * waits until the opening connection check has no worker left, then fills the fields and signs in.
 * The results are read from the window's labels, from the server's list of requests and from the
 * settings, which the tests of the class share.
 */
#include "fake_clock.h"
#include "foundation/config_manager.h"
#include "net/api_worker.h"
#include "net/login_window.h"
#include "platform/http_client.h"
#include "platform/secrets.h"
#include "scripted_http_server.h"
#include "scripted_prompts.h"
#include "test_env.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Nested maps become nested objects, so a whole user or details record can be put into a reply.
QByteArray json(const QVariantMap& map) {
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
}

// Whether an image format plugin of Qt's is mapped into this process.
bool image_plugin_loaded() {
    // Linux lists every mapped library here with its path, and Qt keeps its image plugins in a
    // directory called imageformats. If the file cannot be opened the answer is false, the same as
    // "not loaded", so the caller has to skip first where /proc is absent.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("imageformats/");
}

// The picture the window shows, if any label shows one.
QPixmap shown_icon(const QWidget* w) {
    for (const QLabel* label : w->findChildren<QLabel*>())
        if (!label->pixmap().isNull())
            return label->pixmap();
    // A null pixmap has size 0 x 0, so a window without a picture fails the callers' size
    // comparison.
    return {};
}

// A body that is not a JSON object gives an empty map. Its action then reads as an empty string,
// and the request gets the default reply.
QVariantMap body_of(const ScriptedHttpServer::Request& r) {
    return QJsonDocument::fromJson(r.body).object().toVariantMap();
}

// The numbers are chosen for the session test: organizacion_id is 0 to show that a zero is stored
// as "0" and not left out, and id 42 differs from the 99 in the details answer.
const QVariantMap kUser{{"id", 42},       {"nombre", "Ana"}, {"email", "ana@example.com"},
                        {"activo", true}, {"es_admin", 1},   {"organizacion_id", 0}};

} // namespace

// An account service whose answers the test sets per action.
struct AccountScript {
    // Declared before the server, whose handler reads it on each request, so it is destroyed after
    // the server. A test may change it between requests.
    QHash<QString, ScriptedHttpServer::Reply> replies;
    ScriptedHttpServer server{[this](const ScriptedHttpServer::Request& r) {
        // An action without a scripted reply succeeds, so the opening connection check passes
        // unless a test sets "check_connection" itself.
        return replies.value(body_of(r).value("action").toString(),
                             {200, json({{"success", true}})});
    }};
    // The actions in the order the requests arrived, repeats included.
    QStringList actions() const {
        QStringList out;
        for (const auto& r : server.requests)
            out << body_of(r).value("action").toString();
        return out;
    }
    QString endpoint() const { return server.base_url() + "/oauth2/api.v2.php"; }
};

class TestLoginWindow : public QObject {
    Q_OBJECT
    TestEnvironment env;

    // The window comes back while its opening check may still be running, so tests that sign in
    // call wait_idle first. Callers create the script before the window, so that the server
    // outlives it.
    std::unique_ptr<LoginWindow> open(AccountScript& script) {
        auto w = std::make_unique<LoginWindow>(script.endpoint(), "client-key");
        w->show();
        return w;
    }
    // Runs the event loop until the window has no current worker. That covers the opening check as
    // well as a login attempt, including the follow-up work done under the same worker pointer.
    void wait_idle(LoginWindow* w) { QTRY_VERIFY(!w->current_worker()); }

private slots:
    // First: a test before it could load the plugins for its own pictures.
    void icon_is_read_without_image_plugins() {
        if (!QFile::exists(QStringLiteral("/proc/self/maps")))
            QSKIP("needs /proc to see the loaded libraries");
        // The precondition of the whole test: with a plugin already mapped, the later check could
        // not tell who loaded it.
        QVERIFY2(!image_plugin_loaded(), "an image plugin was loaded before the test");
        const QString dir = env.file(QStringLiteral("icon_home"));
        QDir().mkpath(dir + QStringLiteral("/img"));
        const QString before = QDir::currentPath();
        // The picture is looked up as img/icon.png under the current directory, so the directory
        // has to change before a window is built.
        QDir::setCurrent(dir);
        // The program's own icon, copied: writing a picture with Qt would load the plugins.
        QVERIFY(QFile::copy(QStringLiteral(QUORVEL_TEST_DATA_DIR "/../../img/icon.png"),
                            dir + QStringLiteral("/img/icon.png")));
        AccountScript script;
        {
            auto w = open(script);
            const QPixmap icon = shown_icon(w.get());
            // Must stay ahead of the next statement: reading the expected picture through QImage
            // uses Qt's own image readers, which may load the plugins.
            QVERIFY2(!image_plugin_loaded(), "showing the login window loaded an image plugin");
            const QImage expected = QImage(dir + QStringLiteral("/img/icon.png"))
                                        .scaled(90, 90, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QCOMPARE(icon.size(), QSize(90, 90));
            const QImage shown = icon.toImage().convertToFormat(QImage::Format_ARGB32);
            for (const QPoint at : {QPoint(45, 45), QPoint(30, 60), QPoint(60, 30)}) {
                const QColor a = shown.pixelColor(at), b = expected.pixelColor(at);
                // The four channel differences are added up. Being off by 2 in each still passes
                // (2+2+2+2 = 8), while a single channel off by 9 fails. This leaves room for
                // rounding in the scaling but not for another picture.
                QVERIFY(qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) +
                            qAbs(a.blue() - b.blue()) + qAbs(a.alpha() - b.alpha()) <= 8);
            }
        }
        // A picture of another format under the same name still shows.
        QFile::remove(dir + QStringLiteral("/img/icon.png"));
        // 64 x 64 is smaller than the 90 x 90 shown, so this also covers scaling up. The format is
        // named in save() because Qt would otherwise choose it by the .png ending.
        QImage picture(64, 64, QImage::Format_ARGB32);
        picture.fill(Qt::cyan);
        QVERIFY(picture.save(dir + QStringLiteral("/img/icon.png"), "BMP"));
        {
            auto w = open(script);
            const QPixmap icon = shown_icon(w.get());
            QCOMPARE(icon.size(), QSize(90, 90));
            // A picture of one colour stays that colour when scaled, so the comparison can be
            // exact here.
            QCOMPARE(QColor(icon.toImage().pixel(45, 45)), QColor(Qt::cyan));
        }
        // The current directory belongs to the whole process, and later tests run in the same one.
        QDir::setCurrent(before);
    }

    void connection_check_and_headers() {
        AccountScript script;
        auto w = open(script);
        // Waiting for the text also ensures that the request has arrived and been answered, so
        // first() below has an element.
        QTRY_COMPARE(w->status_label()->text(),
                     QStringLiteral("✅ Server connected - Ready to sign in"));
        const auto& request = script.server.requests.first();
        QCOMPARE(request.path, QByteArray("/oauth2/api.v2.php"));
        QCOMPARE(request.headers.value("api-key"), QByteArray("client-key"));
        // Before a login there is no session token, and the client key stands in as Bearer. The
        // details call after a login carries the token instead.
        QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer client-key"));
        QCOMPARE(request.headers.value("user-agent"), QByteArray("Quorvel-Client/1.0"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
    }

    void failed_connection_check_disables_sign_in() {
        AccountScript script;
        // An HTTP failure of the opening check, as opposed to a failed login, leaves the button
        // disabled.
        script.replies["check_connection"] = {500, "{}"};
        auto w = open(script);
        QTRY_COMPARE(w->status_label()->text(), QStringLiteral("❌ Internal server error (500)"));
        QVERIFY(!w->sign_in_button()->isEnabled());
    }

    // "spaces only" shows that the name is trimmed before the test for emptiness. The last three
    // rows contain an @ and are judged as addresses; a plain name such as "bob" is accepted by the
    // login tests below.
    void refused_before_any_request_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("status");
        QTest::newRow("spaces only") << "   "
                                     << "pw"
                                     << "Please complete all fields";
        QTest::newRow("no password") << "bob"
                                     << ""
                                     << "Please complete all fields";
        QTest::newRow("no dot") << "bob@example"
                                << "pw"
                                << "❌ Invalid email format";
        QTest::newRow("one letter tld") << "bob@example.c"
                                        << "pw"
                                        << "❌ Invalid email format";
        QTest::newRow("bad character") << "b ob@example.com"
                                       << "pw"
                                       << "❌ Invalid email format";
    }
    void refused_before_any_request() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, status);
        AccountScript script;
        auto w = open(script);
        // The opening check writes to the same status label, so it has to be over before the
        // refusal is read there.
        wait_idle(w.get());
        w->username_field()->setText(name);
        w->password_field()->setText(password);
        QTest::mouseClick(w->sign_in_button(), Qt::LeftButton);
        // Compared without waiting: the refusal is shown during the click itself.
        QCOMPARE(w->status_label()->text(), status);
        // Gives a request sent by mistake time to reach the server before the list is compared.
        QTest::qWait(50);
        QCOMPARE(script.actions(), QStringList{"check_connection"});
    }

    void opening_shows_the_stored_choice_and_focuses_the_field_to_fill_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("focused");
        QTest::newRow("nothing remembered") << ""
                                            << "username";
        QTest::newRow("a name remembered") << "ana"
                                           << "password";
    }
    void opening_shows_the_stored_choice_and_focuses_the_field_to_fill() {
        QFETCH(QString, stored);
        QFETCH(QString, focused);
        // The settings must be in place before the window opens. The empty row removes the key, so
        // it covers a missing name and not a stored empty one.
        if (stored.isEmpty())
            get_settings("Login")->remove("username");
        else
            get_settings("Login")->setValue("username", stored);
        AccountScript script;
        auto w = open(script);
        QCOMPARE(w->windowTitle(), QStringLiteral("Quorvel - Login"));
        QCOMPARE(w->username_field()->text(), stored);
        QCOMPARE(w->remember_box()->isChecked(), !stored.isEmpty());
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // focusWidget() is null while no window of the program is active. Hence the activation
        // before, and this check before the pointer is used.
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focused);
        wait_idle(w.get());
        // The settings are shared with the tests that follow, which would otherwise start with a
        // name filled in.
        get_settings("Login")->remove("username");
    }

    // Three requests are expected in a fixed order: the connection check at index 0, the login at
    // 1 and the user details at 2. The indexes below rely on that order.
    void successful_login_writes_the_session() {
        AccountScript script;
        script.replies["login"] = {200,
                                   json({{"success", true}, {"user", kUser}, {"token", "T0K"}})};
        script.replies["get_user_info"] = {
            200, json({{"success", true},
                       {"user_data", QVariantMap{{"id", 99},
                                                 {"username", "ana"},
                                                 {"organizacion_nombre", "Acme"}}}})};
        auto w = open(script);
        wait_idle(w.get());
        QSignalSpy spy(w.get(), &LoginWindow::login_successful);
        // The spaces separate two uses of the name: the request carries the trimmed "bob", while
        // the remembered name keeps them.
        w->username_field()->setText("  bob  ");
        w->password_field()->setText("secret pw");
        w->remember_box()->setChecked(true);
        QTest::keyClick(w->password_field(), Qt::Key_Return);
        QTRY_COMPARE(spy.count(), 1);
        const QVariantMap user = spy.first().first().toMap();
        QCOMPARE(user.value("username").toString(), QStringLiteral("ana"));
        QCOMPARE(user.value("id").toInt(), 99); // details win
        const QVariantMap login = body_of(script.server.requests[1]);
        QCOMPARE(login.value("usuario").toString(), QStringLiteral("bob"));
        QCOMPARE(login.value("contrasena").toString(), QStringLiteral("secret pw"));
        // The details call carries the session token, not the key as Bearer.
        const auto& details = script.server.requests[2];
        QCOMPARE(details.headers.value("x-api-key"), QByteArray("client-key"));
        QCOMPARE(details.headers.value("authorization"), QByteArray("Bearer T0K"));
        auto session = get_settings();
        // The session keeps the id of the login answer, 42, although the signal reports 99 from
        // the details. The organisation's name is found only in the details answer and is stored
        // from there.
        QCOMPARE(session->value("user_id").toString(), QStringLiteral("42"));
        QCOMPARE(session->value("user_name").toString(), QStringLiteral("Ana"));
        QCOMPARE(session->value("es_admin").toString(), QStringLiteral("1"));
        QCOMPARE(session->value("organizacion_id").toString(), QStringLiteral("0"));
        QCOMPARE(session->value("organizacion_nombre").toString(), QStringLiteral("Acme"));
        QVERIFY(session->value("is_logged_in").toBool());
        QCOMPARE(get_settings("Login")->value("username").toString(), QStringLiteral("  bob  "));
        QVERIFY(!session->allKeys().join(' ').contains("T0K"));
        QString stored;
        // The secret arrives through a callback, which may run later, so the value is polled for
        // below.
        secrets().read(session_token_secret_name(), this, [&](const QString& v) { stored = v; });
        QTRY_COMPARE(stored, QStringLiteral("T0K"));
        QTRY_VERIFY(!w->isVisible()); // closes itself 500 ms later

        // Unticked, the next successful login forgets the name.
        auto again = open(script);
        QCOMPARE(again->username_field()->text(), QStringLiteral("  bob  "));
        QVERIFY(again->remember_box()->isChecked());
        again->remember_box()->setChecked(false);
        wait_idle(again.get());
        again->password_field()->setText("pw");
        again->attempt_login();
        // The spy can be attached after the attempt because the answer is only handled once the
        // event loop runs, in the next line.
        QSignalSpy spy2(again.get(), &LoginWindow::login_successful);
        QTRY_COMPARE(spy2.count(), 1);
        QVERIFY(!get_settings("Login")->contains("username"));
    }

    void inactive_user_changes_no_counter() {
        AccountScript script;
        QVariantMap inactive = kUser;
        // The service reports success here, and it is the user record that stops the login. Such a
        // refusal is not a wrong password, so the failure count stays at 0 and the button stays
        // usable.
        inactive["activo"] = false;
        script.replies["login"] = {200, json({{"success", true}, {"user", inactive}})};
        auto w = open(script);
        wait_idle(w.get());
        w->username_field()->setText("bob");
        w->password_field()->setText("pw");
        w->attempt_login();
        QTRY_COMPARE(w->status_label()->text(),
                     QStringLiteral("❌ Inactive user - Contact administrator"));
        QCOMPARE(w->failure_count(), 0);
        QVERIFY(w->attempts_label()->text().isEmpty());
        QVERIFY(w->sign_in_button()->isEnabled());
    }

    void counter_and_one_minute_block() {
        // Lets the one-minute block pass without real waiting. The prompts object likewise answers
        // the "User Blocked" box, which would otherwise wait for a click.
        FakeClock clock;
        ScriptedPrompts prompts;
        AccountScript script;
        script.replies["login"] = {200, json({{"success", false}, {"error", "Wrong password"}})};
        auto w = open(script);
        wait_idle(w.get());
        w->username_field()->setText("bob");
        w->password_field()->setText("pw");
        // Ten failures are allowed. After the first the label says 9 remaining, after the ninth 1,
        // and the tenth attempt below blocks.
        for (int i = 1; i <= 9; ++i) {
            w->attempt_login();
            wait_idle(w.get());
            QCOMPARE(w->attempts_label()->text(),
                     QStringLiteral("Remaining attempts: %1").arg(10 - i));
            QCOMPARE(w->status_label()->text(), QStringLiteral("❌ Wrong password"));
        }
        w->attempt_login();
        wait_idle(w.get());
        QCOMPARE(w->status_label()->text(),
                 QStringLiteral("🔒 Too many failed attempts. User blocked for 1 minute."));
        QVERIFY(w->attempts_label()->text().isEmpty());
        QVERIFY(!w->sign_in_button()->isEnabled());
        QCOMPARE(prompts.asked.last().title, QStringLiteral("User Blocked"));
        // Eleven by now: one connection check and ten logins. A blocked attempt must not add to
        // it.
        const int sent = script.server.requests.size();
        // Half of the minute is gone. The 30 seconds left are shown as 1 minute, so the remaining
        // time is rounded up.
        clock.advance_ms(30000);
        w->attempt_login();
        QCOMPARE(w->status_label()->text(), QStringLiteral("🔒 User blocked. Wait 1 minutes"));
        QCOMPARE(script.server.requests.size(), sent);
        // A minute later the attempt goes out; failing, it blocks again at once.
        clock.advance_ms(31000);
        // 30000 + 31000 ms is 61 seconds, just past the block. One failure is enough to block
        // again, so the end of a block does not hand back ten attempts.
        w->attempt_login();
        wait_idle(w.get());
        QCOMPARE(script.server.requests.size(), sent + 1);
        QCOMPARE(w->status_label()->text(),
                 QStringLiteral("🔒 Too many failed attempts. User blocked for 1 minute."));
    }

    void worker_error_does_not_count() {
        AccountScript script;
        // An HTTP error says nothing about the password, unlike a 200 answer with success false,
        // which does count.
        script.replies["login"] = {403, "{}"};
        auto w = open(script);
        wait_idle(w.get());
        w->username_field()->setText("bob");
        w->password_field()->setText("pw");
        w->attempt_login();
        QTRY_COMPARE(w->status_label()->text(), QStringLiteral("❌ Access denied - No permissions"));
        QCOMPARE(w->failure_count(), 0);
        QVERIFY(w->sign_in_button()->isEnabled());
        QCOMPARE(w->sign_in_button()->text(), QStringLiteral("Sign In"));
    }

    // These are the worker's bare texts; the window puts the ❌ in front. 418 stands for the codes
    // without a text of their own, and the last row for a 200 whose body cannot be parsed.
    void error_texts_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("401") << 401 << QByteArray("{}") << "Authentication error - Invalid API Key";
        QTest::newRow("403") << 403 << QByteArray("{}") << "Access denied - No permissions";
        QTest::newRow("404") << 404 << QByteArray("{}") << "Endpoint not found (404)";
        QTest::newRow("500") << 500 << QByteArray("{}") << "Internal server error (500)";
        QTest::newRow("418") << 418 << QByteArray("{}") << "HTTP Error 418";
        QTest::newRow("not json") << 200 << QByteArray("<html>") << "Server response format error";
    }
    void error_texts() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request&) {
            return ScriptedHttpServer::Reply{status, body};
        });
        auto* worker = new ApiWorker(server.base_url() + "/oauth2/api.v2.php", "login", {}, "k");
        // Attached before start() so that the error cannot be missed.
        QSignalSpy errors(worker, &ApiWorker::error);
        worker->start();
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), text);
    }

    void transport_failures_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << "refused"
                                 << "Connection error - check URL";
        QTest::newRow("read time-out") << "silent"
                                       << "Network error: read timed out";
        QTest::newRow("connect time-out") << "blackhole"
                                          << "Connection timeout";
        QTest::newRow("plain http to a remote host")
            << "remote"
            << "Unexpected error: insecure or invalid address";
    }
    // Calls the HTTP client directly, with a limit of 400 ms, and then asks ApiWorker only for the
    // wording of the result.
    void transport_failures() {
        QFETCH(QString, mode);
        QFETCH(QString, text);
        ScriptedHttpServer silent([](const ScriptedHttpServer::Request&) {
            return ScriptedHttpServer::Reply{200, {}, true};
        });
        BlackholePort blackhole;
        QString url;
        if (mode == "refused") {
            // Port 0 lets the system choose a free port. The probe closes at the end of this
            // block, so nobody listens on that port when the client connects.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            url = QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort());
        } else if (mode == "silent") {
            url = silent.base_url() + "/";
        } else if (mode == "blackhole") {
            url = QStringLiteral("http://127.0.0.1:%1/").arg(blackhole.port());
        } else {
            // The other rows use plain http too, but to 127.0.0.1. For a remote host the client
            // refuses the address itself.
            url = QStringLiteral("http://example.com/");
        }
        std::optional<HttpResponse> got;
        http_client().post_json(QUrl(url), {}, "{}", 400, this,
                                [&](const HttpResponse& r) { got = r; });
        // Far longer than the 400 ms limit, so both time-out rows can finish. The callback writes
        // to a local variable, so the test has to wait for it here.
        QTRY_VERIFY_WITH_TIMEOUT(got.has_value(), 5000);
        QCOMPARE(ApiWorker::error_text(*got), text);
    }
};

QTEST_MAIN(TestLoginWindow)
#include "test_login_window.moc"
