#pragma once

#include <QString>

// The one way the program prints its own console lines: one write per line, so that lines
// from different places never interleave.
void console(const QString& line);
