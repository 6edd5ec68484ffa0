// libvips is loaded the first time a picture operation needs it, not when the program starts.
#include "imaging/image_processor.h"

#include <QBuffer>
#include <QFile>
#include <QtTest>

namespace {

// Whether a library whose file name contains part is mapped into this process.
bool mapped(const QByteArray& part) {
    // The kernel lists the mappings with the path of each mapped file, so a substring search finds
    // a library whatever follows its name. A failed open gives false, which reads the same as not
    // loaded.
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(part);
}

} // namespace

class TestVipsOnDemand : public QObject {
    Q_OBJECT

private slots:
    // A skip here skips the test functions too. Without /proc, mapped() would answer false and the
    // first checks would pass without having looked at anything.
    void initTestCase() {
        if (!QFile::exists(QStringLiteral("/proc/self/maps")))
            QSKIP("needs /proc to see the loaded libraries");
    }

    // The order matters: the steps that do without the library run first and the one that needs it
    // runs last, because one early load would spoil the checks that follow.
    void loaded_by_the_first_operation_that_needs_it() {
        QVERIFY2(!mapped("libvips"), "libvips was loaded at start-up");
        QImage picture(120, 80, QImage::Format_RGB32);
        picture.fill(qRgb(200, 40, 40));
        QString error;
        const QImage turned = ImageProcessor::rotate_image(picture, 90, &error);
        QCOMPARE(turned.size(), QSize(80, 120));
        QVERIFY2(!mapped("libvips"), "an operation without blur or resampling loaded libvips");

        // Resampling and the optimiser do without it, whatever the reduction.
        for (const QSize size : {QSize(60, 40), QSize(4, 2)}) {
            // The 120 x 80 picture shrinks by 2, then by 30 and 40 along its sides. It has a
            // single colour, so the centre pixel must come out unchanged.
            const QImage smaller = ImageProcessor::resize_lanczos(picture, size, &error);
            QVERIFY2(!smaller.isNull(), qPrintable(error));
            QCOMPARE(smaller.size(), size);
            QCOMPARE(QColor(smaller.pixel(size.width() / 2, size.height() / 2)),
                     QColor(200, 40, 40));
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buffer, "PNG"));
        bool ok = false;
        const QByteArray webp = ImageProcessor::optimize_image_data(png, QSize(60, 60), 85,
                                                                    QStringLiteral("WEBP"), &ok);
        QVERIFY(ok);
        // Fitting 120 x 80 into 60 x 60 halves both sides, as the width is the tighter one.
        QCOMPARE(QImage::fromData(webp).size(), QSize(60, 40));
        QVERIFY2(!mapped("libvips"), "resampling or the optimiser loaded libvips");

        const QImage shadowed = ImageProcessor::add_drop_shadow(picture, 10, 10, Qt::black, &error);
        QVERIFY2(!shadowed.isNull(), qPrintable(error));
        QCOMPARE(shadowed.size(), QSize(120 + 10 + 20, 80 + 10 + 20));
        QVERIFY(mapped("libvips"));
    }
};

QTEST_GUILESS_MAIN(TestVipsOnDemand)
#include "test_vips_on_demand.moc"
