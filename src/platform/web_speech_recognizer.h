#pragma once

#include "platform/recognizer.h"

#include <QUrl>

// The Speech-to-Text REST form: POST {address}/v1/speech:recognize with the key in the
// "X-Goog-Api-Key" header and the WAV's samples as LINEAR16 at 44100 Hz, through HttpClient.
class WebSpeechRecognizer : public Recognizer {
public:
    static constexpr int kTimeoutMs = 15000;

    // Address and key from the service settings, read at each call.
    WebSpeechRecognizer() = default;
    WebSpeechRecognizer(const QString& address, const QString& key);

    bool is_configured() const override;
    void recognize(const QByteArray& wav, const QString& language, QObject* context,
                   std::function<void(const Recognition&)> done) override;

    // Reads the service's answer; public for tests.
    static Recognition read_answer(int status, const QByteArray& body);

private:
    QString address() const;
    QString key() const;
    bool fixed_ = false;
    QString address_;
    QString key_;
};
