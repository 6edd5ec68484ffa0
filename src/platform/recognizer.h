#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QObject;

// What the recogniser made of one piece of speech.
struct Recognition {
    enum class Kind {
        Text,          // text holds what was said
        NotUnderstood, // the service heard no words
        ServiceError,  // the service could not be reached, refused, or did not answer in time
        Failure,       // anything else; detail says what, kind names the sort of failure
    };
    Kind kind = Kind::Failure;
    QString text;
    QString detail; // never holds the service's address or key
    QString failure_kind;
};

// Speech to text. Asynchronous: done runs in the GUI thread, and not at all once the context
// object is gone.
class Recognizer {
public:
    virtual ~Recognizer() = default;
    // False when a setting the service needs (its key) is missing.
    virtual bool is_configured() const = 0;
    virtual void recognize(const QByteArray& wav, const QString& language, QObject* context,
                           std::function<void(const Recognition&)> done) = 0;
};

// The process-wide recogniser: the web speech service at the configured address unless
// replaced.
Recognizer& recognizer();
void set_recognizer(Recognizer* replacement);
