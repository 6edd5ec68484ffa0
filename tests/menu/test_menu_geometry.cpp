// Size, placement, snapping, collapse and painting of the floating menu on a 1920 x 1040 screen.
#include "menu/template_tab.h"
#include "menu_test_support.h"
#include "scripted_prompts.h"
#include "test_widget.h"

#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

namespace {

// Checks where the floating menu lies, how large it is and what it shows, by driving a real
// application with simulated mouse input and comparing against the fixed rectangles below. Tests
// take a new application from the shared fixture, then move the menu by a menu entry, a direct
// call, a drag or a stored setting. They read the result back from the menu's geometry and, where
// saving matters, from the settings entries of user 7. Layouts are activated by hand before child
// positions are read, and the fixture is reset after each test.
const QRect kTop(510, 5, 900, 65);
// The horizontal bar is centred across the screen: (1920 - 900) / 2 = 510. Its lower edge ends at
// 973 + 65 = 1038, 2 pixels short of the screen's 1040. The 65 includes the tab, which hangs on
// the bar.
const QRect kBottom(510, 973, 900, 65);
// Halfway down is (1040 - 65) / 2 = 487.5, expected here as 488.
const QRect kCenter(510, 488, 900, 65);
// Docked at a side the menu is 140 wide and centred vertically: (1040 - 320) / 2 = 360.
const QRect kLeft(5, 360, 140, 320);
// Mirrors the left rectangle with the same 5 pixel margin: 1775 + 140 + 5 = 1920.
const QRect kRight(1775, 360, 140, 320);

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending.
class TestMenuGeometry : public QObject {
    Q_OBJECT
    TestEnvironment env;
    // Holds a reference to env, so it must be declared after it: members are built in declaration
    // order and destroyed in reverse.
    MenuFixture fx{env};
    ScriptedPrompts prompts;

    // Drags the menu by its bar's top margin and lets go with its top-left corner at target.
    void drag_to(const QPoint& target) {
        FloatingMenu& m = fx.menu();
        QWidget* bar = m.bar();
        const QPoint grip(300, 1);
        QTest::mousePress(bar, Qt::LeftButton, {}, grip);
        // The cursor position that puts the menu's corner on target, given that the menu keeps the
        // pressed point under the cursor. The grip is mapped into the menu because the bar does
        // not start at the menu's top when docked at the bottom.
        const QPoint global = target + bar->mapTo(&m, grip);
        QTest::mouseMove(bar, bar->mapFromGlobal(global));
        // While the button is held the menu follows the cursor freely; snapping comes only with
        // the release.
        QCOMPARE(m.pos(), target);
        // The bar has moved with the menu, so the same global point has new local coordinates and
        // must be mapped again.
        QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(global));
    }
    // The key ends in the id of the user the application is started with. A missing entry reads as
    // an empty string, which is how tests recognise that nothing was saved.
    QString saved_position() {
        return menu_position_settings()->value(QStringLiteral("menu_position_7")).toString();
    }
    QRect saved_geometry() {
        return menu_position_settings()->value(QStringLiteral("menu_geometry_7")).toRect();
    }
    // Qt lays out lazily through posted events, and these tests run no event loop in between.
    // Without this call, child positions and sizes could still be the old ones.
    void activate_layout() { fx.menu().layout()->activate(); }

private slots:
    void initTestCase() { register_test_widget_types(); }
    // Runs after every test, and after every data row too, so no row inherits the menu of the one
    // before.
    void cleanup() { fx.reset(); }

    void starts_docked_at_the_top() {
        fx.fresh();
        FloatingMenu& m = fx.menu();
        QCOMPARE(m.screen_area.size(), QSize(1920, 1040));
        QCOMPARE(m.geometry(), kTop);
        QCOMPARE(m.template_tab()->width(), 270);
        QCOMPARE(m.position, QStringLiteral("top"));
        QCOMPARE(m.orientation, Qt::Horizontal);
        QVERIFY(m.isVisible());
        QVERIFY(m.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(m.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(m.testAttribute(Qt::WA_TranslucentBackground));
        activate_layout();
        QVERIFY(m.horizontal_content()->isVisible());
        QVERIFY(!m.vertical_content()->isVisible());
        QCOMPARE(m.bar()->y(), 0);
        QVERIFY(m.template_tab()->y() >= m.bar()->height());
        QCOMPARE(m.template_tab()->corner_style(), QStringLiteral("bottom"));
        // The tab is centred under the bar.
        QCOMPARE(m.template_tab()->x(), (900 - 270) / 2);
        // Nothing is saved by the start itself.
        QVERIFY(saved_position().isEmpty());
    }

    // Only the bottom position turns the corner style to "top", because there the tab sits above
    // the bar instead of under it.
    void menu_position_choices_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("corners");
        QTest::newRow("Center") << "Center"
                                << "center" << kCenter << "bottom";
        QTest::newRow("Top") << "Top"
                             << "top" << kTop << "bottom";
        QTest::newRow("Bottom") << "Bottom"
                                << "bottom" << kBottom << "top";
        QTest::newRow("Left") << "Left"
                              << "left" << kLeft << "bottom";
        QTest::newRow("Right") << "Right"
                               << "right" << kRight << "bottom";
    }
    void menu_position_choices() {
        QFETCH(QString, entry);
        QFETCH(QString, position);
        QFETCH(QRect, geometry);
        QFETCH(QString, corners);
        fx.fresh();
        FloatingMenu& m = fx.menu();
        // Both sets must offer each entry, since the user sees the horizontal or the vertical one
        // depending on where the menu is docked.
        for (const FloatingMenu::MenuSet* set : {&m.horizontal_menus(), &m.vertical_menus()})
            QVERIFY(action_named(set->position, entry));
        action_named(m.horizontal_menus().position, entry)->trigger();
        QCOMPARE(m.position, position);
        QCOMPARE(m.geometry(), geometry);
        // Width alone tells the two shapes apart: the side rectangles are 140 wide, the other
        // three 900.
        const bool vertical = geometry.width() == 140;
        QCOMPARE(m.orientation, vertical ? Qt::Vertical : Qt::Horizontal);
        QCOMPARE(m.template_tab()->width(), vertical ? 124 : 270);
        QCOMPARE(m.template_tab()->corner_style(), corners);
        activate_layout();
        QCOMPARE(m.vertical_content()->isVisible(), vertical);
        QCOMPARE(m.horizontal_content()->isVisible(), !vertical);
        // Choosing an entry saves both the name and the rectangle, whereas merely starting saves
        // nothing.
        QCOMPARE(saved_position(), position);
        QCOMPARE(saved_geometry(), geometry);
    }

    // An unknown name must leave the geometry, the position name and the settings untouched.
    // Passing false as second argument still moves the menu but writes nothing.
    void unknown_position_is_ignored() {
        fx.fresh();
        fx.menu().set_menu_position(QStringLiteral("middle"));
        QCOMPARE(fx.menu().geometry(), kTop);
        QCOMPARE(fx.menu().position, QStringLiteral("top"));
        QVERIFY(saved_position().isEmpty());
        // And without saving when asked so.
        fx.menu().set_menu_position(QStringLiteral("left"), false);
        QCOMPARE(fx.menu().geometry(), kLeft);
        QVERIFY(saved_position().isEmpty());
    }

    // The rows sit on both sides of each limit. Left needs x below 100. Right needs the right edge
    // beyond 1920 - 100 = 1820: 921 + 900 = 1821 docks, 920 + 900 = 1820 does not. Otherwise y
    // decides, with 520, half of 1040, already counting as bottom.
    void releasing_a_drag_snaps_data() {
        QTest::addColumn<QPoint>("released");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("x 99 docks left") << QPoint(99, 300) << "left" << kLeft;
        QTest::newRow("x 100 stays horizontal") << QPoint(100, 300) << "top" << kTop;
        QTest::newRow("x 921 docks right") << QPoint(921, 300) << "right" << kRight;
        QTest::newRow("x 920 stays horizontal") << QPoint(920, 300) << "top" << kTop;
        QTest::newRow("y at half the height docks bottom")
            << QPoint(500, 520) << "bottom" << kBottom;
        QTest::newRow("y just above half docks top") << QPoint(500, 519) << "top" << kTop;
    }
    void releasing_a_drag_snaps() {
        QFETCH(QPoint, released);
        QFETCH(QString, position);
        QFETCH(QRect, geometry);
        fx.fresh();
        drag_to(released);
        FloatingMenu& m = fx.menu();
        QCOMPARE(m.position, position);
        QCOMPARE(m.geometry(), geometry);
        // The release must clear the anchor, or later mouse moves would go on dragging.
        QVERIFY(!m.drag_anchor);
        QCOMPARE(saved_position(), position);
        QCOMPARE(saved_geometry(), geometry);
        QCOMPARE(m.template_tab()->corner_style(), position == QLatin1String("bottom")
                                                       ? QStringLiteral("top")
                                                       : QStringLiteral("bottom"));
    }

    void docked_right_then_dragged_left() {
        fx.fresh();
        // The right edge would be at 1500 + 900 = 2400, well past 1820, so the menu docks right
        // and shrinks to 140.
        drag_to({1500, 300});
        QCOMPARE(fx.menu().geometry(), kRight);
        // The right rule measures the width before the change: 140 wide now.
        drag_to({1920 - 140 - 101, 300});
        QCOMPARE(fx.menu().position, QStringLiteral("top"));
        QCOMPARE(fx.menu().geometry(), kTop);
    }

    void a_press_on_a_button_does_not_drag() {
        fx.fresh();
        FloatingMenu& m = fx.menu();
        QTest::mousePress(m.horizontal_menus().file_button, Qt::LeftButton);
        QVERIFY(!m.drag_anchor);
        QTest::mouseRelease(m.horizontal_menus().file_button, Qt::LeftButton);
        // The press may have opened the button's menu, and an open popup would keep taking mouse
        // input. With no popup the cast yields null and nothing is closed.
        if (QMenu* open = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            open->close();
    }

    void the_room_between_the_buttons_drags_the_menu() {
        fx.fresh();
        FloatingMenu& m = fx.menu();
        activate_layout();
        QPushButton* file = m.horizontal_menus().file_button;
        QPushButton* toolbox = m.horizontal_menus().toolbox_button;
        // Makes sure there is a real gap first; with the buttons side by side the midpoint would
        // say nothing about empty room.
        QVERIFY(file->geometry().right() + 20 < toolbox->geometry().left());
        // Midway between the two buttons, on the bar's middle line.
        const QPoint gap((file->geometry().right() + toolbox->geometry().left()) / 2,
                         file->geometry().center().y());
        QWidget* under = m.horizontal_content()->childAt(gap);
        // The child found may be null or some other widget; only a button would take the press for
        // itself.
        QVERIFY2(!qobject_cast<QPushButton*>(under), "a button covers the gap");
        const QPoint local = m.horizontal_content()->mapTo(&m, gap);
        QTest::mousePress(m.horizontal_content(), Qt::LeftButton, {}, gap);
        QVERIFY(m.drag_anchor);
        // The anchor is kept in the menu's coordinates, not in those of the widget that was
        // pressed.
        QCOMPARE(*m.drag_anchor, local);
        QTest::mouseRelease(m.horizontal_content(), Qt::LeftButton, {}, gap);
        // Letting go without moving snaps as well, and from the top position that leads back to
        // the same rectangle.
        QCOMPARE(m.geometry(), kTop);
    }

    // One press does both jobs: the list opens without blocking, and the anchor is set so that a
    // following move drags the menu.
    void a_press_on_the_tab_opens_the_list_and_starts_a_drag() {
        fx.fresh();
        FloatingMenu& m = fx.menu();
        TemplateTab* tab = m.template_tab();
        QTest::mousePress(tab, Qt::LeftButton, {}, tab->rect().center());
        QVERIFY(tab->template_menu());
        QVERIFY(tab->template_menu()->isVisible());
        QVERIFY(m.drag_anchor);
        QCOMPARE(*m.drag_anchor, tab->mapTo(&m, tab->rect().center()));
        tab->template_menu()->close();
    }

    void the_template_list_never_covers_the_bar_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("top") << "top";
        QTest::newRow("bottom") << "bottom";
    }
    // The bottom case is the delicate one: the tab lies above the bar there, so a list dropping
    // down from it would fall over the bar. Both rectangles are compared in global coordinates
    // because the list is a window of its own; merely touching edges do not count as intersecting.
    void the_template_list_never_covers_the_bar() {
        QFETCH(QString, where);
        fx.fresh();
        FloatingMenu& m = fx.menu();
        m.set_menu_position(where);
        activate_layout();
        TemplateTab* tab = m.template_tab();
        QTest::mousePress(tab, Qt::LeftButton, {}, tab->rect().center());
        QMenu* list = tab->template_menu();
        QVERIFY(list && list->isVisible());
        const QRect bar(m.bar()->mapToGlobal(QPoint(0, 0)), m.bar()->size());
        QVERIFY2(!list->geometry().intersects(bar),
                 qPrintable(QStringLiteral("list %1,%2 %3x%4 over the bar at y %5")
                                .arg(list->x())
                                .arg(list->y())
                                .arg(list->width())
                                .arg(list->height())
                                .arg(bar.y())));
        QTest::mouseRelease(tab, Qt::LeftButton, {}, tab->rect().center());
        list->close();
    }

    // While collapsed the menu measures 40 x 40, yet the settings must receive the full rectangle
    // of the docked position. Otherwise the next start would restore an icon-sized bar.
    void a_collapsed_drag_stores_the_expanded_bar() {
        fx.fresh();
        FloatingMenu& m = fx.menu();
        m.toggle_menu();
        drag_to({500, 800});
        QCOMPARE(m.position, QStringLiteral("bottom"));
        QCOMPARE(m.size(), QSize(40, 40));
        QCOMPARE(saved_position(), QStringLiteral("bottom"));
        QCOMPARE(saved_geometry(), kBottom);
        drag_to({50, 400});
        QCOMPARE(saved_geometry(), kLeft);
        // The next start (the stored position kept) places the expanded bar where it belongs.
        fx.app.reset();
        // Objects released with deleteLater() go away only when their event is delivered, so it is
        // forced here, before the second application is built.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fx.app = std::make_unique<MainApp>(QVariantMap{{"id", "7"}, {"nombre", "Ana"}}, fx.file);
        QCOMPARE(fx.menu().geometry(), kLeft);
    }

    void center_then_collapse_and_expand() {
        fx.fresh();
        FloatingMenu& m = fx.menu();
        action_named(m.horizontal_menus().position, QStringLiteral("Center"))->trigger();
        QTest::mouseClick(m.icon_button(), Qt::LeftButton);
        QVERIFY(m.is_collapsed);
        // The icon is centred on both axes: (1920 - 40) / 2 = 940 and (1040 - 40) / 2 = 500.
        QCOMPARE(m.geometry(), QRect(940, 500, 40, 40));
        QVERIFY(!m.horizontal_content()->isVisible());
        QVERIFY(!m.vertical_content()->isVisible());
        QVERIFY(!m.template_tab()->isVisible());
        QTest::mouseClick(m.icon_button(), Qt::LeftButton);
        QVERIFY(!m.is_collapsed);
        QCOMPARE(m.geometry(), kCenter);
        QVERIFY(m.horizontal_content()->isVisible());
        QVERIFY(m.template_tab()->isVisible());
    }

    void collapse_hides_every_widget_and_expand_brings_them_back() {
        MainApp& a = fx.fresh();
        Record r = {{"id", "w1"}, {"type", "testwidget"}, {"position", {{"x", 300}, {"y", 200}}}};
        QWidget* w = a.create_widget_from_data(r);
        QVERIFY(w && w->isVisible());
        const QRect before = w->geometry();
        FloatingMenu& m = fx.menu();
        QTest::mouseClick(m.icon_button(), Qt::LeftButton);
        QVERIFY(!w->isVisible());
        QVERIFY(m.widgets_collapsed);
        QCOMPARE(m.geometry(), QRect(940, 5, 40, 40));
        QTest::mouseClick(m.icon_button(), Qt::LeftButton);
        // The same pointer is checked again, so the widget has to be hidden and shown, not
        // destroyed and rebuilt.
        QVERIFY(w->isVisible());
        QCOMPARE(w->geometry(), before);
        QVERIFY(!m.widgets_collapsed);
        QCOMPARE(m.geometry(), kTop);
    }

    void collapsed_at_the_left_edge() {
        fx.fresh();
        FloatingMenu& m = fx.menu();
        m.set_menu_position(QStringLiteral("left"));
        m.toggle_menu();
        // The icon keeps the edge margin of 5 but is centred by its own height, hence y 500
        // instead of the expanded menu's 360.
        QCOMPARE(m.geometry(), QRect(5, 500, 40, 40));
        m.toggle_menu();
        QCOMPARE(m.geometry(), kLeft);
        QVERIFY(m.vertical_content()->isVisible());
        QVERIFY(!m.horizontal_content()->isVisible());
    }

    // The drop changes position and orientation at once, but the vertical contents must wait for
    // the expansion. The icon also snaps from the drop point (50, 400) to its place at the edge.
    void a_collapsed_menu_dragged_to_the_side_turns_vertical_on_expanding() {
        fx.fresh();
        FloatingMenu& m = fx.menu();
        m.toggle_menu();
        drag_to({50, 400});
        QCOMPARE(m.position, QStringLiteral("left"));
        QCOMPARE(m.orientation, Qt::Vertical);
        // Still the bare icon: nothing is shown until it expands.
        QCOMPARE(m.geometry(), QRect(5, 500, 40, 40));
        QVERIFY(!m.vertical_content()->isVisible());
        QVERIFY(!m.horizontal_content()->isVisible());
        m.toggle_menu();
        QCOMPARE(m.geometry(), kLeft);
        QVERIFY(m.vertical_content()->isVisible());
    }

    void contents_sit_right_after_the_icon_after_a_collapsed_drag() {
        fx.fresh();
        FloatingMenu& m = fx.menu();
        m.set_menu_position(QStringLiteral("center"));
        m.toggle_menu();
        // The right rule uses the collapsed width: 940 + 40 = 980 stays inside 1820, so the menu
        // goes to the top. With 900 it would reach 1840 and dock right.
        drag_to({940, 100});
        m.toggle_menu();
        activate_layout();
        // The outer layout has to run first, since it gives the bar the size that the bar's own
        // layout then divides.
        m.bar()->layout()->activate();
        QCOMPARE(m.geometry(), kTop);
        QCOMPARE(m.icon_button()->geometry().topLeft(), QPoint(4, 4));
        // Left margin 4, icon 32 and spacing 8 put the contents at x 44. Taking both margins, icon
        // and spacing from 900 leaves 852, and 44 + 852 + 4 fills the bar exactly.
        QCOMPARE(m.horizontal_content()->x(), 4 + 32 + 8);
        QCOMPARE(m.horizontal_content()->width(), 900 - 8 - 32 - 8);
    }

    void stored_position_is_applied_at_start_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("corners");
        QTest::newRow("bottom") << "bottom" << kBottom << "top";
        QTest::newRow("right") << "right" << kRight << "bottom";
        QTest::newRow("center") << "center" << kCenter << "bottom";
    }
    void stored_position_is_applied_at_start() {
        QFETCH(QString, stored);
        QFETCH(QRect, geometry);
        QFETCH(QString, corners);
        // The old application goes first and the settings are written before the new one is built,
        // because the stored position is applied during construction.
        fx.reset();
        menu_position_settings()->setValue(QStringLiteral("menu_position_7"), stored);
        menu_position_settings()->setValue(QStringLiteral("menu_geometry_7"), geometry);
        fx.app = std::make_unique<MainApp>(QVariantMap{{"id", "7"}},
                                           env.file(QStringLiteral("stored/templates.json")));
        FloatingMenu& m = fx.menu();
        QCOMPARE(m.position, stored);
        QCOMPARE(m.geometry(), geometry);
        QCOMPARE(m.template_tab()->corner_style(), corners);
        activate_layout();
        // At the bottom the order is reversed: the tab starts at 0 and the bar follows directly
        // below it.
        if (stored == QLatin1String("bottom")) {
            QCOMPARE(m.template_tab()->y(), 0);
            QCOMPARE(m.bar()->y(), m.template_tab()->height());
        } else {
            QCOMPARE(m.bar()->y(), 0);
        }
    }

    void the_bar_is_painted_where_it_lies() {
        fx.fresh();
        FloatingMenu& m = fx.menu();
        activate_layout();
        const QRgb yellow = QColor(QStringLiteral("#FFD966")).rgb();
        QImage top = m.grab().toImage();
        // The mask drops the alpha byte so that only the colour is compared. Column 450 is the
        // middle of the 900 wide bar.
        QCOMPARE(top.pixel(450, 2) & 0xffffff, yellow & 0xffffff);
        QCOMPARE(qAlpha(top.pixel(2, 60)), 0); // beside the tab
        m.set_menu_position(QStringLiteral("bottom"));
        activate_layout();
        QImage bottom = m.grab().toImage();
        // Now the tab is on top, so the transparent area beside it is at the upper corner and the
        // bar's colour starts only below the tab's height.
        QCOMPARE(qAlpha(bottom.pixel(2, 2)), 0);
        QCOMPARE(bottom.pixel(450, m.template_tab()->height() + 2) & 0xffffff, yellow & 0xffffff);
        // A new colour repaints the bar.
        m.set_background_color(QColor(QStringLiteral("#A2C4C9")));
        QCOMPARE(m.grab().toImage().pixel(450, m.template_tab()->height() + 2) & 0xffffff,
                 QColor(QStringLiteral("#A2C4C9")).rgb() & 0xffffff);
    }
};

// The generated .moc file is included at the end because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(TestMenuGeometry)
#include "test_menu_geometry.moc"
