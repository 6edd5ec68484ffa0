#include "imaging/jpeg_decoder.h"

#include <QImageReader>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace imaging {

namespace {

struct Failure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void on_error(j_common_ptr info) {
    std::longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1);
}

// Warnings (level -1) mean damaged data that libjpeg patches over; Qt's reader reports those
// its own way, so they end this path. Trace messages are ignored.
void on_message(j_common_ptr info, int level) {
    if (level < 0)
        std::longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1);
}

// The largest power-of-two reduction (up to 8) that keeps both sides at least at_least.
unsigned reduction(unsigned width, unsigned height, QSize at_least) {
    if (at_least.isEmpty())
        return 1;
    unsigned denom = 1;
    for (const unsigned next : {2u, 4u, 8u}) {
        // libjpeg rounds scaled sides up.
        if ((width + next - 1) / next < unsigned(at_least.width()) ||
            (height + next - 1) / next < unsigned(at_least.height()))
            break;
        denom = next;
    }
    return denom;
}

// Runs libjpeg calls; false when libjpeg gave up. libjpeg leaves by longjmp, so the body must
// hold nothing with a destructor: what it fills lives in the caller.
template <typename Body> bool guarded(Failure& failure, Body&& body) {
    if (setjmp(failure.jump))
        return false;
    body();
    return true;
}

// One decompressor reading from bytes, destroyed on every way out.
struct Decompressor {
    jpeg_decompress_struct info;
    Failure failure;

    explicit Decompressor(const QByteArray& data) {
        info.err = jpeg_std_error(&failure.manager);
        failure.manager.error_exit = on_error;
        failure.manager.emit_message = on_message;
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()),
                     static_cast<unsigned long>(data.size()));
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
};

} // namespace

bool looks_like_jpeg(const QByteArray& data) {
    return data.size() > 3 && uchar(data[0]) == 0xff && uchar(data[1]) == 0xd8 &&
           uchar(data[2]) == 0xff;
}

QSize jpeg_size(const QByteArray& data) {
    if (!looks_like_jpeg(data))
        return {};
    Decompressor d(data);
    if (!guarded(d.failure, [&] { jpeg_read_header(&d.info, TRUE); }))
        return {};
    return QSize(int(d.info.image_width), int(d.info.image_height));
}

QImage decode_jpeg(const QByteArray& data, QSize at_least) {
    if (!looks_like_jpeg(data))
        return {};
    Decompressor d(data);
    jpeg_decompress_struct& info = d.info;
    if (!guarded(d.failure, [&] { jpeg_read_header(&info, TRUE); }))
        return {};
    // Qt converts CMYK and Adobe's inverted variants itself.
    if (info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_GRAYSCALE &&
        info.jpeg_color_space != JCS_RGB)
        return {};
    // Qt's JPEG reader leaves the allocation limit to QImageReader; the same limit here.
    const std::int64_t limit = std::int64_t(QImageReader::allocationLimit()) * 1024 * 1024;
    if (limit > 0 && std::int64_t(info.image_width) * info.image_height * 4 > limit)
        return {};
    info.scale_num = 1;
    info.scale_denom = reduction(info.image_width, info.image_height, at_least);
    // Rows come out in QRgb's memory order, so nothing is converted afterwards.
    info.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    if (!guarded(d.failure, [&] { jpeg_start_decompress(&info); }))
        return {};
    QImage image(int(info.output_width), int(info.output_height), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const bool read = guarded(d.failure, [&] {
        while (info.output_scanline < info.output_height) {
            JSAMPROW rows[4];
            const unsigned first = info.output_scanline;
            const unsigned count = std::min(4u, info.output_height - first);
            for (unsigned i = 0; i < count; ++i)
                rows[i] = bits + qsizetype(first + i) * stride;
            jpeg_read_scanlines(&info, rows, count);
        }
        jpeg_finish_decompress(&info);
    });
    return read ? image : QImage();
}

} // namespace imaging
