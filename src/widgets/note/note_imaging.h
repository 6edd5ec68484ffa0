#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Every call the note makes into the image operations goes through here.
namespace note_imaging {

// The effects of the image menu, with the arguments the menu passes.
enum class Effect {
    RotateLeft,
    RotateRight,
    FlipHorizontal,
    FlipVertical,
    Grayscale,
    Vignette,
    SimpleBorder,
    Polaroid,
    DropShadow,
    ClassicFrame,
    FilmStrip,
    Certificate,
    Neon,
    Oval,
    RoundedCorners,
};

// Shrinks to fit max_size and encodes as WebP; returns the input unchanged (and *ok false)
// when that fails.
QByteArray optimize(const QByteArray& data, QSize max_size = QSize(800, 800), bool* ok = nullptr);

QString to_base64(const QByteArray& data);

// A null image and the reason when the effect fails.
QImage apply(Effect effect, const QImage& image, QString* error);

// Lanczos resampling to exactly size; a null image and the reason on failure.
QImage resample(const QImage& image, QSize size, QString* error);

} // namespace note_imaging
