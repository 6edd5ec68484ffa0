// The speech module: Qt TextToSpeech and what it loads come in only when something speaks.
#include "platform/modules.h"
#include "platform/qt_speech_engine.h"

extern "C" Q_DECL_EXPORT SpeechEngine* quorvel_speech_engine_new(int version) {
    return version == speech_module_version ? new QtSpeechEngine : nullptr;
}
