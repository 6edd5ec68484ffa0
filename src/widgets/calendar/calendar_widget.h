#pragma once

#include "widgets/base/base_widget.h"

#include <QDate>
#include <QDialog>
#include <QPointer>
#include <optional>

class QCalendarWidget;
class QListWidget;
class QListWidgetItem;
class TodoWidget;

// The agenda: a month view, the events of the selected day and a count line. Events made here
// become tasks of a to-do list; open tasks with due dates come in as events.
class CalendarWidget : public BaseWidget {
    Q_OBJECT
public:
    explicit CalendarWidget(const QString& widget_id = {},
                            const std::optional<QPoint>& position = std::nullopt,
                            WidgetHost* main_app = nullptr,
                            const QString& title = QStringLiteral("📅 Agenda"),
                            const QString& color = QStringLiteral("#fef3c7"),
                            const std::optional<Record>& data = std::nullopt);

    // --- the widget interface ---
    Record get_widget_data() override;
    void set_widget_data(const Record& data) override;
    void on_save_callback(BaseWidget* widget) override;
    void add_specific_actions(QMenu* menu) override;
    void apply_text_colors() override;

    // Days ("yyyy-MM-dd") to arrays of event records.
    Record events = Record::object();

    QDate selected_date() const;
    void select_date(const QDate& day);
    // The selected day's label, rows and count line.
    void show_selected_day();
    void highlight_days();

    // Opens the add dialog; add_event_with is what its OK does.
    void add_event();
    void add_event_with(const QString& title, const QString& time, const QString& description);
    void edit_event(const QString& event_id);
    void delete_event(const QString& event_id);
    void create_todo_from_event(const QString& event_id);
    // Brings in the open tasks with due dates of every to-do list; true when any came in.
    bool import_todo_tasks();
    void sync_with_todo();
    void go_to_today();
    void clear_all_events();
    // The row menu for the row under pos in the list, or null on an empty area.
    QMenu* build_row_menu(const QPoint& pos);

    // --- parts offered to tests ---
    QCalendarWidget* calendar() const { return calendar_; }
    QLabel* day_label() const { return day_label_; }
    QPushButton* add_button() const { return add_btn_; }
    QListWidget* event_list() const { return list_; }
    QLabel* count_label() const { return count_label_; }
    QDialog* event_dialog() const { return dialog_; }
    // The event id a list row stands for.
    QString event_id_of(QListWidgetItem* item) const;
    Record* find_event(const QString& event_id, QString* day_key = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setup_content();
    QWidget* make_row(const Record& event);
    QDialog* make_event_dialog(const QString& title, const QString& description_label,
                               const Record& event);
    // The first widget of the registry that holds a task list.
    TodoWidget* first_todo_list() const;
    QList<TodoWidget*> todo_lists() const;

    QCalendarWidget* calendar_ = nullptr;
    QLabel* day_label_ = nullptr;
    QPushButton* add_btn_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* count_label_ = nullptr;
    QPointer<QDialog> dialog_;
    bool import_pending_ = false;
};
