#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <csignal>
#include <memory>
#include <vector>

// A sound server of the test's own, in a temporary folder: PulseAudio with two null sinks,
// "speaker" (where speech goes; its monitor is recorded) and "mic_feed" (whose monitor is the
// default source, the microphone). Speech-dispatcher starts per XDG_RUNTIME_DIR, so the
// process gets a runtime folder of its own here and the daemon is ended by its pid file.
class PrivatePulse {
public:
    // Starts the server and points this process at it; false, with the reason, when it cannot.
    bool start(QString* why) {
        if (!dir_.isValid()) {
            *why = QStringLiteral("no temporary folder");
            return false;
        }
        QDir(dir_.path()).mkpath(QStringLiteral("run"));
        QDir(dir_.path()).mkpath(QStringLiteral("home"));
        QFile::setPermissions(runtime_dir(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime_dir().toUtf8());
        qputenv("HOME", path(QStringLiteral("home")).toUtf8());
        qputenv("PULSE_SERVER", server().toUtf8());
        qunsetenv("PULSE_SINK");
        qunsetenv("PULSE_SOURCE");
        pulse_.setProcessChannelMode(QProcess::MergedChannels);
        pulse_.setStandardOutputFile(path(QStringLiteral("pulseaudio.log")));
        pulse_.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                      QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                      QStringLiteral("-L"),
                      QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") +
                          path(QStringLiteral("native")),
                      QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=speaker"),
                      QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=mic_feed")});
        if (!pulse_.waitForStarted(5000)) {
            *why = QStringLiteral("pulseaudio does not start: ") + pulse_.errorString();
            return false;
        }
        const bool up = QTest::qWaitFor(
            [this] { return pulse_.state() != QProcess::Running || pactl({"info"}); }, 10000);
        if (!up || pulse_.state() != QProcess::Running) {
            *why = QStringLiteral("pulseaudio does not answer: ") +
                   QString::fromUtf8(QFile(path(QStringLiteral("pulseaudio.log"))).exists()
                                         ? read(QStringLiteral("pulseaudio.log")).right(300)
                                         : QByteArray());
            return false;
        }
        return pactl({"set-default-sink", "speaker"}) &&
               pactl({"set-default-source", "mic_feed.monitor"});
    }

    ~PrivatePulse() {
        end_speech_dispatcher(runtime_dir());
        for (auto& p : helpers_)
            end(*p);
        end(pulse_);
    }

    QString path(const QString& name) const { return dir_.filePath(name); }
    QString runtime_dir() const { return path(QStringLiteral("run")); }
    QString server() const { return QStringLiteral("unix:") + path(QStringLiteral("native")); }

    bool pactl(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("pactl"), args);
        return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

    // Records a sink's monitor as raw signed 16-bit mono at 16 kHz into a file.
    bool record(const QString& source, const QString& file) {
        auto& p = helper();
        p.setStandardOutputFile(file);
        p.start(QStringLiteral("parec"),
                {QStringLiteral("-d"), source, QStringLiteral("--format=s16le"),
                 QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                 QStringLiteral("--latency-msec=50")});
        return p.waitForStarted(5000);
    }

    // Plays a sound file into a sink; returns at once.
    bool play(const QString& sink, const QString& file) {
        auto& p = helper();
        p.start(QStringLiteral("paplay"), {QStringLiteral("-d"), sink, file});
        return p.waitForStarted(5000);
    }

    QByteArray read(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The loudest sample of raw 16-bit audio from a byte offset on.
    // Ends the speech-dispatcher started for a runtime folder, by the pid file it keeps there.
    static void end_speech_dispatcher(const QString& runtime_dir) {
        QFile pid_file(runtime_dir +
                       QStringLiteral("/speech-dispatcher/pid/speech-dispatcher.pid"));
        if (!pid_file.open(QIODevice::ReadOnly))
            return;
        const pid_t pid = static_cast<pid_t>(pid_file.readAll().trimmed().toLongLong());
        if (pid <= 1)
            return;
        ::kill(pid, SIGTERM);
        // Gone when the signal can no longer be delivered; it may linger, then it is killed.
        if (!QTest::qWaitFor([pid] { return ::kill(pid, 0) != 0; }, 3000)) {
            ::kill(pid, SIGKILL);
            QTest::qWaitFor([pid] { return ::kill(pid, 0) != 0; }, 3000);
        }
    }

    static int peak(const QByteArray& raw, qsizetype from = 0) {
        int best = 0;
        for (qsizetype i = from & ~qsizetype(1); i + 1 < raw.size(); i += 2)
            best = std::max(best, std::abs(int(qFromLittleEndian<qint16>(raw.constData() + i))));
        return best;
    }

private:
    QProcess& helper() {
        helpers_.push_back(std::make_unique<QProcess>());
        return *helpers_.back();
    }
    static void end(QProcess& p) {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate();
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished(3000);
        }
    }
    QTemporaryDir dir_;
    QProcess pulse_;
    std::vector<std::unique_ptr<QProcess>> helpers_;
};
