// Creating, switching, renaming, cloning, cleaning and deleting templates.
#include "app/widget_factory.h"
#include "fake_clock.h"
#include "menu/template_tab.h"
#include "menu_test_support.h"
#include "platform/qt_prompts.h"
#include "scripted_prompts.h"
#include "test_widget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

// A widget whose records the templates file keeps, so that tests can read the file.
class NoteLike : public BaseWidget {
    Q_OBJECT
public:
    explicit NoteLike(const WidgetInit& init) : BaseWidget(init) {}
    // Keeps whatever the base class records and overwrites only the type, so that a stored record
    // carries the "postit" type that register_note_like() registers and is built as a NoteLike
    // again.
    Record get_widget_data() override {
        Record r = BaseWidget::get_widget_data();
        r["type"] = "postit";
        return r;
    }
};

namespace {

// Must run before a test creates a "postit" widget, because the factory finds the class through
// this registration.
void register_note_like() {
    WidgetType t;
    t.type = QStringLiteral("postit");
    t.class_name = QStringLiteral("NoteLike");
    t.default_color = QStringLiteral("#fef08a");
    t.from_record = [](Record& d, MainApp* a) -> QWidget* {
        WidgetInit init;
        // A record without a title gets this fallback; a record with one keeps it unchanged.
        init.title = rec::str(d, "title", QStringLiteral("📝 Post-It"));
        init.main_app = a;
        auto* w = new NoteLike(init);
        // The widget takes its id from the record. Tests rely on this when they look up "n1" in
        // the controller's widgets after adding a record with that id.
        w->widget_id = rec::id_of(d);
        w->show();
        return w;
    };
    // One function serves both paths, so a widget made from the menu differs from a loaded one
    // only through the record passed in.
    t.from_menu = t.from_record;
    WidgetFactory::register_type(t);
}

// The same value goes into "id" and its alias "widget_id". The clone test depends on this to check
// that both move to the new id together.
Record note(const char* id, const char* title) {
    return Record{{"id", id}, {"type", "postit"}, {"title", title}, {"widget_id", id}};
}

// Counts on after the first match, so that a duplicate shows up as 2 instead of passing as
// "found". A record matches by its id or by its alias.
int count_of(const Record& list, const QString& id) {
    int n = 0;
    for (const auto& r : list)
        n += rec::matches_id_or_alias(r, id) ? 1 : 0;
    return n;
}

} // namespace

// A test that needs a menu starts with fx.fresh(), queues its answers in prompts, runs an
// operation through the tab or the menu, and then compares several views of the same state: the
// templates in memory, the file, the controller's current id and the label in the tab. Answers
// have to be queued first, because the operation asks for them before it returns.
class TestTemplateOperations : public QObject {
    Q_OBJECT
    TestEnvironment env;
    // Built from env, so it must stay declared after it: members are constructed in declaration
    // order and destroyed in reverse.
    MenuFixture fx{env};
    // Supplies the queued answers and logs what was asked and which boxes were shown. With no
    // answer queued, a text prompt counts as cancelled and a question as declined; several tests
    // use this to take the "no" path.
    ScriptedPrompts prompts;
    // The working directory of the tests. It has no img folder except while the warning picture
    // test puts one there.
    QString plain_dir;

    // Looked up on each call instead of being kept, so that it follows the menu fx holds at that
    // moment, also after fresh() or reopen().
    TemplateTab& tab() { return *fx.menu().template_tab(); }
    // The pair holds the id first and the display name second.
    QString current() { return fx.menu().get_current_template().first; }
    // Picks an entry of the tab's context menu, as a right click would offer it.
    void from_context_menu(const QString& entry) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, tab().rect().center(),
                                tab().mapToGlobal(tab().rect().center()));
        // sendEvent() delivers the event before it returns, so the context menu can be fetched on
        // the next line without running an event loop.
        QApplication::sendEvent(&tab(), &event);
        QMenu* menu = tab().context_menu();
        QVERIFY(menu);
        QAction* action = action_named(menu, entry);
        QVERIFY(action);
        // The popup is closed first so that the action, which may open a prompt, runs with no menu
        // in the way. trigger() calls its slots directly, so the operation is finished when this
        // helper returns.
        menu->close();
        action->trigger();
    }
    void new_template_from_the_list(const QString& typed) {
        // Queued before the action is triggered, because the name prompt is answered inside
        // trigger().
        prompts.text_answers << typed;
        tab().show_template_menu();
        QMenu* list = tab().template_menu();
        list->close();
        action_named(list, QStringLiteral("➕ New Template"))->trigger();
    }
    // deleteLater() only posts an event, and a test function does not return to the event loop
    // between its steps. Sending the pending DeferredDelete events, with nullptr standing for all
    // receivers, destroys those widgets now, so that a QPointer to them becomes null.
    void flush_deletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

private slots:
    // Runs once, before the first test: the widget types must be known before a fixture creates
    // widgets from records.
    void initTestCase() {
        register_test_widget_types();
        register_note_like();
        plain_dir = env.file(QStringLiteral("cwd"));
        QDir().mkpath(plain_dir);
        QDir::setCurrent(plain_dir);
    }
    // Runs after each test and after each data row, also when a check failed halfway, so leftovers
    // do not reach the next one.
    void cleanup() {
        // Popups can be stacked, and closing the top one makes the one below active, hence a loop
        // instead of a single close.
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        // The fixture goes before the prompt logs are emptied, so that a box shown while it is
        // torn down is not counted in the next test.
        fx.reset();
        prompts.asked.clear();
        prompts.boxes.clear();
        prompts.question_answers.clear();
        prompts.text_answers.clear();
        QDir::setCurrent(plain_dir);
    }

    // --- ids and new templates ---

    void template_ids_data() {
        // An id is the name in lower case with each space turned into an underscore. If that id is
        // taken, a number is appended.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("id");
        QTest::newRow("free") << "Work Notes" << QStringList{} << "work_notes";
        QTest::newRow("taken once") << "Work Notes" << QStringList{"work_notes"} << "work_notes_1";
        // The number goes up until an id is free: "work_notes" and "work_notes_1" are both taken,
        // so the result is "work_notes_2".
        QTest::newRow("taken twice")
            << "Work Notes" << QStringList{"work_notes", "work_notes_1"} << "work_notes_2";
        // Nothing is trimmed, so three spaces give three underscores and the id is not empty.
        QTest::newRow("spaces only") << "   " << QStringList{} << "___";
        QTest::newRow("not trimmed") << " Plan B " << QStringList{} << "_plan_b_";
    }
    void template_ids() {
        QFETCH(QString, name);
        QFETCH(QStringList, taken);
        QFETCH(QString, id);
        // Only the keys matter for finding a free id, so the taken templates can be empty objects.
        Record templates = Record::object();
        for (const QString& t : taken)
            templates[rec::s(t)] = Record::object();
        QCOMPARE(FloatingMenu::make_template_id(name, templates), id);
    }

    void new_template_twice_with_the_same_name() {
        fx.fresh();
        // With the fake clock in place, "created" can be compared to the microsecond, for both
        // templates.
        FakeClock clock;
        new_template_from_the_list(QStringLiteral("Work Notes"));
        new_template_from_the_list(QStringLiteral("Work Notes"));
        QCOMPARE(prompts.asked[0].title, QStringLiteral("New Template"));
        QCOMPARE(prompts.asked[0].text, QStringLiteral("Template name:"));
        QVERIFY(prompts.asked[0].initial.isEmpty());
        // Read back from disk, so the checks below also prove that creating a template saves it.
        const Record file = fx.file_json();
        // Both templates have the same display name and differ only by id, so the second creation
        // must not overwrite the first.
        for (const char* id : {"work_notes", "work_notes_1"}) {
            QVERIFY(file.contains(id));
            const Record& t = file[id];
            QCOMPARE(rec::str(t, "name"), QStringLiteral("Work Notes"));
            QCOMPARE(rec::str(t, "created"), iso_local_us(clock.now_us()));
            QVERIFY(t["widgets"].is_array() && t["widgets"].empty());
            // The test does not fix which colour is picked, only that it belongs to the menu's
            // palette.
            QVERIFY(FloatingMenu::menu_colors().contains(rec::str(t, "color")));
            // Collected into a list because the order counts too. The expected order is not
            // alphabetical, which would put "color" first, so it shows that members are written as
            // they were inserted.
            QStringList keys;
            for (const auto& [k, v] : t.items())
                keys << rec::q(k);
            QCOMPARE(keys, (QStringList{"name", "created", "widgets", "color"}));
        }
        QCOMPARE(current(), QStringLiteral("work_notes_1"));
        QCOMPARE(fx.app->current_template_id, QStringLiteral("work_notes_1"));
        QCOMPARE(tab().name_label()->text(), QStringLiteral("Work Notes"));
        // isHidden() tells whether the button itself was hidden, whatever the state of its
        // parents. The button is offered here because the current template is not the default one.
        QVERIFY(!tab().delete_button()->isHidden());
        QCOMPARE(prompts.boxes.size(), 2);
        QCOMPARE(prompts.boxes[1].title, QStringLiteral("Success"));
        QCOMPARE(prompts.boxes[1].text,
                 QStringLiteral("Template 'Work Notes' created successfully!"));
        // The text contains a name typed by the user, which must not be interpreted as markup.
        QVERIFY(prompts.boxes[1].plain_text);
        // The menu takes the new template's colour.
        QCOMPARE(fx.menu().current_color.name(),
                 QColor(rec::str(file["work_notes_1"], "color")).name());
    }

    void a_name_of_spaces_is_kept_as_typed() {
        fx.fresh();
        // Creation refuses only an empty text. Three spaces count as a name here, whereas renaming
        // trims them and treats them as blank.
        new_template_from_the_list(QStringLiteral("   "));
        QCOMPARE(current(), QStringLiteral("___"));
        QCOMPARE(rec::str(fx.templates()["___"], "name"), QStringLiteral("   "));
    }

    void cancelled_or_empty_names_create_nothing_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("cancelled") << false;
        QTest::newRow("empty") << true;
    }
    void cancelled_or_empty_names_create_nothing() {
        QFETCH(bool, answer);
        fx.fresh();
        // In the "cancelled" row nothing is queued, so the prompt itself is refused; in the
        // "empty" row it is accepted with no text. Both must end the same way.
        if (answer)
            prompts.text_answers << QString();
        fx.menu()._create_new_template();
        // The one template is "basic", which a fresh fixture starts with.
        QCOMPARE(fx.templates().size(), size_t(1));
        QCOMPARE(current(), QStringLiteral("basic"));
        QVERIFY(prompts.boxes.isEmpty());
    }

    // --- rename ---

    void rename_trims_and_keeps_the_id() {
        fx.fresh();
        fx.add_template("work", "Work");
        fx.menu().set_template(QStringLiteral("work"));
        // The surrounding spaces must go while the inner one stays, giving "Side Project".
        prompts.text_answers << QStringLiteral("  Side Project  ");
        from_context_menu(QStringLiteral("✏️ Rename Template"));
        QCOMPARE(prompts.asked.last().title, QStringLiteral("Rename Template"));
        QCOMPARE(prompts.asked.last().text, QStringLiteral("Enter new template name:"));
        QCOMPARE(prompts.asked.last().initial, QStringLiteral("Work"));
        // The id is still "work" although the name no longer resembles it. It is the key in the
        // file and the controller's current template, so a rename must leave it alone.
        QCOMPARE(current(), QStringLiteral("work"));
        QCOMPARE(fx.menu().get_current_template().second, QStringLiteral("Side Project"));
        QCOMPARE(tab().name_label()->text(), QStringLiteral("Side Project"));
        QCOMPARE(rec::str(fx.file_json()["work"], "name"), QStringLiteral("Side Project"));
    }

    void a_renamed_default_template_keeps_its_name_at_the_next_start() {
        fx.fresh();
        prompts.text_answers << QStringLiteral("Home");
        tab().rename_current_template();
        QCOMPARE(rec::str(fx.file_json()["basic"], "name"), QStringLiteral("Home"));
        // Starts again from the saved file. This would catch a start that puts the standard name
        // "Default" back on the "basic" template.
        fx.reopen();
        QCOMPARE(current(), QStringLiteral("basic"));
        QCOMPARE(tab().name_label()->text(), QStringLiteral("Home"));
        QCOMPARE(fx.menu().get_current_template().second, QStringLiteral("Home"));
    }

    void rename_with_blank_text_or_cancelled_changes_nothing() {
        fx.fresh();
        // Trimming leaves nothing of this text, so it must count as no name at all. The one answer
        // is used up by the first call, which makes the second call a cancelled prompt.
        prompts.text_answers << QStringLiteral("   ");
        tab().rename_current_template();
        tab().rename_current_template(); // cancelled
        QCOMPARE(rec::str(fx.templates()["basic"], "name"), QStringLiteral("Default"));
        QCOMPARE(tab().name_label()->text(), QStringLiteral("Default"));
        QCOMPARE(fx.menu().get_current_template().second, QStringLiteral("Default"));
    }

    // --- switching ---

    void the_switch_writes_every_registered_widget_into_the_template_left() {
        MainApp& a = fx.fresh();
        fx.add_template("b", "B", "#A2C4C9");
        fx.add_template("other", "Other");
        // A tool widget of another template, hidden here.
        fx.menu().set_template(QStringLiteral("other"));
        // Created while "other" is current, so its record belongs to that template and not to
        // "basic".
        QWidget* tool = a.create_from_menu(QStringLiteral("testtool"), {{"title", "Tool"}});
        fx.menu().set_template(QStringLiteral("basic"));
        QVERIFY(!tool->isVisible());
        // A note stored in the template, edited since, and one the template does not list yet.
        auto* stored = qobject_cast<BaseWidget*>(a.create_from_menu("postit", {{"title", "Old"}}));
        // Changes only the live widget. Finding "Edited" in the record later proves that the
        // switch asks the widget for its data instead of keeping the stored record.
        stored->set_title(QStringLiteral("Edited"));
        Record loose = note("loose", "Loose");
        QVERIFY(a.create_widget_from_data(loose));
        // The ids are copied out now because the switch takes the note out of the controller's
        // widgets; the pointer is not used after that.
        const QString stored_id = stored->widget_id;
        const QString tool_id = qobject_cast<BaseWidget*>(tool)->widget_id;

        fx.menu().set_template(QStringLiteral("b"));
        // Two records are expected: the stored note, updated, and the loose note, added. The tool
        // is registered too, but must not be counted in.
        const Record& left = fx.widgets_of("basic");
        QCOMPARE(left.size(), size_t(2));
        QCOMPARE(count_of(left, stored_id), 1);
        QCOMPARE(count_of(left, QStringLiteral("loose")), 1);
        // The tool of "other" stays a record of "other" only.
        QCOMPARE(count_of(left, tool_id), 0);
        QCOMPARE(rec::str(left[0], "id"), stored_id); // replaced in place
        QCOMPARE(rec::str(left[0], "title"), QStringLiteral("Edited"));
        // The file got it (tool records stay in memory only).
        const Record file = fx.file_json();
        QCOMPARE(file["basic"]["widgets"].size(), size_t(2));
        QCOMPARE(rec::str(file["basic"]["widgets"][0], "title"), QStringLiteral("Edited"));
        // Then the controller swapped the widgets and the menu took the new colour.
        QCOMPARE(a.current_template_id, QStringLiteral("b"));
        // The two kinds are treated differently: a note of the template left is dropped from the
        // controller, while the tool stays registered even when hidden.
        QVERIFY(!a.widgets.contains(stored_id));
        QVERIFY(a.widgets.contains(tool_id));
        QCOMPARE(fx.menu().current_color.name(), QStringLiteral("#a2c4c9"));
        // Going back and forth does not pile up copies of the same widgets.
        fx.menu().set_template(QStringLiteral("basic"));
        // Returning to "basic" builds its notes again from their records, and leaving it writes
        // them once more. Matching by id keeps the count at 2 instead of growing with each round.
        fx.menu().set_template(QStringLiteral("b"));
        QCOMPARE(fx.widgets_of("basic").size(), size_t(2));
        QCOMPARE(count_of(fx.widgets_of("b"), tool_id), 0);
        QCOMPARE(a.widgets.value(stored_id), nullptr);
    }

    void switching_to_an_unknown_template_changes_nothing() {
        MainApp& a = fx.fresh();
        QWidget* w = a.create_from_menu(QStringLiteral("postit"), {{"title", "Stay"}});
        // The id is checked before anything is hidden or replaced, so the menu, the controller and
        // the visible note all stay on "basic".
        fx.menu().set_template(QStringLiteral("nowhere"));
        QCOMPARE(current(), QStringLiteral("basic"));
        QCOMPARE(a.current_template_id, QStringLiteral("basic"));
        QVERIFY(w->isVisible());
    }

    // --- clone ---

    void clone_copies_every_record_under_new_ids() {
        MainApp& a = fx.fresh();
        FakeClock clock;
        fx.add_template("src", "Src", "#EAD1DC");
        Record& src = fx.widgets_of("src");
        src.push_back(note("n1", "One"));
        src.push_back(note("n2", "Two"));
        // Has no "widget_id", to cover records without an alias: the clone must not add one.
        Record plain = {{"id", "n3"}, {"type", "postit"}, {"title", "Three"}};
        src.push_back(plain);
        fx.menu().set_template(QStringLiteral("src"));
        QCOMPARE(a.widgets.size(), 3);
        // A copy and not a reference, because cloning adds to the templates and the originals are
        // compared afterwards.
        const Record before = fx.widgets_of("src");

        from_context_menu(QStringLiteral("🐑 Clone Template"));

        const QString clone_id = current();
        // The id is a generated one of 8 characters. One made from the name "Copy of Src" would be
        // "copy_of_src", with 11.
        QCOMPARE(clone_id.size(), 8);
        const Record& clone = fx.templates()[rec::s(clone_id)];
        QCOMPARE(rec::str(clone, "name"), QStringLiteral("Copy of Src"));
        QCOMPARE(rec::str(clone, "created"), iso_local_us(clock.now_us()));
        QCOMPARE(rec::str(clone, "color"), QStringLiteral("#EAD1DC"));
        QCOMPARE(clone["widgets"].size(), size_t(3));
        QSet<QString> new_ids;
        for (size_t i = 0; i < 3; ++i) {
            const Record& copy = clone["widgets"][i];
            const QString id = rec::str(copy, "id");
            QVERIFY(!id.isEmpty());
            // Compared with the aliases of the originals as well as their ids, since either would
            // make two records stand for the same widget.
            QVERIFY(!count_of(before, id));
            new_ids.insert(id);
            // Where the original had an alias, the copy's alias is its own new id.
            QCOMPARE(copy.contains("widget_id"), before[i].contains("widget_id"));
            if (copy.contains("widget_id"))
                QCOMPARE(rec::str(copy, "widget_id"), id);
            // With the ids removed from both sides, the remaining text must be equal, including
            // the order of the members. Erasing "widget_id" from the third record, which has none,
            // does nothing.
            Record rest = copy;
            Record orig = before[i];
            for (Record* r : {&rest, &orig}) {
                r->erase("id");
                r->erase("widget_id");
            }
            QCOMPARE(QString::fromStdString(rest.dump()), QString::fromStdString(orig.dump()));
        }
        // The set drops repeated values, so a size of 3 proves that no two copies share an id.
        QCOMPARE(new_ids.size(), 3);
        // Switched to the clone: its widgets are the new ids.
        QCOMPARE(a.current_template_id, clone_id);
        for (const QString& id : new_ids)
            QVERIFY(a.widgets.contains(id));
        QCOMPARE(prompts.boxes.last().title, QStringLiteral("Template Cloned"));
        QCOMPARE(prompts.boxes.last().text,
                 QStringLiteral("Template 'Src' has been cloned as 'Copy of Src'.\n\n"
                                "3 widgets were copied."));
        QVERIFY(fx.file_json().contains(rec::s(clone_id)));
        QCOMPARE(fx.file_json()[rec::s(clone_id)]["widgets"].size(), size_t(3));
    }

    void closing_an_original_leaves_the_clone_whole() {
        fx.fresh();
        fx.add_template("src", "Src");
        fx.widgets_of("src").push_back(note("n1", "One"));
        fx.menu().set_template(QStringLiteral("src"));
        tab().clone_current_template();
        const QString clone_id = current();
        // The next start, while the clone's records are still as the clone made them.
        MainApp& again = fx.reopen();
        // The original widgets exist only while their own template is current, so "src" has to be
        // selected before "n1" can be looked up.
        fx.menu().set_template(QStringLiteral("src"));
        auto* original = qobject_cast<BaseWidget*>(again.widgets.value(QStringLiteral("n1")));
        QVERIFY(original);
        // Closing by the user removes the record from the template. The clone's record has another
        // id, so it must not be removed with it.
        QTest::mouseClick(original->close_button(), Qt::LeftButton);
        QVERIFY(fx.widgets_of("src").empty());
        QCOMPARE(fx.templates()[rec::s(clone_id)]["widgets"].size(), size_t(1));
        QCOMPARE(fx.file_json()[rec::s(clone_id)]["widgets"].size(), size_t(1));
    }

    // --- clean ---

    void clean_closes_notes_and_keeps_tool_widgets() {
        MainApp& a = fx.fresh();
        QWidget* tool = a.create_from_menu(QStringLiteral("testtool"), {{"title", "Agenda"}});
        // A QPointer turns null when its widget is destroyed, which lets the test tell a closed
        // note from one that is only hidden.
        QPointer<QWidget> n1 = a.create_from_menu(QStringLiteral("postit"), {{"title", "A"}});
        QPointer<QWidget> n2 = a.create_from_menu(QStringLiteral("postit"), {{"title", "B"}});
        // One answer for each of the two calls below: first No, then Yes.
        prompts.question_answers << false << true;
        from_context_menu(QStringLiteral("🧹 Clean Template"));
        // Answered No: nothing changed.
        QCOMPARE(fx.widgets_of("basic").size(), size_t(3));
        QVERIFY(n1 && n1->isVisible());
        from_context_menu(QStringLiteral("🧹 Clean Template"));
        // The last box belongs to the second call. Its count of 3 includes the tool, because it
        // counts the records in the template and not the widgets that will be closed.
        const MessageBoxSpec& box = prompts.boxes.last();
        QCOMPARE(box.title, QStringLiteral("Clean Template"));
        QCOMPARE(box.text, QStringLiteral("Are you sure you want to remove ALL 3 widget(s) from "
                                          "template 'Default'?\n\nThis action cannot be undone."));
        QVERIFY(box.yes_no);
        // No is the default button, so pressing Enter by habit does not clean the template.
        QVERIFY(!box.default_yes);
        flush_deletions();
        QVERIFY(!n1 && !n2);
        // The tool stays open and registered although its record has gone from the template, as
        // the empty list below shows.
        QVERIFY(tool->isVisible());
        QVERIFY(a.widgets.contains(qobject_cast<BaseWidget*>(tool)->widget_id));
        QVERIFY(fx.widgets_of("basic").empty());
        QVERIFY(fx.file_json()["basic"]["widgets"].empty());
    }

    void an_empty_template_is_already_clean() {
        fx.fresh();
        tab().clean_current_template();
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes[0].title, QStringLiteral("Template Already Clean"));
        QCOMPARE(prompts.boxes[0].text,
                 QStringLiteral("Template 'Default' has no widgets to clean."));
        // With nothing to remove there is no question, only a notice.
        QVERIFY(!prompts.boxes[0].yes_no);
    }

    // --- delete ---

    void the_default_template_cannot_be_deleted() {
        fx.fresh();
        // Goes to the menu directly, since the tab hides its delete button for the default
        // template. The refusal is a console message, with no box.
        const QStringList lines = capture_console([&] { fx.menu().delete_current_template(); });
        QCOMPARE(lines,
                 QStringList{QStringLiteral("💡 Cannot delete the Default template [warning]")});
        QVERIFY(prompts.boxes.isEmpty());
        QVERIFY(fx.templates().contains("basic"));
    }

    void the_confirmation_box() {
        fx.fresh();
        fx.add_template("work_notes", "Work Notes");
        fx.widgets_of("work_notes").push_back(note("n1", "One"));
        fx.widgets_of("work_notes").push_back(Record{{"id", "r1"}, {"type", "reminder"}});
        fx.menu().set_template(QStringLiteral("work_notes"));
        // No answer is queued, so the box counts as cancelled and the template must survive.
        const QStringList lines = capture_console([&] { tab().delete_current_template(); });
        // The working directory holds no warning picture, so the system icon is used and
        // icon_pixmap stays null.
        QVERIFY(lines.contains(QStringLiteral("⚠️ Using system warning icon")));
        QCOMPARE(prompts.boxes.size(), 1);
        const MessageBoxSpec& box = prompts.boxes[0];
        QCOMPARE(box.title, QStringLiteral("Confirm Deletion"));
        QCOMPARE(box.text,
                 QStringLiteral("Are you sure you want to delete the template 'Work Notes'?\n\n"
                                "All widgets (2) will be lost and this action cannot be undone."));
        QVERIFY(box.yes_no);
        QCOMPARE(box.yes_text, QStringLiteral("Delete"));
        QCOMPARE(box.no_text, QStringLiteral("Cancel"));
        QVERIFY(!box.default_yes);
        QCOMPARE(box.icon, MessageBoxSpec::Icon::warning);
        QVERIFY(box.icon_pixmap.isNull());
        QVERIFY(box.plain_text);
        // Looks for the parts that matter instead of the whole style sheet. Passing the part as
        // the message names the missing one when a check fails.
        for (const char* part :
             {"background-color: #fefce8", "border: 2px solid #f59e0b", "color: #92400e",
              "min-width: 100px", "#d97706", "#b45309", "outline: 2px solid #fbbf24"})
            QVERIFY2(box.style_sheet.contains(QLatin1String(part)), part);
        // Cancel: nothing changed.
        QCOMPARE(current(), QStringLiteral("work_notes"));
        QVERIFY(fx.templates().contains("work_notes"));
        QCOMPARE(fx.widgets_of("work_notes").size(), size_t(2));
    }

    void the_real_box_is_a_rounded_window_with_plain_buttons() {
        fx.fresh();
        fx.add_template("w", "W");
        fx.menu().set_template(QStringLiteral("w"));
        // Replaces the scripted prompts with the real ones, because the look of an actual window
        // is under test.
        QtPrompts real;
        set_prompts(&real);
        QString seen;
        // Must be set up before the call that opens the box, since that call blocks until the box
        // is closed. The timer fires inside the box's own event loop.
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                seen = QStringLiteral("no box");
                return;
            }
            // The findings are gathered in a string and compared after the box has closed. A
            // failing check in here would only leave the lambda, with the box still open.
            QStringList notes;
            notes << QStringLiteral("translucent=%1")
                         .arg(box->testAttribute(Qt::WA_TranslucentBackground));
            notes << QStringLiteral("frameless=%1")
                         .arg(box->windowFlags().testFlag(Qt::FramelessWindowHint));
            for (QAbstractButton* b : box->buttons())
                notes << b->text() + QStringLiteral(" icon=") +
                             (b->icon().isNull() ? QStringLiteral("none") : QStringLiteral("yes"));
            // Its own rounded background, see-through outside the corners.
            const QImage image = box->grab().toImage();
            notes << QStringLiteral("corner=%1").arg(image.pixelColor(0, 0).alpha());
            // Four pixels down at mid-width lies below the 2 pixel border and away from the
            // corners, so it shows the background colour.
            notes << QStringLiteral("inside=") + image.pixelColor(image.width() / 2, 4).name();
            seen = notes.join(QLatin1Char(' '));
            // Ends the modal loop; without this click the test would wait forever.
            box->button(QMessageBox::No)->click();
        });
        tab().delete_current_template();
        // Comes before the checks, because a failing one returns at once and "real" is destroyed
        // at the end of this function.
        set_prompts(&prompts);
        QCOMPARE(seen, QStringLiteral("translucent=1 frameless=1 Delete icon=none Cancel icon=none "
                                      "corner=0 inside=#fefce8"));
        QCOMPARE(current(), QStringLiteral("w"));
    }

    void the_bar_menus_and_the_template_list_are_rounded_windows() {
        fx.fresh();
        FloatingMenu& m = fx.menu();
        QList<QMenu*> menus;
        // Both orientations of the bar have their own nine menus, so each set has to be checked.
        for (const FloatingMenu::MenuSet* set : {&m.horizontal_menus(), &m.vertical_menus()})
            menus << set->file << set->toolbox << set->games << set->template_menu << set->position
                  << set->templates << set->align << set->manage << set->help;
        // The list is opened first, so that template_menu() returns the one just built.
        tab().show_template_menu();
        menus << tab().template_menu();
        for (QMenu* menu : menus) {
            QVERIFY(menu);
            QVERIFY2(menu->testAttribute(Qt::WA_TranslucentBackground), qPrintable(menu->title()));
            QVERIFY(menu->windowFlags().testFlag(Qt::FramelessWindowHint));
        }
        tab().template_menu()->close();
    }

    void the_warning_picture_beside_the_program() {
        QDir(plain_dir).mkpath(QStringLiteral("img"));
        // Twice as wide as high, to show that scaling keeps the proportions: 96 by 48 is halved to
        // fit a side of 48, giving 48 by 24.
        QImage wide(96, 48, QImage::Format_ARGB32);
        wide.fill(Qt::yellow);
        wide.save(QDir(plain_dir).filePath(QStringLiteral("img/warning.png")));
        fx.fresh();
        fx.add_template("w", "W");
        fx.menu().set_template(QStringLiteral("w"));
        tab().delete_current_template();
        QCOMPARE(prompts.boxes[0].icon_pixmap.size(), QSize(48, 24));
        // The directory is shared by the tests, and the one for the confirmation box expects no
        // picture there.
        QFile::remove(QDir(plain_dir).filePath(QStringLiteral("img/warning.png")));
    }

    void delete_closes_the_widgets_and_falls_back_to_the_default() {
        MainApp& a = fx.fresh();
        fx.add_template("work_notes", "Work Notes", "#EAD1DC");
        fx.widgets_of("work_notes").push_back(note("n1", "One"));
        fx.widgets_of("work_notes").push_back(note("n2", "Two"));
        // The same widget is also listed in the Default template.
        fx.widgets_of("basic").push_back(note("n2", "Two"));
        fx.menu().set_template(QStringLiteral("work_notes"));
        QPointer<QWidget> n1 = a.widgets.value(QStringLiteral("n1"));
        QVERIFY(n1 && n1->isVisible());
        prompts.question_answers << true;
        const QStringList lines = capture_console([&] { tab().delete_current_template(); });
        QVERIFY(lines.contains(QStringLiteral("💡 Template 'Work Notes' eliminado [success]")));
        QVERIFY(!fx.templates().contains("work_notes"));
        QVERIFY(!fx.file_json().contains("work_notes"));
        QCOMPARE(current(), QStringLiteral("basic"));
        QCOMPARE(fx.menu().get_current_template().second, QStringLiteral("Default"));
        QCOMPARE(a.current_template_id, QStringLiteral("basic"));
        QCOMPARE(tab().name_label()->text(), QStringLiteral("Default"));
        QVERIFY(tab().delete_button()->isHidden());
        // Closed widgets are destroyed later, so "n1" becomes null only after this.
        flush_deletions();
        QVERIFY(!n1);
        // Closed by the system: the record in the Default template survives, and is shown.
        QCOMPARE(fx.widgets_of("basic").size(), size_t(1));
        QVERIFY(a.widgets.contains(QStringLiteral("n2")));
        // The menu shows the colours of the template it fell back to.
        QCOMPARE(fx.menu().current_color.name(), QStringLiteral("#ffd966"));
        fx.add_template("green", "Green", "#B6D7A8");
        fx.menu().set_template(QStringLiteral("green"));
        QCOMPARE(fx.menu().current_color.name(), QStringLiteral("#b6d7a8"));
        // Changed while "green" is current, so the fallback must read the colour from the record
        // again. A colour remembered from the last visit, "#ffd966", would fail the check.
        fx.templates()["basic"]["color"] = "#A2C4C9";
        prompts.question_answers << true;
        tab().delete_current_template();
        QCOMPARE(current(), QStringLiteral("basic"));
        QCOMPARE(fx.menu().current_color.name(), QStringLiteral("#a2c4c9"));
    }

    void without_a_default_the_first_template_follows() {
        // There is no "basic" here, so deletion cannot fall back to it and has to take the first
        // template that remains, "a".
        const QByteArray two = R"({"a": {"name": "A", "widgets": []},
                                   "b": {"name": "B", "widgets": []}})";
        MainApp& a = fx.fresh(two);
        fx.menu().set_template(QStringLiteral("b"));
        prompts.question_answers << true;
        fx.menu().delete_current_template();
        QCOMPARE(current(), QStringLiteral("a"));
        QCOMPARE(a.current_template_id, QStringLiteral("a"));
        QCOMPARE(tab().name_label()->text(), QStringLiteral("A"));
        // The button depends on the template being the default one, not on how many are left: "a"
        // is the last template and can still be deleted.
        QVERIFY(!tab().delete_button()->isHidden());
    }

    void deleting_the_last_template_makes_a_new_default() {
        // Set before the deletion, because the replacement template gets its "created" time during
        // it.
        FakeClock clock;
        MainApp& a = fx.fresh(R"({"solo": {"name": "Solo", "widgets": []}})");
        fx.menu().set_template(QStringLiteral("solo"));
        prompts.question_answers << true;
        fx.menu().delete_current_template();
        QCOMPARE(fx.templates().size(), size_t(1));
        const Record& basic = fx.templates()["basic"];
        QCOMPARE(rec::str(basic, "name"), QStringLiteral("Default"));
        QCOMPARE(rec::str(basic, "created"), iso_local_us(clock.now_us()));
        QVERIFY(basic["widgets"].empty());
        // Unlike a template made by the user, the new default is stored without a colour.
        QVERIFY(!basic.contains("color"));
        QCOMPARE(a.current_template_id, QStringLiteral("basic"));
        QVERIFY(fx.file_json().contains("basic"));
    }
};

// Widgets need a QApplication, which this main creates before it runs the tests.
QTEST_MAIN(TestTemplateOperations)
#include "test_template_operations.moc"
