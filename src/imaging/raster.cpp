#include "imaging/raster.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

namespace imaging {

namespace {

std::int64_t isqrt(std::int64_t n) {
    if (n <= 0)
        return 0;
    auto r = static_cast<std::int64_t>(std::sqrt(static_cast<double>(n)));
    while (r * r > n)
        --r;
    while ((r + 1) * (r + 1) <= n)
        ++r;
    return r;
}

std::int64_t floor_div2(std::int64_t n) {
    return n >= 0 ? n / 2 : -((-n + 1) / 2);
}
std::int64_t ceil_div2(std::int64_t n) {
    return -floor_div2(-n);
}

// A plain function with restrict pointers, so that the compiler vectorises it.
void or_row(const QRgb* __restrict s, QRgb* __restrict d, int n, QRgb bits) {
    for (int i = 0; i < n; ++i)
        d[i] = s[i] | bits;
}

struct Workers {
    QThreadPool* pool;
    int max_bands; // threads an effect may use, the caller's included
};

const Workers& workers() {
    // The pool is never destroyed: idle workers may outlive QCoreApplication at exit.
    static const Workers w = [] {
        // QUORVEL_IMAGING_THREADS caps the threads, for measuring and for small machines.
        bool set = false;
        const int cap = qEnvironmentVariableIntValue("QUORVEL_IMAGING_THREADS", &set);
        // Beyond eight, memory bandwidth is spent and waking threads only adds latency.
        const int bands =
            std::max(1, set && cap > 0 ? cap : std::min(8, QThread::idealThreadCount()));
        auto* pool = new QThreadPool;
        pool->setMaxThreadCount(std::max(1, bands - 1));
        pool->setExpiryTimeout(60000);
        return Workers{pool, bands};
    }();
    return w;
}

} // namespace

Span ellipse_span(const Box& box, int y) {
    const std::int64_t w = std::int64_t(box.x1) - box.x0 + 1;
    const std::int64_t h = std::int64_t(box.y1) - box.y0 + 1;
    if (w <= 0 || h <= 0 || y < box.y0 || y > box.y1)
        return {};
    // Doubled coordinates keep the centre and every pixel centre on integers: pixel x is inside
    // when u^2 h^2 + v^2 w^2 <= w^2 h^2 with u = 2x - x0 - x1 and v = 2y - y0 - y1.
    const std::int64_t v = 2 * std::int64_t(y) - box.y0 - box.y1;
    const auto limit =
        static_cast<unsigned __int128>(w * w) * static_cast<std::uint64_t>(h * h - v * v);
    const auto u_max = isqrt(static_cast<std::int64_t>(limit / static_cast<std::uint64_t>(h * h)));
    const std::int64_t s = std::int64_t(box.x0) + box.x1;
    return {static_cast<int>(ceil_div2(s - u_max)), static_cast<int>(floor_div2(s + u_max))};
}

Span rounded_rect_span(const Box& box, int radius, int y) {
    const std::int64_t w = std::int64_t(box.x1) - box.x0 + 1;
    const std::int64_t h = std::int64_t(box.y1) - box.y0 + 1;
    if (w <= 0 || h <= 0 || y < box.y0 || y > box.y1)
        return {};
    // Doubled coordinates again: d is the arcs' diameter, pixel centres sit at 2x + 1.
    const std::int64_t d = std::clamp<std::int64_t>(2 * std::int64_t(radius), 0, std::min(w, h));
    const Span full{box.x0, box.x1};
    if (d == 0)
        return full;
    const std::int64_t py = 2 * std::int64_t(y) + 1;
    const std::int64_t top = 2 * std::int64_t(box.y0) + d;
    const std::int64_t bottom = 2 * std::int64_t(box.y1) + 2 - d;
    const std::int64_t dy = py < top ? top - py : (py > bottom ? py - bottom : 0);
    if (dy == 0)
        return full;
    const std::int64_t reach = isqrt(d * d - dy * dy);
    const std::int64_t left = 2 * std::int64_t(box.x0) + d;
    const std::int64_t right = 2 * std::int64_t(box.x1) + 2 - d;
    return {static_cast<int>(ceil_div2(left - reach - 1)),
            static_cast<int>(floor_div2(right + reach - 1))};
}

namespace {
std::atomic<int> thread_cap{0};
}

int worker_threads() {
    const int cap = thread_cap.load(std::memory_order_relaxed);
    return cap > 0 ? std::min(cap, workers().max_bands) : workers().max_bands;
}

void limit_threads(int threads) {
    thread_cap.store(std::max(0, threads), std::memory_order_relaxed);
}

void parallel_rows(int rows, std::int64_t pixels_per_row,
                   const std::function<void(int, int)>& body) {
    // Below this a band costs less than waking a worker: most loops here are vectorised and
    // bound by memory.
    constexpr std::int64_t min_band_pixels = 256 * 1024;
    if (rows <= 0)
        return;
    const std::int64_t threads = std::min(
        {std::int64_t(worker_threads()), std::int64_t(rows),
         std::int64_t(rows) * std::max<std::int64_t>(pixels_per_row, 1) / min_band_pixels});
    if (threads <= 1) {
        body(0, rows);
        return;
    }
    // Chunks are claimed, not assigned: the caller works through them itself and only waits for
    // chunks other threads have started, so a worker the system is slow to wake (a busy
    // machine) costs nothing. A worker that starts after the last claim touches nothing but the
    // shared counters, which it keeps alive.
    struct Shared {
        const std::function<void(int, int)>* body;
        int rows;
        int chunks;
        std::atomic<int> next{0};
        std::atomic<int> finished{0};
    };
    auto shared = std::make_shared<Shared>();
    shared->body = &body;
    shared->rows = rows;
    shared->chunks = int(std::min<std::int64_t>(rows, threads * 4));
    auto work = [](Shared& s) {
        for (int c = s.next.fetch_add(1); c < s.chunks; c = s.next.fetch_add(1)) {
            (*s.body)(int(std::int64_t(s.rows) * c / s.chunks),
                      int(std::int64_t(s.rows) * (c + 1) / s.chunks));
            if (s.finished.fetch_add(1) + 1 == s.chunks)
                s.finished.notify_all();
        }
    };
    for (int i = 1; i < threads; ++i)
        workers().pool->start([shared, work] { work(*shared); });
    work(*shared);
    for (int done = shared->finished.load(); done < shared->chunks; done = shared->finished.load())
        shared->finished.wait(done);
}

QImage normalized(const QImage& image) {
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                         : QImage::Format_RGB32);
}

void fill_box(QImage& image, Box box, QRgb value) {
    box.x0 = std::max(box.x0, 0);
    box.y0 = std::max(box.y0, 0);
    box.x1 = std::min(box.x1, image.width() - 1);
    box.y1 = std::min(box.y1, image.height() - 1);
    if (box.x0 > box.x1 || box.y0 > box.y1)
        return;
    const int n = box.x1 - box.x0 + 1;
    uchar* bits = image.bits();
    const qsizetype bpl = image.bytesPerLine();
    parallel_rows(box.y1 - box.y0 + 1, n, [&](int r0, int r1) {
        for (int y = box.y0 + r0; y < box.y0 + r1; ++y)
            std::fill_n(reinterpret_cast<QRgb*>(bits + y * bpl) + box.x0, n, value);
    });
}

void copy_into(QImage& dst, const QImage& src, int x, int y) {
    const int sx0 = std::max(0, -x);
    const int sy0 = std::max(0, -y);
    const int sx1 = std::min(src.width(), dst.width() - x);
    const int sy1 = std::min(src.height(), dst.height() - y);
    if (sx0 >= sx1 || sy0 >= sy1)
        return;
    // Between the two kinds the copied pixels become opaque: an RGB32 source has no alpha to
    // give, an RGB32 destination keeps none. Within one kind the bytes are copied as they are.
    const QRgb force = src.format() != dst.format() ? 0xff000000u : 0u;
    const int n = sx1 - sx0;
    uchar* dst_bits = dst.bits();
    const uchar* src_bits = src.constBits();
    const qsizetype dst_bpl = dst.bytesPerLine();
    const qsizetype src_bpl = src.bytesPerLine();
    parallel_rows(sy1 - sy0, n, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const int sy = sy0 + r;
            auto* d = reinterpret_cast<QRgb*>(dst_bits + (sy + y) * dst_bpl) + sx0 + x;
            const auto* s = reinterpret_cast<const QRgb*>(src_bits + sy * src_bpl) + sx0;
            if (force == 0)
                std::memcpy(d, s, std::size_t(n) * sizeof(QRgb));
            else
                or_row(s, d, n, force);
        }
    });
}

void paste_through_alpha(QImage& dst, const QImage& src, int x, int y) {
    const int sx0 = std::max(0, -x);
    const int sy0 = std::max(0, -y);
    const int sx1 = std::min(src.width(), dst.width() - x);
    const int sy1 = std::min(src.height(), dst.height() - y);
    if (sx0 >= sx1 || sy0 >= sy1)
        return;
    const QRgb force = opaque_mask(src);
    const int n = sx1 - sx0;
    uchar* dst_bits = dst.bits();
    const uchar* src_bits = src.constBits();
    const qsizetype dst_bpl = dst.bytesPerLine();
    const qsizetype src_bpl = src.bytesPerLine();
    parallel_rows(sy1 - sy0, n, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            const int sy = sy0 + r;
            auto* d = reinterpret_cast<QRgb*>(dst_bits + (sy + y) * dst_bpl) + sx0 + x;
            const auto* s = reinterpret_cast<const QRgb*>(src_bits + sy * src_bpl) + sx0;
            for (int i = 0; i < n; ++i) {
                const QRgb sp = s[i] | force;
                const std::uint32_t m = qAlpha(sp);
                if (m == 255) {
                    d[i] = sp;
                } else if (m != 0) {
                    const QRgb dp = d[i];
                    const std::uint32_t k = 255 - m;
                    d[i] = qRgba(div255(qRed(sp) * m + qRed(dp) * k),
                                 div255(qGreen(sp) * m + qGreen(dp) * k),
                                 div255(qBlue(sp) * m + qBlue(dp) * k),
                                 div255(m * m + qAlpha(dp) * k));
                }
            }
        }
    });
}

bool is_opaque(const QImage& image) {
    if (!image.hasAlphaChannel())
        return true;
    const QImage argb = normalized(image);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(row[x]) != 255)
                return false;
        }
    }
    return true;
}

} // namespace imaging
