/*
 * Decides from a JSON configuration whether a message is printed and how its line looks. The
 * constructor loads the switches once, so editing the file later does not affect a running logger.
 * The log_ shorthands fix the level and go through log, which asks format_line for the text and
 * prints it if there is one. The category decides whether a message appears; the level only
 * affects the symbol.
 */
#include "foundation/app_logger.h"

#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/record.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

AppLogger::AppLogger(const QString& config_path) {
    load_config(config_path);
}

// The configuration is read at the first call, and the path is settled then for the rest of the
// run.
AppLogger& AppLogger::instance() {
    static AppLogger logger(default_config_path());
    return logger;
}

QString AppLogger::default_config_path() {
    QString dir;
    // applicationDirPath needs an application object. Before one exists the path comes from the
    // /proc link, and section drops the last part: "/opt/app/prog" gives "/opt/app".
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2);
    return QDir(dir).filePath(QStringLiteral("config.json"));
}

// A category not listed here is off, so "widget_save" and "performance" stay silent under the
// defaults.
void AppLogger::use_defaults() {
    enabled_ = true;
    show_timestamp_ = true;
    categories_.clear();
    for (const char* name : {"system", "error", "debug", "widget_lifecycle", "sync"})
        categories_.insert(QString::fromLatin1(name), true);
}

// A missing file gives the defaults quietly; one that cannot be opened or parsed also prints a
// notice. The notice goes straight to console because instance() may still be constructing this
// logger.
void AppLogger::load_config(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        use_defaults();
        return;
    }
    Record root;
    QString error;
    if (!file.open(QIODevice::ReadOnly)) {
        use_defaults();
        console(QStringLiteral("⚠️ Error cargando config.json: ") + file.errorString());
        return;
    }
    if (!rec::parse(file.readAll(), root, &error)) {
        use_defaults();
        console(QStringLiteral("⚠️ Error cargando config.json: ") + error);
        return;
    }
    // A file that parses but has no "logging" object leaves logging on with no categories, so only
    // "error" messages appear. This differs from use_defaults.
    const Record logging =
        root.is_object() && root.contains("logging") && root["logging"].is_object()
            ? root["logging"]
            : Record::object();
    enabled_ = rec::boolean(logging, "enabled", true);
    show_timestamp_ = rec::boolean(logging, "show_timestamp", true);
    categories_.clear();
    // Only a JSON true switches a category on; 1 or "true" in quotes counts as off.
    if (logging.contains("categories") && logging["categories"].is_object())
        for (const auto& [name, value] : logging["categories"].items())
            categories_.insert(rec::q(name), value.is_boolean() && value.get<bool>());
}

std::optional<QString> AppLogger::format_line(const QString& message, const QString& category,
                                              const QString& level) const {
    if (!enabled_)
        return std::nullopt;
    // The "error" category needs no switch, but enabled_ still silences it. The ERROR level has no
    // such privilege in another category.
    if (category != QLatin1String("error") && !categories_.value(category, false))
        return std::nullopt;
    QString stamp;
    if (show_timestamp_)
        stamp = QLatin1Char('[') + app_clock().now().toString(QStringLiteral("HH:mm:ss")) +
                QStringLiteral("] ");
    QString symbol;
    // The first match wins, so a level of WARNING beats the "performance" category. With "sync"
    // on, "Saved" at level SUCCESS gives "[10:15:00] ✅ [SYNC] Saved".
    if (level == QLatin1String("ERROR") || category == QLatin1String("error"))
        symbol = QStringLiteral("❌");
    else if (level == QLatin1String("WARNING"))
        symbol = QStringLiteral("⚠️");
    else if (level == QLatin1String("SUCCESS") || category == QLatin1String("widget_save"))
        symbol = QStringLiteral("✅");
    else if (category == QLatin1String("performance"))
        symbol = QStringLiteral("⚡");
    else if (category == QLatin1String("debug"))
        symbol = QStringLiteral("🔍");
    else if (category == QLatin1String("widget_lifecycle"))
        symbol = QStringLiteral("🔄");
    else
        symbol = QStringLiteral("ℹ️");
    return stamp + symbol + QLatin1Char(' ') + QLatin1Char('[') + category.toUpper() +
           QStringLiteral("] ") + message;
}

void AppLogger::log(const QString& message, const QString& category, const QString& level) const {
    if (const auto line = format_line(message, category, level))
        console(*line);
}

void AppLogger::log_info(const QString& m, const QString& c) const {
    log(m, c, QStringLiteral("INFO"));
}
void AppLogger::log_error(const QString& m, const QString& c) const {
    log(m, c, QStringLiteral("ERROR"));
}
void AppLogger::log_warning(const QString& m, const QString& c) const {
    log(m, c, QStringLiteral("WARNING"));
}
void AppLogger::log_success(const QString& m, const QString& c) const {
    log(m, c, QStringLiteral("SUCCESS"));
}
void AppLogger::log_debug(const QString& m, const QString& c) const {
    log(m, c, QStringLiteral("DEBUG"));
}
