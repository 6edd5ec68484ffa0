#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace imaging {

// WebP through libwebp with its multi-threaded encoder. Lossy below quality 100 and lossless at
// 100; method is the compression effort (0 fast ... 6 smallest). Alpha is kept when the picture
// has any. Empty bytes and the reason on failure.
QByteArray encode_webp(const QImage& image, int quality, int method, QString* error);

} // namespace imaging
