#pragma once

// The table between the imaging code and the module that holds everything libvips does. The
// module is loaded on first use, so that starting the program does not load libvips and the
// libraries it pulls in. Both sides are built from this tree together; version guards against
// a stale module file.

#include <QImage>
#include <QRect>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace imaging {

// What the module borrows from the program: the effects' worker pool.
struct VipsHost {
    int (*worker_threads)();
    void (*parallel_rows)(int rows, std::int64_t pixels_per_row,
                          const std::function<void(int, int)>& body);
};

// Every function but start may throw a std::exception with the reason.
struct VipsModule {
    int version;
    // Starts libvips; false and the reason when it cannot.
    bool (*start)(const VipsHost& host, QString* error);
    std::vector<std::vector<float>> (*blur_profiles)(
        const std::vector<std::vector<float>>& profiles, double sigma);
    void (*blur_planes)(const uchar* planes, int width, int height, int bands, int at_x, int at_y,
                        int canvas_width, int canvas_height, double sigma, uchar* dst,
                        std::size_t stride, int tile,
                        const std::function<bool(const QRect&)>& needed);
};

constexpr int vips_module_version = 2;

} // namespace imaging

extern "C" {
// The module's one exported symbol.
using QuorvelVipsEntry = const imaging::VipsModule* (*)();
}
