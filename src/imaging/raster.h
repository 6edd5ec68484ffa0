#pragma once

// Pixel-level helpers behind ImageProcessor. Images here are 32-bit Qt images: Format_RGB32 for
// opaque pictures and Format_ARGB32 (straight alpha) for pictures with alpha, so one pixel is one
// QRgb (0xAARRGGBB) in both kinds.

#include <QImage>
#include <QRgb>

#include <cstdint>
#include <functional>

namespace imaging {

// Inclusive run of columns [left, right] on one row; empty when left > right.
struct Span {
    int left = 0;
    int right = -1;
    bool empty() const { return left > right; }
};

// Box whose pixels run from x0 to x1 and y0 to y1, both corners included.
struct Box {
    int x0 = 0;
    int y0 = 0;
    int x1 = -1;
    int y1 = -1;
};

// Columns of row y covered by the ellipse inscribed in the box. A pixel is covered when its centre
// lies inside the ellipse that spans the box's pixel squares, i.e. the continuous rectangle
// [x0, x1 + 1] x [y0, y1 + 1]. Computed in exact integer arithmetic, so shapes are symmetric.
Span ellipse_span(const Box& box, int y);

// Same rule for the rounded rectangle of the box whose corner arcs have the given radius (clamped
// to half the box's shorter side; 0 gives the plain box).
Span rounded_rect_span(const Box& box, int radius, int y);

// Threads an effect may use, the caller's included.
int worker_threads();
// Caps worker_threads() from now on (at least 1; 0 lifts the cap): for measuring one thread
// against all in one process.
void limit_threads(int threads);

// Runs body(first_row, end_row) over [0, rows) split into bands on a worker pool; small jobs run
// inline. body must only touch its own rows.
void parallel_rows(int rows, std::int64_t pixels_per_row,
                   const std::function<void(int, int)>& body);

// The picture as Format_RGB32 or Format_ARGB32 (straight alpha), by whether it has an alpha
// channel; no copy when it already is one of them.
QImage normalized(const QImage& image);

// What to OR into pixels read from a normalized image: RGB32's unused byte may hold anything,
// and such pixels are opaque.
inline QRgb opaque_mask(const QImage& image) {
    return image.format() == QImage::Format_RGB32 ? 0xff000000u : 0u;
}

// Row pointers of an image, taken once: QImage::scanLine() may detach, which worker threads
// must not race on.
struct Rows {
    uchar* bits;
    qsizetype bytes_per_line;
    QRgb* operator[](int y) const { return reinterpret_cast<QRgb*>(bits + y * bytes_per_line); }
};
inline Rows rows_of(QImage& image) {
    return {image.bits(), image.bytesPerLine()};
}

// Fills the box (inclusive corners, clipped to the image) with one pixel value.
void fill_box(QImage& image, Box box, QRgb value);

// Copies src into dst at (x, y), every channel alpha included, clipped to dst; copied into the
// other kind, pixels become opaque.
void copy_into(QImage& dst, const QImage& src, int x, int y);

// Pastes src into dst at (x, y) through src's own alpha: every channel of dst, alpha included,
// becomes src * m + dst * (1 - m) with m = src alpha / 255, rounded to nearest.
void paste_through_alpha(QImage& dst, const QImage& src, int x, int y);

// Rounded x / 255 for x in [0, 255 * 255], without a division.
inline std::uint32_t div255(std::uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// True when every pixel is fully opaque (always for RGB32).
bool is_opaque(const QImage& image);

} // namespace imaging
