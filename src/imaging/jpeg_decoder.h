#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace imaging {

// True when the bytes start like a JPEG file (SOI marker followed by another marker).
bool looks_like_jpeg(const QByteArray& data);

// The pixel size of a JPEG file from its header, or an invalid size when it has none.
QSize jpeg_size(const QByteArray& data);

// Decodes a JPEG straight into Format_RGB32 with libjpeg, reduced in the DCT domain by 1/2, 1/4
// or 1/8 as far as both sides stay at least at_least (an empty at_least: full size). Anything
// this path does not take exactly as Qt's reader would (CMYK, damaged data, any libjpeg
// warning, a picture over Qt's allocation limit) gives a null image, and the caller falls back
// to Qt's reader.
QImage decode_jpeg(const QByteArray& data, QSize at_least = QSize());

} // namespace imaging
