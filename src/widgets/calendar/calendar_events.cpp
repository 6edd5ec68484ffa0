/*
 * Builds, repairs, sorts and counts calendar event records and converts between them and to-do
 * tasks. Events live in an object that maps a day key to an array of records; a day that is not an
 * array is passed over. task_from_event and event_from_task are the two directions of the
 * exchange, and the duplicate test in the second keeps a task made by the first from coming back
 * as another event.
 */
#include "widgets/calendar/calendar_events.h"

#include "foundation/ids.h"
#include "widgets/todo/todo_tasks.h"

#include <algorithm>

namespace calendar {

Record make_event(const QString& title, const QString& time, const QString& description,
                  const QString& day_key, const QString& origin, const QString& source_todo_id) {
    Record e = Record::object();
    e["id"] = rec::s(new_widget_id());
    e["title"] = rec::s(title);
    e["time"] = rec::s(time);
    e["description"] = rec::s(description);
    e["date"] = rec::s(day_key);
    e["created"] = rec::s(todo::created_now());
    e["origin"] = rec::s(origin);
    if (!source_todo_id.isEmpty())
        e["source_todo_id"] = rec::s(source_todo_id);
    return e;
}

bool repair_origins(Record& events) {
    bool changed = false;
    if (!events.is_object())
        return false;
    for (auto& [key, day] : events.items()) {
        if (!day.is_array())
            continue;
        for (Record& e : day)
            if (e.is_object() && !rec::has(e, "origin")) {
                e["origin"] = "calendar";
                changed = true;
            }
    }
    return changed;
}

QString event_time(const Record& event) {
    const QString t = event.is_object() ? rec::str(event, "time") : QString();
    return t.isEmpty() ? QStringLiteral("00:00") : t;
}

void sort_day(Record& day) {
    if (!day.is_array())
        return;
    // Text order matches clock order only while hours have two digits: "09:00" sorts before
    // "10:30", but "9:00" after it. Events at the same time keep their order.
    std::stable_sort(day.begin(), day.end(), [](const Record& a, const Record& b) {
        return event_time(a) < event_time(b);
    });
}

int total_events(const Record& events) {
    int n = 0;
    if (events.is_object())
        for (const auto& [key, day] : events.items())
            if (day.is_array())
                n += static_cast<int>(day.size());
    return n;
}

QString count_line(const Record& events, const QString& day_key) {
    const std::string key = rec::s(day_key);
    const int n = events.is_object() && events.contains(key) && events[key].is_array()
                      ? static_cast<int>(events[key].size())
                      : 0;
    return QString::number(n) + QStringLiteral(" event") +
           (n == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" today • ") +
           QString::number(total_events(events)) + QStringLiteral(" total");
}

std::optional<QDate> day_of_key(const QString& key) {
    const QDate d = QDate::fromString(key, kDayFormat);
    // Formatting the date back and comparing accepts only a key spelled exactly in kDayFormat, so
    // the day found leads back to the same entry.
    if (!d.isValid() || d.toString(kDayFormat) != key)
        return std::nullopt;
    return d;
}

Record task_from_event(const Record& event) {
    const QString description = rec::str(event, "description");
    Record task = todo::make_task(rec::str(event, "title") + QStringLiteral(" (") +
                                      rec::str(event, "time") + QStringLiteral(")"),
                                  QStringLiteral("🔴"), rec::str(event, "date"));
    // The marker opens the notes; event_from_task looks for it to restore the origin "calendar"
    // and strips it from the description.
    task["notes"] =
        rec::s(description.isEmpty() ? todo::kCalendarMarker
                                     : todo::kCalendarMarker + QLatin1Char('\n') + description);
    return task;
}

namespace {

// Both forms of due date the to-do list writes file under the same day key.
QString key_of_day(const QString& day) {
    if (const auto d = todo::parse_due_date(day))
        return d->toString(kDayFormat);
    return day;
}

bool already_present(const Record& day, const Record& task, const QString& time) {
    if (!day.is_array())
        return false;
    const QString id = rec::str(task, "id");
    const QString text = rec::str(task, "text");
    for (const Record& e : day) {
        if (!e.is_object())
            continue;
        // A stored link decides at once, even when the task's text or time has changed since.
        if (!id.isEmpty() && rec::str(e, "source_todo_id") == id)
            return true;
        const QString title = rec::str(e, "title");
        if (rec::str(e, "time") == time && title == text)
            return true;
        // Catches tasks made by task_from_event: an event "Dentist" at 10:00 gives the text
        // "Dentist (10:00)", which starts with the title and holds the time in brackets. The
        // comparison above misses it, because the text is longer than the title.
        if (!title.isEmpty() && text.startsWith(title) &&
            text.contains(QStringLiteral("(") + rec::str(e, "time") + QStringLiteral(")")))
            return true;
    }
    return false;
}

} // namespace

std::optional<std::pair<QString, Record>> event_from_task(const Record& events,
                                                          const Record& task) {
    if (!task.is_object() || todo::is_completed(task))
        return std::nullopt;
    const QString due = rec::str(task, "due_date").trimmed();
    if (due.isEmpty())
        return std::nullopt;
    const int space = due.indexOf(QLatin1Char(' '));
    const QString day = space < 0 ? due : due.left(space);
    // A due date ending in " 14:30:00" gives 14:30, since five characters are kept after the
    // space; a bare day gets 09:00.
    const QString time = space < 0 ? QStringLiteral("09:00") : due.mid(space + 1, 5);
    const QString key = key_of_day(day);
    const std::string k = rec::s(key);
    // Only the task's own day is searched, so a task whose due date has moved brings in an event
    // on the new day.
    if (events.is_object() && events.contains(k) && already_present(events[k], task, time))
        return std::nullopt;
    QString notes = rec::str(task, "notes");
    const bool from_calendar = notes.contains(todo::kCalendarMarker);
    if (from_calendar) {
        // The form with the line break goes first; removing the bare marker first would leave the
        // break at the start of the description.
        notes.remove(todo::kCalendarMarker + QLatin1Char('\n'));
        notes.remove(todo::kCalendarMarker);
    }
    return std::make_pair(
        key, make_event(rec::str(task, "text"), time, notes, key,
                        from_calendar ? QStringLiteral("calendar") : QStringLiteral("todo"),
                        rec::str(task, "id")));
}

} // namespace calendar
