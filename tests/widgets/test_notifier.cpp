// The real notifier: the bell's players in turn, and notifications over D-Bus when there is no
// tray (the offscreen platform has none), against a private bus.
#include "platform/notification_manager.h"
#include "test_env.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// Standard output while f runs, line by line.
QStringList capture_console(const std::function<void()>& f) {
    // The capture works on the file descriptor, not on a C++ stream, so it catches whatever
    // reaches standard output through stdio or straight through descriptor 1.
    QTemporaryFile file;
    if (!file.open())
        return {QStringLiteral("(no capture file)")};
    // Text buffered before the switch would otherwise be written later, into the capture file.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(file.handle(), STDOUT_FILENO);
    f();
    // This has to happen while descriptor 1 still points at the file; otherwise what f left in the
    // buffer would go to the real output and be missing from the result.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // A second QFile reads from its own offset at the start, while the shared descriptor stands
    // after the last write. The temporary file vanishes with its object, so it is read before
    // returning.
    QFile in(file.fileName());
    in.open(QIODevice::ReadOnly);
    return QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Stands in for the desktop's notification service.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One entry per call in order of arrival: app, icon, summary, body, and the timeout as text.
    QList<QStringList> calls;

public slots:
    // QtDBus derives the D-Bus signature from these parameter types, so changing one (uint to int,
    // say) means that calls no longer match this slot.
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int timeout) {
        Q_UNUSED(replaces);
        Q_UNUSED(actions);
        Q_UNUSED(hints);
        calls << QStringList{app, icon, summary, body, QString::number(timeout)};
        // The id is the number of calls so far, so the first notification gets 1 and never the
        // invalid id 0.
        return static_cast<uint>(calls.size());
    }
};

// Qt Test runs the private slots in the order they are declared, and they share one bus and one
// NotificationManager singleton. A test therefore has to undo what it changes, such as the service
// name, PATH or the tray icon, before the next one starts.
class TestNotifier : public QObject {
    Q_OBJECT
    TestEnvironment env;
    QProcess bus_;
    QString address_;
    QByteArray path_;

private slots:
    void initTestCase() {
        // A private session bus, set before anything opens the session bus.
        bus_.start(QStringLiteral("dbus-daemon"),
                   {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        QVERIFY2(bus_.waitForStarted(5000), "dbus-daemon did not start");
        // Waits for a complete line, so that readLine() cannot return half an address.
        QTRY_VERIFY_WITH_TIMEOUT(bus_.canReadLine(), 5000);
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        path_ = qgetenv("PATH");
    }
    void cleanupTestCase() {
        qputenv("PATH", path_);
        bus_.kill();
        // kill() only sends the signal; the wait lets the process end before bus_ is destroyed.
        bus_.waitForFinished(3000);
    }

    void a_notification_without_a_tray_goes_over_dbus() {
        FakeNotificationService service;
        // The fake service gets a named connection of its own, apart from the shared session bus
        // connection.
        QDBusConnection conn =
            QDBusConnection::connectToBus(address_, QStringLiteral("notification_service"));
        QVERIFY(conn.isConnected());
        QVERIFY(conn.registerService(QStringLiteral("org.freedesktop.Notifications")));
        QVERIFY(conn.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                    QDBusConnection::ExportAllSlots));
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        NotificationManager::instance().show_message(QStringLiteral("Reminder"),
                                                     QStringLiteral("Call Ana"), 5000);
        // The slot runs in this thread, so the call only arrives while this wait is turning the
        // event loop.
        QTRY_COMPARE_WITH_TIMEOUT(service.calls.size(), 1, 5000);
        QCOMPARE(service.calls[0],
                 (QStringList{"Quorvel", "quorvel", "Reminder", "Call Ana", "5000"}));
        QVERIFY(!NotificationManager::instance().tray_icon());
        // Giving up the name leaves the bus without a notification service, which the next test
        // depends on.
        conn.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notification_service"));
    }

    void a_missing_notification_service_is_printed_and_nothing_stops() {
        const QStringList lines = capture_console([] {
            NotificationManager::instance().show_message(QStringLiteral("Reminder"),
                                                         QStringLiteral("x"), 5000);
            // Keeps the event loop running inside the capture, so an error that arrives after
            // show_message() returns is still recorded.
            QTest::qWait(1000);
        });
        bool printed = false;
        for (const QString& l : lines)
            printed = printed || l.startsWith(QStringLiteral("🔔 Notificación no enviada"));
        QVERIFY2(printed, qPrintable(lines.join('\n')));
    }

    void the_bell_tries_each_player_in_turn_data() {
        QTest::addColumn<QStringList>("players"); // name=exit code, of the programs on the path
        QTest::addColumn<QStringList>("ran");
        QTest::addColumn<QString>("error"); // empty: no error line
        const QString bell = QStringLiteral("/usr/share/sounds/freedesktop/stereo/bell.oga");
        QTest::newRow("paplay plays") << QStringList{"paplay=0", "canberra-gtk-play=0"}
                                      << QStringList{"paplay " + bell} << QString();
        QTest::newRow("paplay fails, canberra plays")
            << QStringList{"paplay=1", "canberra-gtk-play=0"}
            << QStringList{"paplay " + bell, "canberra-gtk-play -i bell"} << QString();
        QTest::newRow("only canberra") << QStringList{"canberra-gtk-play=0"}
                                       << QStringList{"canberra-gtk-play -i bell"} << QString();
        // Only the last player's failure is reported: paplay's exit code 1 does not appear,
        // canberra's 2 does.
        QTest::newRow("both fail") << QStringList{"paplay=1", "canberra-gtk-play=2"}
                                   << QStringList{"paplay " + bell, "canberra-gtk-play -i bell"}
                                   << "🔊 Beep! (Error: canberra-gtk-play exited with 2)";
        // With no scripts nothing is logged, so the wait for 0 lines is met at once and the fixed
        // delays give the error time to appear.
        QTest::newRow("no player")
            << QStringList{} << QStringList{} << "🔊 Beep! (Error: canberra-gtk-play not found)";
    }
    void the_bell_tries_each_player_in_turn() {
        QFETCH(QStringList, players);
        QFETCH(QStringList, ran);
        QFETCH(QString, error);
        QTemporaryDir bin;
        const QString log = bin.filePath(QStringLiteral("ran.log"));
        for (const QString& p : players) {
            const QString name = p.section('=', 0, 0);
            QFile script(bin.filePath(name));
            QVERIFY(script.open(QIODevice::WriteOnly));
            // "paplay=1" becomes a script that appends "paplay" and its arguments to the log, then
            // exits with 1. echo is built into the shell, so it works with the reduced PATH.
            script.write(QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\nexit %3\n")
                             .arg(name, log, p.section('=', 1))
                             .toUtf8());
            // Linux refuses to execute a file that is still open for writing.
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // /bin stays for the scripts' own shell.
        qputenv("PATH", (bin.path() + QStringLiteral(":/usr/bin/nonexistent")).toUtf8());
        const QStringList lines = capture_console([&] {
            NotificationManager::instance().play_system_beep();
            // The players run on their own; wait until the last one has been tried.
            QTest::qWait(100);
            // On a timeout this returns only from the lambda, so standard output and PATH are
            // still restored.
            QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(read_file(log)).count('\n') >= ran.size(),
                                     5000);
            // Leaves time for a player that should not run to show up in the log, and for the
            // error line.
            QTest::qWait(300);
        });
        qputenv("PATH", path_);
        QStringList got = QString::fromUtf8(read_file(log)).split('\n', Qt::SkipEmptyParts);
        // An exact match also catches a wrong order or an extra player.
        QCOMPARE(got, ran);
        QStringList errors;
        for (const QString& l : lines)
            if (l.contains(QStringLiteral("🔊 Beep!")))
                errors << l.trimmed().remove('\a');
        QCOMPARE(errors, error.isEmpty() ? QStringList{} : QStringList{error});
    }

    // Reminders' notifications show the program's own icon, as its windows and tray entry do.
    void notifications_show_the_programs_icon() {
        QPixmap blue(16, 16);
        blue.fill(QColor(QStringLiteral("#1d4ed8")));
        QApplication::setWindowIcon(QIcon(blue));
        QCOMPARE(
            QColor(NotificationManager::notification_icon().pixmap(16, 16).toImage().pixel(8, 8))
                .name(),
            QStringLiteral("#1d4ed8"));
        // Before the program has its icon, the check mark stands in.
        QApplication::setWindowIcon(QIcon());
        QCOMPARE(
            QColor(NotificationManager::notification_icon().pixmap(16, 16).toImage().pixel(0, 0))
                .name(),
            QStringLiteral("#10b981"));
    }

    void balloons_go_on_the_programs_tray_icon() {
        NotificationManager& manager = NotificationManager::instance();
        {
            // The icon lives on the stack and ends with this block, so the manager may refer to it
            // but must not delete it.
            QSystemTrayIcon own;
            manager.use_tray_icon(&own);
            QCOMPARE(manager.tray_icon(), &own);
            // No second icon is made for a balloon.
            QVERIFY(manager.setup_tray_icon());
            QCOMPARE(manager.tray_icon(), &own);
        }
        // The program's icon went away with the program's tray entry; nothing dangles.
        QVERIFY(!manager.tray_icon());
    }
};

QTEST_MAIN(TestNotifier)
#include "test_notifier.moc"
