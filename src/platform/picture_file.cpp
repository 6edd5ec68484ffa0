/*
 * Reads a picture with the PNG handler alone and lets QPixmap find the format only when that gives
 * nothing.
 */
#include "platform/picture_file.h"

#include <QImageReader>

QPixmap read_picture_file(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    QPixmap pixmap = QPixmap::fromImage(reader.read());
    if (pixmap.isNull())
        pixmap = QPixmap(path);
    return pixmap;
}
