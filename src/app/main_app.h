#pragma once

#include "foundation/record.h"
#include "menu/menu_host.h"
#include "net/sync_manager.h"
#include "net/contacts_window.h"
#include "widgets/base/widget_host.h"
#include "widgets/base/widget_registry.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

class BaseWidget;
class ContactsManager;
class FloatingMenu;
class TemplateStore;
struct WidgetType;

// The application controller: owns every live widget window, builds widgets from records
// and from the menu, and swaps them when the template changes. Never shown.
class MainApp : public QMainWindow, public WidgetHost, public MenuHost, public SyncOwner {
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
    void load_widgets_from_data(const Record& records) override;
    void on_template_changed(const QString& template_id, const QString& template_name,
                             const QString& old_template_id) override;
    void collapse_all_widgets() override;
    void expand_all_widgets() override;
    void show_contacts_window() override;
    // Creates the contacts manager of the signed-in user.
    void setup_contacts_manager();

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
    bool is_restoring_widgets() const override { return pending_next_ < pending_records_.size(); }
    QVariantMap user_record() const override { return user; }
    Record contacts() const override;
    ContactsManager* contacts_manager() const override { return contacts_manager_; }
    ContactsWindow* contacts_window() const { return contacts_window_; }

    // Whether the widget is a tool widget (hidden, not closed, by a switch).
    bool is_tool_widget(QWidget* widget) const;
    // The registry type of a live widget, from its class.
    QString type_of(QWidget* widget) const;
    // Runs every pending deferred save now, so that quitting loses no edit.
    void flush_pending_saves() override;
    // The controller's close handling, also run by "Exit".
    void prepare_shutdown() override;
    // Exit: pending saves, then the end of the event loop.
    void quit_program() override;

    // Widgets the user closed in this run come back newest first, with their records, into
    // the template now current.
    void reopen_closed_widget() override;
    bool has_closed_widgets() const override { return !closed_records_.empty(); }
    const std::vector<Record>& closed_records() const { return closed_records_; }

    // --- sharing (main_app_share.cpp) ---
    // Creates the sync client and wires its signals to the share handlers.
    void setup_sync_manager();
    SyncManager* sync_manager() const override { return sync_manager_; }
    void on_share_received(const Record& share);
    void on_share_updated(const Record& share);
    void on_share_revoked(qint64 share_id);
    QString sync_user_id() const override;
    bool create_received_copy(Record& widget_record, qint64 share_id,
                              const QString& permission) override;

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
    // create_widget_from_data, telling whether the widget was built by this call.
    QWidget* create_widget(Record& widget_data, bool* built);
    // A widget of the template being loaded, built from its stored record: nothing to save.
    QWidget* restore_widget(Record& widget_data);

    // Updates a stored copy of the share in place; true when one was found.
    bool update_stored_share_copy(qint64 share_id, const Record& share);
    void remember_closed(const QString& widget_id);
    // Large templates are built a batch at a time from the event loop, nearest first.
    void build_pending(int generation);
    void show_as_loaded(QWidget* widget);
    // A template's windows, rebuilt when it is shown again, come back in the order they lay
    // in: rebuilt in record order, an older note would cover the one the user had on top.
    void remember_stacking();
    void restore_stacking();

    FloatingMenu* floating_menu_ = nullptr;
    SyncManager* sync_manager_ = nullptr;
    ContactsManager* contacts_manager_ = nullptr;
    QPointer<ContactsWindow> contacts_window_;
    int hiding_phase_ = 0;
    std::vector<Record> closed_records_; // the last closed at the back
    std::vector<Record> pending_records_;
    std::size_t pending_next_ = 0;
    int load_generation_ = 0;
    QHash<QString, QStringList> stacking_; // per template: its windows' ids, back to front
};
