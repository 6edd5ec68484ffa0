#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace avatar {

// The longest side of a stored avatar.
constexpr int max_side = 100;

// The picture the profile keeps: flattened onto white, shrunk with Lanczos to fit 100 x 100
// (never enlarged), centred on a white square. A null image (and the reason) on failure.
QImage make_square(const QImage& picture, QString* error);

// Decodes a picture file's bytes and turns them into the stored form: WebP, quality 85,
// method 6. Empty bytes and the reason when the bytes are no picture or cannot be encoded.
QByteArray from_file_bytes(const QByteArray& bytes, QString* error);

} // namespace avatar
