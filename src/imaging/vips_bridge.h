#pragma once

// The libvips side of ImageProcessor: start-up, wrapping Qt images without copying, the Gaussian
// blur and Lanczos resampling. Every function here may throw vips::VError; the
// public operations catch it.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

// GIO, which libvips includes, has struct members named "signals", a Qt keyword macro.
#pragma push_macro("signals")
#undef signals
#include <vips/vips8>
#pragma pop_macro("signals")

namespace imaging {

// Starts libvips once per process; false (and the reason) when it cannot start.
bool vips_ready(QString* error);

// A four-band 8-bit view of a 32-bit Qt image's memory (bands in memory order: B, G, R, A on
// little-endian machines). The image must outlive every use of the view.
vips::VImage view_of(const QImage& image);

// Gaussian blur with the given standard deviation, every band on its own.
vips::VImage gaussian_blur(const vips::VImage& image, double sigma);

// The same Gaussian along 1-D profiles, edges extended by copying, in floats. A blurred
// rectangle is the product of its two blurred sides, so frames made of rectangles only need this.
std::vector<std::vector<float>> blur_profiles(const std::vector<std::vector<float>>& profiles,
                                              double sigma);

// Blurs a canvas_w x canvas_h canvas that is 0 except for planes (width x height pixels of
// `bands` interleaved 8-bit values) placed at (x, y); returns the canvas, interleaved likewise.
std::vector<uchar> blur_placed(const std::vector<uchar>& planes, int width, int height, int bands,
                               int x, int y, int canvas_w, int canvas_h, double sigma);

// Computes the area of a four-band image and writes it into dst at the same place.
void render_into(const vips::VImage& image, QRect area, QImage& dst);

// Lanczos-3 resampling to exactly the given size. The picture is resampled premultiplied so that
// the colour of transparent pixels does not bleed into their neighbours.
QImage resize_lanczos(const QImage& image, int width, int height);

} // namespace imaging
