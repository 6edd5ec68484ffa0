#pragma once

#include "foundation/record.h"

#include <QRect>
#include <QString>

class QWidget;
class WidgetRegistry;

// What the floating menu needs of the controller above it. The controller implements it; the
// menu never includes the controller.
class MenuHost {
public:
    virtual ~MenuHost() = default;

    // The Toolbox and Games entries: build a widget of that type in the current template.
    virtual QWidget* create_postit() = 0;
    virtual QWidget* create_todo() = 0;
    virtual QWidget* create_reminder() = 0;
    virtual QWidget* create_calendar() = 0;
    virtual QWidget* create_prompter() = 0;
    virtual QWidget* create_chat_ai() = 0;
    virtual QWidget* create_translator() = 0;
    virtual QWidget* create_tictactoe() = 0;
    virtual QWidget* create_memory() = 0;

    // The live widgets, in creation order.
    virtual WidgetRegistry& widget_registry() = 0;
    // Closes the widgets on screen as a switch does (records stay).
    virtual void clear_screen() = 0;
    // Builds the widgets of the template now current.
    virtual void on_template_changed(const QString& template_id, const QString& template_name,
                                     const QString& old_template_id) = 0;
    // Clears the screen and builds these records of the current template again (after an import).
    virtual void load_widgets_from_data(const Record& records) = 0;
    // Runs every pending deferred save now (before the file operations read or replace data).
    virtual void flush_pending_saves() = 0;
    virtual void collapse_all_widgets() = 0;
    virtual void expand_all_widgets() = 0;
    virtual void show_contacts_window() = 0;
    // The close handling that runs before quitting (pending saves first).
    virtual void prepare_shutdown() = 0;
    virtual void save_menu_position(const QString& position, const QRect& geometry) = 0;
    // "Reopen Closed Widget": the widget the user closed last in this run, with its record.
    virtual void reopen_closed_widget() {}
    virtual bool has_closed_widgets() const { return false; }
};
