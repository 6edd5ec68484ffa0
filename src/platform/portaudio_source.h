#pragma once

#include "platform/audio_source.h"

// AudioSource over a PortAudio input stream on the default input device.
class PortAudioSource : public AudioSource {
public:
    PortAudioSource() = default;
    ~PortAudioSource() override;
    bool start(BlockHandler on_block, QString* error) override;
    void stop() override;

    // The stream's callback, on the audio system's thread.
    void deliver(const void* input, unsigned long frames, unsigned long status_flags);

private:
    void* stream_ = nullptr;
    bool initialised_ = false;
    BlockHandler on_block_;
};
