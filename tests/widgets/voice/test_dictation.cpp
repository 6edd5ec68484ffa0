/*
 * Tests dictation into a note and a to-do list with a fake clock, microphone and recogniser, so a
 * test decides when time passes, sound arrives and answers come. A typical test opens a note,
 * presses the bar's button, feeds blocks until a chunk becomes a request, answers that request by
 * its index and reads the status or the text. The helpers work on the shared bar pointer, which
 * must be set first. Chunking runs on a thread of its own, so its effects are polled for, while
 * answers from the fake recogniser show at once.
 */
#include "fake_audio_source.h"
#include "fake_clock.h"
#include "fake_host.h"
#include "fake_recognizer.h"
#include "platform/web_speech_recognizer.h"
#include "scripted_http_server.h"
#include "test_env.h"
#include "widgets/note/post_it_widget.h"
#include "widgets/todo/todo_widget.h"
#include "widgets/voice/voice_dictation_bar.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtEndian>
#include <QtTest>

using Kind = Recognition::Kind;

class TestDictation : public QObject {
    Q_OBJECT
    TestEnvironment env;
    // Members are destroyed in reverse order, so the widget, declared last, goes before the fakes
    // it uses.
    std::unique_ptr<FakeClock> clock;
    std::unique_ptr<FakeMicrophone> mic;
    std::unique_ptr<FakeRecognizer> rec;
    std::unique_ptr<PostItWidget> w;
    // Borrowed from the widget under test, and cleared when that widget goes.
    VoiceDictationBar* bar = nullptr;
    int error_dirs = 0;

    void open_note(const QString& text = {}) {
        w = std::make_unique<PostItWidget>(QStringLiteral("note-1"), QString(), QPoint(40, 40));
        w->resize(320, 300);
        w->text_edit->setPlainText(text);
        w->show();
        w->start_dictation();
        bar = w->dictation_bar();
        QVERIFY(bar);
        // Each opened note gets a new folder (desk1, desk2 and so on), so an error file from an
        // earlier test is not found by a later one.
        bar->error_folder = env.file(QStringLiteral("desk%1").arg(++error_dirs));
        // Kept short because several tests wait for a passing status to give way to
        // "Listening...".
        bar->status_hold_ms = 100;
    }
    void press() { QTest::mouseClick(bar->toggle_button(), Qt::LeftButton); }
    QString status() const { return bar->status_label()->text(); }
    // Feeds blocks and waits until the chunking thread has taken them all.
    void feed(int blocks, int amplitude = 1000) {
        QTRY_VERIFY(mic->capturing()); // the device opens on the chunking thread
        for (int i = 0; i < blocks; ++i)
            QVERIFY(mic->feed(FakeMicrophone::block_of(amplitude)));
        QTRY_COMPARE(bar->queued_blocks(), 0);
    }
    // Blocks that hold four seconds of sound (43.07 blocks of 4096 frames).
    static constexpr int kFull = 44;
    // One chunk of this many blocks (at least kFull), handed over by the block that follows
    // four seconds: with fewer than kFull blocks before it, nothing can go earlier.
    void chunk_of(int blocks, int amplitude = 1000) {
        // With kFull, 43 blocks go in first: 176128 frames, just under the 176400 that make four
        // seconds at 44100 Hz. The last block brings 180224, and with the clock already advanced
        // the chunk is due.
        feed(blocks - 1, amplitude);
        clock->advance_ms(4000);
        feed(1, amplitude);
    }
    QString error_file() const {
        return QDir(bar->error_folder).filePath(QStringLiteral("quorvel_dictation_error.txt"));
    }

private slots:
    void init() {
        // Whatever a failed test left goes first: each fake uninstalls itself when it ends.
        cleanup();
        clock = std::make_unique<FakeClock>();
        mic = std::make_unique<FakeMicrophone>();
        rec = std::make_unique<FakeRecognizer>();
    }
    // The widget goes first: it may still be capturing, and it uses the clock, microphone and
    // recogniser released after it.
    void cleanup() {
        w.reset();
        bar = nullptr;
        rec.reset();
        mic.reset();
        clock.reset();
    }

    void the_bar_waits_for_the_button() {
        open_note();
        QCOMPARE(w->content_layout()->itemAt(w->content_layout()->count() - 1)->widget(),
                 static_cast<QWidget*>(bar));
        QCOMPARE(bar->height(), 35);
        QCOMPARE(bar->toggle_button()->text(), QStringLiteral("🎤"));
        QCOMPARE(bar->toggle_button()->toolTip(), QStringLiteral("Start/Stop dictation"));
        QCOMPARE(bar->close_button()->toolTip(), QStringLiteral("Close dictation bar"));
        QCOMPARE(status(), QStringLiteral("Ready"));
        QVERIFY(bar->level_bar()->isVisible());
        QCOMPARE(bar->level_bar()->value(), 0);
        // Showing the bar does not open the device; that waits for the button.
        QVERIFY(!mic->capturing());
    }

    void listening_shows_the_level_and_stopping_clears_it() {
        open_note();
        press();
        QVERIFY(bar->is_listening());
        QCOMPARE(bar->toggle_button()->text(), QStringLiteral("⏹️"));
        QVERIFY(bar->toggle_button()->styleSheet().contains("#ef4444"));
        QCOMPARE(status(), QStringLiteral("Listening..."));
        QTRY_VERIFY(mic->capturing());
        // An amplitude of 250 reads as 50, while 3000 stops at the top of the bar, 100.
        mic->feed(FakeMicrophone::block_of(250));
        QTRY_COMPARE(bar->level_bar()->value(), 50);
        mic->feed(FakeMicrophone::block_of(3000));
        QTRY_COMPARE(bar->level_bar()->value(), 100);
        press();
        QVERIFY(!bar->is_listening());
        QVERIFY(!mic->capturing());
        QCOMPARE(bar->level_bar()->value(), 0);
        QCOMPARE(status(), QStringLiteral("Ready"));
        QCOMPARE(bar->toggle_button()->text(), QStringLiteral("🎤"));
        QVERIFY(bar->toggle_button()->styleSheet().contains("#10b981"));
        // Delivers whatever the chunking thread had posted before the stop; a late level must not
        // raise the bar again.
        QCoreApplication::processEvents();
        QCOMPARE(bar->level_bar()->value(), 0);
    }

    void a_chunk_after_four_seconds_as_a_wav() {
        open_note();
        press();
        feed(50);
        // The 51 blocks hold about 4.7 seconds of sound, so the clock alone, one millisecond
        // short, holds the chunk back.
        clock->advance_ms(3999);
        feed(1);
        // Gives the chunking thread time to send something wrongly before the count is checked.
        QTest::qWait(120);
        QCOMPARE(rec->requests.size(), 0);
        // Due now: sent at the chunking thread's next turn, without waiting for another block.
        clock->advance_ms(1);
        QTRY_COMPARE(rec->requests.size(), 1);
        QCOMPARE(status(), QStringLiteral("Sending..."));
        const QByteArray wav = rec->requests[0].wav;
        QCOMPARE(rec->requests[0].language, QStringLiteral("es-ES"));
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        // In the 44-byte WAV header the sample rate sits at byte 24 and the channel count at byte
        // 22. The samples follow, two bytes each: 51 blocks of 4096 make 417792 bytes.
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 24), quint32(44100));
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 22), quint16(1));
        QCOMPARE(wav.size(), 44 + 51 * 4096 * 2);
        QCOMPARE(wav.mid(44, 8192), FakeMicrophone::block_of(1000));
        // The next chunk starts empty with a fresh clock; four seconds by the clock are not
        // enough while it holds less than four seconds of sound.
        feed(40);
        clock->advance_ms(4000);
        feed(1);
        QTest::qWait(120);
        QCOMPARE(rec->requests.size(), 1);
        // Now 43 blocks are in, still 272 frames short of four seconds. The next one completes the
        // sound, and the clock condition is already met.
        feed(2);
        QTest::qWait(120);
        QCOMPARE(rec->requests.size(), 1);
        feed(1);
        QTRY_COMPARE(rec->requests.size(), 2);
        QCOMPARE(rec->requests[1].wav.size(), 44 + 44 * 4096 * 2);
    }

    void silence_still_makes_chunks_and_reads_not_clear() {
        open_note();
        press();
        // Amplitude 0 shows that chunks are cut by time and length, not by loudness.
        chunk_of(kFull, 0);
        QTRY_COMPARE(rec->requests.size(), 1);
        rec->answer_kind(0, Kind::NotUnderstood);
        QCOMPARE(status(), QStringLiteral("Not clear"));
        // The bar is still listening, so the message gives way once status_hold_ms has passed.
        QTRY_COMPARE(status(), QStringLiteral("Listening..."));
        QCOMPARE(w->get_text_content(), QString());
    }

    void a_chunks_clock_starts_with_its_first_block() {
        open_note();
        press();
        // Time without sound (a slow device) does not count.
        clock->advance_ms(10000);
        QTest::qWait(150);
        // This is enough sound for a chunk, so a clock that ran from the button press would send
        // it at once.
        feed(kFull);
        QTest::qWait(150);
        QCOMPARE(rec->requests.size(), 0);
        clock->advance_ms(4000);
        QTRY_COMPARE(rec->requests.size(), 1);
        QCOMPARE(rec->requests[0].wav.size(), 44 + kFull * 4096 * 2);
    }

    void stopping_after_three_seconds_gives_no_text() {
        open_note();
        press();
        feed(20);
        clock->advance_ms(3000);
        // Fifty blocks are over four seconds of sound, but the clock stands at three, so nothing
        // has been sent when the stop comes.
        feed(30);
        press();
        // Makes the dropped chunk overdue, so it would show up as a request if it were still held.
        clock->advance_ms(5000);
        QTest::qWait(150);
        QCOMPARE(rec->requests.size(), 0);
        // Listening again starts with an empty queue and a fresh chunk.
        press();
        chunk_of(kFull);
        QTRY_COMPARE(rec->requests.size(), 1);
        // Exactly kFull blocks: none of the fifty from before the stop were carried over.
        QCOMPARE(rec->requests[0].wav.size(), 44 + kFull * 4096 * 2);
    }

    void texts_land_in_chunk_order() {
        open_note(QStringLiteral("start"));
        press();
        chunk_of(kFull);
        // Waiting for each request before the next chunk keeps the request indexes equal to the
        // chunk order used below.
        QTRY_COMPARE(rec->requests.size(), 1);
        chunk_of(kFull);
        QTRY_COMPARE(rec->requests.size(), 2);
        chunk_of(kFull);
        QTRY_COMPARE(rec->requests.size(), 3);
        QSignalSpy texts(bar, &VoiceDictationBar::text_recognized);
        // The last chunk is answered first. The status changes at once, but the text is held until
        // both earlier chunks are settled.
        rec->answer_text(2, QStringLiteral("three"));
        QCOMPARE(status(), QStringLiteral("✓ Got text"));
        QCOMPARE(texts.size(), 0);
        // A chunk without text still has to give up its place, or the later texts would wait for
        // it forever. The answer to chunk 1 then releases "two" and "three" together.
        rec->answer_kind(0, Kind::NotUnderstood);
        QCOMPARE(texts.size(), 0);
        rec->answer_text(1, QStringLiteral("two"));
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0][0].toString(), QStringLiteral("two"));
        QCOMPARE(texts[1][0].toString(), QStringLiteral("three"));
        // Each text gets a trailing space, and a blank line separates it from what was there
        // before.
        QCOMPARE(w->get_text_content(), QStringLiteral("start\n\ntwo \n\nthree "));
        QVERIFY(w->save_timer()->isActive());
        QTRY_COMPARE(status(), QStringLiteral("Listening..."));
    }

    void a_text_after_the_bar_was_hidden_is_dropped() {
        open_note();
        press();
        chunk_of(kFull);
        QTRY_COMPARE(rec->requests.size(), 1);
        chunk_of(kFull);
        QTRY_COMPARE(rec->requests.size(), 2);
        rec->answer_text(0, QStringLiteral("kept"));
        // Closing the bar with one request still open: the text that has already landed stays, the
        // later one is ignored.
        QTest::mouseClick(bar->close_button(), Qt::LeftButton);
        QVERIFY(bar->isHidden());
        QVERIFY(!bar->is_listening());
        QVERIFY(!mic->capturing());
        rec->answer_text(1, QStringLiteral("late"));
        QCOMPARE(w->get_text_content(), QStringLiteral("kept "));
        QCOMPARE(status(), QStringLiteral("Ready"));
    }

    void a_text_after_stopping_still_lands_while_shown() {
        open_note();
        press();
        chunk_of(kFull);
        QTRY_COMPARE(rec->requests.size(), 1);
        press();
        rec->answer_text(0, QStringLiteral("after"));
        QCOMPARE(w->get_text_content(), QStringLiteral("after "));
        // Longer than the hold time: after a stop the status does not return to "Listening...".
        QTest::qWait(150);
        QCOMPARE(status(), QStringLiteral("✓ Got text"));
    }

    void service_errors_read_api_error() {
        open_note();
        press();
        chunk_of(kFull);
        QTRY_COMPARE(rec->requests.size(), 1);
        rec->answer_kind(0, Kind::ServiceError, QStringLiteral("refused"));
        QCOMPARE(status(), QStringLiteral("API Error"));
        // Twice the hold time, to show that this status stays while the bar is listening, unlike
        // "Not clear".
        QTest::qWait(200);
        QCOMPARE(status(), QStringLiteral("API Error"));
        QVERIFY(!QFile::exists(error_file()));
    }

    void other_failures_go_to_the_error_file() {
        open_note();
        press();
        chunk_of(kFull);
        QTRY_COMPARE(rec->requests.size(), 1);
        chunk_of(kFull);
        QTRY_COMPARE(rec->requests.size(), 2);
        rec->answer_kind(0, Kind::Failure, QStringLiteral("bad answer"),
                         QStringLiteral("AnswerFormatError"));
        QCOMPARE(status(), QStringLiteral("Error"));
        rec->answer_kind(1, Kind::Failure, QStringLiteral("worse"), QStringLiteral("Other"));
        // Failures are appended, each record closed by a blank line, so the second does not
        // overwrite the first.
        QCOMPARE(QString::fromUtf8(read_file(error_file())),
                 QStringLiteral("Error: bad answer\nType: AnswerFormatError\n\n"
                                "Error: worse\nType: Other\n\n"));
    }

    void the_error_file_names_no_address_or_key() {
        // A 200 reply whose body is not JSON counts as a failure rather than a service error, so
        // it reaches the error file.
        ScriptedHttpServer server([](const ScriptedHttpServer::Request&) {
            return ScriptedHttpServer::Reply{200, "not json"};
        });
        WebSpeechRecognizer web(server.base_url(), QStringLiteral("very-secret-key"));
        set_recognizer(&web);
        open_note();
        press();
        chunk_of(kFull);
        QTRY_COMPARE(status(), QStringLiteral("Error"));
        // The local recogniser ends with this function, so the fake from init() is put back while
        // both still exist.
        set_recognizer(rec.get());
        QCOMPARE(server.requests.size(), 1);
        const QString written = QString::fromUtf8(read_file(error_file()));
        QVERIFY(written.startsWith(QStringLiteral("Error: ")));
        QVERIFY(written.contains(QStringLiteral("\nType: ")));
        QVERIFY(!written.contains(QStringLiteral("very-secret-key")));
        QVERIFY(!written.contains(QStringLiteral("127.0.0.1")));
    }

    void an_unwritable_error_folder_is_ignored() {
        open_note();
        // A plain file stands where the folder should be, so no error file can be created inside
        // it.
        write_file(env.file(QStringLiteral("plainfile")), "x");
        bar->error_folder = env.file(QStringLiteral("plainfile"));
        press();
        chunk_of(kFull);
        QTRY_COMPARE(rec->requests.size(), 1);
        rec->answer_kind(0, Kind::Failure, QStringLiteral("x"), QStringLiteral("y"));
        QCOMPARE(status(), QStringLiteral("Error"));
    }

    void without_a_key_the_bar_says_so() {
        rec->configured = false;
        open_note();
        press();
        QCOMPARE(status(), QStringLiteral("No API key"));
        QVERIFY(!bar->is_listening());
        QVERIFY(!mic->capturing());
        QCOMPARE(bar->toggle_button()->text(), QStringLiteral("🎤"));
    }

    void a_microphone_that_cannot_open_shows_an_error() {
        mic->state->fail_open = true;
        open_note();
        press();
        // The device is opened on the chunking thread, so the error arrives some time after the
        // press has returned.
        QTRY_COMPARE(status(), QStringLiteral("Mic Error"));
        QVERIFY(!bar->is_listening());
        QCOMPARE(bar->toggle_button()->text(), QStringLiteral("🎤"));
        mic->state->fail_open = false;
        // The same bar can listen again once the device opens; the failed try leaves nothing
        // behind that blocks it.
        press();
        QVERIFY(bar->is_listening());
        QTRY_VERIFY(mic->capturing());
        QCOMPARE(status(), QStringLiteral("Listening..."));
    }

    void a_stop_while_the_device_opens_ends_the_capture() {
        mic->state->open_delay_ms = 300;
        open_note();
        press();
        // The bar already says so while the device is still taking its 300 ms to open.
        QCOMPARE(status(), QStringLiteral("Listening..."));
        press();
        QVERIFY(!bar->is_listening());
        QCOMPARE(status(), QStringLiteral("Ready"));
        // Checked without polling: the stop returns only after the pending open has finished and
        // been matched by one stop.
        QVERIFY(!mic->capturing());
        QCOMPARE(mic->state->opened, 1);
        QCOMPARE(mic->state->stopped, 1);
        QTest::qWait(100);
        QCOMPARE(status(), QStringLiteral("Ready"));
    }

    void the_menu_entry_shows_and_hides_the_bar() {
        open_note();
        press();
        QTRY_VERIFY(mic->capturing());
        // The same call toggles: it hides a visible bar, and the next call shows that same bar
        // again instead of making another.
        w->start_dictation(); // visible: stop and hide
        QVERIFY(bar->isHidden());
        QVERIFY(!bar->is_listening());
        QVERIFY(!mic->capturing());
        w->start_dictation();
        QCOMPARE(w->dictation_bar(), bar);
        QVERIFY(bar->isVisible());
    }

    void closing_the_widget_mid_dictation_is_safe() {
        open_note();
        press();
        chunk_of(kFull);
        QTRY_COMPARE(rec->requests.size(), 1);
        // Leaves a half-filled chunk and an unanswered request open when the widget is destroyed.
        feed(3);
        w.reset();
        QVERIFY(!mic->capturing());
        // The answer comes after its receiver is gone and must simply be dropped. The feed below
        // returns false because nothing captures any more.
        rec->answer_text(0, QStringLiteral("nobody"));
        QVERIFY(!mic->feed(FakeMicrophone::block_of(5)));
        QCoreApplication::processEvents();
    }

    void the_todo_list_takes_dictation_as_tasks() {
        TodoWidget list(QStringLiteral("t1"), QStringLiteral("L"), Record::array());
        list.show();
        list.start_dictation();
        VoiceDictationBar* b = list.dictation_bar();
        QVERIFY(b);
        // Points the helpers at the list's bar, so chunk_of() works here without a note.
        bar = b;
        QTest::mouseClick(b->toggle_button(), Qt::LeftButton);
        chunk_of(kFull);
        QTRY_COMPARE(rec->requests.size(), 1);
        rec->answer_text(0, QStringLiteral("buy bread"));
        QCOMPARE(list.items.size(), size_t(1));
        QCOMPARE(rec::str(list.items[0], "text"), QStringLiteral("buy bread"));
        // The list is destroyed on return, so listening stops and the shared pointer is cleared
        // before it can dangle.
        b->stop_listening();
        bar = nullptr;
    }
};

QTEST_MAIN(TestDictation)
#include "test_dictation.moc"
