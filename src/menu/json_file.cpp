/*
 * Loads a JSON file into a Record through a chain of checks: the path must exist, be a regular
 * file and fit the size limit before it is opened, and its bytes must pass a nesting scan before
 * the parser sees them. The first check that fails decides the status, and its message goes to the
 * caller's error string when one is given. The raw bytes are handed over only after a successful
 * parse.
 */
#include "menu/json_file.h"

#include <QFile>
#include <QFileInfo>

// One loop without recursion, so deep input uses no extra stack here. It counts brackets without
// matching their kinds or checking syntax, which is left to rec::parse. With max_depth 2, the text
// "[[[" stops at i = 2 and reports byte 3.
bool json_depth_within(const QByteArray& bytes, int max_depth, QString* error) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (in_string) {
            // A quote after a backslash must not end the string, or brackets later in the same
            // text would be counted as nesting.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) {
                if (error)
                    *error = QStringLiteral("JSON nested deeper than %1 levels at byte %2")
                                 .arg(max_depth)
                                 .arg(i + 1);
                return false;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

JsonFileStatus read_json_file_limited(const QString& path, Record& out, QString* error,
                                      QByteArray* bytes, const JsonFileLimits& limits) {
    auto fail = [error](JsonFileStatus status, const QString& text) {
        if (error)
            *error = text;
        return status;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return fail(JsonFileStatus::missing, QStringLiteral("File not found: ") + path);
    // A folder, a pipe or a device is never read: a pipe would block the program.
    if (!info.isFile())
        return fail(JsonFileStatus::unreadable, QStringLiteral("Not a regular file: ") + path);
    if (info.size() > limits.max_bytes)
        return fail(JsonFileStatus::unreadable,
                    QStringLiteral("File too big (%1 bytes; the limit is %2 bytes)")
                        .arg(info.size())
                        .arg(limits.max_bytes));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(JsonFileStatus::unreadable, file.errorString());
    // Read at most one byte past the limit, in case the file grew since it was measured.
    QByteArray data = file.read(limits.max_bytes + 1);
    if (data.size() > limits.max_bytes)
        return fail(JsonFileStatus::unreadable, QStringLiteral("File too big"));
    if (file.error() != QFileDevice::NoError)
        return fail(JsonFileStatus::unreadable, file.errorString());
    QString message;
    if (!json_depth_within(data, limits.max_depth, &message))
        return fail(JsonFileStatus::invalid, message);
    if (!rec::parse(data, out, &message))
        return fail(JsonFileStatus::invalid, message);
    // The move comes last because the scan and the parser both read data.
    if (bytes)
        *bytes = std::move(data);
    return JsonFileStatus::ok;
}
