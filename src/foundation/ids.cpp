/*
 * Makes widget ids and fits ids for use in file names.
 */
#include "foundation/ids.h"

#include <QUuid>

QString new_widget_id() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool is_safe_file_id(const QString& id) {
    if (id.isEmpty())
        return false;
    // The ranges are spelled out because QChar::isLetter would also accept letters such as "é".
    for (const QChar c : id) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                        c == QLatin1Char('_');
        if (!ok)
            return false;
    }
    return true;
}

QString file_safe_id(const QString& id) {
    if (id.isEmpty() || is_safe_file_id(id))
        return id;
    // Percent-encoding normally leaves "." and "~" alone, so they are listed to be encoded too:
    // "a.b" becomes "a%2Eb".
    return QString::fromLatin1(id.toUtf8().toPercentEncoding(QByteArray(), ".~", '%'));
}
