/*
 * Shows a month grid with the chosen day's events below it and trades those events with the
 * registered to-do lists. The events record, keyed by day, is the source for everything on view:
 * show_selected_day rebuilds the rows and the counter from it, highlight_days the marks in the
 * grid, and deferred_save asks for a save after a change. Events are reached by id through
 * find_event, since adding, sorting and erasing move the records. A new event is also offered to a
 * to-do list as a task, while import_todo_tasks pulls in open tasks with due dates, at
 * construction and again after the widget is shown.
 */
#include "widgets/calendar/calendar_widget.h"

#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/ids.h"
#include "platform/prompts.h"
#include "widgets/base/title_line_edit.h"
#include "widgets/base/widget_host.h"
#include "widgets/base/widget_registry.h"
#include "widgets/calendar/calendar_events.h"
#include "widgets/todo/todo_widget.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextCharFormat>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Gathers the settings into one value, because the base class is constructed before the body of
// the CalendarWidget constructor can set anything.
WidgetInit make_init(const QString& title, const QString& color, WidgetHost* host,
                     const std::optional<Record>& data) {
    WidgetInit init;
    init.title = title;
    init.color = color;
    init.main_app = host;
    init.initial_data = data;
    init.tags = {QStringLiteral("calendar"), QStringLiteral("agenda"), QStringLiteral("planner")};
    init.enable_minimize = true;
    return init;
}

// Fixed to US English, so that month and day names match the English labels whatever the system
// language is. The locale is built on first use.
const QLocale& english() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// The names after # are the object names Qt gives to the parts inside QCalendarWidget; through
// them the style reaches the navigation bar and the month and year buttons.
const char* const kCalendarStyle =
    "QCalendarWidget { background-color: #fffbeb; border: 1px solid #fbbf24; border-radius: 8px; }"
    "QCalendarWidget QWidget#qt_calendar_navigationbar { background-color: #fef3c7; }"
    "QCalendarWidget QToolButton { background-color: #fef3c7; color: #78350f; font-weight: bold; "
    "font-size: 11px; border: none; border-radius: 4px; padding: 2px 6px; }"
    "QCalendarWidget QToolButton:hover { background-color: #fde68a; }"
    "QCalendarWidget QToolButton#qt_calendar_monthbutton { min-width: 80px; }"
    "QCalendarWidget QToolButton#qt_calendar_yearbutton { min-width: 50px; }"
    "QCalendarWidget QToolButton::menu-indicator { image: none; width: 0px; }"
    "QCalendarWidget QSpinBox { background-color: #fef3c7; border: 1px solid #fbbf24; color: "
    "#78350f; }"
    "QCalendarWidget QAbstractItemView:enabled { background-color: #fffbeb; color: #78350f; "
    "selection-background-color: #fbbf24; selection-color: #78350f; }";

// The selected and hover rules weigh the same, so the later one, hover, wins for a selected row
// under the mouse.
const char* const kListStyle =
    "QListWidget { background-color: #fffbeb; border: 1px solid #fbbf24; border-radius: 6px; "
    "outline: none; }"
    "QListWidget::item { background-color: white; border: 1px solid #fde68a; border-radius: "
    "6px; margin: 2px; }"
    "QListWidget::item:selected { background-color: #fef3c7; }"
    "QListWidget::item:hover { background-color: #fef9e7; }"
    "QScrollBar:vertical { width: 10px; background: #fef3c7; border-radius: 5px; margin: 0; }"
    "QScrollBar::handle:vertical { background: #fbbf24; border-radius: 5px; min-height: 20px; }"
    "QScrollBar::handle:vertical:hover { background: #f59e0b; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }";

} // namespace

CalendarWidget::CalendarWidget(const QString& id, const std::optional<QPoint>& position,
                               WidgetHost* host, const QString& title, const QString& color,
                               const std::optional<Record>& data)
    : BaseWidget(make_init(title, color, host, data)) {
    widget_id = id.isEmpty() ? new_widget_id() : id;
    enable_minimize = true;
    show_clone_menu = false;
    show_size_menu = false;
    show_audio_menu = false;
    set_header_always_visible(true);
    set_save_callback([this](BaseWidget* widget) { on_save_callback(widget); });
    // The title has two locks: can_edit answers no when editing is about to start, and the
    // read-only flag keeps typing out.
    title_edit()->can_edit = [] { return false; };
    title_edit()->setReadOnly(true);

    // The controls must exist before any data is applied, since set_widget_data selects a day in
    // the grid and fills the list.
    setup_content();
    if (data)
        set_widget_data(*data);
    else
        show_selected_day();
    // Comes after the stored events are in place: the import compares each task with them to avoid
    // duplicates, and set_widget_data would replace whatever an earlier import had added.
    if (main_app)
        import_todo_tasks();

    ensure_topmost();
    resize(250, 480);
    if (position) {
        move(*position);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Without a given position the widget goes to the middle of the primary screen's available
        // area: at 250 by 480, its corner lies 125 to the left of the centre and 240 above it.
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
}

void CalendarWidget::setup_content() {
    QVBoxLayout* layout = content_layout();
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    QWidget* area = content_area();

    calendar_ = new QCalendarWidget(area);
    calendar_->setLocale(english());
    calendar_->setGridVisible(true);
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    calendar_->setFirstDayOfWeek(Qt::Sunday);
    calendar_->setMaximumHeight(200);
    calendar_->setStyleSheet(QString::fromLatin1(kCalendarStyle));
    // Weekends too: every day of the grid in the amber text colour, not Qt's red.
    QTextCharFormat day_text;
    day_text.setForeground(QColor(QStringLiteral("#78350f")));
    for (int d = Qt::Monday; d <= Qt::Sunday; ++d)
        calendar_->setWeekdayTextFormat(static_cast<Qt::DayOfWeek>(d), day_text);
    // Selected before the signals are connected, because show_selected_day uses the label, list
    // and counter that are only created further down.
    calendar_->setSelectedDate(app_clock().now().date());
    // Both signals are needed: a click on the day already selected emits only clicked, and a
    // change made by code only selectionChanged. When both arrive, the second call simply rebuilds
    // the same list.
    connect(calendar_, &QCalendarWidget::clicked, this, [this] { show_selected_day(); });
    connect(calendar_, &QCalendarWidget::selectionChanged, this, [this] { show_selected_day(); });
    layout->addWidget(calendar_);

    auto* header_row = new QHBoxLayout;
    day_label_ = new QLabel(area);
    day_label_->setTextFormat(Qt::PlainText);
    day_label_->setStyleSheet(
        QStringLiteral("QLabel { font-weight: bold; font-size: 12px; color: #78350f; }"));
    header_row->addWidget(day_label_);
    header_row->addStretch();
    add_btn_ = new QPushButton(QStringLiteral("➕"), area);
    add_btn_->setFixedSize(24, 24);
    add_btn_->setToolTip(QStringLiteral("Add Event"));
    add_btn_->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #fbbf24; color: #78350f; border: none; border-radius: "
        "12px; font-weight: bold; }"
        "QPushButton:hover { background-color: #f59e0b; }"
        "QPushButton:pressed { background-color: #d97706; }"));
    connect(add_btn_, &QPushButton::clicked, this, &CalendarWidget::add_event);
    header_row->addWidget(add_btn_);
    layout->addLayout(header_row);

    list_ = new QListWidget(area);
    list_->setStyleSheet(QString::fromLatin1(kListStyle));
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A null menu means that the click hit no usable event row. The position is in viewport
        // coordinates, hence the mapping through the viewport and not through the list itself.
        if (QMenu* menu = build_row_menu(pos))
            open_widget_menu(menu, list_->viewport()->mapToGlobal(pos));
    });
    layout->addWidget(list_, 1);

    count_label_ = new QLabel(area);
    count_label_->setTextFormat(Qt::PlainText);
    count_label_->setAlignment(Qt::AlignCenter);
    count_label_->setStyleSheet(QStringLiteral(
        "QLabel { font-size: 10px; color: #92400e; background-color: #fef3c7; border-radius: "
        "4px; padding: 2px; }"));
    layout->addWidget(count_label_);
}

void CalendarWidget::apply_text_colors() {
    // The base goes first, so that the title style set below has the last word.
    BaseWidget::apply_text_colors();
    // The title is the widget's name, shown and never edited.
    title_edit()->setStyleSheet(QStringLiteral(
        "QLineEdit { background: transparent; border: none; font-weight: bold; font-size: 13px; "
        "color: #78350f; }"));
}

// --- the selected day ---

QDate CalendarWidget::selected_date() const {
    return calendar_->selectedDate();
}

void CalendarWidget::select_date(const QDate& day) {
    // The grid signals only when the date changes, so the list is also filled explicitly for a day
    // that is already selected.
    calendar_->setSelectedDate(day);
    show_selected_day();
}

// Rebuilds the label, the rows and the counter for the day selected in the grid. It leaves the
// marks in the grid alone, so a change that adds a day's first event or removes its last one needs
// highlight_days too.
void CalendarWidget::show_selected_day() {
    const QDate day = selected_date();
    const QString key = day.toString(calendar::kDayFormat);
    day_label_->setText(QStringLiteral("📋 Events for ") +
                        english().toString(day, QStringLiteral("MMM dd, yyyy")));
    list_->clear();
    const std::string k = rec::s(key);
    if (events.contains(k) && events[k].is_array()) {
        // Sorts the stored array itself, so the day is later saved in time order, and a pointer
        // obtained earlier from find_event may now point at a different event.
        calendar::sort_day(events[k]);
        for (const Record& e : events[k]) {
            // Entries that are not objects get no row, but they stay in the record and in the
            // count.
            if (!e.is_object())
                continue;
            auto* item = new QListWidgetItem(list_);
            item->setData(Qt::UserRole, rec::str(e, "id"));
            // A list 230 wide gives a row hint of 210 by 64; the lower bound keeps the width from
            // going negative while the list is narrower than 20.
            item->setSizeHint(QSize(std::max(0, list_->width() - 20), 64));
            // The list takes ownership of the row, which make_row creates without a parent;
            // clear() deletes it along with its item.
            list_->setItemWidget(item, make_row(e));
        }
    }
    count_label_->setText(calendar::count_line(events, key));
}

QWidget* CalendarWidget::make_row(const Record& e) {
    const bool from_todo = rec::str(e, "origin") == QLatin1String("todo");
    const QString bg = from_todo ? QStringLiteral("#eff6ff") : QStringLiteral("#fffbeb");
    const QString border = from_todo ? QStringLiteral("#3b82f6") : QStringLiteral("#f59e0b");
    const QString badge_bg = from_todo ? QStringLiteral("#dbeafe") : QStringLiteral("#fef3c7");
    const QString badge_fg = from_todo ? QStringLiteral("#1e40af") : QStringLiteral("#92400e");
    const QString tip =
        from_todo ? QStringLiteral("Origin: Todo List") : QStringLiteral("Origin: Calendar");

    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("event_row"));
    row->setMinimumHeight(60);
    // QLabel derives from QFrame, so the object name in the selector is what keeps this background
    // and left border off the labels inside the row.
    row->setStyleSheet(QStringLiteral("QFrame#event_row { background-color: %1; border-left: 4px "
                                      "solid %2; border-radius: 4px; }")
                           .arg(bg, border));
    auto* v = new QVBoxLayout(row);
    v->setContentsMargins(8, 2, 8, 6);
    v->setSpacing(1);
    auto* first = new QHBoxLayout;
    auto* badge = new QLabel(rec::str(e, "time"), row);
    badge->setObjectName(QStringLiteral("event_time"));
    badge->setFixedWidth(45);
    badge->setAlignment(Qt::AlignCenter);
    badge->setToolTip(tip);
    badge->setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: %2; font-weight: "
                                        "bold; font-size: 10px; border-radius: 4px; }")
                             .arg(badge_bg, badge_fg));
    first->addWidget(badge);
    auto* mark = new QLabel(from_todo ? QStringLiteral("✅") : QStringLiteral("📅"), row);
    mark->setObjectName(QStringLiteral("event_mark"));
    mark->setToolTip(tip);
    first->addWidget(mark);
    const QString title = rec::str(e, "title");
    auto* title_label = new QLabel(title.isEmpty() ? QStringLiteral("Untitled") : title, row);
    title_label->setObjectName(QStringLiteral("event_title"));
    // Plain text shows markup in a title as it was typed instead of rendering it; the description
    // below is treated the same way.
    title_label->setTextFormat(Qt::PlainText);
    title_label->setWordWrap(true);
    title_label->setStyleSheet(
        QStringLiteral("QLabel { font-weight: bold; font-size: 10px; color: #78350f; }"));
    first->addWidget(title_label, 1);
    v->addLayout(first);
    const QString description = rec::str(e, "description");
    if (!description.isEmpty()) {
        auto* d = new QLabel(description, row);
        d->setObjectName(QStringLiteral("event_description"));
        d->setTextFormat(Qt::PlainText);
        d->setWordWrap(true);
        d->setStyleSheet(QStringLiteral("QLabel { font-size: 9px; color: #92400e; }"));
        v->addWidget(d);
    }
    return row;
}

void CalendarWidget::highlight_days() {
    // A null date clears the formats of all days, which is how a day loses its mark once its last
    // event is gone. The marks are then set afresh from the record.
    calendar_->setDateTextFormat(QDate(), QTextCharFormat());
    QTextCharFormat marked;
    marked.setBackground(QColor(QStringLiteral("#fbbf24")));
    marked.setForeground(QColor(QStringLiteral("#78350f")));
    marked.setFontWeight(QFont::Bold);
    for (const auto& [key, day] : events.items()) {
        if (!day.is_array() || day.empty())
            continue;
        // A key that names no day stays in the record and simply gets no mark.
        if (const auto d = calendar::day_of_key(rec::q(key)))
            calendar_->setDateTextFormat(*d, marked);
    }
}

QString CalendarWidget::event_id_of(QListWidgetItem* item) const {
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// Searches day by day and returns a pointer into events; the day key is written only on a hit. The
// pointer holds until events is next changed or sorted, so callers keep the id and search again
// after anything that can alter the record.
Record* CalendarWidget::find_event(const QString& event_id, QString* day_key) {
    // An empty id is refused up front, as it could otherwise match an event stored without one.
    if (event_id.isEmpty())
        return nullptr;
    for (auto& [key, day] : events.items()) {
        if (!day.is_array())
            continue;
        for (Record& e : day)
            if (e.is_object() && rec::str(e, "id") == event_id) {
                if (day_key)
                    *day_key = rec::q(key);
                return &e;
            }
    }
    return nullptr;
}

// --- dialogs ---

QDialog* CalendarWidget::make_event_dialog(const QString& title, const QString& description_label,
                                           const Record& event) {
    // The dialog is returned unshown: the caller connects accepted first and then calls show. It
    // deletes itself after closing, but Qt defers that deletion, so the accepted handler can still
    // read the fields.
    auto* dialog = new QDialog(this);
    dialog->setWindowTitle(title);
    dialog->setFixedSize(350, 300);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(dialog);
    layout->setSpacing(8);
    layout->addWidget(new QLabel(QStringLiteral("Event Title:"), dialog));
    auto* title_field = new QLineEdit(rec::str(event, "title"), dialog);
    // The accepted handlers find the three input fields by their object names, so a name changed
    // here must also change in add_event and edit_event.
    title_field->setObjectName(QStringLiteral("event_title_field"));
    title_field->setPlaceholderText(QStringLiteral("Enter event title..."));
    layout->addWidget(title_field);
    auto* time_row = new QHBoxLayout;
    time_row->addWidget(new QLabel(QStringLiteral("Time:"), dialog));
    auto* time_field = new QTimeEdit(dialog);
    time_field->setObjectName(QStringLiteral("event_time_field"));
    time_field->setDisplayFormat(QStringLiteral("HH:mm"));
    QTime time = QTime::fromString(rec::str(event, "time"), QStringLiteral("HH:mm"));
    // A record without an id is a new event and starts at the current time; add_event passes an
    // empty record for this. A stored "14:30" opens as 14:30, and a stored time that does not
    // parse opens as 00:00.
    if (!rec::has(event, "id"))
        time = app_clock().now().time();
    time_field->setTime(time.isValid() ? time : QTime(0, 0));
    time_row->addWidget(time_field, 1);
    layout->addLayout(time_row);
    layout->addWidget(new QLabel(description_label, dialog));
    auto* description = new QPlainTextEdit(rec::str(event, "description"), dialog);
    description->setObjectName(QStringLiteral("event_description_field"));
    description->setPlaceholderText(QStringLiteral("Add details..."));
    description->setMaximumHeight(80);
    layout->addWidget(description);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog_ = dialog;
    return dialog;
}

void CalendarWidget::add_event() {
    QDialog* dialog = make_event_dialog(
        QStringLiteral("➕ Add Event"), QStringLiteral("Description (optional):"), Record::object());
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        add_event_with(dialog->findChild<QLineEdit*>(QStringLiteral("event_title_field"))->text(),
                       dialog->findChild<QTimeEdit*>(QStringLiteral("event_time_field"))
                           ->time()
                           .toString(QStringLiteral("HH:mm")),
                       dialog->findChild<QPlainTextEdit*>(QStringLiteral("event_description_field"))
                           ->toPlainText());
    });
    // Modal, yet opened without a nested event loop.
    dialog->show();
}

void CalendarWidget::add_event_with(const QString& title, const QString& time,
                                    const QString& description) {
    // A title made only of spaces counts as empty and adds nothing.
    const QString t = title.trimmed();
    if (t.isEmpty())
        return;
    const QString key = selected_date().toString(calendar::kDayFormat);
    Record event =
        calendar::make_event(t, time, description.trimmed(), key, QStringLiteral("calendar"));
    // Read before the event is moved into the array. Afterwards the id is the way back to it,
    // since show_selected_day may sort it to another place.
    const QString id = rec::str(event, "id");
    const std::string k = rec::s(key);
    // A day that is missing, or that holds something other than an array, starts as a new empty
    // array.
    if (!events.contains(k) || !events[k].is_array())
        events[k] = Record::array();
    events[k].push_back(std::move(event));
    show_selected_day();
    highlight_days();
    deferred_save();
    // Runs last, so the event is already stored and its save requested even when no to-do list
    // takes the task.
    if (main_app)
        create_todo_from_event(id);
}

void CalendarWidget::edit_event(const QString& event_id) {
    Record* found = find_event(event_id);
    if (!found)
        return;
    QDialog* dialog = make_event_dialog(QStringLiteral("✏️ Edit Event"),
                                        QStringLiteral("Description:"), *found);
    connect(dialog, &QDialog::accepted, this, [this, dialog, event_id] {
        // Looked up again, because the pointer found before the dialog opened may be stale by the
        // time it is accepted. If the event is gone or the new title is blank, nothing is written.
        Record* e = find_event(event_id);
        const QString title =
            dialog->findChild<QLineEdit*>(QStringLiteral("event_title_field"))->text().trimmed();
        if (!e || title.isEmpty())
            return;
        (*e)["title"] = rec::s(title);
        (*e)["time"] = rec::s(dialog->findChild<QTimeEdit*>(QStringLiteral("event_time_field"))
                                  ->time()
                                  .toString(QStringLiteral("HH:mm")));
        (*e)["description"] =
            rec::s(dialog->findChild<QPlainTextEdit*>(QStringLiteral("event_description_field"))
                       ->toPlainText()
                       .trimmed());
        // Only title, time and description were overwritten, so the id, the day and any link to a
        // task survive, and import_todo_tasks still recognises that task. The day keeps its event,
        // so the marks in the grid need no update.
        show_selected_day();
        deferred_save();
    });
    dialog->show();
}

void CalendarWidget::delete_event(const QString& event_id) {
    QString key;
    Record* found = find_event(event_id, &key);
    if (!found)
        return;
    if (!prompts().question(this, QStringLiteral("Delete Event"),
                            QStringLiteral("Delete event '") + rec::str(*found, "title") +
                                QStringLiteral("'?")))
        return;
    // Searched again, since the record may have changed while the question was open.
    found = find_event(event_id, &key);
    if (!found)
        return;
    // Copied out now, because the erase below destroys the record it comes from.
    const QString linked = rec::str(*found, "source_todo_id");
    Record& day = events[rec::s(key)];
    for (auto it = day.begin(); it != day.end(); ++it)
        if (it->is_object() && rec::str(*it, "id") == event_id) {
            // Erasing invalidates the iterator, so the loop has to stop here.
            day.erase(it);
            break;
        }
    // A day goes together with its last event. After this erase the reference to the day dangles
    // and must not be used.
    if (day.empty())
        events.erase(rec::s(key));
    show_selected_day();
    highlight_days();
    deferred_save();
    // The linked task is deleted as well: left open with its due date, it would bring the event
    // back at the next import.
    if (linked.isEmpty() || !main_app)
        return;
    // The task may live in any list, not only the first: ask each until one has it.
    for (TodoWidget* list : todo_lists())
        if (list->delete_item_by_id(linked))
            return;
}

// --- to-do lists ---

QList<TodoWidget*> CalendarWidget::todo_lists() const {
    QList<TodoWidget*> out;
    if (!main_app)
        return out;
    // The result follows the registry's order, which decides what first_todo_list returns. Null
    // entries, windows that are not a BaseWidget and widgets without a task list are passed over.
    for (QWidget* w : main_app->widget_registry().windows()) {
        auto* base = qobject_cast<BaseWidget*>(w);
        if (!base || !base->has_task_list())
            continue;
        if (auto* list = qobject_cast<TodoWidget*>(base))
            out << list;
    }
    return out;
}

TodoWidget* CalendarWidget::first_todo_list() const {
    const QList<TodoWidget*> lists = todo_lists();
    return lists.isEmpty() ? nullptr : lists.first();
}

// Appends a task for the event to the first to-do list and links the two by storing the task's id
// in the event. It runs for each event added by hand when there is a host, and from the row menu.
void CalendarWidget::create_todo_from_event(const QString& event_id) {
    if (!main_app) {
        prompts().information(this, QStringLiteral("Info"),
                              QStringLiteral("No Todo widgets available"));
        return;
    }
    TodoWidget* list = first_todo_list();
    if (!list) {
        prompts().information(this, QStringLiteral("Info"),
                              QStringLiteral("Please create a Todo widget first"));
        return;
    }
    Record* event = find_event(event_id);
    if (!event)
        return;
    // A read-only list gets no task: the event stays unchanged, and only the console tells of it.
    if (list->is_read_only()) {
        console(QStringLiteral("🔒 La lista es de solo lectura: no se crea la tarea"));
        return;
    }
    Record task = calendar::task_from_event(*event);
    // Read before the task is moved into the list. The id becomes the link by which delete_event
    // finds the task and import_todo_tasks recognises it.
    const QString task_id = rec::str(task, "id");
    list->items.push_back(std::move(task));
    list->update_items_display();
    list->update_progress();
    list->deferred_save();
    (*event)["source_todo_id"] = rec::s(task_id);
    // Two widgets have changed: the list asked for its own save above, and this one stores the
    // link in the event.
    deferred_save();
}

// Adds an event for each open task with a due date that is not yet present on its day, and returns
// whether any was added. Existing events are neither changed nor removed, and a second run over
// the same tasks adds nothing.
bool CalendarWidget::import_todo_tasks() {
    bool added = false;
    try {
        for (TodoWidget* list : todo_lists()) {
            if (!list->items.is_array())
                continue;
            for (const Record& task : list->items) {
                auto incoming = calendar::event_from_task(events, task);
                if (!incoming)
                    continue;
                const std::string k = rec::s(incoming->first);
                if (!events.contains(k) || !events[k].is_array())
                    events[k] = Record::array();
                // Each event is stored before the next task is tested, so two tasks with the same
                // text, day and time yield one event.
                events[k].push_back(std::move(incoming->second));
                added = true;
            }
        }
    } catch (const std::exception& e) {
        // An exception ends the import, but the events added before it stay and are shown and
        // saved below.
        console(QStringLiteral("❌ Error importando tareas: ") + QString::fromUtf8(e.what()));
    }
    // With nothing new there is no redraw and no save; the import also runs after the widget is
    // shown, so this is a common case.
    if (added) {
        show_selected_day();
        highlight_days();
        deferred_save();
    }
    return added;
}

void CalendarWidget::sync_with_todo() {
    if (!main_app) {
        prompts().information(this, QStringLiteral("Info"),
                              QStringLiteral("No connection to main app"));
        return;
    }
    // The same import as at construction; tasks already on their day are skipped, and the notice
    // below appears whether or not anything was new.
    import_todo_tasks();
    prompts().information(this, QStringLiteral("Success"),
                          QStringLiteral("Synced with Todo widgets"));
}

void CalendarWidget::go_to_today() {
    // Today comes from app_clock, as it does for the initial selection, so both follow the same
    // clock.
    select_date(app_clock().now().date());
}

// Empties all days at once after a confirmation. Unlike delete_event it leaves the to-do lists
// alone, so open tasks with due dates can come in again at the next import.
void CalendarWidget::clear_all_events() {
    if (!prompts().question(this, QStringLiteral("Clear All Events"),
                            QStringLiteral("Are you sure you want to delete all events?")))
        return;
    events = Record::object();
    show_selected_day();
    highlight_days();
    deferred_save();
}

void CalendarWidget::showEvent(QShowEvent* event) {
    BaseWidget::showEvent(event);
    // To-do lists of the template may be built after the calendar, or come back with a template
    // switch: their tasks are brought in once the loading is over.
    if (!main_app || import_pending_)
        return;
    // Further shows before the timer fires share this one import. The zero timer runs once control
    // is back in the event loop, and because this is its context object, it is dropped if the
    // widget is destroyed first.
    import_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        import_pending_ = false;
        // If the widget was hidden again in the meantime the import is skipped; the next show
        // queues a new one.
        if (isVisible())
            import_todo_tasks();
    });
}

// --- menus ---

QMenu* CalendarWidget::build_row_menu(const QPoint& pos) {
    QListWidgetItem* item = list_->itemAt(pos);
    const QString id = event_id_of(item);
    // Empty space and events without an id get no menu, since the actions below work by id.
    if (id.isEmpty())
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setStyleSheet(menu_style());
    // The actions hold the id by value and not the item, because the rows may be rebuilt while the
    // menu is open, which deletes the item.
    connect(menu->addAction(QStringLiteral("✏️ Edit")), &QAction::triggered, this,
            [this, id] { edit_event(id); });
    connect(menu->addAction(QStringLiteral("🗑️ Delete")), &QAction::triggered, this,
            [this, id] { delete_event(id); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("✅ Create Todo Task")), &QAction::triggered, this,
            [this, id] { create_todo_from_event(id); });
    return menu;
}

void CalendarWidget::add_specific_actions(QMenu* menu) {
    connect(menu->addAction(QStringLiteral("📅 Go to Today")), &QAction::triggered, this,
            &CalendarWidget::go_to_today);
    // The handler asks for confirmation itself, so the action can be connected to it directly.
    connect(menu->addAction(QStringLiteral("🗑️ Clear All Events")), &QAction::triggered, this,
            &CalendarWidget::clear_all_events);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("🔄 Sync with Todo")), &QAction::triggered, this,
            &CalendarWidget::sync_with_todo);
}

// --- record and saving ---

Record CalendarWidget::get_widget_data() {
    // The base fills its fields first, and the type is then set over whatever it wrote. The events
    // go out whole, including entries that the list or the grid passes over, so a save does not
    // lose them.
    Record r = BaseWidget::get_widget_data();
    r["type"] = "calendar";
    r["events"] = events;
    r["selected_date"] = rec::s(selected_date().toString(calendar::kDayFormat));
    return r;
}

void CalendarWidget::set_widget_data(const Record& data) {
    try {
        BaseWidget::set_widget_data(data);
        // Set again after the base has applied the record, so that the record does not decide
        // whether the header stays visible.
        set_header_always_visible(true);
        // Without an events object the current events stay. New ones are put in place before the
        // day is selected, because a changed selection refills the list from them at once.
        if (rec::has(data, "events") && data["events"].is_object()) {
            events = data["events"];
            calendar::repair_origins(events);
        }
        // A missing or malformed day leaves the selection as it is.
        if (const auto day = calendar::day_of_key(rec::str(data, "selected_date")))
            calendar_->setSelectedDate(*day);
        // Called explicitly, because selecting the day that is already selected sends no signal
        // and the rows would still show the previous events.
        show_selected_day();
        highlight_days();
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error aplicando datos del calendario: ") +
                QString::fromUtf8(e.what()));
    }
}

// The callback registered in the constructor. It hands the host the complete record, filed under
// widget_id, and so does nothing without a host, without an id or when called for another widget.
void CalendarWidget::on_save_callback(BaseWidget* widget) {
    if (!main_app || widget_id.isEmpty() || widget != this)
        return;
    main_app->update_widget_data(widget_id, get_widget_data());
}
