/*
 * Routes Qt's own diagnostics to the console streams. Once installed, the handler passes each
 * message to filter_qt_message, which drops it or returns the line and its stream; the handler
 * then writes and flushes it.
 */
#include "foundation/message_filter.h"

#include <cstdio>

std::optional<FilteredMessage> filter_qt_message(QtMsgType type, const QString& message) {
    // Both fragments must occur, so other setPointSize messages still get through.
    if (message.contains(QLatin1String("setPointSize")) &&
        message.contains(QLatin1String("Point size <= 0")))
        return std::nullopt;
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        return FilteredMessage{message, false};
    case QtWarningMsg:
        return FilteredMessage{QStringLiteral("[WARNING] ") + message, true};
    case QtCriticalMsg:
        return FilteredMessage{QStringLiteral("[CRITICAL] ") + message, true};
    case QtFatalMsg:
        return FilteredMessage{QStringLiteral("[FATAL] ") + message, true};
    }
    // Reached only for a type the switch does not name; such a message goes unprefixed to stdout.
    return FilteredMessage{message, false};
}

namespace {

void handler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    const auto filtered = filter_qt_message(type, message);
    if (!filtered)
        return;
    const QByteArray bytes = (filtered->line + QLatin1Char('\n')).toUtf8();
    FILE* stream = filtered->to_stderr ? stderr : stdout;
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

// This replaces Qt's default output, so a message the filter drops appears nowhere else.
void install_message_filter() {
    qInstallMessageHandler(handler);
}
