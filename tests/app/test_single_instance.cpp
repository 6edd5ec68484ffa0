// One running copy per profile, tried with the real program: a second start hands over to the
// first and ends, a copy killed with SIGKILL does not block the next start, and other profiles
// run beside it. The lock itself is also driven in-process.
#include "platform/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

namespace {

struct Copy {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QByteArray output;

    // Waits until the copy has printed text; false on time-out or exit.
    bool wait_for(const QByteArray& text, int ms = 15000) {
        const QDeadlineTimer deadline(ms);
        while (!output.contains(text)) {
            if (deadline.hasExpired() || process->state() == QProcess::NotRunning)
                return output.contains(text);
            process->waitForReadyRead(100);
            output += process->readAll();
        }
        return true;
    }
};

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

    QProcessEnvironment environment(const QString& data = QStringLiteral("data")) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(data));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No session is stored, so each copy waits at the login window; nothing signs in.
        env.insert(QStringLiteral("QUORVEL_ACCOUNT_URL"), QStringLiteral("http://127.0.0.1:9"));
        return env;
    }

    std::unique_ptr<Copy> start(const QStringList& arguments = {},
                                const QString& data = QStringLiteral("data")) {
        auto copy = std::make_unique<Copy>();
        copy->process->setProcessEnvironment(environment(data));
        copy->process->setProcessChannelMode(QProcess::MergedChannels);
        copy->process->start(QStringLiteral(QUORVEL_BIN_DIR "/quorvel"), arguments);
        return copy;
    }

    static void stop(Copy& copy) {
        if (copy.process->state() == QProcess::NotRunning)
            return;
        copy.process->kill();
        copy.process->waitForFinished(5000);
    }

private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("runtime")));
        QFile::setPermissions(home_.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
    }

    void second_start_hands_over_and_ends() {
        auto first = start();
        QVERIFY(first->wait_for("Showing login window"));
        auto second = start();
        QVERIFY(second->process->waitForFinished(10000));
        second->output += second->process->readAll();
        QCOMPARE(second->process->exitCode(), 0);
        QVERIFY2(second->output.contains("already running for this profile"), second->output);
        // The second never reached its own start-up.
        QVERIFY(!second->output.contains("Showing login window"));
        QVERIFY2(first->wait_for("bringing Quorvel to the front"), first->output);
        QCOMPARE(first->process->state(), QProcess::Running);
        stop(*first);
    }

    void lock_of_a_killed_copy_does_not_block() {
        auto first = start();
        QVERIFY(first->wait_for("Showing login window"));
        ::kill(pid_t(first->process->processId()), SIGKILL);
        QVERIFY(first->process->waitForFinished(5000));
        // The dead copy left its lock and socket files behind.
        QVERIFY(!QDir(home_.filePath(QStringLiteral("runtime")))
                     .entryList({QStringLiteral("quorvel-*.lock")})
                     .isEmpty());
        auto next = start();
        QVERIFY2(next->wait_for("Showing login window"), next->output);
        QVERIFY(!next->output.contains("already running"));
        // And it answers later starts itself.
        auto third = start();
        QVERIFY(third->process->waitForFinished(10000));
        QVERIFY(next->wait_for("bringing Quorvel to the front"));
        stop(*next);
    }

    void other_profiles_run_side_by_side() {
        auto plain = start();
        QVERIFY(plain->wait_for("Showing login window"));
        auto work = start({QStringLiteral("--profile"), QStringLiteral("work")});
        QVERIFY2(work->wait_for("Showing login window"), work->output);
        QVERIFY(!work->output.contains("already running"));
        // A second start of the named profile goes to that profile's copy only.
        auto work_again = start({QStringLiteral("--profile"), QStringLiteral("work")});
        QVERIFY(work_again->process->waitForFinished(10000));
        QVERIFY(work->wait_for("bringing Quorvel to the front"));
        QTest::qWait(300);
        plain->output += plain->process->readAll();
        QVERIFY(!plain->output.contains("bringing Quorvel to the front"));
        stop(*work);
        stop(*plain);
    }

    // Another data folder holds other templates: the same profile name there is not the
    // running copy's, even with the runtime folder shared.
    void the_same_profile_under_another_data_folder_runs_beside() {
        auto first = start({QStringLiteral("--profile"), QStringLiteral("alice")});
        QVERIFY(first->wait_for("Showing login window"));
        auto other = start({QStringLiteral("--profile"), QStringLiteral("alice")},
                           QStringLiteral("other-data"));
        QVERIFY2(other->wait_for("Showing login window"), other->output);
        QVERIFY(!other->output.contains("already running"));
        stop(*other);
        stop(*first);
    }

    // In one process: a released lock is free at once (a restart re-executes straight after
    // its loop ends), and distinct keys do not share a lock.
    void release_frees_the_profile() {
        QTemporaryDir dir;
        SingleInstance first(QStringLiteral("Quorvel_a"), dir.path());
        QCOMPARE(first.acquire(0), SingleInstance::Outcome::Primary);
        SingleInstance other(QStringLiteral("Quorvel_b"), dir.path());
        QCOMPARE(other.acquire(0), SingleInstance::Outcome::Primary);
        QVERIFY(first.lock_path() != other.lock_path());
        first.release();
        SingleInstance again(QStringLiteral("Quorvel_a"), dir.path());
        QCOMPARE(again.acquire(0), SingleInstance::Outcome::Primary);
    }

    void a_holder_that_does_not_answer_is_busy() {
        QTemporaryDir dir;
        SingleInstance holder(QStringLiteral("Quorvel_c"), dir.path());
        QCOMPARE(holder.acquire(0), SingleInstance::Outcome::Primary);
        // The holder's loop does not run while this start waits, so nobody answers.
        SingleInstance later(QStringLiteral("Quorvel_c"), dir.path());
        QCOMPARE(later.acquire(300), SingleInstance::Outcome::Busy);
        QVERIFY(!later.is_primary());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
