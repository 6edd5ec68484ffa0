// The floating menu's menus, their styles and entries, the pages it opens and its pictures.
#include "app/widget_factory.h"
#include "fake_desktop.h"
#include "menu/about_window.h"
#include "menu/profile_window.h"
#include "menu/template_tab.h"
#include "menu_test_support.h"
#include "scripted_prompts.h"
#include "test_widget.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// Looks the name up in a table built on each call; names are those in the first column of
// menus_are_built_as_listed_data. An unknown name gives nullptr, which the caller must check
// before using the result.
QMenu* menu_of(const FloatingMenu::MenuSet& set, const QString& name) {
    const std::pair<const char*, QMenu*> menus[] = {
        {"file", set.file},         {"toolbox", set.toolbox},
        {"games", set.games},       {"template", set.template_menu},
        {"position", set.position}, {"templates", set.templates},
        {"align", set.align},       {"manage", set.manage},
        {"help", set.help}};
    for (const auto& [n, m] : menus)
        if (name == QLatin1String(n))
            return m;
    return nullptr;
}

// Paints a 64x64 square in one colour, writes it as PNG into memory and returns the base64 text,
// the form in which the avatar tests store a picture in the settings. With an opaque colour every
// source pixel is opaque, so a transparent corner seen later must come from the menu's round
// clipping.
QByteArray png_base64(const QColor& color) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64();
}

// Popups stack, and activePopupWidget() reports the one on top, so closing one can bring up
// another. The loop goes on until none is left.
void close_popups() {
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data feeds
// its rows to the slot of the same name. The tests share the members below, so each one builds its
// menu with fx.fresh() and cleanup() wipes the state afterwards. Settings and files that the menu
// reads while it is being built have to be in place before fresh().
class TestFloatingMenu : public QObject {
    Q_OBJECT
    TestEnvironment env;
    // Built from env, so it must stay declared after it: members are initialised in declaration
    // order.
    MenuFixture fx{env};
    // Answers are queued here before the action that asks for them; see the new template test.
    ScriptedPrompts prompts;
    // Collects the addresses that the menu asks the desktop to open, so tests can compare them.
    FakeDesktop desktop;
    // Working folder without pictures, set once in initTestCase() and made current again after
    // every test.
    QString plain_dir;

    // Clears the whole session store first, so nothing from an earlier call survives. An empty
    // argument leaves its key absent instead of storing an empty string; two empty arguments
    // therefore mean nobody is signed in.
    void set_session(const QString& user_id, const QString& email) {
        auto session = get_settings();
        session->clear();
        if (!user_id.isEmpty())
            session->setValue(QStringLiteral("user_id"), user_id);
        if (!email.isEmpty())
            session->setValue(QStringLiteral("user_email"), email);
    }

private slots:
    // Runs once before the first test. The widget types registered here are what the later lookups
    // of "testwidget" rely on.
    void initTestCase() {
        register_test_widget_types();
        // No pictures beside a working folder of our own.
        plain_dir = env.file(QStringLiteral("cwd"));
        QDir().mkpath(plain_dir);
        QDir::setCurrent(plain_dir);
        // Base address for the help and update pages; the expected addresses in
        // help_and_update_pages() repeat it and must change along with it.
        qputenv("QUORVEL_WEB_URL", "http://127.0.0.1:9/site");
    }
    // Runs after every test function and after every data row, also when a check has failed.
    // Popups are closed before the fixture is reset, so none is still open at that point. Session
    // and avatar settings go too, because the next menu would otherwise pick them up.
    void cleanup() {
        close_popups();
        fx.reset();
        set_session({}, {});
        get_settings(QStringLiteral("UserProfile"))->clear();
        // The current folder belongs to the whole process, so a test that moved to its own picture
        // folder would otherwise pass those pictures on to the next one.
        QDir::setCurrent(plain_dir);
        desktop.opened.clear();
        prompts.asked.clear();
    }

    // The first column is a key for menu_of(), the second the full list of entries in order. The
    // comparison is exact, so adding, renaming or moving an entry in the menu means changing its
    // row here.
    void menus_are_built_as_listed_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("File")
            << "file"
            << QStringList{"🔍 Search...", "—",    "Import...",  "—", "👥 Contacts...",
                           "—",           "Save", "Save As...", "—", "Reopen Closed Widget",
                           "—",           "Exit"};
        QTest::newRow("Toolbox") << "toolbox" << QStringList{"📝 Post It",    "✅ To Do List",
                                                             "⏰ Reminder",   "📅 Agenda",
                                                             "📺 Prompter",   "🤖 AI Chat",
                                                             "🌐 Translator", "—",
                                                             "🎮 Games"};
        QTest::newRow("Games") << "games" << QStringList{"❌⭕ Tic Tac Toe", "🧠 Memory Match"};
        QTest::newRow("Template") << "template"
                                  << QStringList{"Menu Position",   "—", "📋 Templates",   "—",
                                                 "📐 Align Widgets", "—", "🛠️ Manage"};
        QTest::newRow("Menu Position")
            << "position" << QStringList{"Center", "Top", "Bottom", "Left", "Right"};
        // The list is this short because the menu has not been opened yet; the stored templates
        // are added when it opens, as templates_submenu_is_rebuilt_each_time_it_opens() shows.
        QTest::newRow("Templates") << "templates" << QStringList{"➕ New Template", "—"};
        QTest::newRow("Align Widgets")
            << "align"
            << QStringList{"➡️ Right", "⬅️ Left", "⬆️ Above", "⬇️ Below"};
        QTest::newRow("Manage") << "manage"
                                << QStringList{"🔄 Reset Templates", "💾 Backup", "📥 Restore"};
        QTest::newRow("Help") << "help"
                              << QStringList{"❓ Help", "🔄 Check Updates", "🚀 Start at Login", "—",
                                             "ℹ️ About"};
    }
    void menus_are_built_as_listed() {
        QFETCH(QString, menu);
        QFETCH(QStringList, expected);
        fx.fresh();
        QMenu* h = menu_of(fx.menu().horizontal_menus(), menu);
        QMenu* v = menu_of(fx.menu().vertical_menus(), menu);
        // Guards the pointers used below; a row name missing from menu_of() also ends here.
        QVERIFY(h && v);
        QVERIFY(h != v); // each content has its own instances
        QCOMPARE(entries(h), expected);
        QCOMPARE(entries(v), expected);
        QCOMPARE(h->width(), 195);
        QVERIFY(h->styleSheet().contains(QStringLiteral("background-color: #ffd966")));
    }

    void buttons_of_both_contents() {
        fx.fresh();
        // The loop takes the addresses of both sets, which works only while the accessors return
        // references and not temporaries.
        for (const FloatingMenu::MenuSet* set :
             {&fx.menu().horizontal_menus(), &fx.menu().vertical_menus()}) {
            QCOMPARE(set->file_button->text(), QStringLiteral("File"));
            QCOMPARE(set->toolbox_button->text(), QStringLiteral("Toolbox"));
            QCOMPARE(set->template_button->text(), QStringLiteral("Template"));
            QCOMPARE(set->help_button->text(), QStringLiteral("Help"));
            QVERIFY(set->file_button->styleSheet().contains(QStringLiteral("font-weight: 600")));
        }
        // Only the user button changes shape between the contents: it is as wide as the text
        // buttons in the vertical one and a 32x32 square in the horizontal one.
        QCOMPARE(fx.menu().vertical_menus().file_button->size(), QSize(120, 32));
        QCOMPARE(fx.menu().vertical_menus().user_button->size(), QSize(120, 32));
        QCOMPARE(fx.menu().horizontal_menus().user_button->size(), QSize(32, 32));
        QCOMPARE(fx.menu().icon_button()->size(), QSize(32, 32));
    }

    void a_click_on_a_button_opens_its_menu() {
        fx.fresh();
        FloatingMenu& m = fx.menu();
        QTest::mouseClick(m.horizontal_menus().template_button, Qt::LeftButton);
        // Polls while events are processed, because the menu may become visible only after the
        // click has returned.
        QTRY_VERIFY(m.horizontal_menus().template_menu->isVisible());
        m.horizontal_menus().template_menu->close();
        // The left position brings up the vertical content, so its help button can take a real
        // click. The last check makes sure the click did not open the horizontal twin.
        m.set_menu_position(QStringLiteral("left"));
        QTest::mouseClick(m.vertical_menus().help_button, Qt::LeftButton);
        QTRY_VERIFY(m.vertical_menus().help->isVisible());
        QVERIFY(!m.horizontal_menus().help->isVisible());
    }

    // The style sheet comes from a static function, so no fixture is needed. The colour is given
    // in capitals but expected in lower case, as QColor::name() writes it. Border and separator
    // use darker(140), which divides the brightness by 1.4: 201 becomes about 144. The selected
    // entry uses lighter(120), which multiplies it by 1.2: 201 becomes about 241.
    void menu_style() {
        const QColor c(QStringLiteral("#A2C4C9"));
        const QString sheet = FloatingMenu::menu_style_sheet(c);
        QVERIFY(
            sheet.contains(QStringLiteral("QMenu { background-color: #a2c4c9; border: 1px solid ") +
                           c.darker(140).name() +
                           QStringLiteral("; border-radius: 8px; padding: 6px; margin: 0px; }")));
        QVERIFY(sheet.contains(QStringLiteral("QMenu::item:selected { background-color: ") +
                               c.lighter(120).name() + QStringLiteral("; color: #333333; }")));
        QVERIFY(sheet.contains(QStringLiteral("font-size: 13px")));
        QVERIFY(sheet.contains(QStringLiteral("QMenu::separator { height: 1px; background: ") +
                               c.darker(140).name()));
        // The optional second argument replaces the default font size of 13 pixels.
        QVERIFY(FloatingMenu::menu_style_sheet(c, 12).contains(QStringLiteral("font-size: 12px")));
    }

    void a_new_colour_restyles_file_toolbox_and_template_only() {
        fx.fresh();
        FloatingMenu& m = fx.menu();
        // A colour that is refused must leave the current one untouched, so this is tried before
        // the accepted one.
        m.set_background_color(QColor(QStringLiteral("#123456"))); // not a menu colour
        QCOMPARE(m.current_color.name(), QStringLiteral("#ffd966"));
        m.set_background_color(QColor(QStringLiteral("#B6D7A8")));
        QCOMPARE(m.current_color.name(), QStringLiteral("#b6d7a8"));
        const QString now = QStringLiteral("background-color: #b6d7a8");
        const QString before = QStringLiteral("background-color: #ffd966");
        for (const FloatingMenu::MenuSet* set : {&m.horizontal_menus(), &m.vertical_menus()}) {
            for (QMenu* menu : {set->file, set->toolbox, set->template_menu})
                QVERIFY(menu->styleSheet().contains(now));
            // These menus keep the starting colour even though some of them, such as games, open
            // from a menu that is restyled.
            for (QMenu* menu :
                 {set->help, set->games, set->position, set->templates, set->align, set->manage})
                QVERIFY(menu->styleSheet().contains(before));
        }
    }

    void switching_applies_the_template_colour() {
        fx.fresh();
        fx.add_template("warm", "Warm", "#F4B183");
        fx.add_template("odd", "Odd", "#010101");
        fx.menu().set_template(QStringLiteral("warm"));
        QCOMPARE(fx.menu().current_color.name(), QStringLiteral("#f4b183"));
        QVERIFY(fx.menu().horizontal_menus().file->styleSheet().contains(
            QStringLiteral("background-color: #f4b183")));
        // A colour outside the five is ignored; the menu keeps the one it had.
        fx.menu().set_template(QStringLiteral("odd"));
        QCOMPARE(fx.menu().current_color.name(), QStringLiteral("#f4b183"));
        fx.menu().set_template(QStringLiteral("basic"));
        QCOMPARE(fx.menu().current_color.name(), QStringLiteral("#ffd966"));
    }

    void templates_submenu_is_rebuilt_each_time_it_opens() {
        fx.fresh();
        FloatingMenu& m = fx.menu();
        QMenu* list = m.horizontal_menus().templates;
        // popup() returns at once, unlike exec(), and emits aboutToShow before the menu appears,
        // so the entries can be compared on the next line.
        list->popup(QPoint(10, 10));
        QCOMPARE(entries(list), (QStringList{"➕ New Template", "—", "📄 Default"}));
        list->close();
        // The template is added while the menu is closed, so only the next opening can bring it
        // into the list.
        fx.add_template("work", "Work");
        list->popup(QPoint(10, 10));
        QCOMPARE(entries(list), (QStringList{"➕ New Template", "—", "📄 Default", "📄 Work"}));
        // One trigger has to reach three places: the menu's own current template, the label on the
        // tab and the controller's current template id.
        action_named(list, QStringLiteral("📄 Work"))->trigger();
        QCOMPARE(m.get_current_template().first, QStringLiteral("work"));
        QCOMPARE(m.template_tab()->name_label()->text(), QStringLiteral("Work"));
        QCOMPARE(fx.app->current_template_id, QStringLiteral("work"));
    }

    void new_template_from_the_template_menu_shows_up_at_once() {
        fx.fresh();
        // The answer must be queued before the trigger, since the name is asked for while the
        // action runs. The name "Fresh" yields the id "fresh", checked at the end.
        prompts.text_answers << QStringLiteral("Fresh");
        FloatingMenu& m = fx.menu();
        QMenu* list = m.vertical_menus().templates;
        action_named(list, QStringLiteral("➕ New Template"))->trigger();
        list->popup(QPoint(10, 10));
        QVERIFY(entries(list).contains(QStringLiteral("📄 Fresh")));
        QCOMPARE(m.get_current_template().first, QStringLiteral("fresh"));
    }

    void toolbox_entries_call_the_controller() {
        WidgetType postit = *WidgetFactory::find(QStringLiteral("testwidget"));
        postit.type = QStringLiteral("postit");
        postit.aliases.clear();
        WidgetFactory::register_type(postit);
        MainApp& a = fx.fresh();
        QMenu* toolbox = fx.menu().horizontal_menus().toolbox;
        action_named(toolbox, QStringLiteral("📝 Post It"))->trigger();
        QCOMPARE(a.widgets.size(), 1);
        QCOMPARE(fx.widgets_of("basic").size(), size_t(1));
        QCOMPARE(rec::str(fx.widgets_of("basic")[0], "type"), QStringLiteral("postit"));
        QCOMPARE(rec::str(fx.widgets_of("basic")[0], "title"), QStringLiteral("📝 Post-It"));
        // The factory is shared by the whole process, so the extra type is taken out again before
        // it can affect other tests.
        WidgetFactory::unregister_type(QStringLiteral("postit"));
        action_named(toolbox, QStringLiteral("📅 Agenda"))->trigger();
        QCOMPARE(a.widgets.size(), 2);
        // The stored type need not match the label: Agenda is saved as "calendar". Records are
        // read by position, in the order they were created, so the index grows with each entry
        // triggered.
        QCOMPARE(rec::str(fx.widgets_of("basic")[1], "type"), QStringLiteral("calendar"));
        // The games entry builds the game and stores its record.
        action_named(fx.menu().vertical_menus().games, QStringLiteral("🧠 Memory Match"))
            ->trigger();
        QCOMPARE(a.widgets.size(), 3);
        QCOMPARE(fx.widgets_of("basic").size(), size_t(3));
        QCOMPARE(rec::str(fx.widgets_of("basic")[2], "type"), QStringLiteral("memory"));
        QCOMPARE(rec::str(fx.widgets_of("basic")[2], "title"), QStringLiteral("🧠 Memory Match"));
    }

    // The third column is the exact query expected. A space becomes "+", and reserved characters
    // are percent-encoded: "&" gives %26, "=" gives %3D, "/" gives %2F and "@" gives %40. An empty
    // value drops its parameter, and with both empty there is no question mark either.
    void help_and_update_pages_data() {
        QTest::addColumn<QString>("user_id");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("query");
        QTest::newRow("signed in, address with a space and an at sign")
            << "42"
            << "ana maria@example.com"
            << "?user_id=42&email=ana+maria%40example.com";
        QTest::newRow("no session") << ""
                                    << ""
                                    << "";
        QTest::newRow("address only, reserved characters") << ""
                                                           << "a&b=c/d@x.org"
                                                           << "?email=a%26b%3Dc%2Fd%40x.org";
        QTest::newRow("user id only") << "u 7"
                                      << ""
                                      << "?user_id=u+7";
    }
    void help_and_update_pages() {
        QFETCH(QString, user_id);
        QFETCH(QString, email);
        QFETCH(QString, query);
        set_session(user_id, email);
        fx.fresh();
        QStringList lines = capture_console([&] {
            action_named(fx.menu().horizontal_menus().help, QStringLiteral("❓ Help"))->trigger();
        });
        const QString help = QStringLiteral("http://127.0.0.1:9/site/help") + query;
        QCOMPARE(desktop.opened.size(), 1);
        // toEncoded() keeps the escapes as they would be sent; a readable form of the address
        // could hide an encoding mistake.
        QCOMPARE(QString::fromUtf8(desktop.opened.last().toEncoded()), help);
        QCOMPARE(lines, QStringList{QStringLiteral("🌐 Opening help page: ") + help});
        lines = capture_console([&] {
            // The update page is opened from the vertical menu and the help page from the
            // horizontal one, so both sets of actions are exercised.
            action_named(fx.menu().vertical_menus().help, QStringLiteral("🔄 Check Updates"))
                ->trigger();
        });
        const QString updates = QStringLiteral("http://127.0.0.1:9/site/check_updates") + query;
        QCOMPARE(QString::fromUtf8(desktop.opened.last().toEncoded()), updates);
        QCOMPARE(lines, QStringList{QStringLiteral("🌐 Opening check updates page: ") + updates});
    }

    void user_buttons_open_the_profile() {
        fx.fresh();
        for (QPushButton* b :
             {fx.menu().horizontal_menus().user_button, fx.menu().vertical_menus().user_button}) {
            // QPointer turns null when the window is destroyed. The comparison after the click
            // therefore holds even if the new window happens to be allocated at the address of the
            // old one.
            QPointer<ProfileWindow> before = fx.menu().profile_window();
            b->click();
            QVERIFY(fx.menu().profile_window());
            QVERIFY(fx.menu().profile_window() != before.data());
            QCOMPARE(fx.menu().profile_window()->windowTitle(), QStringLiteral("User Profile"));
        }
    }

    void about_entry_opens_the_about_window() {
        fx.fresh();
        action_named(fx.menu().horizontal_menus().help, QStringLiteral("ℹ️ About"))->trigger();
        QVERIFY(fx.menu().about_window());
    }

    void contacts_need_a_controller() {
        fx.fresh();
        QAction* contacts =
            action_named(fx.menu().horizontal_menus().file, QStringLiteral("👥 Contacts..."));
        // With a controller only the absence of the warning is checked; other console lines are
        // allowed.
        const QStringList with_app = capture_console([&] { contacts->trigger(); });
        QVERIFY(!with_app.contains(
            QStringLiteral("⚠️ show_contacts_window not available in parent_app")));
        fx.menu().set_parent_app(nullptr);
        QCOMPARE(
            capture_console([&] { contacts->trigger(); }),
            QStringList{QStringLiteral("⚠️ show_contacts_window not available in parent_app")});
        // Gives the controller back so that cleanup() finds the fixture as fresh() left it.
        fx.menu().set_parent_app(fx.app.get());
    }

    void notifications_are_console_lines() {
        fx.fresh();
        // Without a second argument the level printed in brackets is "info".
        QCOMPARE(capture_console([&] { fx.menu().show_notification(QStringLiteral("Hola")); }),
                 QStringList{QStringLiteral("💡 Hola [info]")});
        QCOMPARE(capture_console([&] {
                     fx.menu().show_notification(QStringLiteral("Ojo"), QStringLiteral("warning"));
                 }),
                 QStringList{QStringLiteral("💡 Ojo [warning]")});
    }

    void ensure_topmost_shows_the_menu_again() {
        fx.fresh();
        // Hidden first, so that the visibility check proves ensure_topmost() showed the window
        // itself.
        fx.menu().hide();
        fx.menu().ensure_topmost();
        QVERIFY(fx.menu().isVisible());
        QVERIFY(fx.menu().windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(fx.menu().windowFlags() & Qt::FramelessWindowHint);
    }

    // The settings key ends in the user id, or in "guest" when there is none.
    void stored_avatar_is_drawn_round_on_both_user_buttons_data() {
        QTest::addColumn<QString>("user_id");
        QTest::addColumn<QString>("key");
        QTest::newRow("signed in") << "42"
                                   << "user_avatar_42";
        QTest::newRow("guest") << ""
                               << "user_avatar_guest";
    }
    void stored_avatar_is_drawn_round_on_both_user_buttons() {
        QFETCH(QString, user_id);
        QFETCH(QString, key);
        set_session(user_id, {});
        // Stored before fresh(), because the buttons are checked straight after the menu is built,
        // without waiting for the refresh timer.
        get_settings(QStringLiteral("UserProfile"))
            ->setValue(key, QString::fromLatin1(png_base64(Qt::red)));
        fx.fresh();
        for (QPushButton* b :
             {fx.menu().horizontal_menus().user_button, fx.menu().vertical_menus().user_button}) {
            QVERIFY(!b->icon().isNull());
            QVERIFY(b->text().isEmpty());
            // In a 32x32 icon, (16, 16) is the centre and must show the avatar's colour. The
            // corner (0, 0) lies about 22 pixels from the centre, beyond the circle's radius of
            // 16, and must be fully transparent.
            const QImage shown = b->icon().pixmap(32, 32).toImage();
            QCOMPARE(QColor(shown.pixel(16, 16)), QColor(Qt::red));
            QCOMPARE(qAlpha(shown.pixel(0, 0)), 0); // outside the circle
        }
    }

    // Last step of the fallback: with no stored avatar and no picture file in the working folder,
    // the button shows text and has no icon.
    void without_avatar_or_pictures_the_user_button_shows_a_figure() {
        fx.fresh();
        QCOMPARE(fx.menu().horizontal_menus().user_button->text(), QStringLiteral("👤"));
        QVERIFY(fx.menu().horizontal_menus().user_button->icon().isNull());
    }

    void an_undecodable_avatar_falls_back_to_the_picture_files() {
        QDir(plain_dir).mkpath(QStringLiteral("img"));
        QImage blue(10, 10, QImage::Format_ARGB32);
        // Blue is used by no other avatar test, so a blue centre can come only from this file.
        blue.fill(Qt::blue);
        blue.save(QDir(plain_dir).filePath(QStringLiteral("img/profile.png")));
        get_settings(QStringLiteral("UserProfile"))
            ->setValue(QStringLiteral("user_avatar_guest"), QStringLiteral("bm90IGFuIGltYWdl"));
        // The message appears while the menu is being built, so fresh() itself runs inside the
        // capture. Only the start of the line is compared.
        const QStringList lines = capture_console([&] { fx.fresh(); });
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
            return l.startsWith(QStringLiteral("⚠️ Error cargando avatar de settings: "));
        }));
        QPushButton* b = fx.menu().horizontal_menus().user_button;
        QVERIFY(!b->icon().isNull());
        QCOMPARE(QColor(b->icon().pixmap(32, 32).toImage().pixel(16, 16)), QColor(Qt::blue));
        // The plain folder is shared by the tests. A picture left here would replace the figure
        // that the_avatar_refresh_after_start() expects on the button.
        QFile::remove(QDir(plain_dir).filePath(QStringLiteral("img/profile.png")));
    }

    void the_avatar_refresh_after_start() {
        fx.fresh();
        FloatingMenu& m = fx.menu();
        QCOMPARE(m.user_icon_timer()->interval(), 200);
        QVERIFY(m.user_icon_timer()->isSingleShot());
        // Nothing stored: the buttons stay as they are.
        QMetaObject::invokeMethod(m.user_icon_timer(), "timeout");
        QCOMPARE(m.horizontal_menus().user_button->text(), QStringLiteral("👤"));
        get_settings(QStringLiteral("UserProfile"))
            ->setValue(QStringLiteral("user_avatar_guest"),
                       QString::fromLatin1(png_base64(Qt::green)));
        QMetaObject::invokeMethod(m.user_icon_timer(), "timeout");
        for (QPushButton* b : {m.horizontal_menus().user_button, m.vertical_menus().user_button}) {
            QVERIFY(b->text().isEmpty());
            QCOMPARE(QColor(b->icon().pixmap(32, 32).toImage().pixel(16, 16)), QColor(Qt::green));
        }
    }

    void menu_icon_from_the_working_folder() {
        const QString dir = env.file(QStringLiteral("with_icon"));
        QDir().mkpath(dir + QStringLiteral("/img"));
        // The picture is twice as wide as high, while the icon size checked below stays 32x32.
        QImage icon(64, 32, QImage::Format_ARGB32);
        icon.fill(Qt::magenta);
        icon.save(dir + QStringLiteral("/img/icon.png"));
        // Uses a folder of its own, entered before fresh(), because the icon is searched for while
        // the menu is built.
        QDir::setCurrent(dir);
        fx.fresh();
        QPushButton* b = fx.menu().icon_button();
        QVERIFY(b->text().isEmpty());
        QVERIFY(!b->icon().isNull());
        QCOMPARE(b->iconSize(), QSize(32, 32));
        QVERIFY(!fx.menu().windowIcon().isNull());
    }

    void menu_icon_fallbacks() {
        // A file that does not read is reported and the search goes on.
        const QString dir = env.file(QStringLiteral("broken_icon"));
        QDir().mkpath(dir + QStringLiteral("/img"));
        write_file(dir + QStringLiteral("/img/icon.png"), "not a picture");
        QDir::setCurrent(dir);
        // Three kinds of line are expected: the unreadable file with its full path, then separate
        // final messages for the menu's icon and the window's icon. The button falls back to a
        // text symbol in a larger font.
        const QStringList lines = capture_console([&] { fx.fresh(); });
        const QString broken = QStringLiteral("⚠️ Error cargando icono desde ") +
                               QDir(dir).filePath(QStringLiteral("img/icon.png")) +
                               QStringLiteral(": ");
        QVERIFY(std::any_of(lines.begin(), lines.end(),
                            [&](const QString& l) { return l.startsWith(broken); }));
        QVERIFY(lines.contains(QStringLiteral("❌ No se pudo cargar el icono del menú")));
        QVERIFY(lines.contains(QStringLiteral("⚠️ No se pudo cargar el icono de la ventana")));
        QCOMPARE(fx.menu().icon_button()->text(), QStringLiteral("📝"));
        QVERIFY(fx.menu().icon_button()->styleSheet().contains(QStringLiteral("font-size: 24px")));
    }

    // Last: it marks the application as closing.
    void exit_runs_the_pending_saves_first() {
        MainApp& a = fx.fresh();
        auto* w = qobject_cast<BaseWidget*>(a.create_from_menu("testwidget", {{"title", "Old"}}));
        w->set_title(QStringLiteral("Typed just now"));
        // Starts the save timer without writing yet, so the new title is still unsaved when Exit
        // is triggered. Afterwards the timer must be stopped and the record must hold the new
        // title, with no waiting in between.
        w->deferred_save();
        QVERIFY(w->save_timer()->isActive());
        action_named(fx.menu().horizontal_menus().file, QStringLiteral("Exit"))->trigger();
        QVERIFY(a.closing);
        QVERIFY(!w->save_timer()->isActive());
        QCOMPARE(rec::str(fx.widgets_of("basic")[0], "title"), QStringLiteral("Typed just now"));
        // The application object outlives the test, so the closing mark is taken back for whatever
        // runs next.
        qApp->setProperty("quorvel_closing", false);
    }

    void closing_the_menu_window_quits_like_exit() {
        MainApp& a = fx.fresh();
        auto* w = qobject_cast<BaseWidget*>(a.create_from_menu("testwidget", {{"title", "Old"}}));
        w->set_title(QStringLiteral("Typed before Alt+F4"));
        w->deferred_save();
        // The window manager's close, inside a running event loop: it must end that loop. The
        // program keeps running without windows otherwise (its widgets come and go).
        QApplication::setQuitOnLastWindowClosed(false);
        // A zero delay queues the close until exec() is running; before that there would be no
        // loop to end.
        QTimer::singleShot(0, &fx.menu(), [&] { fx.menu().close(); });
        // Safety net: if the close does not end the loop, this does so after three seconds with
        // code 7, and the test fails instead of hanging.
        QTimer::singleShot(3000, qApp, [] { QCoreApplication::exit(7); });
        const int code = QCoreApplication::exec();
        // Put back before the checks, because a failing QCOMPARE leaves the function at once and
        // would skip it.
        QApplication::setQuitOnLastWindowClosed(true);
        QCOMPARE(code, 0);
        QVERIFY(a.closing);
        QCOMPARE(rec::str(fx.widgets_of("basic")[0], "title"),
                 QStringLiteral("Typed before Alt+F4"));
        qApp->setProperty("quorvel_closing", false);
    }
};

// Creates the QApplication that widgets need and runs the slots. The .moc include below is
// required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestFloatingMenu)
#include "test_floating_menu.moc"
