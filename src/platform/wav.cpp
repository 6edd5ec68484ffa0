/*
 * Builds a WAV file in memory by putting a 44-byte header before 16-bit samples, which must
 * already be little-endian.
 */
#include "platform/wav.h"

#include <QtEndian>

namespace {

void put32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void put16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

} // namespace

QByteArray wrap_wav(const QByteArray& pcm, int sample_rate, int channels) {
    const quint32 data_size = static_cast<quint32>(pcm.size());
    // Bytes per frame: 2 for mono, 4 for stereo.
    const quint16 block_align = static_cast<quint16>(channels * 2);
    QByteArray out;
    out.reserve(44 + pcm.size());
    out.append("RIFF", 4);
    // Counts what follows this field: 1000 bytes of samples give 1036.
    put32(out, 36 + data_size);
    out.append("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, static_cast<quint16>(channels));
    put32(out, static_cast<quint32>(sample_rate));
    // Bytes per second: 44100 Hz mono gives 88200.
    put32(out, static_cast<quint32>(sample_rate) * block_align);
    put16(out, block_align);
    put16(out, 16);
    out.append("data", 4);
    put32(out, data_size);
    out.append(pcm);
    return out;
}
