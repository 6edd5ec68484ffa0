#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

struct FilteredMessage {
    QString line;
    bool to_stderr = false;
};

// How a Qt diagnostic is shown: a known harmless font warning is dropped, the rest prefixed.
std::optional<FilteredMessage> filter_qt_message(QtMsgType type, const QString& message);
void install_message_filter();
