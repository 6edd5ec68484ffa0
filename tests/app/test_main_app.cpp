/*
 * Runs a complete MainApp on a templates file of its own and follows widgets through creation,
 * template switches, closing, reopening, cloning, moving and shutdown. The tests compare up to
 * three views of the same state: the windows registered in widgets, the records in the store's
 * templates_data, and the JSON in the file. Most actions go through the calls or controls the user
 * would reach, such as the floating menu's set_template or a close button. Part of the work is
 * left to the event loop, so tests wait with QTRY_COMPARE or send the deferred deletions
 * themselves before they look at the result.
 */
#include "app/main_app.h"
#include "fake_clock.h"
#include "foundation/config_manager.h"
#include "menu/floating_menu.h"
#include "menu/template_store.h"
#include "scripted_prompts.h"
#include "test_env.h"
#include "test_widget.h"
#include "widgets/base/base_widget.h"

#include <QAction>
#include <QMenu>
#include <QCursor>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QtTest>

namespace {

// The record has no position and no colour, so a test that depends on either must add it.
Record record(const char* id, const char* type = "testwidget") {
    return Record{{"id", id}, {"type", type}, {"title", "T"}};
}

} // namespace

// Members are destroyed in reverse order, so the environment declared first outlives the app that
// works in it.
class TestMainApp : public QObject {
    Q_OBJECT
    TestEnvironment env;
    // Owns the app under test. The reference returned by fresh() is valid until the next reset.
    std::unique_ptr<MainApp> app;
    // Path of the templates file given to the current app; it changes with each call of fresh().
    QString file;
    int n_ = 0;

    // Starts a new app on a new file. The old app is reset first because make_unique would
    // otherwise build the new one while the old one is still alive. Without initial content no
    // file is written, and the app starts from a path where nothing exists.
    MainApp& fresh(const QByteArray& initial = {}) {
        app.reset();
        QCoreApplication::processEvents();
        file = env.file(QStringLiteral("t%1/templates_guest.json").arg(++n_));
        if (!initial.isEmpty())
            write_file(file, initial);
        // The id 7 comes back in the settings key menu_position_7, which
        // menu_position_per_user_key checks.
        app = std::make_unique<MainApp>(QVariantMap{{"id", "7"}, {"nombre", "Ana"}}, file);
        return *app;
    }
    // Gives a reference into the live store, so a push_back through it changes what the app sees,
    // without any write to the file.
    Record& widgets_of(const char* tmpl) { return app->store().templates_data[tmpl]["widgets"]; }
    // Puts the template into memory and does not save it; that is enough for the menu to switch to
    // it.
    void add_template(const char* id, const char* name) {
        app->store().templates_data[id] = {{"name", name}, {"widgets", Record::array()}};
    }

private slots:
    // Has to run before any test, since a type that is not registered creates no widget.
    void initTestCase() { register_test_widget_types(); }
    // Destroys the app while the QApplication still runs and lets events already posted be
    // handled, so that they do not reach into the next test.
    void cleanup() {
        app.reset();
        QCoreApplication::processEvents();
    }

    // Each widget is set 30 further right and down than the one before. After seventeen that would
    // be 100 + 17 * 30 = 610 on both axes; the expected (110, 210) is 500 less in x and 400 less
    // in y, so the two axes wrap at different lengths.
    void default_positions_data() {
        QTest::addColumn<int>("existing");
        QTest::addColumn<QPoint>("pos");
        QTest::newRow("empty") << 0 << QPoint(100, 100);
        QTest::newRow("one") << 1 << QPoint(130, 130);
        QTest::newRow("seventeen") << 17 << QPoint(110, 210);
    }
    void default_positions() {
        QFETCH(int, existing);
        QFETCH(QPoint, pos);
        MainApp& a = fresh();
        for (int i = 0; i < existing; ++i) {
            // The ids must differ, as a known id returns the existing window and the count would
            // not grow.
            Record r = record(qPrintable(QStringLiteral("w%1").arg(i)));
            // These widgets all lie at (0, 0), so the expected place can only come from how many
            // there are, not from where they are.
            r["position"] = {{"x", 0}, {"y", 0}};
            QVERIFY(a.create_widget_from_data(r));
        }
        Record r = record("new");
        r["position"] = {{"x", 5}}; // not usable without "y"
        QWidget* w = a.create_widget_from_data(r);
        QVERIFY(w);
        QCOMPARE(w->pos(), pos);
    }

    // A second call with a known id hands back the registered window instead of building another
    // for the same record.
    void same_record_twice_builds_one_window() {
        MainApp& a = fresh();
        Record r = record("dup");
        QWidget* first = a.create_widget_from_data(r);
        QWidget* second = a.create_widget_from_data(r);
        QCOMPARE(first, second);
        QCOMPARE(a.widgets.size(), 1);
    }

    // The record is passed by reference and is filled in place: the new id must be readable from
    // it after the call, under "id" and "widget_id" alike, and match the widget's own.
    void record_without_ids_gets_a_fresh_id_under_both_keys() {
        MainApp& a = fresh();
        Record r = {{"type", "testwidget"}};
        auto* w = qobject_cast<BaseWidget*>(a.create_widget_from_data(r));
        QVERIFY(w);
        QVERIFY(!rec::str(r, "id").isEmpty());
        QCOMPARE(rec::str(r, "id"), rec::str(r, "widget_id"));
        QCOMPARE(w->widget_id, rec::str(r, "id"));
    }

    // Opens the same file three times. The first run has to give the record an id and save it; if
    // the id were not written back, the next run would make a new one, and a save could then add a
    // second record for the same note.
    void stored_record_without_ids_stays_one_record_across_restarts() {
        fresh(R"({"basic": {"name": "Default", "widgets": [)"
              R"({"type": "todo", "title": "No id", "items": []}]}})");
        const QString path = file;
        QString first_id;
        for (int run = 0; run < 3; ++run) {
            if (run > 0) {
                // The old app must be gone before the next one opens the same file, or both would
                // be alive at once during the assignment.
                app.reset();
                QCoreApplication::processEvents();
                app = std::make_unique<MainApp>(QVariantMap{{"id", "7"}, {"nombre", "Ana"}}, path);
            }
            QCOMPARE(app->widgets.size(), 1);
            auto* w = qobject_cast<BaseWidget*>(app->widgets.windows().first());
            QVERIFY(w);
            // The id of the first run is the measure for the later ones.
            if (run == 0)
                first_id = w->widget_id;
            QCOMPARE(w->widget_id, first_id);
            // The pending save is stopped and run by hand, so the test does not wait for the timer
            // and no second save comes later.
            w->save_timer()->stop();
            w->trigger_save();
            app->save_templates();
            const Record stored = read_json_file(path)["basic"]["widgets"];
            QCOMPARE(stored.size(), size_t(1));
            QCOMPARE(rec::str(stored[0], "id"), first_id);
            QCOMPARE(rec::str(stored[0], "title"), QStringLiteral("No id"));
        }
    }

    // Type names must match exactly, so "TestWidget" is refused, while a registered alias works as
    // well as the name itself.
    void types_are_case_sensitive_and_aliases_accepted() {
        MainApp& a = fresh();
        Record upper = record("u", "TestWidget");
        QVERIFY(!a.create_widget_from_data(upper));
        Record alias = record("a", "testwidgetalias");
        QVERIFY(a.create_widget_from_data(alias));
    }

    void dark_colours_are_corrected_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("color"); // "-" for none
        QTest::addColumn<QString>("title_color");
        QTest::addColumn<QString>("want_color");
        QTest::addColumn<QString>("want_title");
        // Hex digits in capitals must be recognised too. The body turns light, so the black title
        // is replaced by a dark grey.
        QTest::newRow("postit capitals") << "postit"
                                         << "#0B1220"
                                         << "#000"
                                         << "#fef08a"
                                         << "#1f2937";
        QTest::newRow("todo black") << "todo"
                                    << "#000000"
                                    << "#ffffff"
                                    << "#dbeafe"
                                    << "#ffffff";
        // This body is not among the colours that get corrected, so it stays, and the title is
        // made light to be readable on it.
        QTest::newRow("dark title on dark body") << "calendar"
                                                 << "#123456"
                                                 << "#000000"
                                                 << "#123456"
                                                 << "#e6eef8";
        // Without a colour of its own the record gets none written in; the fallback only decides
        // how the title is judged. The pastel #dcfce7 asks for a dark title, the dark #0f172a in
        // the next row for a light one.
        QTest::newRow("no colour, pastel default") << "todo"
                                                   << "-"
                                                   << "#0b1220"
                                                   << "-"
                                                   << "#1f2937";
        QTest::newRow("no colour, dark default") << "memory"
                                                 << "-"
                                                 << "#000"
                                                 << "-"
                                                 << "#e6eef8";
    }
    void dark_colours_are_corrected() {
        QFETCH(QString, type);
        QFETCH(QString, color);
        QFETCH(QString, title_color);
        QFETCH(QString, want_color);
        QFETCH(QString, want_title);
        Record r = {{"type", rec::s(type)}, {"title_color", rec::s(title_color)}};
        if (color != QLatin1String("-"))
            r["color"] = rec::s(color);
        // Stands for the default colour of the widget type. The memory type has a dark one, which
        // makes its title come out light.
        const QString fallback = type == QLatin1String("todo")     ? QStringLiteral("#dcfce7")
                                 : type == QLatin1String("memory") ? QStringLiteral("#0f172a")
                                                                   : QStringLiteral("#fef08a");
        MainApp::correct_dark_colors(r, fallback);
        // The default "-" makes a missing colour comparable with the mark used in the table.
        QCOMPARE(rec::str(r, "color", "-"), want_color);
        QCOMPARE(rec::str(r, "title_color"), want_title);
    }

    // The correction must take place before the widget reads its colours, so the window itself is
    // checked here and not just the record. QColor::name() gives lower case #rrggbb, which is the
    // form compared.
    void restored_widget_takes_corrected_colours() {
        MainApp& a = fresh();
        Record r = record("c");
        r["is_widget"] = true;
        r["color"] = "#000000";
        r["title_color"] = "#000";
        auto* w = qobject_cast<BaseWidget*>(a.create_widget_from_data(r));
        QCOMPARE(w->bg_color.name(), QStringLiteral("#dbeafe"));
        QCOMPARE(w->title_color, QStringLiteral("#1f2937"));
    }

    void menu_creation_stores_record_first() {
        MainApp& a = fresh();
        // Gives the creation time a known value, so that "created" can be compared to the
        // microsecond.
        FakeClock clock;
        auto* w = qobject_cast<BaseWidget*>(
            a.create_from_menu("testwidget", {{"title", "Made"}, {"color", "#dcfce7"}}));
        QVERIFY(w);
        const Record& stored = widgets_of("basic")[0];
        QCOMPARE(rec::str(stored, "id"), w->widget_id);
        QCOMPARE(rec::str(stored, "type"), QStringLiteral("testwidget"));
        QCOMPARE(rec::str(stored, "created"), iso_local_us(clock.now_us()));
        // Records keep their keys in order, and the id has to come first.
        QCOMPARE(stored.begin().key(), std::string("id"));
        QCOMPARE(rec::str(stored, "title"), QStringLiteral("Made"));
        QVERIFY(a.widgets.contains(w->widget_id));
    }

    // The type is checked before anything is stored; otherwise a record would remain for which no
    // window can be built.
    void unknown_menu_type_creates_nothing() {
        MainApp& a = fresh();
        QVERIFY(!a.create_from_menu("nosuchtype", {{"title", "x"}}));
        QVERIFY(widgets_of("basic").empty());
    }

    // A testtool may exist once in a template. Asking for another returns the existing window and
    // shakes it, adding neither a record nor a window.
    void one_per_template_shakes_the_existing_one() {
        MainApp& a = fresh();
        add_template("other", "Other");
        QWidget* first = a.create_from_menu("testtool", {{"title", "Tool"}});
        QVERIFY(first);
        const QPoint origin = first->pos();
        QWidget* again = a.create_from_menu("testtool", {{"title", "Tool"}});
        QCOMPARE(again, first);
        // The first step of the shake, 5 to the right, is made within the call itself; the way
        // back needs the event loop, hence the wait that follows.
        QCOMPARE(first->pos(), origin + QPoint(5, 0));
        QTRY_COMPARE(first->pos(), origin);
        QCOMPARE(widgets_of("basic").size(), size_t(1));
        QCOMPARE(a.widgets.size(), 1);
        // In another template a second one is made.
        a.floating_menu()->set_template("other");
        QWidget* second = a.create_from_menu("testtool", {{"title", "Tool"}});
        QVERIFY(second && second != first);
        // The tool of the first template is hidden but still registered, so both are counted.
        QCOMPARE(a.widgets.size(), 2);
    }

    // A tool widget survives a template switch: the same pointer stays usable throughout, hidden
    // in the other template and shown again on return. Being registered once at the end shows that
    // no second window was built.
    void tool_widget_hides_and_returns_without_rebuilding() {
        MainApp& a = fresh();
        add_template("b", "B");
        QWidget* tool = a.create_from_menu("testtool", {{"title", "Tool"}});
        QVERIFY(tool->isVisible());
        a.floating_menu()->set_template("b");
        QCOMPARE(a.current_template_id, QStringLiteral("b"));
        QVERIFY(!tool->isVisible());
        a.floating_menu()->set_template("basic");
        QVERIFY(tool->isVisible());
        QCOMPARE(a.widgets.windows().count(tool), 1);
    }

    // An ordinary widget, unlike a tool, is destroyed when its template is left and built again
    // from its record when the template returns.
    void switching_keeps_records_and_rebuilds() {
        MainApp& a = fresh();
        add_template("b", "B");
        Record r = record("p", "postit"); // stored only; no widget class for it here
        auto* w = qobject_cast<BaseWidget*>(a.create_from_menu("testwidget", {{"title", "Keep"}}));
        // The id is copied because the widget no longer exists after the switch.
        const QString id = w->widget_id;
        QPointer<BaseWidget> guard(w);
        a.floating_menu()->set_template("b");
        // Carries out the deletions requested by deleteLater() now, so that the guard can show
        // whether the widget has gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guard);
        QVERIFY(!a.widgets.contains(id));
        QCOMPARE(widgets_of("basic").size(), size_t(1));
        a.floating_menu()->set_template("basic");
        QVERIFY(a.widgets.contains(id));
        QCOMPARE(qobject_cast<BaseWidget*>(a.widgets.value(id))->get_title(),
                 QStringLiteral("Keep"));
    }

    // The notes lie on a diagonal from the cursor at (0, 0): n0 at the cursor, n59 at (590, 590).
    // They are stored in the opposite order, so a load that simply followed the file would give
    // n59 first and fail.
    void large_templates_build_nearest_first_from_the_event_loop() {
        MainApp& a = fresh();
        add_template("big", "Big");
        QCursor::setPos(QPoint(0, 0));
        // The order depends on the distance to the cursor, so without control of the cursor there
        // is nothing to compare.
        if (QCursor::pos() != QPoint(0, 0))
            QSKIP("this platform does not move the cursor");
        const int count = 60;
        for (int i = count - 1; i >= 0; --i) { // the farthest first in the file
            Record r = record(qPrintable(QStringLiteral("n%1").arg(i)));
            r["position"] = {{"x", 10 * i}, {"y", 10 * i}};
            widgets_of("big").push_back(r);
        }
        a.floating_menu()->set_template("big");
        QCOMPARE(a.widgets.size(), 0); // the menu paints before any note is built
        QTRY_COMPARE(a.widgets.size(), count);
        QStringList nearest_first;
        for (int i = 0; i < count; ++i)
            nearest_first << QStringLiteral("n%1").arg(i);
        // ids() lists the widgets in the order in which they were registered, which is the order
        // of building.
        QCOMPARE(a.widgets.ids(), nearest_first);
        QCOMPARE(widgets_of("big").size(), size_t(count));
    }

    // Leaves the large template before its first batch has run. Notes built after that would
    // appear in the wrong template.
    void switching_away_stops_a_large_load() {
        MainApp& a = fresh();
        add_template("big", "Big");
        for (int i = 0; i < 60; ++i) {
            Record r = record(qPrintable(QStringLiteral("n%1").arg(i)));
            r["position"] = {{"x", 10 * i}, {"y", 10 * i}};
            widgets_of("big").push_back(r);
        }
        a.floating_menu()->set_template("big");
        a.floating_menu()->set_template("basic");
        QTest::qWait(100); // any batch still queued gets its turn
        QCOMPARE(a.widgets.size(), 0);
        QCOMPARE(widgets_of("big").size(), size_t(60));
        // The interrupted load must not block a later one: all 60 notes are built when the
        // template is shown again.
        a.floating_menu()->set_template("big");
        QTRY_COMPARE(a.widgets.size(), 60);
    }

    // A large template shown again is built back to front as its windows lay, so that none is
    // raised afterwards (each raise uncovers others, which repaint); a record added meanwhile
    // lies under the remembered ones.
    void a_large_template_comes_back_stacked_as_it_lay() {
        MainApp& a = fresh();
        add_template("big", "Big");
        const int count = 40;
        for (int i = 0; i < count; ++i) {
            Record r = record(qPrintable(QStringLiteral("n%1").arg(i)), "postit");
            r["position"] = {{"x", 10 * i}, {"y", 10 * i}};
            widgets_of("big").push_back(r);
        }
        a.floating_menu()->set_template("big");
        QTRY_COMPARE(a.widgets.size(), count);
        // Sorts the widgets by their stacking stamp, the lowest being at the back. The pair sorts
        // by stamp first, and the id would matter only for equal stamps.
        auto back_to_front = [&] {
            std::vector<std::pair<quint64, QString>> stamps;
            for (const QString& id : a.widgets.ids())
                stamps.emplace_back(qobject_cast<BaseWidget*>(a.widgets.value(id))->stacking_stamp(),
                                    id);
            std::sort(stamps.begin(), stamps.end());
            QStringList order;
            for (const auto& entry : stamps)
                order << entry.second;
            return order;
        };
        // The user brings a few to the front, in an order of their own.
        for (const char* id : {"n7", "n30", "n0", "n21"})
            a.widgets.value(QString::fromLatin1(id))->raise();
        const QStringList lay = back_to_front();
        // mid(36) gives the last four of the 40, which are the raised ones with the latest raised
        // at the end.
        QCOMPARE(lay.mid(count - 4), (QStringList{"n7", "n30", "n0", "n21"}));

        a.floating_menu()->set_template("basic");
        QTRY_COMPARE(a.widgets.size(), 0);
        // Goes into the store while the template is not shown, so there is no remembered place in
        // the stack for it.
        Record added = record("added", "postit");
        added["position"] = {{"x", 5}, {"y", 5}};
        widgets_of("big").push_back(added);

        // Installed on the application, the filter sees the events of all widgets and counts the
        // stacking changes of notes. It returns false so that the events still reach their
        // receivers.
        struct RaiseCounter : QObject {
            int raised = 0;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::ZOrderChange && qobject_cast<BaseWidget*>(o))
                    ++raised;
                return false;
            }
        } counter;
        // Set up after the raises made above, so it counts those caused by the return of the
        // template alone.
        qApp->installEventFilter(&counter);
        a.floating_menu()->set_template("big");
        QTRY_COMPARE(a.widgets.size(), count + 1);
        // Gives a raise that was queued behind the last note time to show up in the count.
        QTest::qWait(20);
        qApp->removeEventFilter(&counter);
        QCOMPARE(back_to_front(), QStringList{"added"} + lay);
        QCOMPARE(counter.raised, 0);
    }

    // Notes built from their stored records have nothing to save: neither a few (built at once)
    // nor many (built from the event loop) rewrite the file, until one really changes.
    void restoring_a_template_writes_nothing_data() {
        QTest::addColumn<int>("count");
        // Three notes and 45 are meant to fall on either side of the limit above which a template
        // is loaded in batches.
        QTest::newRow("built at once") << 3;
        QTest::newRow("built in batches") << 45;
    }
    void restoring_a_template_writes_nothing() {
        QFETCH(int, count);
        Record templates = TemplateStore::fresh_templates();
        for (int i = 0; i < count; ++i)
            templates["basic"]["widgets"].push_back(
                Record{{"id", "note" + std::to_string(i)},
                       {"type", "postit"},
                       {"title", "Note " + std::to_string(i)},
                       {"content", "<p>text " + std::to_string(i) + "</p>"},
                       {"position", {{"x", 40 + 7 * i}, {"y", 40 + 5 * i}}},
                       {"size", {{"width", 260}, {"height", 240}}},
                       {"color", "#fef08a"}});
        // The file is written in the store's own format, so that it can be compared byte for byte
        // afterwards.
        const QByteArray initial(TemplateStore::serialize(templates).c_str());
        MainApp& a = fresh(initial);
        // Taken after the app was built, so the counter covers the loading from here on. A write
        // made earlier would show in the comparison of the file content if it changed anything.
        const quint64 writes = a.store().write_count();
        QTRY_COMPARE(a.widgets.size(), count);
        QCoreApplication::processEvents();
        for (QWidget* w : a.widgets.windows()) {
            auto* note = qobject_cast<BaseWidget*>(w);
            QVERIFY(note->isVisible());
            QCOMPARE(note->size(), QSize(260, 240));
            QVERIFY(!note->save_timer()->isActive());
            // The resize timer may not exist yet, which counts as not running.
            QVERIFY(!note->resize_save_timer() || !note->resize_save_timer()->isActive());
        }
        QCOMPARE(a.store().write_count(), writes);
        QCOMPARE(read_file(file), initial);

        auto* note = qobject_cast<BaseWidget*>(a.widgets.value(QStringLiteral("note1")));
        // The window system confirming the size it came with is no change either.
        QResizeEvent same(note->size(), note->size());
        // Old and new size are equal, so this event must not start a save.
        QCoreApplication::sendEvent(note, &same);
        QVERIFY(!note->resize_save_timer() || !note->resize_save_timer()->isActive());
        QVERIFY(!note->save_timer()->isActive());
        // A real change still saves, and the file keeps every note.
        note->set_title(QStringLiteral("Edited"));
        note->resize(300, 250);
        QVERIFY(note->resize_save_timer()->isActive());
        QVERIFY(note->save_timer()->isActive());
        // Stopping the timer and saving by hand makes the result available at once. No save delay
        // was set here, so the file is read without a flush.
        note->save_timer()->stop();
        note->trigger_save();
        const Record on_disk = read_json_file(file);
        QCOMPARE(on_disk["basic"]["widgets"].size(), size_t(count));
        for (const auto& r : on_disk["basic"]["widgets"]) {
            const QString id = rec::str(r, "id");
            // For the id "note12", mid(4) leaves "12" and the expected title is "Note 12". Only
            // note1 may differ.
            QCOMPARE(rec::str(r, "title"), id == QLatin1String("note1")
                                               ? QStringLiteral("Edited")
                                               : QStringLiteral("Note ") + id.mid(4));
        }
    }

    // With the running program's delay, edits of many notes reach the file in one write that
    // holds every note.
    void edits_of_many_notes_are_written_once() {
        Record templates = TemplateStore::fresh_templates();
        for (int i = 0; i < 30; ++i)
            templates["basic"]["widgets"].push_back(
                Record{{"id", "n" + std::to_string(i)},
                       {"type", "postit"},
                       {"title", "Note"},
                       {"content", "plain " + std::to_string(i)},
                       {"position", {{"x", 10 * i}, {"y", 10}}},
                       {"size", {{"width", 260}, {"height", 240}}}});
        MainApp& a = fresh(QByteArray(TemplateStore::serialize(templates).c_str()));
        // Sets the delay explicitly; without this call the writes would not be gathered as the
        // test expects.
        a.store().set_save_delay(TemplateStore::widget_save_delay_ms);
        QTRY_COMPARE(a.widgets.size(), 30);
        const quint64 writes = a.store().write_count();
        for (const char* id : {"n3", "n17", "n29"}) {
            auto* note = qobject_cast<BaseWidget*>(a.widgets.value(QString::fromLatin1(id)));
            note->set_title(QStringLiteral("Edited ") + QString::fromLatin1(id));
            note->trigger_save();
        }
        // Three notes have saved into the store, and the file has not been touched yet.
        QCOMPARE(a.store().write_count(), writes);
        QVERIFY(a.store().delay_timer()->isActive());
        QCOMPARE(a.store().delay_timer()->interval(), TemplateStore::widget_save_delay_ms);
        // Emits the signal directly instead of waiting for the delay. This does not stop the timer
        // by itself, so the later check that it is inactive shows that the write has stopped it.
        QMetaObject::invokeMethod(a.store().delay_timer(), "timeout");
        QCOMPARE(a.store().write_count(), writes + 1);
        const Record on_disk = read_json_file(file);
        QCOMPARE(on_disk["basic"]["widgets"].size(), size_t(30));
        int edited = 0;
        for (const auto& r : on_disk["basic"]["widgets"]) {
            const QString id = rec::str(r, "id");
            const bool was_edited = id == QLatin1String("n3") || id == QLatin1String("n17") ||
                                    id == QLatin1String("n29");
            QCOMPARE(rec::str(r, "title"),
                     was_edited ? QStringLiteral("Edited ") + id : QStringLiteral("Note"));
            // The bool counts as 0 or 1. The total of 3 makes sure that the three edited ids were
            // really found in the file.
            edited += was_edited;
        }
        QCOMPARE(edited, 3);
        // Nothing else is due: no second write follows.
        QVERIFY(!a.store().save_pending());
        QVERIFY(!a.store().delay_timer()->isActive());
    }

    // The same id is put into a second template, once under "id" and once under "widget_id".
    // Closing by the button has to remove the records under both keys and from both templates.
    void close_button_removes_the_record_everywhere() {
        MainApp& a = fresh();
        add_template("b", "B");
        auto* w = qobject_cast<BaseWidget*>(a.create_from_menu("testwidget", {{"title", "X"}}));
        const QString id = w->widget_id;
        widgets_of("b").push_back({{"id", rec::s(id)}, {"type", "testwidget"}});
        widgets_of("b").push_back({{"widget_id", rec::s(id)}, {"type", "testwidget"}});
        QTest::mouseClick(w->close_button(), Qt::LeftButton);
        QVERIFY(!a.widgets.contains(id));
        QVERIFY(widgets_of("basic").empty());
        QVERIFY(widgets_of("b").empty());
    }

    // A plain close() takes away the window and leaves the record, so going to another template
    // and back builds the widget again.
    void context_close_keeps_the_record_and_the_widget_returns() {
        MainApp& a = fresh();
        add_template("b", "B");
        auto* w = qobject_cast<BaseWidget*>(a.create_from_menu("testwidget", {{"title", "X"}}));
        const QString id = w->widget_id;
        w->close(); // what "❌ Close" does
        QCOMPARE(widgets_of("basic").size(), size_t(1));
        a.floating_menu()->set_template("b");
        a.floating_menu()->set_template("basic");
        QVERIFY(a.widgets.value(id));
        QVERIFY(a.widgets.value(id)->isVisible());
    }

    // Closed by the user, brought back newest first, each with its own record: id, creation
    // time, an edit not yet saved when it closed, its place.
    void reopen_closed_widgets_newest_first() {
        MainApp& a = fresh();
        FakeClock clock;
        auto* first = qobject_cast<BaseWidget*>(a.create_from_menu("testwidget", {{"title", "1"}}));
        // Moves the time on, so that the two widgets have different creation times and a mix-up
        // would be noticed.
        clock.advance_ms(5000);
        auto* second =
            qobject_cast<BaseWidget*>(a.create_from_menu("testwidget", {{"title", "2"}}));
        const QString first_id = first->widget_id;
        const QString second_id = second->widget_id;
        const QString first_created = rec::str(widgets_of("basic")[0], "created");
        QVERIFY(!a.has_closed_widgets());
        // The title is changed but not saved, so closing itself has to carry the edit into the
        // record that is remembered.
        second->set_title(QStringLiteral("2, edited"));
        second->move(300, 200);
        // The first widget is closed first, by its button, and the second by Ctrl+W. The second is
        // therefore the newest and has to come back first.
        QTest::mouseClick(first->close_button(), Qt::LeftButton);
        QApplication::setActiveWindow(second);
        // The key press is meant for the active window, so the test waits until the second widget
        // is active.
        QVERIFY(QTest::qWaitForWindowActive(second));
        QTest::keyClick(second, Qt::Key_W, Qt::ControlModifier);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(a.widgets.size(), 0);
        QVERIFY(widgets_of("basic").empty());
        QCOMPARE(a.closed_records().size(), size_t(2));

        // A minute later, a record created anew would have another time than the original;
        // first_created is compared below to rule that out.
        clock.advance_ms(60000);
        a.reopen_closed_widget();
        auto* back = qobject_cast<BaseWidget*>(a.widgets.value(second_id));
        QVERIFY(back);
        QCOMPARE(a.widgets.size(), 1);
        QCOMPARE(back->get_title(), QStringLiteral("2, edited"));
        QCOMPARE(back->pos(), QPoint(300, 200));
        QVERIFY(back->isVisible());
        QCOMPARE(widgets_of("basic").size(), size_t(1));
        QCOMPARE(rec::str(widgets_of("basic")[0], "id"), second_id);
        QCOMPARE(rec::str(widgets_of("basic")[0], "title"), QStringLiteral("2, edited"));

        // The File menu's entry does the same for the older one.
        QAction* entry = nullptr;
        // The menu entry is looked up by its text, so a change of that text breaks this test.
        for (QAction* action : a.floating_menu()->horizontal_menus().file->actions())
            if (action->text() == QStringLiteral("Reopen Closed Widget"))
                entry = action;
        QVERIFY(entry);
        QCOMPARE(entry->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+T")));
        entry->trigger();
        QVERIFY(a.widgets.value(first_id));
        QCOMPARE(qobject_cast<BaseWidget*>(a.widgets.value(first_id))->get_title(),
                 QStringLiteral("1"));
        QCOMPARE(widgets_of("basic").size(), size_t(2));
        // The reopened record is appended: the second widget came back first and takes index 0,
        // the first one follows at index 1.
        QCOMPARE(rec::str(widgets_of("basic")[1], "id"), first_id);
        QCOMPARE(rec::str(widgets_of("basic")[1], "created"), first_created);
        QVERIFY(!a.has_closed_widgets());
        entry->trigger(); // nothing left: nothing happens
        QCOMPARE(a.widgets.size(), 2);
    }

    // A note comes back into the templates file with its text.
    void reopened_note_is_written_to_the_file() {
        MainApp& a = fresh();
        auto* note = qobject_cast<BaseWidget*>(a.create_postit());
        QVERIFY(note);
        const QString id = note->widget_id;
        note->append_text_content(QStringLiteral("remember the milk"));
        note->trigger_save();
        // Forces the write out, so that the file shows the state of the store whether or not a
        // delay is pending.
        a.store().flush_writes();
        QVERIFY(read_file(file).contains("remember the milk"));
        note->close_widget();
        // The closed window is deleted before the note is reopened, so the text must come from the
        // remembered record and not from the old widget.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        a.store().flush_writes();
        QVERIFY(!read_file(file).contains(id.toUtf8()));
        a.reopen_closed_widget();
        a.store().flush_writes();
        QVERIFY(a.widgets.value(id));
        QVERIFY(qobject_cast<BaseWidget*>(a.widgets.value(id))
                    ->get_text_content()
                    .contains(QStringLiteral("remember the milk")));
        const QByteArray written = read_file(file);
        QVERIFY(written.contains(id.toUtf8()));
        QVERIFY(written.contains("remember the milk"));
    }

    // Only the user's own close counts; a switch or the context close keeps the record anyway.
    void reopen_lists_only_the_users_closes() {
        MainApp& a = fresh();
        add_template("b", "B");
        auto* w = qobject_cast<BaseWidget*>(a.create_from_menu("testwidget", {{"title", "X"}}));
        w->close();
        a.floating_menu()->set_template("b");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!a.has_closed_widgets());
        a.reopen_closed_widget();
        QCOMPARE(a.widgets.size(), 0);
    }

    void update_widget_data_data() {
        QTest::addColumn<bool>("registered");
        QTest::newRow("registered widget") << true;
        QTest::newRow("record only") << false;
    }
    // The update reaches a record in two ways: through a registered widget, whose full state is
    // taken along, or through the stored record alone when no window exists.
    void update_widget_data() {
        QFETCH(bool, registered);
        MainApp& a = fresh();
        QString id;
        if (registered) {
            auto* w = qobject_cast<BaseWidget*>(a.create_from_menu("testwidget", {{"title", "A"}}));
            // A position the update does not mention; finding 321 in the record shows that it was
            // read from the widget.
            w->move(321, 123);
            id = w->widget_id;
        } else {
            id = QStringLiteral("stored");
            // The record carries its id under "widget_id" alone, so it has to be found by that
            // key, and "id" is expected in it afterwards.
            widgets_of("basic").push_back({{"widget_id", "stored"}, {"type", "reminder"}});
        }
        // The type in the update is not accepted: the widget's type or the stored one has to win
        // over "bogus".
        a.update_widget_data(id, {{"title", "B"}, {"type", "bogus"}});
        const Record& r = widgets_of("basic")[0];
        QCOMPARE(rec::str(r, "id"), id);
        QCOMPARE(rec::str(r, "title"), QStringLiteral("B"));
        QCOMPARE(rec::str(r, "type"),
                 registered ? QStringLiteral("testwidget") : QStringLiteral("reminder"));
        // The key order is checked as well: "created" stands directly after "id".
        QCOMPARE(std::next(r.begin()).key(), std::string("created"));
        if (registered) {
            QCOMPARE(rec::integer(r["position"], "x", 0), 321);
            QVERIFY(rec::boolean(r, "is_widget", false)); // laid over the full record
        }
        // An id nobody knows changes nothing.
        const size_t before = widgets_of("basic").size();
        a.update_widget_data("nobody", {{"title", "C"}});
        QCOMPARE(widgets_of("basic").size(), before);
    }

    // After a switch, a hidden tool widget or a closed widget whose save falls due late writes
    // into the template holding its record, not into the one shown.
    void late_save_after_a_switch_stays_in_its_template_data() {
        QTest::addColumn<QString>("type");
        QTest::newRow("hidden tool widget") << QStringLiteral("testtool");
        QTest::newRow("closed widget") << QStringLiteral("testwidget");
    }
    void late_save_after_a_switch_stays_in_its_template() {
        QFETCH(QString, type);
        MainApp& a = fresh();
        add_template("b", "B");
        auto* w = qobject_cast<BaseWidget*>(a.create_from_menu(type, {{"title", "Mine"}}));
        const QString id = w->widget_id;
        a.floating_menu()->set_template("b");
        QCOMPARE(a.current_template_id, QStringLiteral("b"));
        // Called directly, as a save falling due after the switch would do. The id is looked up
        // across the templates, so the current template b stays empty.
        a.update_widget_data(id, {{"title", "Late"}});
        QVERIFY(widgets_of("b").empty());
        QCOMPARE(widgets_of("basic").size(), size_t(1));
        QCOMPARE(rec::str(widgets_of("basic")[0], "title"), QStringLiteral("Late"));
        QCOMPARE(rec::str(widgets_of("basic")[0], "type"), type);
    }

    // Takes one widget through three steps: a move with no other template to go to, a clone, and a
    // move to a second template. The prompts are scripted, so no dialog waits for a user.
    void clone_and_move() {
        MainApp& a = fresh();
        ScriptedPrompts prompts;
        auto* w = qobject_cast<BaseWidget*>(a.create_from_menu("testwidget", {{"title", "Orig"}}));
        w->move(200, 200);
        // Only one template: the information box, nothing moves.
        w->move_to_template_dialog();
        QCOMPARE(prompts.asked.last().kind, QStringLiteral("information"));
        QCOMPARE(prompts.asked.last().title, QStringLiteral("Move to Template"));

        w->clone_widget();
        QCOMPARE(a.widgets.size(), 2);
        auto* copy = qobject_cast<BaseWidget*>(a.widgets.windows().last());
        QVERIFY(copy->widget_id != w->widget_id);
        // The copy is placed 30 right and down of the original, from (200, 200) to (230, 230), and
        // gets an id of its own.
        QCOMPARE(copy->pos(), QPoint(230, 230));
        QCOMPARE(widgets_of("basic").size(), size_t(2));

        add_template("dest", "Destination");
        // The answer must be queued before the dialog method is called, since that call asks for
        // it at once.
        prompts.item_answers << QStringLiteral("Destination");
        const QString id = w->widget_id;
        w->move_to_template_dialog();
        // The template in which the widget lies is not offered as a destination.
        QCOMPARE(prompts.asked.last().items, QStringList{QStringLiteral("Destination")});
        QVERIFY(!a.widgets.contains(id));
        // The record left in basic is that of the copy; the original has moved with its id and its
        // place.
        QCOMPARE(widgets_of("basic").size(), size_t(1));
        QCOMPARE(rec::str(widgets_of("dest")[0], "id"), id);
        a.floating_menu()->set_template("dest");
        QVERIFY(a.widgets.contains(id));
        QCOMPARE(a.widgets.value(id)->pos(), QPoint(200, 200));
    }

    // Names need not be unique. With two templates called "Same" the first one takes the widget,
    // and an unknown name is refused with false.
    void add_to_template_by_shared_name_takes_the_first() {
        MainApp& a = fresh();
        add_template("x1", "Same");
        add_template("x2", "Same");
        QVERIFY(a.add_widget_to_template("Same", "w", {{"type", "postit"}}));
        QCOMPARE(widgets_of("x1").size(), size_t(1));
        QVERIFY(widgets_of("x2").empty());
        QVERIFY(!a.add_widget_to_template("Nope", "w", {{"type", "postit"}}));
        // The controller's removal from another template does use the alias.
        widgets_of("x2").push_back({{"widget_id", "alias"}, {"type", "postit"}});
        QVERIFY(a.remove_widget_from_template("x2", "alias"));
        QVERIFY(widgets_of("x2").empty());
    }

    void quitting_runs_pending_saves() {
        MainApp& a = fresh();
        FakeClock clock;
        Record r = record("q", "postit");
        widgets_of("basic").push_back(r);
        auto* w = qobject_cast<BaseWidget*>(a.create_from_menu("testwidget", {{"title", "Old"}}));
        // Connects the widget's save to its own default handler, so that the pending save reaches
        // the store.
        w->set_save_callback([](BaseWidget* self) { self->on_save_callback(self); });
        clock.advance_ms(5000);
        w->set_title("Typed just now");
        // Leaves a save waiting on the timer. prepare_shutdown() has to run it, because the event
        // loop will not come round to it any more.
        w->deferred_save();
        QVERIFY(w->save_timer()->isActive());
        a.prepare_shutdown();
        QVERIFY(a.closing);
        const Record on_disk = read_json_file(file);
        // testwidget records are not kept in the file, so look in memory and on disk for the
        // kept one.
        bool found = false;
        for (const auto& x : widgets_of("basic"))
            found = found || rec::str(x, "title") == QStringLiteral("Typed just now");
        QVERIFY(found);
        QVERIFY(on_disk.contains("basic"));
        // Widgets closed after shutdown keep their records.
        w->close();
        // After the shutdown has begun, close() must leave the registration alone, or leaving the
        // program would look like the user closing the widgets.
        QVERIFY(a.widgets.contains(w->widget_id));
        // The property sits on qApp, which outlives this app, so a value left at true would carry
        // over into the tests that follow.
        qApp->setProperty("quorvel_closing", false);
    }

    // Saves one record of a type that stays in memory and one postit. The file may hold the postit
    // alone, and a restart would read nothing else.
    void non_kept_records_vanish_after_restart() {
        MainApp& a = fresh();
        a.create_from_menu("testwidget", {{"title", "mem"}});
        widgets_of("basic").push_back({{"id", "n1"}, {"type", "postit"}, {"title", "kept"}});
        a.save_templates();
        const Record on_disk = read_json_file(file);
        QCOMPARE(on_disk["basic"]["widgets"].size(), size_t(1));
        QCOMPARE(rec::str(on_disk["basic"]["widgets"][0], "id"), QStringLiteral("n1"));
    }

    // The position is stored under a key made from the user's id, so users do not overwrite each
    // other's.
    void menu_position_per_user_key() {
        MainApp& a = fresh();
        a.save_menu_position("left", QRect(1, 2, 300, 40));
        const auto [pos, geom] = a.load_menu_position();
        QCOMPARE(pos.value_or(QString()), QStringLiteral("left"));
        QCOMPARE(geom.value_or(QRect()), QRect(1, 2, 300, 40));
        QCOMPARE(menu_position_settings()->value("menu_position_7").toString(),
                 QStringLiteral("left"));
        // Without an id the key changes to menu_position_guest. The user is read at each call, so
        // the value saved for 7 is no longer found.
        a.user.remove("id");
        QVERIFY(!a.load_menu_position().first.has_value());
        a.save_menu_position("right", QRect());
        QCOMPARE(menu_position_settings()->value("menu_position_guest").toString(),
                 QStringLiteral("right"));
    }

    void current_template_name_and_list() {
        // The template x has no name in the file; loading gives it one made from its id, which is
        // why the list shows "X".
        MainApp& a =
            fresh(R"({"basic": {"name": "Default", "widgets": []}, "x": {"widgets": []}})");
        QCOMPARE(a.list_templates(), (QStringList{"Default", "X"}));
        // Taking the name away after loading leads to a different result: the list falls back to
        // "Untitled", as the id is not used at this point.
        a.store().templates_data["x"].erase("name");
        QCOMPARE(a.list_templates(), (QStringList{"Default", "Untitled"}));
        a.current_template_id = "x";
        // For a current template without a name the answer is "Default", not the "Untitled" shown
        // in the list.
        QCOMPARE(a.current_template_name(), QStringLiteral("Default"));
    }
};

// These tests create real widgets, so unlike the logger test they need a full QApplication.
QTEST_MAIN(TestMainApp)
#include "test_main_app.moc"
