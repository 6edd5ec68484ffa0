/*
 * Builds, reads and describes the task records of a to-do list without touching a widget.
 * make_task creates a record, and migrate_items uses it to turn a stored mix of strings and
 * records into records alone, so that the readers can look up keys. The rest derives what is
 * shown: parse_due_date feeds due_status for the tooltip, and is_completed feeds both the tooltip
 * and the progress line. Nothing is kept between calls except a compiled date pattern.
 */
#include "widgets/todo/todo_tasks.h"

#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/ids.h"

#include <QRegularExpression>
#include <cmath>
#include <stdexcept>

namespace todo {

QString priority_name(const QString& mark) {
    if (mark == QStringLiteral("🔴"))
        return QStringLiteral("High");
    if (mark == QStringLiteral("🟡"))
        return QStringLiteral("Medium");
    if (mark == QStringLiteral("🟢"))
        return QStringLiteral("Low");
    return QStringLiteral("No priority");
}

QString new_task_id(const QString& prefix) {
    return prefix + new_widget_id();
}

QString created_now() {
    return app_clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The due date is stored as the text it is given, without a check that parse_due_date can read it;
// an empty text means no date. Notes start empty, so a new task does not count as a calendar task
// until the marker is written there.
Record make_task(const QString& text, const QString& priority, const QString& due_date,
                 const Record& assignee_id, const QString& assignee_name) {
    Record task = Record::object();
    task["id"] = rec::s(new_task_id());
    task["text"] = rec::s(text.trimmed());
    task["created"] = rec::s(created_now());
    task["completed"] = false;
    task["priority"] = rec::s(priority);
    task["due_date"] = rec::s(due_date);
    task["notes"] = "";
    if (!assignee_id.is_null()) {
        task["assignee_id"] = assignee_id;
        task["assignee_name"] = rec::s(assignee_name);
    }
    return task;
}

// The order of the entries is kept, but a dropped entry makes the result shorter: a string, a
// number and an object give two records, the first with no priority, no due date and completed
// false.
Record migrate_items(const Record& items) {
    if (!items.is_array())
        throw std::runtime_error("\"items\" is not a list");
    Record out = Record::array();
    for (const Record& item : items) {
        if (item.is_string())
            out.push_back(make_task(rec::q(item.get<std::string>()), kNoPriority, QString()));
        else if (item.is_object())
            out.push_back(item);
        else // a number, a flag or a list cannot be a task, and every handler expects one
            console(QStringLiteral("⚠️ Tarea no válida descartada: ") +
                    QString::fromStdString(rec::dump(item, -1)));
    }
    return out;
}

std::optional<QDate> parse_due_date(const QString& text) {
    static const QRegularExpression short_form(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{2})$"));
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Read by hand: Qt puts two-digit years in the 1900s, where 02/29/00 does not exist.
    if (const auto m = short_form.match(t); m.hasMatch()) {
        // The pattern captures month, day and year, so "2/9/26" gives QDate(2026, 2, 9).
        // "02/30/26" fits the pattern but names no real day, so the result is empty and the other
        // format is not tried.
        const QDate day(2000 + m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
        if (day.isValid())
            return day;
        return std::nullopt;
    }
    const QDate day = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
    if (day.isValid())
        return day;
    return std::nullopt;
}

QString format_due_date(const QDate& day) {
    return day.toString(QStringLiteral("MM/dd/yy"));
}

bool is_calendar_task(const Record& task) {
    return rec::str(task, "notes").contains(kCalendarMarker);
}

bool is_completed(const Record& task) {
    return rec::boolean(task, "completed", false);
}

QString shown_text(const Record& task) {
    const QString text = rec::str(task, "text");
    return is_calendar_task(task) ? QStringLiteral("📅 ") + text : text;
}

QString initials(const QString& name) {
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString out;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i) {
        const QString& w = words[i];
        // A character outside the basic plane takes two code units.
        const qsizetype n = w.size() > 1 && w[0].isHighSurrogate() ? 2 : 1;
        out += w.left(n).toUpper();
    }
    return out;
}

QString due_status(qint64 days) {
    if (days < 0)
        return QStringLiteral("⚠️ OVERDUE BY %1 DAYS").arg(-days);
    if (days == 0)
        return QStringLiteral("⏰ DUE TODAY");
    if (days == 1)
        return QStringLiteral("📅 DUE TOMORROW");
    return QStringLiteral("📅 DUE IN %1 DAYS").arg(days);
}

QString task_tooltip(const Record& task, const QDate& today) {
    QStringList lines;
    lines << QStringLiteral("📝 ") + rec::str(task, "text");
    lines << QStringLiteral("🕐 Created: ") + rec::str(task, "created");
    lines << QStringLiteral("🎯 Priority: ") + priority_name(rec::str(task, "priority"));
    const QString due = rec::str(task, "due_date");
    if (!due.isEmpty()) {
        lines << QStringLiteral("📅 Due Date: ") + due;
        // A due date that cannot be parsed still gets its line above, but no status line, since
        // there is no day to count from.
        if (const auto day = parse_due_date(due))
            lines << QStringLiteral("🔔 Status: ") + due_status(today.daysTo(*day));
    }
    lines << QStringLiteral("✅ Completed: ") +
                 (is_completed(task) ? QStringLiteral("Yes") : QStringLiteral("No"));
    return lines.join(QLatin1Char('\n'));
}

QString progress_text(const Record& items) {
    // Anything but an array counts as empty. Leaving on zero here also keeps the division below
    // from dividing by zero.
    const qsizetype total = items.is_array() ? static_cast<qsizetype>(items.size()) : 0;
    if (total == 0)
        return QStringLiteral("📊 No tasks");
    qsizetype done = 0;
    for (const Record& task : items)
        if (is_completed(task))
            ++done;
    const double percent = 100.0 * static_cast<double>(done) / static_cast<double>(total);
    // The mark is chosen from the exact percentage, not the rounded one: 16 of 23 is 69.57, which
    // shows as 70% yet gets the red mark, while 7 of 10 gets the yellow one. Green needs every
    // task done.
    const QString mark = done == total   ? QStringLiteral("🟢")
                         : percent >= 70 ? QStringLiteral("🟡")
                                         : QStringLiteral("🔴");
    // nearbyint follows the default rounding mode: halves go to the even neighbour.
    const auto rounded = static_cast<long long>(std::nearbyint(percent));
    return QStringLiteral("%1 %2/%3 completed (%4%)").arg(mark).arg(done).arg(total).arg(rounded);
}

} // namespace todo
