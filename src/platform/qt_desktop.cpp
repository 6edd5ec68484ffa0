/*
 * Forwards links to QDesktopServices and starts a second process for a restart, leaving this one
 * running.
 */
#include "platform/qt_desktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>

bool QtDesktop::open_url(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

bool QtDesktop::open_mail_link(const QUrl& mailto) {
    return QDesktopServices::openUrl(mailto);
}

bool QtDesktop::restart_program() {
    // Drops the program name, which startDetached() receives separately.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
}
