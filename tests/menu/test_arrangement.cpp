// Where lined-up widgets go, computed without windows.
#include "menu/arrangement.h"

#include <QRandomGenerator>
#include <QtTest>

using arrangement::Edge;
using arrangement::MenuBand;

Q_DECLARE_METATYPE(Edge)

namespace {

const QSize SCREEN{1920, 1040};

// A size without a position gets x 0 and its index as y, so sorting by y keeps the list's order.
QList<QRect> rects(const QList<QSize>& sizes, const QList<QPoint>& at = {}) {
    QList<QRect> out;
    for (qsizetype i = 0; i < sizes.size(); ++i)
        out << QRect(i < at.size() ? at[i] : QPoint(0, int(i)), sizes[i]);
    return out;
}

// Targets come back in the order of the widgets passed in, not in the order they are lined up, so
// targets[i] belongs to widgets[i].
QList<QPoint> run(Edge edge, const QList<QRect>& widgets, const MenuBand& band = {},
                  const QSize& screen = SCREEN) {
    const auto targets = arrangement::arrange(
        edge, std::vector<QRect>(widgets.begin(), widgets.end()), screen, band);
    return QList<QPoint>(targets.begin(), targets.end());
}

} // namespace

// The first table pins exact positions. The others check what must hold for crowded screens: no
// overlap while there is room, nothing off screen, and a fixed last line once the room runs out.
class TestArrangement : public QObject {
    Q_OBJECT
private slots:
    void cases_data();
    void cases();
    void mixed_sizes_do_not_overlap_data();
    void mixed_sizes_do_not_overlap();
    void two_hundred_widgets_stay_on_screen_data();
    void two_hundred_widgets_stay_on_screen();
    void no_room_keeps_the_last_line_data();
    void no_room_keeps_the_last_line();
};

// The expected numbers share a margin and gap of 20 and a first y of 70. For 250 x 200 at the
// right of a 1920 wide screen, x is 1920 - 20 - 250 = 1650, and the column goes 70, 70 + 200 + 20
// = 290, then 510.
void TestArrangement::cases_data() {
    QTest::addColumn<Edge>("edge");
    QTest::addColumn<QList<QRect>>("widgets");
    QTest::addColumn<MenuBand>("band");
    QTest::addColumn<QList<QPoint>>("targets");

    const MenuBand top{QStringLiteral("top"), true, QSize(900, 65)};
    const QSize s(250, 200);
    QTest::newRow("right: one column") << Edge::Right << rects({s, s, s}) << top
                                       << QList<QPoint>{{1650, 70}, {1650, 290}, {1650, 510}};
    // Sorted by y; the one further up goes first whatever its registry place.
    QTest::newRow("right: by y") << Edge::Right << rects({s, s}, {{0, 500}, {900, 10}}) << top
                                 << QList<QPoint>{{1650, 290}, {1650, 70}};
    // 300 high: three fit (70, 390, 710); the fourth and fifth go on in a second column that
    // starts left of the widest of the first (400 + 20).
    const QSize t(250, 300), wide(400, 300);
    // The third widget ends at 710 + 300 = 1010, within 1040 - 20, and a fourth would not fit
    // below it. The second column's right side is 1900 - 400 - 20 = 1480, so 250 wide starts at
    // 1230 and 100 wide at 1380: widgets of a column share their right side.
    QTest::newRow("right: second column")
        << Edge::Right << rects({t, wide, t, t, QSize(100, 100)}) << top
        << QList<QPoint>{{1650, 70}, {1500, 390}, {1650, 710}, {1230, 70}, {1380, 390}};
    // A vertical menu at the same side pushes the column inwards by its width and one more gap: 20
    // + 140 + 20 = 180.
    QTest::newRow("left: menu at the left")
        << Edge::Left << rects({s, s}) << MenuBand{QStringLiteral("left"), false, QSize(140, 600)}
        << QList<QPoint>{{180, 70}, {180, 290}};
    QTest::newRow("left: menu at the top")
        << Edge::Left << rects({s}) << top << QList<QPoint>{{20, 70}};
    // The next column starts after the widest widget of the first one: 20 + 400 + 20 = 440.
    QTest::newRow("left: second column by the widest")
        << Edge::Left << rects({wide, t, t, t}) << top
        << QList<QPoint>{{20, 70}, {20, 390}, {20, 710}, {440, 70}};
    // Rows are sorted by x, so the widget at 100 comes first, at 20, and the one at 300 follows at
    // 20 + 250 + 20 = 290. The horizontal menu, 65 high, moves the row from 70 down to 135.
    QTest::newRow("above: menu at the top") << Edge::Top << rects({s, s}, {{300, 0}, {100, 0}})
                                            << top << QList<QPoint>{{290, 135}, {20, 135}};
    QTest::newRow("above: vertical menu at the top leaves no band")
        << Edge::Top << rects({s}) << MenuBand{QStringLiteral("top"), false, QSize(65, 600)}
        << QList<QPoint>{{20, 70}};
    // Rows of 250 wide: seven fit in 1920 (20 .. 1640 + 250 = 1890 <= 1900), the eighth goes
    // below the tallest of the first row.
    QList<QSize> row(7, s);
    row[3] = QSize(250, 320);
    row << s;
    // Rising x values keep the eight widgets in list order. The one that is 320 high sets the next
    // row's y: 70 + 320 + 20 = 410.
    QList<QPoint> at;
    for (int i = 0; i < 8; ++i)
        at << QPoint(i * 10, 0);
    QTest::newRow("above: second row by the tallest")
        << Edge::Top << rects(row, at) << MenuBand{}
        << QList<QPoint>{{20, 70},   {290, 70},  {560, 70},  {830, 70},
                         {1100, 70}, {1370, 70}, {1640, 70}, {20, 410}};
    // Widgets of a bottom row share their lower side. The menu takes 65 and the margin 20, so that
    // side is 1040 - 85 = 955: 200 high starts at 755 and 100 high at 855.
    QTest::newRow("below: menu at the bottom")
        << Edge::Bottom << rects({s, QSize(250, 100)}, {{0, 0}, {5, 0}})
        << MenuBand{QStringLiteral("bottom"), true, QSize(900, 65)}
        << QList<QPoint>{{20, 755}, {290, 855}};
    // With no menu at the bottom the margin alone counts: 1040 - 20 - 200 = 820.
    QTest::newRow("below: menu at the top")
        << Edge::Bottom << rects({s}) << top << QList<QPoint>{{20, 820}};
    // The mirror of the menu at the left: 1920 - 20 - 140 - 20 - 250 = 1490.
    QTest::newRow("right: menu at the right")
        << Edge::Right << rects({s}) << MenuBand{QStringLiteral("right"), false, QSize(140, 600)}
        << QList<QPoint>{{1490, 70}};
    // Taller than the screen's column: no empty column before it, and it stays on screen.
    QTest::newRow("right: taller than a column")
        << Edge::Right << rects({QSize(250, 1000)}) << top << QList<QPoint>{{1650, 40}};
    QTest::newRow("none") << Edge::Right << QList<QRect>{} << top << QList<QPoint>{};
}

void TestArrangement::cases() {
    QFETCH(Edge, edge);
    QFETCH(QList<QRect>, widgets);
    QFETCH(MenuBand, band);
    QFETCH(QList<QPoint>, targets);
    QCOMPARE(run(edge, widgets, band), targets);
}

void TestArrangement::mixed_sizes_do_not_overlap_data() {
    QTest::addColumn<Edge>("edge");
    QTest::addColumn<int>("count");
    for (int count : {10, 20}) {
        QTest::addRow("right %d", count) << Edge::Right << count;
        QTest::addRow("left %d", count) << Edge::Left << count;
        QTest::addRow("above %d", count) << Edge::Top << count;
        QTest::addRow("below %d", count) << Edge::Bottom << count;
    }
}

void TestArrangement::mixed_sizes_do_not_overlap() {
    QFETCH(Edge, edge);
    QFETCH(int, count);
    // A fixed seed for each count gives the same rectangles on each run, so a failing pair can be
    // looked at again. Sides run from 100 to 299, because bounded() leaves out its upper limit.
    QRandomGenerator random(7 + count);
    QList<QRect> widgets;
    for (int i = 0; i < count; ++i)
        widgets << QRect(random.bounded(1600), random.bounded(800), 100 + random.bounded(200),
                         100 + random.bounded(200));
    const QList<QPoint> targets =
        run(edge, widgets, MenuBand{QStringLiteral("top"), true, QSize(900, 65)});
    QCOMPARE(targets.size(), widgets.size());
    // Each pair is checked once, with j above i. The failure message names the two widgets by
    // their index.
    for (int i = 0; i < count; ++i) {
        const QRect a(targets[i], widgets[i].size());
        QVERIFY(QRect(QPoint(0, 0), SCREEN).contains(a));
        for (int j = i + 1; j < count; ++j)
            QVERIFY2(!a.intersects(QRect(targets[j], widgets[j].size())),
                     qPrintable(QStringLiteral("%1 and %2").arg(i).arg(j)));
    }
}

void TestArrangement::two_hundred_widgets_stay_on_screen_data() {
    QTest::addColumn<Edge>("edge");
    QTest::newRow("right") << Edge::Right;
    QTest::newRow("left") << Edge::Left;
    QTest::newRow("above") << Edge::Top;
    QTest::newRow("below") << Edge::Bottom;
}

// Overlap cannot be ruled out here: even at the smallest size, 200 widgets of 100 x 100 cover
// 2,000,000 pixels, while the screen has 1,996,800. What must still hold is that each one lies
// wholly on screen.
void TestArrangement::two_hundred_widgets_stay_on_screen() {
    QFETCH(Edge, edge);
    QRandomGenerator random(200);
    QList<QRect> widgets;
    for (int i = 0; i < 200; ++i)
        widgets << QRect(random.bounded(1800), random.bounded(900), 100 + random.bounded(400),
                         100 + random.bounded(400));
    const QList<QPoint> targets =
        run(edge, widgets, MenuBand{QStringLiteral("left"), false, QSize(140, 600)});
    for (int i = 0; i < 200; ++i)
        QVERIFY2(QRect(QPoint(0, 0), SCREEN).contains(QRect(targets[i], widgets[i].size())),
                 qPrintable(QString::number(i)));
}

void TestArrangement::no_room_keeps_the_last_line_data() {
    QTest::addColumn<Edge>("edge");
    QTest::addColumn<QList<QPoint>>("targets");
    // 700 x 700 holds two lines of two 250 x 250 widgets; the fifth and sixth find no room for a
    // third line and stay in the second, never going back over the first.
    QTest::newRow("right") << Edge::Right << QList<QPoint>{{430, 70},  {430, 340}, {160, 70},
                                                           {160, 340}, {160, 70},  {160, 340}};
    QTest::newRow("left") << Edge::Left << QList<QPoint>{{20, 70},   {20, 340}, {290, 70},
                                                         {290, 340}, {290, 70}, {290, 340}};
    QTest::newRow("above") << Edge::Top << QList<QPoint>{{20, 70},   {290, 70}, {20, 340},
                                                         {290, 340}, {20, 340}, {290, 340}};
    // Bottom rows go upwards: 430, then 160, and a third at -110 would leave the screen.
    QTest::newRow("below") << Edge::Bottom << QList<QPoint>{{20, 430},  {290, 430}, {20, 160},
                                                            {290, 160}, {20, 160},  {290, 160}};
}

void TestArrangement::no_room_keeps_the_last_line() {
    QFETCH(Edge, edge);
    QFETCH(QList<QPoint>, targets);
    const QList<QSize> sizes(6, QSize(250, 250));
    QCOMPARE(run(edge, rects(sizes), MenuBand{}, QSize(700, 700)), targets);
}

QTEST_MAIN(TestArrangement)
#include "test_arrangement.moc"
