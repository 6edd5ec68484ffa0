#pragma once

#include <QDateTime>
#include <QtGlobal>

// Time for everything that records or compares times; tests install a settable one.
class Clock {
public:
    virtual ~Clock() = default;
    // Microseconds since the Unix epoch.
    virtual qint64 now_us() const = 0;

    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(now_us() / 1000); }
    // Local time, ISO 8601 with six fractional digits (none when the fraction is zero).
    QString now_iso() const;
    // Seconds, fractional, since the epoch: for the "more than 0.3 s since" rules.
    double now_seconds() const { return static_cast<double>(now_us()) / 1e6; }
};

class SystemClock : public Clock {
public:
    qint64 now_us() const override;
};

// The process-wide clock; set_clock(nullptr) restores the system clock.
Clock& app_clock();
void set_clock(Clock* replacement);

// Formats microseconds since the epoch as local ISO 8601 ("2026-12-21T10:15:00.123456").
QString iso_local_us(qint64 us);
// Reads "YYYY-MM-DDTHH:MM:SS[.ffffff]" or "YYYY-MM-DD HH:MM:SS" as local time.
QDateTime parse_iso_local(const QString& text);
