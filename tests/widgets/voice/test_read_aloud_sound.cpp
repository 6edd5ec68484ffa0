// Reads a note aloud for real: speech-dispatcher and espeak-ng into a private PulseAudio whose
// speaker is recorded.

#include "private_pulse.h"
#include "test_env.h"
#include "widgets/note/post_it_widget.h"
#include "widgets/voice/read_aloud_bar.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

class TestReadAloudSound : public QObject {
    Q_OBJECT
    TestEnvironment env;
    // Created in initTestCase and shared by both tests, so its recording and dispatcher state
    // carries over between them.
    std::unique_ptr<PrivatePulse> pulse;

private slots:
    void initTestCase() {
        pulse = std::make_unique<PrivatePulse>();
        QString why;
        // A machine without PulseAudio skips the tests with the reason instead of failing them.
        if (!pulse->start(&why))
            QSKIP(
                qPrintable(QStringLiteral("PulseAudio cannot start here, no real sound: ") + why));
    }
    void cleanupTestCase() {
        // The threads go first, since a running reading still plays into the server that is shut
        // down next.
        QTest::qWaitFor([] { return ReadAloudBar::running_threads() == 0; }, 10000);
        pulse.reset();
    }

    void speech_is_heard_and_stops_with_stop() {
        const QString recording = pulse->path(QStringLiteral("speaker.raw"));
        // A monitor source carries what is played on its speaker, so the file shows what a
        // listener would hear.
        QVERIFY(pulse->record(QStringLiteral("speaker.monitor"), recording));
        PostItWidget w(QStringLiteral("note-1"), QString(), QPoint(40, 40));
        w.resize(320, 300);
        QString text;
        // Twelve repeats make the text long enough to be still in progress when Stop is pressed.
        for (int i = 0; i < 12; ++i)
            text += QStringLiteral("The quick brown fox jumps over the lazy dog, and the cat "
                                   "is in the house. ");
        w.text_edit->setPlainText(text);
        w.show();
        w.read_aloud();
        ReadAloudBar* bar = w.read_aloud_bar();
        QVERIFY(bar);

        QTest::qWait(300);
        // Marks where the recording stands before the click; the silence checked next shows that
        // later sound comes from the reading.
        const qsizetype before = pulse->read(QStringLiteral("speaker.raw")).size();
        QCOMPARE(PrivatePulse::peak(pulse->read(QStringLiteral("speaker.raw"))), 0);
        QTest::mouseClick(bar->toggle_button(), Qt::LeftButton);
        QCOMPARE(bar->status_label()->text(), QStringLiteral("Speaking..."));
        // The engine takes a few seconds to start.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         // Looks only at what was recorded after the mark, and asks for a clear
                         // peak so that faint noise does not count as speech.
                         return PrivatePulse::peak(pulse->read(QStringLiteral("speaker.raw")),
                                                   before) > 1000;
                     },
                     25000),
                 "no speech reached the speaker");
        // A second later the reading must still run, which shows that the coming silence is caused
        // by Stop and not by the end of the text.
        QTest::qWait(1000);
        QVERIFY(bar->is_reading());
        QCOMPARE(bar->status_label()->text(), QStringLiteral("Speaking..."));

        QTest::mouseClick(bar->toggle_button(), Qt::LeftButton);
        QCOMPARE(bar->status_label()->text(), QStringLiteral("Ready"));
        QVERIFY(!bar->is_reading());
        // Shortly after Stop the speaker is silent.
        QTest::qWait(1000);
        // Sound already buffered may play on for a moment, so silence is demanded only from this
        // point, one second after Stop.
        const qsizetype stopped = pulse->read(QStringLiteral("speaker.raw")).size();
        QTest::qWait(1500);
        const QByteArray after = pulse->read(QStringLiteral("speaker.raw"));
        // Without new data the peak over an empty stretch would be 0 as well, and the silence
        // check below would prove nothing.
        QVERIFY2(after.size() - stopped > 16000, "the recorder stopped recording");
        QCOMPARE(PrivatePulse::peak(after, stopped), 0);
        QVERIFY(QTest::qWaitFor([] { return ReadAloudBar::running_threads() == 0; }, 10000));
        QCOMPARE(bar->status_label()->text(), QStringLiteral("Ready"));
    }

    // Nobody presses Stop and the watchdog keeps its normal limits, so "Ready" here means that the
    // engine itself reported the end; a timeout would show "Error".
    void a_short_text_finishes_by_itself() {
        PostItWidget w(QStringLiteral("note-2"), QString(), QPoint(40, 40));
        w.text_edit->setPlainText(QStringLiteral("El perro de la casa."));
        w.show();
        w.read_aloud();
        ReadAloudBar* bar = w.read_aloud_bar();
        // Connected before the click so that no early end of the reading can be missed.
        QSignalSpy finished(bar, &ReadAloudBar::finished_signal);
        QTest::mouseClick(bar->toggle_button(), Qt::LeftButton);
        QVERIFY(finished.wait(30000));
        QCOMPARE(bar->status_label()->text(), QStringLiteral("Ready"));
        QVERIFY(!bar->is_reading());
    }
};

QTEST_MAIN(TestReadAloudSound)
#include "test_read_aloud_sound.moc"
