/*
 * Stores update and close requests in call order and counts quits and reopens, while the public
 * flags and names are what a widget reads back. A test sets closing, hiding or restoring before it
 * acts, then looks at the lists. Nothing is carried out, so a closed widget stays in the registry
 * unless its own code removes it.
 */
#pragma once

#include "widgets/base/widget_host.h"
#include "widgets/base/widget_registry.h"

#include <QList>
#include <QPair>

// A controller stand-in that records what widgets ask of it.
class FakeHost : public WidgetHost {
public:
    QList<QPair<QString, Record>> updates;
    QList<QPair<QString, QString>> closes;
    WidgetRegistry registry;
    QStringList templates{QStringLiteral("Default")};
    QString current = QStringLiteral("Default");
    bool closing = false;
    bool hiding = false;
    bool restoring = false;
    int quits = 0;
    int reopens = 0;

    void update_widget_data(const QString& id, const Record& data) override {
        updates.append({id, data});
    }
    // No widget is built here; callers get null.
    QWidget* create_widget_from_data(Record&) override { return nullptr; }
    void on_widget_closed(const QString& id, const QString& reason) override {
        closes.append({id, reason});
    }
    // A live reference: what a widget removes here, the test sees in registry.
    WidgetRegistry& widget_registry() override { return registry; }
    QString current_template_name() const override { return current; }
    QStringList list_templates() const override { return templates; }
    bool add_widget_to_template(const QString&, const QString&, const Record&) override {
        return true;
    }
    bool remove_widget_from_template(const QString&, const QString&) override { return true; }
    // Reports that nothing was removed, unlike the template calls above, which report success.
    bool remove_widget_from_data(const QString&) override { return false; }
    bool save_templates() override { return true; }
    bool is_closing() const override { return closing; }
    bool is_hiding_phase() const override { return hiding; }
    bool is_restoring_widgets() const override { return restoring; }
    QVariantMap user_record() const override { return {}; }
    void quit_program() override { ++quits; }
    void reopen_closed_widget() override { ++reopens; }
};
