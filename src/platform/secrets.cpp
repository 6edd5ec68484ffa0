/*
 * Gives out one process-wide secret store and keeps the current session token in memory. secrets()
 * returns the store set by set_secrets(), or else the in-memory one.
 */
#include "platform/secrets.h"

#include "foundation/config_manager.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

namespace {

QHash<QString, QString>& memory() {
    // Shared by all MemorySecrets objects, which hold no values of their own.
    static QHash<QString, QString> values;
    return values;
}

Secrets* g_secrets = nullptr;
QString g_token;

} // namespace

void MemorySecrets::read(const QString& name, QObject* context,
                         std::function<void(const QString&)> done) {
    // Looked up now and delivered later, so a write in between is not seen. An unknown name yields
    // an empty string.
    const QString value = memory().value(name);
    QPointer<QObject> guard(context);
    QTimer::singleShot(0, context, [guard, done, value] {
        if (guard && done)
            done(value);
    });
}

void MemorySecrets::write(const QString& name, const QString& value) {
    memory().insert(name, value);
}

void MemorySecrets::remove(const QString& name) {
    memory().remove(name);
}

Secrets& secrets() {
    static MemorySecrets fallback;
    return g_secrets ? *g_secrets : fallback;
}

void set_secrets(Secrets* replacement) {
    // Not owned: the store must outlive its use. Null brings back the fallback.
    g_secrets = replacement;
}

QString session_token_secret_name() {
    return ConfigManager::instance().get_organization() + QStringLiteral("/session_token");
}

QString current_session_token() {
    return g_token;
}
void set_current_session_token(const QString& token) {
    g_token = token;
}
