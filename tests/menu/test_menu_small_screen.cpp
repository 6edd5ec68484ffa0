// The floating menu on a screen 800 wide: the bar keeps 100 px free.
#include "menu/template_tab.h"
#include "menu_test_support.h"

#include <QtTest>

// Repeats the placement checks where the full 900 px bar does not fit, so width and centring must
// follow the screen.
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
        QCOMPARE(m.geometry(), QRect(50, 5, 700, 65));
        // The tab shrinks with the bar: 700 * 0.3 = 210.
        QCOMPARE(m.template_tab()->width(), 210);
    }

    void vertical_and_collapsed_sizes_do_not_depend_on_the_screen() {
        fx.fresh();
        FloatingMenu& m = fx.menu();
        m.set_menu_position(QStringLiteral("right"));
        // Same fixed size and gaps as on the large screen, giving x 655 and y 140.
        QCOMPARE(m.geometry(), QRect(800 - 140 - 5, 300 - 160, 140, 320));
        m.toggle_menu();
        QCOMPARE(m.geometry(), QRect(800 - 40 - 5, 300 - 20, 40, 40));
        m.toggle_menu();
        m.set_menu_position(QStringLiteral("bottom"));
        // Expanding and docking below restores the narrowed bar, at y 533.
        QCOMPARE(m.geometry(), QRect(50, 600 - 65 - 2, 700, 65));
    }
};

QTEST_MAIN(TestMenuSmallScreen)
#include "test_menu_small_screen.moc"
