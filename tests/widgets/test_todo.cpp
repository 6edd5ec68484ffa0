#include "app/main_app.h"
#include "fake_clock.h"
#include "fake_host.h"
#include "menu/template_store.h"
#include "scripted_prompts.h"
#include "test_env.h"
#include "test_widget.h"
#include "widgets/base/title_line_edit.h"
#include "widgets/base/elided_label.h"
#include "widgets/todo/todo_tasks.h"
#include "widgets/todo/todo_widget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A controller stand-in with a signed-in user and contacts.
class TodoHost : public FakeHost {
public:
    // This user has an id, so the assignee box gets an entry for them at index 1, after "Select
    // User" at 0. The many setCurrentIndex(1) calls in the tests rely on that; clearing the map
    // removes the entry.
    QVariantMap user{{"id", "u1"}, {"nombre", "Ana López"}};
    // Contacts follow the user in the assignee box, so with the default user the first contact is
    // at index 2. Fill this before the widget is made, or call populate_assignees() afterwards.
    Record contact_list = Record::array();
    QVariantMap user_record() const override { return user; }
    Record contacts() const override { return contact_list; }
};

// Stands in for any note: a post-it flag and a rich-text area.
class NoteLike : public BaseWidget {
    Q_OBJECT
public:
    // text_edit is a member inherited from the base class, so code that knows nothing of this type
    // can still reach the text area. The post-it flag comes from the WidgetInit the test passes
    // in, not from here.
    explicit NoteLike(const WidgetInit& init) : BaseWidget(init) {
        text_edit = new QTextEdit(content_area());
        content_layout()->addWidget(text_edit);
    }
};

// Reads the application's clock instead of the system date, so expected dates follow the same
// source of time that the tests replace with a FakeClock.
QDate today() {
    return app_clock().now().date();
}

// r counts items of the list widget, not tasks. Rows out of view have no widget, as the 300-task
// test shows, so scroll to a row before asking for it. qFatal ends the run with the row number;
// returning null would crash in part() without saying which row was meant.
QWidget* row(TodoWidget& w, int r) {
    // Let the rows settle in place, as they have before anyone can click them.
    QCoreApplication::processEvents();
    QWidget* shown = w.row_widget(r);
    if (!shown)
        qFatal("list row %d has no row widget", r);
    return shown;
}

// Finds a child of the row by object name and type; a wrong name or type gives null, which most
// callers dereference. Look the part up again after an action that changes the list, since rows
// may be rebuilt or bound to another task by then.
template <typename T> T* part(TodoWidget& w, int r, const char* name) {
    return row(w, r)->findChild<T*>(QLatin1String(name));
}

QString row_text(TodoWidget& w, int r) {
    return part<ElidedLabel>(w, r, "task_text")->text();
}

// The texts of the rows the search leaves, by their task.
QStringList shown_rows(TodoWidget& w) {
    QStringList out;
    // Each item is mapped to its task before the text is read, because a rebuild under a search
    // leaves fewer items than tasks: with "apple" typed and a box clicked, item 1 can stand for
    // items[2]. shown_text() gives what the row displays, so a calendar task comes back with its 📅
    // in front.
    for (int r = 0; r < w.task_list()->count(); ++r)
        if (!w.task_list()->item(r)->isHidden())
            out << todo::shown_text(w.items[w.task_index_of(w.task_list()->item(r))]);
    return out;
}

// Gives the stored texts in task order, whatever the search hides and without the marks a row
// adds. Compare with shown_rows() to tell a change of data from a change of display.
QStringList texts(const Record& items) {
    QStringList out;
    for (const Record& t : items)
        out << rec::str(t, "text");
    return out;
}

// What a person reads in a tooltip, whether Qt shows it as markup or not.
QString seen(const QString& tooltip) {
    // Rendering the markup to plain text turns escaped characters back into themselves. A task
    // text that was put into the markup unescaped would lose its tags here, so comparing the
    // result with the raw text also checks the escaping.
    if (!Qt::mightBeRichText(tooltip))
        return tooltip;
    QTextDocument doc;
    doc.setHtml(tooltip);
    return doc.toPlainText();
}

// The record comes from the widget code's own factory, so it has an id and a creation time; just
// the completed flag is set on top. Tests that need an assignee, notes or a priority add those
// keys to the returned record before handing it over.
Record task(const char* text, bool completed = false, const char* due = "") {
    Record t = todo::make_task(QString::fromUtf8(text), todo::kNoPriority, QString::fromUtf8(due));
    t["completed"] = completed;
    return t;
}

// A person's double-click: the press and release come first.
void double_click(QWidget* w) {
    // The first click has an effect of its own: it makes the row current. The widget must survive
    // that, since the same pointer receives the second call.
    QTest::mouseClick(w, Qt::LeftButton);
    QTest::mouseDClick(w, Qt::LeftButton);
}

// Separators come back as "-", so a comparison with a list of texts also pins where the groups of
// the menu begin and end.
QStringList action_texts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Matches the whole text, emoji included, and looks at the top level of the menu alone. No match
// gives nullptr, so a renamed entry shows up as a crash at callers that trigger the result
// directly.
QAction* action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// The colour a label's text is painted in: the pixel that differs most from its background,
// right of a leading mark (a colour emoji brings its own colours).
QColor painted_ink(QWidget* label) {
    const QImage image = label->grab().toImage();
    // The top left pixel is taken as the background, which holds as long as no text or border
    // covers that corner.
    const QColor ground = image.pixelColor(0, 0);
    QColor ink = ground;
    // Starting below zero lets the first pixel examined win even at distance 0, so an empty label
    // yields its background colour. The same is returned for a label no wider than the 24 skipped
    // columns, and the comparison at the caller then fails.
    int best = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 24; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The distance is the sum over the three channels. Antialiased edges are blends of ink
            // and ground and score lower than full ink: on #dcfce7 the ink #2563eb gives 183 + 153
            // + 4 = 340, a pixel blended half and half about 170. The maximum therefore finds the
            // true text colour.
            const int d = std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                          std::abs(c.blue() - ground.blue());
            if (d > best) {
                best = d;
                ink = c;
            }
        }
    return ink;
}

// Thin strokes may not reach the full ink, so each channel may be off by up to 24, inclusive. That
// cannot mix up the three colours tested here: their red values are 37, 107 and 234, at least 70
// apart.
bool close_to(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 24 && std::abs(a.green() - b.green()) <= 24 &&
           std::abs(a.blue() - b.blue()) <= 24;
}

} // namespace

// Qt Test runs each private slot as a test, and once per table row where a slot of the same name
// ending in _data exists. The helpers stand outside the slots section so that they are not run as
// tests. env is a member, so it is set up before the first test and lasts until the last.
class TestTodo : public QObject {
    Q_OBJECT
    TestEnvironment env;

    // The record's title "List" wins over the title argument, as get_title() shows in a later
    // test. The item list is passed even when empty, because a record without one can come up with
    // two starter tasks, as built_by_the_controller() checks.
    std::unique_ptr<TodoWidget> make(WidgetHost* host, const Record& items = Record::array()) {
        Record data{{"is_widget", true}, {"title", "List"}, {"items", items}};
        return std::make_unique<TodoWidget>(QStringLiteral("t1"), QStringLiteral("✅ My Todo List"),
                                            std::nullopt, std::nullopt, host,
                                            QStringLiteral("#dcfce7"), data);
    }
    // Types a task into the creation row as a person does.
    void type_task(TodoWidget& w, const QString& text) {
        // Clearing comes first because a refused task leaves its text in the field, and edit mode
        // fills the field with the old text. Whether Return adds or updates depends on edit mode.
        // Without a chosen assignee a new task is refused, so most callers select one before this.
        w.task_input()->clear();
        QTest::keyClicks(w.task_input(), text);
        QTest::keyClick(w.task_input(), Qt::Key_Return);
    }

private slots:
    void defaults() {
        TodoHost host;
        // An empty id and no data record take the path of a brand-new list: the widget must make
        // up an id of its own and show itself without a call to show().
        TodoWidget w({}, QStringLiteral("✅ My Todo List"), std::nullopt, QPoint(40, 60), &host);
        QVERIFY(!w.widget_id.isEmpty());
        QCOMPARE(w.get_title(), QStringLiteral("✅ My Todo List"));
        QCOMPARE(w.bg_color.name(), QStringLiteral("#dcfce7"));
        QCOMPARE(w.pos(), QPoint(40, 60));
        QVERIFY(!w.is_postit);
        QVERIFY(w.isVisible() && w.header()->isVisible());
        QCOMPARE(w.progress_label()->text(), QStringLiteral("📊 No tasks"));
        QCOMPARE(w.task_input()->placeholderText(), QStringLiteral("Add items..."));
        QCOMPARE(w.search_line()->placeholderText(), QStringLiteral("🔍 Search tasks..."));
        QCOMPARE(w.priority_button()->text(), QStringLiteral("⚪"));
        QCOMPARE(w.due_date_edit()->displayFormat(), QStringLiteral("MM/dd/yy"));
        QCOMPARE(w.due_date_edit()->date(), today());
        QCOMPARE(action_texts(w.priority_menu()),
                 (QStringList{"🔴 High", "🟡 Medium", "🟢 Low", "⚪ None"}));
        // The test owns the menu that the build functions return. As it is declared after the
        // widget, it is also deleted before it.
        std::unique_ptr<QMenu> menu(w.build_enhanced_menu());
        QStringList entries;
        // An entry that opens a submenu is listed by the submenu's title, so that the checks below
        // would also notice a submenu that should be absent.
        for (QAction* a : menu->actions())
            entries << (a->menu() ? a->menu()->title() : a->text());
        QVERIFY(!entries.contains("🐑 Clone Widget"));
        QVERIFY(!entries.contains("📐 Size Presets"));
        QVERIFY(entries.contains("📤 Share"));
        // The list starts with its header always shown; a record without the setting keeps it.
        QVERIFY(!w.auto_hide_header);
        w.set_widget_data(Record{{"is_widget", true}, {"title", "Again"}});
        QVERIFY(!w.auto_hide_header && w.header()->isVisible());
        // Even for a list that was given no tasks the record must hold an items array, because
        // readers index into it.
        const Record r = w.get_widget_data();
        QCOMPARE(rec::str(r, "type"), QStringLiteral("todo"));
        QCOMPARE(rec::str(r, "widget_type"), QStringLiteral("TodoWidget"));
        QVERIFY(r["items"].is_array());
    }

    void legacy_strings_become_tasks() {
        FakeClock clock;
        TodoHost host;
        auto w = make(&host, Record::array({"a", "b"}));
        QCOMPARE(shown_rows(*w), (QStringList{"a", "b"}));
        for (int r = 0; r < 2; ++r) {
            QVERIFY(!part<QCheckBox>(*w, r, "task_check")->isChecked());
            QCOMPARE(part<QLabel>(*w, r, "task_priority")->text(), QStringLiteral("⚪"));
            QVERIFY(!seen(row(*w, r)->toolTip()).contains("Due Date"));
        }
        // The save writes them back as task records.
        w->save_timer()->stop();
        // With the delayed save stopped first, the last entry in host.updates is the one made by
        // this call. The same pair of calls is used wherever a test needs the saved record at
        // once.
        w->trigger_save();
        QVERIFY(!host.updates.isEmpty());
        const Record& items = host.updates.last().second["items"];
        QCOMPARE(items.size(), size_t(2));
        QStringList keys;
        // The keys are collected in iteration order and compared with a fixed sequence, so the
        // test pins the order in which fields are written as well as which ones exist.
        for (const auto& [k, v] : items[0].items())
            keys << rec::q(k);
        QCOMPARE(keys, (QStringList{"id", "text", "created", "completed", "priority", "due_date",
                                    "notes"}));
        QVERIFY(rec::str(items[0], "id").startsWith("item_"));
        // Both tasks are made in one go and share their creation minute, so the id needs something
        // beyond that time to differ. Deleting and editing find a task by id and would hit the
        // wrong one if two were equal.
        QVERIFY(rec::str(items[0], "id") != rec::str(items[1], "id"));
        QCOMPARE(rec::str(items[1], "text"), QStringLiteral("b"));
        QCOMPARE(rec::str(items[0], "created"),
                 clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        QCOMPARE(rec::str(items[0], "due_date"), QString());

        // A bare item list given at construction is migrated too; task objects stay as they are.
        const Record kept{{"id", "x1"}, {"text", "kept"}, {"odd_key", 5}};
        TodoWidget bare({}, QStringLiteral("L"), Record::array({"c", kept}));
        QCOMPARE(texts(bare.items), (QStringList{"c", "kept"}));
        // The record equals its original, so missing fields such as completed or priority were not
        // filled in and the unknown key survived. Code that reads a task must therefore cope with
        // absent fields.
        QCOMPARE(bare.items[1], kept);
    }

    void a_broken_record_leaves_the_list_as_it_was() {
        TodoHost host;
        auto w = make(&host, Record::array({task("keep")}));
        // The items value is a string, not an array, and the whole update is turned down, the
        // valid title included. The check must come before the first assignment, or the list would
        // be left half updated.
        w->set_widget_data(Record{{"is_widget", true}, {"title", "Other"}, {"items", "oops"}});
        QCOMPARE(texts(w->items), QStringList{"keep"});
        QCOMPARE(w->get_title(), QStringLiteral("List"));
    }

    void items_that_are_not_tasks_are_dropped_data() {
        QTest::addColumn<QString>("bad");
        QTest::newRow("number") << "5";
        QTest::newRow("boolean") << "true";
        QTest::newRow("array") << "[1, 2]";
        QTest::newRow("null") << "null";
    }
    void items_that_are_not_tasks_are_dropped() {
        QFETCH(QString, bad);
        ScriptedPrompts prompts;
        TodoHost host;
        // The table holds JSON text, so one string column can carry a number, a boolean, an array
        // and null.
        const Record odd = Record::parse(bad.toStdString());
        // One bad item stands before the good ones and one after. Dropping the first shifts the
        // rest, so "plain" moves from index 1 to 0; a handler still using the old numbering would
        // act on the wrong task below.
        auto w = make(&host, Record::array({odd, "plain", task("b"), odd}));
        QCOMPARE(texts(w->items), (QStringList{"plain", "b"}));
        // Every handler of a row works on what is left.
        QTest::mouseClick(part<QCheckBox>(*w, 0, "task_check"), Qt::LeftButton);
        QVERIFY(todo::is_completed(w->items[0]));
        double_click(part<ElidedLabel>(*w, 1, "task_text"));
        QVERIFY(w->in_edit_mode());
        // Entering edit mode loads the task's own assignee, and selects entry 0 for a task that
        // has none. The choice has to follow it; made earlier it would be overwritten.
        w->assignee_combo()->setCurrentIndex(1);
        type_task(*w, QStringLiteral("b2"));
        QCOMPARE(texts(w->items), (QStringList{"plain", "b2"}));
        w->task_list()->setCurrentRow(0);
        std::unique_ptr<QMenu> menu(w->build_list_context_menu());
        action(menu.get(), "✏️ Edit")->trigger();
        QVERIFY(w->task_editor());
        w->task_editor()->findChild<QLineEdit*>("task_text_field")->setText("edited");
        w->task_editor()->accept();
        QCOMPARE(texts(w->items), (QStringList{"edited", "b2"}));
        // The saved record holds only tasks, so the next start reads the same list.
        w->save_timer()->stop();
        w->trigger_save();
        const Record& saved = host.updates.last().second["items"];
        QCOMPARE(saved.size(), size_t(2));
        for (const Record& t : saved)
            QVERIFY(t.is_object());
        // Also when the record arrives later, as from another user.
        w->set_widget_data(Record{{"is_widget", true}, {"items", Record::array({odd, task("c")})}});
        QCOMPARE(texts(w->items), QStringList{"c"});
        QTest::mouseClick(part<QCheckBox>(*w, 0, "task_check"), Qt::LeftButton);
        QVERIFY(todo::is_completed(w->items[0]));
    }

    void task_texts_paint_in_their_colour() {
        TodoHost host;
        // The calendar row starts with an emoji in its own colours, which falls in the columns
        // painted_ink() skips. The added wide letters supply plain text ink to the right of it.
        Record calendar = task("Dentist WWWW");
        calendar["notes"] = "[CALENDAR_EVENT]";
        Record data{
            {"is_widget", true},
            {"title", "List"},
            {"text_color", "#2563eb"},
            {"items", Record::array({task("WWWW plain"), calendar, task("MMMM done", true)})}};
        TodoWidget w(QStringLiteral("t1"), QStringLiteral("L"), std::nullopt, std::nullopt, &host,
                     QStringLiteral("#dcfce7"), data);
        // Wide and high enough for the three rows to be in view with their texts reaching past the
        // skipped columns; a row out of view would end the run in row().
        w.resize(360, 300);
        // One colour per row: the record's text_color for an open task, a fixed orange for a
        // calendar task and a fixed grey for a completed one. The last two must win over the
        // record's own colour.
        const QColor expected[] = {QColor("#2563eb"), QColor("#ea580c"), QColor("#6b7280")};
        for (int r = 0; r < 3; ++r) {
            const QColor ink = painted_ink(part<ElidedLabel>(w, r, "task_text"));
            QVERIFY2(close_to(ink, expected[r]),
                     qPrintable(QStringLiteral("row %1 painted %2").arg(r).arg(ink.name())));
        }
    }

    void controls_keep_clear_of_the_rounded_corners() {
        TodoHost host;
        auto w = make(&host);
        // This is the size the controller gives a new list, where the controls have the least
        // room. The events are processed next so that the layout has placed them before their
        // positions are read.
        w->resize(250, 200);
        QCoreApplication::processEvents();
        // The outline of the widget in its own coordinates. With a radius of 12, for example, the
        // pixel at (2, 2) has its centre about 13.4 from the arc's centre at (12, 12) and lies
        // outside, while (4, 4) at about 10.6 lies inside.
        QPainterPath body;
        body.addRoundedRect(QRectF(w->rect()), w->corner_radius, w->corner_radius);
        const QList<QWidget*> controls{
            w->assignee_combo(), w->priority_button(), w->due_date_edit(),
            w->task_input(),     w->add_button(),      w->task_list(),
            w->search_line(),    w->progress_label(),  w->clear_button()};
        for (QWidget* c : controls) {
            const QRect r(c->mapTo(w.get(), QPoint(0, 0)), c->size());
            // The right and bottom edges of a QRect are its last pixels, so a control at 10 that
            // is 20 wide ends at 29. Adding 0.5 tests the centre of the corner pixel, here 29.5,
            // and avoids hits exactly on the outline.
            for (const QPoint p : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                QVERIFY2(body.contains(QPointF(p) + QPointF(0.5, 0.5)),
                         qPrintable(c->metaObject()->className() + QStringLiteral(" corner at ") +
                                    QString::number(p.x()) + "," + QString::number(p.y())));
        }
    }

    void auto_hide_header_kept_across_restarts() {
        TodoHost host;
        auto w = make(&host);
        QVERIFY(!w->auto_hide_header);
        w->toggle_auto_hide_header();
        QVERIFY(w->auto_hide_header);
        w->save_timer()->stop();
        w->trigger_save();
        const Record saved = host.updates.last().second;
        QCOMPARE(saved["auto_hide_header"], Record(true));
        TodoWidget again(QStringLiteral("t1"), QStringLiteral("✅ My Todo List"), std::nullopt,
                         std::nullopt, &host, QStringLiteral("#dcfce7"), saved);
        QVERIFY(again.auto_hide_header);
        std::unique_ptr<QMenu> menu(again.build_enhanced_menu());
        // Stays false if the entry is missing, cannot be checked or is not checked, so one check
        // covers the three failures.
        bool checked = false;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("🔍 Auto-hide Header"))
                checked = a->isCheckable() && a->isChecked();
        QVERIFY(checked);
    }

    void assignee_names_data() {
        QTest::addColumn<QVariantMap>("user");
        QTest::addColumn<QByteArray>("contacts");
        QTest::addColumn<QStringList>("entries");
        // For a contact the name is looked up in the order nombre, name, username, then the part
        // of the e-mail before the "@"; "Unknown" counts as absent at each name it was tried for.
        // If nothing is left, the user is called "Me" and a contact "User". Ids may be numbers or
        // strings.
        QTest::newRow("name") << QVariantMap{{"id", "u1"}, {"nombre", "Ana"}} << QByteArray("[]")
                              << QStringList{"Select User", "👤 Ana (Me)"};
        QTest::newRow("unknown name, username")
            << QVariantMap{{"id", 3}, {"nombre", "Unknown"}, {"username", "ana_u"}}
            << QByteArray("[]") << QStringList{"Select User", "👤 ana_u (Me)"};
        QTest::newRow("e-mail") << QVariantMap{{"id", "u1"}, {"email", "ana@example.org"}}
                                << QByteArray("[]") << QStringList{"Select User", "👤 ana (Me)"};
        QTest::newRow("nothing") << QVariantMap{{"id", "u1"}} << QByteArray("[]")
                                 << QStringList{"Select User", "👤 Me (Me)"};
        // A name alone is not enough: a task stores the assignee's id next to the name, so a user
        // without one is not offered.
        QTest::newRow("no id") << QVariantMap{{"nombre", "Ana"}} << QByteArray("[]")
                               << QStringList{"Select User"};
        QTest::newRow("contacts")
            << QVariantMap{}
            << QByteArray(R"([{"id": 7, "nombre": "Bea"}, {"id": "c2", "nombre": "Unknown",
                 "name": "Carl"}, {"id": "c3", "name": "Unknown", "username": "dee"},
                 {"id": "c4", "email": "eve@x.org"}, {"id": "c5"}])")
            << QStringList{"Select User", "👤 Bea", "👤 Carl", "👤 dee", "👤 eve", "👤 User"};
    }
    void assignee_names() {
        QFETCH(QVariantMap, user);
        QFETCH(QByteArray, contacts);
        QFETCH(QStringList, entries);
        TodoHost host;
        host.user = user;
        // The contacts must be in place before make(), because the box is filled while the widget
        // is built.
        QVERIFY(rec::parse(contacts, host.contact_list));
        auto w = make(&host);
        QStringList listed;
        for (int i = 0; i < w->assignee_combo()->count(); ++i)
            listed << w->assignee_combo()->itemText(i);
        QCOMPARE(listed, entries);
        QCOMPARE(w->assignee_combo()->currentIndex(), 0);
        QCOMPARE(w->assignee_combo()->toolTip(), QStringLiteral("Assign to..."));
    }

    void assignee_kept_when_the_list_is_filled_again() {
        TodoHost host;
        rec::parse(R"([{"id": 7, "nombre": "Bea"}, {"id": "c2", "nombre": "Carl"}])",
                   host.contact_list);
        auto w = make(&host);
        // The entries are "Select User", Ana, Bea and Carl, so 3 is Carl. Once Bea is erased Carl
        // sits at 2, and index 3 no longer exists; the selection has to be restored by person, not
        // by position.
        w->assignee_combo()->setCurrentIndex(3);
        host.contact_list.erase(host.contact_list.begin());
        w->populate_assignees();
        QCOMPARE(w->assignee_combo()->currentText(), QStringLiteral("👤 Carl"));
    }

    void typed_task_carries_assignee_and_date() {
        FakeClock clock;
        TodoHost host;
        rec::parse(R"([{"id": 7, "nombre": "Bea Ruiz"}])", host.contact_list);
        auto w = make(&host);
        w->assignee_combo()->setCurrentIndex(2);
        w->due_date_edit()->setDate(today().addDays(3));
        type_task(*w, QStringLiteral("  Buy milk  "));
        QCOMPARE(w->items.size(), size_t(1));
        const Record& t = w->items[0];
        QCOMPARE(rec::str(t, "text"), QStringLiteral("Buy milk"));
        QCOMPARE(rec::str(t, "due_date"), today().addDays(3).toString("MM/dd/yy"));
        // The contact's id is a number and must be stored as one. Turned into the text "7" it
        // would no longer equal the contact's id when the assignee is looked up again.
        QCOMPARE(t["assignee_id"], Record(7));
        QCOMPARE(rec::str(t, "assignee_name"), QStringLiteral("Bea Ruiz"));
        QVERIFY(w->task_input()->text().isEmpty());
        QCOMPARE(part<QLabel>(*w, 0, "task_initials")->text(), QStringLiteral("BR"));
        QCOMPARE(seen(part<QLabel>(*w, 0, "task_initials")->toolTip()),
                 QStringLiteral("Assigned to: Bea Ruiz"));
        // Adding a task schedules a delayed save instead of writing at once, so an active timer is
        // the sign that the change will be stored.
        QVERIFY(w->save_timer()->isActive());
        // "(Me)" is not part of the stored name.
        w->assignee_combo()->setCurrentIndex(1);
        QTest::mouseClick(w->task_input(), Qt::LeftButton);
        QTest::keyClicks(w->task_input(), QStringLiteral("Mine"));
        QTest::mouseClick(w->add_button(), Qt::LeftButton);
        QCOMPARE(rec::str(w->items[1], "assignee_name"), QStringLiteral("Ana López"));
        QCOMPARE(w->items[1]["assignee_id"], Record("u1"));
        // An empty input adds nothing and flashes nothing.
        type_task(*w, QStringLiteral("   "));
        QCOMPARE(w->items.size(), size_t(2));
        QVERIFY(!w->assignee_flash_timer()->isActive());
    }

    void assignment_required_while_dictated_and_merged_tasks_pass() {
        TodoHost host;
        // Without a user and without contacts the box holds just "Select User", so no valid choice
        // is possible and the typed task has to be refused.
        host.user = {};
        auto w = make(&host);
        QCOMPARE(w->assignee_combo()->count(), 1);
        type_task(*w, QStringLiteral("typed"));
        QVERIFY(w->items.empty());
        QCOMPARE(w->assignee_combo()->toolTip(), QStringLiteral("⚠️ Assignment Required!"));
        QVERIFY(w->assignee_combo()->styleSheet().contains("rgba(255,0,0,0.3)"));
        // Two timers undo the warning in steps: the red background goes after one second, the
        // changed tooltip after two. The checks below fire them in that order and make sure the
        // first leaves the tooltip alone.
        QCOMPARE(w->assignee_tooltip_timer()->interval(), 2000);
        QCOMPARE(w->assignee_flash_timer()->interval(), 1000);
        QVERIFY(w->assignee_tooltip_timer()->isActive() && w->assignee_flash_timer()->isActive());
        // The refused text stays in the field, so the user can pick an assignee and press Return
        // again without retyping.
        QCOMPARE(w->task_input()->text(), QStringLiteral("typed"));
        // timeout is a private signal of QTimer and cannot be emitted from outside, but it can be
        // invoked by name. This runs the connected handler at once; it does not stop the timer by
        // itself.
        QMetaObject::invokeMethod(w->assignee_flash_timer(), "timeout");
        QVERIFY(w->assignee_combo()->styleSheet().isEmpty());
        QCOMPARE(w->assignee_combo()->toolTip(), QStringLiteral("⚠️ Assignment Required!"));
        QMetaObject::invokeMethod(w->assignee_tooltip_timer(), "timeout");
        QCOMPARE(w->assignee_combo()->toolTip(), QStringLiteral("Assign to..."));

        // Dictated text and merged tasks bypass the assignee check: neither comes from the
        // creation row, and both are accepted here although nobody can be chosen.
        w->on_dictation_text(QStringLiteral("spoken"));
        TodoWidget other(QStringLiteral("t2"), QStringLiteral("B"), Record::array({"poured"}));
        QVERIFY(w->merge_with(&other));
        QCOMPARE(texts(w->items), (QStringList{"spoken", "poured"}));
    }

    void past_date_refused_unless_editing() {
        TodoHost host;
        auto w = make(&host, Record::array({task("old")}));
        w->assignee_combo()->setCurrentIndex(1);
        // The date field itself accepts a past day; the refusal comes when the task is added, and
        // it applies to new tasks but not to updates.
        w->due_date_edit()->setDate(today().addDays(-1));
        type_task(*w, QStringLiteral("late"));
        QCOMPARE(w->items.size(), size_t(1));
        QVERIFY(w->due_date_edit()->styleSheet().contains("rgba(255,0,0,0.3)"));
        QCOMPARE(w->date_flash_timer()->interval(), 1000);
        QMetaObject::invokeMethod(w->date_flash_timer(), "timeout");
        QVERIFY(w->due_date_edit()->styleSheet().isEmpty());
        // An assignee was chosen above, so a flash there would mean the task was refused for the
        // wrong reason.
        QVERIFY(!w->assignee_flash_timer()->isActive());

        // Today is fine.
        w->due_date_edit()->setDate(today());
        type_task(*w, QStringLiteral("now"));
        QCOMPARE(w->items.size(), size_t(2));

        // Editing accepts yesterday.
        double_click(part<ElidedLabel>(*w, 0, "task_text"));
        QVERIFY(w->in_edit_mode());
        QCOMPARE(w->task_input()->text(), QStringLiteral("old"));
        // The old text is selected as a whole, so that typing replaces it.
        QCOMPARE(w->task_input()->selectedText(), QStringLiteral("old"));
        w->assignee_combo()->setCurrentIndex(1);
        w->due_date_edit()->setDate(today().addDays(-1));
        type_task(*w, QStringLiteral("old, moved"));
        QVERIFY(!w->in_edit_mode());
        QCOMPARE(texts(w->items), (QStringList{"old, moved", "now"}));
        QCOMPARE(rec::str(w->items[0], "due_date"), today().addDays(-1).toString("MM/dd/yy"));
        QCOMPARE(rec::str(w->items[0], "assignee_name"), QStringLiteral("Ana López"));
        // After an update the creation row returns to its starting state: today's date and an
        // empty field. A past date left behind would have the next new task refused.
        QCOMPARE(w->due_date_edit()->date(), today());
        QVERIFY(w->task_input()->text().isEmpty());
    }

    void priority_kept_after_a_plain_add() {
        TodoHost host;
        auto w = make(&host);
        w->assignee_combo()->setCurrentIndex(1);
        action(w->priority_menu(), "🔴 High")->trigger();
        QCOMPARE(w->priority_button()->text(), QStringLiteral("🔴"));
        // Both tasks get 🔴 from a single choice, because a typed add does not reset the priority.
        // The two paths below do reset it to ⚪.
        type_task(*w, QStringLiteral("a"));
        type_task(*w, QStringLiteral("b"));
        QCOMPARE(rec::str(w->items[0], "priority"), QStringLiteral("🔴"));
        QCOMPARE(rec::str(w->items[1], "priority"), QStringLiteral("🔴"));
        QCOMPARE(w->selected_priority(), QStringLiteral("🔴"));
        // Reset after an update in edit mode...
        w->enter_edit_mode(0);
        action(w->priority_menu(), "🟡 Medium")->trigger();
        type_task(*w, QStringLiteral("a2"));
        QCOMPARE(rec::str(w->items[0], "priority"), QStringLiteral("🟡"));
        QCOMPARE(w->selected_priority(), QStringLiteral("⚪"));
        // ...and after a dictated task, which takes the selected one.
        action(w->priority_menu(), "🟢 Low")->trigger();
        w->on_dictation_text(QStringLiteral("  spoken  "));
        QCOMPARE(rec::str(w->items[2], "text"), QStringLiteral("spoken"));
        QCOMPARE(rec::str(w->items[2], "priority"), QStringLiteral("🟢"));
        // A dictated task takes the selected priority but neither the date in the date field nor
        // the chosen assignee. The assignee keys are absent, not empty, which is what has() tells
        // apart.
        QCOMPARE(rec::str(w->items[2], "due_date"), QString());
        QVERIFY(!rec::has(w->items[2], "assignee_id"));
        QCOMPARE(w->priority_button()->text(), QStringLiteral("⚪"));
        w->on_dictation_text(QStringLiteral("   "));
        QCOMPARE(w->items.size(), size_t(3));
    }

    void progress_lines_data() {
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << 0 << 0 << "📊 No tasks";
        // The percentage is rounded for display, halves going to the even number: 1/8 is 12.5 and
        // shows 12, 3/8 is 37.5 and shows 38. The colour goes by the exact share: yellow from 70
        // and green at 100. 139/200 is 69.5, which shows as 70% but stays red.
        QTest::newRow("2 of 3") << 2 << 3 << "🔴 2/3 completed (67%)";
        QTest::newRow("7 of 10") << 7 << 10 << "🟡 7/10 completed (70%)";
        QTest::newRow("3 of 4") << 3 << 4 << "🟡 3/4 completed (75%)";
        QTest::newRow("all") << 4 << 4 << "🟢 4/4 completed (100%)";
        QTest::newRow("half down to even") << 1 << 8 << "🔴 1/8 completed (12%)";
        QTest::newRow("half up to even") << 3 << 8 << "🔴 3/8 completed (38%)";
        QTest::newRow("rounds to 70, still red") << 139 << 200 << "🔴 139/200 completed (70%)";
        QTest::newRow("0 of 2") << 0 << 2 << "🔴 0/2 completed (0%)";
    }
    void progress_lines() {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(QString, line);
        Record items = Record::array();
        // The first done tasks are completed and the rest open, which gives exactly the ratio of
        // the table row.
        for (int i = 0; i < total; ++i)
            items.push_back(task("t", i < done));
        TodoHost host;
        auto w = make(&host, items);
        QCOMPARE(w->progress_label()->text(), line);
        // The whole line and the button beside it show in a list of the size it is made with.
        w->resize(250, 200);
        QCoreApplication::processEvents();
        QLabel* label = w->progress_label();
        // A style sheet can change the font when the widget is polished. Measuring before that
        // could use a font other than the one painted.
        label->ensurePolished();
        const QRect room = label->contentsRect();
        // The height of 10000 leaves wrapping limited by the width alone, so the result is the
        // size the wrapped text really needs. It must then fit the label's room in both
        // directions, or lines would be cut off.
        const QRect needed = QFontMetrics(label->font()).boundingRect(
            QRect(room.topLeft(), QSize(room.width(), 10000)), Qt::TextWordWrap, line);
        QVERIFY2(room.contains(needed),
                 qPrintable(QStringLiteral("needs %1x%2, has %3x%4")
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(room.width())
                                .arg(room.height())));
        QVERIFY(w->clear_button()->width() >= w->clear_button()->sizeHint().width());
        // Where there is room the line stays on one line.
        w->resize(420, 300);
        QCoreApplication::processEvents();
        QVERIFY2(label->contentsRect().width() >=
                     QFontMetrics(label->font()).boundingRect(line).width(),
                 qPrintable(QString::number(label->contentsRect().width())));
    }

    void completing_by_check_box_and_menu() {
        TodoHost host;
        auto w = make(&host, Record::array({task("a"), task("b")}));
        // Stopped so that an active timer further down can only come from the click on the check
        // box.
        w->save_timer()->stop();
        QTest::mouseClick(part<QCheckBox>(*w, 1, "task_check"), Qt::LeftButton);
        QVERIFY(todo::is_completed(w->items[1]));
        QVERIFY(part<QCheckBox>(*w, 1, "task_check")->isChecked());
        QVERIFY(part<ElidedLabel>(*w, 1, "task_text")->font().strikeOut());
        QCOMPARE(part<ElidedLabel>(*w, 1, "task_text")->palette().color(QPalette::WindowText),
                 QColor("#6b7280"));
        QCOMPARE(w->progress_label()->text(), QStringLiteral("🔴 1/2 completed (50%)"));
        QVERIFY(w->save_timer()->isActive());

        // The menu's task entries work on the current row, so the row is set before the menu is
        // built, and a new menu is built for the next row.
        w->task_list()->setCurrentRow(0);
        std::unique_ptr<QMenu> menu(w->build_list_context_menu());
        action(menu.get(), "✅ Complete")->trigger();
        QCOMPARE(w->progress_label()->text(), QStringLiteral("🟢 2/2 completed (100%)"));
        w->task_list()->setCurrentRow(1);
        menu.reset(w->build_list_context_menu());
        action(menu.get(), "⏳ Pending")->trigger();
        QVERIFY(todo::is_completed(w->items[0]) && !todo::is_completed(w->items[1]));
    }

    void actions_on_rows_while_search_hides_others() {
        ScriptedPrompts prompts;
        TodoHost host;
        auto w = make(&host, Record::array({task("apple pie"), task("banana"), task("apple juice"),
                                            task("cherry")}));
        // The leading space and the capitals are deliberate input: the search trims its text and
        // ignores case.
        QTest::keyClicks(w->search_line(), QStringLiteral(" APPLE"));
        // Typing hides rows; it does not rebuild them.
        QCOMPARE(w->task_list()->count(), 4);
        QCOMPARE(shown_rows(*w), (QStringList{"apple pie", "apple juice"}));

        // A check box toggled: the rebuild keeps only matching tasks; the right task changed.
        QTest::mouseClick(part<QCheckBox>(*w, 2, "task_check"), Qt::LeftButton);
        QVERIFY(todo::is_completed(w->items[2]));
        QVERIFY(!todo::is_completed(w->items[0]));
        QCOMPARE(w->task_list()->count(), 2);
        QCOMPARE(shown_rows(*w), (QStringList{"apple pie", "apple juice"}));

        // Double-click and delete act on the task in that row.
        double_click(part<ElidedLabel>(*w, 1, "task_text"));
        QCOMPARE(w->task_input()->text(), QStringLiteral("apple juice"));
        prompts.question_answers = {true};
        // The task being deleted is also the one in edit mode. Row 1 maps to items[2], and banana,
        // the task at index 1, must survive.
        QTest::mouseClick(part<QPushButton>(*w, 1, "task_delete"), Qt::LeftButton);
        QCOMPARE(prompts.asked.last().text, QStringLiteral("Delete: 'apple juice'?"));
        QCOMPARE(texts(w->items), (QStringList{"apple pie", "banana", "cherry"}));
        QCOMPARE(shown_rows(*w), QStringList{"apple pie"});

        // The Delete key on the current row.
        w->task_list()->setCurrentRow(0);
        prompts.question_answers = {true};
        QTest::keyClick(w->task_list(), Qt::Key_Delete);
        QCOMPARE(texts(w->items), (QStringList{"banana", "cherry"}));
    }

    void long_list_rows_follow_the_scroll() {
        TodoHost host;
        Record many = Record::array();
        for (int i = 0; i < 300; ++i)
            many.push_back(task(qPrintable(QStringLiteral("task %1").arg(i))));
        auto w = make(&host, many);
        w->resize(300, 400);
        QCOMPARE(row_text(*w, 0), QStringLiteral("task 0"));
        // The list item exists but has no widget, because row widgets are kept for the part in
        // view. That keeps a long list cheap, and it is why row() needs the row scrolled into
        // view.
        QVERIFY(!w->row_widget(299));
        w->task_list()->scrollToBottom();
        QCOMPARE(row_text(*w, 299), QStringLiteral("task 299"));
        QTest::mouseClick(part<QCheckBox>(*w, 299, "task_check"), Qt::LeftButton);
        QVERIFY(todo::is_completed(w->items[299]));
        // 1 of 300 is about 0.33 percent and rounds to 0, yet the count still shows that one task
        // is done.
        QCOMPARE(w->progress_label()->text(), QStringLiteral("🔴 1/300 completed (0%)"));
        // Filtering binds the rows in view to the rows left.
        QTest::keyClicks(w->search_line(), QStringLiteral("task 29"));
        // The 11 matches are "task 29" and "task 290" to "task 299".
        QCOMPARE(shown_rows(*w).size(), 11);
        // Rows hidden by typing keep their numbers, so task 299 is still row 299. The check boxes
        // of 298 and 299 are compared next, because a reused row widget that kept its old state
        // would show the tick on the wrong task.
        QCOMPARE(row_text(*w, 299), QStringLiteral("task 299"));
        QVERIFY(part<QCheckBox>(*w, 299, "task_check")->isChecked());
        QVERIFY(!part<QCheckBox>(*w, 298, "task_check")->isChecked());
        w->task_list()->scrollToTop();
        // Rows 29 and 290 are now neighbours in view, with 260 hidden rows between them. The last
        // match is out of view again and has lost its widget.
        QCOMPARE(row_text(*w, 29), QStringLiteral("task 29"));
        QCOMPARE(row_text(*w, 290), QStringLiteral("task 290"));
        QVERIFY(!w->row_widget(299));
    }

    void filter_reads_every_label_of_a_row() {
        TodoHost host;
        Record t = task("report");
        t["assignee_id"] = "u1";
        t["assignee_name"] = "Zoe Quinn";
        Record calendar = task("meeting");
        // The marker is followed by more text, so a calendar task must be recognised by its marker
        // and not by comparing the whole note.
        calendar["notes"] = "[CALENDAR_EVENT]\nroom 4";
        Record high = task("call");
        high["priority"] = "🔴";
        auto w = make(&host, Record::array({t, calendar, high, task("other")}));
        // Matches the initials label "ZQ", which appears nowhere in the task text. The next two
        // searches find the calendar mark in the displayed text and the emoji in the priority
        // label.
        w->filter_items(QStringLiteral("zq"));
        QCOMPARE(shown_rows(*w), QStringList{"report"});
        w->filter_items(QStringLiteral("📅"));
        QCOMPARE(shown_rows(*w), QStringList{"📅 meeting"});
        w->filter_items(QStringLiteral("🔴"));
        QCOMPARE(shown_rows(*w), QStringList{"call"});
        w->filter_items(QStringLiteral("  "));
        QCOMPARE(shown_rows(*w).size(), 4);
    }

    void rows_show_text_and_tooltip_plainly() {
        FakeClock clock;
        TodoHost host;
        // The converted date is a temporary string; its c_str() stays valid until the end of this
        // statement, by which time task() has copied the text.
        Record markup = task("<b>bold</b> & <i>more</i>", false,
                             rec::s(today().addDays(2).toString("MM/dd/yy")).c_str());
        markup["assignee_id"] = "u1";
        markup["assignee_name"] = "<i>Eve</i>";
        Record calendar = task("Dentist");
        calendar["notes"] = "[CALENDAR_EVENT]";
        calendar["due_date"] = rec::s(today().toString("yyyy-MM-dd"));
        auto w = make(&host, Record::array({markup, calendar}));
        QCOMPARE(row_text(*w, 0), QStringLiteral("<b>bold</b> & <i>more</i>"));
        // A QLabel left on automatic detection would render a text that looks like markup. With
        // plain text format the tags show as the user typed them.
        QCOMPARE(part<ElidedLabel>(*w, 0, "task_text")->textFormat(), Qt::PlainText);
        QCOMPARE(seen(part<ElidedLabel>(*w, 0, "task_text")->toolTip()),
                 QStringLiteral("<b>bold</b> & <i>more</i>"));
        QCOMPARE(seen(part<QLabel>(*w, 0, "task_initials")->toolTip()),
                 QStringLiteral("Assigned to: <i>Eve</i>"));
        // Initials are the first letters of the words. This name is one word starting with "<", so
        // that character is the result, and it too must not be read as markup.
        QCOMPARE(part<QLabel>(*w, 0, "task_initials")->text(), QStringLiteral("<"));
        QCOMPARE(part<QLabel>(*w, 0, "task_initials")->textFormat(), Qt::PlainText);
        const QString created = rec::str(markup, "created");
        QCOMPARE(seen(row(*w, 0)->toolTip()),
                 QStringLiteral("📝 <b>bold</b> & <i>more</i>\n🕐 Created: ") + created +
                     QStringLiteral("\n🎯 Priority: No priority\n📅 Due Date: ") +
                     today().addDays(2).toString("MM/dd/yy") +
                     QStringLiteral("\n🔔 Status: 📅 DUE IN 2 DAYS\n✅ Completed: No"));

        QCOMPARE(row_text(*w, 1), QStringLiteral("📅 Dentist"));
        auto* dentist = part<ElidedLabel>(*w, 1, "task_text");
        QVERIFY(dentist->font().bold());
        QCOMPARE(dentist->palette().color(QPalette::WindowText), QColor("#ea580c"));
        QVERIFY(seen(row(*w, 1)->toolTip()).contains("🔔 Status: ⏰ DUE TODAY"));
        // The label exists in each row and is hidden when the task has no assignee, so it is
        // checked for being hidden, not for being absent.
        QVERIFY(row(*w, 1)->findChild<QLabel*>("task_initials")->isHidden());
    }

    void due_status_lines_data() {
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("status");
        QTest::newRow("overdue") << -3 << "⚠️ OVERDUE BY 3 DAYS";
        QTest::newRow("today") << 0 << "⏰ DUE TODAY";
        QTest::newRow("tomorrow") << 1 << "📅 DUE TOMORROW";
        QTest::newRow("later") << 12 << "📅 DUE IN 12 DAYS";
    }
    void due_status_lines() {
        QFETCH(int, days);
        QFETCH(QString, status);
        // The reference day is passed in, so the lines do not depend on any clock. From here, -3
        // gives 02/26/26 and 12 gives 03/13/26.
        const QDate base(2026, 3, 1);
        const QString due = base.addDays(days).toString("MM/dd/yy");
        // The task is completed, which shows that the due status is written for finished tasks as
        // well. Matching from the line break before it to the next line pins the whole status
        // line.
        const QString tip = todo::task_tooltip(task("x", true, rec::s(due).c_str()), base);
        QVERIFY2(tip.contains(QStringLiteral("\n🔔 Status: ") + status + "\n✅ Completed: Yes"),
                 qPrintable(tip));
    }

    void due_dates_read_in_both_forms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("day");
        QTest::newRow("short") << "03/04/26" << QDate(2026, 3, 4);
        // Two-digit years belong to the 2000s, while Qt by default reads them as 19yy. Adding a
        // century afterwards is not enough for this row: 1900 was no leap year, so 02/29/00 would
        // already have failed to parse.
        QTest::newRow("leap day 2000") << "02/29/00" << QDate(2000, 2, 29);
        QTest::newRow("last year") << "12/31/99" << QDate(2099, 12, 31);
        QTest::newRow("calendar") << "2026-03-04" << QDate(2026, 3, 4);
        QTest::newRow("no day") << "02/30/26" << QDate();
        QTest::newRow("garbage") << "soon" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void due_dates_read_in_both_forms() {
        QFETCH(QString, text);
        QFETCH(QDate, day);
        const auto parsed = todo::parse_due_date(text);
        // A text that is no date gives an empty optional, which value_or() turns into the invalid
        // QDate that the table rows expect.
        QCOMPARE(parsed.value_or(QDate()), day);
    }

    void stored_due_dates_written_back_unchanged() {
        TodoHost host;
        auto w =
            make(&host, Record::array({task("a", false, "02/29/00"), task("b", false, "2026-03-04"),
                                       task("c", false, "someday")}));
        w->assignee_combo()->setCurrentIndex(1);
        w->due_date_edit()->setDate(today().addDays(1));
        // Adding a task makes the widget handle the whole list again. The three stored dates must
        // come through as they were, in either form, and even the one that cannot be read.
        type_task(*w, QStringLiteral("new"));
        const Record items = w->get_widget_data()["items"];
        QCOMPARE(rec::str(items[0], "due_date"), QStringLiteral("02/29/00"));
        QCOMPARE(rec::str(items[1], "due_date"), QStringLiteral("2026-03-04"));
        QCOMPARE(rec::str(items[2], "due_date"), QStringLiteral("someday"));
        // Edit mode takes the day of either form.
        w->enter_edit_mode(1);
        QCOMPARE(w->due_date_edit()->date(), QDate(2026, 3, 4));
        w->enter_edit_mode(0);
        QCOMPARE(w->due_date_edit()->date(), QDate(2000, 2, 29));
    }

    void edit_mode_follows_its_task() {
        TodoHost host;
        auto w = make(&host, Record::array({task("first"), task("second"), task("third")}));
        const QString second_id = rec::str(w->items[1], "id");
        w->enter_edit_mode(1);
        // Another task removed before the update: the edit still lands on "second".
        QVERIFY(w->delete_item_by_id(rec::str(w->items[0], "id")));
        w->assignee_combo()->setCurrentIndex(1);
        type_task(*w, QStringLiteral("second, edited"));
        QCOMPARE(texts(w->items), (QStringList{"second, edited", "third"}));
        QCOMPARE(rec::str(w->items[0], "id"), second_id);

        // The edited task itself removed: edit mode ends and no task changes.
        w->enter_edit_mode(1);
        const Record before = w->items;
        QVERIFY(w->delete_item_by_id(rec::str(w->items[1], "id")));
        w->assignee_combo()->setCurrentIndex(1);
        type_task(*w, QStringLiteral("edited, but gone"));
        QVERIFY(!w->in_edit_mode());
        QCOMPARE(texts(w->items), QStringList{"second, edited"});
        // The update found no task to write to, so no task is added in its place and the typed
        // text is left in the field.
        QCOMPARE(w->task_input()->text(), QStringLiteral("edited, but gone"));
        // Selection changes do not end edit mode; the assignee of the task is selected again.
        Record assigned = task("mine");
        assigned["assignee_id"] = "u1";
        assigned["assignee_name"] = "Ana López";
        w->items.push_back(assigned);
        // items was changed directly, which the rows do not notice on their own; they are rebuilt
        // here before the new index is used.
        w->update_items_display();
        // Set to "Select User" first, so that index 1 below can only come from the task's stored
        // assignee.
        w->assignee_combo()->setCurrentIndex(0);
        w->enter_edit_mode(1);
        QCOMPARE(w->assignee_combo()->currentIndex(), 1);
        w->task_list()->setCurrentRow(0);
        QVERIFY(w->in_edit_mode());
        w->items.push_back(task("nobody's"));
        w->update_items_display();
        // The task has no assignee, so the selection goes back to 0 instead of keeping the one
        // from the task edited before.
        w->enter_edit_mode(2);
        QCOMPARE(w->assignee_combo()->currentIndex(), 0);
    }

    void deleting_asks_first() {
        ScriptedPrompts prompts;
        TodoHost host;
        auto w = make(&host, Record::array({task("keep"), task("drop")}));
        // No answer is scripted, which counts as No: the question is asked, and the task stays.
        // Answers are set right before each question that should get a Yes.
        QTest::mouseClick(part<QPushButton>(*w, 1, "task_delete"), Qt::LeftButton);
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].kind, QStringLiteral("question"));
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Delete Task"));
        QCOMPARE(w->items.size(), size_t(2)); // No
        w->task_list()->setCurrentRow(1);
        std::unique_ptr<QMenu> menu(w->build_list_context_menu());
        prompts.question_answers = {true};
        action(menu.get(), "🗑️ Delete")->trigger();
        QCOMPARE(texts(w->items), QStringList{"keep"});
        // Delete in the widget while a row is current.
        w->task_list()->setCurrentRow(0);
        prompts.question_answers = {true};
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        // The key goes to the widget itself, not to the list as in the search test, so this covers
        // the widget's own handling of Delete.
        QApplication::sendEvent(w.get(), &del);
        QVERIFY(w->items.empty());
        QCOMPARE(w->progress_label()->text(), QStringLiteral("📊 No tasks"));
    }

    void clearing_completed() {
        ScriptedPrompts prompts;
        TodoHost host;
        auto w = make(&host, Record::array({task("a"), task("b")}));
        // With nothing completed there is just a notice and no question, so a scripted answer is
        // not used up.
        QTest::mouseClick(w->clear_button(), Qt::LeftButton);
        QCOMPARE(prompts.asked.last().kind, QStringLiteral("information"));
        QCOMPARE(prompts.asked.last().title, QStringLiteral("Information"));
        QCOMPARE(prompts.asked.last().text, QStringLiteral("No completed tasks."));
        w->set_widget_data(
            Record{{"is_widget", true}, {"items", {task("a", true), task("b"), task("c", true)}}});
        QTest::mouseClick(w->clear_button(), Qt::LeftButton);
        QCOMPARE(prompts.asked.last().title, QStringLiteral("Clear Completed"));
        QCOMPARE(prompts.asked.last().text, QStringLiteral("Delete 2 completed task(s)?"));
        QCOMPARE(w->items.size(), size_t(3));
        prompts.question_answers = {true};
        // The earlier click got no scripted answer and left the three tasks alone; with a Yes the
        // same button removes the two completed ones and keeps the order of the rest.
        QTest::mouseClick(w->clear_button(), Qt::LeftButton);
        QCOMPARE(texts(w->items), QStringList{"b"});
        QCOMPARE(shown_rows(*w), QStringList{"b"});
    }

    void list_menu_and_task_editor() {
        TodoHost host;
        auto w = make(&host, Record::array({task("a"), task("b")}));
        std::unique_ptr<QMenu> menu(w->build_list_context_menu());
        QCOMPARE(action_texts(menu.get()),
                 (QStringList{"✏️ Edit", "🗑️ Delete", "-", "✅ Complete", "⏳ Pending", "-",
                              "🔊 Read Aloud", "🎤 Voice Dictation"}));
        for (const char* entry : {"✏️ Edit", "🗑️ Delete", "✅ Complete", "⏳ Pending"})
            QVERIFY(!action(menu.get(), entry)->isEnabled());
        QVERIFY(action(menu.get(), "🔊 Read Aloud")->isEnabled());

        // The click lands on a label inside the row, not on the list, and still has to make the
        // row current and selected, since the menu's task entries depend on it.
        QTest::mouseClick(part<ElidedLabel>(*w, 1, "task_text"), Qt::LeftButton);
        QCOMPARE(w->task_list()->currentRow(), 1);
        QVERIFY(w->task_list()->item(1)->isSelected());
        menu.reset(w->build_list_context_menu());
        QVERIFY(action(menu.get(), "✏️ Edit")->isEnabled());
        action(menu.get(), "✏️ Edit")->trigger();
        // trigger() has returned while the dialog is still visible, so the editor is modal without
        // blocking the caller. That is what allows a test to fill in its fields and then accept or
        // reject it.
        QDialog* editor = w->task_editor();
        QVERIFY(editor && editor->isVisible() && editor->isModal());
        QCOMPARE(editor->windowTitle(), QStringLiteral("✏️ Edit Task"));
        QCOMPARE(editor->size(), QSize(400, 300));
        auto* text = editor->findChild<QLineEdit*>("task_text_field");
        auto* notes = editor->findChild<QPlainTextEdit*>("task_notes_field");
        QCOMPARE(text->text(), QStringLiteral("b"));
        text->setText(QStringLiteral("  b, renamed "));
        // Both fields are trimmed when the dialog is accepted, line breaks around the notes
        // included.
        notes->setPlainText(QStringLiteral("\n call first \n"));
        QTest::mouseClick(editor->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
        QCOMPARE(rec::str(w->items[1], "text"), QStringLiteral("b, renamed"));
        QCOMPARE(rec::str(w->items[1], "notes"), QStringLiteral("call first"));
        QCOMPARE(row_text(*w, 1), QStringLiteral("b, renamed"));

        // Cancel changes nothing; an empty text is accepted.
        w->open_task_editor(0);
        w->task_editor()->findChild<QLineEdit*>("task_text_field")->setText("zzz");
        w->task_editor()->reject();
        QCOMPARE(rec::str(w->items[0], "text"), QStringLiteral("a"));
        w->open_task_editor(0);
        w->task_editor()->findChild<QLineEdit*>("task_text_field")->clear();
        w->task_editor()->accept();
        QCOMPARE(rec::str(w->items[0], "text"), QString());
    }

    void text_content_and_delete_by_id() {
        TodoHost host;
        auto w = make(&host);
        QCOMPARE(w->get_text_content(), QStringLiteral("No tasks in the list"));
        w->set_widget_data(Record{{"is_widget", true}, {"items", {task("a", true), task("b")}}});
        QCOMPARE(w->get_text_content(), QStringLiteral("a, completed. b, pending"));
        // Setting the data may have started the save timer. Stopped here, it shows that a deletion
        // that finds nothing schedules no save, while a real one does.
        w->save_timer()->stop();
        QVERIFY(!w->delete_item_by_id(QStringLiteral("nope")));
        QVERIFY(!w->save_timer()->isActive());
        QVERIFY(w->delete_item_by_id(rec::str(w->items[0], "id")));
        QCOMPARE(texts(w->items), QStringList{"b"});
        QCOMPARE(w->task_list()->count(), 1);
        QVERIFY(w->save_timer()->isActive());
    }

    void title_double_click_starts_editing() {
        TodoHost host;
        auto w = make(&host);
        QVERIFY(w->title_edit()->isReadOnly());
        QTest::mouseDClick(w->title_edit(), Qt::LeftButton);
        QVERIFY(!w->title_edit()->isReadOnly());
    }

    void merge_rules() {
        TodoHost host;
        auto w = make(&host);
        TodoWidget other(QStringLiteral("t2"), QStringLiteral("B"));
        // A different object with the id that make() uses. It is refused like the widget itself,
        // so the check compares ids and not just addresses.
        TodoWidget same_id(QStringLiteral("t1"), QStringLiteral("C"));
        WidgetInit note_init;
        // This flag is what separates an accepted note from the plain widget below, which is
        // refused.
        note_init.is_postit = true;
        NoteLike note(note_init);
        TestWidget plain{WidgetInit{}};
        QVERIFY(w->can_merge_with(&other));
        QVERIFY(w->can_merge_with(&note));
        QVERIFY(!w->can_merge_with(w.get()));
        QVERIFY(!w->can_merge_with(&same_id));
        QVERIFY(!w->can_merge_with(&plain));
        QVERIFY(!w->can_merge_with(nullptr));
        QVERIFY(!w->merge_with(&plain));
        QVERIFY(!w->merge_with(w.get()));
    }

    void list_poured_into_list() {
        FakeClock clock;
        TodoHost host;
        auto target = make(&host, Record::array({task("mine")}));
        Record full = task("full", true, "03/04/26");
        full["priority"] = "🔴";
        full["notes"] = "n";
        full["assignee_id"] = "u1";
        full["assignee_name"] = "Ana";
        // Has nothing but a text, so the merge must supply the rest: the current time as creation
        // time, not completed, no priority, and empty date and notes.
        const Record sparse{{"text", "sparse"}};
        TodoWidget source(QStringLiteral("t2"), QStringLiteral("B"), Record::array({full, sparse}));
        target->save_timer()->stop();
        QVERIFY(target->merge_with(&source));
        QCOMPARE(texts(target->items), (QStringList{"mine", "full", "sparse"}));
        // These references point into the target's items and stay valid because nothing below adds
        // or removes a task.
        const Record& a = target->items[1];
        const Record& b = target->items[2];
        // A merged task gets a new id, so it cannot clash with the source's copy, which still
        // exists. The assignee is left behind; creation time, completion, priority, date and notes
        // are carried over.
        QVERIFY(rec::str(a, "id").startsWith("merged_"));
        QVERIFY(rec::str(a, "id") != rec::str(full, "id"));
        QVERIFY(!rec::has(a, "assignee_id") && !rec::has(a, "assignee_name"));
        QCOMPARE(rec::str(a, "created"), rec::str(full, "created"));
        QVERIFY(todo::is_completed(a));
        QCOMPARE(rec::str(a, "priority"), QStringLiteral("🔴"));
        QCOMPARE(rec::str(a, "due_date"), QStringLiteral("03/04/26"));
        QCOMPARE(rec::str(a, "notes"), QStringLiteral("n"));
        QCOMPARE(rec::str(b, "created"), clock.now().toString("yyyy-MM-dd HH:mm"));
        QVERIFY(!todo::is_completed(b));
        QCOMPARE(rec::str(b, "priority"), QStringLiteral("⚪"));
        QCOMPARE(rec::str(b, "due_date"), QString());
        QCOMPARE(rec::str(b, "notes"), QString());
        QCOMPARE(target->task_list()->count(), 3);
        QCOMPARE(target->progress_label()->text(), QStringLiteral("🔴 1/3 completed (33%)"));
        QVERIFY(target->save_timer()->isActive());
        // The tasks were copied: the source list still has its two.
        QCOMPARE(source.items.size(), size_t(2));
    }

    void list_written_into_note_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // Text already in the note is followed by a heading between blank lines. A note with
        // nothing but white space is replaced by the numbered lines alone. Completed tasks get a ✓
        // after their number, and markup in a task stays literal text.
        QTest::newRow("with text")
            << "Hello"
            << "Hello\n\n--- Todo List ---\n\n1. ✓ first <b>done</b>\n2. second";
        QTest::newRow("blank") << "  \n "
                               << "1. ✓ first <b>done</b>\n2. second";
    }
    void list_written_into_note() {
        QFETCH(QString, before);
        QFETCH(QString, after);
        TodoHost host;
        auto w = make(&host, Record::array({task("first <b>done</b>", true), task("second")}));
        WidgetInit init;
        init.is_postit = true;
        NoteLike note(init);
        note.widget_id = QStringLiteral("n1");
        note.text_edit->setPlainText(before);
        // Makes the existing text bold, so that a merge that rewrote the note as plain text would
        // be noticed.
        QTextCursor bold(note.text_edit->document());
        bold.select(QTextCursor::Document);
        QTextCharFormat heavy;
        heavy.setFontWeight(QFont::Bold);
        bold.mergeCharFormat(heavy);
        note.save_timer()->stop();
        const Record items_before = w->items;

        // False does not mean that nothing happened: the lines are in the note and its save is
        // pending, but the tasks stay in this list. Merging another list into this one returns
        // true.
        QVERIFY(!w->merge_with(&note));
        QCOMPARE(note.text_edit->toPlainText(), after);
        QVERIFY(note.save_timer()->isActive());
        QCOMPARE(w->items, items_before);
        if (!before.trimmed().isEmpty()) {
            // The earlier content keeps its formatting; the list does not take a picture's or
            // a link's format.
            QTextCursor first(note.text_edit->document());
            // charFormat() describes the character before the cursor, so the cursor has to step
            // over the first letter to read that letter's format.
            first.movePosition(QTextCursor::NextCharacter);
            QCOMPARE(first.charFormat().fontWeight(), int(QFont::Bold));
        }
        // A second drop writes the list again.
        QVERIFY(!w->merge_with(&note));
        QCOMPARE(note.text_edit->toPlainText().count("2. second"), 2);
    }

    void note_ending_in_a_picture_gets_plain_lines() {
        TodoHost host;
        auto w = make(&host, Record::array({task("a")}));
        WidgetInit init;
        init.is_postit = true;
        NoteLike note(init);
        note.widget_id = QStringLiteral("n1");
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        note.text_edit->document()->addResource(QTextDocument::ImageResource, QUrl("image_1"),
                                                image);
        QTextCursor cursor(note.text_edit->document());
        cursor.insertText(QStringLiteral("pic "));
        QTextImageFormat picture;
        picture.setName(QStringLiteral("image_1"));
        // The note now ends in a picture, so the position where the list is appended carries the
        // picture's format.
        cursor.insertImage(picture);
        w->merge_with(&note);
        // Inserted text takes on the format before it unless told otherwise. A count of one shows
        // that the picture is still there and that its name did not spread to the new lines.
        QVERIFY(note.text_edit->toHtml().count("image_1") == 1);
        QVERIFY(note.text_edit->toPlainText().endsWith("--- Todo List ---\n\n1. a"));
    }

    void view_only_list_changes_nothing() {
        ScriptedPrompts prompts;
        TodoHost host;
        Record data{{"is_widget", true},
                    {"_sync_permission", "view"},
                    {"items", {task("a"), task("b", true)}}};
        TodoWidget w(QStringLiteral("t1"), QStringLiteral("L"), std::nullopt, std::nullopt, &host,
                     QStringLiteral("#dcfce7"), data);
        const Record before = w.items;
        QVERIFY(!w.task_input()->isEnabled());
        QCOMPARE(w.task_input()->placeholderText(), QStringLiteral("🔒 Read Only"));

        // A QCheckBox flips itself when clicked, so refusing the change is not enough: the box
        // must also show the unchanged state afterwards.
        QTest::mouseClick(part<QCheckBox>(w, 0, "task_check"), Qt::LeftButton);
        QVERIFY(!part<QCheckBox>(w, 0, "task_check")->isChecked());
        // Three Yes answers are ready, so a question that slipped through would really change the
        // list. That none was asked is checked at the end: the permission comes before the prompt.
        prompts.question_answers = {true, true, true};
        QTest::mouseClick(part<QPushButton>(w, 0, "task_delete"), Qt::LeftButton);
        QTest::mouseClick(w.clear_button(), Qt::LeftButton);
        w.task_list()->setCurrentRow(0);
        std::unique_ptr<QMenu> menu(w.build_list_context_menu());
        for (const char* entry : {"✅ Complete", "⏳ Pending", "🗑️ Delete", "✏️ Edit"})
            action(menu.get(), entry)->trigger();
        QVERIFY(!w.task_editor());
        double_click(part<ElidedLabel>(w, 1, "task_text"));
        QVERIFY(!w.in_edit_mode());
        w.assignee_combo()->setCurrentIndex(1);
        w.add_item();
        w.on_dictation_text(QStringLiteral("spoken"));
        // Deleting by id, like dictation and merging, does not go through the disabled controls,
        // so these calls have to check the permission themselves.
        QVERIFY(!w.delete_item_by_id(rec::str(before[0], "id")));
        TodoWidget source(QStringLiteral("t2"), QStringLiteral("B"), Record::array({"x"}));
        QVERIFY(!w.merge_with(&source));
        QCOMPARE(w.items, before);
        QVERIFY(prompts.asked.isEmpty());
        // The title cannot be edited either.
        QTest::mouseDClick(w.title_edit(), Qt::LeftButton);
        QVERIFY(w.title_edit()->isReadOnly());
    }

    void elided_label_cuts_at_the_right() {
        ElidedLabel label(QStringLiteral("A rather long task text that does not fit"));
        // With this policy the label's text does not influence the layout's width, so a long task
        // cannot push the row wider; it is cut instead.
        QCOMPARE(label.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
        label.resize(60, 20);
        QVERIFY(label.elided_text().endsWith(QChar(0x2026)));
        // text() keeps the full string while just the painted form is shortened. row_text()
        // depends on this and returns whole texts however narrow the list is.
        QVERIFY(label.elided_text().size() < label.text().size());
        label.resize(2000, 20);
        QCOMPARE(label.elided_text(), label.text());
    }

    void built_by_the_controller() {
        ScriptedPrompts prompts;
        const QString file = env.file(QStringLiteral("ctl/templates_guest.json"));
        // Here the real controller is the host and writes to the given file. It is held by pointer
        // so that the test can destroy it at a chosen moment.
        auto app = std::make_unique<MainApp>(QVariantMap{{"id", "7"}, {"nombre", "Ana"}}, file);
        auto* made = qobject_cast<TodoWidget*>(app->create_todo());
        QVERIFY(made);
        QCOMPARE(made->get_title(), QStringLiteral("✅ To-Do List"));
        QCOMPARE(made->size(), QSize(250, 200));
        QCOMPARE(made->assignee_combo()->itemText(1), QStringLiteral("👤 Ana (Me)"));
        made->assignee_combo()->setCurrentIndex(1);
        QTest::keyClicks(made->task_input(), QStringLiteral("from the menu"));
        QTest::keyClick(made->task_input(), Qt::Key_Return);
        made->save_timer()->stop();
        made->trigger_save();
        // The file is read right after trigger_save(), so the controller must have written it
        // before that call returns.
        const Record saved = read_json_file(file)["basic"]["widgets"][0];
        QCOMPARE(rec::str(saved, "type"), QStringLiteral("todo"));
        QCOMPARE(texts(saved["items"]), QStringList{"from the menu"});

        // From records: the alias, and a record without "items" gets the two starter tasks.
        Record by_alias{{"id", "a1"}, {"type", "todowidget"}, {"title", "Alias"}};
        auto* alias = qobject_cast<TodoWidget*>(app->create_widget_from_data(by_alias));
        QVERIFY(alias);
        QCOMPARE(texts(alias->items), (QStringList{"Task 1", "Task 2"}));
        QCOMPARE(alias->pos(), QPoint(130, 130));
        // The item is a bare string, so this also shows that older lists are turned into task
        // records on the way through the controller, while position and size are restored from the
        // record.
        Record stored{{"id", "a2"},
                      {"type", "todo"},
                      {"is_widget", true},
                      {"title", "Stored"},
                      {"items", {"legacy"}},
                      {"position", {{"x", 300}, {"y", 310}}},
                      {"size", {{"width", 320}, {"height", 330}}}};
        auto* restored = qobject_cast<TodoWidget*>(app->create_widget_from_data(stored));
        QVERIFY(restored);
        QCOMPARE(restored->get_title(), QStringLiteral("Stored"));
        QCOMPARE(restored->geometry(), QRect(300, 310, 320, 330));
        QCOMPARE(texts(restored->items), QStringList{"legacy"});
        QVERIFY(rec::str(restored->items[0], "id").startsWith("item_"));
        // Destroys the controller while the scripted prompts still exist, then handles the events
        // posted during the teardown before the test ends.
        app.reset();
        QCoreApplication::processEvents();
    }
};

// Creates the application object and runs the slots. The moc output is included below because
// classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(TestTodo)
#include "test_todo.moc"
