// The optimiser, its size rule and Lanczos resampling, decoding, and the Base64 encoder.

#include "imaging/image_processor.h"
#include "imaging_test_util.h"

#include <QImageReader>
#include <QRandomGenerator>
#include <QtTest>

using imaging_test::captured_stdout;
using imaging_test::encoded;
using imaging_test::pattern;
using imaging_test::photo_like;

namespace {

// RIFF container, WEBP form, and the first chunk: "VP8 " (lossy), "VP8L" (lossless) or "VP8X"
// (extended: alpha, animation).
QByteArray webp_chunk(const QByteArray& bytes) {
    // The container header takes 12 bytes and the chunk name 4 more. Anything shorter or of
    // another kind gives an empty name, which equals none of the names the tests expect.
    if (bytes.size() < 16 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WEBP")
        return {};
    return bytes.mid(12, 4);
}

// Mean absolute difference for one colour channel, on the 0 to 255 scale; alpha is not counted. If
// red alone is off by 6 everywhere, the result is 2. Picture b must be at least as large as a, and
// a must not be empty, or the division has no meaning.
double mean_difference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

// Lanczos-3 by its definition, in doubles: the kernel stretched by the reduction and centred on
// each output pixel's centre, its weights cut to the picture and renormalised, rounded once.
QImage lanczos_reference(const QImage& in, QSize size) {
    auto kernel = [](double x) {
        x = std::abs(x);
        // The formula below is 0 / 0 at the centre, where its limit is 1.
        if (x < 1e-12)
            return 1.0;
        if (x >= 3)
            return 0.0;
        const double pi = 3.14159265358979323846;
        // The product of sinc(x) and sinc(x / 3). It is 1 at 0, crosses zero at 1 and 2, and is
        // negative between 1 and 2: at 1.5 it is about -0.135. Those negative parts are why
        // results can overshoot.
        return 3 * std::sin(pi * x) * std::sin(pi * x / 3) / (pi * pi * x * x);
    };
    // out[i] = sum of w * in[j] along one axis, for one channel.
    auto along = [&](const std::vector<double>& from, int n_in, int n_out) {
        std::vector<double> to(static_cast<std::size_t>(n_out));
        const double scale = double(n_in) / n_out;
        // When reducing, the kernel widens with the scale: from 96 to 48 the stretch is 2, so it
        // reaches 6 input pixels to either side. When enlarging, as from 60 to 150, the scale is
        // 0.4 but the stretch stays 1, so the kernel keeps its 3 pixels.
        const double stretch = std::max(scale, 1.0);
        for (int i = 0; i < n_out; ++i) {
            // Positions are measured at pixel centres. At scale 2, output pixel 0 has its centre
            // at 1.0, halfway between the centres 0.5 and 1.5 of the first two inputs, so both get
            // the same weight. Without the two halves the picture would shift.
            const double centre = (i + 0.5) * scale;
            double sum = 0, weight = 0;
            for (int j = 0; j < n_in; ++j) {
                const double w = kernel((j + 0.5 - centre) / stretch);
                sum += w * from[std::size_t(j)];
                weight += w;
            }
            // Near an edge part of the kernel falls outside the line. Dividing by the weights
            // actually used keeps a flat colour flat there.
            to[std::size_t(i)] = sum / weight;
        }
        return to;
    };
    const int w = in.width(), h = in.height();
    QImage out(size, QImage::Format_RGB32);
    // The channels are computed one at a time, taken from the pixel by their shift: red, green,
    // then blue. Red has to come first because of how the output pixel is put together below.
    for (int shift : {16, 8, 0}) {
        std::vector<std::vector<double>> rows;
        for (int y = 0; y < h; ++y) {
            std::vector<double> row(static_cast<std::size_t>(w));
            for (int x = 0; x < w; ++x)
                row[std::size_t(x)] = (in.pixel(x, y) >> shift) & 0xff;
            // Rows are resampled first and columns after. The values in between stay unrounded and
            // unclamped doubles, so the result is rounded a single time.
            rows.push_back(along(row, w, size.width()));
        }
        for (int x = 0; x < size.width(); ++x) {
            std::vector<double> column(static_cast<std::size_t>(h));
            for (int y = 0; y < h; ++y)
                column[std::size_t(y)] = rows[std::size_t(y)][std::size_t(x)];
            const std::vector<double> done = along(column, h, size.height());
            for (int y = 0; y < size.height(); ++y) {
                // The kernel's negative parts can push a value below 0 or above 255 next to a
                // sharp edge, so it is clamped before it goes into its 8 bits.
                const QRgb v = QRgb(std::clamp(int(std::lround(done[std::size_t(y)])), 0, 255));
                // The new picture starts uninitialised. The red pass therefore writes the whole
                // pixel, with full alpha, and the green and blue passes add their bits to what is
                // there.
                out.setPixel(x, y, (shift == 16 ? 0xff000000u : out.pixel(x, y)) | v << shift);
            }
        }
    }
    return out;
}

} // namespace

// A slot named with _data fills a table, and QtTest runs the slot of the same name once for each
// of its rows.
class ImageOptimizerTest : public QObject {
    Q_OBJECT

private slots:
    void fitted_sizes_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("fitted");
        QTest::newRow("1600x1200 photo") << QSize(1600, 1200) << QSize(800, 800) << QSize(800, 600);
        // A picture that already fits the box is not enlarged to fill it.
        QTest::newRow("small keeps its size")
            << QSize(300, 200) << QSize(800, 800) << QSize(300, 200);
        QTest::newRow("exactly the box") << QSize(800, 800) << QSize(800, 800) << QSize(800, 800);
        // 800 * 800 / 801 is 799.001, so the height loses a pixel too.
        QTest::newRow("one px too wide") << QSize(801, 800) << QSize(800, 800) << QSize(800, 799);
        // The height is the limit here: 800 / 2000 gives 0.4, and 1000 * 0.4 is 400.
        QTest::newRow("tall") << QSize(1000, 2000) << QSize(800, 800) << QSize(400, 800);
        // The box need not be square: 400 / 2000 gives 0.2, so the height is 200, well under the
        // 800 allowed.
        QTest::newRow("wide box") << QSize(2000, 1000) << QSize(400, 800) << QSize(400, 200);
        // 88.9 rounds to 89; ratios 800 / 89 = 8.99 and 800 / 88 = 9.09 against 9.
        QTest::newRow("900x100") << QSize(900, 100) << QSize(800, 800) << QSize(800, 89);
        // 1.4 px high: 800 / 2 = 400 is closer to 4000 / 7 = 571 than 800 / 1 = 800.
        QTest::newRow("closest ratio, not nearest")
            << QSize(4000, 7) << QSize(800, 800) << QSize(800, 2);
        // 1.4 px wide: ratios 1 / 800 and 2 / 800 against 7 / 4000; 1 is closer.
        QTest::newRow("closest ratio, free width")
            << QSize(7, 4000) << QSize(800, 800) << QSize(1, 800);
        // 2.4 px high: 800 / 2 and 800 / 3 are equally far from 1000 / 3; the smaller wins.
        QTest::newRow("tie goes down") << QSize(1000, 3) << QSize(800, 800) << QSize(800, 2);
        // The exact height would be 0.024 px, but a side does not drop to zero.
        QTest::newRow("at least 1") << QSize(100000, 3) << QSize(800, 800) << QSize(800, 1);
        QTest::newRow("insertion box") << QSize(2000, 1000) << QSize(250, 800) << QSize(250, 125);
    }

    void fitted_sizes() {
        QFETCH(QSize, size);
        QFETCH(QSize, box);
        QFETCH(QSize, fitted);
        QCOMPARE(ImageProcessor::fitted_size(size, box), fitted);
    }

    // The two photos are both 4:3, so they end at the same 800x600. The third row fits the box and
    // changes format without changing size.
    void optimizes_photos_to_webp_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("1600x1200 photo") << QSize(1600, 1200) << QSize(800, 600);
        QTest::newRow("large photo") << QSize(4032, 3024) << QSize(800, 600);
        QTest::newRow("small image is only re-encoded") << QSize(300, 200) << QSize(300, 200);
    }

    void optimizes_photos_to_webp() {
        QFETCH(QSize, size);
        QFETCH(QSize, expected);
        const QImage photo = photo_like(size.width(), size.height());
        const QByteArray jpeg = encoded(photo, "jpeg", 90);
        // Starts as the opposite of the expected answer, so the check also shows that the call
        // sets it.
        bool ok = false;
        const QByteArray webp =
            ImageProcessor::optimize_image_data(jpeg, QSize(800, 800), 85, "WEBP", &ok);
        QVERIFY(ok);
        // The plain lossy chunk comes first, which also means the file carries no alpha and no
        // animation.
        QCOMPARE(webp_chunk(webp), QByteArray("VP8 "));
        const QImage result = QImage::fromData(webp);
        QCOMPARE(result.size(), expected);
        // Same picture, only smaller: compare with Qt's own smooth scaling of the source.
        const QImage reference =
            photo.scaled(expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The two pictures cannot be equal: the result went through JPEG, another filter and lossy
        // WebP. A mean of 6 out of 255 leaves room for that, while a shifted picture or swapped
        // channels would go beyond it.
        QVERIFY2(mean_difference(result.convertToFormat(QImage::Format_RGB32), reference) < 6,
                 "the optimised picture does not look like its source");
    }

    void keeps_alpha_in_webp() {
        // The left half is transparent and the right half opaque. The border at x = 500 lands at
        // 400 after the reduction by 0.8.
        QImage in(1000, 500, QImage::Format_ARGB32);
        in.fill(qRgba(30, 160, 90, 255));
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 500; ++x)
                in.setPixel(x, y, qRgba(0, 0, 0, 0));
        bool ok = false;
        const QByteArray webp = ImageProcessor::optimize_image_data(
            encoded(in, "png"), QSize(800, 800), 85, "WEBP", &ok);
        QVERIFY(ok);
        QCOMPARE(webp_chunk(webp), QByteArray("VP8X"));
        QVERIFY(webp.contains("ALPH"));
        QVERIFY(webp.contains("VP8 ")); // lossy colour
        const QImage out = QImage::fromData(webp);
        QCOMPARE(out.size(), QSize(800, 400));
        // Both probes lie 300 px from the border, beyond the reach of the resampling filter, so
        // their alpha must be exact.
        QCOMPARE(qAlpha(out.pixel(100, 200)), 0);
        QCOMPARE(qAlpha(out.pixel(700, 200)), 255);
    }

    void opaque_pictures_with_an_alpha_channel_encode_without_one() {
        QImage in(200, 100, QImage::Format_ARGB32);
        in.fill(qRgba(10, 200, 30, 255));
        bool ok = false;
        const QByteArray webp = ImageProcessor::optimize_image_data(
            encoded(in, "png"), QSize(800, 800), 85, "WEBP", &ok);
        QVERIFY(ok);
        // The extended form "VP8X" would show that an alpha plane was written although each pixel
        // is opaque.
        QCOMPARE(webp_chunk(webp), QByteArray("VP8 "));
    }

    void other_formats() {
        const QImage in = pattern(120, 90, true);
        bool ok = false;
        const QByteArray png = ImageProcessor::optimize_image_data(encoded(in, "png"),
                                                                   QSize(800, 800), 85, "PNG", &ok);
        QVERIFY(ok);
        QVERIFY(png.startsWith("\x89PNG"));
        // The picture fits the box and PNG is lossless, so each pixel must come back exactly. A
        // detour through premultiplied colour would fail here, as it loses colour where alpha is
        // low. The conversion is needed because QImage's comparison takes the format into account.
        QCOMPARE(QImage::fromData(png).convertToFormat(QImage::Format_ARGB32), in);

        const QByteArray jpeg =
            ImageProcessor::optimize_image_data(encoded(in, "png"), QSize(60, 60), 90, "JPEG", &ok);
        QVERIFY(ok);
        QVERIFY(jpeg.startsWith("\xff\xd8"));
        const QImage decoded = QImage::fromData(jpeg);
        // 120x90 is halved to fit the 60x60 box. JPEG has no alpha, so the input's varying alpha
        // has to be dropped on the way.
        QCOMPARE(decoded.size(), QSize(60, 45));
        QVERIFY(!decoded.hasAlphaChannel());
    }

    void lanczos_keeps_flat_colour_and_clean_edges() {
        QImage flat(333, 217, QImage::Format_RGB32);
        flat.fill(qRgb(12, 200, 77));
        const QImage small = ImageProcessor::resize_lanczos(flat, QSize(100, 65));
        QCOMPARE(small.size(), QSize(100, 65));
        // Two corners and an inner point: if the weights did not sum to one at the edges, the
        // corners would change colour first.
        for (const QPoint p : {QPoint(0, 0), QPoint(50, 30), QPoint(99, 64)})
            QCOMPARE(small.pixel(p), qRgb(12, 200, 77));

        // Reductions beyond what one Lanczos pass takes still give the exact size.
        QImage long_strip(100000, 8, QImage::Format_RGB32);
        long_strip.fill(qRgb(12, 200, 77));
        // The width shrinks 250 times and the height 4 times.
        const QImage tiny = ImageProcessor::resize_lanczos(long_strip, QSize(400, 2));
        QCOMPARE(tiny.size(), QSize(400, 2));
        QCOMPARE(tiny.pixel(399, 1), qRgb(12, 200, 77));

        // White opaque right half, transparent black left half: resampled premultiplied, no
        // pixel on the edge turns grey.
        QImage edge(400, 100, QImage::Format_ARGB32);
        // Transparent black is the telling case: its colour must not leak into the white half.
        // Averaged without premultiplying, a half covered pixel would get colour 128.
        // Premultiplied, it has colour 128 at alpha 128, which is white again once divided out.
        edge.fill(0);
        for (int y = 0; y < 100; ++y)
            for (int x = 200; x < 400; ++x)
                edge.setPixel(x, y, white_pixel());
        const QImage out = ImageProcessor::resize_lanczos(edge, QSize(133, 33));
        QCOMPARE(out.size(), QSize(133, 33));
        int grey = 0;
        for (int x = 0; x < 133; ++x) {
            const QRgb p = out.pixel(x, 16);
            // Counts visible pixels that are not nearly white. Pixels with alpha up to 8 are
            // skipped, since dividing such small 8-bit values by alpha gives only a rough colour.
            grey += qAlpha(p) > 8 && qRed(p) < 250 ? 1 : 0;
        }
        QCOMPARE(grey, 0);
        // The border falls near x = 66.5, so these two probes lie well inside their halves.
        QCOMPARE(qAlpha(out.pixel(10, 16)), 0);
        QCOMPARE(qAlpha(out.pixel(120, 16)), 255);
    }

    void lanczos_follows_the_kernel_data() {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::newRow("half") << QSize(96, 64) << QSize(48, 32);
        QTest::newRow("uneven reduction") << QSize(96, 64) << QSize(37, 29);
        QTest::newRow("enlarged") << QSize(60, 40) << QSize(150, 100);
        QTest::newRow("narrower, taller") << QSize(96, 40) << QSize(30, 70);
        // 400 / 11 is about 36.4, while the height stays at 30: a strong reduction along one axis
        // alone.
        QTest::newRow("36 times narrower") << QSize(400, 30) << QSize(11, 30);
        // The whole picture falls within the stretched kernel, so all pixels count towards the one
        // result.
        QTest::newRow("one pixel") << QSize(50, 40) << QSize(1, 1);
        // A single input column gets all the weight once renormalised, so the three output columns
        // must repeat it.
        QTest::newRow("from one column") << QSize(1, 40) << QSize(3, 17);
    }

    // The resampler works in fixed point through an 8-bit intermediate picture: it stays within
    // 2 of Lanczos computed exactly.
    void lanczos_follows_the_kernel() {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        const QImage in = photo_like(from.width(), from.height());
        const QImage ours = ImageProcessor::resize_lanczos(in, to);
        const QImage exact = lanczos_reference(in, to);
        QCOMPARE(ours.size(), to);
        // An opaque input must not come back in a format with alpha.
        QCOMPARE(ours.format(), QImage::Format_RGB32);
        // The largest error of any channel of any pixel. A mean would hide a single bad row or
        // column.
        int most = 0;
        for (int y = 0; y < to.height(); ++y) {
            for (int x = 0; x < to.width(); ++x) {
                const QRgb p = ours.pixel(x, y), q = exact.pixel(x, y);
                QCOMPARE(qAlpha(p), 255);
                most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q))});
            }
        }
        QVERIFY2(most <= 2, qPrintable(QStringLiteral("off by %1").arg(most)));
    }

    void not_an_image_comes_back_unchanged_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text") << QByteArray("this is not a picture");
        QTest::newRow("empty") << QByteArray();
        // 40 bytes hold the PNG signature (8) and the complete header chunk (25), but no pixel
        // data. The picture's size can be read although decoding it must fail.
        QTest::newRow("truncated PNG") << encoded(pattern(50, 50, false), "png").left(40);
    }

    void not_an_image_comes_back_unchanged() {
        QFETCH(QByteArray, bytes);
        // Starts as true, so the failure has to be reported actively.
        bool ok = true;
        QByteArray result;
        // The message goes to standard output, which is redirected to a file while the call runs.
        // The result leaves the lambda through the captured variable.
        const QByteArray printed = captured_stdout([&] {
            result = ImageProcessor::optimize_image_data(bytes, QSize(800, 800), 85, "WEBP", &ok);
        });
        QVERIFY(!ok);
        QCOMPARE(result, bytes);
        QVERIFY2(printed.startsWith("Error optimizing image: ") && printed.endsWith('\n'),
                 printed.constData());
        QCOMPARE(printed.count('\n'), 1);
    }

    void animated_gif_becomes_its_first_frame() {
        const QByteArray gif = imaging_test::animated_gif({Qt::red, Qt::blue}, 16, 12);
        // Both frames are really there.
        QByteArray copy = gif;
        // QBuffer takes a pointer to a byte array it may change, and gif is const.
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QCOMPARE(QImageReader(&buffer).imageCount(), 2);

        bool ok = false;
        const QByteArray webp =
            ImageProcessor::optimize_image_data(gif, QSize(800, 800), 85, "WEBP", &ok);
        QVERIFY(ok);
        // "ANIM" names the chunk an animated WebP would carry.
        QVERIFY(!webp.contains("ANIM"));
        QCOMPARE(webp_chunk(webp), QByteArray("VP8 "));
        const QImage still = QImage::fromData(webp);
        QCOMPARE(still.size(), QSize(16, 12));
        const QRgb p = still.pixel(8, 6);
        // Lossy coding shifts the colour a little, so the limits are loose. They still tell the
        // red first frame from the blue second one.
        QVERIFY2(qRed(p) > 200 && qBlue(p) < 60, qPrintable(QString::number(p, 16)));
    }

    // Several pictures at once give what one call each gives, in order, failures included.
    void optimizes_a_batch_as_one_by_one() {
        // Failing inputs stand between good ones, and sizes and formats vary, so a result stored
        // in the wrong place or a failure that stops the rest would show.
        const QList<QByteArray> inputs{encoded(photo_like(1600, 1200), "jpeg", 90),
                                       QByteArray("not a picture"),
                                       encoded(pattern(300, 200, true), "png"),
                                       encoded(photo_like(1000, 750), "jpeg", 80),
                                       imaging_test::animated_gif({Qt::red, Qt::blue}, 16, 12),
                                       QByteArray(),
                                       encoded(photo_like(640, 480), "jpeg", 90),
                                       encoded(photo_like(2000, 900), "png")};
        QList<bool> ok;
        QList<QByteArray> batch;
        const QByteArray printed = captured_stdout([&] {
            batch = ImageProcessor::optimize_images_data(inputs, QSize(800, 800), 85, "WEBP", &ok);
        });
        QCOMPARE(batch.size(), inputs.size());
        QCOMPARE(ok.size(), inputs.size());
        // The single calls run outside the capture, so their own error messages are not among the
        // lines counted below.
        for (int i = 0; i < inputs.size(); ++i) {
            bool one_ok = false;
            const QByteArray one = ImageProcessor::optimize_image_data(inputs[i], QSize(800, 800),
                                                                       85, "WEBP", &one_ok);
            QCOMPARE(ok[i], one_ok);
            QCOMPARE(batch[i], one);
        }
        // Written out as well, since comparing the batch with single calls would not notice both
        // being wrong in the same way. The two failures are the text and the empty input.
        QCOMPARE(ok, (QList<bool>{true, false, true, true, true, false, true, true}));
        // One line for each failure, whole.
        QCOMPARE(printed.count("Error optimizing image: "), 2);
        // As many line ends as messages: none was split or printed twice.
        QCOMPARE(printed.count('\n'), 2);
        QVERIFY(ImageProcessor::optimize_images_data({}).isEmpty());
    }

    void decodes_the_accepted_formats_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        const QImage in = photo_like(64, 48);
        QTest::newRow("BMP") << encoded(in, "bmp") << QSize(64, 48);
        QTest::newRow("JPEG") << encoded(in, "jpeg", 90) << QSize(64, 48);
        QTest::newRow("PNG") << encoded(in, "png") << QSize(64, 48);
        QTest::newRow("WebP") << encoded(in, "webp", 85) << QSize(64, 48);
        // Even an animation of one frame is decoded like a still picture.
        QTest::newRow("GIF") << imaging_test::animated_gif({Qt::green}, 20, 10) << QSize(20, 10);
    }

    void decodes_the_accepted_formats() {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QString error;
        QCOMPARE(ImageProcessor::decode_image(bytes, &error).size(), size);
        QVERIFY(error.isEmpty());
        // The signature is that of a GIF but the rest is not, so recognising the format is not
        // enough. The same error string must be empty after the success above and filled after
        // this failure.
        QVERIFY(ImageProcessor::decode_image("GIF89a nonsense", &error).isNull());
        QVERIFY(!error.isEmpty());
    }

    void base64_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // RFC 4648, section 10.
        QTest::newRow("empty") << QByteArray() << "";
        // One byte left over gives two symbols and "=="; two bytes left over give three symbols
        // and "=".
        QTest::newRow("f") << QByteArray("f") << "Zg==";
        QTest::newRow("fo") << QByteArray("fo") << "Zm8=";
        QTest::newRow("foo") << QByteArray("foo") << "Zm9v";
        QTest::newRow("foob") << QByteArray("foob") << "Zm9vYg==";
        QTest::newRow("fooba") << QByteArray("fooba") << "Zm9vYmE=";
        QTest::newRow("foobar") << QByteArray("foobar") << "Zm9vYmFy";
        // The 24 bits split into 62, 63, 62, 63, the two symbols that differ between the standard
        // alphabet and the URL one.
        QTest::newRow("+ and /") << QByteArray("\xfb\xff\xbf", 3) << "+/+/";
    }

    void base64() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(ImageProcessor::bytes_to_base64(bytes), text);
    }

    void base64_of_large_data() {
        // Sizes around the encoder's parallel chunks (16384 groups of 3 bytes).
        for (const qsizetype n :
             {qsizetype(3 * 16384 - 1), qsizetype(3 * 16384), qsizetype(3 * 16384 + 1),
              qsizetype(3 * 16384 * 7 + 2), qsizetype(2'000'000)}) {
            QByteArray bytes(n, Qt::Uninitialized);
            // Seeded with the size, so a failing run can be repeated with the same bytes.
            QRandomGenerator rng{quint32(n)};
            for (auto& b : bytes)
                b = char(rng.bounded(256));
            const QString text = ImageProcessor::bytes_to_base64(bytes);
            // Rounds up to whole groups of 3 bytes, 4 symbols each: 49151 and 49152 bytes both
            // give 65536 symbols, and 49153 give 65540.
            QCOMPARE(text.size(), (n + 2) / 3 * 4);
            QVERIFY(!text.contains('\n'));
            // By default Qt skips characters that are not Base64. With this option a stray one
            // makes the decoding fail, so it cannot pass unnoticed.
            QCOMPARE(
                QByteArray::fromBase64(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors),
                bytes);
        }
    }

private:
    static QRgb white_pixel() { return qRgba(255, 255, 255, 255); }
};

QTEST_GUILESS_MAIN(ImageOptimizerTest)
#include "test_image_optimizer.moc"
