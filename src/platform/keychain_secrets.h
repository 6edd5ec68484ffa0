#pragma once

#include "platform/secrets.h"

// Secrets in the OS credential store. When the store does not answer (a headless machine
// without a Secret Service), values live in memory for the run; never in a plain-text file.
class KeychainSecrets : public Secrets {
public:
    void read(const QString& name, QObject* context,
              std::function<void(const QString&)> done) override;
    void write(const QString& name, const QString& value) override;
    void remove(const QString& name) override;

private:
    MemorySecrets fallback_;
};
