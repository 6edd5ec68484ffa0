#pragma once

// Inputs the imaging tests make for themselves: deterministic pictures, their encodings, a
// hand-written animated GIF (Qt writes no GIF), and capture of what an operation prints.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

namespace imaging_test {

// Every pixel different enough to catch a misplaced one; with alpha, alpha varies too.
inline QImage pattern(int w, int h, bool alpha) {
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    std::uint32_t seed = 0x12345678u ^ std::uint32_t(w * 31 + h);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int a = alpha ? int(seed >> 24) : 255;
            row[x] = qRgba((x * 7 + y) & 0xff, (y * 5 + x * 3) & 0xff, int(seed >> 8) & 0xff, a);
        }
    }
    return image;
}

// Smooth gradients with soft blobs and a little noise, like a photograph.
inline QImage photo_like(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    std::uint32_t seed = 7;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const double fx = double(x) / w;
            const double fy = double(y) / h;
            const double blob = std::exp(-((fx - 0.6) * (fx - 0.6) + (fy - 0.4) * (fy - 0.4)) * 20);
            const int n = int(seed >> 28) - 8;
            auto c = [n](double v) { return std::clamp(int(v) + n, 0, 255); };
            row[x] =
                qRgb(c(80 + 120 * fy + 50 * blob), c(150 - 60 * fx + 80 * blob), c(220 - 150 * fy));
        }
    }
    return image;
}

inline QByteArray encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A GIF89a animation of w x h frames, each filled with one colour. Every pixel is sent as a
// literal LZW code right after a clear code, so the code width stays at 3 bits.
inline QByteArray animated_gif(const QList<QColor>& frames, int w, int h) {
    QByteArray gif("GIF89a");
    auto u16 = [&gif](int v) {
        gif.append(char(v & 0xff));
        gif.append(char((v >> 8) & 0xff));
    };
    u16(w);
    u16(h);
    gif.append(char(0x91)); // global colour table of 4 entries
    gif.append('\0');
    gif.append('\0');
    for (int i = 0; i < 4; ++i) {
        const QColor c = frames.value(i, Qt::black);
        gif.append(char(c.red()));
        gif.append(char(c.green()));
        gif.append(char(c.blue()));
    }
    gif.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int f = 0; f < frames.size(); ++f) {
        gif.append("\x21\xf9\x04\x04", 4); // graphic control: do not dispose, no transparency
        u16(10);
        gif.append('\0');
        gif.append('\0');
        gif.append('\x2c');
        u16(0);
        u16(0);
        u16(w);
        u16(h);
        gif.append('\0');
        gif.append('\x02'); // LZW minimum code size
        QByteArray data;
        std::uint32_t bits = 0;
        int count = 0;
        auto code = [&](std::uint32_t c) {
            bits |= c << count;
            count += 3;
            while (count >= 8) {
                data.append(char(bits & 0xff));
                bits >>= 8;
                count -= 8;
            }
        };
        for (int i = 0; i < w * h; ++i) {
            code(4);
            code(std::uint32_t(f));
        }
        code(5);
        if (count > 0)
            data.append(char(bits & 0xff));
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const qsizetype n = std::min<qsizetype>(255, data.size() - at);
            gif.append(char(n));
            gif.append(data.mid(at, n));
        }
        gif.append('\0');
    }
    gif.append('\x3b');
    return gif;
}

// What fn prints on standard output.
inline QByteArray captured_stdout(const std::function<void()>& fn) {
    std::fflush(stdout);
    QTemporaryFile file;
    file.open();
    const int saved = dup(STDOUT_FILENO);
    dup2(file.handle(), STDOUT_FILENO);
    fn();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    file.seek(0);
    return file.readAll();
}

// Mean over n samples of a 1-D Gaussian (standard deviation sigma, edges extended by copying)
// applied to the indicator of [first, last] on a line of the given length.
inline double blurred_step(int x, int length, int first, int last, double sigma) {
    double sum = 0;
    double weight = 0;
    const int reach = int(std::ceil(5 * sigma));
    for (int k = -reach; k <= reach; ++k) {
        const double g = std::exp(-double(k) * k / (2 * sigma * sigma));
        const int at = std::clamp(x + k, 0, length - 1);
        weight += g;
        sum += (at >= first && at <= last) ? g : 0.0;
    }
    return sum / weight;
}

// A Gaussian blur of a w x h plane (edges extended by copying), as two 1-D passes.
inline std::vector<double> blurred_plane(const std::vector<double>& plane, int w, int h,
                                         double sigma) {
    const int reach = int(std::ceil(5 * sigma));
    std::vector<double> kernel(std::size_t(2 * reach + 1));
    double total = 0;
    for (int k = -reach; k <= reach; ++k)
        total += kernel[std::size_t(k + reach)] = std::exp(-double(k) * k / (2 * sigma * sigma));
    for (double& k : kernel)
        k /= total;
    std::vector<double> across(plane.size()), out(plane.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            for (int k = -reach; k <= reach; ++k)
                sum += kernel[std::size_t(k + reach)] *
                       plane[std::size_t(y) * w + std::size_t(std::clamp(x + k, 0, w - 1))];
            across[std::size_t(y) * w + std::size_t(x)] = sum;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            for (int k = -reach; k <= reach; ++k)
                sum += kernel[std::size_t(k + reach)] *
                       across[std::size_t(std::clamp(y + k, 0, h - 1)) * w + std::size_t(x)];
            out[std::size_t(y) * w + std::size_t(x)] = sum;
        }
    return out;
}

} // namespace imaging_test
