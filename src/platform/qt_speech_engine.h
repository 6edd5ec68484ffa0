#pragma once

#include "platform/speech_engine.h"

#include <QPointer>
#include <atomic>

class QEventLoop;
class QTextToSpeech;

// SpeechEngine over Qt TextToSpeech with the speech-dispatcher engine ("speechd"), which speaks
// through espeak-ng. Creating it takes about two seconds.
class QtSpeechEngine : public SpeechEngine {
public:
    QtSpeechEngine();
    ~QtSpeechEngine() override;

    bool is_ready(QString* error) override;
    QList<SpeechVoice> voices(QLocale::Language language) override;
    void set_locale(const QLocale& locale) override;
    void set_voice(const SpeechVoice& voice) override;
    double rate() const override;
    void set_rate(double rate) override;
    Outcome say(const QString& text, int timeout_ms) override;
    void stop() override;

private:
    QTextToSpeech* tts_ = nullptr;
    QPointer<QEventLoop> loop_; // the wait inside say(), in the speaking thread
    std::atomic<bool> stopped_{false};
};
