/*
 * Captures 16-bit mono audio from the default input through PortAudio and hands it on in blocks.
 * start() initialises the library, then opens and starts the stream; on_audio passes each buffer
 * to deliver(), which copies it and calls the handler on the audio thread. stop() undoes whatever
 * part of start() succeeded, so failure, restart and destruction all use it.
 */
#include "platform/portaudio_source.h"

#include <QStringList>
#include <portaudio.h>

namespace {

QString status_text(PaStreamCallbackFlags flags) {
    QStringList parts;
    if (flags & paInputOverflow)
        parts << QStringLiteral("input overflow");
    if (flags & paInputUnderflow)
        parts << QStringLiteral("input underflow");
    return parts.join(QStringLiteral(", "));
}

int on_audio(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
             PaStreamCallbackFlags status_flags, void* self) {
    static_cast<PortAudioSource*>(self)->deliver(input, frames, status_flags);
    return paContinue;
}

} // namespace

PortAudioSource::~PortAudioSource() {
    stop();
}

bool PortAudioSource::start(BlockHandler on_block, QString* error) {
    stop();
    auto fail = [&](PaError code) {
        if (error)
            *error = QString::fromUtf8(Pa_GetErrorText(code));
        stop();
        return false;
    };
    // Set before the stream starts, because the audio thread reads it from the first block on.
    on_block_ = std::move(on_block);
    PaError code = Pa_Initialize();
    if (code != paNoError)
        return fail(code);
    // Makes stop() call Pa_Terminate once for this successful Pa_Initialize, and not after a
    // failed one.
    initialised_ = true;
    PaStream* stream = nullptr;
    code =
        Pa_OpenDefaultStream(&stream, 1, 0, paInt16, kSampleRate, kFramesPerBlock, &on_audio, this);
    if (code != paNoError)
        return fail(code);
    // Recorded before starting, so that a failed start still closes the stream.
    stream_ = stream;
    code = Pa_StartStream(stream);
    if (code != paNoError)
        return fail(code);
    return true;
}

void PortAudioSource::stop() {
    if (stream_) {
        // An abort returns at once; a normal stop waits for the buffers, about 1.5 s.
        Pa_AbortStream(stream_);
        Pa_CloseStream(stream_);
        stream_ = nullptr;
    }
    if (initialised_) {
        Pa_Terminate();
        initialised_ = false;
    }
}

void PortAudioSource::deliver(const void* input, unsigned long frames, unsigned long status_flags) {
    if (!input || !on_block_)
        return;
    // A deep copy, since PortAudio's buffer is only valid during the callback.
    const QByteArray block(static_cast<const char*>(input),
                           static_cast<qsizetype>(frames) * kBytesPerSample);
    on_block_(block, status_text(status_flags));
}
