/*
 * Converts between microsecond clock values and UTC text, splitting each value into whole seconds
 * and a six-digit fraction that must agree for a stamp to survive the round trip.
 */
#include "stamps.h"

#include <QDateTime>
#include <QRegularExpression>
#include <chrono>

namespace quorvel::server {

qint64 now_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QString format_date(qint64 us) {
    // Rounds down before the epoch too: -1 gives -1 ms, hence 23:59:59 of the previous day, not
    // 00:00:00.
    const qint64 ms = us >= 0 ? us / 1000 : (us - 999) / 1000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString("yyyy-MM-dd HH:mm:ss");
}

QString format_stamp(qint64 us) {
    // Keeps the remainder non-negative: -1 becomes 999999, matching the rounded-down second.
    const qint64 fraction = ((us % 1000000) + 1000000) % 1000000;
    return format_date(us) + '.' + QString::number(fraction).rightJustified(6, '0');
}

std::optional<qint64> parse_stamp(const QString& text) {
    static const QRegularExpression form(
        R"(^(\d{4}-\d{2}-\d{2})[ T](\d{2}:\d{2}:\d{2})(?:\.(\d{1,6}))?Z?$)");
    const QString trimmed = text.trimmed();
    bool is_number = false;
    const qint64 number = trimmed.toLongLong(&is_number);
    if (is_number)
        return number;
    const auto match = form.match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    const QDateTime at =
        QDateTime::fromString(match.captured(1) + ' ' + match.captured(2), "yyyy-MM-dd HH:mm:ss");
    if (!at.isValid())
        return std::nullopt;
    QDateTime utc(at.date(), at.time(), Qt::UTC);
    // Pads on the right because digits are decimal places: ".5" becomes 500000 microseconds, not
    // 5.
    const QString fraction = match.captured(3).leftJustified(6, '0');
    return utc.toMSecsSinceEpoch() * 1000 +
           (match.captured(3).isEmpty() ? 0 : fraction.toLongLong());
}

} // namespace quorvel::server
