#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <functional>
#include <memory>

// One installed voice: its name, an identifier with the locale in it ("es-ES"), and its locale.
struct SpeechVoice {
    QString name;
    QString id;
    QLocale locale;
};

// A text-to-speech engine for one reading. It is created in, and used from, the speaking
// thread; only stop() may be called from another thread.
class SpeechEngine {
public:
    enum class Outcome { Finished, Stopped, Failed, TimedOut };

    virtual ~SpeechEngine() = default;
    // False, with the reason, when the engine could not start.
    virtual bool is_ready(QString* error) = 0;
    // The installed voices of one language, in the engine's order.
    virtual QList<SpeechVoice> voices(QLocale::Language language) = 0;
    // Chooses the locale's default voice.
    virtual void set_locale(const QLocale& locale) = 0;
    virtual void set_voice(const SpeechVoice& voice) = 0;
    // On the scale -1 (slowest) to 1 (fastest), 0 being normal.
    virtual double rate() const = 0;
    virtual void set_rate(double rate) = 0;
    // Speaks the whole text and returns once it has been spoken, stop() was called (before or
    // during), the engine failed, or it was still speaking after timeout_ms.
    virtual Outcome say(const QString& text, int timeout_ms) = 0;
    // Any thread; lasting: a later say() returns Stopped at once.
    virtual void stop() = 0;
};

using SpeechEngineFactory = std::function<std::unique_ptr<SpeechEngine>()>;

// A new engine for the calling thread: the platform's speech interface unless replaced.
std::unique_ptr<SpeechEngine> create_speech_engine();
// An empty factory restores the platform's engine.
void set_speech_engine_factory(SpeechEngineFactory factory);
