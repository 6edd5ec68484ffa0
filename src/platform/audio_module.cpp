// The microphone module: PortAudio, ALSA and JACK come in only when dictation starts.
#include "platform/modules.h"
#include "platform/portaudio_source.h"

extern "C" Q_DECL_EXPORT AudioSource* quorvel_audio_source_new(int version) {
    return version == audio_module_version ? new PortAudioSource : nullptr;
}
