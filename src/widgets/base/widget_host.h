#pragma once

#include "foundation/record.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

class ContactsManager;
class QWidget;
class SyncManager;
class WidgetRegistry;

// What a widget needs of its controller. The controller implements it; tests give widgets a
// fake host or a real controller over a temporary store.
class WidgetHost {
public:
    virtual ~WidgetHost() = default;

    // Lays data over the widget's full record and replaces it in the current template.
    virtual void update_widget_data(const QString& widget_id, const Record& data) = 0;
    // Builds and registers a widget; writes a fresh id into the record when it has none.
    virtual QWidget* create_widget_from_data(Record& widget_data) = 0;
    virtual void on_widget_closed(const QString& widget_id, const QString& close_reason) = 0;
    virtual WidgetRegistry& widget_registry() = 0;

    virtual QString current_template_name() const = 0;
    virtual QStringList list_templates() const = 0;
    virtual bool add_widget_to_template(const QString& tmpl, const QString& widget_id,
                                        const Record& widget_data) = 0;
    virtual bool remove_widget_from_template(const QString& tmpl, const QString& widget_id) = 0;
    // Removes the widget's records from every template in memory, without saving.
    virtual bool remove_widget_from_data(const QString& widget_id) = 0;
    virtual bool save_templates() = 0;

    // Set once the controller's close handling has run.
    virtual bool is_closing() const = 0;
    // True while the controller clears the screen or loads widgets.
    virtual bool is_hiding_phase() const = 0;
    // True from the start to the end of a template built a batch at a time.
    virtual bool is_restoring_widgets() const { return false; }
    virtual QVariantMap user_record() const = 0;
    // The signed-in user's contacts ({"id", "email", "nombre"} each), in list order. Empty until
    // the controller has a contacts manager.
    virtual Record contacts() const { return Record::array(); }
    // The sync client; none when sharing is not available.
    virtual SyncManager* sync_manager() const { return nullptr; }
    // The contacts manager the share dialog lists; none without one.
    virtual ContactsManager* contacts_manager() const { return nullptr; }
    // Shows the contacts window (the share dialog's "Manage / Add Contacts").
    virtual void show_contacts_window() {}
    // Quits the program the way the menu's "Exit" does (Ctrl+Q in any widget).
    virtual void quit_program() {}
    // Brings back the widget the user closed last in this run (Ctrl+Shift+T in any widget).
    virtual void reopen_closed_widget() {}
};
