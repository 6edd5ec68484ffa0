// The floating menu on a screen 800 wide: the bar keeps 100 px free.
#include "menu/template_tab.h"
#include "menu_test_support.h"

#include <QApplication>
#include <QtTest>

// Pins the pixel geometry of the floating menu on an 800 x 600 screen. Each test calls fresh()
// before it takes the menu, and cleanup() resets the fixture afterwards. Sizes are checked as a
// horizontal bar, a vertical bar and a collapsed square, and a press and release on one spot must
// leave the bar undocked.
class TestMenuSmallScreen : public QObject {
    Q_OBJECT
    TestEnvironment env;
    MenuFixture fx{env};

private slots:
    void cleanup() { fx.reset(); }

    void horizontal_bar_is_700_wide() {
        fx.fresh();
        FloatingMenu& m = fx.menu();
        QCOMPARE(m.screen_area.size(), QSize(800, 600));
        QCOMPARE(m.max_width, 720);
        // 800 - 100 = 700 is below the 720 limit, so the screen decides; x is (800 - 700) / 2 =
        // 50.
        QCOMPARE(m.geometry(), QRect(50, 5, 700, 65));
        QCOMPARE(m.template_tab()->width(), 210);
    }

    void a_click_in_place_never_docks_the_bar_data() {
        QTest::addColumn<bool>("on_tab");
        QTest::newRow("bar") << false;
        QTest::newRow("tab") << true;
    }
    void a_click_in_place_never_docks_the_bar() {
        QFETCH(bool, on_tab);
        fx.fresh();
        FloatingMenu& m = fx.menu();
        const QRect before = m.geometry();
        QWidget* target = on_tab ? static_cast<QWidget*>(m.template_tab()) : m.bar();
        const QPoint at = on_tab ? target->rect().center() : QPoint(300, 1);
        QTest::mousePress(target, Qt::LeftButton, {}, at);
        QTest::mouseRelease(target, Qt::LeftButton, {}, at);
        // A popup left open by the click on the tab would take the mouse input that follows.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        QCOMPARE(m.position, QStringLiteral("top"));
        QCOMPARE(m.orientation, Qt::Horizontal);
        QCOMPARE(m.geometry(), before);
        QVERIFY(!m.drag_anchor);
    }

    void vertical_and_collapsed_sizes_do_not_depend_on_the_screen() {
        fx.fresh();
        FloatingMenu& m = fx.menu();
        m.set_menu_position(QStringLiteral("right"));
        // Right edge: x = 655, y = 140, centred on 300.
        QCOMPARE(m.geometry(), QRect(800 - 140 - 5, 300 - 160, 140, 320));
        m.toggle_menu();
        QCOMPARE(m.geometry(), QRect(800 - 40 - 5, 300 - 20, 40, 40));
        m.toggle_menu();
        m.set_menu_position(QStringLiteral("bottom"));
        // Back to horizontal, the width is again 700.
        QCOMPARE(m.geometry(), QRect(50, 600 - 65 - 2, 700, 65));
    }
};

QTEST_MAIN(TestMenuSmallScreen)
#include "test_menu_small_screen.moc"
