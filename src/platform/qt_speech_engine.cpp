/*
 * Speaks through QTextToSpeech and turns its signal-driven speech into a blocking call. say()
 * starts the text and runs a local event loop until a state change, the watchdog or stop() ends
 * it. stop() sets an atomic flag at once and queues the actual halt to the engine's thread, where
 * the local loop delivers it. Nothing clears that flag, so a stopped object speaks no more.
 */
#include "platform/qt_speech_engine.h"

#include <QEventLoop>
#include <QTextToSpeech>
#include <QTimer>
#include <QVoice>

namespace {

// Turns Qt's "es_ES" into "es-ES".
QString locale_id(const QLocale& locale) {
    return locale.name().replace(QLatin1Char('_'), QLatin1Char('-'));
}

} // namespace

QtSpeechEngine::QtSpeechEngine() {
    // Chosen by name: the first engine found could be one that cannot speak here.
    tts_ = new QTextToSpeech(QStringLiteral("speechd"));
}

QtSpeechEngine::~QtSpeechEngine() {
    delete tts_;
}

bool QtSpeechEngine::is_ready(QString* error) {
    if (tts_->state() == QTextToSpeech::Error || tts_->engine().isEmpty()) {
        if (error)
            *error = tts_->errorString().isEmpty() ? QStringLiteral("speech engine unavailable")
                                                   : tts_->errorString();
        return false;
    }
    return true;
}

QList<SpeechVoice> QtSpeechEngine::voices(QLocale::Language language) {
    // Listing every locale's voices takes seconds; the wanted language's locales are enough.
    QList<SpeechVoice> found;
    // The voice list follows the engine's current locale, so the loop has to switch it. Only the
    // locale is put back afterwards, not a chosen voice.
    const QLocale before = tts_->locale();
    for (const QLocale& locale : tts_->availableLocales()) {
        if (locale.language() != language)
            continue;
        tts_->setLocale(locale);
        for (const QVoice& voice : tts_->availableVoices())
            found.append({voice.name(), locale_id(voice.locale()), voice.locale()});
    }
    tts_->setLocale(before);
    return found;
}

void QtSpeechEngine::set_locale(const QLocale& locale) {
    tts_->setLocale(locale);
}

void QtSpeechEngine::set_voice(const SpeechVoice& voice) {
    if (tts_->locale() != voice.locale)
        tts_->setLocale(voice.locale);
    // The first voice with this name wins; when none matches, the engine keeps the voice it has.
    for (const QVoice& v : tts_->availableVoices())
        if (v.name() == voice.name) {
            tts_->setVoice(v);
            return;
        }
}

double QtSpeechEngine::rate() const {
    return tts_->rate();
}

void QtSpeechEngine::set_rate(double rate) {
    tts_->setRate(rate);
}

SpeechEngine::Outcome QtSpeechEngine::say(const QString& text, int timeout_ms) {
    if (stopped_)
        return Outcome::Stopped;
    QEventLoop loop;
    Outcome outcome = Outcome::Finished;
    // Ready is also the resting state, so it means "finished" only after Speaking has been seen.
    bool speaking = false;
    QObject::connect(tts_, &QTextToSpeech::stateChanged, &loop, [&](QTextToSpeech::State state) {
        if (state == QTextToSpeech::Speaking) {
            speaking = true;
        } else if (state == QTextToSpeech::Error) {
            outcome = Outcome::Failed;
            loop.quit();
        } else if (state == QTextToSpeech::Ready && speaking) {
            loop.quit();
        }
    });
    // Without a sound server the engine can stay "speaking" for ever.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
        outcome = Outcome::TimedOut;
        tts_->stop();
        loop.quit();
    });
    loop_ = &loop;
    tts_->say(text);
    // An error raised inside say() comes before the loop runs, when quit() has no effect; exec()
    // would then wait for the watchdog.
    if (tts_->state() == QTextToSpeech::Error) {
        loop_ = nullptr;
        return Outcome::Failed;
    }
    watchdog.start(timeout_ms);
    loop.exec();
    loop_ = nullptr;
    // A stop outranks whatever the engine reported while it was being halted.
    return stopped_ ? Outcome::Stopped : outcome;
}

void QtSpeechEngine::stop() {
    stopped_ = true;
    // Runs in the speaking thread, where the engine lives; dropped if the engine is gone.
    QMetaObject::invokeMethod(
        tts_,
        [this] {
            tts_->stop();
            if (loop_)
                loop_->quit();
        },
        Qt::QueuedConnection);
}
