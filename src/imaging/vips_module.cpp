// Everything libvips does for the effects, built as a module of its own (see vips_module.h).
#include "imaging/vips_module.h"

#include <glib.h>

// GIO, which libvips includes, has struct members named "signals", a Qt keyword macro.
#pragma push_macro("signals")
#undef signals
#include <vips/vips8>
#pragma pop_macro("signals")

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

namespace imaging {

namespace {

struct GFree {
    void operator()(void* p) const { g_free(p); }
};

VipsHost host{};

int worker_threads() {
    return host.worker_threads();
}

void parallel_rows(int rows, std::int64_t pixels_per_row,
                   const std::function<void(int, int)>& body) {
    host.parallel_rows(rows, pixels_per_row, body);
}

bool start(const VipsHost& with, QString* error) {
    host = with;
    if (VIPS_INIT("quorvel") != 0) {
        QString reason = QString::fromUtf8(vips_error_buffer()).trimmed();
        vips_error_clear();
        *error = reason.isEmpty() ? QStringLiteral("libvips could not start") : reason;
        return false;
    }
    // Pipelines read straight from Qt images whose memory is freed afterwards: a cached
    // operation would keep such a view alive for nothing, so nothing is cached.
    vips_cache_set_max(0);
    // Same thread budget as the effects' own loops, unless VIPS_CONCURRENCY says otherwise.
    if (!qEnvironmentVariableIsSet("VIPS_CONCURRENCY"))
        vips_concurrency_set(worker_threads());
    return true;
}

// libvips' default cut-off (amplitude 0.2) ends the kernel at 1.8 sigma, which visibly narrows
// the blur; 0.01 keeps it out to 3 sigma.
constexpr double kernel_cutoff = 0.01;

vips::VImage view_of_planes(const uchar* data, int width, int height, int bands) {
    return vips::VImage::new_from_memory(const_cast<uchar*>(data),
                                         std::size_t(width) * height * bands, width, height, bands,
                                         VIPS_FORMAT_UCHAR);
}

vips::VImage gaussian_blur(const vips::VImage& image, double sigma) {
    return image.gaussblur(sigma, vips::VImage::option()
                                      ->set("min_ampl", kernel_cutoff)
                                      ->set("precision", VIPS_PRECISION_INTEGER));
}

std::vector<std::vector<float>> blur_profiles(const std::vector<std::vector<float>>& profiles,
                                              double sigma) {
    std::size_t length = 0;
    for (const auto& p : profiles)
        length = std::max(length, p.size());
    const std::size_t bands = profiles.size();
    if (length == 0 || bands == 0)
        return profiles;
    // One row, one band per profile; a shorter profile is padded with its last value, which is
    // what extending its edge by copying would give.
    std::vector<float> row(length * bands);
    for (std::size_t b = 0; b < bands; ++b) {
        const auto& p = profiles[b];
        for (std::size_t i = 0; i < length; ++i)
            row[i * bands + b] = p.empty() ? 0.0f : p[std::min(i, p.size() - 1)];
    }
    const vips::VImage mask = vips::VImage::gaussmat(
        sigma, kernel_cutoff,
        vips::VImage::option()->set("separable", true)->set("precision", VIPS_PRECISION_FLOAT));
    const vips::VImage in = vips::VImage::new_from_memory(
        row.data(), row.size() * sizeof(float), int(length), 1, int(bands), VIPS_FORMAT_FLOAT);
    const vips::VImage out =
        in.conv(mask, vips::VImage::option()->set("precision", VIPS_PRECISION_FLOAT))
            .cast(VIPS_FORMAT_FLOAT);
    std::size_t size = 0;
    std::unique_ptr<void, GFree> memory(out.write_to_memory(&size));
    if (size != row.size() * sizeof(float))
        throw vips::VError("unexpected blur output size");
    const auto* blurred = static_cast<const float*>(memory.get());
    std::vector<std::vector<float>> result(bands);
    for (std::size_t b = 0; b < bands; ++b) {
        result[b].resize(profiles[b].size());
        for (std::size_t i = 0; i < profiles[b].size(); ++i)
            result[b][i] = blurred[i * bands + b];
    }
    return result;
}

void render_tiles(const vips::VImage& image, uchar* dst, std::size_t stride, int tile,
                  const std::function<bool(const QRect&)>& needed) {
    const int w = image.width();
    const int h = image.height();
    const std::size_t pixel = std::size_t(image.bands()) * vips_format_sizeof(image.format());
    const int tiles_x = (w + tile - 1) / tile;
    const int tiles_y = (h + tile - 1) / tile;
    std::mutex failure_lock;
    std::string failure;
    // One region per worker, as libvips' own threads have: a region keeps its buffers from
    // tile to tile. Workers claim tiles until none are left; one that starts late finds none.
    const int tiles = tiles_x * tiles_y;
    std::atomic<int> next{0};
    const int readers = std::max(1, std::min(worker_threads(), tiles));
    parallel_rows(readers, std::numeric_limits<std::int32_t>::max(), [&](int r0, int r1) {
        for (int reader = r0; reader < r1; ++reader) {
            try {
                const vips::VRegion region = vips::VRegion::new_from_image(image);
                for (int t = next.fetch_add(1); t < tiles; t = next.fetch_add(1)) {
                    const int tx = t % tiles_x;
                    const int ty = t / tiles_x;
                    const QRect r(tx * tile, ty * tile, std::min(tile, w - tx * tile),
                                  std::min(tile, h - ty * tile));
                    if (!needed(r))
                        continue;
                    region.prepare(r.x(), r.y(), r.width(), r.height());
                    for (int y = r.top(); y <= r.bottom(); ++y)
                        std::memcpy(dst + std::size_t(y) * stride + std::size_t(r.x()) * pixel,
                                    region.addr(r.x(), y), std::size_t(r.width()) * pixel);
                }
            } catch (const std::exception& e) {
                const std::lock_guard<std::mutex> guard(failure_lock);
                failure = e.what();
            }
        }
    });
    if (!failure.empty())
        throw vips::VError(failure);
}

void blur_planes(const uchar* planes, int width, int height, int bands, int at_x, int at_y,
                 int canvas_width, int canvas_height, double sigma, uchar* dst, std::size_t stride,
                 int tile, const std::function<bool(const QRect&)>& needed) {
    vips::VImage blurred =
        view_of_planes(planes, width, height, bands).embed(at_x, at_y, canvas_width, canvas_height);
    if (sigma > 0)
        blurred = gaussian_blur(blurred, sigma);
    render_tiles(blurred, dst, stride, tile, needed);
}

} // namespace

} // namespace imaging

extern "C" Q_DECL_EXPORT const imaging::VipsModule* quorvel_vips_module() {
    static const imaging::VipsModule table{imaging::vips_module_version, &imaging::start,
                                           &imaging::blur_profiles, &imaging::blur_planes};
    return &table;
}
