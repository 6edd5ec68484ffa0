#pragma once

#include <QByteArray>

// A RIFF/WAVE file of 16-bit little-endian PCM around the given samples.
QByteArray wrap_wav(const QByteArray& pcm, int sample_rate, int channels);
