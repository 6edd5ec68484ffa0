/*
 * Supplies the time through one replaceable clock and converts between microseconds and local ISO
 * text.
 */
#include "foundation/clock.h"

#include <chrono>

namespace {
Clock* g_clock = nullptr;
} // namespace

qint64 SystemClock::now_us() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

Clock& app_clock() {
    static SystemClock system_clock;
    return g_clock ? *g_clock : system_clock;
}

// The pointer is kept without taking ownership, so the replacement must live until another clock
// or nullptr is set.
void set_clock(Clock* replacement) {
    g_clock = replacement;
}

QString Clock::now_iso() const {
    return iso_local_us(now_us());
}

QString iso_local_us(qint64 us) {
    qint64 secs = us / 1000000;
    qint64 micro = us % 1000000;
    // Division rounds toward zero, so times before 1970 leave a negative remainder. For -1 this
    // borrows a second, giving -1 s and 999999 µs.
    if (micro < 0) {
        micro += 1000000;
        secs -= 1;
    }
    QString text =
        QDateTime::fromSecsSinceEpoch(secs).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (micro != 0)
        text += QStringLiteral(".%1").arg(micro, 6, 10, QLatin1Char('0'));
    return text;
}

QDateTime parse_iso_local(const QString& text) {
    QString t = text.trimmed();
    t.replace(QLatin1Char(' '), QLatin1Char('T'));
    QString fraction;
    const int dot = t.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        fraction = t.mid(dot + 1);
        t = t.left(dot);
    }
    QDateTime dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (dt.isValid() && !fraction.isEmpty()) {
        bool ok = false;
        // Only milliseconds survive, padded on the right: "5" becomes 500 and "123456" becomes
        // 123.
        const int ms = fraction.left(3).leftJustified(3, QLatin1Char('0')).toInt(&ok);
        if (ok)
            dt = dt.addMSecs(ms);
    }
    return dt;
}
