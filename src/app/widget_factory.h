#pragma once

#include "foundation/record.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class MainApp;
class QWidget;

// One widget type the controller can build: its names, its class and how it is built.
struct WidgetType {
    QString type;        // the record's "type"
    QStringList aliases; // also accepted, compared exactly
    QString class_name;  // the widget class, as the registry reports it
    bool tool = false;   // hidden instead of closed by a template switch
    bool one_per_template = false;
    QString label;         // named in the one-per-template message
    QString default_color; // corrects dark colours of records that have none
    // Builds the widget from a record (the factory's copy, already corrected and placed).
    std::function<QWidget*(Record& data, MainApp* app)> from_record;
    // Builds a widget for a new record made from the menu ("id", "type", "created" first).
    std::function<QWidget*(Record& data, MainApp* app)> from_menu;
};

// The table of widget types; it grows as the types are built.
class WidgetFactory {
public:
    static void register_type(const WidgetType& type);
    static void unregister_type(const QString& type);
    // By type or alias, case-sensitive.
    static const WidgetType* find(const QString& type);
    static const WidgetType* find_by_class(const QString& class_name);

private:
    static std::vector<WidgetType>& table();
};

// Registers every widget type that ships with the program.
void register_builtin_widget_types();
