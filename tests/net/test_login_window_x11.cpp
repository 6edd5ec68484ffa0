// The login window on a real X server (a private Xvfb): what the window manager is told.
#include "net/login_window.h"
#include "private_x_server.h"
#include "test_env.h"

#include <QApplication>
#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// The title the X server holds for a window, as a window manager reads it.
QString x_window_name(WId id) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(id)});
    if (!p.waitForFinished(5000))
        return QStringLiteral("(xdotool did not answer)");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

class TestLoginWindowX11 : public QObject {
    Q_OBJECT
    TestEnvironment env;

private slots:
    void the_title_is_exactly_the_windows_own() {
        // As at start-up: every other window's title gets the program's name appended.
        QApplication::setApplicationDisplayName(QStringLiteral("Quorvel"));
        LoginWindow w(QStringLiteral("http://127.0.0.1:9/oauth2/api.v2.php"),
                      QStringLiteral("client-key"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_COMPARE(x_window_name(w.winId()), QStringLiteral("Quorvel - Login"));
        QCOMPARE(QApplication::applicationDisplayName(), QStringLiteral("Quorvel"));

        QWidget other;
        other.setWindowTitle(QStringLiteral("Other"));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QTRY_COMPARE(x_window_name(other.winId()), QStringLiteral("Other — Quorvel"));
    }
};

QUORVEL_X11_TEST_MAIN(TestLoginWindowX11)

#include "test_login_window_x11.moc"
