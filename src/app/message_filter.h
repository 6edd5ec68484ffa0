#pragma once

#include <QtGlobal>

// Routes Qt's own diagnostics: drops a known harmless font warning, prefixes the rest.
void quorvel_message_filter(QtMsgType type, const QMessageLogContext& context,
                            const QString& message);
void install_message_filter();
