/*
 * Qt Test cases for the reminder: its countdown, alarm, pause, editing, saving, and the watch that
 * notifies for templates not on screen. Most tests first create a FakeClock and a FakeNotifier,
 * then the reminder, because a record already due alarms during construction. They move time with
 * advance_ms() and fire the one-second tick by hand, then read the label, the messages and the
 * beep count. When an alarm last sounded is remembered per id for the whole process, so each
 * reminder needs a fresh id unless sharing that memory is the point. The restart test alone uses
 * the real clock and a MainApp.
 */
#include "app/main_app.h"
#include "fake_clock.h"
#include "fake_host.h"
#include "fake_notifier.h"
#include "menu/floating_menu.h"
#include "menu/template_store.h"
#include "platform/notification_manager.h"
#include "test_env.h"
#include "widgets/reminder/reminder_alarm.h"
#include "widgets/reminder/reminder_watch.h"
#include "widgets/reminder/reminder_widget.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// The format records use for due times: whole seconds, with no zone. Milliseconds are cut off, so
// tests compare such strings where a time has been through a record.
QString iso(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Counts from the application's clock, so a FakeClock must exist before this is called. The result
// is a fixed time that does not move when the clock is advanced later.
QString in_seconds(qint64 s) {
    return iso(app_clock().now().addSecs(s));
}

// Fires a timer as if its interval had passed.
void fire(QTimer* timer) {
    // On a null timer this returns from fire() only; the test is marked as failed and goes on with
    // its next line.
    QVERIFY(timer);
    QMetaObject::invokeMethod(timer, "timeout");
}

// Lists a menu's entries depth first, each submenu's title followed by its contents, so a search
// also finds entries that are nested.
QStringList action_texts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        out << a->text();
        if (a->menu())
            out << action_texts(a->menu());
    }
    return out;
}

} // namespace

class TestReminder : public QObject {
    Q_OBJECT
    TestEnvironment env;
    int n_ = 0;

    // Each reminder gets its own id: the alarm memory lasts for the process.
    std::unique_ptr<ReminderWidget> make(WidgetHost* host, const Record& data) {
        return std::make_unique<ReminderWidget>(
            QStringLiteral("r%1").arg(++n_), QStringLiteral("⏰ Reminder"), std::nullopt,
            std::nullopt, host, QStringLiteral("#dbeafe"), data);
    }
    // A negative number of seconds makes a reminder that is already due. With active left at true
    // it alarms before this returns, so the notifier has to be in place first.
    std::unique_ptr<ReminderWidget> due_in(WidgetHost* host, qint64 seconds, bool active = true,
                                           const char* message = "") {
        return make(host, Record{{"datetime", rec::s(in_seconds(seconds))},
                                 {"message", message},
                                 {"alarm_active", active}});
    }

private slots:
    void countdown_texts_and_colours_data() {
        QTest::addColumn<QString>("datetime");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        // 90061 s is 86400 + 3600 + 60 + 1. From one day up the seconds are no longer shown, so
        // the text ends at 1m.
        QTest::newRow("days") << "+90061"
                              << "⏰ Time remaining:\n1d 1h 1m"
                              << "#10b981";
        // Exactly one hour still belongs to the hours format and its blue; one second less, in the
        // next row, switches to minutes and amber.
        QTest::newRow("hours") << "+3600"
                               << "⏰ Time remaining:\n1h 0m 0s"
                               << "#3b82f6";
        QTest::newRow("minutes") << "+3599"
                                 << "⏰ Time remaining:\n59m 59s"
                                 << "#f59e0b";
        // Zero seconds left is already due, not the last second of the countdown.
        QTest::newRow("now") << "+0"
                             << "⏰ REMINDER!\nIt's time!"
                             << "#ef4444";
        QTest::newRow("past") << "-3600"
                              << "⏰ REMINDER!\nIt's time!"
                              << "#ef4444";
        // A date that cannot be read shows the same text and red as a reminder whose time has
        // come.
        QTest::newRow("unreadable") << "next tuesday"
                                    << "⏰ REMINDER!\nIt's time!"
                                    << "#ef4444";
    }
    void countdown_texts_and_colours() {
        QFETCH(QString, datetime);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        FakeClock clock;
        FakeNotifier notes;
        FakeHost host;
        // A leading sign marks a row as an offset in seconds, and toLongLong() accepts the plus.
        // Other text goes into the record as it stands, which is how the unreadable row gets
        // there.
        const bool offset = datetime.startsWith('+') || datetime.startsWith('-');
        const QString when = offset ? in_seconds(datetime.toLongLong()) : datetime;
        // Paused, so the due rows can be checked for text and colour without raising an alarm.
        auto w = make(&host, Record{{"datetime", rec::s(when)}, {"alarm_active", false}});
        QCOMPARE(w->countdown_label()->text(), text);
        QVERIFY2(w->countdown_label()->styleSheet().contains(colour),
                 qPrintable(w->countdown_label()->styleSheet()));
        // The countdown follows the clock, one tick a second.
        QCOMPARE(w->countdown_timer()->interval(), 1000);
        QVERIFY(w->countdown_timer()->isActive());
        QVERIFY(notes.messages.isEmpty()); // paused: silent whatever the time
    }

    void counting_down_to_due() {
        FakeClock clock;
        FakeNotifier notes;
        FakeHost host;
        auto w = due_in(&host, 61);
        QCOMPARE(w->countdown_label()->text(), QStringLiteral("⏰ Time remaining:\n1m 1s"));
        // Moving the clock alone changes nothing on screen; the label is worked out again at the
        // tick. With 61 - 60 = 1 s left it shows 0m 1s, keeping the zero minutes.
        clock.advance_ms(60000);
        fire(w->countdown_timer());
        QCOMPARE(w->countdown_label()->text(), QStringLiteral("⏰ Time remaining:\n0m 1s"));
        QVERIFY(notes.messages.isEmpty());
        clock.advance_ms(1000);
        fire(w->countdown_timer());
        QCOMPARE(w->countdown_label()->text(), QStringLiteral("⏰ REMINDER!\nIt's time!"));
        QCOMPARE(notes.messages.size(), 1);
    }

    void a_due_record_alarms_at_once_and_every_300_s() {
        FakeClock clock;
        FakeNotifier notes;
        FakeHost host;
        // Due a day ago, as after the program was off overnight. The alarm comes from construction
        // itself, since no tick has been fired yet.
        auto w = due_in(&host, -86400, true, "Call Ana");
        // Loaded due: the alarm comes at once, three beeps half a second apart.
        QCOMPARE(notes.messages.size(), 1);
        QCOMPARE(notes.messages[0].title, QStringLiteral("Reminder"));
        QCOMPARE(notes.messages[0].text, QStringLiteral("Call Ana"));
        QCOMPARE(notes.messages[0].display_ms, 5000);
        // The first beep sounds with the message, and the sequence's own timer adds the other two
        // and then stops.
        QCOMPARE(notes.beeps, 1);
        QTimer* beeps = w->findChild<BeepSequence*>()->timer();
        QCOMPARE(beeps->interval(), 500);
        QVERIFY(beeps->isActive());
        fire(beeps);
        fire(beeps);
        QCOMPARE(notes.beeps, 3);
        QVERIFY(!beeps->isActive());

        // The repeat is measured from the last alarm: 299 s is too early, and one second more
        // makes 300 and brings the second message with its first beep, the fourth in all.
        clock.advance_ms(299000);
        fire(w->countdown_timer());
        QCOMPARE(notes.messages.size(), 1);
        clock.advance_ms(1000);
        fire(w->countdown_timer());
        QCOMPARE(notes.messages.size(), 2);
        QCOMPARE(notes.beeps, 4);
        // A second tick at the same moment must not repeat the alarm.
        fire(w->countdown_timer());
        QCOMPARE(notes.messages.size(), 2);

        // A wall clock set back below the last alarm counts as elapsed.
        clock.advance_ms(-3600 * 1000);
        // An hour back the reminder is still due, as its time was a day before. Were the negative
        // time since the last alarm taken as "not yet 300 s", it would stay silent for more than
        // an hour.
        fire(w->countdown_timer());
        QCOMPARE(notes.messages.size(), 3);
    }

    void an_empty_message_says_its_time() {
        FakeClock clock;
        FakeNotifier notes;
        FakeHost host;
        auto w = due_in(&host, -1);
        QCOMPARE(notes.messages.size(), 1);
        QCOMPARE(notes.messages[0].text, QStringLiteral("It's time!"));
    }

    void moving_into_the_future_and_back_alarms_again() {
        FakeClock clock;
        FakeNotifier notes;
        FakeHost host;
        auto w = due_in(&host, -5);
        QCOMPARE(notes.messages.size(), 1);
        // A due time in the future clears the memory of the last alarm. The clock does not move in
        // this test, so without that the 300 s rule would swallow the second alarm.
        w->set_reminder_time(app_clock().now().addSecs(3600));
        QCOMPARE(w->last_alarm_time(), 0);
        QCOMPARE(notes.messages.size(), 1);
        // Setting a time that has already passed alarms at once, without waiting for a tick.
        w->set_reminder_time(app_clock().now().addSecs(-1));
        QCOMPARE(notes.messages.size(), 2);
    }

    void pause_and_resume() {
        FakeClock clock;
        FakeNotifier notes;
        FakeHost host;
        auto w = due_in(&host, 30);
        QPushButton* pause = w->pause_button();
        QCOMPARE(pause->text(), QStringLiteral("⏸️ Pause"));
        QTest::mouseClick(pause, Qt::LeftButton);
        QVERIFY(pause->isChecked());
        QCOMPARE(pause->text(), QStringLiteral("▶️ Resume"));
        QVERIFY(!w->alarm_active);
        // The click does not save directly but starts the save timer; the record already carries
        // the new state.
        QVERIFY(w->save_timer()->isActive());
        QCOMPARE(rec::boolean(w->get_widget_data(), "alarm_active", true), false);

        // Paused and due: red, silent.
        clock.advance_ms(31000);
        fire(w->countdown_timer());
        QCOMPARE(w->countdown_label()->text(), QStringLiteral("⏰ REMINDER!\nIt's time!"));
        QVERIFY(notes.messages.isEmpty());
        QCOMPARE(notes.beeps, 0);

        // Resuming sounds at the next tick.
        QTest::mouseClick(pause, Qt::LeftButton);
        QCOMPARE(pause->text(), QStringLiteral("⏸️ Pause"));
        QVERIFY(w->alarm_active);
        QVERIFY(notes.messages.isEmpty());
        fire(w->countdown_timer());
        QCOMPARE(notes.messages.size(), 1);

        // Pausing and resuming within 300 s of that alarm stays silent until they have passed.
        QTest::mouseClick(pause, Qt::LeftButton);
        clock.advance_ms(100000);
        QTest::mouseClick(pause, Qt::LeftButton);
        fire(w->countdown_timer());
        QCOMPARE(notes.messages.size(), 1);
        clock.advance_ms(200000);
        fire(w->countdown_timer());
        QCOMPARE(notes.messages.size(), 2);
    }

    void a_record_paused_shows_resume() {
        FakeClock clock;
        FakeNotifier notes;
        FakeHost host;
        auto w = due_in(&host, -100, false);
        // The button's checked state stands for "paused" and has to follow the record, or the
        // first click would go the wrong way.
        QVERIFY(w->pause_button()->isChecked());
        QCOMPARE(w->pause_button()->text(), QStringLiteral("▶️ Resume"));
        QVERIFY(notes.messages.isEmpty());
    }

    void quick_buttons_set_from_now_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("seconds");
        QTest::newRow("5 m") << "5 m" << 300;
        QTest::newRow("15 m") << "15 m" << 900;
        QTest::newRow("1 h") << "1 h" << 3600;
        QTest::newRow("3 h") << "3 h" << 10800;
        QTest::newRow("+Day") << "+Day" << 86400;
    }
    void quick_buttons_set_from_now() {
        QFETCH(QString, button);
        QFETCH(int, seconds);
        FakeClock clock;
        FakeNotifier notes;
        FakeHost host;
        // Starting a week ahead shows that the buttons count from now and do not add to the old
        // due time: "5 m" gives now + 300 s, not next week + 300 s.
        auto w = due_in(&host, 7 * 86400); // due next week
        QPushButton* b = nullptr;
        for (QPushButton* q : w->quick_buttons())
            if (q->text() == button)
                b = q;
        QVERIFY(b);
        QCOMPARE(b->height(), 24);
        // Sets the moment of the click apart from the moment of construction, so a base time
        // remembered from the start would be noticed.
        clock.advance_ms(5000);
        QTest::mouseClick(b, Qt::LeftButton);
        const QDateTime want = app_clock().now().addSecs(seconds);
        // The due time, the field and the record must agree after the click, and the change must
        // be waiting to be saved.
        QCOMPARE(w->reminder_time, want);
        QCOMPARE(w->datetime_edit()->dateTime(), want);
        QCOMPARE(rec::str(w->get_widget_data(), "datetime"), iso(want));
        QVERIFY(w->save_timer()->isActive());
    }

    void the_test_alarm_sounds_while_paused() {
        FakeClock clock;
        FakeNotifier notes;
        FakeHost host;
        // Paused and overdue at once: the reminder's own alarm stays silent, so what sounds below
        // comes from the test button.
        auto w = due_in(&host, -50, false);
        QVERIFY(notes.messages.isEmpty());
        QTest::mouseClick(w->test_button(), Qt::LeftButton);
        QCOMPARE(notes.beeps, 1);
        fire(w->beeps()->timer());
        fire(w->beeps()->timer());
        QCOMPARE(notes.beeps, 3);
        QCOMPARE(notes.messages.size(), 1);
        QCOMPARE(notes.messages[0].title, QStringLiteral("Reminder"));
        QCOMPARE(notes.messages[0].text, QStringLiteral("🔔 ¡Test alarm!"));
        QCOMPARE(notes.messages[0].display_ms, 5000);
        // The test leaves the repeat rule alone.
        QCOMPARE(w->last_alarm_time(), 0);
    }

    void the_date_time_field() {
        FakeClock clock;
        FakeNotifier notes;
        FakeHost host;
        auto w = make(&host, Record{{"datetime", "2025-03-07T21:05:00"}});
        QDateTimeEdit* field = w->datetime_edit();
        // Day first and a twelve-hour clock: 21:05 on 7 March reads 07/03/2025 09:05 PM.
        QCOMPARE(field->displayFormat(), QStringLiteral("dd/MM/yyyy hh:mm AP"));
        QCOMPARE(field->text(), QStringLiteral("07/03/2025 09:05 PM"));
        QVERIFY(field->calendarPopup());
        // Changing the field moves the due time and saves.
        field->setDateTime(QDateTime(QDate(2030, 1, 2), QTime(8, 30)));
        QCOMPARE(w->reminder_time, QDateTime(QDate(2030, 1, 2), QTime(8, 30)));
        QVERIFY(w->save_timer()->isActive());
        QVERIFY(w->countdown_label()->text().startsWith(QStringLiteral("⏰ Time remaining:")));
        // Enter only takes the focus away.
        w->activateWindow();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!field->hasFocus());
        QCOMPARE(w->reminder_time, QDateTime(QDate(2030, 1, 2), QTime(8, 30)));
    }

    void record_and_save_callback() {
        FakeClock clock;
        FakeNotifier notes;
        FakeHost host;
        auto w = due_in(&host, 600, true, "Stand-up");
        QCOMPARE(w->get_title(), QStringLiteral("⏰ Reminder"));
        QCOMPARE(w->message_edit()->placeholderText(),
                 QStringLiteral("Write your reminder here..."));
        QCOMPARE(w->message_edit()->text(), QStringLiteral("Stand-up"));
        const Record r = w->get_widget_data();
        QCOMPARE(rec::str(r, "type"), QStringLiteral("reminder"));
        QCOMPARE(rec::str(r, "datetime"), in_seconds(600));
        QCOMPARE(rec::str(r, "message"), QStringLiteral("Stand-up"));
        QCOMPARE(rec::boolean(r, "alarm_active", false), true);
        QCOMPARE(rec::str(r, "widget_id"), w->widget_id);
        QCOMPARE(rec::boolean(r, "user_closed", true), false);

        // Typing in the message line saves; the save sends the reminder's own fields.
        QTest::keyClicks(w->message_edit(), " now");
        QVERIFY(w->save_timer()->isActive());
        // Stopped so that the delayed save cannot add a second update to the one triggered by
        // hand.
        w->save_timer()->stop();
        w->trigger_save();
        QCOMPARE(host.updates.size(), 1);
        const Record sent = host.updates[0].second;
        QStringList keys;
        for (const auto& [key, value] : sent.items())
            keys << rec::q(key);
        // Compares the order as well as the names. The type, the widget id and the user_closed
        // mark are in the full record above but are not part of an update.
        QCOMPARE(keys, (QStringList{"title", "datetime", "message", "alarm_active", "position",
                                    "color", "size"}));
        QCOMPARE(rec::str(sent, "message"), QStringLiteral("Stand-up now"));
        QCOMPARE(rec::str(sent, "color"), QStringLiteral("#dbeafe"));
    }

    void window_and_menu_switches() {
        FakeClock clock;
        FakeNotifier notes;
        FakeHost host;
        auto w = due_in(&host, 600);
        QCOMPARE(w->size(), QSize(220, 360));
        QVERIFY(w->isVisible());
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        // The caller owns the menu. Declared after the reminder, it is deleted first, so it cannot
        // be deleted twice if the reminder is its parent.
        std::unique_ptr<QMenu> menu(w->build_enhanced_menu());
        const QStringList entries = action_texts(menu.get());
        // Submenus are included, and contains() also catches these words inside a longer entry.
        for (const QString& absent : entries)
            QVERIFY2(!absent.contains(QStringLiteral("Clone")) &&
                         !absent.contains(QStringLiteral("Audio")) &&
                         !absent.contains(QStringLiteral("Size")),
                     qPrintable(absent));
    }

    void the_tray_image() {
        const QImage image = NotificationManager::tray_image().pixmap(16, 16).toImage();
        QCOMPARE(image.size(), QSize(16, 16));
        // The corner pixel already has the fill colour, so the green reaches the edge of the
        // image.
        QCOMPARE(QColor(image.pixel(0, 0)).name(), QStringLiteral("#10b981"));
        // The check mark is white and near the middle.
        bool white = false;
        // Looks at the middle 8 x 8 pixels. The green has a lightness of about 100, so only a far
        // brighter pixel passes 200; one is enough, which leaves room for smoothing of the lines.
        for (int y = 4; y < 12; ++y)
            for (int x = 4; x < 12; ++x)
                white = white || QColor(image.pixel(x, y)).lightness() > 200;
        QVERIFY(white);
        const QList<QStringList> players = NotificationManager::bell_players();
        // Each entry is a program followed by its arguments, and the order of the two entries is
        // checked as well.
        QCOMPARE(players.size(), 2);
        QCOMPARE(players[0],
                 (QStringList{"paplay", "/usr/share/sounds/freedesktop/stereo/bell.oga"}));
        QCOMPARE(players[1], (QStringList{"canberra-gtk-play", "-i", "bell"}));
    }

    // A reminder whose template is not on screen has no window; it still notifies, naming its
    // template, and follows the same repeat rule.
    void reminders_of_other_templates_still_notify() {
        FakeClock clock;
        FakeNotifier notes;
        Record templates = {
            {"basic", {{"name", "Default"}, {"widgets", Record::array()}}},
            {"work",
             {{"name", "Work"},
              {"widgets", Record::array({Record{{"id", "bg1"},
                                                {"type", "reminder"},
                                                {"datetime", rec::s(in_seconds(30))},
                                                {"message", "Send the report"},
                                                {"alarm_active", true}},
                                         Record{{"id", "bg2"},
                                                {"type", "reminder"},
                                                {"datetime", rec::s(in_seconds(-30))},
                                                {"alarm_active", false}},
                                         Record{{"id", "live"},
                                                {"type", "reminder"},
                                                {"datetime", rec::s(in_seconds(-30))}}})}}}};
        // The watch asks for the templates through a callback and asks the second one whether an
        // id has a window, in which case it leaves the alarm to that window. The templates are
        // captured by reference and must outlive the watch.
        ReminderWatch watch([&] { return &templates; },
                            [](const QString& id) { return id == QLatin1String("live"); });
        QCOMPARE(watch.timer()->interval(), 1000);
        QVERIFY(watch.timer()->isActive());
        fire(watch.timer());
        QVERIFY(notes.messages.isEmpty()); // not due yet; paused; has its own window
        // bg1 was due in 30 s and is now 1 s over. The other two stay silent, one paused and one
        // with its own window, so a single message appears.
        clock.advance_ms(31000);
        fire(watch.timer());
        QCOMPARE(notes.messages.size(), 1);
        QCOMPARE(notes.messages[0].title, QStringLiteral("Reminder"));
        QVERIFY(notes.messages[0].text.contains(QStringLiteral("Send the report")));
        QVERIFY(notes.messages[0].text.contains(QStringLiteral("Work")));
        QCOMPARE(notes.beeps, 1);
        fire(watch.beeps()->timer());
        fire(watch.beeps()->timer());
        QCOMPARE(notes.beeps, 3);
        // The same limits as for a reminder with a window: silent at 299 s, repeated at 300 s.
        clock.advance_ms(299000);
        fire(watch.timer());
        QCOMPARE(notes.messages.size(), 1);
        clock.advance_ms(1000);
        fire(watch.timer());
        QCOMPARE(notes.messages.size(), 2);

        // Its window, built when its template shows, shares the repeat rule: no second alarm.
        FakeHost host;
        // Carries the id bg1, so it finds the alarm the watch has just raised at this same clock
        // time and stays silent, although a due record would otherwise alarm during construction.
        ReminderWidget w(QStringLiteral("bg1"), QStringLiteral("⏰ Reminder"), std::nullopt,
                         std::nullopt, &host, QStringLiteral("#dbeafe"),
                         templates["work"]["widgets"][0]);
        QCOMPARE(notes.messages.size(), 2);
    }

    void a_reminder_survives_a_restart() {
        FakeNotifier notes;
        const QString file = env.file(QStringLiteral("restart/templates_guest.json"));
        const QVariantMap user{{"id", "7"}};
        QString id;
        // A whole day ahead, since this test runs on the real clock and the reminder must not fall
        // due meanwhile. Going through the text form drops the milliseconds, so the comparison
        // after loading is exact.
        const QString due = iso(QDateTime::currentDateTime().addDays(1));
        {
            // The inner scope destroys the first application before the second opens the same
            // file. The id is copied out because the widget goes with it.
            MainApp app(user, file);
            auto* w = qobject_cast<ReminderWidget*>(app.create_reminder());
            QVERIFY(w);
            id = w->widget_id;
            w->set_reminder_time(QDateTime::fromString(due, Qt::ISODate));
            w->message_edit()->setText(QStringLiteral("Dentist tomorrow"));
            // No event loop runs between the edits and this call, so a save waiting on its timer
            // cannot have fired; the shutdown has to bring the edits to the file.
            app.prepare_shutdown();
        }
        QCoreApplication::processEvents();
        // The closing flag is a property of qApp and outlives the MainApp. Left at true, it would
        // make the next application look as if it were closing already; the last line resets it
        // again for the tests that follow.
        qApp->setProperty("quorvel_closing", false);
        MainApp again(user, file);
        // value() gives null for an unknown id and the cast passes null on, so the check below
        // covers both a missing widget and one of the wrong type.
        auto* w = qobject_cast<ReminderWidget*>(again.widgets.value(id));
        QVERIFY(w);
        QCOMPARE(iso(w->reminder_time), due);
        QCOMPARE(w->message_edit()->text(), QStringLiteral("Dentist tomorrow"));
        again.prepare_shutdown();
        qApp->setProperty("quorvel_closing", false);
    }
};

QTEST_MAIN(TestReminder)
#include "test_reminder.moc"
