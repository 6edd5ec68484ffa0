#pragma once

// The libvips side of ImageProcessor: the Gaussian blur. libvips lives in a module loaded the
// first time one of these runs. Every function here may throw a std::exception with the reason
// (also when the module or libvips cannot be loaded); the public operations catch it.

#include <QImage>
#include <QRect>
#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

namespace imaging {

// Loads the module and starts libvips once per process; false (and the reason) when it cannot.
// The functions below call it themselves.
bool vips_ready(QString* error);

// Gaussian blur of 1-D profiles with the given standard deviation, edges extended by copying,
// in floats. A blurred rectangle is the product of its two blurred sides, so frames made of
// rectangles only need this.
std::vector<std::vector<float>> blur_profiles(const std::vector<std::vector<float>>& profiles,
                                              double sigma);

// Places interleaved 8-bit planes (width x height, bands of them) at (at_x, at_y) on a zero
// canvas of canvas_width x canvas_height, blurs every band on its own (sigma 0: none) and writes
// the tiles (tile x tile px, the last ones smaller) for which needed is true into dst (bands
// interleaved, stride bytes a row). Tiles left out are not computed at all.
void blur_planes(const uchar* planes, int width, int height, int bands, int at_x, int at_y,
                 int canvas_width, int canvas_height, double sigma, uchar* dst, std::size_t stride,
                 int tile, const std::function<bool(const QRect&)>& needed);

} // namespace imaging
