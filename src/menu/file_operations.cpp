// The File menu's import, save and save as, and the Manage submenu's backup, restore and reset.
#include "menu/floating_menu.h"

#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/ids.h"
#include "menu/file_writer.h"
#include "menu/json_file.h"
#include "menu/menu_host.h"
#include "menu/template_tab.h"
#include "platform/desktop.h"
#include "platform/prompts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRandomGenerator>
#include <filesystem>
#include <set>
#include <system_error>

namespace {

const QString kFilter = QStringLiteral("JSON Files (*.json);;All Files (*)");

QString time_stamp() {
    return app_clock().now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

// "my_work_notes" -> "My Work Notes".
QString name_from_id(const QString& id) {
    QStringList words = QString(id).replace(QLatin1Char('_'), QLatin1Char(' ')).split(' ');
    for (QString& word : words)
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

int widget_count(const Record& tmpl) {
    return tmpl.is_object() && tmpl.contains("widgets") && tmpl["widgets"].is_array()
               ? static_cast<int>(tmpl["widgets"].size())
               : 0;
}

// The (id, value) pairs a file offers: a templates map, the same under "templates", or an
// array of template records. False for any other shape.
bool templates_in(Record& parsed, std::vector<std::pair<std::string, Record>>& out,
                  bool nested = false) {
    if (parsed.is_object()) {
        if (!nested && parsed.contains("templates"))
            return templates_in(parsed["templates"], out, true);
        // Moved, not copied: a big import must not be held twice.
        for (auto& [id, value] : parsed.items())
            out.emplace_back(id, std::move(value));
        return true;
    }
    if (parsed.is_array()) {
        int position = 0;
        for (auto& value : parsed) {
            ++position;
            std::string id;
            if (value.is_object() && value.contains("id") && value["id"].is_string())
                id = value["id"].get<std::string>();
            if (id.empty())
                id = "imported_template_" + std::to_string(position);
            out.emplace_back(std::move(id), std::move(value));
        }
        return true;
    }
    return false;
}

// Gives every widget record of these templates an id no other record has: the records of
// `taken` first, then the earlier imported records.
void renew_colliding_ids(Record& templates, const std::set<std::string>& imported,
                         std::set<QString> taken) {
    for (const auto& [id, tmpl] : templates.items()) {
        if (imported.count(id) || !tmpl.is_object() || !tmpl.contains("widgets") ||
            !tmpl["widgets"].is_array())
            continue;
        for (const auto& widget : tmpl["widgets"])
            if (widget.is_object() && !rec::id_of(widget).isEmpty())
                taken.insert(rec::id_of(widget));
    }
    for (auto& [id, tmpl] : templates.items()) {
        if (!imported.count(id) || !tmpl.is_object() || !tmpl["widgets"].is_array())
            continue;
        for (auto& widget : tmpl["widgets"]) {
            if (!widget.is_object())
                continue;
            const QString widget_id = rec::id_of(widget);
            if (widget_id.isEmpty())
                continue;
            if (!taken.count(widget_id)) {
                taken.insert(widget_id);
                continue;
            }
            const QString fresh = new_widget_id();
            console(QStringLiteral("🔁 Widget importado con ID repetido ") + widget_id +
                    QStringLiteral(" -> ") + fresh);
            if (widget.contains("id"))
                widget["id"] = rec::s(fresh);
            if (widget.contains("widget_id"))
                widget["widget_id"] = rec::s(fresh);
            taken.insert(fresh);
        }
    }
}

// Copies a file's bytes with the atomic writer and then gives the copy the original's
// modification time.
bool copy_keeping_time(const QString& from, const QString& to, QString* error) {
    const QFileInfo info(from);
    if (!info.isFile()) {
        *error = QStringLiteral("Not a regular file: ") + from;
        return false;
    }
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = source.errorString();
        return false;
    }
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError) {
        *error = source.errorString();
        return false;
    }
    std::error_code code;
    const auto modified = std::filesystem::last_write_time(from.toStdString(), code);
    if (!write_file_atomically(to, std::string(bytes.constData(), size_t(bytes.size())), error))
        return false;
    // To the nanosecond where the file system keeps it.
    if (!code)
        std::filesystem::last_write_time(to.toStdString(), modified, code);
    if (code)
        console(QStringLiteral("⚠️ No se pudo conservar la fecha de modificación: ") +
                QString::fromStdString(code.message()));
    return true;
}

// The templates file's path with ".json" replaced by "_auto_backup_<time>.json", with a
// counter when a backup of the same second exists.
QString auto_backup_path(const QString& templates_file) {
    QString base = templates_file;
    if (base.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        base.chop(5);
    base += QStringLiteral("_auto_backup_") + time_stamp();
    QString path = base + QStringLiteral(".json");
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = base + QStringLiteral("_") + QString::number(n) + QStringLiteral(".json");
    return path;
}

} // namespace

void FloatingMenu::report_write_failure(const QString& error) {
    show_notification(QStringLiteral("Error guardando templates"), QStringLiteral("error"));
    prompts().critical(this, QStringLiteral("Save Error"),
                       QStringLiteral("Error saving templates:\n") + error);
}

void FloatingMenu::flush_pending_saves() {
    if (host_app)
        host_app->flush_pending_saves();
}

// --- import ---

void FloatingMenu::_import_data() {
    const QString path = prompts().get_open_file_name(this, QStringLiteral("Import Templates"),
                                                      QDir::currentPath(), kFilter);
    if (path.isEmpty())
        return;
    const QString title = QStringLiteral("Import Error");
    try {
        Record parsed;
        QString error;
        switch (read_json_file_limited(path, parsed, &error)) {
        case JsonFileStatus::ok:
            break;
        case JsonFileStatus::invalid:
            prompts().critical(this, title, QStringLiteral("Invalid JSON file:\n") + error);
            return;
        default:
            prompts().critical(this, title, QStringLiteral("Error importing templates:\n") + error);
            return;
        }
        std::vector<std::pair<std::string, Record>> offered;
        if (!templates_in(parsed, offered)) {
            prompts().critical(this, title,
                               QStringLiteral("Error importing templates:\nFormato JSON no "
                                              "reconocido"));
            return;
        }
        if (offered.empty()) {
            prompts().warning(this, title, QStringLiteral("No valid templates found in the file."));
            return;
        }

        Record validated = Record::object();
        for (auto& [id, value] : offered) {
            const QString qid = rec::q(id);
            if (!value.is_object()) {
                console(QStringLiteral("⚠️ Template ") + qid +
                        QStringLiteral(" ignorado - formato inválido"));
                continue;
            }
            if (!value.contains("name"))
                value["name"] = rec::s(name_from_id(qid));
            if (!value.contains("created"))
                value["created"] = rec::s(app_clock().now_iso());
            // A list of another kind could not hold widgets either.
            if (!value.contains("widgets") || !value["widgets"].is_array())
                value["widgets"] = Record::array();
            if (!value.contains("color"))
                value["color"] = rec::s(menu_colors().at(
                    QRandomGenerator::global()->bounded(int(menu_colors().size()))));
            validated[id] = std::move(value);
        }
        if (validated.empty()) {
            prompts().warning(this, title,
                              QStringLiteral("No valid template structures found in the file."));
            return;
        }
        const int t = static_cast<int>(validated.size());
        int w = 0;
        for (const auto& [id, tmpl] : validated.items())
            w += widget_count(tmpl);

        const Prompts::Choice choice = prompts().question_yes_no_cancel(
            this, QStringLiteral("Import Templates"),
            QStringLiteral("Found %1 template(s) with %2 widget(s).\n\nDo you want to:\n"
                           "• REPLACE all current templates? (Yes)\n"
                           "• MERGE with existing templates? (No)\n"
                           "• CANCEL the import? (Cancel)")
                .arg(t)
                .arg(w));
        if (choice == Prompts::Choice::cancel)
            return;

        // The latest edits reach the store first, so that no late save of a widget on screen
        // writes its old record over an imported one.
        flush_pending_saves();
        Record& data = store_->templates_data;
        std::set<std::string> imported;
        if (choice == Prompts::Choice::yes) {
            data = std::move(validated);
            for (const auto& [id, tmpl] : data.items())
                imported.insert(id);
        } else {
            for (auto& [id, tmpl] : validated.items()) {
                if (!data.contains(id)) {
                    data[id] = std::move(tmpl);
                    imported.insert(id);
                    continue;
                }
                const QString existing = rec::str(data[id], "name", rec::q(id));
                const QString incoming = rec::str(tmpl, "name");
                if (prompts().question(this, QStringLiteral("Template Exists"),
                                       QStringLiteral("Template '") + existing +
                                           QStringLiteral("' already exists.\n\nReplace with '") +
                                           incoming + QStringLiteral("'?"))) {
                    data[id] = std::move(tmpl);
                    imported.insert(id);
                } else {
                    console(QStringLiteral("⏭️  Template '") + existing +
                            QStringLiteral("' omitido"));
                }
            }
        }
        renew_colliding_ids(data, imported, {});
        store_->save_templates();
        show_current_template_after_import();

        QString message =
            QStringLiteral("Successfully imported %1 template(s)").arg(imported.size());
        if (w > 0)
            message += QStringLiteral(" with %1 widget(s)").arg(w);
        message += QStringLiteral(" from:\n") + QFileInfo(path).fileName();
        prompts().information(this, QStringLiteral("Import Successful"), message);
    } catch (const std::exception& e) {
        prompts().critical(this, title,
                           QStringLiteral("Error importing templates:\n") +
                               QString::fromUtf8(e.what()));
    }
}

void FloatingMenu::show_current_template_after_import() {
    const QString id = store_->current_template;
    Record& data = store_->templates_data;
    if (data.contains(rec::s(id))) {
        const Record& tmpl = data[rec::s(id)];
        store_->current_template_name = rec::str(tmpl, "name", store_->current_template_name);
        template_tab_->name_label()->setText(store_->current_template_name);
        _apply_template_settings(id);
        if (host_app)
            host_app->load_widgets_from_data(rec::has(tmpl, "widgets") ? tmpl["widgets"]
                                                                       : Record::array());
        return;
    }
    console(QStringLiteral("⚠️ Template actual '") + id +
            QStringLiteral("' no encontrado después de importar"));
    // Switch as deleting the template does: to "basic", else the first template.
    QString new_id = QStringLiteral("basic");
    if (!data.contains("basic"))
        new_id = data.empty() ? QString() : rec::q(data.begin().key());
    if (new_id.isEmpty()) {
        new_id = QStringLiteral("basic");
        data["basic"] = Record{{"name", "Default"},
                               {"created", rec::s(app_clock().now_iso())},
                               {"widgets", Record::array()}};
        store_->save_templates();
    }
    const QString new_name = rec::str(data[rec::s(new_id)], "name");
    store_->current_template = new_id;
    store_->current_template_name = new_name;
    template_tab_->name_label()->setText(new_name);
    template_tab_->update_close_button_visibility();
    _apply_template_settings(new_id);
    if (host_app)
        host_app->on_template_changed(new_id, new_name, id);
}

// --- save and save as ---

void FloatingMenu::_save() {
    flush_pending_saves();
    QString error;
    if (store_->save_and_wait(&error))
        prompts().information(this, QStringLiteral("Save Successful"),
                              QStringLiteral("Templates saved successfully to:\n") +
                                  QFileInfo(store_->templates_file()).absoluteFilePath());
    else
        prompts().critical(this, QStringLiteral("Save Error"),
                           QStringLiteral("Error saving templates:\n") + error);
}

void FloatingMenu::_save_as() {
    QString path = prompts().get_save_file_name(this, QStringLiteral("Save Templates As"),
                                                QStringLiteral("templates_backup.json"), kFilter);
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        path += QStringLiteral(".json");
    // An export holds the latest edits.
    flush_pending_saves();
    QString error;
    bool ok = false;
    try {
        ok = write_file_atomically(path, rec::dump(store_->templates_data), &error);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (ok)
        prompts().information(this, QStringLiteral("Save As Successful"),
                              QStringLiteral("Templates saved successfully to:\n") + path);
    else
        prompts().critical(this, QStringLiteral("Save As Error"),
                           QStringLiteral("Error saving templates:\n") + error);
}

// --- backup, restore and reset ---

void FloatingMenu::_backup_templates() {
    const QString path = prompts().get_save_file_name(
        this, QStringLiteral("Backup Templates"),
        QStringLiteral("templates_backup_") + time_stamp() + QStringLiteral(".json"), kFilter);
    if (path.isEmpty())
        return;
    flush_pending_saves();
    // The copy is taken from disk: the file must first hold what the store holds.
    QString error;
    const bool ok =
        store_->save_and_wait(&error) && copy_keeping_time(store_->templates_file(), path, &error);
    if (ok) {
        prompts().information(this, QStringLiteral("Backup Created"),
                              QStringLiteral("Templates backed up successfully to:\n") + path);
        return;
    }
    console(QStringLiteral("❌ Error creating backup: ") + error);
    prompts().critical(this, QStringLiteral("Backup Error"),
                       QStringLiteral("Failed to create backup: ") + error);
}

void FloatingMenu::_restore_templates() {
    const QString path = prompts().get_open_file_name(
        this, QStringLiteral("Select Backup File to Restore"), QString(), kFilter);
    if (path.isEmpty())
        return;
    Record parsed;
    QByteArray bytes;
    QString error;
    if (read_json_file_limited(path, parsed, &error, &bytes) == JsonFileStatus::ok) {
        // A backup is a templates file: an object of template records, at least one.
        bool valid = parsed.is_object() && !parsed.empty();
        if (valid)
            for (const auto& [id, tmpl] : parsed.items())
                valid = valid && tmpl.is_object();
        if (!valid)
            error = QStringLiteral("Invalid backup file format");
    }
    if (!error.isEmpty()) {
        prompts().critical(this, QStringLiteral("Invalid Backup File"),
                           QStringLiteral("The selected file is not a valid backup:\n\n") + error);
        return;
    }
    if (!prompts().question(this, QStringLiteral("Restore Templates"),
                            QStringLiteral("This will replace ALL current templates with the "
                                           "backup from:\n\n") +
                                path +
                                QStringLiteral("\n\n⚠️ Current templates will be lost!\n\n"
                                               "An auto-backup will be created before "
                                               "restoring.\n\nThe application will restart after "
                                               "restore.\n\nDo you want to continue?"),
                            false))
        return;

    auto fail = [this](const QString& message) {
        console(QStringLiteral("❌ Error restoring templates: ") + message);
        prompts().critical(this, QStringLiteral("Restore Error"),
                           QStringLiteral("Failed to restore templates: ") + message);
    };
    // The auto-backup holds the latest edits, and no write still queued can land after the
    // restored file.
    flush_pending_saves();
    if (!store_->save_and_wait(&error))
        return fail(error);
    const QString auto_backup = auto_backup_path(store_->templates_file());
    if (!copy_keeping_time(store_->templates_file(), auto_backup, &error))
        return fail(error);
    console(QStringLiteral("📦 Auto-backup created: ") + auto_backup);
    if (!store_->replace_file_and_stop_writing(bytes, &error))
        return fail(error);
    console(QStringLiteral("🗑️ Old templates file deleted"));
    prompts().information(this, QStringLiteral("Templates Restored"),
                          QStringLiteral("Templates restored successfully from:\n") + path +
                              QStringLiteral("\n\nAuto-backup created at:\n") + auto_backup +
                              QStringLiteral("\n\nThe application will now restart."));
    if (!restart_program())
        fail(QStringLiteral("the program could not restart itself; start it again to see the "
                            "restored templates"));
    quit_for_restart();
}

void FloatingMenu::_reset_templates() {
    if (!prompts().question(this, QStringLiteral("Reset Templates"),
                            QStringLiteral("This will delete ALL templates and create a new "
                                           "default template.\n\n⚠️ This action cannot be "
                                           "undone!\n\nThe application will restart after "
                                           "reset.\n\nDo you want to continue?"),
                            false))
        return;
    try {
        Record basic = Record::object();
        basic["name"] = "Default";
        basic["widgets"] = Record::array();
        basic["created"] =
            rec::s(app_clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        Record content = Record::object();
        content["basic"] = std::move(basic);
        const std::string text = rec::dump(content);

        flush_pending_saves();
        const QString file = store_->templates_file();
        const bool existed = QFileInfo::exists(file);
        QString error;
        if (!store_->replace_file_and_stop_writing(
                QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error))
            throw std::runtime_error(error.toStdString());
        if (existed)
            console(QStringLiteral("🗑️ Archivo anterior eliminado: ") + file);
        console(QStringLiteral("📄 Contenido: ") + rec::q(text));
        prompts().information(this, QStringLiteral("Templates Reset"),
                              QStringLiteral("Templates have been reset.\n\nThe application will "
                                             "now restart."));
        if (!restart_program())
            throw std::runtime_error("the program could not restart itself; start it again to "
                                     "see the new templates");
        quit_for_restart();
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        console(QStringLiteral("❌ Error resetting templates: ") + message);
        prompts().critical(this, QStringLiteral("Error"),
                           QStringLiteral("Failed to reset templates: ") + message);
        if (store_->writes_stopped())
            quit_for_restart();
    }
}

bool FloatingMenu::restart_program() {
    return desktop().restart_program();
}

void FloatingMenu::quit_for_restart() {
    // The shutdown's own save finds the store stopped: the new file stays as written.
    if (host_app)
        host_app->prepare_shutdown();
    QApplication::quit();
}
