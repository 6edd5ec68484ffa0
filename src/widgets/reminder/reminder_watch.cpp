/*
 * Once a second, walks the widgets of every template and raises the alarm of each due reminder
 * that has no live window. The template map is fetched again on each tick, so edits to it count at
 * once. Alarm times go through the table in the reminder namespace, which carries the repeat time
 * over when a window opens or closes.
 */
#include "widgets/reminder/reminder_watch.h"

#include "foundation/clock.h"
#include "platform/notifier.h"
#include "widgets/reminder/reminder_alarm.h"

#include <QDateTime>
#include <QSet>
#include <QTimer>

ReminderWatch::ReminderWatch(std::function<const Record*()> templates,
                             std::function<bool(const QString&)> has_window, QObject* parent)
    : QObject(parent), templates_(std::move(templates)), has_window_(std::move(has_window)),
      timer_(new QTimer(this)), beeps_(new BeepSequence(this)) {
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &ReminderWatch::check);
    timer_->start();
}

void ReminderWatch::check() {
    const Record* all = templates_ ? templates_() : nullptr;
    if (!all || !all->is_object())
        return;
    const QDateTime now = app_clock().now();
    const qint64 now_s = app_clock().now_us() / 1000000;
    QSet<QString> seen;
    for (const auto& [tid, tmpl] : all->items()) {
        if (!tmpl.is_object() || !rec::has(tmpl, "widgets") || !tmpl["widgets"].is_array())
            continue;
        for (const Record& r : tmpl["widgets"]) {
            if (!r.is_object())
                continue;
            const QString type = rec::str(r, "type").toLower();
            if (type != QLatin1String("reminder") && type != QLatin1String("reminderwidget"))
                continue;
            const QString id = rec::id_of(r);
            // An id found in several templates is handled once a tick, under the first template
            // that gets past these tests.
            if (id.isEmpty() || seen.contains(id) || rec::boolean(r, "user_closed", false) ||
                (has_window_ && has_window_(id)))
                continue;
            seen.insert(id);
            const QDateTime due = QDateTime::fromString(rec::str(r, "datetime"), Qt::ISODate);
            // The division drops fractions, so a reminder falls due when less than a second is
            // left. An unreadable date counts as due.
            const qint64 t = due.isValid() ? now.msecsTo(due) / 1000 : 0;
            if (t > 0) {
                // Forgetting the last alarm while the time lies ahead lets the next due moment
                // sound without waiting out the repeat time.
                reminder::set_last_alarm(id, 0);
                continue;
            }
            if (!rec::boolean(r, "alarm_active", true) ||
                !reminder::alarm_may_sound(now_s, reminder::last_alarm(id)))
                continue;
            reminder::set_last_alarm(id, now_s);
            const QString name = rec::str(tmpl, "name", rec::q(tid));
            // When several fall due in one tick, the beeps restart and each one still gets its own
            // notification.
            beeps_->start(3);
            notifier().show_message(QStringLiteral("Reminder"),
                                    reminder::alarm_text(rec::str(r, "message")) +
                                        QStringLiteral("\n📋 Template: ") + name,
                                    5000);
        }
    }
}
