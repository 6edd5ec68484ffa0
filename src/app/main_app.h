#pragma once

#include "foundation/record.h"
#include "menu/menu_host.h"
#include "widgets/base/widget_host.h"
#include "widgets/base/widget_registry.h"

#include <QMainWindow>
#include <QRect>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

class BaseWidget;
class FloatingMenu;
class TemplateStore;
struct WidgetType;

// The application controller: owns every live widget window, builds widgets from records
// and from the menu, and swaps them when the template changes. Never shown.
class MainApp : public QMainWindow, public WidgetHost, public MenuHost {
    Q_OBJECT
    Q_PROPERTY(QString current_template_name READ current_template_name)

public:
    // templates_file: where the store keeps its file; empty for the user's own file.
    explicit MainApp(const QVariantMap& user, const QString& templates_file = {});
    ~MainApp() override;

    // --- the factory ---
    QWidget* create_widget_from_data(Record& widget_data) override;
    static void correct_dark_colors(Record& data, const QString& default_color);

    // --- creating from the menu ---
    QWidget* create_postit() override;
    QWidget* create_todo() override;
    QWidget* create_reminder() override;
    QWidget* create_calendar() override;
    QWidget* create_prompter() override;
    QWidget* create_chat_ai() override;
    QWidget* create_translator() override;
    QWidget* create_tictactoe() override;
    QWidget* create_memory() override;
    // The common path of the operations above; tests create their own types with it.
    QWidget* create_from_menu(const QString& type, Record data);

    QString save_widget_data(const QString& type, const Record& data);
    void update_widget_data(const QString& widget_id, const Record& data) override;

    void on_widget_closed(const QString& widget_id, const QString& close_reason) override;
    bool remove_widget_by_id(const QString& widget_id);
    void clear_screen() override;
    void load_widgets_from_data(const Record& records);
    void on_template_changed(const QString& template_id, const QString& template_name,
                             const QString& old_template_id) override;
    void collapse_all_widgets() override;
    void expand_all_widgets() override;
    void show_contacts_window() override;

    // --- the store, seen from the controller ---
    QString current_template_name() const override;
    QStringList list_templates() const override;
    bool add_widget_to_template(const QString& tmpl, const QString& widget_id,
                                const Record& widget_data) override;
    bool remove_widget_from_template(const QString& tmpl, const QString& widget_id) override;
    bool remove_widget_from_data(const QString& widget_id) override;
    bool save_templates() override;
    void save_current_template();
    void save_menu_position(const QString& position, const QRect& geometry) override;
    std::pair<std::optional<QString>, std::optional<QRect>> load_menu_position();

    // --- what widgets read ---
    WidgetRegistry& widget_registry() override { return widgets; }
    bool is_closing() const override { return closing; }
    bool is_hiding_phase() const override { return hiding_phase_ > 0; }
    QVariantMap user_record() const override { return user; }

    // Whether the widget is a tool widget (hidden, not closed, by a switch).
    bool is_tool_widget(QWidget* widget) const;
    // The registry type of a live widget, from its class.
    QString type_of(QWidget* widget) const;
    // Runs every pending deferred save now, so that quitting loses no edit.
    void flush_pending_saves();
    // The controller's close handling, also run by "Exit".
    void prepare_shutdown() override;

    FloatingMenu* floating_menu() const { return floating_menu_; }
    TemplateStore& store() const;

    QVariantMap user;
    WidgetRegistry widgets;
    QString current_template_id = QStringLiteral("basic");
    bool closing = false;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void load_initial_widgets();
    void shake(QWidget* widget);
    QString user_key() const;
    QWidget* build(const WidgetType& type, Record& data, bool from_menu);

    // Large templates are built a batch at a time from the event loop, nearest first.
    void build_pending(int generation);
    void show_as_loaded(QWidget* widget);

    FloatingMenu* floating_menu_ = nullptr;
    int hiding_phase_ = 0;
    std::vector<Record> pending_records_;
    std::size_t pending_next_ = 0;
    int load_generation_ = 0;
};
