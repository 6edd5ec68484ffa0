#pragma once

#include <QStringList>

namespace quorvel::server {

// The whole command line: serving and the administration commands. Returns the exit code.
int run_command_line(const QStringList& args);

} // namespace quorvel::server
