// The about and profile windows, the avatar and sign-out.
#include "fake_desktop.h"
#include "menu/about_window.h"
#include "menu/profile_window.h"
#include "menu_test_support.h"
#include "platform/secrets.h"
#include "scripted_prompts.h"
#include "server_harness.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Checks what the profile and about windows show for a stored session, how a chosen picture
// becomes the stored avatar, and what signing out removes. The tests talk to the code through
// shared state: the default settings hold the session, the "UserProfile" settings hold avatars as
// base64 WebP, and the session token lives both in memory and in the secret store. A test fills
// that state first, then builds the window or calls the menu, and reads the state back. Scripted
// prompts and a fake desktop stand in for dialogs and opened links, and the last test runs a
// server process to see the token refused.
QImage stored_avatar(const QString& key) {
    const QString base64 = get_settings("UserProfile")->value(key).toString();
    QImage image;
    image.loadFromData(QByteArray::fromBase64(base64.toLatin1()), "WEBP");
    return image;
}

// Lossy WebP keeps colours within a few steps.
bool near(QRgb a, QColor b) {
    // Each channel is compared on its own and the limit is strict: for a red of 220 the values 197
    // to 243 pass, and for white nothing below 232 does. Alpha is not compared.
    return std::abs(qRed(a) - b.red()) < 24 && std::abs(qGreen(a) - b.green()) < 24 &&
           std::abs(qBlue(a) - b.blue()) < 24;
}

// Replaces the whole session instead of adding to it, so a key that is absent from the map is
// absent from the settings too. An empty map therefore gives a guest.
void set_session(const QMap<QString, QString>& values) {
    auto session = get_settings();
    session->clear();
    for (auto it = values.begin(); it != values.end(); ++it)
        session->setValue(it.key(), it.value());
    // Writes the values out now, since the code under test reads them through its own call to
    // get_settings().
    session->sync();
}

} // namespace

class TestProfile : public QObject {
    Q_OBJECT
    TestEnvironment env;
    MenuFixture fx{env};

private slots:
    // Runs after each data row as well as after each plain test, so neither a session nor an
    // avatar reaches the next one.
    void cleanup() {
        get_settings("UserProfile")->clear();
        get_settings()->clear();
    }

    void role_badge_data() {
        QTest::addColumn<QString>("organization");
        QTest::addColumn<QString>("admin");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("color");
        QTest::addColumn<bool>("team");
        QTest::newRow("admin at Acme") << "7"
                                       << "1"
                                       << "Acme"
                                       << "👑 Team Admin at Acme"
                                       << "#f59e0b" << true;
        QTest::newRow("member at Acme") << "7"
                                        << "0"
                                        << "Acme"
                                        << "👤 Team Member at Acme"
                                        << "#60a5fa" << false;
        QTest::newRow("admin, no name") << "7"
                                        << "1"
                                        << ""
                                        << "👑 Team Admin"
                                        << "#f59e0b" << true;
        // Organisation 0 means none: the admin flag and the name are both given here and both are
        // ignored.
        QTest::newRow("no organisation") << "0"
                                         << "1"
                                         << "Acme"
                                         << "Individual User"
                                         << "#9ca3af" << false;
        // Text that is no number is treated like 0, with no team button either.
        QTest::newRow("not a number") << "seven"
                                      << "1"
                                      << ""
                                      << "Individual User"
                                      << "#9ca3af" << false;
        // The flag has to be the number 1 as text; "true" gives the member badge and no button.
        QTest::newRow("admin flag not a number") << "7"
                                                 << "true"
                                                 << ""
                                                 << "👤 Team Member"
                                                 << "#60a5fa" << false;
        // The badge and the button follow different conditions. With -3 the badge falls back to
        // the individual one, while the admin flag still brings up the team button; with 0 there
        // is no button.
        QTest::newRow("negative organisation") << "-3"
                                               << "1"
                                               << ""
                                               << "Individual User"
                                               << "#9ca3af" << true;
    }

    void role_badge() {
        QFETCH(QString, organization);
        QFETCH(QString, admin);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, color);
        QFETCH(bool, team);
        // The badge is worked out twice from the same values: here from plain arguments, and below
        // by a window that reads them from the session. Both must give the same text and colour.
        const auto badge = ProfileWindow::role_badge(organization, admin, name);
        QCOMPARE(badge.text, text);
        QCOMPARE(badge.color, color);
        set_session({{"user_id", "5"},
                     {"organizacion_id", organization},
                     {"es_admin", admin},
                     {"organizacion_nombre", name}});
        ProfileWindow window;
        QCOMPARE(window.badge_label()->text(), text);
        QVERIFY(window.badge_label()->styleSheet().contains(color));
        // The accessor gives a null pointer when the window has no team button, so presence is
        // tested through the pointer.
        QCOMPARE(window.team_button() != nullptr, team);
    }

    void guest_profile() {
        // With no user_id the avatar key ends in "guest" instead of a number, and with no stored
        // picture the label shows the emoji as text.
        set_session({});
        ProfileWindow window;
        QCOMPARE(window.windowTitle(), QString("User Profile"));
        QCOMPARE(window.size(), QSize(480, 750));
        QCOMPARE(window.findChild<QLabel*>("user_name")->text(), QString("Guest User"));
        QCOMPARE(window.findChild<QLabel*>("user_email")->text(), QString("No email"));
        QCOMPARE(ProfileWindow::avatar_key(), QString("user_avatar_guest"));
        QCOMPARE(window.avatar_label()->text(), QString("👤"));
    }

    void windows_are_placed_a_third_down() {
        fx.fresh();
        fx.menu()._about();
        AboutWindow* about = fx.menu().about_window();
        QVERIFY(about);
        QCOMPARE(about->size(), QSize(480, 680));
        // The expected place is computed from the real available area. For an area of 1920 x 1040
        // at the origin it would be x = (1920 - 480) / 2 = 720 and y = (1040 - 680) / 3 = 120.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(about->pos(),
                 QPoint(area.x() + (area.width() - 480) / 2, area.y() + (area.height() - 680) / 3));
        // A second opening shows the same window.
        fx.menu()._about();
        QCOMPARE(fx.menu().about_window(), about);
        about->close();
        // Deletion of the closed window is deferred, and no event loop runs between these lines,
        // so the pending delete is delivered by hand. Only then can the menu be asked whether it
        // has let go of its pointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!fx.menu().about_window());
    }

    void about_links_open_the_site_and_mail() {
        // Must exist before the clicks, so that the links are recorded here and not opened on the
        // machine.
        FakeDesktop desktop;
        AboutWindow about;
        const auto buttons = about.findChildren<QPushButton*>();
        for (QPushButton* b : buttons)
            if (b->text() == "🌐 Website" || b->text() == "📧 Support")
                QTest::mouseClick(b, Qt::LeftButton);
        // The buttons are found by their text, so a changed caption shows up here as a count of 0
        // and not as a silent pass.
        QCOMPARE(desktop.opened.size(), 1);
        QCOMPARE(desktop.opened[0].toString(), QString("http://127.0.0.1:8731/site"));
        QCOMPARE(desktop.mail_links.size(), 1);
        QCOMPARE(desktop.mail_links[0].toString(), QString("mailto:support@localhost"));
    }

    void avatar_is_a_white_square_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("inner");
        // The picture is scaled to fit 100 x 100 with its proportions kept: 400 x 200 shrinks by 4
        // to 100 x 50, and 120 x 300 by 3 to 40 x 100. One that already fits keeps its size, so
        // its square has a side of 40 only.
        QTest::newRow("wide, transparent") << QSize(400, 200) << QSize(100, 50);
        QTest::newRow("tall") << QSize(120, 300) << QSize(40, 100);
        QTest::newRow("small is not enlarged") << QSize(40, 20) << QSize(40, 20);
    }

    void avatar_is_a_white_square() {
        QFETCH(QSize, picture);
        QFETCH(QSize, inner);
        // The user id decides the key the avatar is stored under, here "user_avatar_5".
        set_session({{"user_id", "5"}});
        fx.fresh();
        // Left half transparent, right half opaque red.
        QImage image(picture, QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so the left half must be filled explicitly to be
        // transparent.
        image.fill(Qt::transparent);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = picture.width() / 2; x < picture.width(); ++x)
                image.setPixel(x, y, qRgb(220, 20, 20));
        const QString path = env.file("avatar.png");
        QVERIFY(image.save(path));

        ScriptedPrompts prompts;
        prompts.file_answers << path;
        QLabel label;
        fx.menu()._change_avatar(&label);
        QCOMPARE(prompts.asked[0].title, QString("Select Profile Picture"));
        const QImage stored = stored_avatar("user_avatar_5");
        // For the wide picture, side is 100, origin is (0, 25) and mid_y is 25 + 25 = 50. The
        // samples are then taken at x = 25, where the transparent half must have turned white, and
        // at x = 75, where the red must have survived.
        const int side = std::max(inner.width(), inner.height());
        QCOMPARE(stored.size(), QSize(side, side));
        const QPoint origin((side - inner.width()) / 2, (side - inner.height()) / 2);
        const int mid_y = origin.y() + inner.height() / 2;
        QVERIFY(near(stored.pixel(origin.x() + inner.width() / 4, mid_y), Qt::white));
        QVERIFY(near(stored.pixel(origin.x() + inner.width() * 3 / 4, mid_y), QColor(220, 20, 20)));
        // Checks the white band above the picture, if there is one. For the wide picture the
        // sample is (75, 12), over the red half, so a picture stretched to fill the square would
        // be caught. A band of 2 px or less is skipped, as lossy compression would blend it with
        // the picture.
        if (origin.y() > 2)
            QVERIFY(near(stored.pixel(side * 3 / 4, origin.y() / 2), Qt::white));
        // The same for the band on the left: the tall picture has origin (30, 0), so the sample is
        // (15, 50).
        if (origin.x() > 2)
            QVERIFY(near(stored.pixel(origin.x() / 2, side / 2), Qt::white));
        QVERIFY(!label.pixmap().isNull());
        // The menu's user buttons show it too.
        QVERIFY(!fx.menu().horizontal_menus().user_button->icon().isNull());
        // The icon replaces the button's text and is not shown beside it.
        QVERIFY(fx.menu().horizontal_menus().user_button->text().isEmpty());
    }

    void unreadable_picture_changes_nothing() {
        set_session({});
        fx.fresh();
        // A marker value: if the failed load wrote or removed anything under this key, the
        // comparison below would notice.
        get_settings("UserProfile")->setValue("user_avatar_guest", "kept");
        const QString path = env.file("not-a-picture.png");
        write_file(path, "this is text");
        ScriptedPrompts prompts;
        // Two answers for two calls: the text file posing as a picture, then an empty path, which
        // is how a cancelled file dialog is scripted.
        prompts.file_answers << path << QString();
        const QStringList lines = capture_console([&] { fx.menu()._change_avatar(nullptr); });
        QCOMPARE(get_settings("UserProfile")->value("user_avatar_guest").toString(),
                 QString("kept"));
        QCOMPARE(prompts.asked.last().kind, QString("warning"));
        QCOMPARE(prompts.asked.last().title, QString("Error"));
        QVERIFY(prompts.asked.last().text.startsWith("Could not load image: "));
        QVERIFY(lines.join('\n').contains("❌ Error al cargar avatar: "));
        // A cancelled dialog does nothing at all.
        const int asked = prompts.asked.size();
        fx.menu()._change_avatar(nullptr);
        // The one new entry is the file dialog itself; a warning after cancelling would make it
        // two. Both calls pass no label, so the label has to be optional.
        QCOMPARE(prompts.asked.size(), asked + 1);
    }

    void cancelled_sign_out_keeps_the_session() {
        set_session({{"user_id", "5"}, {"user_name", "Ana"}});
        // The token is put in both places, as after a real login, so that a sign-out that went
        // ahead despite the answer would have something to remove.
        secrets().write(session_token_secret_name(), "token-5");
        set_current_session_token("token-5");
        fx.fresh();
        ScriptedPrompts prompts;
        prompts.question_answers << false;
        QSignalSpy out(&fx.menu(), &FloatingMenu::signed_out);
        fx.menu()._logout();
        QCOMPARE(prompts.boxes.size(), 1);
        const MessageBoxSpec& box = prompts.boxes[0];
        QCOMPARE(box.title, QString("Logout"));
        QCOMPARE(box.text, QString("Are you sure you want to logout?"));
        QCOMPARE(box.informative_text, QString("You will be redirected to 127.0.0.1"));
        QVERIFY(box.yes_no);
        // "No" is the default button, so pressing Return by reflex does not end the session.
        QVERIFY(!box.default_yes);
        QCOMPARE(get_settings()->value("user_name").toString(), QString("Ana"));
        QCOMPARE(current_session_token(), QString("token-5"));
        QCOMPARE(out.count(), 0);
    }

    void sign_out_ends_the_session_everywhere() {
        ServerProcess server;
        QVERIFY(server.add_user("ana@example.com", "Ana", "ana-password-1") > 0);
        QVERIFY(server.start());
        // A real login gives a token that the server knows, which the refusal at the end depends
        // on.
        const QByteArray token = server.login("ana@example.com", "ana-password-1");
        QVERIFY(!token.isEmpty());
        // Points the client at this server's port, which is known only once the server has
        // started. It has to be set before _logout() is called.
        qputenv("QUORVEL_ACCOUNT_URL", QString("http://127.0.0.1:%1").arg(server.port()).toUtf8());

        set_session({{"user_id", "5"}, {"user_name", "Ana"}, {"is_logged_in", "true"}});
        // Belongs to the profile and not to the session, so it must outlive the sign-out.
        get_settings("UserProfile")->setValue("user_avatar_5", "avatar");
        secrets().write(session_token_secret_name(), QString::fromLatin1(token));
        set_current_session_token(QString::fromLatin1(token));
        fx.fresh();
        FakeDesktop desktop;
        ScriptedPrompts prompts;
        prompts.question_answers << true;
        QSignalSpy out(&fx.menu(), &FloatingMenu::signed_out);
        QStringList lines;
        lines = capture_console([&] { fx.menu()._logout(); });
        // The signal can arrive after _logout() has returned, so the test waits for it. The
        // account address stays set until then.
        QTRY_COMPARE(out.count(), 1);
        qunsetenv("QUORVEL_ACCOUNT_URL");

        QVERIFY(lines.contains("🚪 Sesión cerrada - Settings limpiados"));
        QVERIFY(get_settings()->allKeys().isEmpty());
        QCOMPARE(get_settings("UserProfile")->value("user_avatar_5").toString(), QString("avatar"));
        QVERIFY(current_session_token().isEmpty());
        // The secret is delivered through a callback, possibly later. Starting from a word that is
        // never stored lets the wait below tell "not answered yet" from "answered with nothing".
        QString stored = "unread";
        QObject context;
        secrets().read(session_token_secret_name(), &context,
                       [&](const QString& value) { stored = value; });
        QTRY_VERIFY(stored != "unread");
        QVERIFY(stored.isEmpty());
        QCOMPARE(desktop.opened.size(), 1);
        QCOMPARE(desktop.opened[0].toString(), QString("http://127.0.0.1:8731/site"));
        // The server no longer takes the old token.
        const Reply refused =
            server.post_json({{"action", "get_user_info"}, {"email", "ana@example.com"}}, token);
        // Clearing the client alone would not give this: the token held by the test is still the
        // same, so the refusal shows that the session ended on the server as well.
        QCOMPARE(refused.error(), QString("Invalid or expired session"));
    }
};

QTEST_MAIN(TestProfile)
#include "test_profile.moc"
