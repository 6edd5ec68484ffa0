#include "fake_audio_source.h"
#include "fake_recognizer.h"
#include "fake_speech_engine.h"
#include "scripted_prompts.h"
#include "test_env.h"
#include "widgets/note/post_it_widget.h"
#include "widgets/todo/todo_widget.h"
#include "widgets/voice/read_aloud_bar.h"
#include "widgets/voice/voice_dictation_bar.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

namespace {

SpeechVoice v(const char* name, const char* locale) {
    // The locale fills both the identifier and the locale field, so the two agree: "en_US" gives
    // the identifier "en-US".
    const QLocale l{QString::fromLatin1(locale)};
    return {QString::fromUtf8(name), l.name().replace('_', '-'), l};
}

} // namespace

class TestReadAloud : public QObject {
    Q_OBJECT
    TestEnvironment env;
    // Replaced for each test, so its counters and lists (created, stops, rates, spoken texts)
    // start fresh.
    std::unique_ptr<FakeSpeech> speech;

    // The caller owns the note, and the bar opened later sits inside it, so a raw ReadAloudBar
    // pointer is valid only while this pointer holds the widget.
    std::unique_ptr<PostItWidget> note(const QString& text) {
        auto w =
            std::make_unique<PostItWidget>(QStringLiteral("note-1"), QString(), QPoint(40, 40));
        w->resize(320, 300);
        w->text_edit->setPlainText(text);
        // A child of a window that was not shown reports isVisible() as false, so the visibility
        // checks on the bar need this.
        w->show();
        return w;
    }
    // read_aloud() toggles the bar, so this helper suits a widget whose bar is not showing; a
    // second call would hide it.
    static ReadAloudBar* open_bar(BaseWidget* w) {
        w->read_aloud();
        return w->read_aloud_bar();
    }
    // One button does both jobs: a click starts a reading when the bar is idle and stops it when
    // one is running.
    static void press(ReadAloudBar* bar) {
        QTest::mouseClick(bar->toggle_button(), Qt::LeftButton);
    }
    static QString status(ReadAloudBar* bar) { return bar->status_label()->text(); }
    // Until every speaking thread has ended and its news reached the GUI thread.
    static bool threads_done() {
        // qWaitFor keeps the event loop turning, so bars can still react while the count falls to
        // zero. A thread that hangs gives false after 10 seconds instead of blocking the run.
        if (!QTest::qWaitFor([] { return ReadAloudBar::running_threads() == 0; }, 10000))
            return false;
        // qWaitFor returns without handling events if the count is already zero, so messages
        // posted by the last thread need this extra pass.
        QCoreApplication::processEvents();
        return true;
    }

private slots:
    void init() {
        // The old fake goes first: its end restores the real engine.
        speech.reset();
        // Assignment alone would build the new fake before destroying the old one, whose end would
        // then put the real engine back.
        speech = std::make_unique<FakeSpeech>();
    }
    void cleanup() {
        // On failure QVERIFY leaves the function here, so the fake is not destroyed under a thread
        // that may still use it.
        QVERIFY(threads_done());
        speech.reset();
    }

    void the_bar_sits_at_the_bottom_and_waits_for_the_button() {
        auto w = note("hello");
        ReadAloudBar* bar = open_bar(w.get());
        QVERIFY(bar);
        // The last item of the content layout is the bottom one, which pins the bar's place below
        // the text.
        QCOMPARE(w->content_layout()->itemAt(w->content_layout()->count() - 1)->widget(),
                 static_cast<QWidget*>(bar));
        QCOMPARE(bar->height(), 35);
        QCOMPARE(bar->toggle_button()->text(), QStringLiteral("🔊"));
        QCOMPARE(bar->toggle_button()->toolTip(), QStringLiteral("Play/Stop reading"));
        QCOMPARE(bar->close_button()->toolTip(), QStringLiteral("Close read aloud bar"));
        QCOMPARE(status(bar), QStringLiteral("Ready"));
        QVERIFY(!bar->busy_bar()->isVisible());
        QVERIFY(!bar->is_reading());
        // Opening the bar must not start an engine; that waits for the first press.
        QCOMPARE(speech->with([](auto& s) { return s.created; }), 0);
    }

    void reading_shows_its_state_and_ends_ready() {
        auto w = note("the cat is in the house");
        ReadAloudBar* bar = open_bar(w.get());
        QSignalSpy finished(bar, &ReadAloudBar::finished_signal);
        press(bar);
        QVERIFY(bar->is_reading());
        QCOMPARE(bar->toggle_button()->text(), QStringLiteral("⏹️"));
        QVERIFY(bar->toggle_button()->styleSheet().contains("#ef4444"));
        QVERIFY(bar->busy_bar()->isVisible());
        QCOMPARE(status(bar), QStringLiteral("Speaking..."));
        // The click has already changed the bar, but the engine comes up on another thread, so its
        // state has to be polled.
        QTRY_COMPARE(speech->speaking(), 1);
        QCOMPARE(speech->said(), QStringList{"the cat is in the house"});
        // The fake keeps speaking until told to end, which holds the bar in its reading state for
        // the checks above.
        speech->finish_one();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!bar->is_reading());
        QCOMPARE(status(bar), QStringLiteral("Ready"));
        QCOMPARE(bar->toggle_button()->text(), QStringLiteral("🔊"));
        QVERIFY(bar->toggle_button()->styleSheet().contains("#3b82f6"));
        QVERIFY(!bar->busy_bar()->isVisible());
    }

    void voice_locale_and_rate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("voice");
        QTest::newRow("english") << "the cat is in the house"
                                 << "en_US"
                                 << "English (America)";
        // The ñ decides for Spanish although "the" is an English word.
        QTest::newRow("spanish by its letters") << "mañana the end"
                                                << "es_ES"
                                                << "Spanish (Spain)";
    }
    void voice_locale_and_rate() {
        QFETCH(QString, text);
        QFETCH(QString, locale);
        QFETCH(QString, voice);
        speech->with([](FakeSpeech::State& s) {
            // The Urdu voice comes first in the list, so a choice that just took the first entry
            // would fail both rows.
            s.voices = {v("Urdu+David", "ur"), v("English (America)", "en_US"),
                        v("Spanish (Spain)", "es_ES")};
            s.initial_rate = 0.25;
            s.finish_at_once = true;
            return 0;
        });
        auto w = note(text);
        ReadAloudBar* bar = open_bar(w.get());
        press(bar);
        QTRY_VERIFY(!bar->is_reading());
        // value(0) yields a default QLocale if no locale was recorded, so that case ends in a
        // failed comparison, not an out-of-range access.
        QCOMPARE(speech->with([](auto& s) { return s.locales.value(0).name(); }), locale);
        QCOMPARE(speech->with([](auto& s) { return s.voice_names; }), QStringList{voice});
        QCOMPARE(speech->with([](auto& s) { return s.rates.size(); }), 1);
        // The engine's own rate is lowered by 0.1, so 0.25 becomes 0.15; the tolerance absorbs
        // binary rounding.
        QVERIFY(qAbs(speech->with([](auto& s) { return s.rates[0]; }) - 0.15) < 1e-9);
    }

    // With only an Urdu voice for an English text no voice is set at all, yet the text is still
    // spoken with whatever the engine uses by default.
    void no_matching_voice_keeps_the_default() {
        speech->with([](FakeSpeech::State& s) {
            s.voices = {v("Urdu+David", "ur")};
            s.finish_at_once = true;
            return 0;
        });
        auto w = note("the end");
        ReadAloudBar* bar = open_bar(w.get());
        press(bar);
        QTRY_VERIFY(!bar->is_reading());
        QVERIFY(speech->with([](auto& s) { return s.voice_names; }).isEmpty());
        QCOMPARE(speech->said(), QStringList{"the end"});
    }

    // The rows have nothing left to say once picture placeholders and white space are taken away.
    void empty_text_says_so_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "  \n\t ";
        QTest::newRow("only a picture") << QString(QChar::ObjectReplacementCharacter);
    }
    void empty_text_says_so() {
        QFETCH(QString, text);
        auto w = note(text);
        ReadAloudBar* bar = open_bar(w.get());
        press(bar);
        QCOMPARE(status(bar), QStringLiteral("No text"));
        QVERIFY(!bar->is_reading());
        QCOMPARE(bar->toggle_button()->text(), QStringLiteral("🔊"));
        // Waiting first gives a wrongly started thread time to create an engine, so the zero below
        // means that none was started.
        QVERIFY(threads_done());
        QCOMPARE(speech->with([](auto& s) { return s.created; }), 0);
    }

    void pictures_are_not_read() {
        speech->with([](FakeSpeech::State& s) { return s.finish_at_once = true; });
        auto w = note(QStringLiteral("see ") + QChar::ObjectReplacementCharacter +
                      QStringLiteral(" here"));
        press(open_bar(w.get()));
        // Only the placeholder goes; the spaces on both sides of it stay, hence two spaces in the
        // spoken text.
        QTRY_COMPARE(speech->said(), QStringList{"see  here"});
    }

    // A stop by the user takes effect within the click and emits no finished_signal, neither then
    // nor when the thread ends later.
    void stopping_is_at_once_and_no_late_finish_changes_it() {
        auto w = note("the long text");
        ReadAloudBar* bar = open_bar(w.get());
        QSignalSpy finished(bar, &ReadAloudBar::finished_signal);
        press(bar);
        QTRY_COMPARE(speech->speaking(), 1);
        press(bar);
        QCOMPARE(status(bar), QStringLiteral("Ready"));
        QVERIFY(!bar->is_reading());
        QVERIFY(!bar->busy_bar()->isVisible());
        // Checked without waiting: the stop has to reach the engine before the click handler
        // returns.
        QCOMPARE(speech->with([](auto& s) { return s.stops; }), 1);
        QVERIFY(threads_done());
        QCOMPARE(finished.size(), 0);
        QCOMPARE(status(bar), QStringLiteral("Ready"));
    }

    // The first reading's end may be reported after the second has begun. The bar must tell the
    // two apart, or the old report would set it to idle while the new reading still speaks.
    void start_stop_start_with_a_stale_finish() {
        auto w = note("the text");
        ReadAloudBar* bar = open_bar(w.get());
        QSignalSpy finished(bar, &ReadAloudBar::finished_signal);
        press(bar);
        QTRY_COMPARE(speech->speaking(), 1);
        press(bar); // stop
        press(bar); // start again
        QTRY_COMPARE(speech->said().size(), 2);
        QTRY_COMPARE(speech->speaking(), 1);
        // The first reading's thread has ended; the second still speaks.
        QTRY_COMPARE(ReadAloudBar::running_threads(), 1);
        // Delivers a report the first thread may have left in the queue, so the checks below run
        // after the bar has seen it.
        QCoreApplication::processEvents();
        QVERIFY(bar->is_reading());
        QCOMPARE(status(bar), QStringLiteral("Speaking..."));
        QCOMPARE(finished.size(), 0);
        speech->finish_one();
        // One signal for two starts: it belongs to the second reading, which ended by itself.
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(status(bar), QStringLiteral("Ready"));
    }

    // The stop comes while the engine is still within its 300 ms start-up and has nothing to
    // silence yet. It must be remembered until the engine is up, so that the text is never spoken.
    void a_stop_during_start_up_prevents_speaking() {
        speech->with([](FakeSpeech::State& s) { return s.start_up_ms = 300; });
        auto w = note("the text");
        ReadAloudBar* bar = open_bar(w.get());
        press(bar);
        QTRY_COMPARE(speech->with([](auto& s) { return s.created; }), 1);
        press(bar);
        QCOMPARE(status(bar), QStringLiteral("Ready"));
        QVERIFY(threads_done());
        QVERIFY(speech->said().isEmpty());
        QCOMPARE(status(bar), QStringLiteral("Ready"));
    }

    // The time limit is base plus characters times the per-character share: 200 + 3 * 10 = 230 ms
    // for "abc". When it runs out the reading counts as finished, with a signal, but shows an
    // error.
    void an_engine_that_never_ends_turns_into_error() {
        speech->with([](FakeSpeech::State& s) { return s.never_finish = true; });
        auto w = note("abc");
        ReadAloudBar* bar = open_bar(w.get());
        // Short limits keep the test quick; they must be set before the press that starts the
        // reading.
        bar->watchdog_base_ms = 200;
        bar->watchdog_per_char_ms = 10;
        QSignalSpy finished(bar, &ReadAloudBar::finished_signal);
        press(bar);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(speech->with([](auto& s) { return s.timeouts; }), QList<int>{230});
        QCOMPARE(status(bar), QStringLiteral("Error"));
        QVERIFY(!bar->is_reading());
        QCOMPARE(bar->toggle_button()->text(), QStringLiteral("🔊"));
    }

    void the_watchdog_grows_with_the_text() {
        auto w = note("x");
        ReadAloudBar* bar = open_bar(w.get());
        // The base is the same on both sides and cancels out, so 999 more characters must add over
        // a minute, a little more than 60 ms each.
        QVERIFY(bar->watchdog_ms(QString(1000, 'a')) >
                bar->watchdog_ms(QStringLiteral("a")) + 60000);
    }

    void engine_failures_show_error_data() {
        QTest::addColumn<bool>("ready");
        QTest::newRow("engine does not start") << false;
        QTest::newRow("speaking fails") << true;
    }
    void engine_failures_show_error() {
        QFETCH(bool, ready);
        speech->with([ready](FakeSpeech::State& s) {
            s.ready = ready;
            // Set in both rows, so only ready differs: the engine either fails to come up or comes
            // up and then fails to speak.
            s.fail = true;
            return 0;
        });
        auto w = note("the text");
        ReadAloudBar* bar = open_bar(w.get());
        press(bar);
        QTRY_VERIFY(!bar->is_reading());
        QCOMPARE(status(bar), QStringLiteral("Error"));
    }

    // The limit of one reading holds across widgets: starting the second bar stops the first.
    void one_reading_at_a_time() {
        auto a = note("the first");
        auto b = note("the second");
        ReadAloudBar* bar_a = open_bar(a.get());
        ReadAloudBar* bar_b = open_bar(b.get());
        press(bar_a);
        QTRY_COMPARE(speech->speaking(), 1);
        press(bar_b);
        // Checked without waiting, so the first bar must be reset during the click on the second.
        QVERIFY(!bar_a->is_reading());
        QCOMPARE(status(bar_a), QStringLiteral("Ready"));
        QVERIFY(bar_b->is_reading());
        QTRY_COMPARE(speech->said(), (QStringList{"the first", "the second"}));
        QTRY_COMPARE(speech->speaking(), 1);
        speech->finish_one();
        QTRY_VERIFY(!bar_b->is_reading());
    }

    // The menu entry acts as a switch: it hides a visible bar and stops its reading, then shows
    // the same object again without resuming.
    void the_menu_entry_shows_and_hides_the_bar() {
        auto w = note("the text");
        ReadAloudBar* bar = open_bar(w.get());
        QVERIFY(bar->isVisible());
        press(bar);
        QTRY_COMPARE(speech->speaking(), 1);
        w->read_aloud(); // visible: stop and hide
        QVERIFY(bar->isHidden());
        QVERIFY(!bar->is_reading());
        w->read_aloud(); // hidden: show the same bar again, idle
        QCOMPARE(w->read_aloud_bar(), bar);
        QVERIFY(bar->isVisible());
        QCOMPARE(status(bar), QStringLiteral("Ready"));
    }

    // Two ways to stop that differ in the bar's fate: stop_audio() leaves it open for another
    // press, the close button also hides it.
    void close_and_stop_audio_stop_the_reading() {
        auto w = note("the text");
        ReadAloudBar* bar = open_bar(w.get());
        press(bar);
        QTRY_COMPARE(speech->speaking(), 1);
        w->stop_audio();
        QVERIFY(!bar->is_reading());
        QVERIFY(bar->isVisible());
        QTRY_COMPARE(speech->speaking(), 0);
        press(bar);
        QTRY_COMPARE(speech->speaking(), 1);
        QTest::mouseClick(bar->close_button(), Qt::LeftButton);
        QVERIFY(bar->isHidden());
        QVERIFY(!bar->is_reading());
        QTRY_COMPARE(speech->speaking(), 0);
    }

    // Destroying the note takes the bar with it while its thread still runs. After the reset bar
    // is dangling, so only the static thread counter and the fake are asked.
    void closing_the_widget_mid_reading_is_safe() {
        auto w = note("the text");
        ReadAloudBar* bar = open_bar(w.get());
        press(bar);
        QTRY_COMPARE(speech->speaking(), 1);
        w.reset();
        QVERIFY(threads_done());
        // The bar's end has to tell the engine to stop once; otherwise the thread would go on
        // speaking for a widget that is gone.
        QCOMPARE(speech->with([](auto& s) { return s.stops; }), 1);
    }

    void the_todo_list_reads_its_own_text() {
        speech->with([](FakeSpeech::State& s) { return s.finish_at_once = true; });
        TodoWidget list(QStringLiteral("t1"), QStringLiteral("L"), Record::array({"milk"}));
        list.show();
        list.read_aloud();
        QVERIFY(list.read_aloud_bar());
        press(list.read_aloud_bar());
        // The spoken form of an open item is its text followed by its state.
        QTRY_COMPARE(speech->said(), QStringList{"milk, pending"});
    }

    // The two bars exclude each other: opening dictation stops the reading and hides its bar, so
    // the microphone does not pick up the spoken text.
    void opening_the_dictation_bar_stops_the_reading() {
        // Declared before the widget and therefore destroyed after it, so a dictation ended by the
        // widget's destructor still finds both fakes alive.
        FakeMicrophone mic;
        FakeRecognizer rec;
        auto w = note("the text");
        ReadAloudBar* bar = open_bar(w.get());
        press(bar);
        QTRY_COMPARE(speech->speaking(), 1);
        w->start_dictation();
        QVERIFY(!bar->is_reading());
        QVERIFY(bar->isHidden());
        QVERIFY(w->dictation_bar() && w->dictation_bar()->isVisible());
        QTRY_COMPARE(speech->speaking(), 0);
    }

    void opening_the_read_aloud_bar_stops_a_dictation() {
        FakeMicrophone mic;
        FakeRecognizer rec;
        auto w = note("the text");
        w->start_dictation();
        VoiceDictationBar* dictation = w->dictation_bar();
        QTest::mouseClick(dictation->toggle_button(), Qt::LeftButton);
        QVERIFY(dictation->is_listening());
        // Capturing starts some time after the click, so it is awaited; its end further down is
        // checked at once.
        QTRY_VERIFY(mic.capturing());
        w->read_aloud();
        QVERIFY(!dictation->is_listening());
        QVERIFY(dictation->isHidden());
        QVERIFY(!mic.capturing());
        QVERIFY(w->read_aloud_bar()->isVisible());
        // Switching over only opens the bar; the reading still needs its own press.
        QVERIFY(!w->read_aloud_bar()->is_reading());
    }
};

// The widgets need the full application object this macro creates. As the Q_OBJECT class lives in
// this .cpp, the .moc include must follow.
QTEST_MAIN(TestReadAloud)
#include "test_read_aloud.moc"
