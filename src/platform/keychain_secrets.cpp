/*
 * Keeps secrets in the OS credential store through the keychain module's function table, with an
 * in-memory copy behind it. A write goes to both places, and a read asks the store first and turns
 * to memory when the store is absent or has no value. The lookup in store() is shared by read,
 * write and remove.
 */
#include "platform/keychain_secrets.h"

#include "foundation/console.h"
#include "platform/module_loader.h"
#include "platform/modules.h"

#include <QPointer>

namespace {

const QString kService = QStringLiteral("Quorvel");

// The credential store's calls; nullptr, as for a store that does not answer, when the module
// is missing.
const KeychainCalls* store() {
    // Runs once per process, so a missing module or a version mismatch is remembered as nullptr
    // and not tried again.
    static const KeychainCalls* calls = [] {
        const auto entry = reinterpret_cast<QuorvelKeychainEntry>(
            module_function(QStringLiteral("quorvel_keychain"), "quorvel_keychain_calls"));
        return entry ? entry(keychain_module_version) : nullptr;
    }();
    return calls;
}

void report_unstored() {
    console(QStringLiteral("⚠️ Almacén de credenciales no disponible; la sesión se "
                           "guarda solo en memoria"));
}

} // namespace

void KeychainSecrets::read(const QString& name, QObject* context,
                           std::function<void(const QString&)> done) {
    const KeychainCalls* calls = store();
    if (!calls) {
        fallback_.read(name, context, done);
        return;
    }
    QPointer<QObject> guard(context);
    calls->read(kService, name, context,
                [this, name, guard, context, done](bool found, const QString& value) {
                    // The answer may come after the context is gone, and done may refer to it, so
                    // the guard is tested before either path calls done.
                    if (!guard)
                        return;
                    if (found) {
                        done(value);
                        return;
                    }
                    fallback_.read(name, context, done);
                });
}

void KeychainSecrets::write(const QString& name, const QString& value) {
    // Memory first, so the value can be read back in this run even if the store later reports a
    // failure.
    fallback_.write(name, value);
    const KeychainCalls* calls = store();
    if (!calls) {
        report_unstored();
        return;
    }
    calls->write(kService, name, value, [](bool stored) {
        if (!stored)
            report_unstored();
    });
}

void KeychainSecrets::remove(const QString& name) {
    fallback_.remove(name);
    if (const KeychainCalls* calls = store())
        calls->remove(kService, name);
}
