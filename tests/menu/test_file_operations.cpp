// Import, save, save as, backup, restore and reset, as a person runs them from the menus.
#include "app/widget_factory.h"
#include "fake_clock.h"
#include "fake_desktop.h"
#include "menu/template_tab.h"
#include "menu_test_support.h"
#include "scripted_prompts.h"
#include "widgets/base/base_widget.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTimer>
#include <QtTest>
#include <filesystem>

// A widget whose records the templates file keeps.
class FileNote : public BaseWidget {
    Q_OBJECT
public:
    explicit FileNote(const WidgetInit& init) : BaseWidget(init) {}
    // The type is set over whatever the base class writes. It has to match the registered type, so
    // that a saved record is built as a FileNote again when it is loaded.
    Record get_widget_data() override {
        Record r = BaseWidget::get_widget_data();
        r["type"] = "postit";
        return r;
    }
};

namespace {

// Both makers are the same function. It takes the widget's id from the record, which is what lets
// the tests find a loaded note in the app's widgets under the id they wrote.
void register_file_note() {
    WidgetType t;
    t.type = QStringLiteral("postit");
    t.class_name = QStringLiteral("FileNote");
    t.default_color = QStringLiteral("#fef08a");
    t.from_record = [](Record& d, MainApp* a) -> QWidget* {
        WidgetInit init;
        init.title = rec::str(d, "title", QStringLiteral("📝 Post-It"));
        init.main_app = a;
        auto* w = new FileNote(init);
        w->widget_id = rec::id_of(d);
        w->show();
        return w;
    };
    t.from_menu = t.from_record;
    WidgetFactory::register_type(t);
}

Record note(const char* id, const char* title) {
    return Record{{"id", id}, {"type", "postit"}, {"title", title}};
}

// Keeps the order in which the records are stored, so comparing with a list checks the order of
// the templates as well as their presence.
QStringList ids_of(const Record& templates) {
    QStringList ids;
    for (const auto& [id, tmpl] : templates.items())
        ids << rec::q(id);
    return ids;
}

// Throws when the path does not exist, so both files must have been written before their times are
// compared.
std::filesystem::file_time_type mtime(const QString& path) {
    return std::filesystem::last_write_time(path.toStdString());
}

} // namespace

// Qt Test uses one object for all the test functions, so these members live through the whole run;
// init() clears the prompts and the restart count before each function and data row. Tests queue
// their answers first, run a menu entry, then look at what was asked, at the store in memory and
// at the file on disk.
class TestFileOperations : public QObject {
    Q_OBJECT
    TestEnvironment env;
    // Holds a reference to env, so env has to be declared above it: members are built in this
    // order and destroyed in the reverse one.
    MenuFixture fx{env};
    ScriptedPrompts prompts;
    FakeDesktop desktop;
    int n = 0;

    // The counter gives each file a new name, f1.json, f2.json and so on, so a test can prepare
    // several without one replacing another.
    QString new_file(const QByteArray& bytes) {
        const QString path = env.file(QStringLiteral("in/f%1.json").arg(++n));
        write_file(path, bytes);
        return path;
    }
    // File dialogs are recorded in the same list as questions and message boxes, so this is the
    // last prompt of whatever kind. At least one must have been asked.
    const ScriptedPrompts::Asked& last_box() { return prompts.asked.last(); }
    // The entry's prompts are asked while it runs, so the answers must be queued before this call.
    // A missing entry marks the test as failed but returns from this helper alone; the calling
    // test goes on to its next line.
    void trigger(QMenu* menu, const QString& entry) {
        QAction* action = action_named(menu, entry);
        QVERIFY2(action, qPrintable(entry));
        action->trigger();
    }
    void file_menu(const QString& entry) { trigger(fx.menu().horizontal_menus().file, entry); }
    void manage_menu(const QString& entry) { trigger(fx.menu().horizontal_menus().manage, entry); }
    // A store whose basic template holds one note on screen.
    MainApp& with_note(const char* id = "n1", const char* title = "Mine") {
        // The record goes into the store, then into the file, then on screen. Callers rely on all
        // three agreeing: they compare the file with its bytes before an operation and look up the
        // shown widget by its id.
        MainApp& a = fx.fresh();
        fx.widgets_of("basic").push_back(note(id, title));
        fx.menu().save_templates();
        a.load_widgets_from_data(fx.widgets_of("basic"));
        return a;
    }
    // Ends the run as the restart does and lets every write land.
    void end_run() {
        fx.reset();
        // The property sits on the application object, which outlives the MainApp. Left set, it
        // would carry over to the next app started in this process, which a real restart does not
        // do.
        qApp->setProperty("quorvel_closing", false);
    }

private slots:
    void initTestCase() { register_file_note(); }
    // Runs before each function and each data row. Answers can be left over, for instance when an
    // import is refused before its question, and must not be used by the next test.
    void init() {
        prompts.asked.clear();
        prompts.question_answers.clear();
        prompts.choice_answers.clear();
        prompts.file_answers.clear();
        desktop.restarts = 0;
        desktop.answer = true;
    }

    void import_forms_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("special"); // "folder", "sparse" or ""
        QTest::addColumn<int>("choice");      // Prompts::Choice
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("ids");

        const QString ok = QStringLiteral("information");
        const QString err = QStringLiteral("critical");
        // Entries without an id are numbered by their place, 1 and 2. Yes replaces the whole
        // store, so "basic" is gone from the expected ids.
        QTest::newRow("array without ids")
            << QByteArray(R"([{"widgets":[{"id":"a","type":"postit"}]},{"name":"Kept Name"}])")
            << "" << int(Prompts::Choice::yes) << ok
            << "Successfully imported 2 template(s) with 1 widget(s) from:\n"
            << QStringList{"imported_template_1", "imported_template_2"};
        // No merges, so "basic" stays in front of the new template. There are no widgets in the
        // file, and the message then leaves out the widget count.
        QTest::newRow("wrapper object")
            << QByteArray(R"({"templates":{"work_notes":{"widgets":[]}}})") << ""
            << int(Prompts::Choice::no) << ok << "Successfully imported 1 template(s) from:\n"
            << QStringList{"basic", "work_notes"};
        QTest::newRow("number") << QByteArray("42") << "" << 0 << err
                                << "Error importing templates:\nFormato JSON no reconocido"
                                << QStringList{"basic"};
        // An empty list and an object without a single template-shaped entry are told apart by
        // their messages; both are warnings and leave the store as it was.
        QTest::newRow("empty array")
            << QByteArray("[]") << "" << 0 << "warning"
            << "No valid templates found in the file." << QStringList{"basic"};
        QTest::newRow("object of the wrong shape")
            << QByteArray(R"({"a": 1, "b": "text"})") << "" << 0 << "warning"
            << "No valid template structures found in the file." << QStringList{"basic"};
        QTest::newRow("not json") << QByteArray("{oops") << "" << 0 << err << "Invalid JSON file:\n"
                                  << QStringList{"basic"};
        // The brackets are balanced, so this is well-formed JSON and its depth alone is the reason
        // for refusing it.
        QTest::newRow("too deep") << QByteArray(100000, '[') + QByteArray(100000, ']') << "" << 0
                                  << err << "Invalid JSON file:\nJSON nested deeper than 64"
                                  << QStringList{"basic"};
        QTest::newRow("too big") << QByteArray() << "sparse" << 0 << err
                                 << "Error importing templates:\nFile too big"
                                 << QStringList{"basic"};
        QTest::newRow("not a regular file")
            << QByteArray() << "folder" << 0 << err
            << "Error importing templates:\nNot a regular file" << QStringList{"basic"};
    }
    void import_forms() {
        QFETCH(QByteArray, content);
        QFETCH(QString, special);
        QFETCH(int, choice);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QStringList, ids);
        fx.fresh();
        const QByteArray before = read_file(fx.file);
        QString path = new_file(content);
        // The path stays the same and only what lies there changes, so the import meets a folder
        // under a name that looks like a JSON file.
        if (special == QLatin1String("folder")) {
            QFile::remove(path);
            QDir().mkpath(path);
        } else if (special == QLatin1String("sparse")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Setting the size writes no data. The file claims 257 MiB, enough to be refused,
            // without the test having to produce that many bytes.
            QVERIFY(f.resize(qint64(257) * 1024 * 1024)); // sparse: no disk used
        }
        prompts.file_answers = {path};
        prompts.choice_answers = {Prompts::Choice(choice)};
        file_menu(QStringLiteral("Import..."));

        QCOMPARE(prompts.asked.first().title, QStringLiteral("Import Templates"));
        QCOMPARE(prompts.asked.first().initial, QDir::currentPath());
        QCOMPARE(prompts.asked.first().filter,
                 QStringLiteral("JSON Files (*.json);;All Files (*)"));
        QCOMPARE(last_box().kind, kind);
        QVERIFY2(last_box().text.startsWith(text), qPrintable(last_box().text));
        QCOMPARE(ids_of(fx.templates()), ids);
        // A refused import must leave the templates file as it was, byte for byte, and the ids in
        // memory were compared above. The remaining checks are for imports that went through.
        if (kind != QLatin1String("information")) {
            QCOMPARE(last_box().title, QStringLiteral("Import Error"));
            QCOMPARE(read_file(fx.file), before);
            return;
        }
        QCOMPARE(last_box().title, QStringLiteral("Import Successful"));
        QVERIFY(last_box().text.endsWith(QFileInfo(path).fileName()));
        QCOMPARE(ids_of(fx.file_json()), ids);
        // None of the imported templates brings a colour, and one has no widgets. After the import
        // each must have a colour from the menu's own set and a widgets array, so later code can
        // rely on both.
        for (const auto& [id, tmpl] : fx.templates().items()) {
            QVERIFY(FloatingMenu::menu_colors().contains(rec::str(tmpl, "color")));
            QVERIFY(tmpl["widgets"].is_array());
        }
    }

    void cancelled_file_dialogs_change_nothing_data() {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("title");
        QTest::newRow("import") << "file"
                                << "Import..."
                                << "Import Templates";
        QTest::newRow("save as") << "file"
                                 << "Save As..."
                                 << "Save Templates As";
        QTest::newRow("backup") << "manage"
                                << "💾 Backup"
                                << "Backup Templates";
        QTest::newRow("restore") << "manage"
                                 << "📥 Restore"
                                 << "Select Backup File to Restore";
    }
    // No path is queued in file_answers, and the dialog then counts as cancelled. Exactly one
    // prompt means that neither an error nor a success box follows it.
    void cancelled_file_dialogs_change_nothing() {
        QFETCH(QString, menu);
        QFETCH(QString, entry);
        QFETCH(QString, title);
        with_note();
        const QByteArray before = read_file(fx.file);
        // The list of files is compared as well as the content, since a cancelled save or backup
        // must not leave a new file in the test folder.
        const QStringList files_before = QDir(env.path()).entryList(QDir::Files);
        if (menu == QLatin1String("file"))
            file_menu(entry);
        else
            manage_menu(entry);
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].title, title);
        QCOMPARE(prompts.asked[0].filter, QStringLiteral("JSON Files (*.json);;All Files (*)"));
        QCOMPARE(read_file(fx.file), before);
        QCOMPARE(QDir(env.path()).entryList(QDir::Files), files_before);
        QCOMPARE(desktop.restarts, 0);
    }

    // An empty object counts as a template too, which makes three. Entries without an id are named
    // by their place; the third has an id, and its name is made from it: underscores become spaces
    // and each word gets one capital, so my_WORK_notes gives My Work Notes.
    void import_names_and_question() {
        fx.fresh();
        prompts.file_answers = {new_file(R"([{"widgets":[]},{},{"id":"my_WORK_notes"}])")};
        prompts.choice_answers = {Prompts::Choice::yes};
        file_menu(QStringLiteral("Import..."));
        // Prompt 0 is the file dialog, so the question about replacing or merging is prompt 1.
        QCOMPARE(prompts.asked[1].kind, QStringLiteral("yes_no_cancel"));
        QCOMPARE(prompts.asked[1].text,
                 QStringLiteral("Found 3 template(s) with 0 widget(s).\n\nDo you want to:\n"
                                "• REPLACE all current templates? (Yes)\n"
                                "• MERGE with existing templates? (No)\n"
                                "• CANCEL the import? (Cancel)"));
        QCOMPARE(rec::str(fx.templates()["imported_template_1"], "name"),
                 QStringLiteral("Imported Template 1"));
        QCOMPARE(rec::str(fx.templates()["imported_template_2"], "name"),
                 QStringLiteral("Imported Template 2"));
        QCOMPARE(rec::str(fx.templates()["my_WORK_notes"], "name"),
                 QStringLiteral("My Work Notes"));
    }

    void import_cancelled_changes_nothing() {
        with_note();
        const Record before = fx.templates();
        prompts.file_answers = {new_file(R"({"other":{"widgets":[]}})")};
        prompts.choice_answers = {Prompts::Choice::cancel};
        file_menu(QStringLiteral("Import..."));
        QCOMPARE(fx.templates(), before);
        QCOMPARE(last_box().kind, QStringLiteral("yes_no_cancel"));
    }

    // Merging asks about each template whose id is already there, and "basic" is the only one
    // here. Answering no keeps the current one with its note, while "extra" has no counterpart and
    // is added without a question.
    void merge_answered_no_keeps_the_current_default() {
        with_note("n1", "Mine");
        const QString path =
            new_file(R"({"basic":{"name":"Their Default","widgets":[{"id":"t1","type":"postit"}]},)"
                     R"("extra":{"name":"Extra","widgets":[]}})");
        prompts.file_answers = {path};
        prompts.choice_answers = {Prompts::Choice::no};
        prompts.question_answers = {false};
        QStringList lines = capture_console([&] { file_menu(QStringLiteral("Import...")); });
        // The file dialog is prompt 0, the choice between replacing and merging is 1, and the
        // question about the existing template is 2.
        const auto& exists = prompts.asked[2];
        QCOMPARE(exists.title, QStringLiteral("Template Exists"));
        QCOMPARE(exists.text, QStringLiteral("Template 'Default' already exists.\n\n"
                                             "Replace with 'Their Default'?"));
        QVERIFY(lines.contains(QStringLiteral("⏭️  Template 'Default' omitido")));
        QCOMPARE(rec::str(fx.templates()["basic"], "name"), QStringLiteral("Default"));
        QCOMPARE(rec::id_of(fx.widgets_of("basic")[0]), QStringLiteral("n1"));
        QCOMPARE(ids_of(fx.file_json()), (QStringList{"basic", "extra"}));
        // The two counts cover different things: the skipped template is left out of the first,
        // but its widget t1 is still in the second, as "extra" has no widgets at all.
        QCOMPARE(last_box().text,
                 QStringLiteral("Successfully imported 1 template(s) with 1 widget(s) from:\n") +
                     QFileInfo(path).fileName());
        // The current template is still shown with its note.
        QVERIFY(fx.app->widgets.value(QStringLiteral("n1")));
    }

    // The skipped "basic" keeps its n1, and the added "copy" brings another n1. Two widgets under
    // one id could not be told apart in the app's widgets, so the newcomer gets a new id and the
    // existing note keeps its own.
    void merge_gives_colliding_widget_ids_new_ones() {
        with_note("n1", "Mine");
        prompts.file_answers = {
            new_file(R"({"basic":{"widgets":[{"id":"n1","type":"postit","title":"Theirs"}]},)"
                     R"("copy":{"widgets":[{"id":"n1","widget_id":"n1","type":"postit"}]}})")};
        prompts.choice_answers = {Prompts::Choice::no};
        prompts.question_answers = {false};
        file_menu(QStringLiteral("Import..."));
        QCOMPARE(rec::id_of(fx.widgets_of("basic")[0]), QStringLiteral("n1"));
        const Record& copied = fx.widgets_of("copy")[0];
        QVERIFY(rec::str(copied, "id") != QLatin1String("n1"));
        // A record may hold its id under both keys. They have to change together, or the record
        // would point to two different widgets.
        QCOMPARE(rec::str(copied, "widget_id"), rec::str(copied, "id"));
        QCOMPARE(rec::str(fx.file_json()["copy"]["widgets"][0], "id"), rec::str(copied, "id"));
    }

    void replace_shows_the_imported_widgets_of_the_current_template() {
        MainApp& a = with_note("n1", "Mine");
        // Typed, not saved yet: the import must not lose it to a later save either.
        auto* mine = qobject_cast<BaseWidget*>(a.widgets.value(QStringLiteral("n1")));
        mine->set_title(QStringLiteral("Typed"));
        // Leaves a save waiting on the widget's timer when the import starts. If it ran
        // afterwards, it could put n1 back into the imported template, which the count of one
        // widget below rules out.
        mine->deferred_save();
        prompts.file_answers = {new_file("{\"basic\":{\"name\":\"Imported\",\"color\":\"#B6D7A8\","
                                         "\"widgets\":[{\"id\":\"x9\",\"type\":\"postit\"}]}}")};
        prompts.choice_answers = {Prompts::Choice::yes};
        file_menu(QStringLiteral("Import..."));
        // Carries out deletions posted during the import, which would otherwise wait for the event
        // loop, so that the lookup for n1 sees the final state.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!a.widgets.value(QStringLiteral("n1")));
        QVERIFY(a.widgets.value(QStringLiteral("x9")));
        QCOMPARE(fx.menu().template_tab()->name_label()->text(), QStringLiteral("Imported"));
        // QColor::name() gives lower case, so #B6D7A8 from the file is compared as #b6d7a8.
        QCOMPARE(fx.menu().current_color.name(), QStringLiteral("#b6d7a8"));
        QCOMPARE(fx.file_json()["basic"]["widgets"].size(), size_t(1));
        QCOMPARE(rec::id_of(fx.file_json()["basic"]["widgets"][0]), QStringLiteral("x9"));
    }

    // The current template "basic" is not among the imported ones. The menu, the app and the tab
    // label must all move to the first one, "alpha", and its note must be on screen; a current id
    // that no longer exists would leave later saves without a template.
    void replace_without_the_current_template_switches_to_the_first() {
        with_note("n1", "Mine");
        prompts.file_answers = {new_file(
            R"({"alpha":{"name":"Alpha","widgets":[{"id":"a1","type":"postit"}]},"beta":{}})")};
        prompts.choice_answers = {Prompts::Choice::yes};
        const QStringList lines = capture_console([&] { file_menu(QStringLiteral("Import...")); });
        QVERIFY(lines.contains(
            QStringLiteral("⚠️ Template actual 'basic' no encontrado después de importar")));
        QCOMPARE(fx.menu().get_current_template(), (std::pair<QString, QString>{"alpha", "Alpha"}));
        QCOMPARE(fx.app->current_template_id, QStringLiteral("alpha"));
        QVERIFY(fx.app->widgets.value(QStringLiteral("a1")));
        QCOMPARE(fx.menu().template_tab()->name_label()->text(), QStringLiteral("Alpha"));
    }

    // The store holds two records, a postit and a tictactoe. Save As writes both, exactly as the
    // store's dump gives them, while the backup leaves the tictactoe out and so has one widget.
    void save_as_keeps_every_type_and_backup_only_the_kept_ones() {
        fx.fresh();
        fx.widgets_of("basic").push_back(note("n1", "Mine"));
        fx.widgets_of("basic").push_back(Record{{"id", "r1"}, {"type", "tictactoe"}});
        fx.menu().save_templates();
        // The name is typed without an extension; the file is written, and named in the message,
        // with .json added.
        const QString typed = env.file(QStringLiteral("out/notes"));
        prompts.file_answers = {typed};
        file_menu(QStringLiteral("Save As..."));
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Save Templates As"));
        QCOMPARE(prompts.asked[0].initial, QStringLiteral("templates_backup.json"));
        QCOMPARE(last_box().title, QStringLiteral("Save As Successful"));
        QCOMPARE(last_box().text,
                 QStringLiteral("Templates saved successfully to:\n") + typed + ".json");
        QCOMPARE(read_file(typed + ".json"), QByteArray(rec::dump(fx.templates()).c_str()));
        QCOMPARE(read_json_file(typed + ".json")["basic"]["widgets"].size(), size_t(2));

        // Holds the time still, so that the name proposed for the backup can be worked out here
        // from the same clock.
        FakeClock clock;
        const QString backup = env.file(QStringLiteral("out/b.json"));
        prompts.file_answers = {backup};
        manage_menu(QStringLiteral("💾 Backup"));
        // Save As took prompts 0 and 1, its dialog and its box, so the backup's dialog is prompt
        // 2.
        QCOMPARE(prompts.asked[2].title, QStringLiteral("Backup Templates"));
        QCOMPARE(prompts.asked[2].initial,
                 QStringLiteral("templates_backup_") +
                     clock.now().toString(QStringLiteral("yyyyMMdd_HHmmss")) + ".json");
        QCOMPARE(last_box().title, QStringLiteral("Backup Created"));
        QCOMPARE(read_json_file(backup)["basic"]["widgets"].size(), size_t(1));
    }

    void backup_overwrites_an_existing_file_and_keeps_the_time() {
        MainApp& a = with_note();
        a.store().set_background_writes(true);
        const QString target = env.file(QStringLiteral("out/existing.json"));
        // The old content must go completely. Bytes left after the end of a shorter backup would
        // make the file unreadable as JSON, and the comparison with the templates file would show
        // them.
        write_file(target, "older backup, longer than the new one would ever be ........");
        prompts.file_answers = {target};
        manage_menu(QStringLiteral("💾 Backup"));
        QCOMPARE(last_box().text,
                 QStringLiteral("Templates backed up successfully to:\n") + target);
        QCOMPARE(read_file(target), read_file(fx.file));
        // The backup carries the modification time of the templates file, not the moment of
        // copying. The comparison is exact, at the full precision the file system gives.
        QVERIFY(mtime(target) == mtime(fx.file));
    }

    void save_reports_a_failed_write_data() {
        QTest::addColumn<bool>("background");
        QTest::addColumn<bool>("read_only_folder"); // else a folder takes the file's place
        QTest::newRow("read-only folder, writer thread") << true << true;
        QTest::newRow("read-only folder") << false << true;
        QTest::newRow("path taken by a folder, writer thread") << true << false;
        QTest::newRow("path taken by a folder") << false << false;
    }
    // Runs the same Save in four ways: written directly or by the writer thread, and stopped by a
    // folder without write permission or by a folder in the file's place. The user must be told in
    // the same words each time, and a Save after the cause is gone must succeed.
    void save_reports_a_failed_write() {
        QFETCH(bool, background);
        QFETCH(bool, read_only_folder);
        // Permission bits do not stop root, so the write would succeed and the row would fail for
        // no good reason.
        if (read_only_folder && geteuid() == 0)
            QSKIP("root writes into read-only folders");
        MainApp& a = fx.fresh();
        a.store().set_background_writes(background);
        const QString folder = QFileInfo(fx.file).absolutePath();
        if (read_only_folder) {
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        } else {
            QFile::remove(fx.file);
            QDir().mkpath(fx.file);
        }
        file_menu(QStringLiteral("Save"));
        // Comes before the checks because a failing check returns from the function at once. The
        // folder would then stay read-only and get in the way of the clean-up.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        QCOMPARE(last_box().kind, QStringLiteral("critical"));
        QCOMPARE(last_box().title, QStringLiteral("Save Error"));
        QVERIFY(last_box().text.startsWith(QStringLiteral("Error saving templates:\n")));
        // Something must follow the fixed words, so the reason for the failure is there; its
        // wording depends on the system and is not compared.
        QVERIFY(last_box().text.size() > QStringLiteral("Error saving templates:\n").size());
        // The failure was told by the Save box: no second box follows it.
        QCoreApplication::processEvents();
        QCOMPARE(prompts.asked.size(), 1);
        if (!read_only_folder)
            QDir().rmdir(fx.file);
        file_menu(QStringLiteral("Save"));
        QCOMPARE(last_box().title, QStringLiteral("Save Successful"));
        QCOMPARE(last_box().text, QStringLiteral("Templates saved successfully to:\n") +
                                      QFileInfo(fx.file).absoluteFilePath());
    }

    // A run is a row of failures with no successful write between them. Each failure prints a
    // line, but the first alone opens a box; otherwise each edit on a full disk would bring up
    // another one.
    void write_failures_reach_the_user_once_per_run() {
        MainApp& a = fx.fresh();
        a.store().set_background_writes(true);
        QFile::remove(fx.file);
        QDir().mkpath(fx.file);
        const QStringList lines = capture_console([&] {
            fx.menu().save_widget_to_template(note("n1", "one"));
            // Waiting after each save makes two separate failed writes out of them. Saved back to
            // back, they could be taken together by the writer and print one line.
            a.store().flush_writes();
            fx.menu().save_widget_to_template(note("n2", "two"));
            a.store().flush_writes();
            // The box is opened from the event loop and not from the failed write itself, so the
            // loop has to run before the prompts are counted.
            QCoreApplication::processEvents();
        });
        QCOMPARE(lines.filter(QStringLiteral("❌ Error guardando templates: ")).size(), 2);
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(last_box().kind, QStringLiteral("critical"));
        QCOMPARE(last_box().title, QStringLiteral("Save Error"));
        // A write that succeeds ends the run; the next failure is told again.
        QDir().rmdir(fx.file);
        fx.menu().save_widget_to_template(note("n3", "three"));
        a.store().flush_writes();
        QCoreApplication::processEvents();
        QCOMPARE(prompts.asked.size(), 1);
        // The notes n1 and n2 stayed in the store although their writes failed, and the first
        // write that succeeds brings them to disk together with n3.
        QCOMPARE(fx.file_json()["basic"]["widgets"].size(), size_t(3));
        QFile::remove(fx.file);
        QDir().mkpath(fx.file);
        fx.menu().save_widget_to_template(note("n4", "four"));
        a.store().flush_writes();
        QCoreApplication::processEvents();
        QCOMPARE(prompts.asked.size(), 2);
        QDir().rmdir(fx.file);
    }

    // A delayed write that fails is told as any other: once for the run of failures.
    void delayed_widget_saves_report_a_failed_write_once() {
        MainApp& a = fx.fresh();
        a.store().set_background_writes(true);
        // With a delay set, a widget's change waits for the store's timer before it is written,
        // and the failure then comes up away from the edit that caused it.
        a.store().set_save_delay(TemplateStore::widget_save_delay_ms);
        fx.menu().save_widget_to_template(note("n1", "one"));
        // Lands the first version while the path is still free, so the updates below change a note
        // that exists and the failures come from the delayed saves alone.
        a.store().flush_writes();
        QFile::remove(fx.file);
        QDir().mkpath(fx.file);
        for (int round = 0; round < 2; ++round) {
            a.update_widget_data(QStringLiteral("n1"),
                                 note("n1", round == 0 ? "first try" : "second try"));
            QVERIFY(a.store().save_pending());
            // Emits the timer's signal by hand, so the delayed save starts now and the test does
            // not wait for the real delay.
            QMetaObject::invokeMethod(a.store().delay_timer(), "timeout");
            // False says that the write failed. Both rounds must see it, though the box comes up
            // once.
            QVERIFY(!a.store().flush_writes());
            QCoreApplication::processEvents();
        }
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(last_box().kind, QStringLiteral("critical"));
        QCOMPARE(last_box().title, QStringLiteral("Save Error"));
        QDir().rmdir(fx.file);
        // The timer is not fired this time: flush_writes() has to write the waiting change itself
        // and answer true, and the title in the file shows that it did.
        a.update_widget_data(QStringLiteral("n1"), note("n1", "third try"));
        QVERIFY(a.store().flush_writes());
        QCOMPARE(rec::str(fx.file_json()["basic"]["widgets"][0], "title"),
                 QStringLiteral("third try"));
    }

    void restore_refuses_what_is_not_a_backup_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        QTest::newRow("array") << QByteArray(R"([{"name":"x"}])") << "Invalid backup file format";
        QTest::newRow("template of the wrong shape")
            << QByteArray(R"({"basic": 3})") << "Invalid backup file format";
        QTest::newRow("empty object") << QByteArray("{}") << "Invalid backup file format";
        QTest::newRow("not json") << QByteArray("{") << "";
        // A second brace right after the first is already a syntax error in JSON. The message
        // about depth shows that the nesting is measured before the content is parsed.
        QTest::newRow("too deep") << QByteArray(5000, '{') << "JSON nested deeper than 64";
    }
    void restore_refuses_what_is_not_a_backup() {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        with_note();
        const QByteArray before = read_file(fx.file);
        prompts.file_answers = {new_file(content)};
        manage_menu(QStringLiteral("📥 Restore"));
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Select Backup File to Restore"));
        QCOMPARE(last_box().kind, QStringLiteral("critical"));
        QCOMPARE(last_box().title, QStringLiteral("Invalid Backup File"));
        QVERIFY2(last_box().text.startsWith(
                     QStringLiteral("The selected file is not a valid backup:\n\n") + error),
                 qPrintable(last_box().text));
        // The file dialog and the error box are the only prompts: the file is checked before the
        // user is asked to confirm, so nobody agrees to a restore that cannot take place.
        QCOMPARE(prompts.asked.size(), 2);
        QCOMPARE(desktop.restarts, 0);
        QCOMPARE(read_file(fx.file), before);
    }

    // Follows an edit that is still waiting on its timer through a restore. It must reach the
    // auto-backup, as it is part of the state being replaced, and must not reach the restored
    // file. The last check compares the file with the backup byte for byte.
    void restore_with_a_pending_edit_leaves_the_backup_in_place() {
        FakeClock clock;
        MainApp& a = with_note("n1", "Before");
        a.store().set_background_writes(true);
        const QByteArray backup = QByteArray(R"({
  "basic": {
    "name": "Default",
    "widgets": [
      {
        "id": "b1",
        "type": "postit",
        "title": "From the backup"
      }
    ]
  }
})");
        const QString backup_path = new_file(backup);
        auto* w = qobject_cast<BaseWidget*>(a.widgets.value(QStringLiteral("n1")));
        w->set_title(QStringLiteral("Typed just now"));
        w->deferred_save();
        // Makes sure the edit is still waiting. Had it been saved already, the check of the
        // auto-backup would prove nothing about edits in progress.
        QVERIFY(w->save_timer()->isActive());
        prompts.file_answers = {backup_path};
        prompts.question_answers = {true};
        QStringList lines = capture_console([&] { manage_menu(QStringLiteral("📥 Restore")); });

        // The auto-backup lies beside the templates file and carries the time in its name, which
        // the fake clock makes known in advance.
        const QString auto_backup =
            QFileInfo(fx.file).absolutePath() + "/templates_guest_auto_backup_" +
            clock.now().toString(QStringLiteral("yyyyMMdd_HHmmss")) + ".json";
        QCOMPARE(prompts.asked[1].title, QStringLiteral("Restore Templates"));
        QCOMPARE(prompts.asked[1].text,
                 QStringLiteral("This will replace ALL current templates with the backup "
                                "from:\n\n") +
                     backup_path +
                     "\n\n⚠️ Current templates will be lost!\n\nAn auto-backup will be created "
                     "before restoring.\n\nThe application will restart after restore.\n\nDo "
                     "you want to continue?");
        QCOMPARE(last_box().title, QStringLiteral("Templates Restored"));
        QCOMPARE(last_box().text, QStringLiteral("Templates restored successfully from:\n") +
                                      backup_path + "\n\nAuto-backup created at:\n" + auto_backup +
                                      "\n\nThe application will now restart.");
        QVERIFY(lines.contains(QStringLiteral("📦 Auto-backup created: ") + auto_backup));
        QCOMPARE(desktop.restarts, 1);
        QVERIFY(a.closing);
        // The auto-backup holds the edit made just before.
        QCOMPARE(rec::str(read_json_file(auto_backup)["basic"]["widgets"][0], "title"),
                 QStringLiteral("Typed just now"));
        // Nothing that runs before the restart writes the old widgets back.
        w->set_title(QStringLiteral("Late"));
        // The fake desktop counts the restart without ending the process, so the old widget is
        // still there and can try to save, as one might in the moments before a real restart. The
        // store must take no more writes by then.
        w->trigger_save();
        // Destroys the app first, so a write still on its way would have landed before the file is
        // read.
        end_run();
        QCOMPARE(read_file(fx.file), backup);
    }

    // The chosen backup and the file to replace are one and the same. Emptying or removing the
    // target before reading the source would lose the templates, so the content is compared after
    // the run has ended.
    void restore_of_the_templates_file_itself_keeps_it() {
        with_note("n1", "Mine");
        const QByteArray before = read_file(fx.file);
        prompts.file_answers = {fx.file};
        prompts.question_answers = {true};
        manage_menu(QStringLiteral("📥 Restore"));
        QCOMPARE(last_box().title, QStringLiteral("Templates Restored"));
        end_run();
        QCOMPARE(read_file(fx.file), before);
    }

    void two_restores_in_one_second_keep_both_auto_backups() {
        FakeClock clock;
        with_note("n1", "First");
        const QString backup = new_file(R"({"basic":{"name":"Default","widgets":[]}})");
        prompts.file_answers = {backup};
        prompts.question_answers = {true};
        manage_menu(QStringLiteral("📥 Restore"));
        // The first restore leaves the app closing, so the second needs a new one over the same
        // file. That file now has no widgets, which makes n2 the only widget of the second
        // auto-backup.
        end_run();
        fx.reopen();
        fx.widgets_of("basic").push_back(note("n2", "Second"));
        fx.menu().save_templates();
        prompts.file_answers = {backup};
        prompts.question_answers = {true};
        manage_menu(QStringLiteral("📥 Restore"));
        end_run();
        const QString stem = QFileInfo(fx.file).absolutePath() + "/templates_guest_auto_backup_" +
                             clock.now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
        QCOMPARE(rec::str(read_json_file(stem + ".json")["basic"]["widgets"][0], "title"),
                 QStringLiteral("First"));
        // The clock stands still, so both auto-backups ask for the same name. The second gets _2
        // added; writing over the first would lose the state before the first restore.
        QCOMPARE(rec::str(read_json_file(stem + "_2.json")["basic"]["widgets"][0], "title"),
                 QStringLiteral("Second"));
    }

    // The auto-backup comes before anything is replaced. When it cannot be made, the restore stops
    // there: no restart, the app is not closing, and the store still accepts writes, so the user
    // can go on working.
    void restore_that_cannot_make_its_auto_backup_changes_nothing() {
        MainApp& a = with_note();
        a.store().set_background_writes(true);
        // The current file cannot be written, so no auto-backup can hold the latest state.
        QFile::remove(fx.file);
        QDir().mkpath(fx.file);
        prompts.file_answers = {new_file(R"({"basic":{"widgets":[]}})")};
        prompts.question_answers = {true};
        const QStringList lines =
            capture_console([&] { manage_menu(QStringLiteral("📥 Restore")); });
        QCOMPARE(last_box().kind, QStringLiteral("critical"));
        QCOMPARE(last_box().title, QStringLiteral("Restore Error"));
        QVERIFY(last_box().text.startsWith(QStringLiteral("Failed to restore templates: ")));
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
            return l.startsWith(QStringLiteral("❌ Error restoring templates: "));
        }));
        QCOMPARE(desktop.restarts, 0);
        QVERIFY(!a.closing);
        QVERIFY(!a.store().writes_stopped());
        // The folder put in the file's place is still there, so the restore did not move or
        // replace what it found.
        QVERIFY(QFileInfo(fx.file).isDir());
        QDir().rmdir(fx.file);
    }

    void restore_answered_no_changes_nothing() {
        with_note();
        const QByteArray before = read_file(fx.file);
        prompts.file_answers = {new_file(R"({"basic":{"widgets":[]}})")};
        prompts.question_answers = {false};
        manage_menu(QStringLiteral("📥 Restore"));
        // The last prompt is the question itself, so no further box follows a no.
        QCOMPARE(last_box().title, QStringLiteral("Restore Templates"));
        QCOMPARE(desktop.restarts, 0);
        QVERIFY(!fx.app->closing);
        QCOMPARE(read_file(fx.file), before);
    }

    void reset_writes_one_default_template_and_restarts() {
        FakeClock clock;
        MainApp& a = with_note("n1", "Mine");
        a.store().set_background_writes(true);
        auto* w = qobject_cast<BaseWidget*>(a.widgets.value(QStringLiteral("n1")));
        w->set_title(QStringLiteral("Typed just now"));
        // A save is waiting when the reset starts. If it were written after the reset, the old
        // note would come back, and the exact comparison of the file at the end would fail.
        w->deferred_save();
        prompts.question_answers = {true};
        const QStringList lines =
            capture_console([&] { manage_menu(QStringLiteral("🔄 Reset Templates")); });
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Reset Templates"));
        QCOMPARE(prompts.asked[0].text,
                 QStringLiteral("This will delete ALL templates and create a new default "
                                "template.\n\n⚠️ This action cannot be undone!\n\nThe "
                                "application will restart after reset.\n\nDo you want to "
                                "continue?"));
        QCOMPARE(last_box().title, QStringLiteral("Templates Reset"));
        QCOMPARE(last_box().text,
                 QStringLiteral("Templates have been reset.\n\nThe application will now restart."));
        QVERIFY(lines.contains(QStringLiteral("🗑️ Archivo anterior eliminado: ") + fx.file));
        QCOMPARE(desktop.restarts, 1);
        end_run();
        // The whole file is spelled out, with its indent of two and its keys in the order name,
        // widgets, created. The time comes from the fake clock, so the bytes can be known in
        // advance.
        const QByteArray expected = QByteArray(R"({
  "basic": {
    "name": "Default",
    "widgets": [],
    "created": ")") + clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8() +
                                    "\"\n  }\n}";
        QCOMPARE(read_file(fx.file), expected);
        // The program prints the file's content over several lines and capture_console splits at
        // line ends, so the label shares its line with the opening brace alone.
        QVERIFY(lines.contains(QStringLiteral("📄 Contenido: ") +
                               QString::fromUtf8(expected).split('\n').first()));
    }

    // A file that cannot be parsed may still be of use to its owner, so a reset must not destroy
    // it: its bytes are found unchanged under a name with corrupt in it, beside the new default
    // file.
    void reset_keeps_an_unreadable_file_aside() {
        fx.fresh("{broken");
        prompts.question_answers = {true};
        manage_menu(QStringLiteral("🔄 Reset Templates"));
        end_run();
        const QDir folder(QFileInfo(fx.file).absolutePath());
        const QStringList aside =
            folder.entryList({QStringLiteral("templates_guest.json.corrupt-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(read_file(folder.filePath(aside.first())), QByteArray("{broken"));
        QCOMPARE(ids_of(read_json_file(fx.file)), QStringList{"basic"});
    }

    void reset_answered_no_changes_nothing() {
        with_note();
        const QByteArray before = read_file(fx.file);
        prompts.question_answers = {false};
        manage_menu(QStringLiteral("🔄 Reset Templates"));
        // The question is the only prompt, so a no ends the reset without a further box.
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(desktop.restarts, 0);
        QCOMPARE(read_file(fx.file), before);
    }

    void a_refused_templates_file_is_moved_aside_at_start_data() {
        QTest::addColumn<bool>("folder");
        QTest::newRow("nested too deep") << false;
        QTest::newRow("not a regular file") << true;
    }
    void a_refused_templates_file_is_moved_aside_at_start() {
        QFETCH(bool, folder);
        fx.fresh(QByteArray(100000, '[') + QByteArray(100000, ']'));
        // The fixture can only write a file, so this row starts once with the nested one, puts a
        // folder in its place and starts again over the same path.
        if (folder) {
            QFile::remove(fx.file);
            QDir().mkpath(fx.file);
            fx.reopen();
        }
        QCOMPARE(ids_of(fx.templates()), QStringList{"basic"});
        QCOMPARE(rec::str(fx.templates()["basic"], "name"), QStringLiteral("Default"));
        // The save needs the path to be free: a folder still lying there would make it fail, and
        // the check of the name on disk would show it.
        fx.menu().save_templates();
        const QStringList aside = QDir(QFileInfo(fx.file).absolutePath())
                                      .entryList({QStringLiteral("templates_guest.json.corrupt-*")},
                                                 QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(read_json_file(fx.file)["basic"]["name"], Record("Default"));
    }
};

QTEST_MAIN(TestFileOperations)
#include "test_file_operations.moc"
