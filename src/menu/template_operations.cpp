// Creating, switching, renaming, cloning, cleaning and deleting templates.
#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/ids.h"
#include "menu/floating_menu.h"
#include "menu/menu_host.h"
#include "menu/template_tab.h"
#include "platform/prompts.h"
#include "widgets/base/base_widget.h"
#include "widgets/base/widget_registry.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QRandomGenerator>
#include <QTimer>

namespace {

// The returned reference points into tmpl, so what callers push or change through it lands in the
// template itself. A missing "widgets", or one that is not an array, is replaced by an empty array
// first, which spares callers their own check.
Record& widgets_of(Record& tmpl) {
    if (!rec::has(tmpl, "widgets") || !tmpl["widgets"].is_array())
        tmpl["widgets"] = Record::array();
    return tmpl["widgets"];
}

// Read-only counterpart of widgets_of: it adds nothing to the template and counts a missing or
// malformed list as 0. The number is that of the stored records, not of the widgets on screen.
int widget_count(const Record& tmpl) {
    return rec::has(tmpl, "widgets") && tmpl["widgets"].is_array()
               ? static_cast<int>(tmpl["widgets"].size())
               : 0;
}

const char* const kDeleteBoxStyle =
    "QMessageBox { background-color: #fefce8; border: 2px solid #f59e0b; border-radius: 12px; "
    "padding: 10px; }"
    "QMessageBox QLabel { color: #92400e; font-size: 14px; font-weight: 500; "
    "background: transparent; }"
    "QMessageBox QPushButton { background-color: #f59e0b; color: white; border: none; "
    "padding: 10px 20px; border-radius: 8px; font-weight: 600; font-size: 14px; "
    "min-width: 100px; margin: 5px; }"
    "QMessageBox QPushButton:hover { background-color: #d97706; }"
    "QMessageBox QPushButton:pressed { background-color: #b45309; }"
    "QMessageBox QPushButton:focus { outline: 2px solid #fbbf24; }";

// Looks relative to the current working directory and takes the first name that both exists and
// decodes; a file that exists but can't be read is passed over. The aspect ratio is kept, so a
// 96x48 picture becomes 48x24. A null pixmap means none was usable.
QPixmap warning_picture() {
    for (const char* name : {"img/warning.png", "img/warning.jpg", "img/warning.jpeg",
                             "warning.png", "../img/warning.png"}) {
        const QString path = QDir::current().filePath(QString::fromLatin1(name));
        if (!QFileInfo::exists(path))
            continue;
        const QImage image = QImageReader(path).read();
        if (!image.isNull())
            return QPixmap::fromImage(
                image.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    return {};
}

} // namespace

// --- the floating menu's operations ---

QString FloatingMenu::make_template_id(const QString& name, const Record& templates) {
    // The suffix is added to the base each time, not to the last attempt: "My Notes" gives
    // my_notes, then my_notes_1, then my_notes_2 while the earlier ones are taken. Spaces are the
    // only characters replaced.
    const QString base = name.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
    QString id = base;
    for (int n = 1; templates.contains(rec::s(id)); ++n)
        id = base + QStringLiteral("_") + QString::number(n);
    return id;
}

void FloatingMenu::set_template(const QString& template_id) {
    template_tab_->set_template(template_id);
}

void FloatingMenu::refresh_template_ui() {
    template_tab_->name_label()->setText(store_->current_template_name);
    template_tab_->update_close_button_visibility();
}

int FloatingMenu::write_widgets_into(const QString& template_id) {
    const std::string key = rec::s(template_id);
    if (!host_app || !store_->templates_data.contains(key))
        return 0;
    Record& list = widgets_of(store_->templates_data[key]);
    int handled = 0;
    for (const QString& wid : host_app->widget_registry().ids()) {
        auto* base = qobject_cast<BaseWidget*>(host_app->widget_registry().value(wid));
        if (!base)
            continue;
        // A tool widget hidden here belongs to its own template: written into this one too, a
        // kept type (the calendar) would show up here as a second copy after the next start.
        if (!base->owner_template.isEmpty() && base->owner_template != template_id)
            continue;
        Record record = base->get_widget_data();
        // The common record names the widget only under "widget_id": without "id" it would
        // be appended again at every switch.
        if (rec::str(record, "id").isEmpty()) {
            Record with_id = Record{{"id", rec::s(wid)}};
            for (auto& [key, value] : record.items())
                if (key != "id")
                    with_id[key] = std::move(value);
            record = std::move(with_id);
        }
        bool replaced = false;
        for (auto& r : list)
            if (r.is_object() && rec::matches_id_or_alias(r, wid)) {
                r = record;
                replaced = true;
                break;
            }
        if (!replaced)
            list.push_back(std::move(record));
        ++handled;
    }
    return handled;
}

void FloatingMenu::on_template_changed(const QString& template_id, const QString& template_name) {
    if (template_id == store_->current_template)
        return;
    const QString old_id = store_->current_template;
    store_->current_template = template_id;
    store_->current_template_name = template_name;
    refresh_timer_->start();
    template_tab_->name_label()->setText(template_name);
    template_tab_->update_close_button_visibility();

    if (write_widgets_into(old_id) > 0)
        store_->save_templates();
    if (host_app)
        host_app->clear_screen();
    _apply_template_settings(template_id);
    if (host_app)
        host_app->on_template_changed(template_id, template_name, old_id);
}

void FloatingMenu::_create_new_template() {
    QString name;
    if (!prompts().get_text(this, QStringLiteral("New Template"), QStringLiteral("Template name:"),
                            QString(), &name) ||
        name.isEmpty())
        return;
    const QString id = make_template_id(name, store_->templates_data);
    // bounded(n) yields 0 to n - 1, so the index fits the list: with 6 colours it is 0 to 5.
    const QString color = menu_colors().at(
        QRandomGenerator::global()->bounded(static_cast<int>(menu_colors().size())));
    store_->templates_data[rec::s(id)] = Record{{"name", rec::s(name)},
                                                {"created", rec::s(app_clock().now_iso())},
                                                {"widgets", Record::array()},
                                                {"color", rec::s(color)}};
    // The template is stored and saved before set_template makes it current, so the switch finds
    // its record in place.
    store_->save_templates();
    set_template(id);
    MessageBoxSpec box;
    box.title = QStringLiteral("Success");
    box.text = QStringLiteral("Template '") + name + QStringLiteral("' created successfully!");
    prompts().message_box(this, box);
}

void FloatingMenu::delete_current_template() {
    const QString id = store_->current_template;
    const QString name = store_->current_template_name;
    if (id == QLatin1String("basic")) {
        show_notification(QStringLiteral("Cannot delete the Default template"),
                          QStringLiteral("warning"));
        return;
    }
    const std::string key = rec::s(id);
    const int count =
        store_->templates_data.contains(key) ? widget_count(store_->templates_data[key]) : 0;

    MessageBoxSpec box;
    box.icon = MessageBoxSpec::Icon::warning;
    box.icon_pixmap = warning_picture();
    if (box.icon_pixmap.isNull())
        console(QStringLiteral("⚠️ Using system warning icon"));
    box.title = QStringLiteral("Confirm Deletion");
    box.text = QStringLiteral("Are you sure you want to delete the template '") + name +
               QStringLiteral("'?\n\nAll widgets (") + QString::number(count) +
               QStringLiteral(") will be lost and this action cannot be undone.");
    box.yes_no = true;
    box.yes_text = QStringLiteral("Delete");
    box.no_text = QStringLiteral("Cancel");
    box.default_yes = false;
    box.style_sheet = QString::fromLatin1(kDeleteBoxStyle);
    box.rounded = true;
    if (!prompts().message_box(this, box))
        return;

    try {
        if (host_app && store_->templates_data.contains(key)) {
            for (const auto& r : widgets_of(store_->templates_data[key])) {
                if (!r.is_object())
                    continue;
                QWidget* widget = host_app->widget_registry().value(rec::str(r, "id"));
                if (!widget)
                    continue;
                if (auto* base = qobject_cast<BaseWidget*>(widget))
                    base->mark_system_close();
                widget->close();
            }
        }
        store_->templates_data.erase(key);

        QString new_id;
        if (store_->templates_data.contains("basic"))
            new_id = QStringLiteral("basic");
        else if (!store_->templates_data.empty())
            new_id = rec::q(store_->templates_data.begin().key());
        else {
            new_id = QStringLiteral("basic");
            store_->templates_data["basic"] = Record{{"name", "Default"},
                                                     {"created", rec::s(app_clock().now_iso())},
                                                     {"widgets", Record::array()}};
        }
        const QString new_name = rec::str(store_->templates_data[rec::s(new_id)], "name");
        store_->current_template = new_id;
        store_->current_template_name = new_name;
        template_tab_->name_label()->setText(new_name);
        template_tab_->update_close_button_visibility();
        _apply_template_settings(new_id);
        if (host_app)
            host_app->on_template_changed(new_id, new_name, id);
        store_->save_templates();
        show_notification(QStringLiteral("Template '") + name + QStringLiteral("' eliminado"),
                          QStringLiteral("success"));
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error eliminando template: ") + QString::fromUtf8(e.what()));
        show_notification(QStringLiteral("Error eliminando template"), QStringLiteral("error"));
    }
}

// --- the tab's operations ---

void TemplateTab::rename_current_template() {
    // Only the display name changes. The id stays the key in the store, so a template "work"
    // renamed to " Office " is still found under "work" and shown as "Office". A name of nothing
    // but blanks leaves everything as it was.
    QString text;
    const auto [id, name] = menu_->get_current_template();
    if (!prompts().get_text(this, QStringLiteral("Rename Template"),
                            QStringLiteral("Enter new template name:"), name, &text))
        return;
    const QString trimmed = text.trimmed();
    const std::string key = rec::s(id);
    if (trimmed.isEmpty() || !menu_->store().templates_data.contains(key))
        return;
    // The name is held in the record, the label and current_template_name; all three must change
    // together, or the tab and later messages would show the old one.
    menu_->store().templates_data[key]["name"] = rec::s(trimmed);
    name_label_->setText(trimmed);
    menu_->store().current_template_name = trimmed;
    menu_->save_templates();
}

void TemplateTab::clone_current_template() {
    TemplateStore& store = menu_->store();
    const auto [source_id, source_name] = menu_->get_current_template();
    const std::string source_key = rec::s(source_id);
    if (!store.templates_data.contains(source_key))
        return;
    const QString new_id = new_widget_id().left(8);
    const QString new_name = QStringLiteral("Copy of ") + source_name;

    // A full copy, so the new name, date and ids set below don't reach the source template.
    Record clone = store.templates_data[source_key];
    clone["name"] = rec::s(new_name);
    clone["created"] = rec::s(app_clock().now_iso());
    Record& records = widgets_of(clone);
    for (auto& r : records) {
        if (!r.is_object())
            continue;
        // Each copied record needs its own id: remove_widget_from_data searches all templates by
        // id, so a shared one would remove the record from source and copy alike.
        const std::string fresh = rec::s(new_widget_id());
        r["id"] = fresh;
        // Keeping the old alias would let closing the original delete the copy's records.
        if (r.contains("widget_id"))
            r["widget_id"] = fresh;
    }
    // Counted before the move in the next statement, since records refers to the inside of clone.
    const int copied = static_cast<int>(records.size());
    store.templates_data[rec::s(new_id)] = std::move(clone);
    menu_->save_templates();

    if (menu_->write_widgets_into(source_id) > 0)
        menu_->save_templates();
    set_template(new_id);

    MessageBoxSpec box;
    box.title = QStringLiteral("Template Cloned");
    box.text = QStringLiteral("Template '") + source_name +
               QStringLiteral("' has been cloned as '") + new_name + QStringLiteral("'.\n\n") +
               QString::number(copied) + QStringLiteral(" widgets were copied.");
    prompts().message_box(this, box);
}

void TemplateTab::clean_current_template() {
    TemplateStore& store = menu_->store();
    const auto [id, name] = menu_->get_current_template();
    const std::string key = rec::s(id);
    if (!store.templates_data.contains(key))
        return;
    const int count = widget_count(store.templates_data[key]);
    MessageBoxSpec box;
    if (count == 0) {
        box.title = QStringLiteral("Template Already Clean");
        box.text =
            QStringLiteral("Template '") + name + QStringLiteral("' has no widgets to clean.");
        prompts().message_box(this, box);
        return;
    }
    box.icon = MessageBoxSpec::Icon::question;
    box.title = QStringLiteral("Clean Template");
    box.text = QStringLiteral("Are you sure you want to remove ALL ") + QString::number(count) +
               QStringLiteral(" widget(s) from template '") + name +
               QStringLiteral("'?\n\nThis action cannot be undone.");
    box.yes_no = true;
    box.default_yes = false;
    if (!prompts().message_box(this, box))
        return;
    if (menu_->host_app)
        menu_->host_app->clear_screen();
    store.templates_data[key]["widgets"] = Record::array();
    menu_->save_templates();
}
