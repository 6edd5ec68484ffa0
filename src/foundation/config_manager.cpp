/*
 * Opens settings stores under an organisation name that follows the profile. Each call makes a new
 * QSettings owned by the caller, and a store already handed out keeps its old organisation, so the
 * profile must be set first.
 */
#include "foundation/config_manager.h"

#include "foundation/console.h"

ConfigManager& ConfigManager::instance() {
    static ConfigManager manager;
    return manager;
}

void ConfigManager::set_profile(const QString& name) {
    // An empty name keeps the current organisation; "work" would give "Quorvel_work".
    if (name.isEmpty())
        return;
    organization_ = QStringLiteral("Quorvel_") + name;
    console(QStringLiteral("🔧 ConfigManager: Profile set to '") + name +
            QStringLiteral("'. Organization: '") + organization_ + QStringLiteral("'"));
}

std::unique_ptr<QSettings> ConfigManager::get_settings(const QString& application) const {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organization_,
                                       application);
}

std::unique_ptr<QSettings> get_settings(const QString& application) {
    return ConfigManager::instance().get_settings(application);
}

std::unique_ptr<QSettings> menu_position_settings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Quorvel"), QStringLiteral("ZadeRaViv"));
}
