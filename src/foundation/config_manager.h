#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// Hands out the profile's settings stores; the organisation changes with --profile.
class ConfigManager {
public:
    static ConfigManager& instance();

    void set_profile(const QString& name);
    std::unique_ptr<QSettings>
    get_settings(const QString& application = QStringLiteral("UserSession")) const;
    QString get_organization() const { return organization_; }
    QString get_application() const { return QStringLiteral("UserSession"); }

    // Back to the default profile (tests only).
    void reset() { organization_ = QStringLiteral("Quorvel"); }

private:
    ConfigManager() = default;
    QString organization_ = QStringLiteral("Quorvel");
};

std::unique_ptr<QSettings> get_settings(const QString& application = QStringLiteral("UserSession"));

// The menu position store is shared by every profile.
std::unique_ptr<QSettings> menu_position_settings();
