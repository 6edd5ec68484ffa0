/*
 * Passes the address to QDesktopServices and returns its verdict unchanged.
 */
#include "platform/desktop_links.h"

#include <QDesktopServices>

bool open_link(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}
