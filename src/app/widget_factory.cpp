/*
 * Keeps one process-wide list of widget types, unique by type name, and searches it in order of
 * registration, so the earliest match on a name or alias wins.
 */
#include "app/widget_factory.h"

std::vector<WidgetType>& WidgetFactory::table() {
    static std::vector<WidgetType> types;
    return types;
}

void WidgetFactory::register_type(const WidgetType& type) {
    unregister_type(type.type);
    table().push_back(type);
}

void WidgetFactory::unregister_type(const QString& type) {
    auto& t = table();
    std::erase_if(t, [&](const WidgetType& entry) { return entry.type == type; });
}

// The result points into the table's vector, so a later registration or removal can invalidate it.
const WidgetType* WidgetFactory::find(const QString& type) {
    for (const WidgetType& entry : table())
        if (entry.type == type || entry.aliases.contains(type))
            return &entry;
    return nullptr;
}

const WidgetType* WidgetFactory::find_by_class(const QString& class_name) {
    for (const WidgetType& entry : table())
        if (entry.class_name == class_name)
            return &entry;
    return nullptr;
}
