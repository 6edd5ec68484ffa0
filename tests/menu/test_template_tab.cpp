// The template tab: its look, the pointer rules, navigation, the template list and its menus.
#include "menu/template_tab.h"
#include "menu_test_support.h"
#include "scripted_prompts.h"
#include "widgets/base/elided_label.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>

#include <QtTest>

namespace {

// Has no basic template, so the menu's current id is at first not in the file. The dates cover a
// fraction, a final Z and a text that is no date, and the two widgets of A give its tool tip a
// count other than zero.
const QByteArray kThree = R"({
  "a": {"name": "A", "created": "2025-03-07T10:00:00.123456", "widgets": [{"id": "1"}, {"id": "2"}]},
  "b": {"name": "B", "created": "2025-03-08T10:00:00Z", "widgets": []},
  "c": {"name": "C", "created": "not a date", "widgets": []}
})";

} // namespace

// Tests that need a tab call fresh() first and reach it through the helpers, which ask the fixture
// again on each call. Keep no reference to the tab across a fresh() or reset().
class TestTemplateTab : public QObject {
    Q_OBJECT
    TestEnvironment env;
    // Built from env, so it has to stay declared after it: members are constructed in the order of
    // declaration.
    MenuFixture fx{env};
    // Stands in for the user in dialogs. Text answers are queued before the action that asks, and
    // the message boxes shown are recorded for checking.
    ScriptedPrompts prompts;

    TemplateTab& tab() { return *fx.menu().template_tab(); }
    QString current() { return fx.menu().get_current_template().first; }
    // The click goes to the tab, not to the part, at the place where the part lies; the tab itself
    // has to work out what was hit. The geometry is in the coordinates of the parent, so the part
    // must be a direct child, already placed by the layout.
    void click_on(QWidget* part) {
        QTest::mouseClick(&tab(), Qt::LeftButton, {}, part->geometry().center());
    }
    void open_context_menu() {
        QContextMenuEvent event(QContextMenuEvent::Mouse, tab().rect().center(),
                                tab().mapToGlobal(tab().rect().center()));
        QApplication::sendEvent(&tab(), &event);
    }

private slots:
    // Runs after every test and every data row, failed ones included. Open popups are closed
    // before the fixture is reset, in a loop because more than one can be open. Emptying the
    // records lets the next test count its boxes from zero.
    void cleanup() {
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        fx.reset();
        prompts.asked.clear();
        prompts.boxes.clear();
    }

    void looks_as_built() {
        fx.fresh();
        // Sizes and positions are settled here; without it the checks below could see geometry
        // from before the layout ran.
        tab().layout()->activate();
        QCOMPARE(tab().height(), 28);
        QCOMPARE(tab().name_label()->text(), QStringLiteral("Default"));
        QCOMPARE(tab().name_label()->textFormat(), Qt::PlainText);
        // Lets a press on the name fall through to the tab, which opens the template list.
        QVERIFY(tab().name_label()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(tab().left_arrow()->text(), QStringLiteral("◀"));
        QCOMPARE(tab().right_arrow()->text(), QStringLiteral("▶"));
        QCOMPARE(tab().left_arrow()->size(), QSize(12, 12));
        QCOMPARE(tab().delete_button()->text(), QStringLiteral("✕"));
        QCOMPARE(tab().delete_button()->size(), QSize(16, 16));
        QCOMPARE(tab().delete_button()->toolTip(), QStringLiteral("Delete current template"));
        QVERIFY(tab().delete_button()->styleSheet().contains(QStringLiteral("#ef4444")));
        QVERIFY(tab().delete_button()->isHidden());
        QCOMPARE(tab().focusPolicy(), Qt::StrongFocus);
        // Order: arrow, name, delete button, arrow.
        QVERIFY(tab().left_arrow()->x() < tab().name_label()->x());
        QVERIFY(tab().name_label()->x() < tab().right_arrow()->x());
    }

    void corners_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("round_top");
        QTest::newRow("top") << "top" << true;
        QTest::newRow("bottom") << "bottom" << false;
    }
    void corners() {
        QFETCH(QString, style);
        QFETCH(bool, round_top);
        fx.fresh();
        // With top, the pixel in the upper left corner must be empty and the lower left one
        // filled; with bottom it is the other way round.
        tab().set_corner_style(style);
        const QImage image = tab().grab().toImage();
        const int h = image.height() - 1;
        const int mid = image.width() / 2;
        // The rounded corners leave the very corner pixel empty; the flat side is filled.
        QCOMPARE(qAlpha(image.pixel(0, round_top ? 0 : h)), 0);
        QVERIFY(qAlpha(image.pixel(0, round_top ? h : 0)) > 0);
        // The mask drops the alpha byte, so only red, green and blue are compared.
        QCOMPARE(image.pixel(mid, 1) & 0xffffff,
                 QColor(QStringLiteral("#FFD966")).rgb() & 0xffffff);
    }

    void pointing_hand_while_over_the_tab() {
        fx.fresh();
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), tab().mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(&tab(), &enter);
        QCOMPARE(tab().cursor().shape(), Qt::PointingHandCursor);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&tab(), &leave);
        // Checks that the cursor was unset, not replaced by an arrow: without this attribute the
        // tab shows its parent's cursor again.
        QVERIFY(!tab().testAttribute(Qt::WA_SetCursor));
    }

    void arrows_wrap_around() {
        fx.fresh(kThree);
        tab().layout()->activate();
        // The current id ("basic") is not in this file: counted from the first.
        click_on(tab().right_arrow());
        // An id that is not in the file counts as position 0, which is a, so one step to the right
        // lands on b.
        QCOMPARE(current(), QStringLiteral("b"));
        fx.menu().set_template(QStringLiteral("c"));
        click_on(tab().right_arrow());
        QCOMPARE(current(), QStringLiteral("a"));
        QCOMPARE(tab().name_label()->text(), QStringLiteral("A"));
        fx.menu().set_template(QStringLiteral("c"));
        click_on(tab().left_arrow());
        QCOMPARE(current(), QStringLiteral("b"));
        // From b, two steps to the left pass a and wrap round to c, the last one.
        click_on(tab().left_arrow());
        click_on(tab().left_arrow());
        QCOMPARE(current(), QStringLiteral("c"));
        QCOMPARE(fx.app->current_template_id, QStringLiteral("c"));
    }

    void a_press_elsewhere_opens_the_template_list() {
        fx.fresh(kThree);
        fx.menu().set_template(QStringLiteral("b"));
        QTest::mouseClick(&tab(), Qt::LeftButton, {}, tab().rect().center());
        QMenu* list = tab().template_menu();
        QVERIFY(list && list->isVisible());
        // The tick marks the current template, and the templates keep the order of the file.
        QCOMPARE(entries(list), (QStringList{"➕ New Template", "—", "A", "✓ B", "C"}));
        QCOMPARE(list->width(), tab().width());
        QVERIFY(list->styleSheet().contains(QStringLiteral("font-size: 12px")));
        QVERIFY(list->toolTipsVisible());
        // The microseconds in the date of A do not get in the way, and the count is the length of
        // its widget list.
        QCOMPARE(action_named(list, QStringLiteral("A"))->toolTip(),
                 QStringLiteral("Created: Mar 07, 2025\nWidgets: 2"));
        QCOMPARE(action_named(list, QStringLiteral("✓ B"))->toolTip(),
                 QStringLiteral("Created: Mar 08, 2025\nWidgets: 0"));
        action_named(list, QStringLiteral("C"))->trigger();
        QCOMPARE(current(), QStringLiteral("c"));
    }

    void tool_tip_dates_data() {
        QTest::addColumn<QString>("created");
        QTest::addColumn<QString>("tip");
        QTest::newRow("six fractional digits") << "2025-03-07T10:15:00.123456"
                                               << "Created: Mar 07, 2025\nWidgets: 4";
        QTest::newRow("no fraction") << "2025-11-30T23:59:59"
                                     << "Created: Nov 30, 2025\nWidgets: 4";
        QTest::newRow("space form") << "2025-01-02 08:00:00"
                                    << "Created: Jan 02, 2025\nWidgets: 4";
        // East of UTC, 23:30 would already be March 8 in local time. The tip keeps the date as it
        // stands in the file.
        QTest::newRow("final Z read as UTC, date as written")
            << "2025-03-07T23:30:00Z"
            << "Created: Mar 07, 2025\nWidgets: 4";
        // Without a readable date the whole tip is empty, the widget count included.
        QTest::newRow("not a time") << "yesterday"
                                    << "";
        QTest::newRow("missing") << ""
                                 << "";
    }
    void tool_tip_dates() {
        QFETCH(QString, created);
        QFETCH(QString, tip);
        QCOMPARE(TemplateTab::template_tool_tip(created, 4), tip);
    }

    void the_list_never_reads_names_as_markup() {
        fx.fresh();
        fx.add_template("m", "<b>Bold</b> & co");
        fx.menu().set_template(QStringLiteral("m"));
        QCOMPARE(tab().name_label()->text(), QStringLiteral("<b>Bold</b> & co"));
        QCOMPARE(tab().name_label()->textFormat(), Qt::PlainText);
        tab().show_template_menu();
        // A single & in a menu entry would mark a shortcut letter and vanish, so it is doubled for
        // the menu, while the label keeps the name as it is.
        QVERIFY(entries(tab().template_menu()).contains(QStringLiteral("✓ <b>Bold</b> && co")));
    }

    void a_long_name_ends_in_an_ellipsis_at_the_side() {
        fx.fresh();
        const char* name = "Quarterly planning with the whole team";
        fx.add_template("long", name);
        fx.menu().set_template(QStringLiteral("long"));
        fx.menu().set_menu_position(QStringLiteral("left"), false);
        // The menu's layout goes first because it settles the tab's width; the tab's own layout
        // then shares out that width.
        fx.menu().layout()->activate();
        tab().layout()->activate();
        QCOMPARE(tab().width(), 124);
        auto* label = qobject_cast<ElidedLabel*>(tab().name_label());
        QVERIFY(label);
        // The label's text() stays the full name; the shortened form exists only in elided_text().
        QCOMPARE(label->text(), QString::fromUtf8(name));
        const QString shown = label->elided_text();
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->width());
        // The arrows stay inside the tab.
        QVERIFY(tab().rect().contains(tab().right_arrow()->geometry()));
    }

    void delete_button_shows_for_every_template_but_the_default() {
        fx.fresh();
        fx.add_template("work", "Work");
        QCOMPARE(fx.menu().close_button_timer()->interval(), 100);
        // Fires the periodic check by hand: with the default template current it must leave the
        // button hidden.
        QMetaObject::invokeMethod(fx.menu().close_button_timer(), "timeout");
        QVERIFY(tab().delete_button()->isHidden());
        fx.menu().set_template(QStringLiteral("work"));
        QVERIFY(!tab().delete_button()->isHidden());
        QVERIFY(tab().delete_button()->isEnabled());
        QCOMPARE(tab().close_button_timer()->interval(), 50);
        QVERIFY(tab().close_button_timer()->isActive());
        // The tab's own check must agree with the menu's, or the button would flicker after a
        // switch.
        QMetaObject::invokeMethod(tab().close_button_timer(), "timeout");
        QVERIFY(!tab().delete_button()->isHidden());
        // The label follows again 100 ms after a switch.
        tab().name_label()->setText(QStringLiteral("stale"));
        QCOMPARE(fx.menu().refresh_timer()->interval(), 100);
        QMetaObject::invokeMethod(fx.menu().refresh_timer(), "timeout");
        QCOMPARE(tab().name_label()->text(), QStringLiteral("Work"));
        fx.menu().set_template(QStringLiteral("basic"));
        QVERIFY(tab().delete_button()->isHidden());
        QVERIFY(!tab().delete_button()->isEnabled());
    }

    void a_press_on_the_delete_button_asks_to_delete() {
        fx.fresh();
        fx.add_template("work", "Work");
        fx.menu().set_template(QStringLiteral("work"));
        // Sent to the button itself, not through the tab as click_on() does, because the button
        // takes its own presses.
        QTest::mouseClick(tab().delete_button(), Qt::LeftButton);
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes[0].title, QStringLiteral("Confirm Deletion"));
        QVERIFY(!tab().template_menu());             // the list does not open on top of it
        QCOMPARE(current(), QStringLiteral("work")); // answered Cancel
    }

    void context_menu_entries() {
        fx.fresh();
        open_context_menu();
        QMenu* menu = tab().context_menu();
        QVERIFY(menu && menu->isVisible());
        QCOMPARE(entries(menu), (QStringList{"✏️ Rename Template", "🐑 Clone Template", "—",
                                             "🧹 Clean Template"}));
        // A fixed width would make the two equal. The template list, by contrast, is as wide as
        // the tab.
        QVERIFY(menu->minimumWidth() != menu->maximumWidth()); // no fixed width here
        QVERIFY(menu->styleSheet().contains(QStringLiteral("font-size: 12px")));
        QVERIFY(menu->styleSheet().contains(QStringLiteral("background-color: #ffd966")));
        // Queued before the trigger, since the rename asks for the name while the action is still
        // running.
        prompts.text_answers << QStringLiteral("Renamed");
        action_named(menu, QStringLiteral("✏️ Rename Template"))->trigger();
        QCOMPARE(tab().name_label()->text(), QStringLiteral("Renamed"));
    }

    // An unknown id changes neither the menu, the label nor the app; the one trace of the call is
    // the running timer.
    void set_template_ignores_the_current_and_unknown_ids() {
        fx.fresh();
        tab().set_template(QStringLiteral("nowhere"));
        QCOMPARE(current(), QStringLiteral("basic"));
        QCOMPARE(tab().name_label()->text(), QStringLiteral("Default"));
        QCOMPARE(fx.app->current_template_id, QStringLiteral("basic"));
        QVERIFY(tab().close_button_timer()->isActive()); // the button is checked anyway
    }
};

// Real widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestTemplateTab)
#include "test_template_tab.moc"
