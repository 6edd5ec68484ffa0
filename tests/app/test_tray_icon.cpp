// The tray icon's menu, driven against a real controller over a temporary templates file.
// (The offscreen platform has no tray, so the icon itself is not shown here.)
#include "app/main_app.h"
#include "app/tray_icon.h"
#include "menu/floating_menu.h"
#include "menu/template_store.h"
#include "test_env.h"
#include "widgets/base/base_widget.h"

#include <QMenu>
#include <QSystemTrayIcon>
#include <QtTest>

namespace {

// Finds an entry by the text the user sees. A submenu is matched by its menu's title, and the
// returned action leads to it through menu(). An unknown label gives null, and the callers use the
// result at once, so the labels must match exactly.
QAction* entry(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if ((a->menu() ? a->menu()->title() : a->text()) == text)
            return a;
    return nullptr;
}

} // namespace

// QtTest runs the slots in the order they are declared and cleanup() after each. In a test the
// TrayIcon is a local that points at the controller, so it is gone before cleanup() destroys that
// controller.
class TestTrayIcon : public QObject {
    Q_OBJECT
    TestEnvironment env;
    std::unique_ptr<MainApp> app;
    // Numbers the folders t1, t2 and so on, so no controller reads the templates file of an
    // earlier one.
    int n_ = 0;

    MainApp& fresh() {
        // The old controller goes first. Assigning the new one directly would build it while the
        // old one still lived.
        app.reset();
        QCoreApplication::processEvents();
        const QString file = env.file(QStringLiteral("t%1/templates_guest.json").arg(++n_));
        app = std::make_unique<MainApp>(QVariantMap{{"id", "7"}, {"nombre", "Ana"}}, file);
        return *app;
    }

private slots:
    void cleanup() {
        app.reset();
        QCoreApplication::processEvents();
    }

    void menu_entries_and_no_tray_offscreen() {
        MainApp& a = fresh();
        TrayIcon tray(&a);
        QStringList texts;
        for (QAction* action : tray.menu()->actions())
            if (!action->isSeparator())
                texts << (action->menu() ? action->menu()->title() : action->text());
        QCOMPARE(texts, (QStringList{"New note", "New to-do list", "Show/Hide all widgets",
                                     "Templates", "Quit"}));
        // Compared with Qt's own answer, not with false, so the test also holds on a platform that
        // has a tray.
        QCOMPARE(tray.show(), QSystemTrayIcon::isSystemTrayAvailable());
    }

    void new_note_and_to_do_list() {
        MainApp& a = fresh();
        TrayIcon tray(&a);
        entry(tray.menu(), "New note")->trigger();
        entry(tray.menu(), "New to-do list")->trigger();
        QCOMPARE(a.widgets.size(), 2);
        QStringList types;
        for (QWidget* w : a.widgets.windows())
            types << a.type_of(w);
        QCOMPARE(types, (QStringList{"postit", "todo"}));
        // Both widgets are also recorded in the store, under the key "basic".
        QCOMPARE(a.store().templates_data["basic"]["widgets"].size(), size_t(2));
    }

    void show_hide_all_widgets() {
        MainApp& a = fresh();
        TrayIcon tray(&a);
        QWidget* note = a.create_postit();
        QWidget* list = a.create_todo();
        QVERIFY(note->isVisible() && list->isVisible());
        QAction* toggle = entry(tray.menu(), "Show/Hide all widgets");
        toggle->trigger();
        QVERIFY(tray.widgets_hidden());
        QVERIFY(!note->isVisible() && !list->isVisible());
        // Hidden, not closed: the records stay.
        QCOMPARE(a.widgets.size(), 2);
        QCOMPARE(a.store().templates_data["basic"]["widgets"].size(), size_t(2));
        toggle->trigger();
        QVERIFY(note->isVisible() && list->isVisible());
        // What is on screen decides: with one widget shown, the entry hides, not shows.
        list->hide();
        toggle->trigger();
        QVERIFY(!note->isVisible() && !list->isVisible());
    }

    void templates_to_switch_to() {
        MainApp& a = fresh();
        // The key "work" and the name "Work" differ on purpose below: the menu lists the name,
        // while current_template_id holds the key.
        a.store().templates_data["work"] = {{"name", "Work"}, {"widgets", Record::array()}};
        TrayIcon tray(&a);
        QWidget* note = a.create_postit();
        // Turns null when the widget is destroyed, whereas the plain pointer would dangle.
        QPointer<QWidget> guard(note);
        QMenu* templates = entry(tray.menu(), "Templates")->menu();
        // The menu is not popped up here, so its signal is sent by hand before the entries are
        // read.
        emit templates->aboutToShow();
        QStringList names;
        for (QAction* action : templates->actions())
            names << action->text();
        QCOMPARE(names, (QStringList{"Default", "Work"}));
        QVERIFY(entry(templates, "Default")->isChecked());
        entry(templates, "Work")->trigger();
        QCOMPARE(a.current_template_id, QStringLiteral("work"));
        // Objects released with deleteLater() go when this event is delivered. No event loop runs
        // in the test, so it delivers the event itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guard); // the Default template's note left the screen
        emit templates->aboutToShow();
        QVERIFY(entry(templates, "Work")->isChecked());
        QVERIFY(!entry(templates, "Default")->isChecked());
    }

    // Last: it marks the application as closing.
    void quit_runs_the_exit_path() {
        MainApp& a = fresh();
        TrayIcon tray(&a);
        auto* note = qobject_cast<BaseWidget*>(a.create_postit());
        note->append_text_content(QStringLiteral("typed just now"));
        // The appended text has started the save timer, so a save is still pending when Quit is
        // triggered.
        QVERIFY(note->save_timer()->isActive());
        entry(tray.menu(), "Quit")->trigger();
        QVERIFY(a.closing);
        QVERIFY(!note->save_timer()->isActive());
        // The property belongs to the application object and outlives the controller, so it is set
        // back before cleanup() runs.
        qApp->setProperty("quorvel_closing", false);
    }
};

QTEST_MAIN(TestTrayIcon)
#include "test_tray_icon.moc"
