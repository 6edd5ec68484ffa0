#include "platform/speech_engine.h"

#include "platform/qt_speech_engine.h"

#include <mutex>

namespace {

std::mutex g_factory_mutex;
SpeechEngineFactory g_factory;

} // namespace

std::unique_ptr<SpeechEngine> create_speech_engine() {
    SpeechEngineFactory factory;
    {
        std::lock_guard lock(g_factory_mutex);
        factory = g_factory;
    }
    if (factory)
        return factory();
    return std::make_unique<QtSpeechEngine>();
}

void set_speech_engine_factory(SpeechEngineFactory factory) {
    std::lock_guard lock(g_factory_mutex);
    g_factory = std::move(factory);
}
