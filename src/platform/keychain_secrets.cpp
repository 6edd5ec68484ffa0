#include "platform/keychain_secrets.h"

#include "foundation/console.h"

#include <QPointer>
#include <qt6keychain/keychain.h>

namespace {
const QString kService = QStringLiteral("Quorvel");
} // namespace

void KeychainSecrets::read(const QString& name, QObject* context,
                           std::function<void(const QString&)> done) {
    auto* job = new QKeychain::ReadPasswordJob(kService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(name);
    QPointer<QObject> guard(context);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [this, job, name, guard, context, done](QKeychain::Job*) {
                         if (!guard)
                             return;
                         if (job->error() == QKeychain::NoError) {
                             done(job->textData());
                             return;
                         }
                         fallback_.read(name, context, done);
                     });
    job->start();
}

void KeychainSecrets::write(const QString& name, const QString& value) {
    fallback_.write(name, value);
    auto* job = new QKeychain::WritePasswordJob(kService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(name);
    job->setTextData(value);
    QObject::connect(job, &QKeychain::Job::finished, [job](QKeychain::Job*) {
        if (job->error() != QKeychain::NoError)
            console(QStringLiteral("⚠️ Almacén de credenciales no disponible; la sesión se "
                                   "guarda solo en memoria"));
    });
    job->start();
}

void KeychainSecrets::remove(const QString& name) {
    fallback_.remove(name);
    auto* job = new QKeychain::DeletePasswordJob(kService);
    job->setAutoDelete(true);
    job->setKey(name);
    job->start();
}
