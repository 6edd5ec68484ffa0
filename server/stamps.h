#pragma once

#include <QString>
#include <optional>

namespace quorvel::server {

// Microseconds since the epoch, UTC.
qint64 now_us();

// "yyyy-MM-dd HH:mm:ss.uuuuuu" in UTC: readable, sortable, and exact to the microsecond so
// that a stamp sent back by a client maps to the same clock value.
QString format_stamp(qint64 us);
// Seconds only, for dates a person reads.
QString format_date(qint64 us);
// Accepts the form above with 0 to 6 fractional digits, or a bare integer count of microseconds.
std::optional<qint64> parse_stamp(const QString& text);

} // namespace quorvel::server
