/*
 * Resizes a picture of four-byte pixels in two passes, first along x into an intermediate image,
 * then along y into the result. For each axis the input pixels and weights of every output
 * position are worked out once, and the row loops then only read them. All sums are integers in
 * fixed point, with one version built on SSE2 and a plain one for other targets. The four bytes of
 * a pixel are treated alike, so channel order does not matter, but colours with transparency have
 * to arrive premultiplied.
 */
#include "imaging/lanczos.h"

#include "imaging/raster.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace imaging {

namespace {

// With 14 bits a weight of 1.0 is 16384, which fits a signed 16-bit value; 15 bits would make it
// 32768, which does not.
constexpr int weight_bits = 14;

// The product sinc(x) * sinc(x / 3), cut off at 3. Some results are negative, for example about
// -0.135 at x = 1.5, so later sums can leave 0..255.
double lanczos3(double x) {
    x = std::abs(x);
    if (x >= 3.0)
        return 0.0;
    // The formula below would divide zero by zero at the centre, where its limit is 1.
    if (x < 1e-9)
        return 1.0;
    const double px = M_PI * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The taps of every output position along one axis: first input index, count, and weights in
// 14-bit fixed point that sum to exactly 1 << 14, in rows of an even stride (zero past the
// count) so that they can be read in pairs.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    int stride = 0; // weights per position, even
    std::vector<std::int16_t> weights;
};

// Both lengths must be at least 1. Halving 1600 to 800 gives scale 2, support 6 and stride 14;
// output 100 is centred on 201 and takes the 12 inputs 195 to 206.
Taps taps_for(int in, int out) {
    const double scale = double(in) / out;
    // When shrinking, the kernel widens with the scale so that no input pixel is skipped, which
    // would cause aliasing. When enlarging it keeps its radius of 3.
    const double stretch = std::max(scale, 1.0);
    const double support = 3.0 * stretch;
    Taps taps;
    taps.stride = (int(std::ceil(support)) * 2 + 3) & ~1;
    taps.first.resize(std::size_t(out));
    taps.count.resize(std::size_t(out));
    taps.weights.assign(std::size_t(out) * taps.stride, 0);
    std::vector<double> w(std::size_t(taps.stride));
    for (int i = 0; i < out; ++i) {
        // Positions are measured at pixel centres, hence the halves here and in the kernel's
        // argument; without them the picture would shift.
        const double centre = (i + 0.5) * scale;
        // Taps beyond the picture's edge are dropped, and dividing by the sum below makes up for
        // their missing weight.
        const int lo = std::max(0, int(std::floor(centre - support + 0.5)));
        const int hi = std::min(in, int(std::floor(centre + support + 0.5)));
        const int n = std::min(std::max(hi - lo, 1), taps.stride);
        double sum = 0;
        for (int k = 0; k < n; ++k) {
            w[std::size_t(k)] = lanczos3((lo + k + 0.5 - centre) / stretch);
            sum += w[std::size_t(k)];
        }
        std::int16_t* fixed = taps.weights.data() + std::size_t(i) * taps.stride;
        int total = 0, largest = 0;
        for (int k = 0; k < n; ++k) {
            const double v = sum != 0 ? w[std::size_t(k)] / sum : (k == 0 ? 1.0 : 0.0);
            fixed[k] = std::int16_t(std::lround(v * (1 << weight_bits)));
            total += fixed[k];
            if (fixed[k] > fixed[largest])
                largest = k;
        }
        // Rounding must not change the picture's brightness: the rest goes to the largest tap.
        fixed[largest] = std::int16_t(fixed[largest] + (1 << weight_bits) - total);
        // first + count stays within the input, which the row and column loops rely on because
        // they check no bounds.
        taps.first[std::size_t(i)] = std::min(lo, in - 1);
        taps.count[std::size_t(i)] = n;
    }
    return taps;
}

#ifdef __SSE2__

// Puts w[0] in the low half and w[1] in the high half of every lane. The 16-bit casts stop a
// negative w[0] from spreading its sign bits over w[1].
inline __m128i pair_weight(const std::int16_t* w) {
    return _mm_set1_epi32(
        int(std::uint32_t(std::uint16_t(w[0])) | (std::uint32_t(std::uint16_t(w[1])) << 16)));
}

// Adding half before the shift rounds to nearest, and the saturating packs clamp to 0..255: a sum
// of -20000 shifts to -1 and is stored as 0.
inline std::uint32_t pack_pixel(__m128i sum) {
    sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << (weight_bits - 1))), weight_bits);
    const __m128i words = _mm_packs_epi32(sum, sum);
    return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

// One row along x: every output pixel from its taps, four channels at once, two taps per
// multiply-add.
void resample_row(const std::uint32_t* in, std::uint32_t* out, const Taps& taps, int width) {
    const __m128i zero = _mm_setzero_si128();
    for (int x = 0; x < width; ++x) {
        const std::uint32_t* p = in + taps.first[std::size_t(x)];
        const std::int16_t* w = taps.weights.data() + std::size_t(x) * taps.stride;
        const int n = taps.count[std::size_t(x)];
        __m128i sum = zero;
        int k = 0;
        // Each load takes exactly two pixels, so it never reads past the last tap.
        for (; k + 2 <= n; k += 2) {
            const __m128i two =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k)), zero);
            // b0 b1 g0 g1 r0 r1 a0 a1: each channel's pair side by side.
            const __m128i paired = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(paired, pair_weight(w + k)));
        }
        // An odd last tap loads one pixel alone, since a pair could run past the end of the row.
        // The zero upper half of each lane cancels the sign bits of the weight.
        if (k < n) {
            const __m128i one =
                _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p[k])), zero), zero);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(one, _mm_set1_epi32(w[k])));
        }
        out[x] = pack_pixel(sum);
    }
}

// One output row along y: bytes of the rows under the taps, sixteen at a time.
void resample_column(const uchar* const* rows, const std::int16_t* w, int n, uchar* out,
                     int bytes) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(1 << (weight_bits - 1));
    int x = 0;
    for (; x + 16 <= bytes; x += 16) {
        __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        int k = 0;
        for (; k < n; k += 2) {
            // An odd last tap pairs with itself at weight 0.
            const uchar* r1 = rows[k + 1 < n ? k + 1 : k];
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + x));
            const __m128i wk = k + 1 < n ? pair_weight(w + k) : _mm_set1_epi32(w[k] & 0xffff);
            const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
            const __m128i blo = _mm_unpacklo_epi8(b, zero), bhi = _mm_unpackhi_epi8(b, zero);
            // s0 to s3 hold the sums for bytes 0-3, 4-7, 8-11 and 12-15, so the packs below
            // restore the original order.
            s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi16(alo, blo), wk));
            s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi16(alo, blo), wk));
            s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi16(ahi, bhi), wk));
            s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi16(ahi, bhi), wk));
        }
        auto shift = [&](__m128i s) { return _mm_srai_epi32(_mm_add_epi32(s, half), weight_bits); };
        const __m128i lo = _mm_packs_epi32(shift(s0), shift(s1));
        const __m128i hi = _mm_packs_epi32(shift(s2), shift(s3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
    }
    // The remaining bytes use the same rounding and clamping, so a pixel's value does not depend
    // on which loop made it. A width of 5 is 20 bytes: 16 above and 4 here.
    for (; x < bytes; ++x) {
        int sum = 1 << (weight_bits - 1);
        for (int k = 0; k < n; ++k)
            sum += w[k] * rows[k][x];
        out[x] = uchar(std::clamp(sum >> weight_bits, 0, 255));
    }
}

#else

// The same sums one channel at a time, where there is no SSE2.
inline uchar rounded(int sum) {
    // Clamping comes after the shift because negative weights can push a sum below 0 or above 255.
    return uchar(std::clamp((sum + (1 << (weight_bits - 1))) >> weight_bits, 0, 255));
}

void resample_row(const std::uint32_t* in, std::uint32_t* out, const Taps& taps, int width) {
    for (int x = 0; x < width; ++x) {
        const std::uint32_t* p = in + taps.first[std::size_t(x)];
        const std::int16_t* w = taps.weights.data() + std::size_t(x) * taps.stride;
        std::uint32_t pixel = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            int sum = 0;
            for (int k = 0; k < taps.count[std::size_t(x)]; ++k)
                sum += w[k] * int((p[k] >> shift) & 0xffu);
            pixel |= std::uint32_t(rounded(sum)) << shift;
        }
        out[x] = pixel;
    }
}

void resample_column(const uchar* const* rows, const std::int16_t* w, int n, uchar* out,
                     int bytes) {
    for (int x = 0; x < bytes; ++x) {
        int sum = 0;
        for (int k = 0; k < n; ++k)
            sum += w[k] * rows[k][x];
        out[x] = rounded(sum);
    }
}

#endif

} // namespace

// src must have 32-bit pixels and all sides must be at least 1. Throws std::bad_alloc when either
// image cannot be allocated.
QImage lanczos_resize(const QImage& src, int width, int height) {
    const int in_w = src.width();
    const int in_h = src.height();
    const Taps across = taps_for(in_w, width);
    const Taps down = taps_for(in_h, height);
    // Rows first, only those some output row reads.
    const int row_lo = down.first.front();
    // Neither the start nor the end of the taps moves back from one output row to the next, so the
    // first and last entries bound all rows needed.
    const int row_hi = down.first.back() + down.count.back();
    QImage wide(width, row_hi - row_lo, src.format());
    QImage out(width, height, src.format());
    if (wide.isNull() || out.isNull())
        throw std::bad_alloc();
    const uchar* src_bits = src.constBits();
    const qsizetype src_bpl = src.bytesPerLine();
    // bits() may detach the image, so the pointer is taken once, before the rows are shared out.
    uchar* wide_bits = wide.bits();
    const qsizetype wide_bpl = wide.bytesPerLine();
    parallel_rows(wide.height(), std::int64_t(width) * across.stride / 2, [&](int r0, int r1) {
        for (int y = r0; y < r1; ++y)
            resample_row(reinterpret_cast<const std::uint32_t*>(src_bits + (row_lo + y) * src_bpl),
                         reinterpret_cast<std::uint32_t*>(wide_bits + y * wide_bpl), across, width);
    });
    uchar* out_bits = out.bits();
    const qsizetype out_bpl = out.bytesPerLine();
    // This pass reads the intermediate image, so the first one must be complete before it starts.
    parallel_rows(height, std::int64_t(width) * down.stride / 2, [&](int r0, int r1) {
        // Each call has its own pointer list, so blocks running at the same time do not overwrite
        // each other's.
        std::vector<const uchar*> rows(std::size_t(down.stride));
        for (int y = r0; y < r1; ++y) {
            const int n = down.count[std::size_t(y)];
            for (int k = 0; k < n; ++k)
                rows[std::size_t(k)] =
                    wide_bits + (down.first[std::size_t(y)] - row_lo + k) * wide_bpl;
            resample_column(rows.data(), down.weights.data() + std::size_t(y) * down.stride, n,
                            out_bits + y * out_bpl, width * 4);
        }
    });
    return out;
}

} // namespace imaging
