#pragma once

// The libvips side of ImageProcessor: start-up, wrapping Qt images without copying, the Gaussian
// blur and Lanczos resampling. Every function here may throw vips::VError; the public
// operations catch it.

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

// GIO, which libvips includes, has struct members named "signals", a Qt keyword macro.
#pragma push_macro("signals")
#undef signals
#include <vips/vips8>
#pragma pop_macro("signals")

namespace imaging {

// Starts libvips once per process; false (and the reason) when it cannot start. The functions
// below call it themselves and throw when libvips is not there.
bool vips_ready(QString* error);

// A four-band 8-bit view of a 32-bit Qt image's memory (bands in memory order: B, G, R, A on
// little-endian machines). The image must outlive every use of the view.
vips::VImage view_of(const QImage& image);

// A view of interleaved 8-bit planes in memory, which must outlive every use of the view.
vips::VImage view_of_planes(const uchar* data, int width, int height, int bands);

// Gaussian blur with the given standard deviation, every band on its own.
vips::VImage gaussian_blur(const vips::VImage& image, double sigma);

// The same Gaussian along 1-D profiles, edges extended by copying, in floats. A blurred
// rectangle is the product of its two blurred sides, so frames made of rectangles only need this.
std::vector<std::vector<float>> blur_profiles(const std::vector<std::vector<float>>& profiles,
                                              double sigma);

// Computes the tiles (tile x tile px, the last ones smaller) of an 8-bit image for which needed
// is true, on the worker pool, into dst (bands interleaved, stride bytes a row). Tiles left out
// are not computed at all, nor is what only they depend on.
void render_tiles(const vips::VImage& image, uchar* dst, std::size_t stride, int tile,
                  const std::function<bool(const QRect&)>& needed);

// Lanczos-3 resampling to exactly the given size. The picture is resampled premultiplied so that
// the colour of transparent pixels does not bleed into their neighbours.
QImage resize_lanczos(const QImage& image, int width, int height);

} // namespace imaging
