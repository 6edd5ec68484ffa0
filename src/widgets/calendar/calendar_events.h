#pragma once

#include "foundation/record.h"

#include <QDate>
#include <QString>
#include <optional>
#include <utility>

// Event records of the calendar and how they meet the tasks of a to-do list; no widgets here.
namespace calendar {

inline const QString kDayFormat = QStringLiteral("yyyy-MM-dd");

// An event record with its keys in written order; "source_todo_id" only when linked.
Record make_event(const QString& title, const QString& time, const QString& description,
                  const QString& day_key, const QString& origin,
                  const QString& source_todo_id = {});

// Gives every event without "origin" the origin "calendar". Returns whether any changed.
bool repair_origins(Record& events);
// Sorts one day's events by time, in text order; a missing time counts as "00:00".
void sort_day(Record& day);
QString event_time(const Record& event);
// The number of events of all days, valid day keys or not.
int total_events(const Record& events);
// "1 event today • 3 total".
QString count_line(const Record& events, const QString& day_key);
// The day a key names, or nothing for a key that is no day.
std::optional<QDate> day_of_key(const QString& key);

// The task a to-do list receives for an event: "Title (HH:mm)", high priority, the event's day.
Record task_from_event(const Record& event);

// The event an open task with a due date brings in, and the day key it is filed under; nothing
// for a completed task, a task without due date, or one already present on its day.
std::optional<std::pair<QString, Record>> event_from_task(const Record& events, const Record& task);

} // namespace calendar
