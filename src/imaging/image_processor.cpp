#include "imaging/image_processor.h"

#include "foundation/console.h"

#include "imaging/jpeg_decoder.h"
#include "imaging/lanczos.h"
#include "imaging/raster.h"
#include "imaging/vips_bridge.h"
#include "imaging/webp_encoder.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

using imaging::Box;
using imaging::Span;

namespace {

QImage failed(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return {};
}

// Runs an effect, turning every failure inside it (bad size, no memory, libvips error) into a
// null image and a reason.
template <typename Effect> QImage guarded(const QImage& image, QString* error, Effect&& effect) {
    if (image.isNull())
        return failed(error, QStringLiteral("empty image"));
    // std::bad_alloc derives from std::exception, so its handler has to come first to give its own
    // message.
    try {
        return effect();
    } catch (const std::bad_alloc&) {
        return failed(error, QStringLiteral("not enough memory"));
    } catch (const std::exception& e) {
        // libvips ends its messages with a line break, which trimmed() removes.
        return failed(error, QString::fromUtf8(e.what()).trimmed());
    } catch (...) {
        return failed(error, QStringLiteral("unknown error"));
    }
}

// Results are held to the size Qt's readers accept for inputs, so that arguments cannot make
// a picture that no input could be.
void check_output_size(std::int64_t width, std::int64_t height) {
    const std::int64_t limit = std::int64_t(QImageReader::allocationLimit()) * 1024 * 1024;
    if (limit > 0 && width * height * 4 > limit)
        throw std::runtime_error("result too large (" + std::to_string(width) + "x" +
                                 std::to_string(height) + ")");
}

QImage allocate(std::int64_t width, std::int64_t height, QImage::Format format) {
    constexpr std::int64_t max_side = std::numeric_limits<int>::max() / 4;
    if (width <= 0 || height <= 0 || width > max_side || height > max_side)
        throw std::runtime_error("invalid image size " + std::to_string(width) + "x" +
                                 std::to_string(height));
    check_output_size(width, height);
    QImage image(int(width), int(height), format);
    if (image.isNull())
        throw std::bad_alloc();
    return image;
}

QRgb opaque(const QColor& color) {
    return color.rgb() | 0xff000000u;
}

// The picture with its alpha dropped: opaque, each pixel showing the colour it holds.
QImage without_alpha(const QImage& image) {
    QImage src = imaging::normalized(image);
    if (src.format() == QImage::Format_RGB32)
        return src;
    QImage out = allocate(src.width(), src.height(), QImage::Format_RGB32);
    imaging::copy_into(out, src, 0, 0);
    return out;
}

// WebP through libwebp, whose encoder uses a second thread (lossy below quality 100, alpha
// kept, the default effort); the other formats with Qt's writers.
QByteArray encode(const QImage& image, const QString& format, int quality, QString* error) {
    const QString name = format.toUpper();
    if (name == QLatin1String("WEBP"))
        return imaging::encode_webp(image, quality, 4, error);
    const bool jpeg = name == QLatin1String("JPEG") || name == QLatin1String("JPG");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, jpeg ? QByteArray("jpeg") : name.toLower().toLatin1());
    // For PNG Qt reads the quality as a compression level; keep its default there.
    if (name != QLatin1String("PNG"))
        writer.setQuality(quality);
    if (!writer.write(jpeg ? without_alpha(image) : image)) {
        *error = writer.errorString();
        return {};
    }
    return bytes;
}

// A plain function with restrict pointers, so that the compiler vectorises it; on x86-64 an AVX2
// copy, picked at load time where the processor has it, multiplies eight pixels at once.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
void grey_row(const QRgb* __restrict s, QRgb* __restrict d, int n) {
    for (int x = 0; x < n; ++x) {
        const std::uint32_t p = s[x];
        // round(0.299 R + 0.587 G + 0.114 B) in 20-bit fixed point; these weights and bias give
        // exactly (299 R + 587 G + 114 B + 500) div 1000 for every colour, checked over all
        // 2^24 of them, without a division.
        const std::uint32_t grey = (313524u * ((p >> 16) & 0xffu) + 615515u * ((p >> 8) & 0xffu) +
                                    119538u * (p & 0xffu) + 524340u) >>
                                   20;
        d[x] = 0xff000000u | grey * 0x010101u;
    }
}

// One layer of a frame: its widths on each side and its colour.
struct Ring {
    int left;
    int top;
    int right;
    int bottom;
    QRgb color;
};

// Frames the picture with rings, innermost first. Rings are opaque on both kinds of picture;
// only the ring areas are filled and the picture is copied once.
QImage add_rings(const QImage& image, std::initializer_list<Ring> rings) {
    const QImage src = imaging::normalized(image);
    // The thicknesses are added in 64 bits, and allocate() then rejects a total that is too large.
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    for (const Ring& ring : rings) {
        if (ring.left < 0 || ring.top < 0 || ring.right < 0 || ring.bottom < 0)
            throw std::runtime_error("border thickness must not be negative");
        left += ring.left;
        top += ring.top;
        right += ring.right;
        bottom += ring.bottom;
    }
    QImage out = allocate(src.width() + left + right, src.height() + top + bottom, src.format());
    // Box corners are inclusive, hence the - 1. For a 100 x 80 picture with one ring of 5 the
    // canvas is 110 x 90, outer is (0, 0) to (109, 89) and inner is (5, 5) to (104, 84), which is
    // just where the picture is copied afterwards.
    Box outer{0, 0, out.width() - 1, out.height() - 1};
    // The list is innermost first but painting starts at the canvas edge, so it is walked
    // backwards and each ring's inner box becomes the outer box of the next.
    for (auto it = std::rbegin(rings); it != std::rend(rings); ++it) {
        const Box inner{outer.x0 + it->left, outer.y0 + it->top, outer.x1 - it->right,
                        outer.y1 - it->bottom};
        // The top and bottom strips span the full width with the corners; the side strips take the
        // rows between them, so no pixel is painted twice. A thickness of 0 gives a strip that
        // ends one before it starts.
        imaging::fill_box(out, {outer.x0, outer.y0, outer.x1, inner.y0 - 1}, it->color);
        imaging::fill_box(out, {outer.x0, inner.y1 + 1, outer.x1, outer.y1}, it->color);
        imaging::fill_box(out, {outer.x0, inner.y0, inner.x0 - 1, inner.y1}, it->color);
        imaging::fill_box(out, {inner.x1 + 1, inner.y0, outer.x1, inner.y1}, it->color);
        outer = inner;
    }
    imaging::copy_into(out, src, int(left), int(top));
    return out;
}

// One input tile of a quarter turn. Turning left, input (x, y) lands at output (y, w - 1 - x);
// turning right at (h - 1 - y, x). 4 x 4 blocks are transposed in SSE2 registers; the ragged
// edges go pixel by pixel.
template <bool Left> struct QuarterTurn {
    // The source and output pointers are borrowed, and w and h are the size of the input. The
    // output is h wide and w high.
    const uchar* src;
    qsizetype src_bpl;
    uchar* out;
    qsizetype out_bpl;
    int w;
    int h;

    const QRgb* in_row(int y) const { return reinterpret_cast<const QRgb*>(src + y * src_bpl); }
    QRgb* landing(int x, int y) const {
        // For an input 4 wide and 3 high, pixel (0, 0) lands at (0, 3), the bottom left, when
        // turning left, and at (2, 0), the top right, when turning right.
        if constexpr (Left)
            return reinterpret_cast<QRgb*>(out + qsizetype(w - 1 - x) * out_bpl) + y;
        else
            return reinterpret_cast<QRgb*>(out + qsizetype(x) * out_bpl) + (h - 1 - y);
    }

    void tile(int x0, int y0, int x_end, int y_end) const {
        int y = y0;
#ifdef __SSE2__
        // Rows are taken in fours; y lives outside this loop so that the plain loop after it picks
        // up the last one to three rows, or the whole tile where SSE2 is absent.
        for (; y + 4 <= y_end; y += 4) {
            const QRgb* r[4] = {in_row(y), in_row(y + 1), in_row(y + 2), in_row(y + 3)};
            int x = x0;
            for (; x + 4 <= x_end; x += 4) {
                // The unaligned forms are needed because a block can start at any column: turning
                // right, for instance, a store begins at output column h - 1 - (y + 3).
                const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[0] + x));
                const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[1] + x));
                const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[2] + x));
                const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[3] + x));
                // A 4 x 4 transpose in two steps. With r0 = a b c d, r1 = e f g h, r2 = i j k l
                // and r3 = m n o p, a0 is a e b f and a2 is i m j n; joining their low halves
                // gives a e i m, the first column, and their high halves b f j n, the second.
                const __m128i a0 = _mm_unpacklo_epi32(r0, r1);
                const __m128i a1 = _mm_unpackhi_epi32(r0, r1);
                const __m128i a2 = _mm_unpacklo_epi32(r2, r3);
                const __m128i a3 = _mm_unpackhi_epi32(r2, r3);
                // Column x + k of rows y .. y + 3.
                const __m128i columns[4] = {_mm_unpacklo_epi64(a0, a2), _mm_unpackhi_epi64(a0, a2),
                                            _mm_unpacklo_epi64(a1, a3), _mm_unpackhi_epi64(a1, a3)};
                for (int k = 0; k < 4; ++k) {
                    // Turning left, the output column grows with y, so a column is stored as it
                    // is. Turning right, it falls as y grows, so the store starts at the place of
                    // row y + 3 and the shuffle reverses the four pixels.
                    if constexpr (Left)
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(landing(x + k, y)), columns[k]);
                    else
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(landing(x + k, y + 3)),
                                         _mm_shuffle_epi32(columns[k], _MM_SHUFFLE(0, 1, 2, 3)));
                }
            }
            // The last one to three columns of this group of four rows, when the tile width is no
            // multiple of 4.
            for (; x < x_end; ++x)
                for (int j = 0; j < 4; ++j)
                    *landing(x, y + j) = r[j][x];
        }
#endif
        for (; y < y_end; ++y) {
            const QRgb* row = in_row(y);
            for (int x = x0; x < x_end; ++x)
                *landing(x, y) = row[x];
        }
    }
};

// Quarter turns on 32-bit pixels, in input tiles that stay in cache.
template <bool Left> QImage quarter_turn(const QImage& src) {
    constexpr int tile = 32;
    const int w = src.width();
    const int h = src.height();
    // Width and height change places in the output.
    QImage out = allocate(h, w, src.format());
    // The writable pointer is taken before the bands start, because the non-const bits() may
    // detach the image and must not run in several threads at once.
    const QuarterTurn<Left> turn{
        src.constBits(), src.bytesPerLine(), out.bits(), out.bytesPerLine(), w, h};
    // Bands are counted in rows of tiles: a height of 100 gives (100 + 31) / 32 = 4, and std::min
    // stops the last one at row 100. Different input rows land in different output columns, so two
    // bands do not write the same pixel.
    imaging::parallel_rows((h + tile - 1) / tile, std::int64_t(tile) * w, [&](int t0, int t1) {
        for (int ty = t0 * tile; ty < std::min(h, t1 * tile); ty += tile)
            for (int tx = 0; tx < w; tx += tile)
                turn.tile(tx, ty, std::min(w, tx + tile), std::min(h, ty + tile));
    });
    return out;
}

QImage mirrored(const QImage& src, bool horizontal, bool vertical) {
    const int w = src.width();
    const int h = src.height();
    QImage out = allocate(w, h, src.format());
    const uchar* src_bits = src.constBits();
    const qsizetype src_bpl = src.bytesPerLine();
    uchar* out_bits = out.bits();
    const qsizetype out_bpl = out.bytesPerLine();
    imaging::parallel_rows(h, w, [&](int r0, int r1) {
        for (int y = r0; y < r1; ++y) {
            // The two flags are independent: vertical picks the source row from the opposite end
            // and horizontal reverses the pixels within it. Both together make the half turn that
            // rotate_image() uses for 180 degrees.
            const auto* s =
                reinterpret_cast<const QRgb*>(src_bits + (vertical ? h - 1 - y : y) * src_bpl);
            auto* d = reinterpret_cast<QRgb*>(out_bits + y * out_bpl);
            if (horizontal)
                std::reverse_copy(s, s + w, d);
            else
                std::memcpy(d, s, std::size_t(w) * sizeof(QRgb));
        }
    });
    return out;
}

// Whole-number length, at least 1, for the side of a scaled picture that is not at its limit:
// exact = limit * num / den is rounded down or up, whichever gives the ratio (width / height)
// closest to the picture's. For a free height the candidate c is the ratio's denominator, so the
// error |limit / c - den / num| is weighed by 1 / c; for a free width it is plain rounding.
std::int64_t closest_side(std::int64_t limit, std::int64_t num, std::int64_t den,
                          bool free_height) {
    const std::int64_t target = limit * num;
    const std::int64_t low = target / den;
    if (low * den == target)
        return std::max<std::int64_t>(low, 1);
    // An exact length below 1 still yields one pixel: 1000 x 1 fitted to a width of 100 would be
    // 0.1 high.
    if (low == 0)
        return 1;
    const std::int64_t high = low + 1;
    auto err_low = static_cast<__int128>(target - low * den);
    auto err_high = static_cast<__int128>(high * den - target);
    // Multiplying by the opposite candidate compares the errors weighed by 1 / c without dividing.
    // For a 1000 x 15 picture limited to a width of 100 the exact height is 1.5 and both plain
    // errors are 500; weighed they are 1000 for 1 and 500 for 2, so 2 wins, and 100 / 2 = 50 is
    // indeed nearer to 66.7 than 100 / 1.
    if (free_height) {
        err_low *= high;
        err_high *= low;
    }
    // A tie goes to the smaller length: for a free width, 333 x 200 limited to a height of 100 has
    // the exact width 166.5 and gives 166.
    return err_low <= err_high ? low : high;
}

} // namespace

QByteArray ImageProcessor::optimize_image_data(const QByteArray& data, QSize max_size, int quality,
                                               const QString& format, bool* ok) {
    auto give_back = [&](const QString& reason) {
        console(QStringLiteral("Error optimizing image: ") + reason);
        if (ok)
            *ok = false;
        return data;
    };
    if (max_size.width() <= 0 || max_size.height() <= 0)
        return give_back(QStringLiteral("invalid largest size %1x%2")
                             .arg(max_size.width())
                             .arg(max_size.height()));
    QString reason;
    // A JPEG that shrinks a lot is reduced while it is decoded (in the DCT domain, cheaper than
    // decoding every pixel), and Lanczos does the rest. Lanczos keeps at least a 3/2 share: the
    // DCT reduction keeps more fine detail and noise than Lanczos, which made WebPs of noisy
    // photos up to 40 % larger with no share and 20 % with 5/4; from 3/2 on they stay within
    // 2 % of full decoding. The target comes from the full size either way.
    QSize target;
    QImage image;
    if (const QSize full = imaging::jpeg_size(data); full.isValid()) {
        target = fitted_size(full, max_size);
        const QSize margin((target.width() * 3 + 1) / 2, (target.height() * 3 + 1) / 2);
        image = imaging::decode_jpeg(data, margin);
    }
    if (image.isNull()) {
        image = decode_image(data, &reason);
        if (image.isNull())
            return give_back(reason);
        target = fitted_size(image.size(), max_size);
    }
    try {
        // A decoder may give an alpha channel to a picture without transparency (GIF, some
        // PNGs); dropping it makes the encoding smaller and the resampling cheaper.
        if (image.hasAlphaChannel() && imaging::is_opaque(image))
            image = without_alpha(image);
        if (target != image.size()) {
            image = resize_lanczos(image, target, &reason);
            if (image.isNull())
                return give_back(reason);
        }
        QByteArray encoded = encode(image, format, quality, &reason);
        if (encoded.isEmpty())
            return give_back(reason);
        if (ok)
            *ok = true;
        return encoded;
    } catch (const std::bad_alloc&) {
        return give_back(QStringLiteral("not enough memory"));
    } catch (const std::exception& e) {
        return give_back(QString::fromUtf8(e.what()).trimmed());
    } catch (...) {
        return give_back(QStringLiteral("unknown error"));
    }
}

QString ImageProcessor::bytes_to_base64(const QByteArray& data) {
    // Written straight into the QString, two characters per table look-up and in parallel
    // bands: pictures embedded in notes are encoded on every save.
    struct Pairs {
        char16_t c[4096][2];
    };
    // Built on the first call; C++ makes the initialisation of a local static safe when several
    // threads arrive together. The index is 12 bits: 0x4d6 splits into 19 and 22, the characters T
    // and W.
    static const Pairs pairs = [] {
        constexpr char alphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        Pairs p{};
        for (int i = 0; i < 4096; ++i) {
            p.c[i][0] = char16_t(alphabet[i >> 6]);
            p.c[i][1] = char16_t(alphabet[i & 63]);
        }
        return p;
    }();
    const qsizetype n = data.size();
    // Three bytes give four characters, rounded up to whole groups: 10 bytes give 16. The text
    // starts uninitialised, so the loop and the tail below have to write each character.
    QString text((n + 2) / 3 * 4, Qt::Uninitialized);
    auto* d = reinterpret_cast<char16_t*>(text.data());
    const auto* s = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype groups = n / 3;
    constexpr qsizetype chunk = 16384;
    // The work unit is a chunk of 16384 groups with its own stretch of the text, so bands do not
    // overlap. 20000 groups make 2 chunks, and std::min ends the second at 20000.
    imaging::parallel_rows(int((groups + chunk - 1) / chunk), 4 * chunk, [&](int c0, int c1) {
        const qsizetype end = std::min(groups, qsizetype(c1) * chunk);
        for (qsizetype g = qsizetype(c0) * chunk; g < end; ++g) {
            const uchar* in = s + 3 * g;
            // Three bytes form a 24-bit number that is looked up in two halves: "Man" is 0x4d616e,
            // so 0x4d6 gives TW and 0x16e gives Fu.
            const std::uint32_t v = std::uint32_t(in[0]) << 16 | std::uint32_t(in[1]) << 8 | in[2];
            char16_t* o = d + 4 * g;
            o[0] = pairs.c[v >> 12][0];
            o[1] = pairs.c[v >> 12][1];
            o[2] = pairs.c[v & 0xfff][0];
            o[3] = pairs.c[v & 0xfff][1];
        }
    });
    const qsizetype rest = n - 3 * groups;
    // One or two bytes left over are padded with zero bits and then with "=": "M" becomes "TQ=="
    // and "Ma" becomes "TWE=". The second byte is read only when it exists.
    if (rest > 0) {
        const uchar* in = s + 3 * groups;
        const std::uint32_t v =
            std::uint32_t(in[0]) << 16 | (rest == 2 ? std::uint32_t(in[1]) << 8 : 0);
        char16_t* o = d + 4 * groups;
        o[0] = pairs.c[v >> 12][0];
        o[1] = pairs.c[v >> 12][1];
        o[2] = rest == 2 ? pairs.c[v & 0xfff][0] : u'=';
        o[3] = u'=';
    }
    return text;
}

QImage ImageProcessor::rotate_image(const QImage& image, double angle, QString* error) {
    return guarded(image, error, [&]() -> QImage {
        if (!std::isfinite(angle))
            throw std::runtime_error("invalid angle");
        const QImage src = imaging::normalized(image);
        double turn = std::fmod(angle, 360.0);
        if (turn < 0)
            turn += 360.0;
        if (turn == 0.0)
            return src;
        if (turn == 90.0)
            return quarter_turn<true>(src);
        if (turn == 270.0)
            return quarter_turn<false>(src);
        if (turn == 180.0)
            return mirrored(src, true, true);
        const double radians = turn * M_PI / 180.0;
        const double c = std::abs(std::cos(radians));
        const double sn = std::abs(std::sin(radians));
        check_output_size(std::int64_t(std::ceil(src.width() * c + src.height() * sn)),
                          std::int64_t(std::ceil(src.width() * sn + src.height() * c)));
        // Qt turns clockwise for positive angles (y points down) and sizes the canvas to the
        // turned picture's bounding box; the corners it uncovers are transparent.
        QImage turned = src.transformed(QTransform().rotate(-angle), Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (turned.isNull())
            throw std::bad_alloc();
        if (src.hasAlphaChannel())
            return turned.convertToFormat(QImage::Format_ARGB32);
        // Premultiplied colour is the colour over black, which fills an opaque picture's corners.
        turned.reinterpretAsFormat(QImage::Format_RGB32);
        for (int y = 0; y < turned.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(turned.scanLine(y));
            for (int x = 0; x < turned.width(); ++x)
                row[x] |= 0xff000000u;
        }
        return turned;
    });
}

QImage ImageProcessor::flip_image(const QImage& image, bool horizontal, QString* error) {
    // Exactly one axis is mirrored: horizontal swaps left and right, otherwise top and bottom are
    // swapped.
    return guarded(image, error,
                   [&] { return mirrored(imaging::normalized(image), horizontal, !horizontal); });
}

QImage ImageProcessor::to_grayscale(const QImage& image, QString* error) {
    return guarded(image, error, [&] {
        const QImage src = imaging::normalized(image);
        const int w = src.width();
        // The result is RGB32, so transparency is dropped and a transparent pixel shows the grey
        // of the colour it holds. A separate buffer is also what the restrict pointers of
        // grey_row() require.
        QImage out = allocate(w, src.height(), QImage::Format_RGB32);
        const imaging::Rows out_rows = imaging::rows_of(out);
        imaging::parallel_rows(src.height(), w, [&](int r0, int r1) {
            for (int y = r0; y < r1; ++y)
                grey_row(reinterpret_cast<const QRgb*>(src.constScanLine(y)), out_rows[y], w);
        });
        return out;
    });
}

QImage ImageProcessor::apply_mask(const QImage& image, const QString& shape, int radius,
                                  QString* error) {
    // A rectangle needs no mask, so the image comes back as it is, without normalising. A null
    // image goes on to guarded(), which reports it.
    if (shape == QLatin1String("rectangle") && !image.isNull())
        return image;
    return guarded(image, error, [&] {
        const bool oval = shape == QLatin1String("oval");
        if (!oval && shape != QLatin1String("rounded"))
            throw std::runtime_error("unknown shape: " + shape.toStdString());
        const QImage src = imaging::normalized(image);
        const int w = src.width();
        QImage out = allocate(w, src.height(), QImage::Format_ARGB32);
        // The shape's box is (0, 0, width, height), corners included.
        const Box box{0, 0, w, src.height()};
        const imaging::Rows out_rows = imaging::rows_of(out);
        imaging::parallel_rows(src.height(), w, [&](int r0, int r1) {
            for (int y = r0; y < r1; ++y) {
                const Span span = oval ? imaging::ellipse_span(box, y)
                                       : imaging::rounded_rect_span(box, radius, y);
                // The span's ends are inclusive, so right + 1 makes the range half-open. The box
                // reaches to x = w, one past the last pixel, so the clamp to w is needed. A span
                // that ends before it starts gives left == right, and the whole row becomes
                // transparent.
                const int left = std::clamp(span.left, 0, w);
                const int right = std::clamp(span.right + 1, left, w);
                const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
                auto* d = out_rows[y];
                // The mask replaces the picture's alpha instead of combining with it. Outside the
                // shape alpha becomes 0 and the colour bits stay; inside it becomes 255 even where
                // the picture was transparent.
                for (int x = 0; x < left; ++x)
                    d[x] = s[x] & 0x00ffffffu;
                for (int x = left; x < right; ++x)
                    d[x] = s[x] | 0xff000000u;
                for (int x = right; x < w; ++x)
                    d[x] = s[x] & 0x00ffffffu;
            }
        });
        return out;
    });
}

QImage ImageProcessor::apply_vignette(const QImage& image, double intensity, QString* error) {
    return guarded(image, error, [&] {
        if (!std::isfinite(intensity))
            throw std::runtime_error("invalid intensity");
        const QImage src = imaging::normalized(image);
        const int w = src.width();
        const int h = src.height();
        const QRgb force = imaging::opaque_mask(src);

        // The hundred ellipses share one centre and shrink, so each covers the next: a pixel's
        // mask value is that of the last ellipse covering it.
        struct Step {
            Box box;
            std::uint8_t value;
        };
        std::vector<Step> steps;
        for (int i = 0; i < 100; ++i) {
            // Ordered so that intensities like 0.5 give exact integers before truncation.
            const double raw = std::trunc(255.0 * (100.0 - i * intensity) / 100.0);
            // An intensity above 1 can take raw below 0 and a negative one above 255, so it is
            // clamped before the cast to a byte. At 0.5, step 1 has 255 * 99.5 / 100 = 253.725,
            // cut to 253.
            const auto value = static_cast<std::uint8_t>(std::clamp(raw, 0.0, 255.0));
            // Each step moves the box in by a 200th of the width and height on every side: for w =
            // 300, step 50 starts at x = 75 and is 150 wide.
            const int x = int(std::int64_t(w) * i / 200);
            const int y = int(std::int64_t(h) * i / 200);
            const int ew = w - 2 * x;
            const int eh = h - 2 * y;
            if (ew > 0 && eh > 0)
                steps.push_back({{x, y, x + ew, y + eh}, value});
        }

        QImage out = allocate(w, h, QImage::Format_ARGB32);
        const imaging::Rows out_rows = imaging::rows_of(out);
        imaging::parallel_rows(h, w, [&](int r0, int r1) {
            // The mask and the spans are scratch space of one band; between the bands only steps,
            // src and the output rows are shared, and each band writes its own rows.
            std::vector<std::uint8_t> mask(static_cast<std::size_t>(w));
            std::vector<Span> spans;
            spans.reserve(steps.size());
            for (int y = r0; y < r1; ++y) {
                std::fill(mask.begin(), mask.end(), std::uint8_t(0));
                spans.clear();
                for (const Step& step : steps) {
                    const Span span = imaging::ellipse_span(step.box, y);
                    // The ellipses are nested, so once one misses this row the smaller ones do
                    // too. Stopping at the first gap also keeps spans[k] paired with steps[k].
                    if (span.empty())
                        break;
                    spans.push_back(span);
                }
                for (std::size_t k = 0; k < spans.size(); ++k) {
                    const int left = std::clamp(spans[k].left, 0, w);
                    const int right = std::clamp(spans[k].right + 1, left, w);
                    const std::uint8_t value = steps[k].value;
                    // Each ellipse fills just the two pieces that the next one leaves uncovered,
                    // and the last fills its whole span. A pixel is thus set once instead of up to
                    // a hundred times, with the same result as painting them in order.
                    if (k + 1 < spans.size()) {
                        const int inner_left = std::clamp(spans[k + 1].left, left, right);
                        const int inner_right =
                            std::clamp(spans[k + 1].right + 1, inner_left, right);
                        std::fill(mask.begin() + left, mask.begin() + inner_left, value);
                        std::fill(mask.begin() + inner_right, mask.begin() + right, value);
                    } else {
                        std::fill(mask.begin() + left, mask.begin() + right, value);
                    }
                }
                const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
                auto* d = out_rows[y];
                for (int x = 0; x < w; ++x) {
                    // A black overlay with alpha 255 - m over the picture, source-over with
                    // straight alpha: alpha 255 - m + a m / 255, colour c a m / (that * 255).
                    const QRgb p = s[x] | force;
                    const std::uint32_t m = mask[std::size_t(x)];
                    const std::uint32_t a = qAlpha(p);
                    // For an opaque pixel the formula shrinks to alpha 255 and colour c * m / 255,
                    // which avoids the 64-bit division.
                    if (a == 255) {
                        d[x] = qRgba(imaging::div255(qRed(p) * m), imaging::div255(qGreen(p) * m),
                                     imaging::div255(qBlue(p) * m), 255);
                        continue;
                    }
                    // den is the resulting alpha times 255. It is 0 only when m is 255 and a is 0,
                    // that is no overlay on a fully transparent pixel, and must be caught before
                    // the division.
                    const std::uint32_t den = (255 - m) * 255 + a * m;
                    if (den == 0) {
                        d[x] = 0;
                        continue;
                    }
                    const std::uint64_t am = std::uint64_t(a) * m;
                    auto channel = [&](std::uint32_t c) {
                        // Adding den before dividing by twice den rounds to nearest. With a = 128,
                        // m = 128 and c = 200, den is 48769 and am is 16384, so 67.19 becomes 67.
                        return int((2 * c * am + den) / (2 * std::uint64_t(den)));
                    };
                    d[x] = qRgba(channel(qRed(p)), channel(qGreen(p)), channel(qBlue(p)),
                                 int(imaging::div255(den)));
                }
            }
        });
        return out;
    });
}

QImage ImageProcessor::add_border(const QImage& image, const QColor& color, int thickness,
                                  QString* error) {
    return guarded(image, error, [&] {
        // Tested before the conversion, since an invalid QColor would pass through opaque() as
        // plain black. A negative thickness is refused later by add_rings().
        if (!color.isValid())
            throw std::runtime_error("invalid colour");
        return add_rings(image, {{thickness, thickness, thickness, thickness, opaque(color)}});
    });
}

QImage ImageProcessor::add_polaroid(const QImage& image, QString* error) {
    return guarded(image, error, [&] {
        // The margins are percentages cut to whole pixels: a 640 x 480 picture gets 32 at the
        // sides, 24 above and 96 below, giving 704 x 600. A width under 20 leaves no side margin.
        const int side = int(std::int64_t(image.width()) * 5 / 100);
        const int top = int(std::int64_t(image.height()) * 5 / 100);
        const int bottom = int(std::int64_t(image.height()) * 20 / 100);
        return add_rings(image, {{side, top, side, bottom, 0xffffffffu}});
    });
}

QImage ImageProcessor::add_drop_shadow(const QImage& image, int offset, int blur,
                                       const QColor& shadow_color, QString* error) {
    return guarded(image, error, [&] {
        if (blur < 0)
            throw std::runtime_error("blur must not be negative");
        if (!shadow_color.isValid())
            throw std::runtime_error("invalid colour");
        const QImage src = imaging::normalized(image);
        const int w = src.width();
        const int h = src.height();
        const std::int64_t shift = std::abs(std::int64_t(offset));
        QImage out = allocate(w + shift + 2 * std::int64_t(blur),
                              h + shift + 2 * std::int64_t(blur), QImage::Format_ARGB32);
        const int cw = out.width();
        const int ch = out.height();
        const int shadow_at = blur + std::max(offset, 0);
        // The picture sits opposite the shadow, so a negative offset casts it up and left.
        const int image_at = blur + int(std::max<std::int64_t>(-std::int64_t(offset), 0));
        const QRgb color = opaque(shadow_color);

        if (imaging::is_opaque(src)) {
            // The canvas is the shadow colour on a rectangle, so every channel is a colour times
            // the rectangle's indicator, whose blur is the product of its blurred sides.
            std::vector<float> across(std::size_t(cw), 0.0f);
            std::vector<float> down(std::size_t(ch), 0.0f);
            std::fill_n(across.begin() + shadow_at, w, 1.0f);
            std::fill_n(down.begin() + shadow_at, h, 1.0f);
            if (blur > 0) {
                auto blurred = imaging::blur_profiles({across, down}, blur);
                across = std::move(blurred[0]);
                down = std::move(blurred[1]);
            }
            const float r = qRed(color), g = qGreen(color), b = qBlue(color);
            const imaging::Rows out_rows = imaging::rows_of(out);
            imaging::parallel_rows(ch, cw, [&](int r0, int r1) {
                for (int y = r0; y < r1; ++y) {
                    auto* d = out_rows[y];
                    const float fy = down[std::size_t(y)];
                    // Rows through the picture only need the columns it leaves visible.
                    const bool through = y >= image_at && y < image_at + h;
                    for (int x = 0; x < cw; ++x) {
                        if (through && x == image_at) {
                            x += w - 1;
                            continue;
                        }
                        const float k = across[std::size_t(x)] * fy;
                        d[x] = qRgba(int(r * k + 0.5f), int(g * k + 0.5f), int(b * k + 0.5f),
                                     int(255.0f * k + 0.5f));
                    }
                }
            });
            imaging::copy_into(out, src, image_at, image_at);
            return out;
        }

        // With alpha the shadow pasted through its own alpha holds colour c * a / 255 and alpha
        // a * a / 255: two planes to blur, the colours following from the first.
        std::vector<uchar> planes(std::size_t(w) * h * 2);
        for (int y = 0; y < h; ++y) {
            const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
            uchar* p = planes.data() + std::size_t(y) * w * 2;
            for (int x = 0; x < w; ++x) {
                const std::uint32_t a = qAlpha(s[x]);
                p[2 * x] = uchar(a);
                p[2 * x + 1] = uchar(imaging::div255(a * a));
            }
        }
        // Canvas tiles under fully opaque parts of the picture are never seen: they are skipped,
        // which spares most of the blur after an oval or rounded mask.
        constexpr int tile = 128;
        const int tiles_x = (cw + tile - 1) / tile;
        std::vector<char> hidden(std::size_t(tiles_x) * ((ch + tile - 1) / tile), 0);
        const QRect picture(image_at, image_at, w, h);
        for (std::size_t t = 0; t < hidden.size(); ++t) {
            const QRect r(int(t % tiles_x) * tile, int(t / tiles_x) * tile, tile, tile);
            const QRect part = r.intersected(QRect(0, 0, cw, ch));
            if (!picture.contains(part))
                continue;
            bool opaque_tile = true;
            for (int y = part.top(); y <= part.bottom() && opaque_tile; ++y) {
                const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y - image_at));
                for (int x = part.left(); x <= part.right() && opaque_tile; ++x)
                    opaque_tile = qAlpha(s[x - image_at]) == 255;
            }
            hidden[t] = opaque_tile ? 1 : 0;
        }
        std::vector<uchar> canvas(std::size_t(cw) * ch * 2, 0);
        imaging::blur_planes(
            planes.data(), w, h, 2, shadow_at, shadow_at, cw, ch, blur, canvas.data(),
            std::size_t(cw) * 2, tile, [&](const QRect& r) {
                return !hidden[std::size_t(r.y() / tile) * tiles_x + std::size_t(r.x() / tile)];
            });
        const imaging::Rows out_rows = imaging::rows_of(out);
        imaging::parallel_rows(ch, cw, [&](int r0, int r1) {
            for (int y = r0; y < r1; ++y) {
                const uchar* p = canvas.data() + std::size_t(y) * cw * 2;
                auto* d = out_rows[y];
                for (int x = 0; x < cw; ++x) {
                    const std::uint32_t m = p[2 * x];
                    d[x] =
                        qRgba(imaging::div255(qRed(color) * m), imaging::div255(qGreen(color) * m),
                              imaging::div255(qBlue(color) * m), p[2 * x + 1]);
                }
            }
        });
        imaging::paste_through_alpha(out, src, image_at, image_at);
        return out;
    });
}

QImage ImageProcessor::add_classic_frame(const QImage& image, QString* error) {
    return guarded(image, error, [&] {
        const QRgb black = 0xff000000u;
        const QRgb white = 0xffffffffu;
        // Innermost first: the rings add 2 + 20 + 4 = 26 pixels on each side, so 300 x 200 becomes
        // 352 x 252.
        return add_rings(image,
                         {{2, 2, 2, 2, black}, {20, 20, 20, 20, white}, {4, 4, 4, 4, black}});
    });
}

QImage ImageProcessor::add_film_strip(const QImage& image, QString* error) {
    return guarded(image, error, [&] {
        const std::int64_t w = image.width();
        const std::int64_t h = image.height();
        // Under 20 pixels 5 * w / 100 is 0, as in 95 / 100 for 19, so hole_w + gap would be 0 and
        // the loop over the holes would not advance.
        if (w < 20)
            throw std::runtime_error("image narrower than 20 px: no room for the film holes");
        const std::int64_t s = 15 * h / 100;
        QImage out = allocate(w, h + 2 * s, QImage::Format_RGB32);
        const QRgb black = 0xff000000u;
        imaging::fill_box(out, {0, 0, int(w) - 1, int(s) - 1}, black);
        imaging::fill_box(out, {0, int(h + s), int(w) - 1, out.height() - 1}, black);
        imaging::copy_into(out, imaging::normalized(image), 0, int(s));

        // For 400 x 200 the bands are s = 30 high, holes and gaps are 20 wide, hole_h is 18 and
        // y_top is 6. y_bottom is 200 + 60 - 30 + 6 = 236, the same 6 pixels below the start of
        // the lower band at 230.
        const int hole_w = int(5 * w / 100);
        const int hole_h = int(6 * s / 10);
        const int gap = int(5 * w / 100);
        const int y_top = int((s - hole_h) / 2);
        const int y_bottom = int((h + 2 * s) - s + y_top);
        // Without a band (pictures under 7 px high) the holes would land on the picture itself.
        if (s > 0) {
            for (int x = 0; x < w; x += hole_w + gap) {
                // The corners are inclusive, so a hole covers hole_w + 1 by hole_h + 1 pixels, 21
                // by 19 in the 400 x 200 case.
                imaging::fill_box(out, {x, y_top, x + hole_w, y_top + hole_h}, 0xffffffffu);
                imaging::fill_box(out, {x, y_bottom, x + hole_w, y_bottom + hole_h}, 0xffffffffu);
            }
        }
        return out;
    });
}

QImage ImageProcessor::add_certificate_frame(const QImage& image, QString* error) {
    return guarded(image, error, [&] {
        const QRgb gold = 0xffd4af37u;
        const QRgb white = 0xffffffffu;
        const QRgb navy = 0xff000080u;
        // The rings add 10 + 5 + 15 + 5 + 20 = 55 pixels on each side, so 300 x 200 becomes 410 x
        // 310.
        return add_rings(image, {{10, 10, 10, 10, gold},
                                 {5, 5, 5, 5, white},
                                 {15, 15, 15, 15, navy},
                                 {5, 5, 5, 5, white},
                                 {20, 20, 20, 20, gold}});
    });
}

QImage ImageProcessor::add_neon_frame(const QImage& image, const QColor& color, QString* error) {
    return guarded(image, error, [&] {
        if (!color.isValid())
            throw std::runtime_error("invalid colour");
        constexpr int border = 10;
        constexpr int margin = 30;
        constexpr int inset = 20;
        constexpr int line = 10;
        constexpr double sigma = 10;
        const QImage src = imaging::normalized(image);
        const std::int64_t bw = src.width() + 2 * border;
        const std::int64_t bh = src.height() + 2 * border;
        QImage out = allocate(bw + 2 * margin, bh + 2 * margin, QImage::Format_ARGB32);
        const int cw = out.width();
        const int ch = out.height();

        // The canvas is opaque black with the outline of box (20, 20, cw - 20, ch - 20) drawn
        // 10 px inward: the box minus the box shrunk by 10. Blurring is linear and a box's blur
        // is the product of its blurred sides, so four 1-D profiles give the whole glow.
        auto profile = [](int length, int first, int last) {
            std::vector<float> p(std::size_t(length), 0.0f);
            std::fill(p.begin() + first, p.begin() + last + 1, 1.0f);
            return p;
        };
        // The order of the four profiles is the order in which they are read back from blurred.
        const auto blurred = imaging::blur_profiles(
            {profile(cw, inset, cw - inset), profile(cw, inset + line, cw - inset - line),
             profile(ch, inset, ch - inset), profile(ch, inset + line, ch - inset - line)},
            sigma);
        const auto& outer_x = blurred[0];
        const auto& inner_x = blurred[1];
        const auto& outer_y = blurred[2];
        const auto& inner_y = blurred[3];

        const int inner_w = int(bw);
        const int inner_h = int(bh);
        // This comes out as the margin of 30, since the canvas is the bordered picture plus 30 on
        // each side.
        const int at_x = (cw - inner_w) / 2;
        const int at_y = (ch - inner_h) / 2;
        const QRgb glow = opaque(color);
        const float r = qRed(glow), g = qGreen(glow), b = qBlue(glow);
        const imaging::Rows out_rows = imaging::rows_of(out);
        imaging::parallel_rows(ch, cw, [&](int r0, int r1) {
            for (int y = r0; y < r1; ++y) {
                auto* d = out_rows[y];
                const float oy = outer_y[std::size_t(y)];
                const float iy = inner_y[std::size_t(y)];
                // The bordered picture covers the middle; only the frame around it is computed.
                const bool through = y >= at_y && y < at_y + inner_h;
                for (int x = 0; x < cw; ++x) {
                    if (through && x == at_x) {
                        x += inner_w - 1;
                        continue;
                    }
                    // Before blurring, a point on the line lies in the outer box but not the inner
                    // one, 1 - 0 = 1, and a point in the middle lies in both, 1 - 1 = 0. The clamp
                    // keeps small rounding errors of the blurred values from leaving the range of
                    // a byte.
                    const float k = std::clamp(
                        outer_x[std::size_t(x)] * oy - inner_x[std::size_t(x)] * iy, 0.0f, 1.0f);
                    d[x] = qRgba(int(r * k + 0.5f), int(g * k + 0.5f), int(b * k + 0.5f), 255);
                }
            }
        });
        // The four black strips and the picture together cover the block that the loop skipped,
        // which has no defined pixels before this. The side strips leave out the corners, already
        // painted by the top and bottom strips.
        const QRgb black = 0xff000000u;
        imaging::fill_box(out, {at_x, at_y, at_x + inner_w - 1, at_y + border - 1}, black);
        imaging::fill_box(
            out, {at_x, at_y + inner_h - border, at_x + inner_w - 1, at_y + inner_h - 1}, black);
        imaging::fill_box(
            out, {at_x, at_y + border, at_x + border - 1, at_y + inner_h - border - 1}, black);
        imaging::fill_box(out,
                          {at_x + inner_w - border, at_y + border, at_x + inner_w - 1,
                           at_y + inner_h - border - 1},
                          black);
        imaging::copy_into(out, src, at_x + border, at_y + border);
        return out;
    });
}

QList<QByteArray> ImageProcessor::optimize_images_data(const QList<QByteArray>& data,
                                                       QSize max_size, int quality,
                                                       const QString& format, QList<bool>* ok) {
    QList<QByteArray> out(data.size());
    // Raw slots: QList's non-const access checks for sharing, which workers must not race on.
    QByteArray* const results = out.data();
    std::vector<char> done(std::size_t(data.size()), 0);
    // One picture per band: the pool hands them out as workers come free, and every picture's
    // own steps still use the threads left over.
    imaging::parallel_rows(
        int(data.size()), std::numeric_limits<std::int32_t>::max(), [&](int first, int end) {
            for (int i = first; i < end; ++i) {
                bool fine = false;
                results[i] = optimize_image_data(data[i], max_size, quality, format, &fine);
                done[std::size_t(i)] = fine;
            }
        });
    if (ok) {
        ok->clear();
        for (const char fine : done)
            ok->append(fine != 0);
    }
    return out;
}

QImage ImageProcessor::decode_image(const QByteArray& data, QString* error) {
    if (data.isEmpty())
        return failed(error, QStringLiteral("no image data"));
    // libjpeg straight into the 32-bit layout; Qt's reader for everything else.
    if (QImage jpeg = imaging::decode_jpeg(data); !jpeg.isNull())
        return jpeg;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return failed(error, reader.errorString());
    return image;
}

QSize ImageProcessor::fitted_size(QSize size, QSize max_size) {
    const std::int64_t w = size.width();
    const std::int64_t h = size.height();
    const std::int64_t max_w = max_size.width();
    const std::int64_t max_h = max_size.height();
    // Pictures are never enlarged: one that fits comes back unchanged, as does a size or limit
    // that is not positive.
    if (w <= 0 || h <= 0 || max_w <= 0 || max_h <= 0 || (w <= max_w && h <= max_h))
        return size;
    // Compares w / h with max_w / max_h by cross-multiplying in 64 bits. For 4000 x 3000 within
    // 1024 x 1024 the width is the tighter side, so it becomes 1024 and the height 1024 * 3000 /
    // 4000 = 768. The free side cannot exceed its own limit, even when rounded up.
    if (w * max_h >= h * max_w)
        return QSize(int(max_w), int(closest_side(max_w, h, w, true)));
    return QSize(int(closest_side(max_h, w, h, false)), int(max_h));
}

QImage ImageProcessor::resize_lanczos(const QImage& image, QSize size, QString* error) {
    return guarded(image, error, [&] {
        if (size.width() <= 0 || size.height() <= 0)
            throw std::runtime_error("invalid size");
        if (size == image.size())
            return imaging::normalized(image);
        check_output_size(size.width(), size.height());
        // Premultiplied, so that the colour of transparent pixels does not bleed into their
        // neighbours.
        const bool alpha = image.hasAlphaChannel();
        const QImage src = alpha ? image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                 : imaging::normalized(image);
        QImage out = imaging::lanczos_resize(src, size.width(), size.height());
        const imaging::Rows rows = imaging::rows_of(out);
        imaging::parallel_rows(out.height(), out.width(), [&](int r0, int r1) {
            for (int y = r0; y < r1; ++y) {
                QRgb* row = rows[y];
                for (int x = 0; x < out.width(); ++x) {
                    const QRgb p = row[x];
                    if (!alpha) {
                        row[x] = p | 0xff000000u;
                    } else {
                        // Lanczos overshoot can leave a colour above its alpha, which no
                        // premultiplied pixel may have.
                        const int a = qAlpha(p);
                        row[x] = qRgba(std::min(qRed(p), a), std::min(qGreen(p), a),
                                       std::min(qBlue(p), a), a);
                    }
                }
            }
        });
        return alpha ? out.convertToFormat(QImage::Format_ARGB32) : out;
    });
}
