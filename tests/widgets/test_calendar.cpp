/*
 * Drives the calendar widget the way a person would, through its button, dialog and menus, and
 * checks the event records, the visible rows and the to-do lists that result. Small builders make
 * event and task records, and fixture helpers wire a calendar and its lists to a fake host, while
 * scripted prompts answer and record the message boxes. Events and tasks travel both ways: adding
 * an event creates a task, and a list's tasks are imported as events. For that, a list has to be
 * registered with the host before the calendar is built. The last tests use the real application
 * object and a template file to cover loading, restarting and switching templates.
 */
#include "app/main_app.h"
#include "fake_clock.h"
#include "fake_host.h"
#include "menu/floating_menu.h"
#include "menu/template_store.h"
#include "scripted_prompts.h"
#include "test_env.h"
#include "widgets/base/title_line_edit.h"
#include "widgets/calendar/calendar_events.h"
#include "widgets/calendar/calendar_widget.h"
#include "widgets/todo/todo_tasks.h"
#include "widgets/todo/todo_widget.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTimeEdit>
#include <QtTest>

namespace {

// The same day is spelled "2025-03-07" in an_event(), in make() and in the keys the tests look up,
// so all of them have to change together.
const QDate kDay(2025, 3, 7);

// The day is stored inside the record as well as being the key the test files it under. An event
// put under another key therefore needs that day passed here too, as the_count_line() does for
// "2025-03-09".
Record an_event(const char* title, const char* time, const char* day = "2025-03-07") {
    return calendar::make_event(QString::fromUtf8(title), QString::fromUtf8(time), {},
                                QString::fromUtf8(day), QStringLiteral("calendar"));
}

// make_task() takes only the text, priority and due date, so the other two fields are set
// afterwards. The record also carries an id, which the linking tests read back.
Record task(const char* text, const char* due, bool completed = false, const char* notes = "") {
    Record t = todo::make_task(QString::fromUtf8(text), todo::kNoPriority, QString::fromUtf8(due));
    t["completed"] = completed;
    t["notes"] = notes;
    return t;
}

// What the list shows, row by row: time badge and title.
QStringList rows(CalendarWidget& w) {
    // The labels are found by object name, so renaming one in the row widget breaks every test
    // that reads rows. An event without a time gives a row that starts with a blank, such as "
    // Lunch".
    QStringList out;
    for (int i = 0; i < w.event_list()->count(); ++i) {
        QWidget* row = w.event_list()->itemWidget(w.event_list()->item(i));
        out << row->findChild<QLabel*>("event_time")->text() + QLatin1Char(' ') +
                   row->findChild<QLabel*>("event_title")->text();
    }
    return out;
}

// A day that was never given a format returns a default one, whose background is not this amber,
// so the answer is false without a special case.
bool highlighted(CalendarWidget& w, const QDate& day) {
    return w.calendar()->dateTextFormat(day).background().color() == QColor("#fbbf24");
}

// Separators become "-" so that one list comparison covers the grouping and order of the entries
// as well as their texts.
QStringList action_texts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// The text must match exactly, emoji included. Callers trigger the result without checking for
// null, so an entry that is renamed in the menu has to be renamed in the tests too.
QAction* action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// The centre of a list row, where a person right-clicks it.
QPoint row_point(CalendarWidget& w, int row) {
    // The rectangle is in viewport coordinates, which is what build_row_menu() is given throughout
    // these tests.
    return w.event_list()->visualItemRect(w.event_list()->item(row)).center();
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for its namesake. The helpers stand above the slots section so that they are not run. One object
// serves every test, so the environment is shared and each test that writes a file uses its own
// subfolder.
class TestCalendar : public QObject {
    Q_OBJECT
    TestEnvironment env;

    // Fixes the selected day unless the test supplies one, so that rows and counts don't depend on
    // the day the test runs. The host is passed as a plain pointer, so a test declares it before
    // the calendar and it is destroyed after it.
    std::unique_ptr<CalendarWidget> make(WidgetHost* host, const Record& data = Record::object()) {
        Record d = data;
        if (!rec::has(d, "selected_date"))
            d["selected_date"] = "2025-03-07";
        return std::make_unique<CalendarWidget>(QStringLiteral("cal"), QPoint(10, 10), host,
                                                QStringLiteral("📅 Agenda"),
                                                QStringLiteral("#fef3c7"), d);
    }
    // Registering the list with the host is what lets the calendar find it. The registry holds a
    // bare pointer, so the caller must keep the returned list alive as long as the calendar may
    // use it; declaring host, list and calendar in that order ensures this.
    std::unique_ptr<TodoWidget> todo_list(FakeHost& host, const char* id,
                                          const Record& items = Record::array()) {
        auto list = std::make_unique<TodoWidget>(
            QString::fromUtf8(id), QStringLiteral("✅ My Todo List"), std::nullopt, std::nullopt,
            &host, QStringLiteral("#dcfce7"),
            Record{{"is_widget", true}, {"title", "List"}, {"items", items}});
        host.registry.insert(list->widget_id, list.get());
        return list;
    }
    // Adds an event through the dialog, as a person does.
    void add_through_dialog(CalendarWidget& w, const QString& title, const QTime& time,
                            const QString& description = {}) {
        // The click has to return while the dialog is still open. A dialog run with exec() would
        // block here and the fields below would never be filled in.
        QTest::mouseClick(w.add_button(), Qt::LeftButton);
        QDialog* dialog = w.event_dialog();
        // A failed check returns from this helper only. The calling test is marked as failed but
        // carries on with its next line.
        QVERIFY(dialog && dialog->isVisible() && dialog->isModal());
        QTest::keyClicks(dialog->findChild<QLineEdit*>("event_title_field"), title);
        // The time is set directly rather than typed, so the result doesn't depend on the field's
        // display format or on which section has the cursor.
        dialog->findChild<QTimeEdit*>("event_time_field")->setTime(time);
        QTest::keyClicks(dialog->findChild<QPlainTextEdit*>("event_description_field"),
                         description);
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
    }

private slots:
    void the_window() {
        FakeClock clock;
        FakeHost host;
        auto w = make(&host);
        QCOMPARE(w->size(), QSize(250, 480));
        QCOMPARE(w->pos(), QPoint(10, 10));
        QCOMPARE(w->get_title(), QStringLiteral("📅 Agenda"));
        QVERIFY(w->title_edit()->isReadOnly());
        QCOMPARE(w->tags, (QStringList{"calendar", "agenda", "planner"}));
        QCOMPARE(w->calendar()->firstDayOfWeek(), Qt::Sunday);
        QCOMPARE(w->calendar()->horizontalHeaderFormat(), QCalendarWidget::SingleLetterDayNames);
        QCOMPARE(w->calendar()->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
        QVERIFY(w->calendar()->isGridVisible());
        // Weekends in the amber text colour too, not red.
        QCOMPARE(w->calendar()->weekdayTextFormat(Qt::Sunday).foreground().color(),
                 QColor("#78350f"));
        QCOMPARE(w->day_label()->text(), QStringLiteral("📋 Events for Mar 07, 2025"));
        QCOMPARE(w->add_button()->toolTip(), QStringLiteral("Add Event"));
        QCOMPARE(w->count_label()->text(), QStringLiteral("0 events today • 0 total"));

        // The caller owns the menu that is returned, hence the smart pointer here and around the
        // row menus.
        std::unique_ptr<QMenu> menu(w->build_enhanced_menu());
        const QStringList entries = action_texts(menu.get());
        // indexOf() gives -1 for a missing entry, so that is ruled out before the position is
        // used. Only these four neighbouring entries are fixed; what comes before or after them is
        // left open.
        const int today = static_cast<int>(entries.indexOf(QStringLiteral("📅 Go to Today")));
        QVERIFY(today >= 0);
        QCOMPARE(entries.mid(today, 4), (QStringList{"📅 Go to Today", "🗑️ Clear All Events",
                                                     "-", "🔄 Sync with Todo"}));
        for (const QString& e : entries)
            QVERIFY2(!e.contains("Clone") && !e.contains("Audio") && !e.contains("Size"),
                     qPrintable(e));
    }

    void without_a_position_it_is_centred() {
        FakeHost host;
        CalendarWidget w(QStringLiteral("c2"), std::nullopt, &host);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint off = w.geometry().center() - area.center();
        // QRect::center() works in whole pixels, so one pixel of difference is allowed. On an area
        // covering rows 0 to 1079 the centre is 539; a window 480 high placed at 539 - 240 = 299
        // covers 299 to 778, and its centre comes out as 538.
        QVERIFY2(qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1, qPrintable(QString::number(off.x())));
    }

    // Follows one event all the way: typed in the dialog, stored, shown in the list, copied to the
    // to-do list as a task, and recognised when a sync meets that task again.
    void adding_dentist_makes_a_task() {
        FakeClock clock;
        ScriptedPrompts prompts;
        FakeHost host;
        auto list = todo_list(host, "t1");
        auto w = make(&host);
        add_through_dialog(*w, QStringLiteral("  Dentist "), QTime(14, 30));
        // This check comes before the indexing below, so a day that was not stored ends the test
        // here.
        QVERIFY(w->events.contains("2025-03-07"));
        const Record& e = w->events["2025-03-07"][0];
        QCOMPARE(rec::str(e, "title"), QStringLiteral("Dentist"));
        QCOMPARE(rec::str(e, "time"), QStringLiteral("14:30"));
        QCOMPARE(rec::str(e, "date"), QStringLiteral("2025-03-07"));
        QCOMPARE(rec::str(e, "origin"), QStringLiteral("calendar"));
        QCOMPARE(rec::str(e, "description"), QString());
        QVERIFY(highlighted(*w, kDay));
        QVERIFY(!highlighted(*w, kDay.addDays(1)));
        QCOMPARE(rows(*w), QStringList{"14:30 Dentist"});
        // A change only starts the save timer; the record is sent later. The to-do list gets its
        // own pending save, because its items changed as well.
        QVERIFY(w->save_timer()->isActive());

        QCOMPARE(list->items.size(), size_t(1));
        const Record& t = list->items[0];
        // The task's due date holds the day alone, so the time of the event survives only in the
        // task's text, as "Dentist (14:30)".
        QCOMPARE(rec::str(t, "text"), QStringLiteral("Dentist (14:30)"));
        QCOMPARE(rec::str(t, "priority"), QStringLiteral("🔴"));
        QCOMPARE(rec::str(t, "due_date"), QStringLiteral("2025-03-07"));
        QCOMPARE(rec::str(t, "notes"), QStringLiteral("[CALENDAR_EVENT]"));
        QVERIFY(rec::str(t, "id").startsWith(QStringLiteral("item_")));
        // The fallback is true, so a task without this field would fail the test instead of
        // passing as not completed.
        QCOMPARE(rec::boolean(t, "completed", true), false);
        // The link is kept on the event, which stores the id of its task. Deleting the event later
        // relies on it to find that task.
        QCOMPARE(rec::str(e, "source_todo_id"), rec::str(t, "id"));
        QVERIFY(list->save_timer()->isActive());
        QVERIFY(prompts.asked.isEmpty());

        // Syncing brings nothing twice.
        w->sync_with_todo();
        // The new task is unfinished and has a due date, so it qualifies for import. Only its
        // being recognised as already present keeps the count at one.
        QCOMPARE(w->events["2025-03-07"].size(), size_t(1));
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Success"));
        QCOMPARE(prompts.asked[0].text, QStringLiteral("Synced with Todo widgets"));
    }

    // The description is trimmed, then written below the marker line in the task's notes. The
    // import undoes this: the row "from a calendar event" further down turns the same notes back
    // into "room 4".
    void a_description_goes_into_the_task_notes() {
        FakeClock clock;
        ScriptedPrompts prompts;
        FakeHost host;
        auto list = todo_list(host, "t1");
        auto w = make(&host);
        add_through_dialog(*w, QStringLiteral("Review"), QTime(9, 0), QStringLiteral("room 4 "));
        QCOMPARE(rec::str(w->events["2025-03-07"][0], "description"), QStringLiteral("room 4"));
        QCOMPARE(rec::str(list->items[0], "notes"), QStringLiteral("[CALENDAR_EVENT]\nroom 4"));
        QWidget* row = w->event_list()->itemWidget(w->event_list()->item(0));
        QCOMPARE(row->findChild<QLabel*>("event_description")->text(), QStringLiteral("room 4"));
    }

    void adding_without_a_list_still_adds_the_event_data() {
        QTest::addColumn<bool>("with_host");
        QTest::addColumn<QString>("said");
        QTest::newRow("no to-do list") << true << "Please create a Todo widget first";
        QTest::newRow("no controller") << false << "No Todo widgets available";
    }
    // The event must be kept even when no task can be made for it. The two rows differ in whether
    // there is a host at all, which decides both the message and the moment it appears.
    void adding_without_a_list_still_adds_the_event() {
        QFETCH(bool, with_host);
        QFETCH(QString, said);
        FakeClock clock;
        ScriptedPrompts prompts;
        FakeHost host;
        auto w = make(with_host ? &host : nullptr);
        add_through_dialog(*w, QStringLiteral("Dentist"), QTime(14, 30));
        QCOMPARE(rows(*w), QStringList{"14:30 Dentist"});
        if (with_host) {
            QCOMPARE(prompts.asked.size(), 1);
            QCOMPARE(prompts.asked[0].title, QStringLiteral("Info"));
            QCOMPARE(prompts.asked[0].text, said);
        } else {
            // Without a controller no task is attempted after adding; the row menu says why.
            QVERIFY(prompts.asked.isEmpty());
            std::unique_ptr<QMenu> menu(w->build_row_menu(row_point(*w, 0)));
            action(menu.get(), QStringLiteral("✅ Create Todo Task"))->trigger();
            QCOMPARE(prompts.asked.size(), 1);
            QCOMPARE(prompts.asked[0].text, said);
        }
        // No task was created in either case, so the event must not carry a link to one.
        QVERIFY(!rec::has(w->events["2025-03-07"][0], "source_todo_id"));
    }

    // Three blanks are trimmed to an empty title. The idle save timer shows that accepting the
    // dialog this way counts as no change at all.
    void an_empty_title_adds_nothing() {
        FakeClock clock;
        ScriptedPrompts prompts;
        FakeHost host;
        auto w = make(&host);
        add_through_dialog(*w, QStringLiteral("   "), QTime(10, 0));
        QVERIFY(w->events.empty());
        QVERIFY(!w->save_timer()->isActive());
    }

    // The later event is added first, so the expected order can't come from the order of
    // insertion.
    void events_are_listed_by_time() {
        FakeClock clock;
        ScriptedPrompts prompts;
        auto w = make(nullptr);
        add_through_dialog(*w, QStringLiteral("Stand-up"), QTime(9, 0));
        add_through_dialog(*w, QStringLiteral("Coffee"), QTime(8, 15));
        QCOMPARE(rows(*w), (QStringList{"08:15 Coffee", "09:00 Stand-up"}));
        QCOMPARE(w->event_list()->item(0)->sizeHint().height(), 64);
    }

    void the_count_line_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("line");
        QTest::newRow("one") << "2025-03-07"
                             << "1 event today • 3 total";
        QTest::newRow("two") << "2025-03-09"
                             << "2 events today • 3 total";
        QTest::newRow("none") << "2025-03-08"
                              << "0 events today • 3 total";
    }
    // The word "today" in the line stands for the selected day, whatever the date is. With
    // 2025-03-09 selected, two of the three events are counted. Only a count of one takes the
    // singular; zero reads "0 events".
    void the_count_line() {
        QFETCH(QString, selected);
        QFETCH(QString, line);
        FakeClock clock;
        Record events = {{"2025-03-07", Record::array({an_event("a", "10:00")})},
                         {"2025-03-09", Record::array({an_event("b", "11:00", "2025-03-09"),
                                                       an_event("c", "12:00", "2025-03-09")})}};
        auto w = make(nullptr, Record{{"events", events}, {"selected_date", rec::s(selected)}});
        QCOMPARE(w->count_label()->text(), line);
    }

    void tasks_come_in_as_events_data() {
        QTest::addColumn<QString>("due");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("key"); // empty: not brought in
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("description");
        QTest::newRow("day and time") << "2025-03-08 16:45:00" << false << "bring forms"
                                      << "2025-03-08"
                                      << "16:45"
                                      << "todo"
                                      << "bring forms";
        // A due date without a time is placed at 09:00.
        QTest::newRow("day alone") << "2025-03-08" << false << ""
                                   << "2025-03-08"
                                   << "09:00"
                                   << "todo"
                                   << "";
        QTest::newRow("the list's own form") << "03/08/25" << false << ""
                                             << "2025-03-08"
                                             << "09:00"
                                             << "todo"
                                             << "";
        // Qt reads a two-digit year as 19xx by default, which would turn this date into 1999. The
        // row requires the century to be 20xx.
        QTest::newRow("the list's own form, 2099") << "12/31/99" << false << ""
                                                   << "2099-12-31"
                                                   << "09:00"
                                                   << "todo"
                                                   << "";
        QTest::newRow("from a calendar event")
            << "2025-03-08" << false << "[CALENDAR_EVENT]\nroom 4"
            << "2025-03-08"
            << "09:00"
            << "calendar"
            << "room 4";
        // Without a due date there is no day to file the task under, so it is left out. The next
        // row leaves out a finished task although it has a date.
        QTest::newRow("no due date") << "" << false << ""
                                     << ""
                                     << ""
                                     << ""
                                     << "";
        QTest::newRow("completed") << "2025-03-08" << true << ""
                                   << ""
                                   << ""
                                   << ""
                                   << "";
    }
    // The list is registered before the calendar is built, and the events are checked straight
    // afterwards, so the import has to happen during construction.
    void tasks_come_in_as_events() {
        QFETCH(QString, due);
        QFETCH(bool, completed);
        QFETCH(QString, notes);
        QFETCH(QString, key);
        QFETCH(QString, time);
        QFETCH(QString, origin);
        QFETCH(QString, description);
        FakeClock clock;
        FakeHost host;
        // The temporary byte arrays behind these two pointers live until the end of this
        // statement. The pointers must not be stored in variables and used later.
        Record t =
            task("Pay rent", due.toUtf8().constData(), completed, notes.toUtf8().constData());
        auto list = todo_list(host, "t1", Record::array({t}));
        // The day the task falls on is selected, since the row checks below read the list, which
        // shows the selected day only.
        auto w = make(&host, Record{{"selected_date", key.isEmpty() ? "2025-03-08" : rec::s(key)}});
        if (key.isEmpty()) {
            QVERIFY(w->events.empty());
            return;
        }
        QCOMPARE(w->events.size(), size_t(1));
        QVERIFY(w->events.contains(rec::s(key)));
        const Record& e = w->events[rec::s(key)][0];
        QCOMPARE(rec::str(e, "title"), QStringLiteral("Pay rent"));
        QCOMPARE(rec::str(e, "time"), time);
        QCOMPARE(rec::str(e, "origin"), origin);
        QCOMPARE(rec::str(e, "description"), description);
        QCOMPARE(rec::str(e, "date"), key);
        QCOMPARE(rec::str(e, "source_todo_id"), rec::str(t, "id"));
        QVERIFY(highlighted(*w, QDate::fromString(key, "yyyy-MM-dd")));
        // The row shows where it came from.
        QWidget* row = w->event_list()->itemWidget(w->event_list()->item(0));
        QCOMPARE(row->findChild<QLabel*>("event_mark")->text(),
                 origin == "todo" ? QStringLiteral("✅") : QStringLiteral("📅"));
        QCOMPARE(row->findChild<QLabel*>("event_time")->toolTip(),
                 origin == "todo" ? QStringLiteral("Origin: Todo List")
                                  : QStringLiteral("Origin: Calendar"));
        QVERIFY(row->styleSheet().contains(origin == "todo" ? "#3b82f6" : "#f59e0b"));
        // A second import finds it present.
        QVERIFY(!w->import_todo_tasks());
        QCOMPARE(w->events[rec::s(key)].size(), size_t(1));
    }

    // With no link, the id can't identify the pair. The task's due date has no time and would give
    // 09:00, which doesn't match 14:30 either. What matches is the task's text, "Dentist (14:30)",
    // against the event's title and time.
    void a_task_made_from_an_event_is_present_by_title_and_time() {
        FakeClock clock;
        FakeHost host;
        // The event lost its link, but the task's text names it and its time.
        Record events = {{"2025-03-07", Record::array({an_event("Dentist", "14:30")})}};
        auto list = todo_list(
            host, "t1",
            Record::array({task("Dentist (14:30)", "2025-03-07", false, "[CALENDAR_EVENT]")}));
        auto w = make(&host, Record{{"events", events}});
        QCOMPARE(w->events["2025-03-07"].size(), size_t(1));
    }

    void deleting_an_event_linked_to_the_second_list() {
        FakeClock clock;
        ScriptedPrompts prompts;
        FakeHost host;
        // This task has no due date, so it is not imported and adds no row. It is there to show
        // that the deletion leaves unrelated tasks in other lists alone.
        auto first = todo_list(host, "t1", Record::array({task("Other", "")}));
        Record linked = task("Dentist (14:30)", "2025-03-07", false, "[CALENDAR_EVENT]");
        auto second = todo_list(host, "t2", Record::array({linked}));
        Record dentist = an_event("Dentist", "14:30");
        dentist["source_todo_id"] = linked["id"];
        // Dentist is stored first but shown second. Row 1 on screen is thus entry 0 in the record,
        // and a menu that used the row number as an index would delete Early.
        Record events = {{"2025-03-07", Record::array({dentist, an_event("Early", "07:00")})}};
        auto w = make(&host, Record{{"events", events}});
        QCOMPARE(rows(*w), (QStringList{"07:00 Early", "14:30 Dentist"}));

        // The menu acts on the row clicked, which the sort has moved.
        std::unique_ptr<QMenu> menu(w->build_row_menu(row_point(*w, 1)));
        QCOMPARE(action_texts(menu.get()),
                 (QStringList{"✏️ Edit", "🗑️ Delete", "-", "✅ Create Todo Task"}));
        // Each answer serves one question, so it is set again before every delete. Refusing must
        // leave both the row and the linked task in place.
        prompts.question_answers = {false};
        action(menu.get(), QStringLiteral("🗑️ Delete"))->trigger();
        QCOMPARE(prompts.asked.last().title, QStringLiteral("Delete Event"));
        QCOMPARE(prompts.asked.last().text, QStringLiteral("Delete event 'Dentist'?"));
        QCOMPARE(rows(*w).size(), 2);
        QCOMPARE(second->items.size(), size_t(1));

        prompts.question_answers = {true};
        // The refusal changed nothing, so Dentist is still row 1. The new menu is built before
        // reset() destroys the old one.
        menu.reset(w->build_row_menu(row_point(*w, 1)));
        action(menu.get(), QStringLiteral("🗑️ Delete"))->trigger();
        QCOMPARE(rows(*w), QStringList{"07:00 Early"});
        QCOMPARE(first->items.size(), size_t(1));
        QVERIFY(second->items.empty());
        QCOMPARE(prompts.asked.size(), 2); // the task went without a further question

        // The last event of the day takes the day's key and highlight with it.
        prompts.question_answers = {true};
        // Only Early is left, so it has moved up to row 0 and the menu is built for that position.
        menu.reset(w->build_row_menu(row_point(*w, 0)));
        action(menu.get(), QStringLiteral("🗑️ Delete"))->trigger();
        QVERIFY(!w->events.contains("2025-03-07"));
        QVERIFY(!highlighted(*w, kDay));
        QCOMPARE(w->count_label()->text(), QStringLiteral("0 events today • 0 total"));
    }

    void the_row_menu_needs_a_row() {
        FakeClock clock;
        auto w = make(
            nullptr, Record{{"events", {{"2025-03-07", Record::array({an_event("a", "10:00")})}}}});
        // The point lies just above the bottom edge of the viewport, below the single row. An
        // event is present so that the null result comes from the position and not from an empty
        // list.
        QVERIFY(!w->build_row_menu(QPoint(5, w->event_list()->viewport()->height() - 3)));
    }

    void editing_an_event() {
        FakeClock clock;
        ScriptedPrompts prompts;
        FakeHost host;
        Record e = an_event("Lunch", "");
        e["description"] = "old";
        auto w = make(
            &host,
            Record{{"events", {{"2025-03-07", Record::array({e, an_event("Call", "12:00")})}}}});
        // An empty time sorts before "12:00", so the event without a time comes first and is row 0
        // for the menu below.
        QCOMPARE(rows(*w), (QStringList{" Lunch", "12:00 Call"}));
        std::unique_ptr<QMenu> menu(w->build_row_menu(row_point(*w, 0)));
        action(menu.get(), QStringLiteral("✏️ Edit"))->trigger();
        QDialog* dialog = w->event_dialog();
        QVERIFY(dialog && dialog->isModal());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("✏️ Edit Event"));
        QCOMPARE(dialog->size(), QSize(350, 300));
        auto* title = dialog->findChild<QLineEdit*>("event_title_field");
        auto* time = dialog->findChild<QTimeEdit*>("event_time_field");
        QCOMPARE(title->text(), QStringLiteral("Lunch"));
        // A time field can't be blank, so an event without a time opens as 00:00.
        QCOMPARE(time->time(), QTime(0, 0));
        QCOMPARE(dialog->findChild<QPlainTextEdit*>("event_description_field")->toPlainText(),
                 QStringLiteral("old"));
        title->setText(QStringLiteral("Late lunch"));
        time->setTime(QTime(13, 0));
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
        // The new time moves the event behind the 12:00 one, so the list has to be sorted again
        // after an edit and not only after an addition.
        QCOMPARE(rows(*w), (QStringList{"12:00 Call", "13:00 Late lunch"}));
        QVERIFY(w->save_timer()->isActive());
    }

    void clearing_all_events_leaves_the_tasks() {
        FakeClock clock;
        ScriptedPrompts prompts;
        FakeHost host;
        auto list = todo_list(host, "t1", Record::array({task("Pay rent", "2025-03-07")}));
        auto w = make(&host);
        // The event comes from the list's task, imported while the calendar was built. That makes
        // the final check meaningful: clearing removes the event and keeps the task it came from.
        QCOMPARE(calendar::total_events(w->events), 1);
        prompts.question_answers = {false};
        w->clear_all_events();
        QCOMPARE(calendar::total_events(w->events), 1);
        prompts.question_answers = {true};
        w->clear_all_events();
        QCOMPARE(prompts.asked.last().title, QStringLiteral("Clear All Events"));
        QCOMPARE(prompts.asked.last().text,
                 QStringLiteral("Are you sure you want to delete all events?"));
        QVERIFY(w->events.empty());
        QVERIFY(!highlighted(*w, kDay));
        QCOMPARE(list->items.size(), size_t(1));
    }

    void syncing_without_a_controller() {
        FakeClock clock;
        ScriptedPrompts prompts;
        auto w = make(nullptr);
        w->sync_with_todo();
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Info"));
        QCOMPARE(prompts.asked[0].text, QStringLiteral("No connection to main app"));
    }

    void the_record() {
        FakeClock clock;
        Record no_origin = an_event("old", "10:00");
        no_origin.erase("origin");
        Record events = {{"2025-03-07", Record::array({no_origin})},
                         {"someday", Record::array({an_event("lost", "10:00", "someday")})}};
        // February 30 has the right form but is no real day, so the stored selection can't be
        // used.
        auto w = make(nullptr, Record{{"events", events}, {"selected_date", "2025-02-30"}});
        // An unreadable selected day is ignored: today stays selected.
        QCOMPARE(w->selected_date(), app_clock().now().date());
        // A stored event without an origin is given "calendar" on loading.
        QCOMPARE(rec::str(w->events["2025-03-07"][0], "origin"), QStringLiteral("calendar"));
        // A key that is no day keeps its events and counts, but no day shows them.
        w->select_date(kDay);
        QCOMPARE(w->count_label()->text(), QStringLiteral("1 event today • 2 total"));
        const Record r = w->get_widget_data();
        QCOMPARE(rec::str(r, "type"), QStringLiteral("calendar"));
        QCOMPARE(rec::str(r, "selected_date"), QStringLiteral("2025-03-07"));
        // Events under an unreadable key have to be written back as well, or loading and saving
        // once would lose them.
        QVERIFY(r["events"].contains("someday"));
        w->select_date(QDate(2025, 3, 9));
        QCOMPARE(rec::str(w->get_widget_data(), "selected_date"), QStringLiteral("2025-03-09"));
        w->go_to_today();
        QCOMPARE(w->selected_date(), app_clock().now().date());
    }

    void the_save_sends_the_whole_record() {
        FakeClock clock;
        ScriptedPrompts prompts;
        FakeHost host;
        auto w = make(&host);
        w->add_event_with(QStringLiteral("x"), QStringLiteral("10:00"), {});
        // The timer is stopped and the save is called directly, so the test neither waits for the
        // delay nor gets a second save from it.
        w->save_timer()->stop();
        w->trigger_save();
        QVERIFY(!host.updates.isEmpty());
        const Record& sent = host.updates.last().second;
        QCOMPARE(rec::str(sent, "type"), QStringLiteral("calendar"));
        QVERIFY(sent["events"].contains("2025-03-07"));
    }

    // Lists built after the calendar in the same load are brought in once loading is over.
    void lists_loaded_after_the_calendar_come_in() {
        const QString file = env.file(QStringLiteral("later/templates_guest.json"));
        Record t = task("Pay rent", "2025-03-08");
        // The order of the two widgets is the point: the calendar comes before the list, so at the
        // time it is built there is no list to import from.
        write_file(file,
                   QByteArray::fromStdString(rec::dump(Record{
                       {"basic",
                        {{"name", "Default"},
                         {"widgets", Record::array({Record{{"id", "cal"},
                                                           {"type", "calendar"},
                                                           {"events", Record::object()}},
                                                    Record{{"id", "list"},
                                                           {"type", "todo"},
                                                           {"items", Record::array({t})}}})}}}})));
        MainApp app(QVariantMap{{"id", "7"}}, file);
        auto* cal = qobject_cast<CalendarWidget*>(app.widgets.value("cal"));
        QVERIFY(cal);
        // Nothing has been imported when the constructor returns, because the import waits for the
        // event loop. Processing events once runs it.
        QVERIFY(cal->events.empty());
        QCoreApplication::processEvents();
        QVERIFY(cal->events.contains("2025-03-08"));
        app.prepare_shutdown();
        // The property sits on the application object, which outlives this MainApp and is shared
        // by all tests. It is reset so that the closing state doesn't carry over into the next
        // one.
        qApp->setProperty("quorvel_closing", false);
    }

    void a_calendar_survives_a_restart() {
        ScriptedPrompts prompts;
        const QString file = env.file(QStringLiteral("restart/templates_guest.json"));
        const QVariantMap user{{"id", "7"}};
        QString id;
        {
            MainApp app(user, file);
            auto* cal = qobject_cast<CalendarWidget*>(app.create_calendar());
            QVERIFY(cal);
            // The id is copied, because the widget is gone once the block ends and the restarted
            // application has to be searched for it.
            id = cal->widget_id;
            cal->select_date(kDay);
            cal->add_event_with(QStringLiteral("Dentist"), QStringLiteral("14:30"), {});
            app.prepare_shutdown();
        }
        QCoreApplication::processEvents();
        qApp->setProperty("quorvel_closing", false);
        const Record on_disk = read_json_file(file);
        QCOMPARE(rec::str(on_disk["basic"]["widgets"][0], "type"), QStringLiteral("calendar"));
        MainApp again(user, file);
        auto* cal = qobject_cast<CalendarWidget*>(again.widgets.value(id));
        QVERIFY(cal);
        // No day is selected after the restart, so this row appears only if the selected day was
        // restored along with the events.
        QCOMPARE(rows(*cal), QStringList{"14:30 Dentist"});
        QVERIFY(highlighted(*cal, kDay));
        again.prepare_shutdown();
        qApp->setProperty("quorvel_closing", false);
    }

    void a_calendar_stays_in_its_own_template_across_switches_and_restarts() {
        ScriptedPrompts prompts;
        const QString file = env.file(QStringLiteral("owner/templates_guest.json"));
        const QVariantMap user{{"id", "7"}};
        QString id;
        {
            MainApp app(user, file);
            app.store().templates_data["office"] =
                Record{{"name", "Office"}, {"widgets", Record::array()}};
            auto* cal = qobject_cast<CalendarWidget*>(app.create_calendar());
            QVERIFY(cal);
            id = cal->widget_id;
            // Away and back and away again: the hidden calendar is not written into "office".
            app.floating_menu()->set_template(QStringLiteral("office"));
            app.floating_menu()->set_template(QStringLiteral("basic"));
            app.floating_menu()->set_template(QStringLiteral("office"));
            // The shutdown happens while "office" is current and the calendar, which belongs to
            // "basic", is hidden. This is the state in which a save could file it under the wrong
            // template.
            app.prepare_shutdown();
        }
        QCoreApplication::processEvents();
        qApp->setProperty("quorvel_closing", false);
        const Record on_disk = read_json_file(file);
        for (const auto& w : on_disk["office"]["widgets"])
            QVERIFY2(rec::str(w, "id") != id, "the calendar was copied into another template");
        // After a restart "office" gets no calendar, and the Toolbox may still make one there.
        MainApp again(user, file);
        again.floating_menu()->set_template(QStringLiteral("office"));
        // Two outcomes are accepted: the calendar was not built at all, or it exists but stays
        // hidden.
        QVERIFY(!again.widgets.value(id) || !again.widgets.value(id)->isVisible());
        // The cast gives null if create_calendar() returns null, so this also fails when the
        // calendar of the other template blocks a new one here.
        QVERIFY(qobject_cast<CalendarWidget*>(again.create_calendar()));
        again.prepare_shutdown();
        qApp->setProperty("quorvel_closing", false);
    }
};

// The macro creates the application object before the test object, which the widgets need. The
// include below it is required because a class with Q_OBJECT is defined in this source file rather
// than in a header.
QTEST_MAIN(TestCalendar)
#include "test_calendar.moc"
