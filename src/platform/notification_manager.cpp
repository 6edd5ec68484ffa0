/*
 * Beeps and shows notifications for the alarm without making it wait for a player or a desktop
 * service. On desktops other than Windows and macOS the beep walks through the list of sound
 * players, each failure starting the next, and ends at the terminal bell. A message goes to a
 * balloon on the tray icon when there is a tray, and over D-Bus otherwise. The tray icon is either
 * made here on demand or handed over by the program, and tray_ holds whichever is current.
 */
#include "platform/notification_manager.h"

#include "foundation/console.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QVariantMap>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

const char* const kBellFile = "/usr/share/sounds/freedesktop/stereo/bell.oga";

void beep_error(const QString& error) {
    console(QStringLiteral("🔊 Beep! (Error: ") + error + QStringLiteral(")"));
}

} // namespace

NotificationManager::NotificationManager() : QObject(nullptr) {}

NotificationManager& NotificationManager::instance() {
    // Never destroyed: the tray icon must not outlive the application object's teardown order.
    static NotificationManager* manager = new NotificationManager();
    return *manager;
}

QList<QStringList> NotificationManager::bell_players() {
    // paplay first: canberra-gtk-play takes over a second to start and plays only one of three
    // bells started half a second apart, while paplay plays each of them on time.
    return {{QStringLiteral("paplay"), QString::fromLatin1(kBellFile)},
            {QStringLiteral("canberra-gtk-play"), QStringLiteral("-i"), QStringLiteral("bell")}};
}

void NotificationManager::play_system_beep() {
#if defined(Q_OS_WIN)
    // A tone of 1000 Hz for 300 ms.
    if (!Beep(1000, 300))
        beep_error(QStringLiteral("Beep failed"));
#elif defined(Q_OS_MACOS)
    QApplication::beep();
#else
    play_with(0, QString());
#endif
}

// Each failure calls this again with i + 1 and its own error text, so only the last error gets
// reported. Without paplay the call becomes play_with(1, "paplay not found"); if canberra-gtk-play
// then exits with 1, play_with(2, ...) is past the two players and rings the terminal bell.
void NotificationManager::play_with(int i, const QString& last_error) {
    const QList<QStringList> players = bell_players();
    if (i >= players.size()) {
        // The terminal bell is the last resort when no sound player worked.
        std::fputs("\a", stdout);
        beep_error(last_error.isEmpty() ? QStringLiteral("no sound player") : last_error);
        return;
    }
    const QStringList player = players[i];
    const QString program = QStandardPaths::findExecutable(player[0]);
    if (program.isEmpty()) {
        play_with(i + 1, player[0] + QStringLiteral(" not found"));
        return;
    }
    // Started without waiting: the alarm's other steps never wait for the sound.
    auto* process = new QProcess(this);
    // The player's error output appears with the program's own, while its normal output is
    // discarded.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    connect(process, &QProcess::errorOccurred, this, [this, process, i](QProcess::ProcessError) {
        // An error can also be reported while the player is still running; moving on then would
        // start a second sound, and finished will still tell how it ended. A player that failed to
        // start is not running and emits no finished, so this handler has to move on.
        if (process->state() != QProcess::NotRunning)
            return;
        const QString error = process->errorString();
        process->deleteLater();
        play_with(i + 1, error);
    });
    connect(process, &QProcess::finished, this,
            [this, process, i, name = player[0]](int code, QProcess::ExitStatus status) {
                process->deleteLater();
                // Only a normal exit with code 0 counts as played; a crash or another code tries
                // the next player.
                if (status == QProcess::NormalExit && code == 0)
                    return;
                play_with(i + 1, name + QStringLiteral(" exited with ") + QString::number(code));
            });
    process->start(program, player.mid(1));
}

QIcon NotificationManager::tray_image() {
    QPixmap pixmap(16, 16);
    pixmap.fill(QColor(QStringLiteral("#10b981")));
    QPainter painter(&pixmap);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("✓"));
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

QIcon NotificationManager::notification_icon() {
    const QIcon program = QGuiApplication::windowIcon();
    return program.isNull() ? tray_image() : program;
}

QString NotificationManager::notification_icon_name() {
    return QStringLiteral("quorvel");
}

void NotificationManager::use_tray_icon(QSystemTrayIcon* tray) {
    // Passing null keeps the current icon, and passing the same one again must not reach the
    // delete below.
    if (!tray || tray == tray_)
        return;
    // An icon made here for an earlier balloon gives way to the program's own.
    if (tray_ && tray_->parent() == this)
        delete tray_;
    // The caller keeps ownership. If it destroys the icon, the QPointer turns null and the next
    // setup_tray_icon() makes a new one.
    tray_ = tray;
}

bool NotificationManager::setup_tray_icon() {
    if (tray_)
        return true;
    try {
        auto* tray = new QSystemTrayIcon(notification_icon(), this);
        tray->setToolTip(QStringLiteral("TodoWidget Notifications"));
        tray->show();
        tray_ = tray;
        return true;
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error creando icono de bandeja: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

void NotificationManager::show_message(const QString& title, const QString& text, int display_ms) {
    // Availability is tested first, so a desktop without a tray does not get an icon created for
    // nothing.
    if (QSystemTrayIcon::isSystemTrayAvailable() && setup_tray_icon()) {
        tray_->showMessage(title, text, QSystemTrayIcon::Information, display_ms);
        return;
    }
    notify_over_dbus(title, text, display_ms);
}

void NotificationManager::notify_over_dbus(const QString& title, const QString& text,
                                           int display_ms) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        console(QStringLiteral("🔔 Notificación no enviada (sin bus de sesión): ") + title);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The argument types must match the signature of Notify: the 0, meaning that no earlier
    // notification is replaced, has to be a uint, because a plain int would be sent as another
    // D-Bus type. The empty list and map stand for no actions and no hints.
    call << QStringLiteral("Quorvel") << uint(0) << notification_icon_name() << title << text
         << QStringList() << QVariantMap() << display_ms;
    // Asynchronous: a slow or missing notification service never holds up the alarm.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [title](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError())
            console(QStringLiteral("🔔 Notificación no enviada: ") + reply.error().message());
        // The watcher serves one call; without this it would stay until the manager goes, which is
        // the end of the process.
        w->deleteLater();
    });
}
