/*
 * Passes the note's picture work on to ImageProcessor and fills in the settings that callers do
 * not choose, such as the WebP format or an effect's colours and sizes. Nothing is kept between
 * calls. Failure comes back in the result and through the optional ok or error pointer: optimize
 * hands back its input, while apply and resample give a null image that callers must test.
 */
#include "widgets/note/note_imaging.h"

#include "imaging/image_processor.h"

namespace note_imaging {

QByteArray optimize(const QByteArray& data, QSize max_size, bool* ok) {
    return ImageProcessor::optimize_image_data(data, max_size, 85, QStringLiteral("WEBP"), ok);
}

QString to_base64(const QByteArray& data) {
    return ImageProcessor::bytes_to_base64(data);
}

QImage apply(Effect effect, const QImage& image, QString* error) {
    using IP = ImageProcessor;
    switch (effect) {
    // The two turns share one call and differ in the sign of the angle.
    case Effect::RotateLeft:
        return IP::rotate_image(image, 90, error);
    case Effect::RotateRight:
        return IP::rotate_image(image, -90, error);
    case Effect::FlipHorizontal:
        return IP::flip_image(image, true, error);
    case Effect::FlipVertical:
        return IP::flip_image(image, false, error);
    case Effect::Grayscale:
        return IP::to_grayscale(image, error);
    case Effect::Vignette:
        return IP::apply_vignette(image, 0.5, error);
    case Effect::SimpleBorder:
        return IP::add_border(image, QColor(Qt::white), 10, error);
    case Effect::Polaroid:
        return IP::add_polaroid(image, error);
    case Effect::DropShadow:
        return IP::add_drop_shadow(image, 10, 10, QColor(Qt::black), error);
    case Effect::ClassicFrame:
        return IP::add_classic_frame(image, error);
    case Effect::FilmStrip:
        return IP::add_film_strip(image, error);
    case Effect::Certificate:
        return IP::add_certificate_frame(image, error);
    case Effect::Neon:
        return IP::add_neon_frame(image, QColor(0x00, 0xff, 0x00), error);
    case Effect::Oval:
        return IP::apply_mask(image, QStringLiteral("oval"), 20, error);
    case Effect::RoundedCorners:
        return IP::apply_mask(image, QStringLiteral("rounded"), 30, error);
    }
    // Reached by a value outside the enumerators, since each case returns; error may be null.
    if (error)
        *error = QStringLiteral("unknown effect");
    return {};
}

QImage resample(const QImage& image, QSize size, QString* error) {
    return ImageProcessor::resize_lanczos(image, size, error);
}

} // namespace note_imaging
