#pragma once

#include "widgets/base/base_widget.h"

#include <QDialog>
#include <QPointer>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

// A desktop list of tasks, each assigned to a person: the creation row, the list, a search
// line and the progress footer.
class TodoWidget : public BaseWidget {
    Q_OBJECT
public:
    // Without a record, the legacy item list (plain strings or task records) is shown; a record's
    // own "items" replace it.
    explicit TodoWidget(const QString& widget_id = {},
                        const QString& title = QStringLiteral("✅ My Todo List"),
                        const std::optional<Record>& legacy_items = std::nullopt,
                        const std::optional<QPoint>& position = std::nullopt,
                        WidgetHost* main_app = nullptr,
                        const QString& color = QStringLiteral("#dcfce7"),
                        const std::optional<Record>& data = std::nullopt);

    // --- the widget interface ---
    Record get_widget_data() override;
    void set_widget_data(const Record& data) override;
    void on_save_callback(BaseWidget* widget) override;
    bool can_merge_with(BaseWidget* other) override;
    bool merge_with(BaseWidget* source) override;
    QString get_text_content() override;
    bool has_task_list() const override { return true; }
    void apply_permissions() override {
        BaseWidget::apply_permissions();
        apply_permission();
    }
    void apply_text_colors() override;

    // The task records in display order. Others (the calendar) may append to it and then call
    // update_items_display(), update_progress() and deferred_save().
    Record items = Record::array();

    void update_items_display();
    void update_progress();
    // Removes the first task with that id without asking; false when there is none.
    bool delete_item_by_id(const QString& id);
    // Recognised speech becomes a new task (no assignee needed).
    void on_dictation_text(const QString& text) override;

    // --- what the creation row and the list do ---
    void add_item();
    void populate_assignees();
    void set_priority(const QString& mark);
    void filter_items(const QString& text);
    void clear_completed();
    // Puts the creation row in edit mode for the task at this index.
    void enter_edit_mode(int index);
    bool in_edit_mode() const { return edit_.has_value(); }
    void set_completed(int index, bool completed);
    // Asks, then removes the task at this index.
    void delete_task(int index);
    void open_task_editor(int index);
    bool is_read_only() const { return sync_permission == QLatin1String("view"); }
    // The list's own context menu for the current row; the caller opens it.
    QMenu* build_list_context_menu();

    // --- parts offered to tests ---
    QString selected_priority() const { return selected_priority_; }
    QComboBox* assignee_combo() const { return assignee_combo_; }
    QPushButton* priority_button() const { return priority_btn_; }
    QMenu* priority_menu() const { return priority_menu_; }
    QDateEdit* due_date_edit() const { return due_date_; }
    QLineEdit* task_input() const { return task_input_; }
    QPushButton* add_button() const { return add_btn_; }
    QListWidget* task_list() const { return task_list_; }
    QLineEdit* search_line() const { return search_; }
    QLabel* progress_label() const { return progress_label_; }
    QPushButton* clear_button() const { return clear_btn_; }
    QTimer* assignee_tooltip_timer() const { return assignee_tip_timer_; }
    QTimer* assignee_flash_timer() const { return assignee_flash_timer_; }
    QTimer* date_flash_timer() const { return date_flash_timer_; }
    QDialog* task_editor() const { return editor_; }
    // The task index a list row shows, or -1.
    int task_index_of(QListWidgetItem* item) const;
    // The widgets showing a list row while it is in view, or null.
    QWidget* row_widget(int list_row) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Edit mode and open dialogs stay bound to a task, not to a position that may shift.
    struct TaskRef {
        int index = -1;
        Record snapshot;
    };

    void setup_content();
    // One row of the list: the widgets that show a task, bound to whichever row is in view.
    struct TaskRow : QWidget {
        using QWidget::QWidget;
        QCheckBox* check = nullptr;
        QLabel* mark = nullptr;
        QLabel* text = nullptr;
        QLabel* initials = nullptr;
        QPushButton* remove = nullptr;
        int list_row = -1;
        int task_index = -1;
        quint64 generation = 0;
    };
    static constexpr int kRowHeight = 32;
    TaskRow* make_row();
    void bind_row(TaskRow* row, int list_row);
    // Puts row widgets over the rows in view.
    void place_rows();
    QString list_style() const;
    void apply_permission();
    void flash_assignment_required();
    void flash_past_date();
    void reset_creation_row();
    int find_task(const TaskRef& ref) const;
    TaskRef ref_of(int index) const;
    QString selected_assignee_name() const;
    void focus_input();
    bool merge_todo(TodoWidget* source);
    bool merge_into_note(BaseWidget* note);

    QString selected_priority_ = QStringLiteral("⚪");
    std::optional<TaskRef> edit_;
    std::vector<TaskRow*> rows_;
    quint64 generation_ = 0;       // counts rebuilds; a row bound before the last one is stale
    bool applying_record_ = false; // the rows are rebuilt once, after the whole record

    QComboBox* assignee_combo_ = nullptr;
    QPushButton* priority_btn_ = nullptr;
    QMenu* priority_menu_ = nullptr;
    QDateEdit* due_date_ = nullptr;
    QLineEdit* task_input_ = nullptr;
    QPushButton* add_btn_ = nullptr;
    QListWidget* task_list_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* progress_label_ = nullptr;
    QPushButton* clear_btn_ = nullptr;
    QTimer* assignee_tip_timer_ = nullptr;
    QTimer* assignee_flash_timer_ = nullptr;
    QTimer* date_flash_timer_ = nullptr;
    QPointer<QDialog> editor_;
};
