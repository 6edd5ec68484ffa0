#pragma once

#include <QUrl>

// Opens a web address in the system's browser; false when none could be started.
bool open_link(const QUrl& url);
