#include "imaging/vips_bridge.h"

#include "imaging/raster.h"

#include <glib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace imaging {

namespace {

struct GFree {
    void operator()(void* p) const { g_free(p); }
};

} // namespace

bool vips_ready(QString* error) {
    static const QString failure = []() -> QString {
        if (VIPS_INIT("quorvel") != 0) {
            QString reason = QString::fromUtf8(vips_error_buffer()).trimmed();
            vips_error_clear();
            return reason.isEmpty() ? QStringLiteral("libvips could not start") : reason;
        }
        // Pipelines read straight from Qt images whose memory is freed afterwards: a cached
        // operation would keep such a view alive for nothing, so nothing is cached.
        vips_cache_set_max(0);
        return {};
    }();
    if (!failure.isEmpty() && error)
        *error = failure;
    return failure.isEmpty();
}

vips::VImage view_of(const QImage& image) {
    return vips::VImage::new_from_memory(const_cast<uchar*>(image.constBits()),
                                         static_cast<std::size_t>(image.sizeInBytes()),
                                         image.width(), image.height(), 4, VIPS_FORMAT_UCHAR);
}

// libvips' default cut-off (amplitude 0.2) ends the kernel at 1.8 sigma, which visibly narrows
// the blur; 0.01 keeps it out to 3 sigma.
constexpr double kernel_cutoff = 0.01;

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

std::vector<uchar> blur_placed(const std::vector<uchar>& planes, int width, int height, int bands,
                               int x, int y, int canvas_w, int canvas_h, double sigma) {
    vips::VImage canvas =
        vips::VImage::new_from_memory(const_cast<uchar*>(planes.data()), planes.size(), width,
                                      height, bands, VIPS_FORMAT_UCHAR)
            .embed(x, y, canvas_w, canvas_h);
    if (sigma > 0)
        canvas = gaussian_blur(canvas, sigma);
    std::size_t size = 0;
    std::unique_ptr<void, GFree> memory(canvas.write_to_memory(&size));
    const auto* bytes = static_cast<const uchar*>(memory.get());
    return std::vector<uchar>(bytes, bytes + size);
}

void render_into(const vips::VImage& image, QRect area, QImage& dst) {
    if (area.isEmpty())
        return;
    vips::VImage part = image.extract_area(area.x(), area.y(), area.width(), area.height());
    std::size_t size = 0;
    std::unique_ptr<void, GFree> memory(part.write_to_memory(&size));
    const auto* src = static_cast<const uchar*>(memory.get());
    const std::size_t row_bytes = std::size_t(area.width()) * 4;
    for (int y = 0; y < area.height(); ++y) {
        std::memcpy(dst.scanLine(area.y() + y) + std::size_t(area.x()) * 4, src + y * row_bytes,
                    row_bytes);
    }
}

QImage resize_lanczos(const QImage& image, int width, int height) {
    const bool alpha = image.hasAlphaChannel();
    const QImage src =
        alpha ? image.convertToFormat(QImage::Format_ARGB32_Premultiplied) : normalized(image);
    const double hscale = double(width) / src.width();
    const double vscale = double(height) / src.height();
    // The Lanczos kernel grows with the reduction; libvips refuses factors of a few hundred, so
    // only such extreme cases are box-shrunk first.
    const bool extreme = hscale < 1.0 / 200 || vscale < 1.0 / 200;
    vips::VImage out = view_of(src).resize(hscale, vips::VImage::option()
                                                       ->set("vscale", vscale)
                                                       ->set("kernel", VIPS_KERNEL_LANCZOS3)
                                                       ->set("gap", extreme ? 2.0 : 0.0));
    if (out.width() != width || out.height() != height)
        out = out.embed(0, 0, width, height, vips::VImage::option()->set("extend", "copy"));
    QImage result(width, height, src.format());
    if (result.isNull())
        throw vips::VError("not enough memory for the resized image");
    render_into(out, QRect(0, 0, width, height), result);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = row[x];
            if (!alpha) {
                row[x] = p | 0xff000000u;
            } else {
                // Lanczos overshoot can leave a colour above its alpha, which no premultiplied
                // pixel may have.
                const int a = qAlpha(p);
                row[x] =
                    qRgba(std::min(qRed(p), a), std::min(qGreen(p), a), std::min(qBlue(p), a), a);
            }
        }
    }
    return alpha ? result.convertToFormat(QImage::Format_ARGB32) : result;
}

} // namespace imaging
