#include "imaging/vips_bridge.h"

#include "imaging/raster.h"

#include <glib.h>

#include <cstring>
#include <memory>

namespace imaging {

namespace {

struct GFree {
    void operator()(void* p) const { g_free(p); }
};

QByteArray take_blob(VipsBlob* blob) {
    std::size_t length = 0;
    const void* data = vips_blob_get(blob, &length);
    QByteArray bytes(static_cast<const char*>(data), static_cast<qsizetype>(length));
    vips_area_unref(VIPS_AREA(blob));
    return bytes;
}

// Byte-order RGB(A) view for the encoders, which read bands as R, G, B[, A].
vips::VImage rgb_view(const QImage& rgba_or_rgbx, bool keep_alpha) {
    vips::VImage view = view_of(rgba_or_rgbx);
    if (!keep_alpha)
        view = view.extract_band(0, vips::VImage::option()->set("n", 3));
    return view.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

QImage opaque_rgbx(const QImage& image) {
    QImage opaque = normalized(image);
    if (opaque.format() == QImage::Format_ARGB32) {
        // Dropping alpha shows the colours the pixels hold, as an opaque picture would.
        opaque = opaque.copy();
        opaque.reinterpretAsFormat(QImage::Format_RGB32);
        for (int y = 0; y < opaque.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(opaque.scanLine(y));
            for (int x = 0; x < opaque.width(); ++x)
                row[x] |= 0xff000000u;
        }
    }
    return opaque.convertToFormat(QImage::Format_RGBX8888);
}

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

vips::VImage gaussian_blur(const vips::VImage& image, double sigma) {
    // libvips' default cut-off (amplitude 0.2) ends the kernel at 1.8 sigma, which visibly
    // narrows the blur; 0.01 keeps it out to 3 sigma.
    return image.gaussblur(
        sigma,
        vips::VImage::option()->set("min_ampl", 0.01)->set("precision", VIPS_PRECISION_INTEGER));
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

QByteArray encode(const QImage& image, const QString& format, int quality) {
    const QString name = format.toUpper();
    const bool alpha = image.hasAlphaChannel();
    if (name == QLatin1String("WEBP")) {
        const QImage rgba = alpha ? image.convertToFormat(QImage::Format_RGBA8888)
                                  : image.convertToFormat(QImage::Format_RGBX8888);
        return take_blob(
            rgb_view(rgba, alpha)
                .webpsave_buffer(
                    vips::VImage::option()->set("Q", quality)->set("lossless", false)));
    }
    if (name == QLatin1String("JPEG") || name == QLatin1String("JPG")) {
        const QImage rgbx = opaque_rgbx(image);
        return take_blob(
            rgb_view(rgbx, false).jpegsave_buffer(vips::VImage::option()->set("Q", quality)));
    }
    if (name == QLatin1String("PNG")) {
        const QImage rgba = alpha ? image.convertToFormat(QImage::Format_RGBA8888)
                                  : image.convertToFormat(QImage::Format_RGBX8888);
        return take_blob(rgb_view(rgba, alpha).pngsave_buffer());
    }
    return {};
}

} // namespace imaging
