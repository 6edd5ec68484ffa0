// Finding a widget by a word and being taken to it.
#include "menu/search_dialog.h"
#include "menu_test_support.h"
#include "widgets/base/base_widget.h"
#include "widgets/base/widget_registry.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// Tests the search dialog from the first key typed to the widget that gets the focus. One group
// builds the dialog directly on the menu's store and checks its list, status line, keyboard
// handling and chosen template and widget ids. The other goes through the menu, which blocks while
// the modal dialog is open, so a timer set beforehand types and presses keys inside it.
// two_templates() prepares the common state: a live note in the current template and a to-do list
// in another that is not loaded. Choosing a result then has to switch template if needed and start
// a shake and a blink on the widget.
Record shopping_list() {
    return Record{{"id", "t1"},
                  {"type", "todo"},
                  {"title", "Shopping"},
                  {"items", Record::array({{{"text", "Buy Milk"}, {"completed", false}}})},
                  {"position", {{"x", 400}, {"y", 300}}},
                  {"size", {{"width", 260}, {"height", 220}}},
                  {"is_widget", true},
                  {"window_opacity", 0.8}};
}

// The content is HTML on purpose, so that a match or an excerpt has to come from the text without
// its tags. Size and opacity are left out.
Record note(const char* id, const char* title) {
    return Record{{"id", id},
                  {"type", "postit"},
                  {"title", title},
                  {"content", "<p>Call the plumber</p>"},
                  {"position", {{"x", 100}, {"y", 500}}}};
}

// Finds an animation by object name among the widget's descendants. Null stands for a missing
// widget as well as for a missing animation, so a check on the result covers both.
QPropertyAnimation* animation(QWidget* w, const char* name) {
    return w ? w->findChild<QPropertyAnimation*>(QLatin1String(name)) : nullptr;
}

} // namespace

class TestSearchDialog : public QObject {
    Q_OBJECT
    TestEnvironment env;
    MenuFixture fx{env};

    // A controller whose Default template holds a note and whose "Work" template a list.
    MainApp& two_templates() {
        // Each call starts from a fresh controller, so records that an earlier test added or
        // changed do not count in the searches.
        MainApp& app = fx.fresh();
        fx.add_template("work", "Work");
        fx.widgets_of("work").push_back(shopping_list());
        Record plumber = note("n1", "Plumber");
        fx.widgets_of("basic").push_back(plumber);
        // Putting a record in the template does not put a widget on screen; this call does. The
        // list gets no such call, so it is found in the store but is not live until its template
        // is chosen.
        app.create_widget_from_data(plumber);
        app.store().save_templates();
        return app;
    }
    // Null when no widget is registered under the id, which is how the tests see that one was
    // closed or never loaded.
    QWidget* live(const char* id) { return fx.app->widget_registry().value(id); }
    // Runs the menu's search as a person would: typing, then the keys given, in the dialog
    // the menu opens.
    QStringList search_through_menu(const QString& text, QList<int> keys, QPoint* placed = nullptr,
                                    QString* title = nullptr) {
        QStringList seen;
        // Has to be queued before the menu call below, which returns only when the dialog has
        // closed. The timer fires in the dialog's own event loop, where the dialog is the active
        // modal widget.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<SearchDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                seen << QStringLiteral("no dialog");
                return;
            }
            if (placed)
                *placed = dialog->pos();
            if (title)
                *title = dialog->windowTitle();
            QTest::keyClicks(dialog->search_input(), text);
            // Noted before the keys are sent, because they may close the dialog. A search that
            // went well thus returns exactly one line, the count.
            seen << dialog->status_label()->text();
            // The focus is looked up again for each key: Down moves it from the field to the list,
            // and the Return after it has to go to the list.
            for (int key : keys)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                            : dialog->search_input(),
                                Qt::Key(key));
            // Without this a dialog that ignored the keys would keep the menu call waiting for
            // good. The extra line makes the caller's comparison fail instead.
            if (dialog->isVisible()) {
                seen << QStringLiteral("still open");
                dialog->reject();
            }
        });
        fx.menu().show_search_dialog();
        return seen;
    }

private slots:
    void initTestCase() { fx.fresh(); }
    void cleanupTestCase() { fx.reset(); }

    void the_window() {
        two_templates();
        SearchDialog dialog(fx.menu().store(), &fx.menu());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("🔍 Search Widgets"));
        QCOMPARE(dialog.size(), QSize(450, 550));
        QVERIFY(dialog.isModal());
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(dialog.search_input()->placeholderText(),
                 QStringLiteral("Type to search in all templates..."));
        QCOMPARE(dialog.status_label()->text(), QStringLiteral("Start typing to search..."));
        QCOMPARE(dialog.close_button()->text(), QStringLiteral("✕"));
    }

    void typing_lists_results_and_emptying_clears_them() {
        two_templates();
        SearchDialog dialog(fx.menu().store(), &fx.menu());
        dialog.show();
        // Lower case "mi" finds "Buy Milk", so case does not matter and the items of a list are
        // searched, not just its title.
        QTest::keyClicks(dialog.search_input(), QStringLiteral("mi"));
        QCOMPARE(dialog.result_count(), 1);
        QCOMPARE(dialog.result_text(0),
                 QStringLiteral("✅ Shopping (To-Do)\n   📍 Template: Work\n   ...Buy Milk..."));
        QCOMPARE(dialog.status_label()->text(), QStringLiteral("Found 1 widget(s)"));
        // The field now holds "mix". No match still reports a count of 0, whereas an empty field
        // brings back the opening hint.
        QTest::keyClicks(dialog.search_input(), QStringLiteral("x"));
        QCOMPARE(dialog.result_count(), 0);
        QCOMPARE(dialog.status_label()->text(), QStringLiteral("Found 0 widget(s)"));
        dialog.search_input()->selectAll();
        QTest::keyClick(dialog.search_input(), Qt::Key_Backspace);
        QCOMPARE(dialog.result_count(), 0);
        QCOMPARE(dialog.status_label()->text(), QStringLiteral("Start typing to search..."));
    }

    void a_record_saved_while_typing_is_searched_afresh() {
        two_templates();
        SearchDialog dialog(fx.menu().store(), &fx.menu());
        dialog.show();
        // This first search reads the records before the change, so any text kept from it is out
        // of date when the note is saved.
        QTest::keyClicks(dialog.search_input(), QStringLiteral("bre"));
        QCOMPARE(dialog.result_count(), 0);
        Record changed = note("n1", "Plumber");
        changed["content"] = "<p>Buy bread</p>";
        fx.menu().update_widget_in_template(QStringLiteral("n1"), changed);
        // The word is now "brea". Narrowing the earlier empty result, or reusing the note's old
        // text, would find nothing; the note must be read again.
        QTest::keyClicks(dialog.search_input(), QStringLiteral("a"));
        QCOMPARE(dialog.result_count(), 1);
        QVERIFY(dialog.result_text(0).endsWith(QStringLiteral("...Buy bread...")));
    }

    // While the dialog waits for the first key it cleans the records, so that the first key
    // does not clean them all at once; a record saved after that is still searched afresh.
    void records_are_cleaned_before_the_first_key_data() {
        QTest::addColumn<bool>("saved_while_waiting");
        QTest::newRow("store as it was") << false;
        QTest::newRow("a record saved meanwhile") << true;
    }
    void records_are_cleaned_before_the_first_key() {
        QFETCH(bool, saved_while_waiting);
        two_templates();
        // Enough records to make the cleaning worth spreading out. With the note and the list the
        // store holds 300 + 2 = 302, the number waited for below.
        for (int i = 0; i < 300; ++i)
            fx.widgets_of("work").push_back(
                note(QByteArray("w" + QByteArray::number(i)).constData(), "Spare"));
        fx.menu().store().save_templates();
        SearchDialog dialog(fx.menu().store(), &fx.menu());
        // Nothing is cleaned in the constructor. The work is done while the event loop runs, which
        // the waiting comparison on the next line allows.
        QCOMPARE(dialog.search().cached_records(), 0u);
        QTRY_COMPARE(dialog.search().cached_records(), 302u);
        if (saved_while_waiting) {
            // Saved after the count reached 302, so the old text of this note is already kept and
            // has to be dropped.
            Record changed = note("n1", "Plumber");
            changed["content"] = "<p>Buy bread</p>";
            fx.menu().update_widget_in_template(QStringLiteral("n1"), changed);
        }
        QTest::keyClicks(dialog.search_input(), QStringLiteral("bread"));
        // No original record contains "bread"; it can only come from the note saved meanwhile.
        QCOMPARE(dialog.result_count(), saved_while_waiting ? 1 : 0);
        dialog.search_input()->clear();
        QTest::keyClicks(dialog.search_input(), QStringLiteral("milk"));
        // The list was not touched, and it must still be found after the change to another record.
        QCOMPARE(dialog.result_count(), 1);
    }

    void keyboard_flow() {
        MainApp& app = two_templates();
        // Only stored, with no widget made for it: the search works on records. It gives a second
        // match, in the current template.
        fx.widgets_of("basic").push_back(note("n2", "Milk prices"));
        SearchDialog dialog(app.store(), &fx.menu());
        dialog.show();
        dialog.activateWindow();
        // Focus checks mean something only in an active window, so the test waits for that before
        // sending keys.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.search_input()->setFocus();
        QTest::keyClicks(dialog.search_input(), QStringLiteral("milk"));
        QCOMPARE(dialog.result_count(), 2);
        // Down moves into the list on its first row; Up from there goes back.
        QTest::keyClick(dialog.search_input(), Qt::Key_Down);
        QVERIFY(dialog.results_list()->hasFocus());
        QCOMPARE(dialog.current_row(), 0);
        QTest::keyClick(dialog.results_list(), Qt::Key_Down);
        QCOMPARE(dialog.current_row(), 1);
        QVERIFY(dialog.results_list()->hasFocus());
        // From row 1, Up only moves to row 0 and the focus stays in the list. It takes another Up,
        // on the first row, to return to the field.
        QTest::keyClick(dialog.results_list(), Qt::Key_Up);
        QCOMPARE(dialog.current_row(), 0);
        QVERIFY(dialog.results_list()->hasFocus());
        QTest::keyClick(dialog.results_list(), Qt::Key_Up);
        QVERIFY(dialog.search_input()->hasFocus());
        // Return in the field takes the current row, the second here.
        dialog.set_current_row(1);
        QTest::keyClick(dialog.search_input(), Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.selected_result());
        // The second row is the list in "work", so the match from the "basic" template was put
        // first.
        QCOMPARE(dialog.selected_result()->first, QStringLiteral("work"));
        QCOMPARE(dialog.selected_result()->second, QStringLiteral("t1"));
    }

    void enter_takes_the_first_result_without_a_current_row() {
        two_templates();
        SearchDialog dialog(fx.menu().store(), &fx.menu());
        dialog.show();
        QTest::keyClicks(dialog.search_input(), QStringLiteral("plumb"));
        // The keypad's Enter is a different key code from Return and has to work too. No row was
        // selected, so the first result is taken.
        QTest::keyClick(dialog.search_input(), Qt::Key_Enter);
        QVERIFY(dialog.selected_result());
        QCOMPARE(dialog.selected_result()->second, QStringLiteral("n1"));
    }

    void enter_without_results_keeps_the_dialog_open() {
        two_templates();
        SearchDialog dialog(fx.menu().store(), &fx.menu());
        dialog.show();
        QTest::keyClicks(dialog.search_input(), QStringLiteral("nothing here"));
        // With nothing to choose, Return must neither accept the dialog nor close it.
        QTest::keyClick(dialog.search_input(), Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.selected_result());
        QTest::mouseClick(dialog.close_button(), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.selected_result());
    }

    void a_click_chooses() {
        two_templates();
        SearchDialog dialog(fx.menu().store(), &fx.menu());
        dialog.show();
        QTest::keyClicks(dialog.search_input(), QStringLiteral("s"));
        // The type "postit" contains an s as well, so a count of 1 also shows that the raw type is
        // not searched.
        QCOMPARE(dialog.result_count(), 1); // "Shopping"
        QListView* list = dialog.results_list();
        // An item view receives its mouse events on the viewport, and visualRect() is given in the
        // viewport's coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(0, 0)).center());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.selected_result()->second, QStringLiteral("t1"));
    }

    void choosing_switches_template_and_draws_attention() {
        two_templates();
        QCOMPARE(fx.menu().get_current_template().first, QStringLiteral("basic"));
        QPoint placed;
        QString title;
        const QStringList seen = search_through_menu(
            QStringLiteral("milk"), {Qt::Key_Down, Qt::Key_Return}, &placed, &title);
        QCOMPARE(seen, QStringList{QStringLiteral("Found 1 widget(s)")});
        QCOMPARE(title, QStringLiteral("🔍 Search Widgets"));
        // Centred in an available area of 1920 x 1040: x = 735, y = 245.
        QCOMPARE(placed, QPoint((1920 - 450) / 2, (1040 - 550) / 2));
        QCOMPARE(fx.menu().get_current_template().first, QStringLiteral("work"));
        QVERIFY(live("t1"));
        auto* list = qobject_cast<BaseWidget*>(live("t1"));
        QVERIFY(list);
        QVERIFY(!live("n1")); // the note of the template left is closed
        // The widget has only just been created by the switch of template, and its animations may
        // start a little later, so the test waits for the first one.
        QTRY_VERIFY(animation(list, "focus_shake"));
        QPropertyAnimation* shake = animation(list, "focus_shake");
        QPropertyAnimation* blink = animation(list, "focus_blink");
        QVERIFY(blink);
        QCOMPARE(shake->state(), QAbstractAnimation::Running);
        QCOMPARE(shake->duration(), 800);
        QCOMPARE(blink->duration(), 1200);
        QVERIFY(list->isVisible());

        // Saved during the blink: the list's own opacity, not the blink's.
        QTRY_VERIFY(list->windowOpacity() < 0.5);
        // Saves while the window is at less than 0.5, far enough from 0.8 to show which opacity
        // was written.
        list->force_save_position();
        const Record& stored = fx.widgets_of("work");
        // Saving must update the record in place; a second one would mean the widget was stored
        // twice.
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(rec::number(stored[0], "window_opacity", 0), 0.8);
        // The blink ends at that opacity and the shake where the list was.
        QTRY_COMPARE_WITH_TIMEOUT(blink->state(), QAbstractAnimation::Stopped, 3000);
        // The shake lasts 800 ms and the blink 1200 ms, so this wait is short once the blink is
        // over. Position and opacity are compared only after both have stopped, as they change
        // until then.
        QTRY_COMPARE(shake->state(), QAbstractAnimation::Stopped);
        QCOMPARE(list->windowOpacity(), 0.8);
        QCOMPARE(list->pos(), QPoint(400, 300));
        QCOMPARE(rec::number(list->get_widget_data(), "window_opacity", 0), 0.8);
    }

    void a_result_in_the_current_template_is_focused_at_once() {
        two_templates();
        QVERIFY(live("n1"));
        QCOMPARE(search_through_menu(QStringLiteral("plumb"), {Qt::Key_Return}),
                 QStringList{QStringLiteral("Found 1 widget(s)")});
        QCOMPARE(fx.menu().get_current_template().first, QStringLiteral("basic"));
        // Checked without waiting: the widget is already on screen, so the animations exist as
        // soon as the search returns.
        QVERIFY(animation(live("n1"), "focus_shake"));
        QVERIFY(animation(live("n1"), "focus_blink"));
        // A second focus replaces the first pair.
        fx.menu()._focus_widget(QStringLiteral("n1"));
        // The old animation must be gone at once. One merely marked for later deletion would still
        // be a child and make the count 2.
        QCOMPARE(live("n1")->findChildren<QPropertyAnimation*>(QLatin1String("focus_shake")).size(),
                 1);
    }

    void a_result_not_on_screen_is_not_focused() {
        two_templates();
        // The record is still searchable, but loading its template creates no widget for it. The
        // switch therefore happens and the focus finds nothing.
        fx.widgets_of("work")[0]["user_closed"] = true; // never loaded
        const QStringList lines = capture_console([&] {
            search_through_menu(QStringLiteral("milk"), {Qt::Key_Return});
            // Stays inside the capture so that a message printed shortly after the switch is still
            // caught.
            QTest::qWait(200);
        });
        QCOMPARE(fx.menu().get_current_template().first, QStringLiteral("work"));
        QVERIFY(!live("t1"));
        QVERIFY2(lines.contains(QStringLiteral("⚠️ Widget t1 no encontrado en memoria activa")),
                 qPrintable(lines.join('\n')));
        // A registered widget that is hidden stays hidden.
        fx.menu().set_template(QStringLiteral("basic"));
        QWidget* plumber = live("n1");
        QVERIFY(plumber);
        // The widget stays registered, so being found by id is not enough: the focus must also
        // check that it is visible, and give the same message if it is not.
        plumber->hide();
        const QStringList hidden =
            capture_console([&] { fx.menu()._focus_widget(QStringLiteral("n1")); });
        QCOMPARE(hidden,
                 QStringList{QStringLiteral("⚠️ Widget n1 no encontrado en memoria activa")});
        QVERIFY(!plumber->isVisible());
        QVERIFY(!animation(plumber, "focus_shake"));
    }

    void the_file_menu_entry_opens_the_search() {
        two_templates();
        // The horizontal and vertical bars have separate File menus, so the entry is looked up and
        // triggered in each.
        for (const FloatingMenu::MenuSet* set :
             {&fx.menu().horizontal_menus(), &fx.menu().vertical_menus()}) {
            QAction* entry = action_named(set->file, QStringLiteral("🔍 Search..."));
            QVERIFY(entry);
            QString seen;
            // Queued first, since trigger() does not return while the dialog is open. Closing it
            // with its button also shows that a cancelled search leaves the template alone.
            QTimer::singleShot(0, [&] {
                if (auto* dialog = qobject_cast<SearchDialog*>(QApplication::activeModalWidget())) {
                    seen = dialog->windowTitle();
                    QTest::mouseClick(dialog->close_button(), Qt::LeftButton);
                }
            });
            entry->trigger();
            QCOMPARE(seen, QStringLiteral("🔍 Search Widgets"));
            QCOMPARE(fx.menu().get_current_template().first, QStringLiteral("basic"));
        }
    }

    void no_controller_no_dialog() {
        two_templates();
        fx.menu().set_parent_app(nullptr);
        bool opened = false;
        // If a dialog did open, the menu call would block; the timer closes it and records the
        // failure.
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = true;
                modal->close();
            }
        });
        fx.menu().show_search_dialog();
        // With no dialog there is no inner event loop, so the timer has not fired yet. It has to
        // run here, while the variable it writes to still exists and before the result is checked.
        QTest::qWait(10);
        QVERIFY(!opened);
        // Gives the menu its controller back before the fixture is used again or reset.
        fx.menu().set_parent_app(fx.app.get());
    }
};

QTEST_MAIN(TestSearchDialog)
#include "test_search_dialog.moc"
