/*
 * Decodes a picture file, squares the result and encodes that as WebP. A null image from either of
 * the first two steps ends the chain with the reason already in error, which must not be null.
 */
#include "imaging/avatar.h"

#include "imaging/image_processor.h"
#include "imaging/webp_encoder.h"

#include <QPainter>

namespace avatar {

QImage make_square(const QImage& picture, QString* error) {
    if (picture.isNull()) {
        *error = QStringLiteral("empty picture");
        return {};
    }
    // Transparent and palette pictures end up on white; everything else just loses nothing.
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        // The inner scope ends this painter before flat is shared or resized.
        QPainter p(&flat);
        p.drawImage(0, 0, picture.convertToFormat(QImage::Format_ARGB32));
    }
    QImage fitted = flat;
    if (flat.width() > max_side || flat.height() > max_side) {
        const QSize size = flat.size().scaled(max_side, max_side, Qt::KeepAspectRatio);
        // A very thin picture would lose a side: 1000 x 3 scales to 100 x 0, raised here to 100 x
        // 1.
        fitted = ImageProcessor::resize_lanczos(flat, size.expandedTo(QSize(1, 1)), error);
        if (fitted.isNull())
            return {};
    }
    const int side = std::max(fitted.width(), fitted.height());
    QImage square(side, side, QImage::Format_RGB32);
    square.fill(Qt::white);
    QPainter p(&square);
    // Odd leftovers go below or right: 100 x 75 gets 12 white rows above, 13 below.
    p.drawImage((side - fitted.width()) / 2, (side - fitted.height()) / 2, fitted);
    p.end();
    return square;
}

QByteArray from_file_bytes(const QByteArray& bytes, QString* error) {
    const QImage picture = ImageProcessor::decode_image(bytes, error);
    if (picture.isNull())
        return {};
    const QImage square = make_square(picture, error);
    if (square.isNull())
        return {};
    return imaging::encode_webp(square, 85, 6, error);
}

} // namespace avatar
