/*
 * Creates speech engines, from a replacement factory when one is set and otherwise from the
 * separately loaded speech module. If that module gives no engine, the caller still gets an
 * object, whose is_ready() returns false with the reason.
 */
#include "platform/speech_engine.h"

#include "platform/module_loader.h"
#include "platform/modules.h"

#include <mutex>

namespace {

std::mutex g_factory_mutex;
SpeechEngineFactory g_factory;

// Stands in for the platform's engine when the speech module cannot be loaded.
class UnavailableSpeechEngine : public SpeechEngine {
public:
    explicit UnavailableSpeechEngine(QString reason) : reason_(std::move(reason)) {}
    bool is_ready(QString* error) override {
        if (error)
            *error = reason_;
        return false;
    }
    QList<SpeechVoice> voices(QLocale::Language) override { return {}; }
    void set_locale(const QLocale&) override {}
    void set_voice(const SpeechVoice&) override {}
    double rate() const override { return 0; }
    void set_rate(double) override {}
    Outcome say(const QString&, int) override { return Outcome::Failed; }
    void stop() override {}

private:
    QString reason_;
};

std::unique_ptr<SpeechEngine> platform_engine() {
    QString error;
    const auto entry = reinterpret_cast<QuorvelSpeechEntry>(
        module_function(QStringLiteral("quorvel_speech"), "quorvel_speech_engine_new", &error));
    // The module compares the version with its own and returns null on a mismatch, so a null
    // engine from a found entry means the two do not match.
    if (SpeechEngine* engine = entry ? entry(speech_module_version) : nullptr)
        return std::unique_ptr<SpeechEngine>(engine);
    return std::make_unique<UnavailableSpeechEngine>(
        entry ? QStringLiteral("the speech module does not match this program") : error);
}

} // namespace

std::unique_ptr<SpeechEngine> create_speech_engine() {
    SpeechEngineFactory factory;
    {
        // The factory is copied under the lock and called outside it, so a slow creation blocks
        // nobody and a factory may itself call set_speech_engine_factory.
        std::lock_guard lock(g_factory_mutex);
        factory = g_factory;
    }
    if (factory)
        return factory();
    // Qt TextToSpeech is loaded with its module by the first reading, not at start-up.
    return platform_engine();
}

void set_speech_engine_factory(SpeechEngineFactory factory) {
    std::lock_guard lock(g_factory_mutex);
    g_factory = std::move(factory);
}
