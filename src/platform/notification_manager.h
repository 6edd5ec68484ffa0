#pragma once

#include "platform/notifier.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>

// The real notifier, one per process: it lives from its first use to the end of the process
// and holds one tray icon, made when first needed.
class NotificationManager : public QObject, public Notifier {
    Q_OBJECT
public:
    static NotificationManager& instance();

    void play_system_beep() override;
    void show_message(const QString& title, const QString& text, int display_ms) override;
    // Makes and shows the tray icon; false (and no icon) when that fails.
    bool setup_tray_icon();
    QSystemTrayIcon* tray_icon() const { return tray_; }
    // The program's own tray icon carries the balloons, so that a desktop with a tray shows
    // one Quorvel icon, not a second one when a reminder is due.
    void use_tray_icon(QSystemTrayIcon* tray);

    // 16×16, green with a white check mark.
    static QIcon tray_image();
    // What notifications show: the program's icon, or the check mark before there is one.
    static QIcon notification_icon();
    // The icon name sent with desktop notifications (the program's icon in the hicolor theme).
    static QString notification_icon_name();
    // The sound players tried in turn, each a program and its arguments.
    static QList<QStringList> bell_players();

private:
    NotificationManager();
    // Starts player number i without waiting for it; a failure moves on to the next one.
    void play_with(int i, const QString& last_error);
    void notify_over_dbus(const QString& title, const QString& text, int display_ms);

    QPointer<QSystemTrayIcon> tray_;
};
