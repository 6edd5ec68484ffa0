// The quorvel-imaging command line, run as a separate program.

#include "imaging_test_util.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An exit code of -1 stands for a run that gave none: the tool did not start, crashed or took too
// long. The tests expect 0, 1 or 2, so it matches none of them.
struct Run {
    int exit_code;
    QByteArray output;
};

Run run_tool(const QStringList& args) {
    QProcess process;
    // Standard output and standard error arrive as one stream, so a message is found whichever of
    // them the tool used.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The macro must expand to a string literal with the tool's path, as QStringLiteral takes
    // nothing else.
    process.start(QStringLiteral(QUORVEL_IMAGING_TOOL), args);
    // Waits up to a minute. On a timeout the process is killed when the QProcess goes out of
    // scope.
    if (!process.waitForFinished(60000))
        return {-1, "did not finish"};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAll()};
}

} // namespace

class ImagingToolTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests. The input files made here are shared by them all and must not be
    // changed by a test.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        input_ = dir_.filePath("in.png");
        QVERIFY(imaging_test::pattern(300, 200, false).save(input_, "PNG"));
        narrow_ = dir_.filePath("narrow.png");
        // One pixel less than the 20 px that the film strip's error message names.
        QVERIFY(imaging_test::pattern(19, 40, false).save(narrow_, "PNG"));
        tall_ = dir_.filePath("tall.png");
        // 12 million pixels, which is fine as an input. Turned by 45 degrees, both sides become
        // (600 + 20000) / 1.414, about 14570 px.
        QImage tall(600, 20000, QImage::Format_RGB32);
        tall.fill(Qt::darkCyan);
        QVERIFY(tall.save(tall_, "PNG"));
        photo_ = dir_.filePath("photo.jpg");
        QVERIFY(imaging_test::photo_like(1600, 1200).save(photo_, "JPEG", 90));
    }

    // Each row gives the operation with its arguments, the size of the result, and the alpha
    // expected at one pixel.
    void effects_write_png_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("probe");
        QTest::addColumn<int>("probe_alpha");
        QTest::newRow("rotate_image 90")
            << QStringList{"rotate_image", "90"} << QSize(200, 300) << QPoint(0, 0) << 255;
        QTest::newRow("apply_mask oval")
            << QStringList{"apply_mask", "oval"} << QSize(300, 200) << QPoint(0, 0) << 0;
        // With a radius of 30 the corner's curve meets the top edge at x = 30, so this pixel is
        // already opaque.
        QTest::newRow("apply_mask rounded 30") << QStringList{"apply_mask", "rounded", "30"}
                                               << QSize(300, 200) << QPoint(30, 0) << 255;
        QTest::newRow("flip_image false")
            << QStringList{"flip_image", "false"} << QSize(300, 200) << QPoint(5, 5) << 255;
        QTest::newRow("add_polaroid")
            << QStringList{"add_polaroid"} << QSize(330, 250) << QPoint(0, 0) << 255;
        // A border of 4 px on both sides adds 8 to each dimension.
        QTest::newRow("add_border with colour")
            << QStringList{"add_border", "#ff0000", "4"} << QSize(308, 208) << QPoint(0, 0) << 255;
        QTest::newRow("add_drop_shadow")
            << QStringList{"add_drop_shadow"} << QSize(330, 230) << QPoint(0, 0) << 0;
        QTest::newRow("add_neon_frame")
            << QStringList{"add_neon_frame"} << QSize(380, 280) << QPoint(0, 0) << 255;
    }

    void effects_write_png() {
        QFETCH(QStringList, args);
        QFETCH(QSize, size);
        QFETCH(QPoint, probe);
        QFETCH(int, probe_alpha);
        const QString out = dir_.filePath(QTest::currentDataTag() + QStringLiteral(".png"));
        const QString op = args.takeFirst();
        // The tool takes the operation, the input, the output, and then the operation's own
        // arguments, so the name is split off and the paths put in between.
        const Run run = run_tool(QStringList{op, input_, out} + args);
        QVERIFY2(run.exit_code == 0, run.output.constData());
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Checks the signature in the content, since the file's extension proves nothing.
        QVERIFY(file.read(4) == "\x89PNG");
        const QImage image(out);
        QCOMPARE(image.size(), size);
        QCOMPARE(qAlpha(image.pixel(probe)), probe_alpha);
    }

    void optimiser_writes_webp() {
        const QString out = dir_.filePath("photo.webp");
        // Without a size or quality the tool uses its defaults, which bring 1600x1200 down to
        // 800x600.
        const Run run = run_tool({"optimize_image_data", photo_, out});
        QVERIFY2(run.exit_code == 0, run.output.constData());
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP");
        QCOMPARE(QImage::fromData(bytes).size(), QSize(800, 600));
        // Writes to the same path again, so the new size also shows that an existing output is
        // replaced.
        const Run small = run_tool({"optimize_image_data", photo_, out, "400x400", "70"});
        QVERIFY2(small.exit_code == 0, small.output.constData());
        QCOMPARE(QImage(out).size(), QSize(400, 300));
    }

    void base64_writes_text() {
        const QString out = dir_.filePath("in.txt");
        QVERIFY(run_tool({"bytes_to_base64", input_, out}).exit_code == 0);
        QFile in(input_), text(out);
        QVERIFY(in.open(QIODevice::ReadOnly) && text.open(QIODevice::ReadOnly));
        // The text must decode to the input file's own bytes, not to a re-encoded picture.
        QCOMPARE(QByteArray::fromBase64(text.readAll()), in.readAll());
    }

    // Exit code 2 goes with a command line that makes no sense, 1 with a proper one whose input or
    // operation fails. The words in capitals are replaced by real paths in failures().
    void failures_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("message");
        QTest::newRow("film strip on 19 px")
            << QStringList{"add_film_strip", "NARROW", "OUT"} << 1 << "20 px";
        QTest::newRow("not an image")
            << QStringList{"optimize_image_data", "TEXT", "OUT"} << 1 << "Error optimizing image: ";
        QTest::newRow("unknown operation")
            << QStringList{"sharpen", "IN", "OUT"} << 2 << "unknown operation";
        QTest::newRow("missing angle")
            << QStringList{"rotate_image", "IN", "OUT"} << 2 << "missing argument";
        QTest::newRow("bad number")
            << QStringList{"apply_vignette", "IN", "OUT", "lots"} << 2 << "not a number";
        QTest::newRow("too many arguments")
            << QStringList{"to_grayscale", "IN", "OUT", "1"} << 2 << "too many";
        QTest::newRow("no arguments") << QStringList{} << 2 << "usage:";
        QTest::newRow("missing input")
            << QStringList{"to_grayscale", "MISSING", "OUT"} << 1 << "cannot read";
        // A tall strip turned by 45 degrees would need a canvas of 200 million pixels.
        QTest::newRow("rotation beyond the size cap")
            << QStringList{"rotate_image", "TALL", "OUT", "45"} << 1 << "result too large";
        // The result would be 200300 x 200200, about 40 billion pixels.
        QTest::newRow("border beyond the size cap")
            << QStringList{"add_border", "IN", "OUT", "#ff0000", "100000"} << 1
            << "result too large";
    }

    void failures() {
        QFETCH(QStringList, args);
        QFETCH(int, exit_code);
        QFETCH(QString, message);
        const QString text_file = dir_.filePath("text.txt");
        QFile text(text_file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("no picture here");
        text.close();
        const QString out = dir_.filePath("failed.out");
        // Removes what an earlier row might have left, so the last check speaks for this run
        // alone.
        QFile::remove(out);
        args.replaceInStrings("NARROW", narrow_);
        args.replaceInStrings("TALL", tall_);
        args.replaceInStrings("TEXT", text_file);
        // Must come before "IN" is replaced, because "MISSING" contains those letters and would be
        // torn apart.
        args.replaceInStrings("MISSING", dir_.filePath("missing.png"));
        args.replaceInStrings("IN", input_);
        args.replaceInStrings("OUT", out);
        const Run run = run_tool(args);
        QCOMPARE(run.exit_code, exit_code);
        QVERIFY2(run.output.contains(message.toUtf8()), run.output.constData());
        // A failed run must not leave an output file behind, not even an empty one.
        QVERIFY(!QFile::exists(out));
    }

private:
    // Deletes the folder and all the files in it when the test object is destroyed.
    QTemporaryDir dir_;
    QString input_;
    QString narrow_;
    QString tall_;
    QString photo_;
};

QTEST_GUILESS_MAIN(ImagingToolTest)
#include "test_imaging_tool.moc"
