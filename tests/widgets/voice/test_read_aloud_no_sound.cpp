// Without a sound server the speech engine never leaves "speaking": the reading must end
// in an error instead of hanging.

#include "private_pulse.h"
#include "test_env.h"
#include "widgets/note/post_it_widget.h"
#include "widgets/voice/read_aloud_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

class TestReadAloudNoSound : public QObject {
    Q_OBJECT
    TestEnvironment env;
    // Holds the runtime and home directories of the test and removes them at the end.
    QTemporaryDir dir;

private slots:
    // Runs before the first engine exists, so a dispatcher started later inherits these variables.
    void initTestCase() {
        QVERIFY(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("run"));
        QDir(dir.path()).mkpath(QStringLiteral("home"));
        // The XDG rules want the runtime directory open to its owner alone, mode 0700.
        QFile::setPermissions(dir.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A speech-dispatcher of this test's own, pointed at a sound server that is not there.
        qputenv("XDG_RUNTIME_DIR", dir.filePath(QStringLiteral("run")).toUtf8());
        // An empty home keeps the user's own speech and sound settings out of the test.
        qputenv("HOME", dir.filePath(QStringLiteral("home")).toUtf8());
        qputenv("PULSE_SERVER",
                (QStringLiteral("unix:") + dir.filePath(QStringLiteral("no-server"))).toUtf8());
    }
    void cleanupTestCase() {
        // Readings must be over before the dispatcher they talk to is ended.
        QTest::qWaitFor([] { return ReadAloudBar::running_threads() == 0; }, 10000);
        PrivatePulse::end_speech_dispatcher(dir.filePath(QStringLiteral("run")));
    }

    void a_hung_engine_ends_in_error() {
        PostItWidget w(QStringLiteral("note-1"), QString(), QPoint(40, 40));
        w.text_edit->setPlainText(QStringLiteral("The cat is in the house."));
        w.show();
        w.read_aloud();
        ReadAloudBar* bar = w.read_aloud_bar();
        // With no share per character the limit is 3000 ms whatever the text's length.
        bar->watchdog_base_ms = 3000;
        bar->watchdog_per_char_ms = 0;
        QSignalSpy finished(bar, &ReadAloudBar::finished_signal);
        QTest::mouseClick(bar->toggle_button(), Qt::LeftButton);
        QCOMPARE(bar->status_label()->text(), QStringLiteral("Speaking..."));
        // The wait is far longer than the limit, leaving room for a slow engine start.
        QVERIFY(finished.wait(30000));
        QCOMPARE(bar->status_label()->text(), QStringLiteral("Error"));
        QVERIFY(!bar->is_reading());
        QCOMPARE(bar->toggle_button()->text(), QStringLiteral("🔊"));
    }
};

QTEST_MAIN(TestReadAloudNoSound)
#include "test_read_aloud_no_sound.moc"
