#pragma once

#include <QString>

namespace quorvel::server {

enum class ConsoleLevel { info, error };

// Every line the server prints goes through here, so that nothing bypasses the rule that
// no password, token or request body is ever written out.
void console_line(ConsoleLevel level, const QString& text);

inline void console_info(const QString& text) {
    console_line(ConsoleLevel::info, text);
}
inline void console_error(const QString& text) {
    console_line(ConsoleLevel::error, text);
}

} // namespace quorvel::server
