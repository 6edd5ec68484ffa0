/*
 * Turns the seconds left into the countdown label's text and style, decides whether an alarm may
 * repeat, and plays a run of beeps from a timer. The last alarm of each reminder sits in one
 * in-memory table keyed by widget id. Callers pass the stored second to alarm_may_sound and store
 * the new one when they sound.
 */
#include "widgets/reminder/reminder_alarm.h"

#include "platform/notifier.h"

#include <QTimer>

namespace reminder {

Countdown countdown(qint64 t) {
    Countdown c;
    if (t <= 0) {
        c.due = true;
        c.text = QStringLiteral("⏰ REMINDER!\nIt's time!");
        c.style = QStringLiteral(
            "QLabel { color: white; font-weight: bold; font-size: 14px; padding: 12px; "
            "background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #ef4444, stop:0.5 "
            "#dc2626, stop:1 #b91c1c); border-radius: 8px; border: 2px solid #fecaca; }");
        return c;
    }
    // The largest non-zero unit picks the form and the colour: 90061 s reads "1d 1h 1m" with the
    // seconds dropped, 3599 s reads "59m 59s".
    const qint64 d = t / 86400, h = (t % 86400) / 3600, m = (t % 3600) / 60, s = t % 60;
    QString remaining;
    if (d > 0) {
        remaining = QStringLiteral("%1d %2h %3m").arg(d).arg(h).arg(m);
        c.color = QStringLiteral("#10b981");
    } else if (h > 0) {
        remaining = QStringLiteral("%1h %2m %3s").arg(h).arg(m).arg(s);
        c.color = QStringLiteral("#3b82f6");
    } else {
        remaining = QStringLiteral("%1m %2s").arg(m).arg(s);
        c.color = QStringLiteral("#f59e0b");
    }
    c.text = QStringLiteral("⏰ Time remaining:\n") + remaining;
    c.style = QStringLiteral("QLabel { color: %1; font-weight: bold; font-size: 13px; padding: "
                             "10px; background: rgba(255,255,255,0.08); border-radius: 8px; "
                             "border: 1px solid rgba(255,255,255,0.1); }")
                  .arg(c.color);
    return c;
}

bool alarm_may_sound(qint64 now_s, qint64 last_s) {
    // With the last alarm at second 1000, second 1299 is refused and 1300 passes.
    return last_s == 0 || now_s < last_s || now_s - last_s >= kRepeatSeconds;
}

namespace {
QHash<QString, qint64>& alarms() {
    static QHash<QString, qint64> table;
    return table;
}
} // namespace

qint64 last_alarm(const QString& widget_id) {
    return alarms().value(widget_id, 0);
}

void set_last_alarm(const QString& widget_id, qint64 seconds) {
    // An unknown id already reads as 0, so removing the entry means the same as storing 0.
    if (seconds == 0)
        alarms().remove(widget_id);
    else
        alarms().insert(widget_id, seconds);
}

QString alarm_text(const QString& message) {
    return message.isEmpty() ? QStringLiteral("It's time!") : message;
}

} // namespace reminder

BeepSequence::BeepSequence(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
    timer_->setInterval(500);
    connect(timer_, &QTimer::timeout, this, [this] {
        notifier().play_system_beep();
        if (--left_ <= 0)
            timer_->stop();
    });
}

void BeepSequence::start(int beeps) {
    notifier().play_system_beep();
    // start(3) beeps at 0, 500 and 1000 ms. A start during a run replaces the remaining count
    // instead of adding to it.
    left_ = beeps - 1;
    if (left_ > 0)
        timer_->start();
    else
        timer_->stop();
}
