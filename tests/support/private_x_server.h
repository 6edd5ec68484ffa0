/*
 * Starts Xvfb for one test program and gives the test its display name. start() repeats
 * start_once(), which launches the server and reads the number it picked from a pipe, and
 * answers(), which checks that a client can connect, until both succeed. The main() macro does
 * this before it creates QApplication, because Qt reads DISPLAY and the platform name at that
 * point; the server object is declared first and so outlives the application.
 */
#pragma once

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>
#include <cstdio>

#include <unistd.h>

// A private X server on a free display, chosen by the server itself.
class PrivateXServer {
public:
    // Servers started side by side may race for one display number: the loser exits, and
    // the start is tried again.
    bool start() {
        for (int attempt = 0; attempt < 8; ++attempt) {
            if (start_once() && answers())
                return true;
            // Clears a half-started server away, since the next attempt reuses the same QProcess,
            // which must not be running.
            stop();
        }
        return false;
    }
    bool start_once() {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        server_.setProgram(QStringLiteral("Xvfb"));
        // -displayfd makes Xvfb pick a free display and write its number to this descriptor.
        server_.setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]),
                              QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Runs in the child: the reading end belongs to the parent alone.
        server_.setChildProcessModifier([fd = fds[0]] { close(fd); });
        server_.start();
        // With the parent's copy closed, the server holds the last writing end, so read() returns
        // 0 instead of blocking if the server exits without a number.
        close(fds[1]);
        if (!server_.waitForStarted(5000)) {
            close(fds[0]);
            return false;
        }
        char buffer[32] = {};
        const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
        close(fds[0]);
        if (n <= 0)
            return false;
        // The number arrives with a line end: "7\n" becomes ":7".
        display_ = QStringLiteral(":") + QString::fromLatin1(buffer, static_cast<int>(n)).trimmed();
        return true;
    }
    // Whether a client gets through to the display, this server still running.
    bool answers() {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")});
        const bool ok = probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit &&
                        probe.exitCode() == 0;
        // The client could also have reached another server on that number, so this process must
        // be running too.
        return ok && server_.state() == QProcess::Running;
    }
    void stop() {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            // terminate() is a request; a server still there after 3 s is killed, and the second
            // wait collects it.
            if (!server_.waitForFinished(3000))
                server_.kill();
            server_.waitForFinished(3000);
        }
    }
    ~PrivateXServer() { stop(); }
    QString display() const { return display_; }

private:
    QProcess server_;
    QString display_;
};

// main() of a test that needs a real X server of its own: starts Xvfb, then the test on it.
#define QUORVEL_X11_TEST_MAIN(TestClass)                                                          \
    int main(int argc, char** argv) {                                                             \
        PrivateXServer x;                                                                         \
        if (!x.start()) {                                                                         \
            std::fprintf(stderr, "could not start Xvfb\n");                                       \
            return 1;                                                                             \
        }                                                                                         \
        qputenv("DISPLAY", x.display().toLocal8Bit());                                            \
        qputenv("QT_QPA_PLATFORM", "xcb");                                                        \
        QApplication app(argc, argv);                                                             \
        TestClass test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                   \
    }
