#pragma once

#include <QImage>

namespace imaging {

// Lanczos-3 resampling of a Format_RGB32 or Format_ARGB32_Premultiplied picture to exactly
// width x height, in the same format, on the worker pool. Each output pixel is the weighted
// sum of the input pixels under the kernel stretched by the reduction, the weights cut to the
// picture and renormalised at its edges; rows first, then columns, through an 8-bit picture.
// The 14-bit weights of every output pixel sum to exactly one, so flat colours stay exact at
// any reduction.
QImage lanczos_resize(const QImage& src, int width, int height);

} // namespace imaging
