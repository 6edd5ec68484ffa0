/*
 * Qt Test cases for the teleprompter widget, driven much as a user would: buttons are clicked,
 * sliders moved, notes dragged, and the results read back from the widget, the disk or the
 * template store. Cases about the widget alone build a bare prompter against one shared FakeHost,
 * while the drag, close and template cases go through a full MainApp with its own store file.
 * Scroll ticks are fired by hand, so no test waits for the timer. Dialog answers come from a
 * ScriptedPrompts object that init() renews before each test, and cleanup() runs pending deferred
 * deletions so closed windows do not reach the next one.
 */
#include "app/main_app.h"
#include "app/widget_factory.h"
#include "fake_host.h"
#include "menu/template_store.h"
#include "scripted_prompts.h"
#include "test_env.h"
#include "widgets/note/post_it_widget.h"
#include "widgets/prompter/prompter_rules.h"
#include "widgets/prompter/prompter_widget.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

namespace {

constexpr QPoint kGrab{60, 20}; // on the note's title

QString long_text() {
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("Line %1").arg(i);
    return lines.join(QLatin1Char('\n'));
}

// Looks through the stored templates, not the live windows, so tests can tell "closed on screen"
// from "gone from the store". A template without a widgets list is skipped before that key is
// read, and a record that knows the id only as an alias still counts as holding it.
bool any_template_holds(const Record& templates, const QString& id) {
    for (const auto& [tid, tmpl] : templates.items())
        if (rec::has(tmpl, "widgets"))
            for (const Record& r : tmpl["widgets"])
                if (rec::matches_id_or_alias(r, id))
                    return true;
    return false;
}

// Calls the signal by name, because QTimer::timeout is private and cannot be emitted from outside.
// It works on a stopped timer too, which the pause test relies on. A failed QVERIFY returns only
// from fire(): the test is marked as failed but its caller runs on.
void fire(QTimer* timer) {
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. One instance serves the whole run, so members keep their values between
// tests unless init() or cleanup() resets them.
class TestPrompter : public QObject {
    Q_OBJECT
    TestEnvironment env;
    std::unique_ptr<ScriptedPrompts> script;
    // Shared by all tests that call make(). It outlives their prompters, which are locals of the
    // test methods and hold a pointer to it.
    FakeHost host;
    int n_ = 0;

    // Without data the prompter starts with its example text and defaults; with a record it takes
    // the values from there. The tests wait for exposure without calling show(), since the
    // constructor already shows the window.
    std::unique_ptr<PrompterWidget> make(const std::optional<Record>& data = std::nullopt) {
        return std::make_unique<PrompterWidget>(QStringLiteral("📺 Teleprompter"), data, &host,
                                                QStringLiteral("p-1"));
    }

    // The counter gives each controller its own folder (p1, p2 and so on), so templates saved by
    // one test are not loaded by the next.
    std::unique_ptr<MainApp> make_app() {
        const QString file = env.file(QStringLiteral("p%1/templates_guest.json").arg(++n_));
        return std::make_unique<MainApp>(QVariantMap{{"id", "7"}, {"nombre", "Ana"}}, file);
    }

    // A person drags a note by its title so that its top-left lands at top_left.
    static void drag_to(BaseWidget* w, QPoint top_left) {
        // Positions here are global. Adding kGrab to both ends keeps the same point of the note
        // under the cursor, so the top-left lands on top_left and not the cursor.
        const QPoint start = w->pos() + kGrab;
        const QPoint end = top_left + kGrab;
        QCursor::setPos(start);
        QCoreApplication::processEvents();
        // Press, moves and release go to the native window handle, so the note must already be
        // exposed; note() waits for that.
        QTest::mousePress(w->windowHandle(), Qt::LeftButton, {}, kGrab);
        // Four equal steps, turned into window coordinates with the position the note has at that
        // moment, since it may have followed the previous step. Dragging from (100, 900) to (500,
        // 500) visits the global points (260, 820), (360, 720), (460, 620) and (560, 520).
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(w->windowHandle(), start + (end - start) * i / 4 - w->pos());
        // The real cursor goes to the same point as the release, so code reading QCursor::pos()
        // and code reading the mouse event agree on where the drop happened.
        QCursor::setPos(end);
        QCoreApplication::processEvents();
        QTest::mouseRelease(w->windowHandle(), Qt::LeftButton, {}, end - w->pos());
        QCoreApplication::processEvents();
    }

    PostItWidget* note(MainApp& app, QRect geometry, const QString& text) {
        auto* w = qobject_cast<PostItWidget*>(app.create_postit());
        w->text_edit->setPlainText(text);
        w->toggle_pin(false);
        w->setGeometry(geometry);
        // Only a warning, because QVERIFY contains a bare return and cannot be used in a function
        // that returns a value.
        if (!QTest::qWaitForWindowExposed(w))
            qWarning("window not exposed");
        return w;
    }

    // Returns the first prompter among the controller's windows, or null if there is none; the
    // closing test uses the null result as its proof.
    PrompterWidget* prompter_of(MainApp& app) {
        for (QWidget* w : app.widgets.windows())
            if (auto* p = qobject_cast<PrompterWidget*>(w))
                return p;
        return nullptr;
    }

private slots:
    // Filters two messages that window calls and simulated drags cause under test, and passes the
    // rest to the handler installed before. That handler sits in a static because a lambda used as
    // a plain function pointer cannot capture.
    void initTestCase() {
        static QtMessageHandler forward = nullptr;
        forward = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                if (text.contains(QLatin1String("does not support raise()")) ||
                    text.contains(QLatin1String("occurs outside target window")))
                    return;
                forward(type, context, text);
            });
        register_builtin_widget_types();
    }
    void init() {
        script = std::make_unique<ScriptedPrompts>();
        host.closes.clear();
        // Parks the cursor in the corner, so the end point of one test's drag is not the starting
        // state of the next.
        QCursor::setPos(5, 5);
    }
    void cleanup() {
        script.reset();
        // deleteLater() only posts an event, and these tests do not return to an event loop that
        // would handle it. Sending the deferred deletes here destroys closed widgets before the
        // next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // --- speed ---

    void interval_and_word_data() {
        // The rows sit on both sides of each change of word (20/21, 40/41, 60/61, 80/81) and on
        // both ends of the range. The intervals fit 1000 - 9.5 * speed with halves rounded up:
        // speed 50 gives 525, and speed 21 gives 800.5, so 801.
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("interval");
        QTest::addColumn<QString>("word");
        QTest::newRow("1") << 1 << 991 << "V.SLOW";
        QTest::newRow("20") << 20 << 810 << "V.SLOW";
        QTest::newRow("21") << 21 << 801 << "SLOW";
        QTest::newRow("40") << 40 << 620 << "SLOW";
        QTest::newRow("41") << 41 << 611 << "MED";
        QTest::newRow("50") << 50 << 525 << "MED";
        QTest::newRow("60") << 60 << 430 << "MED";
        QTest::newRow("61") << 61 << 421 << "MED-F";
        QTest::newRow("80") << 80 << 240 << "MED-F";
        QTest::newRow("81") << 81 << 231 << "FAST";
        QTest::newRow("100") << 100 << 50 << "FAST";
    }
    void interval_and_word() {
        QFETCH(int, speed);
        QFETCH(int, interval);
        QFETCH(QString, word);
        auto p = make();
        // Started before the slider moves, so the test covers changing the speed of a running
        // timer and not just the value used at the next start.
        QTest::mouseClick(p->start_button(), Qt::LeftButton);
        QVERIFY(p->scroll_timer()->isActive());
        p->speed_slider()->setValue(speed);
        // A running timer takes the new interval at once.
        QCOMPARE(p->scroll_timer()->interval(), interval);
        QVERIFY(p->scroll_timer()->isActive());
        QCOMPARE(p->speed_label()->text(), word);
        // The pure rule must agree with what the widget has put into its timer.
        QCOMPARE(prompter::step_interval_ms(speed), interval);
    }

    void new_prompter_looks() {
        auto p = make();
        QCOMPARE(p->text(), PrompterWidget::example_text());
        QVERIFY(p->text().startsWith(QLatin1String("WELCOME TO TELEPROMPTER\n\n")));
        QCOMPARE(p->text_area()->font().pointSize(), 32);
        QVERIFY(p->text_area()->font().bold());
        QCOMPARE(p->size(), QSize(720, 540));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Centred by the size of the primary screen: on 1920 x 1080 the top-left is ((1920 - 720)
        // / 2, (1080 - 540) / 2) = (600, 270).
        QCOMPARE(p->pos(), QPoint((screen.width() - 720) / 2, (screen.height() - 540) / 2));
        QCOMPARE(p->speed_label()->text(), QStringLiteral("MED"));
        QCOMPARE(p->control_bar()->height(), 45);
        QVERIFY(p->on_top_check()->isChecked());
        QVERIFY(p->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

        QVERIFY(!p->scroll_timer()->isActive());
        QTest::mouseClick(p->start_button(), Qt::LeftButton);
        QCOMPARE(p->start_button()->text(), QStringLiteral("⏸ PAUSE"));
        // A new prompter stands at speed 50, hence 525 ms and the word MED above.
        QCOMPARE(p->scroll_timer()->interval(), 525);
        QTest::mouseClick(p->start_button(), Qt::LeftButton);
        QCOMPARE(p->start_button()->text(), QStringLiteral("▶ START"));
        QVERIFY(!p->scroll_timer()->isActive());
    }

    // --- the record ---

    void record_is_clamped_data() {
        // Numbers outside their range go to the nearest limit (font 20 to 60, speed 1 to 100),
        // while values that are not numbers fall back to the defaults 32 and 50. So a speed of 0
        // becomes 1, but a speed of [1] becomes 50.
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("font");
        QTest::addColumn<int>("speed");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("text");
        QTest::newRow("too large font, zero speed")
            << R"({"prompter_text":"Hi","font_size":80,"scroll_speed":0})" << 60 << 1 << "#000000"
            << "Hi";
        QTest::newRow("too small font, too fast")
            << R"({"prompter_text":"Hi","font_size":5,"scroll_speed":500})" << 20 << 100
            << "#000000"
            << "Hi";
        QTest::newRow("not numbers")
            << R"({"prompter_text":"Hi","font_size":"big","scroll_speed":[1]})" << 32 << 50
            << "#000000"
            << "Hi";
        QTest::newRow("colour") << R"({"prompter_text":"Hi","text_color":"#12ab3F"})" << 32 << 50
                                << "#12ab3F"
                                << "Hi";
        // The colour is pasted into a style sheet, where a semicolon or brace would end the rule
        // and start another. A value like this is replaced by black as a whole, not trimmed.
        QTest::newRow("colour that would break the style")
            << "{\"prompter_text\":\"Hi\",\"text_color\":\"red; } QWidget { color: blue\"}" << 32
            << 50 << "#000000"
            << "Hi";
        // Text made only of white space counts as missing, so the example text takes its place.
        QTest::newRow("blank text") << R"({"prompter_text":"  \n "})" << 32 << 50 << "#000000"
                                    << PrompterWidget::example_text();
    }
    void record_is_clamped() {
        QFETCH(QString, json);
        QFETCH(int, font);
        QFETCH(int, speed);
        QFETCH(QString, color);
        QFETCH(QString, text);
        Record data;
        QVERIFY(rec::parse(json.toUtf8(), data));
        auto p = make(data);
        QCOMPARE(p->size_field()->value(), font);
        QCOMPARE(p->text_area()->font().pointSize(), font);
        QCOMPARE(p->speed_slider()->value(), speed);
        QCOMPARE(p->text_color(), color);
        QVERIFY(p->text_area()->styleSheet().contains(QStringLiteral("color: ") + color));
        QCOMPARE(p->text(), text);
    }

    // --- scrolling ---

    void long_text_scrolls_and_starts_again() {
        Record data{{"prompter_text", rec::s(long_text())}};
        auto p = make(data);
        QVERIFY(QTest::qWaitForWindowExposed(p.get()));
        QScrollBar* bar = p->text_area()->verticalScrollBar();
        // Guards the rest of the test: if the text fitted the window, the bar would stay at 0 and
        // the steps below would mean nothing.
        QVERIFY(bar->maximum() > 0);
        QTest::mouseClick(p->start_button(), Qt::LeftButton);
        fire(p->scroll_timer());
        fire(p->scroll_timer());
        // QPlainTextEdit counts its vertical scroll bar in lines, so two ticks move the text by
        // two lines.
        QCOMPARE(bar->value(), 2);
        // The tick at the very end goes back to the top and scrolling continues from there; it
        // neither stops nor stays at the last line.
        bar->setValue(bar->maximum());
        fire(p->scroll_timer());
        QCOMPARE(bar->value(), 0);
        fire(p->scroll_timer());
        QCOMPARE(bar->value(), 1);
        QTest::mouseClick(p->reset_button(), Qt::LeftButton);
        QCOMPARE(bar->value(), 0);
    }

    void short_text_stays() {
        auto p = make(Record{{"prompter_text", "Short"}});
        QVERIFY(QTest::qWaitForWindowExposed(p.get()));
        QTest::mouseClick(p->start_button(), Qt::LeftButton);
        for (int i = 0; i < 3; ++i)
            fire(p->scroll_timer());
        // The text fits, so the bar's maximum is 0 and a tick has nowhere to go.
        QCOMPARE(p->text_area()->verticalScrollBar()->value(), 0);
    }

    void paused_or_hidden_does_not_scroll() {
        auto p = make(Record{{"prompter_text", rec::s(long_text())}});
        QVERIFY(QTest::qWaitForWindowExposed(p.get()));
        // fire() bypasses the timer's own state, so the step itself has to check that scrolling
        // was started and that the window is visible.
        fire(p->scroll_timer()); // not started
        QCOMPARE(p->text_area()->verticalScrollBar()->value(), 0);
        QTest::mouseClick(p->start_button(), Qt::LeftButton);
        p->hide();
        fire(p->scroll_timer());
        QCOMPARE(p->text_area()->verticalScrollBar()->value(), 0);
    }

    // --- looks ---

    void opacity_sets_background_alpha_data() {
        // Full opacity maps to alpha 254, not 255, and 85 percent to 216. Changing the rounding in
        // the widget shows up in these rows.
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("alpha");
        QTest::newRow("100") << 100 << 254;
        QTest::newRow("85") << 85 << 216;
        QTest::newRow("0") << 0 << 0;
    }
    void opacity_sets_background_alpha() {
        QFETCH(int, percent);
        QFETCH(int, alpha);
        auto p = make();
        p->opacity_slider()->setValue(percent);
        QVERIFY(p->text_area()->styleSheet().contains(
            QStringLiteral("rgba(255, 255, 255, %1)").arg(alpha)));
        QVERIFY(p->text_area()->styleSheet().contains(QStringLiteral("color: #000000")));
    }

    void f5_and_f6_set_opacity() {
        auto p = make();
        // F6 comes first so that the 100 after F5 is a real change, whatever opacity the prompter
        // started with.
        QTest::keyClick(p.get(), Qt::Key_F6);
        QCOMPARE(p->opacity_slider()->value(), 0);
        QCOMPARE(p->opacity(), 0);
        QTest::keyClick(p.get(), Qt::Key_F5);
        QCOMPARE(p->opacity_slider()->value(), 100);
        QVERIFY(p->text_area()->styleSheet().contains(QStringLiteral("rgba(255, 255, 255, 254)")));
    }

    void colour_dialog() {
        auto p = make();
        // One answer is queued for two clicks. The second dialog finds none, which counts as
        // cancelling and must leave the colour as it was.
        script->color_answers << QColor(QStringLiteral("#ff8800"));
        QTest::mouseClick(p->color_button(), Qt::LeftButton);
        QCOMPARE(script->asked.last().title, QStringLiteral("Select text color"));
        QCOMPARE(p->text_color(), QStringLiteral("#ff8800"));
        QVERIFY(p->text_area()->styleSheet().contains(QStringLiteral("color: #ff8800")));
        QTest::mouseClick(p->color_button(), Qt::LeftButton); // cancelled
        QCOMPARE(p->text_color(), QStringLiteral("#ff8800"));
    }

    void on_top_switch_keeps_translucency() {
        auto p = make();
        // Changing window flags makes Qt hide a window, and a careless new set could lose the
        // frameless flag. The checks below therefore ask for visibility and translucency as well
        // as for the flag itself.
        p->on_top_check()->setChecked(false);
        QVERIFY(!p->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(p->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(p->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(p->isVisible());
        p->on_top_check()->setChecked(true);
        QVERIFY(p->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }

    // --- text files ---

    void saved_names_end_in_txt_data() {
        // The suffix test ignores case and keeps the spelling the user chose. Any other suffix is
        // kept and .txt is added after it, so "talk.md" becomes "talk.md.txt".
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("no suffix") << "notes"
                                   << "notes.txt";
        QTest::newRow("capitals") << "NOTES.TXT"
                                  << "NOTES.TXT";
        QTest::newRow("mixed") << "talk.Txt"
                               << "talk.Txt";
        QTest::newRow("other suffix") << "talk.md"
                                      << "talk.md.txt";
    }
    void saved_names_end_in_txt() {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QTemporaryDir dir;
        auto p = make(Record{{"prompter_text", "Grüße\nzwei"}});
        script->file_answers << dir.filePath(chosen);
        QTest::mouseClick(p->save_button(), Qt::LeftButton);
        QCOMPARE(script->asked.last().title, QStringLiteral("Save text"));
        QCOMPARE(QString::fromUtf8(read_file(dir.filePath(written))),
                 QStringLiteral("Grüße\nzwei"));
        // Exactly one file: neither a second one under the chosen name nor a leftover temporary
        // file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    }

    void load_replaces_text() {
        QTemporaryDir dir;
        write_file(dir.filePath("speech.txt"), QStringLiteral("Señoras y señores").toUtf8());
        auto p = make();
        script->file_answers << dir.filePath("speech.txt");
        QTest::mouseClick(p->load_button(), Qt::LeftButton);
        QCOMPARE(script->asked.last().title, QStringLiteral("Load text"));
        QCOMPARE(p->text(), QStringLiteral("Señoras y señores"));
    }

    void unreadable_files_change_nothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("folder") << "folder";
        QTest::newRow("too large") << "large";
    }
    void unreadable_files_change_nothing() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("x.txt"));
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("x.txt")));
        } else if (kind == QLatin1String("large")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // One byte over the limit is enough to be refused. resize() sets the length without
            // the test having to write the content.
            QVERIFY(f.resize(prompter::kMaxTextFileBytes + 1));
        }
        auto p = make(Record{{"prompter_text", "Kept"}});
        script->file_answers << path;
        QTest::mouseClick(p->load_button(), Qt::LeftButton);
        QCOMPARE(p->text(), QStringLiteral("Kept"));
    }

    void failed_save_keeps_old_file() {
        QTemporaryDir dir;
        // Saving over a folder fails; nothing there is touched.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("talk.txt")));
        auto p = make(Record{{"prompter_text", "New"}});
        // The name "talk" gains its suffix first and so meets the folder "talk.txt".
        script->file_answers << dir.filePath(QStringLiteral("talk"));
        QTest::mouseClick(p->save_button(), Qt::LeftButton);
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("talk.txt"))).isDir());
    }

    // --- a dropped note, through the controller ---

    void dropped_note_hands_over_its_text() {
        auto app = make_app();
        app->create_prompter();
        PrompterWidget* p = prompter_of(*app);
        QVERIFY(p);
        QVERIFY(QTest::qWaitForWindowExposed(p));
        PostItWidget* n = note(*app, {100, 900, 260, 120}, QStringLiteral("Hello"));
        const QPoint start = n->pos();
        // Connected after the prompter has its first text and before the drag, so it counts only
        // changes the drop makes.
        QSignalSpy changes(p->text_area(), &QPlainTextEdit::textChanged);

        // The note is 260 x 120 and lands 200 right of and 150 below the prompter's corner, so it
        // lies wholly inside the 720 x 540 window.
        drag_to(n, p->pos() + QPoint(200, 150));

        QCOMPARE(p->text(), QStringLiteral("Hello"));
        QCOMPARE(changes.count(), 1); // taken once, though both the merge and the drop saw it
        // Handing over the text does not use up the note: it goes back to where the drag began and
        // stays on screen, in the controller and in its template.
        QCOMPARE(n->pos(), start);
        QVERIFY(n->isVisible());
        QVERIFY(app->widgets.contains(n->widget_id));
        QVERIFY(any_template_holds(app->store().templates_data, n->widget_id));
        QCOMPARE(n->text_edit->toPlainText(), QStringLiteral("Hello"));
        QVERIFY(!p->is_merge_target());
    }

    void empty_note_changes_nothing() {
        auto app = make_app();
        app->create_prompter();
        PrompterWidget* p = prompter_of(*app);
        QVERIFY(QTest::qWaitForWindowExposed(p));
        const QString before = p->text();
        // Spaces and a line break alone count as empty, so the drop must not wipe the prompter's
        // text.
        PostItWidget* n = note(*app, {100, 900, 260, 120}, QStringLiteral("   \n"));
        drag_to(n, p->pos() + QPoint(200, 150));
        QCOMPARE(p->text(), before);
        QVERIFY(app->widgets.contains(n->widget_id));
    }

    void drop_hook_rules_data() {
        // Each row tests one rule alone. The cursor rows put the note at (900, 900), clear of the
        // prompter, and the note rows put the cursor 300 outside. A cursor 15 outside is still
        // accepted and 25 is not. A 200 wide note at -120 has 80 over the prompter, 40 percent,
        // and is taken; at -150 it has 50, 25 percent, and is not.
        QTest::addColumn<QPoint>("cursor_offset"); // from the prompter's top-left
        QTest::addColumn<QRect>("note_frame");     // relative to the prompter's top-left
        QTest::addColumn<bool>("taken");
        QTest::newRow("cursor inside") << QPoint(100, 100) << QRect(900, 900, 200, 100) << true;
        QTest::newRow("cursor in the margin")
            << QPoint(-15, 100) << QRect(900, 900, 200, 100) << true;
        QTest::newRow("cursor outside") << QPoint(-25, 100) << QRect(900, 900, 200, 100) << false;
        QTest::newRow("note 40% over") << QPoint(-300, -300) << QRect(-120, 0, 200, 100) << true;
        QTest::newRow("note 25% over") << QPoint(-300, -300) << QRect(-150, 0, 200, 100) << false;
    }
    void drop_hook_rules() {
        QFETCH(QPoint, cursor_offset);
        QFETCH(QRect, note_frame);
        QFETCH(bool, taken);
        auto p = make(Record{{"prompter_text", "Before"}});
        // Moved away from the screen edge so that the offsets of -300 still give coordinates that
        // are not negative: (100, 0).
        p->move(400, 300);
        // The note gets a host of its own, declared before it so that it is destroyed after it.
        FakeHost note_host;
        WidgetInit init = PostItWidget::default_init();
        init.main_app = &note_host;
        PostItWidget n(QStringLiteral("n-1"), QString(), QPoint(0, 0), &note_host, init);
        n.text_edit->setPlainText(QStringLiteral("Dropped"));
        n.toggle_pin(false);
        n.setGeometry(note_frame.translated(p->frameGeometry().topLeft()));
        n.show();
        QCOMPARE(p->check_for_postit_drop(p->frameGeometry().topLeft() + cursor_offset, &n), taken);
        QCOMPARE(p->text(), taken ? QStringLiteral("Dropped") : QStringLiteral("Before"));
    }

    void highlight_border() {
        auto p = make();
        QVERIFY(QTest::qWaitForWindowExposed(p.get()));
        p->highlight_as_merge_target();
        QVERIFY(p->is_merge_target());
        const QImage image = p->grab().toImage();
        // A pixel two in from the left edge at half height lies on the border. The same pixel is
        // read again after the highlight ends, to show that the window was repainted.
        QCOMPARE(image.pixelColor(2, p->height() / 2), QColor(QStringLiteral("#EF4444")));
        p->unhighlight_as_merge_target();
        QVERIFY(!p->is_merge_target());
        QVERIFY(p->grab().toImage().pixelColor(2, p->height() / 2) !=
                QColor(QStringLiteral("#EF4444")));
    }

    // --- closing ---

    void close_button_removes_it_from_its_template() {
        auto app = make_app();
        app->create_prompter();
        PrompterWidget* p = prompter_of(*app);
        QVERIFY(p);
        // Copied because the widget is deleted before the last checks.
        const QString id = p->widget_id;
        QVERIFY(any_template_holds(app->store().templates_data, id));
        QPointer<PrompterWidget> guard(p);
        QTest::mouseClick(p->start_button(), Qt::LeftButton);
        QTest::mouseClick(p->close_button(), Qt::LeftButton);
        QVERIFY(!app->widgets.contains(id));
        QVERIFY(!any_template_holds(app->store().templates_data, id));
        // Closing only schedules the deletion. Once the event is delivered, the QPointer turns
        // null and shows that the window is really gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guard);
        // Loading the template again builds no prompter.
        app->load_widgets_from_data(app->store().templates_data["basic"]["widgets"]);
        QVERIFY(!prompter_of(*app));
    }

    void quitting_keeps_its_record() {
        auto p = make();
        host.closing = true;
        p->close();
        // Reset before the checks: the host is shared, and a failed QVERIFY leaves the method at
        // once, which would leave later tests with a closing host.
        host.closing = false;
        QVERIFY(host.closes.isEmpty());
        QVERIFY(!p->scroll_timer()->isActive());
    }

    void template_switch_keeps_it() {
        auto app = make_app();
        app->create_prompter();
        PrompterWidget* p = prompter_of(*app);
        const QString id = p->widget_id;
        // Clearing the screen for another template spares tool widgets, and the prompter counts as
        // one, so it stays registered under the same id.
        app->clear_screen();
        QVERIFY(app->widgets.contains(id));
        QVERIFY(app->is_tool_widget(p));
    }
};

QTEST_MAIN(TestPrompter)
#include "test_prompter.moc"
