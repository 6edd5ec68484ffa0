#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

// The microphone: the default input device, one channel of signed 16-bit samples at 44100 Hz,
// delivered in blocks of 4096 frames.
class AudioSource {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kFramesPerBlock = 4096;
    static constexpr int kBytesPerSample = 2;

    // Runs on the audio system's thread with one block of samples; status is a non-empty
    // description when the audio system reported a problem with the block (an overflow).
    using BlockHandler = std::function<void(const QByteArray& block, const QString& status)>;

    virtual ~AudioSource() = default;
    // Opens and starts the capture; false, with the reason, when it cannot be opened.
    virtual bool start(BlockHandler on_block, QString* error) = 0;
    // Ends the capture at once (an abort, not a drain); no block arrives after it returns.
    virtual void stop() = 0;
};

using AudioSourceFactory = std::function<std::unique_ptr<AudioSource>()>;

// A new capture source: PortAudio's default input unless replaced.
std::unique_ptr<AudioSource> create_audio_source();
// An empty factory restores PortAudio.
void set_audio_source_factory(AudioSourceFactory factory);
