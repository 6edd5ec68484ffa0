/*
 * Checks what happens when one widget is dropped on another: whether a merge is offered, how the
 * question reads, where text and pictures end up, and in which order the changes are stored. Most
 * tests let a MainApp with its own template file create the widgets and then drag them with
 * synthetic mouse events; one uses a recording host instead, to see the sequence of writes. The
 * merge question is answered from the prompt script, so an answer must be queued before the drag
 * that needs it. A merged widget is deleted through the event loop, which is why tests flush
 * pending deletions before they check that it is gone.
 */
#include "app/main_app.h"
#include "app/widget_factory.h"
#include "fake_host.h"
#include "menu/template_store.h"
#include "scripted_prompts.h"
#include "test_env.h"
#include "test_widget.h"
#include "widgets/note/note_content.h"
#include "widgets/note/post_it_widget.h"
#include "widgets/todo/todo_tasks.h"
#include "widgets/todo/todo_widget.h"

#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

namespace {

// Also the fixed distance between pointer and window while dragging: a widget at (100, 600) is
// pressed at (160, 620), and its top-left is always the pointer minus this offset.
constexpr QPoint kGrab{60, 20}; // on the title, where a person grabs a widget

// A window that takes dropped notes without being a widget, as the teleprompter does.
class NoteTaker : public QWidget {
    Q_OBJECT
public:
    // The window has no frame, so its geometry is exactly the rectangle given here, the same one
    // merge_table() uses for its other targets. It shows itself because no app does that for it.
    NoteTaker() {
        setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
        setGeometry(1000, 300, 300, 200);
        show();
    }
    // Q_INVOKABLE makes these methods callable by name through the meta-object system, as this
    // class does not inherit them from BaseWidget. A null pointer is answered with false.
    Q_INVOKABLE bool can_merge_with(BaseWidget* other) { return other && other->is_postit; }
    // Copies the text and sends the note back to where its drag began. The note itself is neither
    // emptied nor closed, although the answer is true.
    Q_INVOKABLE bool merge_with(BaseWidget* note) {
        taken << note->get_text_content();
        note->move(note->drag_start_position);
        return true;
    }
    // Counted rather than kept as a flag, so that a test can tell one highlight from one repeated
    // on every move.
    Q_INVOKABLE void highlight_as_merge_target() { ++highlights; }
    Q_INVOKABLE void unhighlight_as_merge_target() { ++unhighlights; }

    QStringList taken;
    int highlights = 0;
    int unhighlights = 0;
};

// Records, in order, what the merge writes and removes.
class RecordingHost : public FakeHost {
public:
    QStringList log;
    // The base class still gets the record; the log then notes whether its content already carries
    // the dragged text. An entry reads "update t +dragged" or just "update t".
    void update_widget_data(const QString& id, const Record& data) override {
        FakeHost::update_widget_data(id, data);
        const bool carries = rec::str(data, "content").contains(QLatin1String("Dragged note"));
        log << QStringLiteral("update ") + id + (carries ? QStringLiteral(" +dragged") : QString());
    }
    // Only logged and reported as done; nothing is passed on to FakeHost.
    bool remove_widget_from_data(const QString& id) override {
        log << QStringLiteral("remove ") + id;
        return true;
    }
    bool save_templates() override {
        log << QStringLiteral("save");
        return true;
    }
};

// What a person reads in a widget: a note's text, a list's tasks.
QString seen(QWidget* w) {
    // A list is a BaseWidget too, so this test must come before the general one below, which would
    // look for a text edit instead of tasks.
    if (auto* list = qobject_cast<TodoWidget*>(w)) {
        QStringList out;
        for (const Record& t : list->items)
            out << rec::str(t, "text");
        return out.join(QLatin1Char('|'));
    }
    if (auto* taker = qobject_cast<NoteTaker*>(w))
        return taker->taken.join(QLatin1Char('|'));
    // A widget without a text edit reads as an empty string, which is what the plain widgets in
    // merge_table() expect.
    if (auto* base = qobject_cast<BaseWidget*>(w))
        return base->text_edit ? base->text_edit->toPlainText() : QString();
    return {};
}

// Looks through all templates, because one widget record can be kept in several. Entries that are
// not objects or have no widgets array are skipped, not treated as errors.
bool any_template_holds(const Record& templates, const QString& id) {
    for (const auto& [tid, tmpl] : templates.items())
        if (tmpl.is_object() && tmpl.contains("widgets") && tmpl["widgets"].is_array())
            for (const Record& r : tmpl["widgets"])
                if (rec::str(r, "id") == id)
                    return true;
    return false;
}

// Returns a copy of the first match in template order, so changing it leaves the store alone. An
// unknown id gives an empty Record.
Record record_in(const Record& templates, const QString& id) {
    for (const auto& [tid, tmpl] : templates.items())
        if (tmpl.is_object() && tmpl.contains("widgets") && tmpl["widgets"].is_array())
            for (const Record& r : tmpl["widgets"])
                if (rec::str(r, "id") == id)
                    return r;
    return {};
}

// One colour fills the whole picture, so a single pixel is enough to tell later which picture it
// is.
QImage picture(QColor color, QSize size = {40, 30}) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Puts a picture resource into the note's document at the end of its text.
void insert_picture(BaseWidget* note, const QString& name, const QImage& image) {
    // The resource and the image format below must use the same name: the text stores only the
    // name, and the document looks the picture up by it.
    note->text_edit->document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(image.width());
    format.setHeight(image.height());
    QTextCursor cursor(note->text_edit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertImage(format);
}

// Reads back the QImage stored under the name; a resource that cannot be converted to one gives a
// null image.
QImage resource_image(BaseWidget* note, const QString& name) {
    return note->text_edit->document()
        ->resource(QTextDocument::ImageResource, QUrl(name))
        .value<QImage>();
}

} // namespace

class TestMerge : public QObject {
    Q_OBJECT
    TestEnvironment env;
    std::unique_ptr<ScriptedPrompts> script;
    std::unique_ptr<MainApp> app;
    // Path of the current app's template file. Tests read it back to see what was really saved,
    // apart from what the app holds in memory.
    QString file;
    // Counts the apps started, so that each gets its own folder: m1, m2 and so on. No test reads
    // templates that another one left behind.
    int n_ = 0;

    MainApp& fresh() {
        // The old app goes first, and events it has posted are delivered before the next one
        // exists.
        app.reset();
        QCoreApplication::processEvents();
        file = env.file(QStringLiteral("m%1/templates_guest.json").arg(++n_));
        app = std::make_unique<MainApp>(QVariantMap{{"id", "7"}, {"nombre", "Ana"}}, file);
        return *app;
    }

    static void place(BaseWidget* w, QRect geometry) {
        w->toggle_pin(false);
        w->setGeometry(geometry);
        // A drag needs the native window behind windowHandle(), so the widget must be on screen
        // first. A timeout only gives a warning, and the test goes on.
        if (!QTest::qWaitForWindowExposed(w))
            qWarning("window not exposed");
        // The new geometry may have started a delayed save, which would otherwise write in the
        // middle of a test. Not every widget has this timer.
        if (w->resize_save_timer())
            w->resize_save_timer()->stop();
    }

    // Creates the note through the app, so that it is registered and has a template record like
    // one made by a person. The returned pointer can dangle after a merge; tests that still need
    // it then hold a QPointer.
    PostItWidget* note(QRect geometry, const QString& text) {
        auto* w = qobject_cast<PostItWidget*>(app->create_postit());
        w->text_edit->setPlainText(text);
        place(w, geometry);
        return w;
    }

    TodoWidget* list(QRect geometry, const QStringList& tasks) {
        auto* w = qobject_cast<TodoWidget*>(app->create_todo());
        // Replaces whatever tasks a new list starts with, so that the counts and texts in the
        // tests are exact. Since the items are written directly, the display has to be rebuilt by
        // hand afterwards.
        w->items = Record::array();
        for (const QString& t : tasks)
            w->items.push_back(todo::make_task(t, todo::kNoPriority, {}));
        w->update_items_display();
        place(w, geometry);
        return w;
    }

    // A widget that is neither note nor list, of a type that initTestCase() registers for the
    // tests.
    BaseWidget* plain(QRect geometry) {
        auto* w = qobject_cast<BaseWidget*>(
            app->create_from_menu(QStringLiteral("testwidget"), Record::object()));
        place(w, geometry);
        return w;
    }

    // A person's drag by the title: press, a few moves, release with its top-left at top_left.
    static void drag_to(BaseWidget* w, QPoint top_left) {
        const QPoint start = w->pos() + kGrab;
        const QPoint end = top_left + kGrab;
        // The global cursor is set along with the window events, so that code asking QCursor and
        // code reading the event see the same point.
        QCursor::setPos(start);
        QCoreApplication::processEvents();
        QTest::mousePress(w->windowHandle(), Qt::LeftButton, {}, kGrab);
        // QTest wants positions relative to the window, and the window moves along with the
        // pointer, so w->pos() is read again for every step. A drag from (100, 600) to (740, 340)
        // runs from (160, 620) to (800, 360) in steps of (160, -65).
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(w->windowHandle(), start + (end - start) * i / 4 - w->pos());
        QCursor::setPos(end);
        QCoreApplication::processEvents();
        QTest::mouseRelease(w->windowHandle(), Qt::LeftButton, {}, end - w->pos());
        QCoreApplication::processEvents();
    }

    // Moves the held pointer to a global point; the dragged widget follows. The highlight runs
    // on every third move, so three moves of their own (the platform drops a move that does
    // not move) end there.
    static void move_held(BaseWidget* w, QPoint global) {
        QCursor::setPos(global);
        QCoreApplication::processEvents();
        // The zero step comes last, so the pointer ends exactly on the requested point. The
        // highlight tests depend on this, as they tell positions one pixel apart.
        for (const QPoint step : {QPoint(1, 0), QPoint(0, 1), QPoint(0, 0)})
            QTest::mouseMove(w->windowHandle(), global + step - w->pos());
        QCoreApplication::processEvents();
    }

    static void flush_deletions() {
        // processEvents() alone does not carry out a deleteLater() that was called outside a
        // running event loop, so these events are sent explicitly. The null receiver means all
        // objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase() {
        // The offscreen platform cannot raise windows; drags take the pointer across windows.
        static QtMessageHandler forward = nullptr;
        // The lambda has to convert to a plain function pointer and so cannot capture anything;
        // the previous handler is kept in a static variable for it. Only the two known messages
        // are dropped, all others are passed on.
        forward = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                if (text.contains(QLatin1String("does not support raise()")) ||
                    text.contains(QLatin1String("occurs outside target window")))
                    return;
                forward(type, context, text);
            });
        register_builtin_widget_types();
        register_test_widget_types();
    }
    void init() {
        // The script is in place before the app starts and, in cleanup(), outlives it.
        script = std::make_unique<ScriptedPrompts>();
        // Parks the pointer away from all the places where the tests put widgets.
        QCursor::setPos(5, 5);
        fresh();
    }
    void cleanup() {
        // The app's widgets may be waiting for deletion after this, so the pending deletions are
        // run before the script goes.
        app.reset();
        flush_deletions();
        script.reset();
    }

    // --- the drop test ---

    void drop_hit_rules_data() {
        QTest::addColumn<int>("outside"); // the pointer's distance left of the target's edge
        QTest::addColumn<int>("percent"); // the dragged note's area over the target
        QTest::addColumn<bool>("offered");
        // Either a pointer near the target or a large enough overlap is sufficient. The rows place
        // the first limit between 15 and 25 px and the second between 29 and 40 percent.
        QTest::newRow("15 px outside, 10 %") << 15 << 10 << true;
        QTest::newRow("25 px outside, 10 %") << 25 << 10 << false;
        QTest::newRow("25 px outside, 40 %") << 25 << 40 << true;
        QTest::newRow("25 px outside, 29 %") << 25 << 29 << false;
    }
    void drop_hit_rules() {
        QFETCH(int, outside);
        QFETCH(int, percent);
        QFETCH(bool, offered);
        const QRect target_rect(700, 300, 300, 200);
        PostItWidget* target = note(target_rect, QStringLiteral("Target note"));
        PostItWidget* dragged = note({100, 600, 300, 200}, QStringLiteral("Dragged note"));
        // The dragged note overlaps the target's lower left corner; the pointer on its title.
        const int left = target_rect.left() - outside - kGrab.x();
        // Width of the strip in which the two notes overlap. With the pointer 15 px outside, left
        // is 700 - 15 - 60 = 625 and the strip is 625 + 300 - 700 = 225 px wide.
        const int across = left + 300 - target_rect.left();
        // Height that gives the wanted share: the division rounds up, and one more row puts the
        // result above the share. For 10 percent of 60000 px at a width of 225 this is 27 + 1 = 28
        // rows, or 6300 px, which is 10.5 percent.
        const int down = (percent * 300 * 200 / 100 + across - 1) / across + 1;
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. The title stays
        // level with the target in all rows, so only the horizontal distance of the pointer
        // counts.
        const QPoint top_left(left, target_rect.bottom() + 1 - down);
        const QRect landed(top_left, QSize(300, 200));
        const QRect overlap = landed.intersected(target_rect);
        const double share = double(overlap.width()) * overlap.height() / (300.0 * 200.0);
        // Checks the test's own arithmetic: the share must lie less than one point above the
        // nominal value, so that the 29 percent row cannot slip over 30.
        QVERIFY2(share > percent / 100.0 && share < percent / 100.0 + 0.01,
                 qPrintable(QString::number(share)));

        // The answer is No, so both notes survive and the landing place can be compared. In the
        // rows without an offer the answer stays unused.
        script->question_answers = {false};
        drag_to(dragged, top_left);
        QCOMPARE(dragged->geometry(), landed);
        QCOMPARE(script->boxes.size(), offered ? 1 : 0);
        QCOMPARE(seen(target), QStringLiteral("Target note"));
        QCOMPARE(seen(dragged), QStringLiteral("Dragged note"));
    }

    void merge_table_data() {
        QTest::addColumn<QString>("dragged_kind");
        QTest::addColumn<QString>("target_kind");
        QTest::addColumn<int>("boxes");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QString>("dragged_after");
        QTest::addColumn<QString>("target_after");
        QTest::newRow("note on note") << "note"
                                      << "note" << 1 << true << QString()
                                      << QStringLiteral("Target note\n◦ ◦ ◦\nDragged note");
        // Here the dragged note is the one that changes: the list writes its tasks into it as
        // numbered lines and keeps them as well. Nothing is removed, so no question is asked.
        QTest::newRow("note on list")
            << "note"
            << "list" << 0 << false
            << QStringLiteral("Dragged note\n\n--- Todo List ---\n\n1. t1\n2. t2") << "t1|t2";
        // The dragged tasks go behind those of the target and the dragged list disappears, without
        // a question.
        QTest::newRow("list on list") << "list"
                                      << "list" << 0 << true << QString() << "t1|t2|d1|d2";
        // Not offered at all: the note takes in notes only.
        QTest::newRow("list on note") << "list"
                                      << "note" << 0 << false << "d1|d2"
                                      << "Target note";
        QTest::newRow("note on a window that takes notes")
            << "note"
            << "taker" << 0 << false << "Dragged note"
            << "Dragged note";
        // Neither side changes, and the dropped note simply stays on screen.
        QTest::newRow("note on another widget") << "note"
                                                << "plain" << 0 << false << "Dragged note"
                                                << "";
        QTest::newRow("another widget on a note") << "plain"
                                                  << "note" << 0 << false << ""
                                                  << "Target note";
    }
    void merge_table() {
        QFETCH(QString, dragged_kind);
        QFETCH(QString, target_kind);
        QFETCH(int, boxes);
        QFETCH(bool, removed);
        QFETCH(QString, dragged_after);
        QFETCH(QString, target_after);
        const QRect target_rect(1000, 300, 300, 200);
        // Owns the extra window until the test ends; target only borrows it. It stays null for the
        // other kinds of target.
        std::unique_ptr<NoteTaker> taker;
        QWidget* target = nullptr;
        if (target_kind == QLatin1String("note"))
            target = note(target_rect, QStringLiteral("Target note"));
        else if (target_kind == QLatin1String("list"))
            target = list(target_rect, {QStringLiteral("t1"), QStringLiteral("t2")});
        else if (target_kind == QLatin1String("plain"))
            target = plain(target_rect);
        else
            target = (taker = std::make_unique<NoteTaker>()).get();
        BaseWidget* dragged = nullptr;
        if (dragged_kind == QLatin1String("note"))
            dragged = note({200, 600, 300, 200}, QStringLiteral("Dragged note"));
        else if (dragged_kind == QLatin1String("list"))
            dragged = list({200, 600, 300, 200}, {QStringLiteral("d1"), QStringLiteral("d2")});
        else
            dragged = plain({200, 600, 300, 200});
        // Id and position are copied before the drag, because the widget may no longer exist after
        // it.
        const QString dragged_id = dragged->widget_id;
        const QPoint start = dragged->pos();
        QPointer<BaseWidget> guard(dragged);

        script->question_answers = {true};
        // The top-left lands at (1040, 340) and the pointer at (1100, 360), well inside the
        // target, so the limits of the drop test play no part here.
        drag_to(dragged, target_rect.topLeft() + QPoint(40, 40));
        QCOMPARE(script->boxes.size(), boxes);
        QCOMPARE(seen(target), target_after);
        // The target is read before this and the dragged widget after it: the guard turns null
        // only once the deferred deletion has really run.
        flush_deletions();
        QCOMPARE(guard.isNull(), removed);
        QCOMPARE(app->widgets.contains(dragged_id), !removed);
        QCOMPARE(any_template_holds(app->store().templates_data, dragged_id), !removed);
        // The pointer may be used again only in the rows where the widget was kept.
        if (!removed) {
            QCOMPARE(seen(dragged), dragged_after);
            QVERIFY(dragged->isVisible());
        }
        if (taker) // the window put the note back where its drag began
            QCOMPARE(dragged->pos(), start);
    }

    void list_written_into_a_note_twice() {
        TodoWidget* tasks = list({1000, 300, 300, 200}, {QStringLiteral("t1")});
        // Set directly in the record; the mark must then appear in front of the task's text in the
        // note.
        tasks->items[0]["completed"] = true;
        PostItWidget* dragged = note({200, 600, 300, 200}, QStringLiteral("Dragged note"));
        drag_to(dragged, {1040, 340});
        // The note is first dropped on an empty place, so that the next drag is a new drop. The
        // list is then written a second time below the first copy and does not replace it.
        drag_to(dragged, {200, 600});
        drag_to(dragged, {1040, 340});
        QCOMPARE(seen(dragged), QStringLiteral("Dragged note\n\n--- Todo List ---\n\n1. ✓ t1"
                                               "\n\n--- Todo List ---\n\n1. ✓ t1"));
        QVERIFY(script->boxes.isEmpty());
        QCOMPARE(seen(tasks), QStringLiteral("t1"));
    }

    void declined_confirmation_is_shown_once() {
        PostItWidget* first = note({700, 300, 300, 200}, QStringLiteral("First note"));
        PostItWidget* second = note({720, 320, 300, 200}, QStringLiteral("Second note"));
        PostItWidget* dragged = note({100, 600, 300, 200}, QStringLiteral("Dragged note"));
        const QByteArray file_before = read_file(file);
        // Two answers are queued for two possible targets. A No must end the search: going on to
        // the note below would use up the Yes and merge there.
        script->question_answers = {false, true};
        drag_to(dragged, {740, 340}); // over both notes
        QCOMPARE(script->boxes.size(), 1);
        QCOMPARE(script->question_answers, QList<bool>{true}); // the second answer was not asked
        flush_deletions();
        QCOMPARE(seen(first), QStringLiteral("First note"));
        QCOMPARE(seen(second), QStringLiteral("Second note"));
        QCOMPARE(seen(dragged), QStringLiteral("Dragged note"));
        QVERIFY(app->widgets.contains(dragged->widget_id));
        QVERIFY(!first->is_merge_target && !second->is_merge_target);
        // Besides the app's memory, the saved file must still hold the declined note.
        QVERIFY(any_template_holds(read_json_file(file), dragged->widget_id));
        QVERIFY(!file_before.isEmpty());
    }

    void first_top_level_window_wins() {
        PostItWidget* a = note({700, 300, 300, 200}, QStringLiteral("Note A"));
        PostItWidget* b = note({720, 320, 300, 200}, QStringLiteral("Note B"));
        PostItWidget* dragged = note({100, 600, 300, 200}, QStringLiteral("Dragged note"));
        // The order of the top-level windows is Qt's own, so the test asks for it instead of
        // assuming that the note created first comes first.
        const QWidgetList order = QApplication::topLevelWidgets();
        PostItWidget* earlier = order.indexOf(a) < order.indexOf(b) ? a : b;
        PostItWidget* later = earlier == a ? b : a;
        const QString earlier_text = seen(earlier), later_text = seen(later);
        // The second Yes would allow another merge into the later note. One box and the unchanged
        // later text show that the first match ends the search.
        script->question_answers = {true, true};
        drag_to(dragged, {740, 340});
        QCOMPARE(script->boxes.size(), 1);
        QCOMPARE(seen(earlier), earlier_text + QStringLiteral("\n◦ ◦ ◦\nDragged note"));
        QCOMPARE(seen(later), later_text);
    }

    void merged_note_is_gone_everywhere() {
        PostItWidget* target = note({700, 300, 300, 200}, QStringLiteral("Target note"));
        PostItWidget* dragged = note({100, 600, 300, 200}, QStringLiteral("Dragged note"));
        const QString dragged_id = dragged->widget_id;
        // The same record also kept in a second template.
        Record copy = record_in(app->store().templates_data, dragged_id);
        QVERIFY(!copy.is_null());
        app->store().templates_data["other"] = {{"name", "Other"},
                                                {"widgets", Record::array({copy})}};
        // Both copies have to be in the file before the merge; otherwise their absence afterwards
        // would prove nothing.
        app->save_templates();
        QVERIFY(any_template_holds(read_json_file(file), dragged_id));
        QPointer<BaseWidget> guard(dragged);
        // Lives as long as the test and counts the signal, which must be sent exactly once, even
        // though the record is removed from two templates.
        QSignalSpy closed(dragged, &BaseWidget::widget_closed);

        script->question_answers = {true};
        drag_to(dragged, {740, 340});
        QCOMPARE(closed.size(), 1);
        QVERIFY(guard.isNull() || !guard->isVisible()); // gone from the screen at once
        flush_deletions();
        QVERIFY(guard.isNull());
        QVERIFY(!app->widgets.contains(dragged_id));
        QVERIFY(!any_template_holds(app->store().templates_data, dragged_id));
        // Read again after the merge, because the file must agree with the memory: no copy of the
        // dragged note, and its text at the end of the target's.
        const Record saved = read_json_file(file);
        QVERIFY(!any_template_holds(saved, dragged_id));
        QVERIFY(rec::str(record_in(saved, target->widget_id), "content_plain")
                    .endsWith(QLatin1String("Dragged note")));
        QVERIFY(!target->is_merge_target);
    }

    void note_takes_in_the_pictures() {
        PostItWidget* target = note({700, 300, 300, 200}, QStringLiteral("Target note"));
        PostItWidget* dragged = note({100, 600, 300, 200}, QStringLiteral("Dragged note"));
        // Picture 1 is held by the target only, picture 2 by the dragged note only, and picture 3
        // by both in different colours.
        insert_picture(target, QStringLiteral("image_20260101_100000_000001"), picture(Qt::blue));
        insert_picture(dragged, QStringLiteral("image_20260101_100000_000002"), picture(Qt::red));
        // A name both notes hold: the target keeps its own picture.
        insert_picture(target, QStringLiteral("image_20260101_100000_000003"), picture(Qt::green));
        insert_picture(dragged, QStringLiteral("image_20260101_100000_000003"),
                       picture(Qt::yellow));
        dragged->image_sizes = {{"image_20260101_100000_000002", {{"width", 20}, {"height", 15}}}};
        // The target has a 99 x 99 entry for picture 2, which it does not hold. The size that
        // comes with the dragged note, 20 x 15, must replace it, while the entry for picture 1
        // stays.
        target->image_sizes = {{"image_20260101_100000_000002", {{"width", 99}, {"height", 99}}},
                               {"image_20260101_100000_000001", {{"width", 40}, {"height", 30}}}};

        script->question_answers = {true};
        drag_to(dragged, {740, 340});
        QCOMPARE(script->boxes.size(), 1);
        QCOMPARE(
            resource_image(target, QStringLiteral("image_20260101_100000_000001")).pixelColor(0, 0),
            QColor(Qt::blue));
        QCOMPARE(
            resource_image(target, QStringLiteral("image_20260101_100000_000002")).pixelColor(0, 0),
            QColor(Qt::red));
        QCOMPARE(
            resource_image(target, QStringLiteral("image_20260101_100000_000003")).pixelColor(0, 0),
            QColor(Qt::green));
        const QString html = target->text_edit->toHtml();
        // Two pictures from each note make four places in the text, even though only three names
        // exist.
        QCOMPARE(html.count(QLatin1String("<img")), 4);
        QCOMPARE(rec::integer(target->image_sizes["image_20260101_100000_000002"], "width", 0), 20);
        QCOMPARE(rec::integer(target->image_sizes["image_20260101_100000_000001"], "width", 0), 40);
        // The file holds all four pictures as data URIs.
        const QString content =
            rec::str(record_in(read_json_file(file), target->widget_id), "content");
        QCOMPARE(content.count(kWebpDataUriPrefix), 4);
        // A bare name means nothing outside the running document, so no picture source in the
        // saved text may still be one.
        QVERIFY(!content.contains(QLatin1String("src=\"image_")));
    }

    void pictures_loaded_from_the_file_travel_in_the_text() {
        // The picture is encoded at run time as PNG in memory and then turned into a data URI, so
        // the test needs no picture file.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture(Qt::red).save(&buffer, "PNG");
        const QString uri = QStringLiteral("data:image/png;base64,") + png.toBase64();
        // Has the form of a saved record: the picture sits in the HTML itself as a data URI and
        // not as a named document resource. It must reach the target with the text alone, without
        // a resource being copied.
        Record r{{"type", "postit"},
                 {"title", "📝 Post-It"},
                 {"content",
                  rec::s(QStringLiteral("<html><body><p>Dragged note</p><p><img src=\"") + uri +
                         QStringLiteral("\" width=\"40\" height=\"30\" /></p>"
                                        "</body></html>"))},
                 {"position", {{"x", 100}, {"y", 600}}},
                 {"size", {{"width", 300}, {"height", 200}}}};
        auto* dragged = qobject_cast<PostItWidget*>(app->create_widget_from_data(r));
        QVERIFY(dragged);
        place(dragged, {100, 600, 300, 200});
        PostItWidget* target = note({700, 300, 300, 200}, QStringLiteral("Target note"));
        script->question_answers = {true};
        drag_to(dragged, {740, 340});
        QVERIFY(target->text_edit->toHtml().contains(uri));
        const QString content =
            rec::str(record_in(read_json_file(file), target->widget_id), "content");
        QCOMPARE(content.count(QLatin1String("<img")), 1);
    }

    void the_target_note_shows_the_merged_text_data() {
        QTest::addColumn<bool>("from_list");
        QTest::newRow("note") << false;
        QTest::newRow("list") << true;
    }
    void the_target_note_shows_the_merged_text() {
        QFETCH(bool, from_list);
        // Sixty lines are far more than a note 200 px high can show, so the merged text at the end
        // lies out of view unless the note scrolls to it.
        QStringList long_text;
        for (int i = 1; i <= 60; ++i)
            long_text << QStringLiteral("line %1 of the note's own text").arg(i);
        PostItWidget* target = note({700, 300, 300, 200}, long_text.join(QLatin1Char('\n')));
        QCOMPARE(target->text_edit->verticalScrollBar()->value(), 0);
        QString merged = QStringLiteral("MERGED words");
        if (from_list) {
            TodoWidget* tasks = list({100, 600, 300, 200}, {merged});
            // The list refuses to take the note in and returns false, yet writes its tasks into
            // the note during this same call. That is the path a note dropped on a list takes, so
            // the note counts as the target here.
            QVERIFY(!tasks->merge_with(target));
            merged = QStringLiteral("--- Todo List ---");
        } else {
            PostItWidget* dragged = note({100, 600, 300, 200}, merged);
            script->question_answers = {true};
            drag_to(dragged, {740, 340});
        }
        QTextEdit* edit = target->text_edit;
        const int at = edit->toPlainText().indexOf(merged);
        // Above 0 means both that the text was found and that it stands behind the note's own
        // lines.
        QVERIFY(at > 0);
        QTextCursor cursor(edit->document());
        cursor.setPosition(at);
        // cursorRect() is given in viewport coordinates and moves with scrolling, so lying inside
        // the viewport's rectangle means that the start of the merged text is visible.
        QVERIFY2(edit->viewport()->rect().contains(edit->cursorRect(cursor)),
                 qPrintable(QStringLiteral("merged text at y %1, view %2 high")
                                .arg(edit->cursorRect(cursor).y())
                                .arg(edit->viewport()->height())));
    }

    void dropping_into_an_empty_note_adds_no_separator() {
        // With no text in the target there is nothing to set apart, so the result must be the
        // dragged text alone, without the line of circles.
        PostItWidget* target = note({700, 300, 300, 200}, QString());
        PostItWidget* dragged = note({100, 600, 300, 200}, QStringLiteral("Dragged note"));
        script->question_answers = {true};
        drag_to(dragged, {740, 340});
        QCOMPARE(seen(target), QStringLiteral("Dragged note"));
    }

    // A crash between the two writes must not lose the dragged note's text.
    void target_is_written_before_the_dragged_note_is_removed() {
        // Declared before the widgets that point to it, so it is destroyed after them.
        RecordingHost host;
        std::unique_ptr<PostItWidget> target = std::make_unique<PostItWidget>(
            QStringLiteral("t"), QStringLiteral("Target note"), QPoint(700, 300), &host);
        // Deleted by the merge.
        QPointer<PostItWidget> dragged = new PostItWidget(
            QStringLiteral("d"), QStringLiteral("Dragged note"), QPoint(100, 600), &host);
        // These widgets are not made by an app, so the test registers them itself. The merge has
        // to take the dragged one out again.
        host.registry.insert(QStringLiteral("t"), target.get());
        host.registry.insert(QStringLiteral("d"), dragged);
        place(target.get(), {700, 300, 300, 200});
        place(dragged, {100, 600, 300, 200});
        script->question_answers = {true};
        drag_to(dragged, {740, 340});
        const QStringList& log = host.log;
        // Looks for the first update of the target that already contains the dragged text; an
        // earlier update without it does not count.
        const qsizetype written = log.indexOf(QStringLiteral("update t +dragged"));
        const qsizetype removed = log.indexOf(QStringLiteral("remove d"));
        QVERIFY2(written >= 0 && removed > written, qPrintable(log.join(QLatin1String(", "))));
        // Removing the record must be followed by one save and nothing else, so that the removal
        // reaches the file too.
        QCOMPARE(log.mid(removed), (QStringList{"remove d", "save"}));
        QVERIFY(!host.registry.contains(QStringLiteral("d")));
        QCOMPARE(host.closes.last(), qMakePair(QStringLiteral("d"), QStringLiteral("system")));
        flush_deletions();
        QVERIFY(dragged.isNull());
    }

    // --- the live highlight ---

    void highlight_inset_data() {
        QTest::addColumn<QPoint>("offset"); // from the target's top-left
        QTest::addColumn<bool>("highlighted");
        // The target is 300 x 200: its last pixel column is 299, its last row 199.
        QTest::newRow("9 px inside the left edge") << QPoint(9, 100) << false;
        QTest::newRow("10 px inside the left edge") << QPoint(10, 100) << true;
        // The inset is counted from the last pixel on each side: 299 - 10 = 289 and 199 - 10 = 189
        // are still inside, 290 and 190 are not.
        QTest::newRow("10 px inside the right edge") << QPoint(289, 100) << true;
        QTest::newRow("9 px inside the right edge") << QPoint(290, 100) << false;
        QTest::newRow("9 px inside the top edge") << QPoint(150, 9) << false;
        QTest::newRow("10 px inside the bottom edge") << QPoint(150, 189) << true;
        QTest::newRow("9 px inside the bottom edge") << QPoint(150, 190) << false;
        QTest::newRow("outside") << QPoint(-30, 100) << false;
    }
    void highlight_inset() {
        QFETCH(QPoint, offset);
        QFETCH(bool, highlighted);
        const QRect target_rect(700, 300, 300, 200);
        PostItWidget* target = note(target_rect, QStringLiteral("Target note"));
        PostItWidget* dragged = note({100, 600, 300, 200}, QStringLiteral("Dragged note"));
        QCursor::setPos(dragged->pos() + kGrab);
        // The button is pressed and held, because the highlight belongs to a drag in progress and
        // is cleared when it ends.
        QTest::mousePress(dragged->windowHandle(), Qt::LeftButton, {}, kGrab);
        move_held(dragged, target_rect.topLeft() + offset);
        QCOMPARE(target->is_merge_target, highlighted);
        QCOMPARE(dragged->cursor().shape(),
                 highlighted ? Qt::PointingHandCursor : Qt::OpenHandCursor);
        // What a person sees: the red frame.
        const QColor edge = target->grab().toImage().pixelColor(2, 100);
        // The pixel lies 2 px from the left edge at half height, so it falls on the frame and not
        // on the text.
        QCOMPARE(edge == QColor(QStringLiteral("#ff0000")), highlighted);

        // Away from the target the highlight goes; the end of the drag clears every highlight.
        move_held(dragged, {300, 700});
        QVERIFY(!target->is_merge_target);
        // The highlight is switched on again before the release, so that the last check shows the
        // end of the drag clearing it while the pointer is still on the target.
        move_held(dragged, target_rect.center());
        QVERIFY(target->is_merge_target);
        // A No keeps the target as it is after the drop.
        script->question_answers = {false};
        QTest::mouseRelease(dragged->windowHandle(), Qt::LeftButton, {},
                            target_rect.center() - dragged->pos());
        QVERIFY(!target->is_merge_target);
    }

    void highlight_follows_the_targets_rule() {
        PostItWidget* target_note = note({700, 300, 300, 200}, QStringLiteral("Target note"));
        TodoWidget* target_list = list({1100, 300, 300, 200}, {QStringLiteral("t1")});
        BaseWidget* other = plain({700, 600, 300, 200});
        auto taker = std::make_unique<NoteTaker>();
        taker->setGeometry(1100, 600, 300, 200);
        // Entered by hand, since the app did not create this window. The entry must be taken out
        // again at the end, or the app would be left with a pointer to a deleted window.
        app->widgets.insert(QStringLiteral("taker"), taker.get());
        TodoWidget* dragged_list = list({100, 100, 300, 200}, {QStringLiteral("d1")});
        PostItWidget* dragged_note = note({100, 600, 300, 200}, QStringLiteral("Dragged note"));

        // A dragged note lights up notes, lists and windows that take notes.
        QCursor::setPos(dragged_note->pos() + kGrab);
        QTest::mousePress(dragged_note->windowHandle(), Qt::LeftButton, {}, kGrab);
        // The targets are visited in one drag, so each step also checks that the one before has
        // lost its highlight.
        for (QWidget* w : QList<QWidget*>{target_note, target_list, other, taker.get()}) {
            move_held(dragged_note, w->geometry().center());
            QCOMPARE(target_note->is_merge_target, w == target_note);
            QCOMPARE(target_list->is_merge_target, w == target_list);
            QVERIFY(!other->is_merge_target);
        }
        // move_held() sends three moves onto the window, but it must be told of the highlight only
        // once, and of its end only once when the pointer leaves.
        QCOMPARE(taker->highlights, 1);
        QCOMPARE(dragged_note->cursor().shape(), Qt::PointingHandCursor);
        move_held(dragged_note, {300, 750});
        QCOMPARE(taker->unhighlights, 1);
        QTest::mouseRelease(dragged_note->windowHandle(), Qt::LeftButton, {},
                            QPoint(300, 750) - dragged_note->pos());

        // A dragged list lights up lists only: a note would not take it in.
        QCursor::setPos(dragged_list->pos() + kGrab);
        QTest::mousePress(dragged_list->windowHandle(), Qt::LeftButton, {}, kGrab);
        // The same note lit up for a dragged note above, so what decides is the pair of widgets
        // and not the target alone.
        move_held(dragged_list, target_note->geometry().center());
        QVERIFY(!target_note->is_merge_target);
        QCOMPARE(dragged_list->cursor().shape(), Qt::OpenHandCursor);
        move_held(dragged_list, target_list->geometry().center());
        QVERIFY(target_list->is_merge_target);
        QTest::mouseRelease(dragged_list->windowHandle(), Qt::LeftButton, {},
                            QPoint(300, 750) - dragged_list->pos());
        app->widgets.remove(QStringLiteral("taker"));
    }

    // --- the confirmation ---

    void confirmation_texts_data() {
        QTest::addColumn<QString>("dragged_kind");
        QTest::addColumn<QString>("dragged_text");
        QTest::addColumn<QString>("target_kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("detail");
        // Exactly as long as a preview may be: 60 characters are shown whole, while a 61st is cut
        // off and replaced by three dots.
        const QString sixty(60, QLatin1Char('a'));
        QTest::newRow("61 characters") << "note" << sixty + "b"
                                       << "note"
                                       << "Merge Post-its"
                                       << "Merge these Post-its?"
                                       << "Current: " + sixty + "...\nTarget: Target note";
        QTest::newRow("60 characters") << "note" << sixty << "note"
                                       << "Merge Post-its"
                                       << "Merge these Post-its?"
                                       << "Current: " + sixty + "\nTarget: Target note";
        QTest::newRow("empty note") << "note"
                                    << ""
                                    << "note"
                                    << "Merge Post-its"
                                    << "Merge these Post-its?"
                                    << "Current: (empty)\nTarget: Target note";
        QTest::newRow("onto an empty note") << "note"
                                            << "Dragged note"
                                            << "empty note"
                                            << "Merge Post-its"
                                            << "Merge these Post-its?"
                                            << "Current: Dragged note\nTarget: (empty)";
        // Lists are described by the number of their tasks instead of their text, with a fixed
        // word behind it, so a single task reads "1 tasks".
        QTest::newRow("a list") << "list"
                                << ""
                                << "list"
                                << "Merge Todo lists"
                                << "Merge these Todo lists?"
                                << "Current: 2 tasks\nTarget: 1 tasks";
        // Two different kinds get the general wording, and a widget that is neither note nor list
        // is described as unknown.
        QTest::newRow("another widget") << "plain"
                                        << ""
                                        << "note"
                                        << "Merge widgets"
                                        << "Merge these widgets?"
                                        << "Current: (unknown)\nTarget: Target note";
    }
    void confirmation_texts() {
        QFETCH(QString, dragged_kind);
        QFETCH(QString, dragged_text);
        QFETCH(QString, target_kind);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, detail);
        BaseWidget* dragged = nullptr;
        if (dragged_kind == QLatin1String("note"))
            dragged = note({100, 600, 300, 200}, dragged_text);
        else if (dragged_kind == QLatin1String("list"))
            dragged = list({100, 600, 300, 200}, {QStringLiteral("d1"), QStringLiteral("d2")});
        else
            dragged = plain({100, 600, 300, 200});
        BaseWidget* target = nullptr;
        if (target_kind == QLatin1String("list"))
            target = list({700, 300, 300, 200}, {QStringLiteral("t1")});
        else
            target = note({700, 300, 300, 200}, target_kind == QLatin1String("note")
                                                    ? QStringLiteral("Target note")
                                                    : QString());
        script->question_answers = {true};
        // The question is called directly and not through a drop, so its wording can be checked
        // even for pairs that a drag would never offer.
        QVERIFY(dragged->show_merge_confirmation(target));
        QVERIFY(!dragged->show_merge_confirmation(target)); // no answer left: No
        QCOMPARE(script->boxes.size(), 2);
        const MessageBoxSpec& box = script->boxes.first();
        QCOMPARE(box.title, title);
        QCOMPARE(box.text, text);
        QCOMPARE(box.detailed_text, detail);
        QVERIFY(box.yes_no);
        // No is the preset button, so a hasty Enter does not merge anything.
        QVERIFY(!box.default_yes);
        QVERIFY(box.style_sheet.contains(QLatin1String("2px solid #007bff")));
    }

    // --- the note's combination of two texts ---

    void combined_html_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("combined");
        // Taken from the code under test, so the rows check where the separator goes and not how
        // it is written.
        const QString sep = kMergeSeparatorHtml;
        // Only what stands between the body tags is kept. The tags are found in either letter case
        // and with attributes, and white space around the content is trimmed.
        QTest::newRow("two documents")
            << "<html><head></head><body style=\"x\">\n<p>A</p>\n</body></html>"
            << "<html><BODY>\n<p>B</p></BODY></html>"
            << "<p>A</p>" + sep + "<p>B</p>";
        QTest::newRow("without body tags") << "  <p>A</p> "
                                           << "<p>B</p>"
                                           << "<p>A</p>" + sep + "<p>B</p>";
        QTest::newRow("empty target") << "  "
                                      << "<p>B</p>"
                                      << "<p>B</p>";
        // Markup that shows no text counts as empty, as does the lone paragraph with a line break
        // two rows on. In both cases the other side is returned without a separator.
        QTest::newRow("line-break target") << "<br>"
                                           << "<p>B</p>"
                                           << "<p>B</p>";
        QTest::newRow("empty-paragraph source") << "<p>A</p>"
                                                << " <p><br></p> "
                                                << "<p>A</p>";
    }
    void combined_html() {
        QFETCH(QString, target);
        QFETCH(QString, source);
        QFETCH(QString, combined);
        QCOMPARE(combine_note_html(target, source), combined);
    }

    void picture_names() {
        // Names count in either kind of quotes, each once and in the order of first appearance.
        // Data URIs, other file names and a matching word outside a source are left out.
        const QString html = QStringLiteral(
            "<p><img src=\"image_20260101_100000_000001\" /><img src='image_2_3' />"
            "<img src=\"image_20260101_100000_000001\" /><img src=\"data:image/webp;base64,AAAA\" "
            "/><img src=\"photo.png\" /> image_9 outside a source</p>");
        QCOMPARE(picture_names_in(html),
                 (QStringList{"image_20260101_100000_000001", "image_2_3"}));
    }

    void note_refuses_what_is_not_a_note() {
        PostItWidget* target = note({700, 300, 300, 200}, QStringLiteral("Target note"));
        TodoWidget* tasks = list({100, 600, 300, 200}, {QStringLiteral("d1")});
        BaseWidget* other = plain({100, 100, 300, 200});
        QVERIFY(!target->can_merge_with(tasks));
        QVERIFY(!target->can_merge_with(other));
        // A note must not be its own target: the merge removes the dragged note afterwards, and
        // that would be the very note holding the result.
        QVERIFY(!target->can_merge_with(target));
        // merge_with() refuses by itself as well, so the text stays unchanged even for a caller
        // that has not asked can_merge_with() first.
        QVERIFY(!target->merge_with(tasks));
        QVERIFY(!target->merge_with(target));
        QCOMPARE(seen(target), QStringLiteral("Target note"));
    }
};

// NoteTaker and TestMerge both carry Q_OBJECT in this .cpp file; the moc file included below holds
// the generated code for both.
QTEST_MAIN(TestMerge)
#include "test_merge.moc"
