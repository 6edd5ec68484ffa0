/*
 * Runs TemplateStore against real JSON files and compares three views of the same data: the map in
 * templates_data, the bytes on disk and what a second store reads back. The store tests take a new
 * path, load before anything else, then change records through the store's methods or straight in
 * the map. Loading may repair or complete the map, saving writes the whole of it, and a save delay
 * puts a timer between the two. A fake clock fixes the times that end up in file contents and file
 * names, and the delay timer is fired by hand, so no test waits for real time.
 */
#include "fake_clock.h"
#include "foundation/config_manager.h"
#include "menu/template_store.h"
#include "menu_test_support.h"
#include "test_env.h"

#include <QDir>
#include <QTimer>
#include <QtTest>

// Qt Test runs the private slots in order, and calls a slot ending in _data first to fill the
// table its namesake fetches from. The one environment serves them all, so files and settings
// outlive a test; hence the separate paths and the removal of user_id after use.
class TestTemplateStore : public QObject {
    Q_OBJECT
    TestEnvironment env;

    // The macro has to expand to a string literal, because QStringLiteral takes nothing else.
    QString fixture(const char* name) {
        return QDir(QStringLiteral(QUORVEL_TEST_DATA_DIR)).filePath(QString::fromLatin1(name));
    }
    // The counter is static and raised before use, so the first path lies in store1, the next in
    // store2. Each row of a data-driven test gets its own path too, and cannot load what the row
    // before it left behind.
    QString fresh_path() {
        static int n = 0;
        return env.file(QStringLiteral("store%1/templates_guest.json").arg(++n));
    }

private slots:
    // The clock is faked before the store exists, so the creation time written during the load can
    // be predicted to the microsecond.
    void fresh_file_is_exactly_the_default_template() {
        FakeClock clock;
        const QString path = fresh_path();
        QDir().mkpath(QFileInfo(path).absolutePath());
        TemplateStore store(path);
        store.load_templates();
        // Pins the exact layout: two spaces per level, keys in the order name, created, widgets,
        // color, an empty list on one line and no newline at the end. Comparing parsed JSON would
        // miss a change in any of these.
        const QByteArray expected =
            (QStringLiteral("{\n  \"basic\": {\n    \"name\": \"Default\",\n"
                            "    \"created\": \"") +
             iso_local_us(clock.now_us()) +
             QStringLiteral("\",\n    \"widgets\": [],\n    \"color\": "
                            "\"#FFD966\"\n  }\n}"))
                .toUtf8();
        QCOMPARE(read_file(path), expected);
        QCOMPARE(store.get_current_template(),
                 std::make_pair(QStringLiteral("basic"), QStringLiteral("Default")));
    }

    // 42 microseconds past a whole second must be padded to .000042. At exactly a whole second the
    // fraction goes away altogether, so code that reads these times has to accept both forms.
    void created_has_six_fractional_digits_unless_zero() {
        FakeClock clock(1766311200000000LL + 42);
        QVERIFY(clock.now_iso().endsWith(QStringLiteral(".000042")));
        clock.set_us(1766311200000000LL);
        QVERIFY(!clock.now_iso().contains(QLatin1Char('.')));
    }

    void file_format_matches_fixture_byte_for_byte() {
        const QString path = fresh_path();
        write_file(path, read_file(fixture("templates_input.json")));
        TemplateStore store(path);
        store.load_templates();
        // Load followed by save must turn the input fixture into the expected one. The save leaves
        // some records out of the file but must not remove them from the map, which still holds
        // all four widgets afterwards.
        QVERIFY(store.save_templates());
        QCOMPARE(QString::fromUtf8(read_file(path)),
                 QString::fromUtf8(read_file(fixture("templates_expected.json"))));
        // Records the file does not keep stay in memory for the run.
        QCOMPARE(store.templates_data["basic"]["widgets"].size(), size_t(4));
    }

    // Both the short and the long spelling of a type survive a reopening. A type such as
    // tictactoe, or none at all, is accepted into the map but is gone once the file has been read
    // again.
    void kept_types_after_reopening_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("kept");
        QTest::newRow("postit") << "postit" << true;
        QTest::newRow("PostItWidget") << "PostItWidget" << true;
        QTest::newRow("todo") << "todo" << true;
        QTest::newRow("todowidget") << "todowidget" << true;
        QTest::newRow("reminder") << "reminder" << true;
        QTest::newRow("reminderwidget") << "reminderwidget" << true;
        QTest::newRow("calendar") << "calendar" << true;
        QTest::newRow("tictactoe") << "tictactoe" << false;
        QTest::newRow("no type") << "" << false;
    }
    void kept_types_after_reopening() {
        QFETCH(QString, type);
        QFETCH(bool, kept);
        const QString path = fresh_path();
        {
            // The inner block destroys the first store before the second one opens the same file,
            // so the two never work on it at the same time.
            TemplateStore store(path);
            store.load_templates();
            Record r = {{"id", "w1"}, {"title", "x"}};
            // An empty cell stands for a record without any type key, not for one whose type is an
            // empty text.
            if (!type.isEmpty())
                r["type"] = rec::s(type);
            store.save_widget_to_template(r);
            // Holds for the rows that are not kept as well: the filter acts between the map and
            // the reopened file, not when a widget is added.
            QCOMPARE(store.templates_data["basic"]["widgets"].size(), size_t(1));
        }
        TemplateStore reopened(path);
        reopened.load_templates();
        QCOMPARE(reopened.templates_data["basic"]["widgets"].size(), size_t(kept ? 1 : 0));
    }

    // The name is derived from the id by raising its first letter only, so work_notes becomes
    // Work_notes with its underscore. The id basic is the exception and gets Default.
    void missing_names_are_added_and_saved_once() {
        const QString path = fresh_path();
        write_file(path, R"({"basic": {"widgets": []}, "work_notes": {"widgets": []}})");
        TemplateStore store(path);
        store.load_templates();
        QCOMPARE(rec::str(store.templates_data["work_notes"], "name"),
                 QStringLiteral("Work_notes"));
        QCOMPARE(rec::str(store.templates_data["basic"], "name"), QStringLiteral("Default"));
        // No save was asked for up to here, so the names can only have reached the disk through
        // the load itself.
        const Record on_disk = read_json_file(path);
        QCOMPARE(rec::str(on_disk["work_notes"], "name"), QStringLiteral("Work_notes"));
    }

    // A file cut off in mid-JSON gives a usable default map, but the load leaves the file alone.
    // The first save renames it with a time stamp and only then writes, so the user's old bytes
    // survive under the second name.
    void unreadable_file_is_moved_aside_before_it_is_replaced() {
        FakeClock clock;
        const QString path = fresh_path();
        const QByteArray garbage = "{\"basic\": {\"name\": \"Default\", \"widgets\": [ ";
        write_file(path, garbage);
        TemplateStore store(path);
        store.load_templates();
        QVERIFY(store.templates_data.contains("basic"));
        QCOMPARE(read_file(path), garbage); // nothing written at load
        QVERIFY(store.save_templates());
        // The stamp has a resolution of one second and comes from the fake clock, which is what
        // lets the test work out the name.
        const QString aside = path + QStringLiteral(".corrupt-") +
                              clock.now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
        QCOMPARE(read_file(aside), garbage);
        QVERIFY(read_json_file(path).contains("basic"));
        // Only the first save moves the file aside.
        QVERIFY(store.save_templates());
        QVERIFY(read_json_file(path).contains("basic"));
        // The clock has not moved, so moving the file a second time would aim at this same name
        // and put the freshly saved JSON where the old bytes belong.
        QCOMPARE(read_file(aside), garbage);
    }

    // Valid JSON is not enough: the top level has to be an object keyed by template id. An array
    // falls back to the default map just as broken text does.
    void a_file_that_is_not_an_object_counts_as_unreadable() {
        const QString path = fresh_path();
        write_file(path, "[1, 2]");
        TemplateStore store(path);
        store.load_templates();
        QVERIFY(store.templates_data.is_object());
        QVERIFY(store.templates_data.contains("basic"));
    }

    // Each row breaks one level further in: the template, its widget list, a widget, a widget's
    // id. The second column is the part of the console output that must name the damage.
    void wrong_shapes_are_repaired_and_the_original_kept_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("line");
        QTest::newRow("template not an object")
            << QByteArray(R"({"basic": 5})") << "template 'basic' was not an object";
        QTest::newRow("widgets not a list")
            << QByteArray(R"({"basic": {"name": "Default", "widgets": {"a": 1}}})")
            << "the widgets of template 'basic' were not a list";
        QTest::newRow("widget not an object")
            << QByteArray(R"({"basic": {"name": "Default", "widgets": [7]}})")
            << "a widget of template 'basic' was not an object";
        QTest::newRow("number as id")
            << QByteArray(
                   R"({"basic": {"name": "Default", "widgets": [{"id": 12, "type": "postit"}]}})")
            << "a widget of template 'basic' had an id that was not a text";
    }

    void wrong_shapes_are_repaired_and_the_original_kept() {
        QFETCH(QByteArray, file);
        QFETCH(QString, line);
        FakeClock clock;
        const QString path = fresh_path();
        write_file(path, file);
        QStringList printed;
        {
            TemplateStore store(path);
            printed = capture_console([&] { store.load_templates(); });
            // What the user makes now is kept.
            QVERIFY(store.templates_data["basic"]["widgets"].is_array());
            // No repaired list contains w-new, so the update appends it. That makes it the last
            // widget on disk whatever the repair kept, which the check on back() relies on.
            store.update_widget_in_template("w-new", Record{{"id", "w-new"}, {"type", "postit"}});
        }
        QVERIFY2(printed.join('\n').contains(line), qPrintable(printed.join('\n')));
        const QString aside = path + QStringLiteral(".corrupt-") +
                              clock.now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
        QCOMPARE(read_file(aside), file);
        const Record on_disk = read_json_file(path);
        const Record& widgets = on_disk["basic"]["widgets"];
        QVERIFY(widgets.is_array());
        // Leaves open whether a broken widget is dropped or mended. What counts is that every
        // widget on disk is an object with a text id.
        for (const auto& w : widgets) {
            QVERIFY(w.is_object());
            QVERIFY(w["id"].is_string());
        }
        QCOMPARE(rec::str(widgets.back(), "id"), QStringLiteral("w-new"));
        // A second start reads the repaired file as it is.
        TemplateStore again(path);
        const QStringList second = capture_console([&] { again.load_templates(); });
        QVERIFY(!second.join('\n').contains(QStringLiteral("reparado")));
        QCOMPARE(again.templates_data["basic"]["widgets"], widgets);
    }

    // An update for an unknown id appends: w1 makes the list one long. The record for w2 carries
    // its id under widget_id, yet the update finds it and replaces it, so the list ends at two
    // with v equal to 2 instead of growing to three.
    void update_appends_unknown_and_matches_alias() {
        TemplateStore store(fresh_path());
        store.load_templates();
        store.update_widget_in_template("w1", {{"id", "w1"}, {"type", "postit"}, {"v", 1}});
        QCOMPARE(store.templates_data["basic"]["widgets"].size(), size_t(1));
        store.save_widget_to_template({{"widget_id", "w2"}, {"type", "postit"}, {"v", 1}});
        store.update_widget_in_template("w2", {{"id", "w2"}, {"type", "postit"}, {"v", 2}});
        const Record& widgets = store.templates_data["basic"]["widgets"];
        QCOMPARE(widgets.size(), size_t(2));
        QCOMPARE(widgets[1]["v"].get<int>(), 2);
    }

    // With a delay, many record updates cost one write, after the delay, of the whole map in
    // the usual format.
    void delayed_updates_are_written_once() {
        const QString path = fresh_path();
        QDir().mkpath(QFileInfo(path).absolutePath());
        TemplateStore store(path);
        store.load_templates();
        // The 200 old records go straight into the map, past the store's methods, and one explicit
        // save makes them the baseline on disk.
        Record& widgets = store.templates_data["basic"]["widgets"];
        for (int i = 0; i < 200; ++i)
            widgets.push_back(
                Record{{"id", "n" + std::to_string(i)}, {"type", "postit"}, {"title", "old"}});
        QVERIFY(store.save_templates());
        const QByteArray before = read_file(path);
        const quint64 writes = store.write_count();
        store.set_save_delay(60000); // fired by hand below
        for (int i = 0; i < 200; ++i)
            store.update_widget_in_template(
                QStringLiteral("n%1").arg(i),
                Record{{"id", "n" + std::to_string(i)},
                       {"type", "postit"},
                       {"title", "new " + std::to_string(i)}});
        // After 200 updates neither the write counter nor the file has moved; the new titles exist
        // only in the map.
        QCOMPARE(store.write_count(), writes);
        QCOMPARE(read_file(path), before);
        QVERIFY(store.save_pending());
        QVERIFY(store.delay_timer()->isActive());
        // Calling the signal by name runs the connected write at once, without the 60 seconds.
        // QTimer's timeout is a private signal, so the test cannot simply emit it.
        QMetaObject::invokeMethod(store.delay_timer(), "timeout");
        QCOMPARE(store.write_count(), writes + 1);
        QVERIFY(!store.save_pending());
        QCOMPARE(read_file(path), QByteArray(TemplateStore::serialize(store.templates_data).c_str()));
        const Record on_disk = read_json_file(path);
        QCOMPARE(on_disk["basic"]["widgets"].size(), size_t(200));
        for (int i = 0; i < 200; ++i)
            QCOMPARE(rec::str(on_disk["basic"]["widgets"][i], "title"),
                     QStringLiteral("new %1").arg(i));
    }

    // An update waiting for its delayed write is never lost: every way out writes it.
    void a_delayed_update_reaches_the_file_data() {
        // Each word selects a branch in the test below; the last one matches no comparison and
        // falls through to the branch that destroys the store.
        QTest::addColumn<QString>("how");
        QTest::newRow("flush") << QStringLiteral("flush");
        QTest::newRow("whole save") << QStringLiteral("save");
        QTest::newRow("save and wait") << QStringLiteral("wait");
        QTest::newRow("delay taken away") << QStringLiteral("no delay");
        QTest::newRow("store destroyed") << QStringLiteral("destroyed");
    }
    void a_delayed_update_reaches_the_file() {
        QFETCH(QString, how);
        const QString path = fresh_path();
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Held by pointer so that one row can destroy the store in the middle of the test and then
        // look at the file.
        auto store = std::make_unique<TemplateStore>(path);
        store->load_templates();
        store->set_save_delay(60000);
        store->update_widget_in_template("a", Record{{"id", "a"}, {"type", "postit"}});
        // Proves the update is still waiting. Without this check, a store that wrote at once would
        // pass every row.
        QVERIFY(read_json_file(path)["basic"]["widgets"].empty());
        QString error;
        if (how == QLatin1String("flush"))
            QVERIFY(store->flush_writes());
        else if (how == QLatin1String("save"))
            QVERIFY(store->save_templates());
        else if (how == QLatin1String("wait"))
            QVERIFY(store->save_and_wait(&error));
        else if (how == QLatin1String("no delay"))
            store->set_save_delay(0);
        else
            store.reset();
        // In the row that destroys the store the pointer is null by now, and only the file is left
        // to check.
        if (store) {
            QVERIFY(!store->save_pending());
            QVERIFY(!store->delay_timer()->isActive());
        }
        const Record on_disk = read_json_file(path);
        QCOMPARE(on_disk["basic"]["widgets"].size(), size_t(1));
        QCOMPARE(rec::str(on_disk["basic"]["widgets"][0], "id"), QStringLiteral("a"));
    }

    // A restore's file is not overwritten by an update that was waiting.
    void a_replaced_file_drops_the_delayed_update() {
        const QString path = fresh_path();
        QDir().mkpath(QFileInfo(path).absolutePath());
        TemplateStore store(path);
        store.load_templates();
        store.set_save_delay(60000);
        store.update_widget_in_template("a", Record{{"id", "a"}, {"type", "postit"}});
        QString error;
        QVERIFY(store.replace_file_and_stop_writing("{\"restored\": {}}", &error));
        QVERIFY(!store.save_pending());
        QVERIFY(!store.delay_timer()->isActive());
        // With the waiting update dropped, a flush still reports success but must write nothing:
        // the file keeps the exact text it was given, not the store's own format.
        QVERIFY(store.flush_writes());
        QCOMPARE(read_file(path), QByteArray("{\"restored\": {}}"));
    }

    // Unlike an update, a removal looks at id alone. The record known only by widget_id stays and
    // is the one left in the list at the end.
    void store_removal_ignores_the_alias() {
        TemplateStore store(fresh_path());
        store.load_templates();
        store.save_widget_to_template({{"widget_id", "w2"}, {"type", "postit"}});
        QVERIFY(!store.remove_widget_from_template("w2"));
        store.save_widget_to_template({{"id", "w3"}, {"type", "postit"}});
        QVERIFY(store.remove_widget_from_template("w3"));
        QCOMPARE(store.templates_data["basic"]["widgets"].size(), size_t(1));
    }

    void remove_from_data_touches_every_template_without_saving() {
        const QString path = fresh_path();
        TemplateStore store(path);
        store.load_templates();
        store.templates_data["other"] = {
            {"name", "Other"}, {"widgets", Record::array({{{"id", "w"}, {"type", "postit"}}})}};
        store.save_widget_to_template({{"id", "w"}, {"type", "postit"}});
        // Read after the last call that saves, so any difference found later could only come from
        // the removal. That one clears w from both templates in memory, and returns false once
        // nothing is left to remove.
        const QByteArray before = read_file(path);
        QVERIFY(store.remove_widget_from_data("w"));
        QVERIFY(store.templates_data["other"]["widgets"].empty());
        QVERIFY(store.templates_data["basic"]["widgets"].empty());
        QCOMPARE(read_file(path), before);
        QVERIFY(!store.remove_widget_from_data("w"));
    }

    // Saving and updating neither create the missing template nor fall back to basic; the record
    // is simply not stored.
    void operations_on_a_missing_current_template_do_nothing() {
        TemplateStore store(fresh_path());
        store.load_templates();
        store.current_template = "gone";
        store.save_widget_to_template({{"id", "w"}, {"type", "postit"}});
        store.update_widget_in_template("w", {{"id", "w"}, {"type", "postit"}});
        QVERIFY(!store.templates_data.contains("gone"));
        QVERIFY(store.templates_data["basic"]["widgets"].empty());
    }

    // Letters, digits, hyphen and underscore pass unchanged; the other characters here become
    // percent codes of their UTF-8 bytes, so é turns into %C3%A9. Encoding the percent sign too
    // keeps ids apart: a/b gives a%2Fb, while the id a%2Fb gives a%252Fb. The encoded dot likewise
    // keeps the id "guest." off the guest file.
    void file_name_follows_the_session_user_data() {
        QTest::addColumn<QString>("user_id");
        QTest::addColumn<QString>("file");
        QTest::newRow("guest") << ""
                               << "templates_guest.json";
        QTest::newRow("user 42") << "42"
                                 << "templates_42.json";
        QTest::newRow("uuid-like") << "ab-12_C"
                                   << "templates_ab-12_C.json";
        // Other ids are encoded into a name of their own, in the same folder.
        QTest::newRow("path traversal") << "../../etc/x"
                                        << "templates_%2E%2E%2F%2E%2E%2Fetc%2Fx.json";
        QTest::newRow("slash") << "a/b"
                               << "templates_a%2Fb.json";
        QTest::newRow("space") << "a b"
                               << "templates_a%20b.json";
        QTest::newRow("percent") << "a%2Fb"
                                 << "templates_a%252Fb.json";
        QTest::newRow("guest lookalike") << "guest."
                                         << "templates_guest%2E.json";
        QTest::newRow("accent") << "josé"
                                << "templates_jos%C3%A9.json";
    }
    void file_name_follows_the_session_user() {
        QFETCH(QString, user_id);
        QFETCH(QString, file);
        get_settings()->setValue("user_id", user_id);
        const QString path = TemplateStore::default_templates_file();
        QCOMPARE(QFileInfo(path).fileName(), file);
        QVERIFY(QFileInfo(QFileInfo(path).absolutePath()).isDir());
        get_settings()->remove("user_id");
        // The folder must be the same with and without a user id, which shows that an id with
        // slashes and dots does not lead out of it.
        QCOMPARE(QFileInfo(path).absolutePath(),
                 QFileInfo(TemplateStore::default_templates_file()).absolutePath());
        get_settings()->remove("user_id");
    }
};

// No widgets are involved, so a core application without a display is enough; it still provides
// what QTimer needs.
QTEST_GUILESS_MAIN(TestTemplateStore)
#include "test_template_store.moc"
