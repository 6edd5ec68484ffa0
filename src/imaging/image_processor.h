#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

// Stateless image operations: the optimiser that shrinks and re-encodes pictures put into notes,
// the Base64 encoder, and the effects of the note's image menu.
//
// Effects take any QImage and return a new one; the input is never changed. Results are
// Format_RGB32 for opaque pictures and Format_ARGB32 (straight alpha) for pictures with alpha.
// An effect that fails returns a null QImage and, when asked, the reason in *error; it prints
// nothing, since its caller decides what to tell the user.
class ImageProcessor {
public:
    ImageProcessor() = delete;

    // Decodes bytes (BMP, GIF, JPEG, PNG, WebP; the first frame of an animation), fits the
    // picture inside max_size with Lanczos resampling and encodes it in format ("WEBP", "JPEG",
    // "PNG" or any format Qt writes) at quality. On failure it prints the reason and returns the
    // input unchanged; *ok tells the two cases apart.
    static QByteArray optimize_image_data(const QByteArray& data, QSize max_size = QSize(800, 800),
                                          int quality = 85,
                                          const QString& format = QStringLiteral("WEBP"),
                                          bool* ok = nullptr);

    // optimize_image_data on several pictures at once, each on a worker of its own, so that one
    // picture decodes while another encodes: the same bytes, in the same order, as calling it on
    // each in turn. *ok, when given, gets one flag per picture.
    static QList<QByteArray> optimize_images_data(const QList<QByteArray>& data,
                                                  QSize max_size = QSize(800, 800),
                                                  int quality = 85,
                                                  const QString& format = QStringLiteral("WEBP"),
                                                  QList<bool>* ok = nullptr);

    // Standard Base64 (RFC 4648 alphabet, padded, no line breaks).
    static QString bytes_to_base64(const QByteArray& data);

    // Turns counter-clockwise by angle degrees on a canvas enlarged to hold the whole picture;
    // quarter turns are exact.
    static QImage rotate_image(const QImage& image, double angle, QString* error = nullptr);

    // Mirrors left to right (horizontal) or top to bottom.
    static QImage flip_image(const QImage& image, bool horizontal = true, QString* error = nullptr);

    // Opaque grey picture by the BT.601 luma; alpha is dropped.
    static QImage to_grayscale(const QImage& image, QString* error = nullptr);

    // "oval" or "rounded" (corner radius in px) make everything outside the shape transparent
    // and everything inside opaque; "rectangle" returns the input as it is.
    static QImage apply_mask(const QImage& image, const QString& shape, int radius = 20,
                             QString* error = nullptr);

    static QImage apply_vignette(const QImage& image, double intensity = 0.5,
                                 QString* error = nullptr);

    static QImage add_border(const QImage& image, const QColor& color = QColor(Qt::white),
                             int thickness = 10, QString* error = nullptr);
    static QImage add_polaroid(const QImage& image, QString* error = nullptr);
    static QImage add_drop_shadow(const QImage& image, int offset = 10, int blur = 10,
                                  const QColor& shadow_color = QColor(Qt::black),
                                  QString* error = nullptr);
    static QImage add_classic_frame(const QImage& image, QString* error = nullptr);
    // Fails on pictures narrower than 20 px, which leave no room for the sprocket holes.
    static QImage add_film_strip(const QImage& image, QString* error = nullptr);
    static QImage add_certificate_frame(const QImage& image, QString* error = nullptr);
    static QImage add_neon_frame(const QImage& image,
                                 const QColor& color = QColor(0x00, 0xff, 0x00),
                                 QString* error = nullptr);

    // The first frame of encoded bytes, or a null image and the reason.
    static QImage decode_image(const QByteArray& data, QString* error = nullptr);

    // The size the optimiser gives a picture of this size: unchanged when it fits, else scaled
    // down to fit with the free side rounded to the whole number (at least 1) whose ratio comes
    // closest to the picture's.
    static QSize fitted_size(QSize size, QSize max_size);

    // Lanczos-3 resampling to exactly size; alpha is handled premultiplied.
    static QImage resize_lanczos(const QImage& image, QSize size, QString* error = nullptr);
};
