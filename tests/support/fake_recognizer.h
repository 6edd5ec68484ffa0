#pragma once

#include "platform/recognizer.h"

#include <QList>
#include <QPointer>

// Installs a recogniser that holds every request until the test answers it, for its lifetime.
class FakeRecognizer : public Recognizer {
public:
    struct Request {
        QByteArray wav;
        QString language;
        QPointer<QObject> context;
        std::function<void(const Recognition&)> done;
        bool answered = false;
    };

    FakeRecognizer() { set_recognizer(this); }
    ~FakeRecognizer() override { set_recognizer(nullptr); }

    bool configured = true;
    QList<Request> requests;

    bool is_configured() const override { return configured; }
    void recognize(const QByteArray& wav, const QString& language, QObject* context,
                   std::function<void(const Recognition&)> done) override {
        requests.append({wav, language, context, std::move(done), false});
    }

    // Answers request i, as the real one does: not at all once its context is gone.
    void answer(int i, const Recognition& result) {
        Request& r = requests[i];
        r.answered = true;
        if (r.context && r.done)
            r.done(result);
    }
    void answer_text(int i, const QString& text) {
        Recognition r;
        r.kind = Recognition::Kind::Text;
        r.text = text;
        answer(i, r);
    }
    void answer_kind(int i, Recognition::Kind kind, const QString& detail = {},
                     const QString& failure_kind = {}) {
        Recognition r;
        r.kind = kind;
        r.detail = detail;
        r.failure_kind = failure_kind;
        answer(i, r);
    }
};
