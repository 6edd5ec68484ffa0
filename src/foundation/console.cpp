/*
 * Writes a line and its line break as UTF-8 in one call, then flushes.
 */
#include "foundation/console.h"

#include <cstdio>

void console(const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}
