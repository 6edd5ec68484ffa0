// Lining up the widgets on screen from the menu: the glide, what it saves and when.
#include "menu_test_support.h"
#include "test_widget.h"
#include "widgets/base/widget_registry.h"

#include <QMenu>
#include <QParallelAnimationGroup>
#include <QPushButton>
#include <QtTest>

namespace {

// The title repeats the id. Position and size are nested objects, the shape stored_position()
// reads back.
Record widget(const QString& id, QPoint at, QSize size, const char* type = "testwidget") {
    return Record{{"id", rec::s(id)},
                  {"type", type},
                  {"title", rec::s(id)},
                  {"position", {{"x", at.x()}, {"y", at.y()}}},
                  {"size", {{"width", size.width()}, {"height", size.height()}}}};
}

// A missing record gives (-1, -1), and -1 is also the fallback for a missing coordinate, so a
// comparison with a real place fails either way. The first match wins, so a duplicate would not
// show up here; count_of() is there for that.
QPoint stored_position(const Record& list, const QString& id) {
    for (const auto& r : list)
        if (rec::id_of(r) == id)
            return {rec::integer(r["position"], "x", -1), rec::integer(r["position"], "y", -1)};
    return {-1, -1};
}

// Counts duplicates too, so a test can tell a record that was updated in place (1) from one that
// was added a second time (2) or removed (0).
int count_of(const Record& list, const QString& id) {
    int n = 0;
    for (const auto& r : list)
        n += rec::id_of(r) == id ? 1 : 0;
    return n;
}

} // namespace

// The tests share one application through fx, and each starts with fx.fresh() so that it does not
// build on the widgets of the one before. The usual path is place() to create the widgets, pick()
// to start a glide from the menu and wait_for_glide() to let it end. Then live() shows where a
// window really is and stored_position() what its record says.
class TestWidgetArranging : public QObject {
    Q_OBJECT
    TestEnvironment env;
    // Built from env, so it has to be declared after it: members are constructed in order of
    // declaration and destroyed in reverse.
    MenuFixture fx{env};

    QWidget* live(const QString& id) { return fx.app->widget_registry().value(id); }
    // Widgets of the current template, built from their records as a start does.
    void place(const QList<Record>& records) {
        // r is a copy, and push_back() copies it once more, so whatever the creation does to r
        // does not reach the stored record. The record is in the template before its widget
        // exists, as it would be when loaded from disk.
        for (Record r : records) {
            fx.widgets_of("basic").push_back(r);
            QVERIFY(fx.app->create_widget_from_data(r));
        }
        // Without this wait a save from a widget's own timer could land during the glide and be
        // mistaken for one made by the arrangement.
        settle();
    }
    // The size saves a new window schedules for itself have run.
    void settle() {
        // The registry hands out plain widgets; those that are not a BaseWidget have no such timer
        // and are passed over.
        for (QWidget* w : fx.app->widget_registry().windows())
            if (auto* base = qobject_cast<BaseWidget*>(w))
                QTRY_VERIFY(!base->resize_save_timer()->isActive());
    }
    // Triggers the action directly, so the menu need not be opened. The check for null stops here
    // when the label of an entry has changed.
    void pick(const QString& entry) {
        QAction* action = action_named(fx.menu().horizontal_menus().align, entry);
        QVERIFY(action);
        action->trigger();
    }
    void wait_for_glide() {
        // Either condition ends the wait: no animation group is left under the menu, or the menu
        // no longer reports one as running. The second matters because a finished group can remain
        // a child until its deferred delete is carried out.
        QTRY_VERIFY(fx.menu().findChildren<QParallelAnimationGroup*>().isEmpty() ||
                    !fx.menu().running_glide());
        QTest::qWait(20);
        // Carries out pending deleteLater() calls, so that a finished group is not found by a
        // later findChildren().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    // The test types have to be registered before place() asks the application to create widgets
    // from records that name them.
    void initTestCase() {
        register_test_widget_types();
        fx.fresh();
    }
    void cleanupTestCase() { fx.reset(); }

    void right_glides_and_saves_the_places() {
        fx.fresh();
        const QSize s(250, 200);
        // The heights at the start are out of order on purpose of the check: b at 100, a at 400, c
        // at 700, so the column must come out as b, a, c and not in the order of creation.
        place({widget("a", {100, 400}, s), widget("b", {600, 100}, s), widget("c", {300, 700}, s),
               widget("hidden", {50, 50}, s)});
        live("hidden")->hide();
        pick(QStringLiteral("➡️ Right"));
        QVERIFY(fx.menu().running_glide());
        // One animation for each visible widget; the hidden one gets none.
        QCOMPARE(fx.menu().running_glide()->animationCount(), 3);
        // Mid-glide nothing is written yet.
        QTest::qWait(100);
        QCOMPARE(stored_position(fx.widgets_of("basic"), "b"), QPoint(600, 100));
        wait_for_glide();
        // x is 1920 - 250 - 20 = 1650, the right edge less the width and a margin. Each next top
        // is 200 of height plus a gap of 20 further down: 70, 290, 510.
        QCOMPARE(live("b")->pos(), QPoint(1650, 70));
        QCOMPARE(live("a")->pos(), QPoint(1650, 290));
        QCOMPARE(live("c")->pos(), QPoint(1650, 510));
        QCOMPARE(live("hidden")->pos(), QPoint(50, 50));
        QCOMPARE(stored_position(fx.widgets_of("basic"), "b"), QPoint(1650, 70));
        QCOMPARE(stored_position(fx.widgets_of("basic"), "a"), QPoint(1650, 290));
        QCOMPARE(stored_position(fx.widgets_of("basic"), "c"), QPoint(1650, 510));
        QCOMPARE(stored_position(fx.widgets_of("basic"), "hidden"), QPoint(50, 50));
        // Still four records: saving the places changed the existing ones and added none.
        QCOMPARE(fx.widgets_of("basic").size(), size_t(4));
    }

    void each_edge_with_mixed_sizes_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("right") << QStringLiteral("➡️ Right");
        QTest::newRow("left") << QStringLiteral("⬅️ Left");
        QTest::newRow("above") << QStringLiteral("⬆️ Above");
        QTest::newRow("below") << QStringLiteral("⬇️ Below");
    }
    // Runs once for each edge with 20 widgets that overlap at the start. Exact places are not
    // checked, only the rules that hold for any layout: inside the screen, clear of the menu,
    // clear of each other, and stored where the window stands.
    void each_edge_with_mixed_sizes() {
        QFETCH(QString, entry);
        fx.fresh();
        QList<Record> records;
        // The remainders give a spread that is the same in every run. For i = 3 the widget starts
        // at (291, 159) and is 120 + 111 = 231 wide and 110 + 183 = 293 high.
        for (int i = 0; i < 20; ++i)
            records << widget(QStringLiteral("w%1").arg(i), {(i * 97) % 1500, (i * 53) % 700},
                              {120 + (i * 37) % 200, 110 + (i * 61) % 190});
        place(records);
        pick(entry);
        wait_for_glide();
        const QRect screen(0, 0, 1920, 1040);
        const QRect menu = fx.menu().geometry();
        for (int i = 0; i < 20; ++i) {
            QWidget* w = live(QStringLiteral("w%1").arg(i));
            QVERIFY(screen.contains(w->geometry()));
            QVERIFY2(!w->geometry().intersects(menu), qPrintable(QString::number(i)));
            QCOMPARE(stored_position(fx.widgets_of("basic"), QStringLiteral("w%1").arg(i)),
                     w->pos());
            // Starting at i + 1 compares each pair once, 190 pairs for 20 widgets, and never a
            // widget with itself.
            for (int j = i + 1; j < 20; ++j)
                QVERIFY(!w->geometry().intersects(live(QStringLiteral("w%1").arg(j))->geometry()));
        }
    }

    void a_switch_during_the_glide_writes_nothing() {
        fx.fresh();
        fx.add_template("work", "Work");
        const QSize s(250, 200);
        // A tool widget stays alive, hidden, through the switch.
        place({widget("a", {100, 400}, s), widget("b", {600, 100}, s),
               widget("tool", {900, 300}, s, "testtool")});
        pick(QStringLiteral("⬅️ Left"));
        QTest::qWait(100);
        fx.menu().set_template(QStringLiteral("work"));
        QCOMPARE(fx.menu().get_current_template().first, QStringLiteral("work"));
        // Both lists are copied right after the switch. The wait that follows gives a late save
        // from the stopped glide time to show up as a difference.
        const Record work = fx.widgets_of("work");
        const Record basic = fx.widgets_of("basic");
        QTest::qWait(500);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!fx.menu().running_glide());
        QCOMPARE(fx.widgets_of("work"), work);
        QCOMPARE(fx.widgets_of("basic"), basic);
        // The switch itself must not have doubled or dropped the records of the template that was
        // left.
        QCOMPARE(count_of(fx.widgets_of("basic"), "a"), 1);
        QCOMPARE(count_of(fx.widgets_of("basic"), "b"), 1);
        QVERIFY(count_of(fx.widgets_of("work"), "a") == 0);
    }

    void a_widget_closed_during_the_glide_stays_gone() {
        fx.fresh();
        const QSize s(250, 200);
        place({widget("a", {100, 400}, s), widget("b", {600, 100}, s)});
        pick(QStringLiteral("⬆️ Above"));
        QTest::qWait(100);
        auto* a = qobject_cast<BaseWidget*>(live("a"));
        QVERIFY(a);
        // Closing removes the record at once. The glide still has a's target place, so its end
        // must not write a back into the template.
        QTest::mouseClick(a->close_button(), Qt::LeftButton);
        QCOMPARE(count_of(fx.widgets_of("basic"), "a"), 0);
        wait_for_glide();
        QCOMPARE(count_of(fx.widgets_of("basic"), "a"), 0);
        QCOMPARE(count_of(fx.widgets_of("basic"), "b"), 1);
        QCOMPARE(stored_position(fx.widgets_of("basic"), "b"), live("b")->pos());
    }

    void a_new_arrangement_stops_the_running_one() {
        fx.fresh();
        const QSize s(250, 200);
        place({widget("a", {900, 400}, s)});
        pick(QStringLiteral("➡️ Right"));
        QTest::qWait(100);
        pick(QStringLiteral("⬅️ Left"));
        QTest::qWait(10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The first group was stopped and its deferred delete has run, so the one left is the
        // glide to the left.
        QCOMPARE(fx.menu().findChildren<QParallelAnimationGroup*>().size(), 1);
        wait_for_glide();
        QTest::qWait(100);
        // A single widget on the left lands at the margin of 20 and at the top of the column, 70.
        // Any trace of the first glide would show as an x further right.
        QCOMPARE(live("a")->pos(), QPoint(20, 70));
        QCOMPARE(stored_position(fx.widgets_of("basic"), "a"), QPoint(20, 70));
    }

    void the_teleprompter_moves_without_saving() {
        fx.fresh();
        place({widget("a", {900, 400}, {250, 200})});
        // A window under the prompter's type, whatever its class.
        Record prompter = widget("p", {700, 600}, {300, 200}, "prompter");
        fx.widgets_of("basic").push_back(prompter);
        WidgetInit init;
        init.main_app = fx.app.get();
        auto* window = new TestWidget(init);
        // This window is made by hand instead of by place(), so its id, geometry and registry
        // entry are set here to match the record.
        window->widget_id = QStringLiteral("p");
        window->setGeometry(700, 600, 300, 200);
        window->show();
        fx.app->widget_registry().insert(QStringLiteral("p"), window);
        QTRY_VERIFY(!window->resize_save_timer()->isActive());
        fx.widgets_of("basic").back() = prompter; // the record as the prompter keeps it
        pick(QStringLiteral("⬇️ Below"));
        wait_for_glide();
        // The row is filled from the left in order of x. The prompter started at 700 and a at 900,
        // so the prompter gets x = 20, and y is 1040 - 200 - 20 = 820.
        QCOMPARE(window->pos(), QPoint(20, 1040 - 200 - 20)); // further left: first
        QCOMPARE(stored_position(fx.widgets_of("basic"), "p"), QPoint(700, 600));
        QCOMPARE(stored_position(fx.widgets_of("basic"), "a"), live("a")->pos());
        // Taken out of the registry before the delete, so that the registry does not keep a
        // pointer to a window that is gone.
        fx.app->widget_registry().remove(QStringLiteral("p"));
        delete window;
    }

    void nothing_visible_nothing_moves() {
        fx.fresh();
        place({widget("a", {900, 400}, {250, 200})});
        live("a")->hide();
        pick(QStringLiteral("➡️ Right"));
        // With no visible widget no glide is started at all, so there is nothing to wait for
        // before checking the place.
        QVERIFY(!fx.menu().running_glide());
        QCOMPARE(live("a")->pos(), QPoint(900, 400));
    }

    void held_saves_write_the_file_once_at_the_end() {
        fx.fresh();
        TemplateStore& store = fx.app->store();
        // Writes out whatever is still pending, so that the bytes read next are a steady base for
        // the comparison.
        store.flush_writes();
        const QByteArray before = read_file(fx.file);
        store.hold_saves();
        store.save_widget_to_template(Record{{"id", "n1"}, {"type", "postit"}, {"title", "A"}});
        store.update_widget_in_template("n1",
                                        Record{{"id", "n1"}, {"type", "postit"}, {"title", "B"}});
        // Even an explicit flush must leave the file alone while saves are held.
        store.flush_writes();
        QCOMPARE(read_file(fx.file), before);
        QVERIFY(store.release_saves());
        store.flush_writes();
        const Record file = fx.file_json();
        // The save and the update of n1 end up as one record with the later title, so both changes
        // were kept in memory while the file stood still.
        QCOMPARE(file["basic"]["widgets"].size(), size_t(1));
        QCOMPARE(rec::str(file["basic"]["widgets"][0], "title"), QStringLiteral("B"));
    }
};

QTEST_MAIN(TestWidgetArranging)
#include "test_widget_arranging.moc"
