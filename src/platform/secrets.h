#pragma once

#include <QString>
#include <functional>

class QObject;

// Named secrets (the session token). Asynchronous because the credential store is; callbacks
// run in the GUI thread, and not once the context object is gone.
class Secrets {
public:
    virtual ~Secrets() = default;
    virtual void read(const QString& name, QObject* context,
                      std::function<void(const QString& value)> done) = 0;
    virtual void write(const QString& name, const QString& value) = 0;
    virtual void remove(const QString& name) = 0;
};

// Kept for the run only: the tests' store, and the fallback when no credential store answers.
class MemorySecrets : public Secrets {
public:
    void read(const QString& name, QObject* context,
              std::function<void(const QString&)> done) override;
    void write(const QString& name, const QString& value) override;
    void remove(const QString& name) override;
};

Secrets& secrets();
void set_secrets(Secrets* replacement);

// The secret's name for this profile's session token.
QString session_token_secret_name();
// The token of the signed-in user for this run (empty before sign-in).
QString current_session_token();
void set_current_session_token(const QString& token);
