#pragma once

#include "app/record.h"
#include "menu/template_store.h"

#include <QColor>
#include <QRect>
#include <QWidget>
#include <memory>
#include <optional>

class MainApp;
class QLabel;

// The program's one permanent window. Owns the template store and offers its operations
// under their own names.
class FloatingMenu : public QWidget {
    Q_OBJECT
public:
    static const QStringList& menu_colors();

    // templates_file: empty for the signed-in user's (or the guest's) own file.
    FloatingMenu(MainApp* main_app, const QString& templates_file = {});
    ~FloatingMenu() override;

    TemplateStore& store() { return *store_; }

    // --- the store's operations ---
    Record load_templates() { return store_->load_templates(); }
    bool save_templates() { return store_->save_templates(); }
    bool save_templates(const Record& templates) { return store_->save_templates(templates); }
    std::pair<QString, QString> get_current_template() const {
        return store_->get_current_template();
    }
    void save_widget_to_template(const Record& record) { store_->save_widget_to_template(record); }
    void update_widget_in_template(const QString& widget_id, const Record& record) {
        store_->update_widget_in_template(widget_id, record);
    }
    bool remove_widget_from_template(const QString& widget_id) {
        return store_->remove_widget_from_template(widget_id);
    }
    bool remove_widget_from_data(const QString& widget_id) {
        return store_->remove_widget_from_data(widget_id);
    }
    void _apply_template_settings(const QString& template_id);
    void set_template(const QString& template_id);
    // Performs a switch to another template.
    void on_template_changed(const QString& template_id, const QString& template_name);

    // Places the menu at a stored position (or "top") without saving it again.
    void apply_menu_position(const std::optional<QString>& position,
                             const std::optional<QRect>& geometry);
    void ensure_topmost();

    QColor current_color;
    MainApp* main_app = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh_template_ui();

    std::unique_ptr<TemplateStore> store_;
    QLabel* template_label_ = nullptr;
};
