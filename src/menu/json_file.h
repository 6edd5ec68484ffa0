#pragma once

#include "foundation/record.h"

#include <QByteArray>
#include <QString>

// Limits for JSON read from files a user can pick: a file nested 100,000 deep, or a special
// file that never ends, must not take the program down.
struct JsonFileLimits {
    qint64 max_bytes = qint64(256) * 1024 * 1024;
    int max_depth = 64;
};

enum class JsonFileStatus {
    ok,
    missing,
    unreadable, // not a regular file, too big, or a read error
    invalid,    // not JSON, or nested too deep
};

// Whether no array or object in the text is nested deeper than max_depth (strings are skipped).
bool json_depth_within(const QByteArray& bytes, int max_depth, QString* error);

// Reads a regular file within the limits and parses it. bytes, when given, receives the file's
// bytes exactly as read (for copies that must be byte for byte).
JsonFileStatus read_json_file_limited(const QString& path, Record& out, QString* error,
                                      QByteArray* bytes = nullptr,
                                      const JsonFileLimits& limits = {});
