/*
 * Chooses where microphone capture comes from: a factory set by the program if there is one,
 * otherwise the loadable audio module. When the module can't be loaded or rejects the version
 * number, the caller still gets an object, and its start() fails with the reason. The factory is
 * shared state guarded by a mutex.
 */
#include "platform/audio_source.h"

#include "platform/module_loader.h"
#include "platform/modules.h"

#include <mutex>

namespace {

std::mutex g_factory_mutex;
AudioSourceFactory g_factory;

// Stands in for PortAudio when the microphone module cannot be loaded.
class UnavailableAudioSource : public AudioSource {
public:
    explicit UnavailableAudioSource(QString reason) : reason_(std::move(reason)) {}
    bool start(BlockHandler, QString* error) override {
        if (error)
            *error = reason_;
        return false;
    }
    void stop() override {}

private:
    QString reason_;
};

} // namespace

std::unique_ptr<AudioSource> create_audio_source() {
    AudioSourceFactory factory;
    {
        // The lock covers only the copy. The factory runs after it is released, so it may itself
        // call set_audio_source_factory() without a deadlock.
        std::lock_guard lock(g_factory_mutex);
        factory = g_factory;
    }
    if (factory)
        return factory();
    // PortAudio, ALSA and JACK are loaded with the module by the first dictation.
    QString error;
    const auto entry = reinterpret_cast<QuorvelAudioEntry>(
        module_function(QStringLiteral("quorvel_audio"), "quorvel_audio_source_new", &error));
    if (AudioSource* source = entry ? entry(audio_module_version) : nullptr)
        return std::unique_ptr<AudioSource>(source);
    return std::make_unique<UnavailableAudioSource>(
        entry ? QStringLiteral("the microphone module does not match this program") : error);
}

void set_audio_source_factory(AudioSourceFactory factory) {
    std::lock_guard lock(g_factory_mutex);
    g_factory = std::move(factory);
}
