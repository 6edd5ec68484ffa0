/*
 * Takes over Qt's message handler: each message is checked for the two dropped texts, given a
 * severity prefix, and written as one UTF-8 line to stdout or stderr.
 */
#include "app/message_filter.h"

#include <QString>
#include <cstdio>

void quorvel_message_filter(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (message.contains(QLatin1String("setPointSize")) &&
        message.contains(QLatin1String("Point size <= 0")))
        return;
    QString line;
    FILE* stream = stdout;
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        line = message;
        break;
    case QtWarningMsg:
        line = QStringLiteral("[WARNING] ") + message;
        stream = stderr;
        break;
    case QtCriticalMsg:
        line = QStringLiteral("[CRITICAL] ") + message;
        stream = stderr;
        break;
    case QtFatalMsg:
        line = QStringLiteral("[FATAL] ") + message;
        stream = stderr;
        break;
    }
    // Encoded before the write because fwrite counts bytes, not characters: "é" plus the newline
    // is three bytes.
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    // Qt aborts after a fatal message, so nothing may stay buffered.
    std::fflush(stream);
}

void install_message_filter() { qInstallMessageHandler(quorvel_message_filter); }
