#pragma once

#include <QHash>
#include <QString>
#include <optional>

// Console logger with categories switched in "config.json" beside the program.
class AppLogger {
public:
    // Reads the configuration at config_path (see load_config).
    explicit AppLogger(const QString& config_path);

    // The process-wide logger, reading "config.json" in the program's own directory.
    static AppLogger& instance();
    static QString default_config_path();

    void log(const QString& message, const QString& category = QStringLiteral("system"),
             const QString& level = QStringLiteral("INFO")) const;
    void log_info(const QString& message, const QString& category = QStringLiteral("system")) const;
    void log_error(const QString& message, const QString& category = QStringLiteral("error")) const;
    void log_warning(const QString& message,
                     const QString& category = QStringLiteral("system")) const;
    void log_success(const QString& message,
                     const QString& category = QStringLiteral("system")) const;
    void log_debug(const QString& message, const QString& category = QStringLiteral("debug")) const;

    // The line log() would write, or nothing when the configuration silences it.
    std::optional<QString> format_line(const QString& message, const QString& category,
                                       const QString& level) const;

private:
    void load_config(const QString& path);
    void use_defaults();

    bool enabled_ = true;
    bool show_timestamp_ = true;
    QHash<QString, bool> categories_;
};

// Shorthands for the process-wide logger.
inline AppLogger& app_logger() {
    return AppLogger::instance();
}
