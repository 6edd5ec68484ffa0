#include "imaging/webp_encoder.h"

#include "imaging/raster.h"

#include <webp/encode.h>

#include <algorithm>
#include <memory>

namespace imaging {

QByteArray encode_webp(const QImage& image, int quality, int method, QString* error) {
    if (image.isNull()) {
        *error = QStringLiteral("empty picture");
        return {};
    }
    WebPConfig config;
    WebPPicture pic;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&pic)) {
        *error = QStringLiteral("WebP encoder version mismatch");
        return {};
    }
    const int q = std::clamp(quality, 0, 100);
    config.quality = static_cast<float>(q);
    config.lossless = q >= 100 ? 1 : 0;
    config.method = std::clamp(method, 0, 6);
    // Analysis and filtering on a second thread where effects may use more than one; libwebp
    // gives the same bytes either way.
    config.thread_level = worker_threads() > 1 ? 1 : 0;
    if (!WebPValidateConfig(&config)) {
        *error = QStringLiteral("invalid WebP settings");
        return {};
    }
    const std::unique_ptr<WebPPicture, void (*)(WebPPicture*)> owned(&pic, WebPPictureFree);
    pic.width = image.width();
    pic.height = image.height();
    // Lossless works on ARGB; lossy imports straight into YUV, without an ARGB copy.
    pic.use_argb = config.lossless;
    // Qt's 32-bit formats are BGRA in memory on little-endian machines; anything else is
    // converted once.
    const bool alpha = image.hasAlphaChannel();
    QImage src = image;
    const QImage::Format native = alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (src.format() != native)
        src = src.convertToFormat(native);
    const auto* bits = src.constBits();
    const int stride = static_cast<int>(src.bytesPerLine());
    int imported = 0;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        imported = alpha ? WebPPictureImportBGRA(&pic, bits, stride)
                         : WebPPictureImportBGRX(&pic, bits, stride);
    } else {
        const QImage rgba =
            src.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
        imported = alpha ? WebPPictureImportRGBA(&pic, rgba.constBits(), int(rgba.bytesPerLine()))
                         : WebPPictureImportRGBX(&pic, rgba.constBits(), int(rgba.bytesPerLine()));
    }
    if (!imported) {
        *error = QStringLiteral("out of memory");
        return {};
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    const bool done = WebPEncode(&config, &pic);
    QByteArray out;
    if (done)
        out = QByteArray(reinterpret_cast<const char*>(writer.mem), qsizetype(writer.size));
    else
        *error = QStringLiteral("WebP encoding failed (%1)").arg(int(pic.error_code));
    WebPMemoryWriterClear(&writer);
    return out;
}

} // namespace imaging
