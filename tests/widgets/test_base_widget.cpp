/*
 * Exercises the behaviour that widgets inherit from BaseWidget: colours and themes, menus, the
 * stored record, delayed saves, closing, shortcuts, placement and title editing. Slots ending in
 * _data supply rows to the slot of the same name. make() builds the usual widget under test; a
 * FakeHost passed to it records what the widget asks of its controller, and a FakeClock declared
 * before it decides the time the widget reads. Qt timers still run on real time, so tests check
 * intervals, fire a timer by hand or wait with the QTRY macros.
 */
#include "fake_clock.h"
#include "fake_host.h"
#include "scripted_prompts.h"
#include "test_env.h"
#include "test_widget.h"
#include "widgets/base/title_line_edit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTextEdit>
#include <QWidgetAction>
#include <QtTest>

namespace {

// Lists a menu's entries in order, submenus by their title and separators left out, so tests can
// compare the first, the last or the whole list.
QStringList action_texts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            out << (a->menu() ? a->menu()->title() : a->text());
    return out;
}

// The theme rows drawn with the highlight, checking that the highlight is a single box: the
// row's margin and the empty end of its name label are covered alike.
QStringList marked_theme_rows(BaseWidget& w) {
    std::unique_ptr<QMenu> menu(w.build_enhanced_menu());
    QMenu* themes = nullptr;
    for (QAction* a : menu->actions())
        if (a->menu() && a->menu()->title() == QStringLiteral("🎨 Themes"))
            themes = a->menu();
    // An empty list is a valid result here, so a missing submenu returns a text that no test
    // expects.
    if (!themes)
        return {QStringLiteral("(no themes submenu)")};
    // The rows need a shown, laid-out menu to have their real size before they are grabbed.
    themes->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    QStringList out;
    for (QAction* a : themes->actions()) {
        auto* action = qobject_cast<QWidgetAction*>(a);
        QWidget* row = action ? action->defaultWidget() : nullptr;
        if (!row)
            continue;
        const QImage image = row->grab().toImage();
        // Both samples lie at mid-height: one 4 px from the left edge, in the row's margin, the
        // other 12 px from the right, in the label's empty end.
        const QColor margin = image.pixelColor(4, image.height() / 2);
        const QColor label_end = image.pixelColor(image.width() - 12, image.height() / 2);
        // A row counts as highlighted when its margin is opaque enough and clearly blue: (80, 140,
        // 220) at alpha 90 passes, since 220 is at least 80 + 40; a grey (200, 200, 210) does not.
        if (margin.alpha() < 40 || margin.blue() < margin.red() + 40)
            continue;
        out << a->text();
        // A second translucent box over the label would add up: alpha 90 in the margin against 130
        // in the label differs by 40, so an extra entry makes the caller's comparison fail.
        if (std::abs(margin.alpha() - label_end.alpha()) > 10)
            out << QStringLiteral("(second box behind %1)").arg(a->text());
    }
    themes->close();
    return out;
}

} // namespace

// A to-do-like widget: no clone or size entries.
class ListWidget : public BaseWidget {
    Q_OBJECT
public:
    // Set after the base constructor has run; the menu is built later and follows them then.
    explicit ListWidget(const WidgetInit& init) : BaseWidget(init) {
        show_clone_menu = false;
        show_size_menu = false;
    }
};

// env is a member, so it is in place before the first slot builds a widget.
class TestBaseWidget : public QObject {
    Q_OBJECT
    TestEnvironment env;

    // host replaces any main_app in init, even when it is null. The widget calls its host later
    // on, so a test must declare the host before the widget.
    std::unique_ptr<TestWidget> make(FakeHost* host = nullptr, WidgetInit init = {}) {
        init.main_app = host;
        auto w = std::make_unique<TestWidget>(init);
        w->widget_id = QStringLiteral("w1");
        // Tests such as collapse_and_expand() rely on the widget being visible from here on.
        w->ensure_topmost();
        return w;
    }

private slots:
    // Dark defaults are swapped for a pastel, yellow for notes and blue for the rest, while
    // another given colour stays. The titles differ by source: a new widget gets #1f2937, one
    // built from a record with a black title gets #e6eef8.
    void construction_colours_data() {
        QTest::addColumn<bool>("with_record");
        QTest::addColumn<bool>("postit");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("title");
        QTest::newRow("new black note") << false << true << "#000000"
                                        << "#fef08a"
                                        << "#1f2937";
        QTest::newRow("new dark other") << false << false << "#0b1220"
                                        << "#dbeafe"
                                        << "#1f2937";
        QTest::newRow("new given") << false << false << "#123456"
                                   << "#123456"
                                   << "#1f2937";
        QTest::newRow("record dark note") << true << true << "#0b1220"
                                          << "#fef08a"
                                          << "#e6eef8";
        QTest::newRow("record no colour") << true << false << ""
                                          << "#dbeafe"
                                          << "#e6eef8";
        QTest::newRow("record colour") << true << false << "#dcfce7"
                                       << "#dcfce7"
                                       << "#e6eef8";
    }
    void construction_colours() {
        QFETCH(bool, with_record);
        QFETCH(bool, postit);
        QFETCH(QString, color);
        QFETCH(QString, body);
        QFETCH(QString, title);
        WidgetInit init;
        init.is_postit = postit;
        if (with_record) {
            Record r = Record::object();
            // The row without a colour leaves the key out, which is not the same as storing an
            // empty text.
            if (!color.isEmpty())
                r["color"] = rec::s(color);
            r["title_color"] = "#000000";
            init.initial_data = r;
        } else {
            init.color = color;
        }
        TestWidget w(init);
        QCOMPARE(w.bg_color.name(), body);
        QCOMPARE(w.title_color, title);
        // The dark theme can still be chosen afterwards.
        w.apply_theme("dark");
        QCOMPARE(w.bg_color.name(), QStringLiteral("#0b1220"));
        // An unknown name must leave the theme as it was.
        w.apply_theme("no-such-theme");
        QCOMPARE(w.current_theme, QStringLiteral("dark"));
    }

    void theme_rows_mark_the_worn_theme_in_one_box() {
        auto w = make();
        // A new widget is "dark" by name only: its body is another colour, so no row is marked.
        QCOMPARE(w->current_theme, QStringLiteral("dark"));
        QCOMPARE(marked_theme_rows(*w), QStringList());
        w->apply_theme("light");
        QCOMPARE(marked_theme_rows(*w), QStringList{"Light"});
        // A colour chosen afterwards is no theme.
        w->set_body_color(QColor("#B6D7A8"));
        QCOMPARE(marked_theme_rows(*w), QStringList());
    }

    void header_buttons_keep_their_glyphs_after_a_restyle() {
        auto w = make();
        w->resize(300, 200);
        QCoreApplication::processEvents();
        auto look = [&](QPushButton* b) {
            // QFontInfo reports the font in use rather than the one asked for, so a size or weight
            // lost in a restyle changes this text, for example from "16px 700 24x24" to "13px 400
            // 24x24".
            const QFontInfo info(b->font());
            return QStringLiteral("%1px %2 %3x%4")
                .arg(info.pixelSize())
                .arg(info.weight())
                .arg(b->width())
                .arg(b->height());
        };
        const QString settings = look(w->settings_button());
        const QString close = look(w->close_button());
        // Pins the starting look, or the comparisons below could agree on a wrong one.
        QVERIFY(settings.startsWith(QStringLiteral("16px 700")));
        w->apply_theme("light");
        QCoreApplication::processEvents();
        QCOMPARE(look(w->settings_button()), settings);
        QCOMPARE(look(w->close_button()), close);
        w->set_body_color(QColor("#B6D7A8"));
        QCoreApplication::processEvents();
        QCOMPARE(look(w->settings_button()), settings);
        QCOMPARE(look(w->close_button()), close);
    }

    void widget_menus_open_as_rounded_windows() {
        auto w = make();
        w->show_enhanced_menu();
        // The menu must still be open when the call returns; a blocking exec() would hold the test
        // here.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        // findChildren() goes down through the submenus but leaves out the menu itself, which is
        // added below.
        QList<QMenu*> all = menu->findChildren<QMenu*>();
        QVERIFY(all.size() >= 3); // themes, opacity, position and more
        all << menu;
        for (QMenu* m : all) {
            QVERIFY2(m->testAttribute(Qt::WA_TranslucentBackground), qPrintable(m->title()));
            QVERIFY(m->windowFlags().testFlag(Qt::FramelessWindowHint));
        }
        menu->close();
        w->show_postit_context_menu(w->mapToGlobal(QPoint(20, 20)));
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QVERIFY(menu->testAttribute(Qt::WA_TranslucentBackground));
        menu->close();
    }

    void dark_colour_never_reaches_the_record() {
        auto w = make();
        w->apply_theme("dark");
        const Record r = w->get_widget_data();
        // On screen the body is #0b1220; the record carries the pastel instead, for color and
        // original_color alike.
        QCOMPARE(rec::str(r, "color"), QStringLiteral("#dbeafe"));
        QCOMPARE(rec::str(r, "original_color"), QStringLiteral("#dbeafe"));
        // A light body with a light title gets a dark title when the record is built.
        w->set_body_color(QColor("#f8f9fa"));
        w->title_color = "#ffffff";
        // Called for its side effect on title_color; the record itself is not needed.
        w->get_widget_data();
        QCOMPARE(w->title_color, QStringLiteral("#1f2937"));
    }

    void common_record_key_order() {
        auto w = make();
        const Record r = w->get_widget_data();
        QStringList keys;
        // Walks the keys in stored order, so the record type has to keep insertion order.
        for (const auto& [k, v] : r.items())
            keys << rec::q(k);
        QCOMPARE(keys.first(), QStringLiteral("is_widget"));
        // TestWidget assigns type again after the base class has filled the record; assigning to
        // an existing key keeps its place, so type stays third.
        QCOMPARE(keys.mid(0, 6),
                 (QStringList{"is_widget", "widget_type", "type", "title", "color", "geom"}));
        QCOMPARE(keys.last(), QStringLiteral("content"));
        QCOMPARE(rec::str(r, "widget_type"), QStringLiteral("TestWidget"));
        QCOMPARE(rec::str(r, "widget_id"), QStringLiteral("w1"));
        QCOMPARE(r["window_opacity"].get<double>(), 1.0);
    }

    // The rows expect opacity to be taken only as a number from 0.1 to 1.0; otherwise the widget
    // keeps its 1.0. A widget record without is_pinned pins the widget, and a record without
    // is_widget is ignored as a whole, so its is_pinned has no effect.
    void applying_records_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<bool>("pinned");
        QTest::newRow("too low opacity")
            << QByteArray(R"({"is_widget": true, "window_opacity": 0.05})") << 1.0 << true;
        QTest::newRow("opacity as text")
            << QByteArray(R"({"is_widget": true, "window_opacity": "0.5"})") << 1.0 << true;
        QTest::newRow("lowest") << QByteArray(R"({"is_widget": true, "window_opacity": 0.1})")
                                << 0.1 << true;
        QTest::newRow("highest")
            << QByteArray(R"({"is_widget": true, "window_opacity": 1.0, "is_pinned": false})")
            << 1.0 << false;
        QTest::newRow("not a widget record")
            << QByteArray(R"({"window_opacity": 0.5, "is_pinned": true})") << 1.0 << false;
    }
    void applying_records() {
        QFETCH(QByteArray, json);
        QFETCH(double, opacity);
        QFETCH(bool, pinned);
        auto w = make();
        w->setWindowOpacity(1.0);
        Record r;
        QVERIFY(rec::parse(json, r));
        w->set_widget_data(r);
        // Qt keeps the opacity in 255 steps, so 0.1 may come back as 25/255, about 0.098.
        QVERIFY(qAbs(w->windowOpacity() - opacity) < 0.01);
        QCOMPARE(w->is_pinned, pinned);
    }

    void record_round_trip_with_dark_values() {
        auto w = make();
        // The dark values come in other spellings, upper case with an alpha pair and the short
        // form, and must be recognised all the same. The text colour #abcdef is no such value and
        // is kept.
        w->set_widget_data(Record{{"is_widget", true},
                                  {"color", "#0B1220FF"},
                                  {"title", "Restored"},
                                  {"title_color", "#000"},
                                  {"text_color", "#abcdef"},
                                  {"tags", {"a", "b"}},
                                  {"auto_hide_header", true},
                                  {"header_visible", false}});
        QCOMPARE(w->bg_color.name(), QStringLiteral("#dbeafe"));
        QCOMPARE(w->get_title(), QStringLiteral("Restored"));
        QCOMPARE(w->title_color, QStringLiteral("#1f2937"));
        QCOMPARE(w->text_color, QStringLiteral("#abcdef"));
        QCOMPARE(w->tags, (QStringList{"a", "b"}));
        QVERIFY(!w->header()->isVisible());
    }

    // A dark widget is stored with a light body but keeps its light text colours; restored as
    // they are, the text would be near-white on the pastel body.
    void dark_themed_widget_comes_back_readable_data() {
        QTest::addColumn<bool>("postit");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("dark note") << true << "dark"
                                   << "#fef08a"
                                   << "#1f2937";
        QTest::newRow("dark list") << false << "dark"
                                   << "#dbeafe"
                                   << "#1f2937";
        // Dark bodies that are stored as they are keep their light text.
        QTest::newRow("blue note") << true << "blue"
                                   << "#1e3a8a"
                                   << "#e0f2fe";
        QTest::newRow("light note") << true << "light"
                                    << "#f8f9fa"
                                    << "#1f2937";
    }
    void dark_themed_widget_comes_back_readable() {
        QFETCH(bool, postit);
        QFETCH(QString, theme);
        QFETCH(QString, body);
        QFETCH(QString, text);
        WidgetInit init;
        init.is_postit = postit;
        // One widget wears the theme and writes the record, and a second one built with the same
        // init reads it, so the look can pass between them only through the record.
        TestWidget first(init);
        first.apply_theme(theme);
        const Record stored = first.get_widget_data();

        TestWidget restored(init);
        restored.set_widget_data(stored);
        QCOMPARE(restored.bg_color.name(), body);
        QCOMPARE(restored.title_color, text);
        QCOMPARE(restored.text_color, text);
        // The record written next says the same.
        const Record again = restored.get_widget_data();
        QCOMPARE(rec::str(again, "text_color"), text);
    }

    void hover_takes_its_look_at_once_while_a_template_is_built() {
        FakeHost host;
        auto w = make(&host);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto enter = [&] {
            QEnterEvent event(QPointF(10, 10), QPointF(10, 10), w->mapToGlobal(QPointF(10, 10)));
            QApplication::sendEvent(w.get(), &event);
        };
        auto leave = [&] {
            QEvent event(QEvent::Leave);
            QApplication::sendEvent(w.get(), &event);
        };
        host.restoring = true;
        enter();
        // Checked with no event loop turn in between: the full value must be set inside the event
        // handler.
        QCOMPARE(w->border_alpha(), 1.0);
        QCOMPARE(w->shadow_alpha(), 1.0);
        leave();
        QCOMPARE(w->border_alpha(), 0.0);
        QCOMPARE(w->shadow_alpha(), 0.0);
        // Built, the template's windows animate again: under way first, then there.
        host.restoring = false;
        enter();
        // The animation has not ticked yet; without this check an immediate jump would pass the
        // wait below.
        QCOMPARE(w->border_alpha(), 0.0);
        QTRY_COMPARE(w->border_alpha(), 1.0);
        // Leaving during a build stops the animation on its way back.
        leave();
        // 40 ms lets the fade-out get under way, so that the next enter() meets a running
        // animation.
        QTest::qWait(40);
        host.restoring = true;
        enter();
        QCOMPARE(w->border_alpha(), 1.0);
        // A fade-out still running would pull the value below 1.0 within this wait.
        QTest::qWait(60);
        QCOMPARE(w->border_alpha(), 1.0);
    }

    void deferred_save_timing() {
        // Declared first, so the widget takes its construction time from this clock and is gone
        // before the clock is.
        FakeClock clock;
        FakeHost host;
        auto w = make(&host);
        int saves = 0;
        w->set_save_callback([&](BaseWidget*) { ++saves; });
        // Within the first second after construction: 1.5 s.
        clock.advance_ms(200);
        w->deferred_save();
        QCOMPARE(w->save_timer()->interval(), 1500);
        QVERIFY(!w->is_saving());
        w->deferred_save(); // the running timer is not pushed back
        QCOMPARE(w->save_timer()->remainingTime() > 1000, true);
        // Stopped by hand, so that the one save counted is the direct one.
        w->save_timer()->stop();
        w->trigger_save();
        QCOMPARE(saves, 1);
        // After a quiet period: 2 s, and further changes are dropped while scheduled.
        clock.advance_ms(3000);
        // By now 3.2 s have passed since construction and 3 s since the save, so the longer delay
        // applies and is_saving() marks a save as scheduled.
        w->deferred_save();
        QCOMPARE(w->save_timer()->interval(), 2000);
        QVERIFY(w->is_saving());
        clock.advance_ms(1500);
        w->deferred_save();
        QCOMPARE(w->save_timer()->interval(), 2000);
        // Fires the slot without waiting 2 s of real time; timeout() is a private signal, so it is
        // reached through the meta-object.
        QVERIFY(QMetaObject::invokeMethod(w->save_timer(), "timeout"));
        QCOMPARE(saves, 2);
        QVERIFY(!w->is_saving());
    }

    void save_waits_for_an_open_context_menu() {
        FakeClock clock;
        // Keeps a prompt from opening a real dialog and blocking the test.
        ScriptedPrompts prompts;
        auto w = make();
        int saves = 0;
        w->set_save_callback([&](BaseWidget*) { ++saves; });
        w->is_postit = true;
        w->show_postit_context_menu(w->mapToGlobal(QPoint(20, 20)));
        QVERIFY(w->context_menu_active());
        // With the menu open the save is put off: no callback, the timer set again for 2 s and the
        // saving mark taken back, so that a later change is not dropped as already scheduled.
        w->trigger_save();
        QCOMPARE(saves, 0);
        QCOMPARE(w->save_timer()->interval(), 2000);
        QVERIFY(w->save_timer()->isActive());
        QVERIFY(!w->is_saving());
        w->force_close_context_menus();
        w->trigger_save();
        QCOMPARE(saves, 1);
    }

    void resize_saves_the_size_after_500_ms() {
        FakeHost host;
        auto w = make(&host);
        // Drops what building the widget may have sent, so the count below belongs to the resize.
        host.updates.clear();
        w->resize(321, 234);
        QVERIFY(w->resize_save_timer());
        QCOMPARE(w->resize_save_timer()->interval(), 500);
        QVERIFY(host.updates.isEmpty());
        QTRY_COMPARE(host.updates.size(), 1);
        const Record& data = host.updates.first().second;
        // A partial record: just the size goes out, so the compact dump must match to the last
        // character.
        QCOMPARE(rec::dump(data, -1), std::string(R"({"size":{"width":321,"height":234}})"));
    }

    void forced_saves_carry_geometry() {
        FakeHost host;
        auto w = make(&host);
        w->move(40, 50);
        w->force_save_position();
        // Read right after the call: a forced save reaches the host without the delay the resize
        // save has. It carries is_widget, without which set_widget_data() ignores a record.
        const Record& r = host.updates.last().second;
        QCOMPARE(rec::integer(r, "x", -1), 40);
        QCOMPARE(rec::integer(r, "y", -1), 50);
        QCOMPARE(rec::integer(r, "width", -1), w->width());
        QVERIFY(rec::boolean(r, "is_widget", false));
    }

    void close_reasons_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");
        QTest::newRow("app shutdown") << "closing"
                                      << "app_shutdown";
        QTest::newRow("user") << "user"
                              << "manual";
        QTest::newRow("system") << "system"
                                << "system";
        QTest::newRow("hiding") << "hiding"
                                << "hiding";
        QTest::newRow("unknown") << ""
                                 << "unknown_preserve";
    }
    void close_reasons() {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        FakeHost host;
        auto w = make(&host);
        host.closing = setup == QLatin1String("closing");
        host.hiding = setup == QLatin1String("hiding");
        w->user_closed_mark = setup == QLatin1String("user");
        // A user's close sets the system mark as well, and the user's must win: both marks give
        // "manual", the system mark alone gives "system".
        w->system_close_mark = setup == QLatin1String("system") || setup == QLatin1String("user");
        w->close();
        QCOMPARE(host.closes.size(), 1);
        QCOMPARE(host.closes.first().second, reason);
    }

    // Ctrl+Q quits the program on Linux desktops; closing one widget is Ctrl+W.
    void ctrl_q_quits_the_program_and_keeps_the_widget() {
        FakeHost host;
        auto w = make(&host);
        host.registry.insert("w1", w.get());
        QApplication::setActiveWindow(w.get());
        // Qt matches window shortcuts against the active window, so the keys wait for that.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(host.quits, 1);
        // Quitting must not pass through the widget's own close, which would record an entry here
        // and take the widget out of the registry.
        QVERIFY(host.closes.isEmpty());
        QVERIFY(host.registry.contains("w1"));
        QVERIFY(w->isVisible());
        QTest::keyClick(w.get(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(host.reopens, 1);
    }

    void ctrl_w_is_the_users_close() {
        FakeHost host;
        auto w = make(&host);
        host.registry.insert("w1", w.get());
        QPointer<TestWidget> guard(w.get());
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(w.get(), Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(host.quits, 0);
        QCOMPARE(host.closes.size(), 1);
        QCOMPARE(host.closes.first().second, QStringLiteral("manual"));
        // FakeHost only records closes, so the widget's own code must have removed the entry.
        QVERIFY(!host.registry.contains("w1"));
        w.release(); // deleted later by its own close
        // deleteLater() waits for control to return to an event loop; asking for its events by
        // type runs it within the slot.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guard);
    }

    void menus_follow_the_type_options() {
        auto w = make();
        std::unique_ptr<QMenu> menu(w->build_enhanced_menu());
        const QStringList entries = action_texts(menu.get());
        QCOMPARE(entries.first(), QStringLiteral("📌 Pin Widget"));
        QVERIFY(entries.contains("🐑 Clone Widget"));
        QVERIFY(entries.contains("📐 Size Presets"));
        QVERIFY(!entries.contains("📦 Move to another template")); // no controller
        QCOMPARE(entries.last(), QStringLiteral("Always visible"));

        WidgetInit init;
        FakeHost host;
        init.main_app = &host;
        // Declared after host, so it is destroyed first. With a controller set, the move entry
        // appears, while the two switched-off entries stay away.
        ListWidget list(init);
        std::unique_ptr<QMenu> list_menu(list.build_enhanced_menu());
        const QStringList list_entries = action_texts(list_menu.get());
        QVERIFY(!list_entries.contains("🐑 Clone Widget"));
        QVERIFY(!list_entries.contains("📐 Size Presets"));
        QVERIFY(list_entries.contains("📦 Move to another template"));

        std::unique_ptr<QMenu> context(w->build_context_menu());
        QCOMPARE(action_texts(context.get()),
                 (QStringList{"🎨 Post-it Color", "🔊 Audio", "❌ Close"}));
    }

    void opacity_slider_limits_and_label() {
        auto w = make();
        std::unique_ptr<QMenu> menu(w->build_enhanced_menu());
        auto* slider = menu->findChild<QSlider*>("opacity_slider");
        QVERIFY(slider);
        QCOMPARE(slider->minimum(), 10);
        // QSlider clamps 3 to its minimum of 10, which gives opacity 0.1, the lowest value that
        // applying_records() expects a stored record to restore.
        slider->setValue(3);
        QCOMPARE(slider->value(), 10);
        QVERIFY(qAbs(w->windowOpacity() - 0.1) < 0.01);
        slider->setValue(55);
        bool label_found = false;
        for (auto* label : menu->findChildren<QLabel*>())
            label_found = label_found || label->text() == QStringLiteral("Opacity: 55%");
        QVERIFY(label_found);
    }

    void pin_cursor() {
        auto w = make();
        w->toggle_pin(true);
        QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
        w->toggle_pin(false);
        QCOMPARE(w->cursor().shape(), Qt::OpenHandCursor);
    }

    void collapse_and_expand() {
        auto w = make();
        w->setGeometry(100, 120, 300, 200);
        w->collapse();
        // Moved while collapsed: had the second collapse() stored this, expand() would return to
        // 150 x 150 instead of the first geometry.
        w->setGeometry(0, 0, 150, 150);
        w->collapse(); // second collapse remembers nothing new
        QVERIFY(!w->isVisible());
        w->expand();
        QVERIFY(w->isVisible());
        QCOMPARE(w->geometry(), QRect(100, 120, 300, 200));
        // A widget hidden before the collapse must stay hidden after expand().
        w->hide();
        w->collapse();
        w->expand();
        QVERIFY(!w->isVisible());
    }

    void position_presets_data() {
        QTest::addColumn<int>("preset");
        QTest::addColumn<QPoint>("pos");
        // The offsets come from a 300 x 200 widget and a 50 px margin. On a 1280 x 1024 area the
        // centre position is (490, 412), the right-hand x is 930 and the lower y is 774.
        const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
        QTest::newRow("center") << 0 << QPoint((a.width() - 300) / 2, (a.height() - 200) / 2);
        QTest::newRow("top left") << 1 << QPoint(50, 50);
        QTest::newRow("top right") << 2 << QPoint(a.width() - 350, 50);
        QTest::newRow("bottom left") << 3 << QPoint(50, a.height() - 250);
        QTest::newRow("bottom right") << 4 << QPoint(a.width() - 350, a.height() - 250);
    }
    void position_presets() {
        QFETCH(int, preset);
        QFETCH(QPoint, pos);
        auto w = make();
        w->resize(300, 200);
        switch (preset) {
        case 0:
            w->center_on_screen();
            break;
        case 1:
            w->move_to_top_left();
            break;
        case 2:
            w->move_to_top_right();
            break;
        case 3:
            w->move_to_bottom_left();
            break;
        default:
            w->move_to_bottom_right();
            break;
        }
        QCOMPARE(w->pos(), pos);
    }

    void title_editing() {
        auto w = make();
        TitleLineEdit* title = w->title_edit();
        QVERIFY(title->isReadOnly());
        QTest::mouseDClick(title, Qt::LeftButton);
        QVERIFY(!title->isReadOnly());
        // A title of blanks counts as none: ending the edit falls back to the default name.
        title->setText("   ");
        QTest::keyClick(title, Qt::Key_Return);
        QVERIFY(title->isReadOnly());
        QCOMPARE(w->get_title(), QStringLiteral("🌐 Widget"));
        title->finish_editing(); // a second end is harmless
        QCOMPARE(w->get_title(), QStringLiteral("🌐 Widget"));
        // A view-only shared widget does not edit its title.
        w->sync_permission = "view";
        QTest::mouseDClick(title, Qt::LeftButton);
        QVERIFY(title->isReadOnly());
    }

    void right_press_dispatch() {
        // Holds the time still between the presses, so the 50 ms gap is exact.
        FakeClock clock;
        auto w = make();
        w->is_postit = true;
        const QPoint in_header(w->width() / 2, 10);
        QTest::mousePress(w.get(), Qt::RightButton, {}, in_header);
        QVERIFY(w->context_menu_active());
        QMenu* open = nullptr;
        // Closed menus can remain as children, so visibility picks the open one.
        for (QMenu* m : w->findChildren<QMenu*>())
            if (m->isVisible())
                open = m;
        QVERIFY(open);
        // A second right press 50 ms later opens no second menu.
        clock.advance_ms(50);
        QTest::mousePress(w.get(), Qt::RightButton, {}, in_header);
        int visible = 0;
        for (QMenu* m : w->findChildren<QMenu*>())
            visible += m->isVisible() ? 1 : 0;
        QCOMPARE(visible, 1);
        open->close();
    }

    void quick_second_right_press_is_ignored() {
        FakeClock clock;
        auto w = make(); // not a note: a press opens nothing but sets the flag for 800 ms
        const QPoint in_header(w->width() / 2, 10);
        QTest::mousePress(w.get(), Qt::RightButton, {}, in_header);
        QVERIFY(w->context_menu_active());
        // Stands for the context-menu request that follows a right press; the test sends it
        // itself, once while the flag is set and once after.
        QContextMenuEvent request(QContextMenuEvent::Mouse, in_header, w->mapToGlobal(in_header));
        QCoreApplication::sendEvent(w.get(), &request);
        for (QMenu* m : w->findChildren<QMenu*>())
            QVERIFY(!m->isVisible());
        // The clock does not move in this test, so a real timer has to clear the flag.
        QTRY_VERIFY(!w->context_menu_active());
        // Later, a context-menu request opens the widget context menu.
        QCoreApplication::sendEvent(w.get(), &request);
        bool visible = false;
        for (QMenu* m : w->findChildren<QMenu*>())
            visible = visible || m->isVisible();
        QVERIFY(visible);
    }
};

// Creates the QApplication before the test object. The moc include below must stay, since
// ListWidget and TestBaseWidget declare Q_OBJECT in a .cpp file.
QTEST_MAIN(TestBaseWidget)
#include "test_base_widget.moc"
