#pragma once

#include "foundation/record.h"

#include <QDate>
#include <QString>
#include <optional>

// Task records of a to-do list and what the list shows of them; no widgets here.
namespace todo {

inline const QString kNoPriority = QStringLiteral("⚪");
inline const QString kCalendarMarker = QStringLiteral("[CALENDAR_EVENT]");

// "High", "Medium", "Low"; "No priority" for "⚪" and any unknown mark.
QString priority_name(const QString& mark);

// "item_" or "merged_" followed by a new UUID.
QString new_task_id(const QString& prefix = QStringLiteral("item_"));
// Local time as the "created" field writes it ("2026-01-05 14:30").
QString created_now();

// A task record with the keys in their written order; the assignee keys only when an id is given.
Record make_task(const QString& text, const QString& priority, const QString& due_date,
                 const Record& assignee_id = nullptr, const QString& assignee_name = {});

// Turns the plain strings of an older list into task records; everything else is kept as it is.
// Throws when items is not an array.
Record migrate_items(const Record& items);

// The day a stored due date names: "MM/dd/yy" (years 2000 to 2099) or "yyyy-MM-dd".
std::optional<QDate> parse_due_date(const QString& text);
// What the due-date field writes.
QString format_due_date(const QDate& day);

bool is_calendar_task(const Record& task);
bool is_completed(const Record& task);
// The text a row shows: "📅 " in front for tasks that came from the calendar.
QString shown_text(const Record& task);
// The first character of each of the first two words, upper-cased.
QString initials(const QString& name);
// The status line of a due date n days from today.
QString due_status(qint64 days);
// The row's tooltip, one line per fact.
QString task_tooltip(const Record& task, const QDate& today);
// "📊 No tasks", or the mark, done/total and the rounded percentage.
QString progress_text(const Record& items);

} // namespace todo
