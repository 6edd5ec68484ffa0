/*
 * Writes each message as one UTF-8 line under a process-wide lock and flushes it, so lines from
 * several threads do not mix.
 */
#include "console.h"

#include <cstdio>
#include <mutex>

namespace quorvel::server {

void console_line(ConsoleLevel level, const QString& text) {
    static std::mutex mutex;
    const QByteArray line = text.toUtf8() + '\n';
    std::lock_guard lock(mutex);
    FILE* out = level == ConsoleLevel::error ? stderr : stdout;
    std::fwrite(line.constData(), 1, size_t(line.size()), out);
    std::fflush(out);
}

} // namespace quorvel::server
