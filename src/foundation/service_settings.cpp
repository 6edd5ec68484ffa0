/*
 * Collects the service URLs and keys from the environment, an INI file and built-in defaults, in
 * that order of preference. Each load opens the file and asks for every setting separately, so one
 * variable can override one setting while the others still come from the file. A separate test
 * tells whether a URL may be used for a service.
 */
#include "foundation/service_settings.h"

#include <QDir>
#include <QHostAddress>
#include <QSettings>
#include <QStandardPaths>

namespace {

QString value(QSettings& file, const char* key, const char* env, const QString& fallback) {
    // A variable that is set but empty counts as unset, so it cannot blank out a value from the
    // file.
    const QByteArray from_env = qgetenv(env);
    if (!from_env.isEmpty())
        return QString::fromUtf8(from_env);
    return file.value(QString::fromLatin1(key), fallback).toString();
}

} // namespace

QString ServiceSettings::config_file_path() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Quorvel/quorvel.conf"));
}

ServiceSettings ServiceSettings::load() {
    QSettings file(config_file_path(), QSettings::IniFormat);
    // Without other settings, the account, sync and web URLs point at this machine, which
    // is_allowed_service_url accepts over plain http.
    const QString local = QStringLiteral("http://127.0.0.1:8731");
    ServiceSettings s;
    s.account_url = value(file, "account_url", "QUORVEL_ACCOUNT_URL", local);
    s.sync_url = value(file, "sync_url", "QUORVEL_SYNC_URL", local);
    s.web_url = value(file, "web_url", "QUORVEL_WEB_URL", local + QStringLiteral("/site"));
    s.support_mail =
        value(file, "support_mail", "QUORVEL_SUPPORT_MAIL", QStringLiteral("support@localhost"));
    s.client_key = value(file, "client_key", "QUORVEL_CLIENT_KEY", {});
    s.team_key = value(file, "team_key", "QUORVEL_TEAM_KEY", {});
    s.ai_url = value(file, "ai_url", "QUORVEL_AI_URL", QStringLiteral("https://api.openai.com"));
    s.ai_key = value(file, "ai_key", "QUORVEL_AI_KEY", {});
    s.translate_url = value(file, "translate_url", "QUORVEL_TRANSLATE_URL",
                            QStringLiteral("https://api.mymemory.translated.net/get"));
    s.translate_email = value(file, "translate_email", "QUORVEL_TRANSLATE_EMAIL", {});
    s.speech_url = value(file, "speech_url", "QUORVEL_SPEECH_URL", {});
    s.speech_key = value(file, "speech_key", "QUORVEL_SPEECH_KEY", {});
    return s;
}

// Accepts https for any host, but http only for this machine, so that unencrypted traffic stays on
// it.
bool is_allowed_service_url(const QUrl& url) {
    if (!url.isValid())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
