// The credential store module: QtKeychain comes in only when a secret is read or written.
#include "platform/modules.h"

#include <QObject>
#include <QString>
#include <qt6keychain/keychain.h>

namespace {

// The job deletes itself after finishing. If context is destroyed first, done is not called.
void read(const QString& service, const QString& key, QObject* context,
          std::function<void(bool, const QString&)> done) {
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setAutoDelete(true);
    // Without a secure store the job fails instead of falling back to plain text storage.
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, context, [job, done](QKeychain::Job*) {
        done(job->error() == QKeychain::NoError, job->textData());
    });
    job->start();
}

// Unlike read(), this has no context object, so done runs whenever the job finishes; whatever it
// captures must still be alive then.
void write(const QString& service, const QString& key, const QString& value,
           std::function<void(bool)> done) {
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(value);
    QObject::connect(job, &QKeychain::Job::finished,
                     [job, done](QKeychain::Job*) { done(job->error() == QKeychain::NoError); });
    job->start();
}

// Nothing listens for the result, so a failed deletion goes unreported.
void remove(const QString& service, const QString& key) {
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setAutoDelete(true);
    job->setKey(key);
    job->start();
}

const KeychainCalls calls{&read, &write, &remove};

} // namespace

// Null on a version mismatch. The table is static and must not be freed.
extern "C" Q_DECL_EXPORT const KeychainCalls* quorvel_keychain_calls(int version) {
    return version == keychain_module_version ? &calls : nullptr;
}
