#include "net/contacts_manager.h"

#include "foundation/app_logger.h"
#include "foundation/clock.h"
#include "foundation/config_manager.h"
#include "foundation/console.h"
#include "foundation/ids.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString text_of(const Record& value) {
    if (value.is_string())
        return rec::q(value.get<std::string>());
    if (value.is_null())
        return {};
    return rec::q(value.dump());
}

} // namespace

ContactsManager::ContactsManager(const QVariantMap& user, const QString& folder, QObject* parent)
    : QObject(parent) {
    const QVariant id = user.value(QStringLiteral("id"));
    user_id_ = id.isNull() ? QString() : id.toString();
    if (user_id_.isEmpty())
        user_id_ = get_settings()->value(QStringLiteral("user_id")).toString();

    QString file_id = user_id_;
    if (!file_id.isEmpty() && !is_safe_file_id(file_id)) {
        console(QStringLiteral("⚠️ ID de usuario no válido para un nombre de archivo; se usa "
                               "contacts.json"));
        file_id.clear();
    }
    const QString name = file_id.isEmpty()
                             ? QStringLiteral("contacts.json")
                             : QStringLiteral("contacts_") + file_id + QStringLiteral(".json");
    file_path_ = QDir(folder.isEmpty() ? QDir::currentPath() : folder).filePath(name);
    // A list kept in the working folder by an earlier version comes along once, so that the
    // contacts do not depend on where the program was started from.
    const QString in_working_folder = QDir::current().filePath(name);
    if (!folder.isEmpty() && !QFile::exists(file_path_) && QFile::exists(in_working_folder) &&
        QFileInfo(in_working_folder).absoluteFilePath() !=
            QFileInfo(file_path_).absoluteFilePath()) {
        QDir().mkpath(QFileInfo(file_path_).absolutePath());
        if (QFile::copy(in_working_folder, file_path_))
            console(QStringLiteral("👥 Contactos copiados de ") + in_working_folder);
    }
    load();
}

QString ContactsManager::id_text(const Record& contact) {
    return rec::has(contact, "id") ? text_of(contact["id"]) : QString();
}

void ContactsManager::load() {
    contacts_ = Record::array();
    QFile file(file_path_);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        file_unreadable_ = true;
        app_logger().log_error(QStringLiteral("Error cargando contactos: ") + file.errorString());
        return;
    }
    Record data;
    QString error;
    if (!rec::parse(file.readAll(), data, &error)) {
        file_unreadable_ = true;
        app_logger().log_error(QStringLiteral("Error cargando contactos: ") + error);
        return;
    }
    if (!data.is_object() || (rec::has(data, "contacts") && !data["contacts"].is_array())) {
        file_unreadable_ = true;
        app_logger().log_error(QStringLiteral("Error cargando contactos: formato no válido"));
        return;
    }
    if (rec::has(data, "contacts"))
        contacts_ = data["contacts"];
}

void ContactsManager::move_unreadable_file_aside() {
    if (!file_unreadable_)
        return;
    file_unreadable_ = false;
    if (!QFile::exists(file_path_))
        return;
    const QString aside = file_path_ + QStringLiteral(".corrupt-") +
                          app_clock().now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    if (QFile::rename(file_path_, aside))
        console(QStringLiteral("⚠️ Archivo de contactos ilegible guardado como: ") + aside);
    else
        console(QStringLiteral("❌ Error guardando contactos: no se pudo apartar ") + file_path_);
}

void ContactsManager::save() {
    try {
        move_unreadable_file_aside();
        Record data = Record::object();
        data["contacts"] = contacts_;
        const std::string text = rec::dump(data, 4);
        QSaveFile file(file_path_);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit()) {
            app_logger().log_error(QStringLiteral("Error guardando contactos: ") +
                                   file.errorString());
            return;
        }
    } catch (const std::exception& e) {
        app_logger().log_error(QStringLiteral("Error guardando contactos: ") +
                               QString::fromUtf8(e.what()));
    }
}

std::pair<bool, QString> ContactsManager::add_contact(const Record& user) {
    const QString id = user.is_object() ? id_text(user) : QString();
    const QString email = rec::str(user, "email");
    if (id.isEmpty() || email.isEmpty())
        return {false, QStringLiteral("Invalid user data")};
    for (const Record& contact : contacts_)
        if (id_text(contact) == id || rec::str(contact, "email") == email)
            return {false, QStringLiteral("Contact already exists")};
    if (!user_id_.isEmpty() && id == user_id_)
        return {false, QStringLiteral("Cannot add yourself as a contact")};

    Record contact = Record::object();
    contact["id"] = user["id"];
    contact["email"] = rec::s(email);
    contact["nombre"] = rec::s(rec::str(user, "nombre"));
    contacts_.push_back(std::move(contact));
    save();
    emit contacts_changed();
    return {true, QStringLiteral("Contact added successfully")};
}

bool ContactsManager::remove_contact(const QString& id) {
    const std::size_t before = contacts_.size();
    Record kept = Record::array();
    for (const Record& contact : contacts_)
        if (id_text(contact) != id)
            kept.push_back(contact);
    if (kept.size() == before)
        return false;
    contacts_ = std::move(kept);
    save();
    emit contacts_changed();
    return true;
}
