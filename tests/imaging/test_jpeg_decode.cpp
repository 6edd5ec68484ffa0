// JPEG decoded with libjpeg directly: the same pixels as Qt's reader, reduction in the DCT
// domain for the optimiser, and the fall-back to Qt's reader for what this path does not take.

#include "imaging/image_processor.h"
#include "imaging/jpeg_decoder.h"
#include "imaging_test_util.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QtTest>

using imaging_test::encoded;
using imaging_test::photo_like;

namespace {

QImage qt_decoded(const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    QImage image;
    if (!reader.read(&image))
        return {};
    return image.convertToFormat(QImage::Format_RGB32);
}

QByteArray progressive_jpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    return bytes;
}

// Mean absolute difference per channel, and the largest one.
std::pair<double, int> difference(const QImage& a, const QImage& b) {
    double sum = 0;
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                sum += std::abs(d);
                most = std::max(most, std::abs(d));
            }
        }
    }
    return {sum / (3.0 * a.width() * a.height()), most};
}

} // namespace

class JpegDecodeTest : public QObject {
    Q_OBJECT

private slots:
    void same_pixels_as_qt_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QImage photo = photo_like(640, 480);
        QTest::newRow("colour") << encoded(photo, "jpeg", 90);
        QTest::newRow("odd size") << encoded(photo_like(333, 211), "jpeg", 75);
        QTest::newRow("quality 100") << encoded(photo_like(97, 61), "jpeg", 100);
        QTest::newRow("grey") << encoded(photo.convertToFormat(QImage::Format_Grayscale8), "jpeg",
                                         90);
        QTest::newRow("progressive") << progressive_jpeg(photo);
        QTest::newRow("one pixel") << encoded(photo_like(1, 1), "jpeg", 90);
    }

    void same_pixels_as_qt() {
        QFETCH(QByteArray, bytes);
        const QImage ours = imaging::decode_jpeg(bytes);
        const QImage qt = qt_decoded(bytes);
        QVERIFY(!qt.isNull());
        QCOMPARE(ours.format(), QImage::Format_RGB32);
        QCOMPARE(ours.size(), qt.size());
        QCOMPARE(imaging::jpeg_size(bytes), qt.size());
        // RGB32's spare byte is 0xff in both.
        QCOMPARE(ours, qt);
        QCOMPARE(ImageProcessor::decode_image(bytes), qt);
    }

    void reduces_while_decoding_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("at_least");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("half") << QSize(1600, 1200) << QSize(800, 600) << QSize(800, 600);
        // libjpeg rounds the reduced sides up.
        QTest::newRow("half of odd sides")
            << QSize(1601, 1201) << QSize(800, 600) << QSize(801, 601);
        QTest::newRow("a quarter") << QSize(3200, 2400) << QSize(800, 600) << QSize(800, 600);
        QTest::newRow("an eighth at most")
            << QSize(4000, 3000) << QSize(400, 300) << QSize(500, 375);
        QTest::newRow("less than half: full size")
            << QSize(1500, 1200) << QSize(800, 600) << QSize(1500, 1200);
        QTest::newRow("tall") << QSize(400, 2000) << QSize(160, 800) << QSize(200, 1000);
        QTest::newRow("no size asked: full size") << QSize(640, 480) << QSize() << QSize(640, 480);
    }

    void reduces_while_decoding() {
        QFETCH(QSize, source);
        QFETCH(QSize, at_least);
        QFETCH(QSize, decoded);
        const QByteArray jpeg = encoded(photo_like(source.width(), source.height()), "jpeg", 90);
        QCOMPARE(imaging::jpeg_size(jpeg), source);
        const QImage image = imaging::decode_jpeg(jpeg, at_least);
        QCOMPARE(image.size(), decoded);
        // Reduced or not, the picture is the source's: compare with Lanczos of the full decode.
        const QImage reference = ImageProcessor::resize_lanczos(qt_decoded(jpeg), decoded);
        const auto [mean, most] = difference(image, reference);
        QVERIFY2(mean < 2.0 && most < 24,
                 qPrintable(QStringLiteral("mean %1, largest %2").arg(mean).arg(most)));
    }

    // Reduced in the DCT domain or not, the optimiser's output has the size its rule gives and
    // looks like full decoding followed by Lanczos.
    void optimiser_output_matches_the_full_path_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("expected");
        // Exactly half: decoded in full, since Lanczos keeps at least a 3/2 share.
        QTest::newRow("half") << QSize(1600, 1200) << QSize(800, 600);
        QTest::newRow("short of 3/2 after halving") << QSize(2000, 1000) << QSize(800, 400);
        QTest::newRow("halved, then Lanczos 3/2") << QSize(2400, 1800) << QSize(800, 600);
        QTest::newRow("a quarter and Lanczos") << QSize(4032, 3024) << QSize(800, 600);
        QTest::newRow("odd sides") << QSize(2999, 1999) << QSize(800, 533);
        QTest::newRow("not reduced") << QSize(1000, 750) << QSize(800, 600);
    }

    void optimiser_output_matches_the_full_path() {
        QFETCH(QSize, source);
        QFETCH(QSize, expected);
        const QByteArray jpeg = encoded(photo_like(source.width(), source.height()), "jpeg", 90);
        QCOMPARE(ImageProcessor::fitted_size(source, QSize(800, 800)), expected);
        bool ok = false;
        const QByteArray webp =
            ImageProcessor::optimize_image_data(jpeg, QSize(800, 800), 85, "WEBP", &ok);
        QVERIFY(ok);
        const QImage ours = QImage::fromData(webp).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(ours.size(), expected);
        // The full path: every pixel decoded, Lanczos, the same encoder.
        const QImage full = ImageProcessor::resize_lanczos(qt_decoded(jpeg), expected);
        const QByteArray reference_webp = ImageProcessor::optimize_image_data(encoded(full, "png"));
        const QImage reference =
            QImage::fromData(reference_webp).convertToFormat(QImage::Format_RGB32);
        // Nor does the reduction cost bytes: fine detail the DCT keeps would.
        QVERIFY2(
            std::abs(webp.size() - reference_webp.size()) <= reference_webp.size() / 10,
            qPrintable(
                QStringLiteral("%1 bytes against %2").arg(webp.size()).arg(reference_webp.size())));
        const auto [mean, most] = difference(ours, reference);
        QVERIFY2(mean < 2.0 && most < 24,
                 qPrintable(QStringLiteral("mean %1, largest %2").arg(mean).arg(most)));
    }

    // Damaged or foreign bytes are left to Qt's reader, which reports them its own way.
    void leaves_what_it_does_not_take_to_qt_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray jpeg = encoded(photo_like(320, 240), "jpeg", 90);
        QTest::newRow("cut in the middle") << jpeg.left(jpeg.size() / 2);
        QTest::newRow("header only") << jpeg.left(400);
        QTest::newRow("start marker only") << QByteArray("\xff\xd8\xff", 3);
        QTest::newRow("PNG") << encoded(photo_like(32, 24), "png");
        QByteArray damaged = jpeg;
        for (int i = damaged.size() / 3; i < damaged.size() / 3 + 64; ++i)
            damaged[i] = char(0xff);
        QTest::newRow("damaged scan") << damaged;
    }

    void leaves_what_it_does_not_take_to_qt() {
        QFETCH(QByteArray, bytes);
        QVERIFY(imaging::decode_jpeg(bytes).isNull());
        QVERIFY(imaging::decode_jpeg(bytes, QSize(10, 10)).isNull());
        // decode_image still answers as Qt's reader does.
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QImage qt;
        const bool read = QImageReader(&buffer).read(&qt);
        QCOMPARE(ImageProcessor::decode_image(bytes).isNull(), !read);
        if (read)
            QCOMPARE(ImageProcessor::decode_image(bytes).convertToFormat(QImage::Format_RGB32),
                     qt.convertToFormat(QImage::Format_RGB32));
    }

    // Pictures over Qt's allocation limit are refused as Qt's reader refuses them, even when
    // the reduced picture would fit.
    void keeps_to_the_allocation_limit() {
        const QByteArray jpeg = encoded(photo_like(640, 480), "jpeg", 90);
        const int limit = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(1); // MiB; the picture needs 1.2
        const QImage full = imaging::decode_jpeg(jpeg);
        const QImage reduced = imaging::decode_jpeg(jpeg, QSize(160, 120));
        const QImage through_qt = ImageProcessor::decode_image(jpeg);
        QImageReader::setAllocationLimit(limit);
        QVERIFY(full.isNull());
        QVERIFY(reduced.isNull());
        QVERIFY(through_qt.isNull());
        QCOMPARE(imaging::decode_jpeg(jpeg, QSize(160, 120)).size(), QSize(160, 120));
    }
};

QTEST_GUILESS_MAIN(JpegDecodeTest)
#include "test_jpeg_decode.moc"
