// The effects of the note's image menu, checked pixel by pixel against their geometric rules.

#include "imaging/image_processor.h"
#include "imaging_test_util.h"

#include <QtTest>

#include <functional>
#include <vector>

using imaging_test::blurred_step;
using imaging_test::pattern;

namespace {

// Values are 0xAARRGGBB. All four are opaque, so comparing a whole pixel also checks its alpha.
constexpr QRgb white = 0xffffffffu;
constexpr QRgb black = 0xff000000u;
constexpr QRgb gold = 0xffd4af37u;
constexpr QRgb navy = 0xff000080u;

// Pixel centres are at odd coordinates when everything is doubled, so the shape tests below are
// exact integer comparisons.
bool in_ellipse(int x, int y, int x0, int y0, int x1, int y1) {
    // Both corners belong to the box, hence the + 1. The type is 64 bits wide because the products
    // below grow with the fourth power of the size: a box of 1000 x 1000 already gives 10^12.
    const std::int64_t w = x1 - x0 + 1, h = y1 - y0 + 1;
    // Twice the distance from the pixel's centre to the box's centre. In a box from 0 to 200, x =
    // 100 gives 201 - 201 = 0, the exact middle.
    const std::int64_t u = 2 * x + 1 - (x0 + x1 + 1), v = 2 * y + 1 - (y0 + y1 + 1);
    // The ellipse equation (u / w)^2 + (v / h)^2 <= 1, multiplied out so that nothing is divided
    // or rounded.
    return u * u * h * h + v * v * w * w <= w * w * h * h;
}

// Takes the size of a box that starts at (0, 0), unlike in_ellipse(), which takes two corners.
bool in_rounded_box(int x, int y, int w_box, int h_box, int radius) {
    // The corner diameter, which is also the radius in doubled coordinates. It cannot exceed
    // either side: radius 500 in a box of 121 x 81 gives 81, not 1000.
    const std::int64_t d = std::min<std::int64_t>({2 * std::int64_t(radius), w_box, h_box});
    // How far p lies beyond the nearer corner centre along one axis, or 0 on the straight part
    // between the two centres.
    auto reach = [d](std::int64_t p, std::int64_t size) -> std::int64_t {
        if (p < d)
            return d - p;
        if (p > 2 * size - d)
            return p - (2 * size - d);
        return 0;
    };
    const std::int64_t dx = reach(2 * x + 1, w_box), dy = reach(2 * y + 1, h_box);
    // Both distances are above 0 only in a corner. With radius 30 in a 201 x 101 box, pixel (0, 0)
    // has dx = dy = 59, and 6962 > 3600 puts it outside. With radius 0 everything is 0, so the
    // whole box is inside.
    return dx * dx + dy * dy <= d * d;
}

// The largest difference in any one channel, alpha included. It serves the comparisons where
// blurring or blending may round differently.
int channel_diff(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

// Rounds to the nearest whole value, where a plain cast would cut off; it is used for blended
// channels as well as blurred ones.
int blur_channel(double value) {
    return int(std::lround(std::clamp(value, 0.0, 255.0)));
}

// One ring of a frame: its thickness in pixels on each side and its single opaque colour.
struct Layer {
    int left, top, right, bottom;
    QRgb color;
};

// One frame effect with its input and the rings it must add. The output size is the input plus all
// rings: the certificate adds 10 + 5 + 15 + 5 + 20 = 55 per side, so 100 becomes 210.
struct FrameCase {
    const char* name;
    // Takes just the image, so that a case can call the effect with its default arguments or with
    // chosen ones.
    std::function<QImage(const QImage&)> effect;
    QSize in;
    bool alpha;
    QSize out;
    std::vector<Layer> layers; // innermost first
};

const std::vector<FrameCase>& frame_cases() {
    using P = ImageProcessor;
    // Built once, at the first call, so an index handed out by frames_data() means the same case
    // in frames().
    static const std::vector<FrameCase> cases = {
        {"border, defaults",
         [](const QImage& i) { return P::add_border(i); },
         {100, 80},
         false,
         {120, 100},
         {{10, 10, 10, 10, white}}},
        {"border, red 3 on alpha",
         [](const QImage& i) { return P::add_border(i, Qt::red, 3); },
         {50, 40},
         true,
         {56, 46},
         {{3, 3, 3, 3, 0xffff0000u}}},
        {"border, 0",
         [](const QImage& i) { return P::add_border(i, Qt::white, 0); },
         {30, 20},
         true,
         {30, 20},
         {}},
        {"polaroid 200x100",
         [](const QImage& i) { return P::add_polaroid(i); },
         {200, 100},
         false,
         {220, 125},
         {{10, 5, 10, 20, white}}},
        // 5 % of 333 is 16.65, of 77 3.85, 20 % of 77 15.4: integer parts 16, 3, 15.
        {"polaroid 333x77 on alpha",
         [](const QImage& i) { return P::add_polaroid(i); },
         {333, 77},
         true,
         {365, 95},
         {{16, 3, 16, 15, white}}},
        {"classic 100x100",
         [](const QImage& i) { return P::add_classic_frame(i); },
         {100, 100},
         false,
         {152, 152},
         {{2, 2, 2, 2, black}, {20, 20, 20, 20, white}, {4, 4, 4, 4, black}}},
        {"classic on alpha",
         [](const QImage& i) { return P::add_classic_frame(i); },
         {40, 30},
         true,
         {92, 82},
         {{2, 2, 2, 2, black}, {20, 20, 20, 20, white}, {4, 4, 4, 4, black}}},
        {"certificate 100x100",
         [](const QImage& i) { return P::add_certificate_frame(i); },
         {100, 100},
         false,
         {210, 210},
         {{10, 10, 10, 10, gold},
          {5, 5, 5, 5, white},
          {15, 15, 15, 15, navy},
          {5, 5, 5, 5, white},
          {20, 20, 20, 20, gold}}},
    };
    return cases;
}

} // namespace

class ImageEffectsTest : public QObject {
    Q_OBJECT

private slots:
    // Positive angles turn to the left. The second column is the angle as quarter turns modulo 4:
    // -90 is 3 turns, -270 is 1, and 450 is 5 turns and so also 1.
    void quarter_turns_data() {
        QTest::addColumn<double>("angle");
        QTest::addColumn<int>("left_turns");
        QTest::addColumn<bool>("alpha");
        QTest::newRow("90 turns left") << 90.0 << 1 << false;
        QTest::newRow("-90 turns right") << -90.0 << 3 << false;
        QTest::newRow("90 with alpha") << 90.0 << 1 << true;
        QTest::newRow("-90 with alpha") << -90.0 << 3 << true;
        QTest::newRow("180") << 180.0 << 2 << false;
        QTest::newRow("270") << 270.0 << 3 << true;
        QTest::newRow("-270") << -270.0 << 1 << false;
        QTest::newRow("360") << 360.0 << 0 << true;
        QTest::newRow("450") << 450.0 << 1 << false;
    }

    void quarter_turns() {
        QFETCH(double, angle);
        QFETCH(int, left_turns);
        QFETCH(bool, alpha);
        // Odd sizes, so that no side is a whole number of the 4 x 4 blocks turned at once.
        const QImage in = pattern(301, 199, alpha);
        const QImage out = ImageProcessor::rotate_image(in, angle);
        const int w = in.width(), h = in.height();
        // An odd number of quarter turns swaps width and height.
        QCOMPARE(out.size(), left_turns % 2 ? QSize(199, 301) : QSize(301, 199));
        // A quarter turn leaves no uncovered area, so an opaque picture must not gain an alpha
        // channel.
        QCOMPARE(out.hasAlphaChannel(), alpha);
        // Mismatches are counted and compared once at the end, instead of one QCOMPARE for each of
        // almost 60,000 pixels.
        int wrong = 0;
        // Goes over the output and works out the source of each pixel, so no output pixel escapes
        // the check. After one left turn, (0, 0) comes from (300, 0) and (0, 300) from (0, 0).
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                // Turning left brings the top-right corner to the top-left.
                const QPoint from = left_turns == 0   ? QPoint(x, y)
                                    : left_turns == 1 ? QPoint(w - 1 - y, x)
                                    : left_turns == 2 ? QPoint(w - 1 - x, h - 1 - y)
                                                      : QPoint(y, h - 1 - x);
                wrong += out.pixel(x, y) != in.pixel(from) ? 1 : 0;
            }
        }
        QCOMPARE(wrong, 0);
    }

    void turning_back_restores_pixels_data() {
        QTest::addColumn<bool>("alpha");
        QTest::newRow("opaque") << false;
        QTest::newRow("alpha") << true;
    }

    // Sides of 300 and 200 divide evenly by 4, the case that the odd sizes above leave out.
    void turning_back_restores_pixels() {
        QFETCH(bool, alpha);
        const QImage in = pattern(300, 200, alpha);
        const QImage left = ImageProcessor::rotate_image(in, 90);
        QCOMPARE(left.size(), QSize(200, 300));
        QCOMPARE(ImageProcessor::rotate_image(left, -90), in);
        // The right turn comes first here, so that each direction is also tested as the undoing
        // step.
        QCOMPARE(ImageProcessor::rotate_image(ImageProcessor::rotate_image(in, -90), 90), in);
    }

    void other_angles_enlarge_the_canvas() {
        QImage opaque(100, 50, QImage::Format_RGB32);
        opaque.fill(Qt::red);
        const QImage out = ImageProcessor::rotate_image(opaque, 30);
        // The turned 100 x 50 box spans 100 cos 30 + 50 sin 30 by 100 sin 30 + 50 cos 30.
        QVERIFY(out.width() >= 111 && out.width() <= 115);
        // The exact span is about 111.6 x 93.3; the ranges leave room for rounding to whole pixels
        // and a small margin.
        QVERIFY(out.height() >= 93 && out.height() <= 97);
        QVERIFY(!out.hasAlphaChannel());
        // The corner lies outside the turned picture. Without an alpha channel it is filled with
        // opaque black.
        QCOMPARE(out.pixel(0, 0), black);
        QCOMPARE(out.pixel(out.width() / 2, out.height() / 2), QColor(Qt::red).rgb());
        const QImage with_alpha =
            ImageProcessor::rotate_image(opaque.convertToFormat(QImage::Format_ARGB32), 30);
        // With an alpha channel the same corner is transparent instead.
        QCOMPARE(qAlpha(with_alpha.pixel(0, 0)), 0);
    }

    void flips_data() {
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<bool>("alpha");
        QTest::newRow("horizontal") << true << false;
        QTest::newRow("vertical") << false << false;
        QTest::newRow("horizontal, alpha") << true << true;
        QTest::newRow("vertical, alpha") << false << true;
    }

    // The mapping is its own inverse, which is why the last check can flip a second time and
    // expect the input back.
    void flips() {
        QFETCH(bool, horizontal);
        QFETCH(bool, alpha);
        const QImage in = pattern(301, 199, alpha);
        const QImage out = ImageProcessor::flip_image(in, horizontal);
        QCOMPARE(out.size(), in.size());
        int wrong = 0;
        for (int y = 0; y < in.height(); ++y) {
            for (int x = 0; x < in.width(); ++x) {
                // Horizontal means that left and right change places and the rows stay; vertical
                // reverses the order of the rows.
                const QPoint from =
                    horizontal ? QPoint(in.width() - 1 - x, y) : QPoint(x, in.height() - 1 - y);
                wrong += out.pixel(x, y) != in.pixel(from) ? 1 : 0;
            }
        }
        QCOMPARE(wrong, 0);
        QCOMPARE(ImageProcessor::flip_image(out, horizontal), in);
    }

    void grey_of_named_colours_data() {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("grey");
        // round(0.299 R + 0.587 G + 0.114 B)
        QTest::newRow("pure red") << QColor(255, 0, 0) << 76;
        // 0.587 x 255 is 149.685, so this row fails if the result is cut off instead of rounded.
        QTest::newRow("pure green") << QColor(0, 255, 0) << 150;
        QTest::newRow("pure blue") << QColor(0, 0, 255) << 29;
        QTest::newRow("white") << QColor(255, 255, 255) << 255;
        QTest::newRow("black") << QColor(0, 0, 0) << 0;
        QTest::newRow("10, 20, 30 is 18.15") << QColor(10, 20, 30) << 18;
        // 59.8 + 58.7 + 5.7 = 124.2. The alpha of 0 plays no part: the colour is converted as it
        // stands, not blended with a background first.
        QTest::newRow("transparent keeps its colour") << QColor(200, 100, 50, 0) << 124;
    }

    void grey_of_named_colours() {
        QFETCH(QColor, color);
        QFETCH(int, grey);
        QImage in(3, 2, QImage::Format_ARGB32);
        in.fill(color.rgba());
        const QImage out = ImageProcessor::to_grayscale(in);
        QVERIFY(!out.hasAlphaChannel());
        // The last pixel of the 3 x 2 image, so the conversion has to reach the end of the last
        // row.
        QCOMPARE(out.pixel(2, 1), qRgb(grey, grey, grey));
    }

    void grey_is_exact_for_every_colour() {
        // All 2^24 colours, one per pixel.
        QImage in(4096, 4096, QImage::Format_RGB32);
        // y * 4096 + x runs from 0 to 2^24 - 1, so each colour occurs exactly once.
        for (int y = 0; y < 4096; ++y) {
            // Rows are accessed directly, because pixel() calls would be slow for more than 16
            // million pixels.
            auto* row = reinterpret_cast<QRgb*>(in.scanLine(y));
            for (int x = 0; x < 4096; ++x)
                row[x] = 0xff000000u | QRgb(y * 4096 + x);
        }
        const QImage out = ImageProcessor::to_grayscale(in);
        int wrong = 0;
        for (int y = 0; y < 4096; ++y) {
            const auto* s = reinterpret_cast<const QRgb*>(in.constScanLine(y));
            // Reading a row as QRgb relies on the result having 32 bits per pixel.
            const auto* d = reinterpret_cast<const QRgb*>(out.constScanLine(y));
            for (int x = 0; x < 4096; ++x) {
                // The weights in thousandths; adding 500 makes the integer division round to
                // nearest. For 10, 20, 30 the sum is 18150, and 18650 / 1000 gives 18.
                const int g =
                    (299 * qRed(s[x]) + 587 * qGreen(s[x]) + 114 * qBlue(s[x]) + 500) / 1000;
                wrong += d[x] != qRgb(g, g, g) ? 1 : 0;
            }
        }
        QCOMPARE(wrong, 0);
    }

    // The radius column has no effect on the oval rows; in_ellipse() does not take one.
    void masks_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<int>("radius");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<bool>("corners_cut");
        QTest::newRow("oval 200x100") << "oval" << 20 << QSize(200, 100) << false << true;
        QTest::newRow("oval 201x99 over alpha") << "oval" << 20 << QSize(201, 99) << true << true;
        QTest::newRow("rounded 30") << "rounded" << 30 << QSize(200, 100) << false << true;
        QTest::newRow("rounded 20 over alpha") << "rounded" << 20 << QSize(64, 64) << true << true;
        // The radius is limited by the shorter side, so this becomes a shape with fully round
        // ends.
        QTest::newRow("rounded, radius past half")
            << "rounded" << 500 << QSize(120, 80) << false << true;
        // No corner is cut here, and since the input has varying alpha, the row also shows that
        // the whole picture becomes opaque.
        QTest::newRow("rounded 0 is the whole box")
            << "rounded" << 0 << QSize(50, 40) << true << false;
    }

    void masks() {
        QFETCH(QString, shape);
        QFETCH(int, radius);
        QFETCH(QSize, size);
        QFETCH(bool, alpha);
        QFETCH(bool, corners_cut);
        const QImage in = pattern(size.width(), size.height(), alpha);
        const QImage out = ImageProcessor::apply_mask(in, shape, radius);
        QCOMPARE(out.size(), size);
        QVERIFY(out.hasAlphaChannel());
        const int w = size.width(), h = size.height();
        // The shape's box is (0, 0, width, height), both corners included.
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The box reaches one pixel beyond the picture on the right and at the bottom.
                // in_ellipse() takes that as the corner (w, h), in_rounded_box() as a size of w +
                // 1 by h + 1.
                const bool inside = shape == "oval" ? in_ellipse(x, y, 0, 0, w, h)
                                                    : in_rounded_box(x, y, w + 1, h + 1, radius);
                // The colour is kept even where the pixel becomes transparent. The alpha is
                // replaced, not multiplied, so a half-transparent input pixel inside the shape
                // ends up opaque.
                const QRgb expected = (in.pixel(x, y) & 0x00ffffffu) | (inside ? black : 0u);
                wrong += out.pixel(x, y) != expected ? 1 : 0;
            }
        }
        QCOMPARE(wrong, 0);
        // Fixed points that do not depend on the helper functions: the shape touches the middle of
        // all four edges and covers the centre.
        for (const QPoint p : {QPoint(0, h / 2), QPoint(w / 2, 0), QPoint(w - 1, h / 2),
                               QPoint(w / 2, h - 1), QPoint(w / 2, h / 2)})
            QCOMPARE(qAlpha(out.pixel(p)), 255);
        for (const QPoint p :
             {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)})
            QCOMPARE(qAlpha(out.pixel(p)), corners_cut ? 0 : 255);
    }

    // Unlike the other shapes, a rectangle cuts nothing, so even the format stays and no alpha
    // channel is added.
    void rectangle_mask_returns_the_input() {
        for (const bool alpha : {false, true}) {
            const QImage in = pattern(40, 30, alpha);
            const QImage out = ImageProcessor::apply_mask(in, "rectangle");
            QCOMPARE(out, in);
            QCOMPARE(out.format(), in.format());
        }
        QString error;
        // An unknown shape gives a null image, and the message names the shape that was asked for.
        QVERIFY(ImageProcessor::apply_mask(pattern(4, 4, false), "star", 20, &error).isNull());
        QVERIFY(error.contains("star"));
    }

    // Rebuilds the mask from its definition: 100 ellipses, each inside the one before, with
    // brightness falling from 255 at the rim to 128 in the middle.
    void vignette_follows_its_mask() {
        const QImage in = pattern(200, 100, false);
        const QImage out = ImageProcessor::apply_vignette(in);
        QCOMPARE(out.size(), in.size());
        QVERIFY(out.hasAlphaChannel());
        const int w = 200, h = 100;
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Stays 0 outside the outermost ellipse, which makes the corners black.
                int m = 0;
                // Runs from the outside inward, so the innermost ellipse that contains the pixel
                // has the last word.
                for (int i = 0; i < 100; ++i) {
                    // 255 (1 - (i / 100) 0.5) exactly, truncated; boxes by integer parts.
                    const int value = 255 * (200 - i) / 200;
                    // For i = 99 the box starts at (99, 49) and is 2 x 2, and the brightness is
                    // 255 x 101 / 200, cut to 128.
                    const int x0 = w * i / 200, y0 = h * i / 200;
                    const int ew = w - 2 * x0, eh = h - 2 * y0;
                    if (ew > 0 && eh > 0 && in_ellipse(x, y, x0, y0, x0 + ew, y0 + eh))
                        m = value;
                }
                const QRgb p = in.pixel(x, y);
                // The mask scales the colours toward black, while the result stays opaque
                // everywhere.
                const QRgb expected =
                    qRgba(blur_channel(qRed(p) * m / 255.0), blur_channel(qGreen(p) * m / 255.0),
                          blur_channel(qBlue(p) * m / 255.0), 255);
                wrong += out.pixel(x, y) != expected ? 1 : 0;
            }
        }
        QCOMPARE(wrong, 0);
        // Black corners, the outer ellipse untouched, the centre darkened to 128 / 255.
        QCOMPARE(out.pixel(0, 0), black);
        QCOMPARE(out.pixel(199, 99), black);
        // The middle of the left edge lies in the outermost ellipse only, whose brightness of 255
        // changes nothing.
        QCOMPARE(out.pixel(0, 50), in.pixel(0, 50));
        const QRgb c = in.pixel(100, 50);
        QCOMPARE(out.pixel(100, 50),
                 qRgb(blur_channel(qRed(c) * 128 / 255.0), blur_channel(qGreen(c) * 128 / 255.0),
                      blur_channel(qBlue(c) * 128 / 255.0)));
    }

    // Over a transparent picture the darkening acts as a black layer with alpha 255 - m. At the
    // centre m is 128, so the layer has alpha 127.
    void vignette_over_alpha() {
        QImage in(40, 20, QImage::Format_ARGB32);
        in.fill(qRgba(200, 100, 50, 128));
        const QImage out = ImageProcessor::apply_vignette(in);
        // Centre: overlay alpha 127 / 255 over alpha 128 / 255, source-over, straight alpha.
        const double ao = 127 / 255.0, ai = 128 / 255.0;
        // The combined alpha is 0.498 + 0.502 x 0.502, about 0.75, which is 191 of 255.
        const double a = ao + ai * (1 - ao);
        // The layer is black and adds no colour, so only the picture's share remains, divided by
        // the combined alpha. Red becomes 200 x 0.252 / 0.75, about 67.
        const QRgb expected =
            qRgba(blur_channel(200 * ai * (1 - ao) / a), blur_channel(100 * ai * (1 - ao) / a),
                  blur_channel(50 * ai * (1 - ao) / a), blur_channel(255 * a));
        // One step of tolerance, as intermediate rounding may differ from this floating-point
        // result.
        QVERIFY2(channel_diff(out.pixel(20, 10), expected) <= 1,
                 qPrintable(QString::number(out.pixel(20, 10), 16)));
        // In the corner the black layer is fully opaque and hides the half-transparent picture.
        QCOMPARE(out.pixel(0, 0), black);
    }

    // The table carries only an index; frames() uses it to look up the full case.
    void frames_data() {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < frame_cases().size(); ++i)
            QTest::newRow(frame_cases()[i].name) << int(i);
    }

    void frames() {
        QFETCH(int, index);
        const FrameCase& c = frame_cases()[std::size_t(index)];
        const QImage in = pattern(c.in.width(), c.in.height(), c.alpha);
        const QImage out = c.effect(in);
        QCOMPARE(out.size(), c.out);
        // The rings are opaque, so the output has an alpha channel only if the input had one.
        QCOMPARE(out.hasAlphaChannel(), c.alpha);
        // The picture's place in the output is the sum of all rings on the left and at the top, 55
        // each for the certificate.
        int left = 0, top = 0;
        for (const Layer& l : c.layers) {
            left += l.left;
            top += l.top;
        }
        int wrong = 0;
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                // Walk the layers inward from the outside; a pixel outside a layer's inner
                // edge has that layer's colour, opaque.
                QRect inner(0, 0, out.width(), out.height());
                QRgb expected = 0;
                bool framed = false;
                // Layers are stored innermost first, so walking inward means going backwards. For
                // the border of width 0 there are none, and every pixel must equal the input.
                for (auto l = c.layers.rbegin(); l != c.layers.rend() && !framed; ++l) {
                    // Shrinks the rectangle by this ring before the test. In the certificate, x =
                    // 22 is inside after the outer 20 px but outside after the next 5, so the
                    // pixel is white.
                    inner.adjust(l->left, l->top, -l->right, -l->bottom);
                    if (!inner.contains(x, y)) {
                        expected = l->color;
                        framed = true;
                    }
                }
                if (!framed)
                    expected = in.pixel(x - left, y - top);
                wrong += out.pixel(x, y) != expected ? 1 : 0;
            }
        }
        QCOMPARE(wrong, 0);
    }

    void film_strip_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("alpha");
        QTest::newRow("200x100") << QSize(200, 100) << false;
        QTest::newRow("200x100 with alpha") << QSize(200, 100) << true;
        // Holes and gaps are 1 px each, and a hole includes its end pixel, so neighbouring holes
        // join into an unbroken white line.
        QTest::newRow("20 wide, holes every 2 px") << QSize(20, 50) << false;
        QTest::newRow("333x77") << QSize(333, 77) << false;
        // 15 % of 6 is 0.9, cut to 0, so there are no bands and the output is as high as the
        // input.
        QTest::newRow("6 high, no band") << QSize(640, 6) << false;
    }

    void film_strip() {
        QFETCH(QSize, size);
        QFETCH(bool, alpha);
        const QImage in = pattern(size.width(), size.height(), alpha);
        const QImage out = ImageProcessor::add_film_strip(in);
        const int w = size.width(), h = size.height();
        // Height of the band above and below the picture, cut to whole pixels: 15 for a height of
        // 100, 11 for 77.
        const int s = 15 * h / 100;
        QCOMPARE(out.size(), QSize(w, h + 2 * s));
        QVERIFY(!out.hasAlphaChannel());
        // Hole width, hole height and gap. For 200 x 100 they are 10, 9 and 10, so the pattern
        // repeats every 20 px.
        const int hw = 5 * w / 100, hh = 6 * s / 10, gap = 5 * w / 100;
        // Centres the holes in their band. In the example (15 - 9) / 2 gives 3, and the lower row
        // starts at 130 - 15 + 3 = 118.
        const int y_top = (s - hh) / 2, y_bot = (h + 2 * s) - s + y_top;
        int wrong = 0;
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < w; ++x) {
                QRgb expected;
                if (y >= s && y < s + h) {
                    expected = in.pixel(x, y - s) | black; // alpha dropped
                } else {
                    // Both ends count, which makes a hole one pixel larger than hw and hh in each
                    // direction.
                    const bool in_row =
                        (y >= y_top && y <= y_top + hh) || (y >= y_bot && y <= y_bot + hh);
                    expected = in_row && x % (hw + gap) <= hw ? white : black;
                }
                wrong += out.pixel(x, y) != expected ? 1 : 0;
            }
        }
        QCOMPARE(wrong, 0);
        if (size == QSize(200, 100)) {
            // s = 15: holes 11 pixels wide every 20 px, 10 pixels high at y 3 and y 118.
            QCOMPARE(out.height(), 130);
            // Fixed points on the first and last pixels of some holes, followed by their black
            // neighbours, so a shift by a single pixel is noticed.
            for (const QPoint p : {QPoint(0, 3), QPoint(10, 3), QPoint(20, 3), QPoint(190, 12),
                                   QPoint(0, 118), QPoint(10, 127)})
                QCOMPARE(out.pixel(p), white);
            for (const QPoint p : {QPoint(11, 3), QPoint(19, 3), QPoint(0, 2), QPoint(0, 13),
                                   QPoint(191, 5), QPoint(0, 117), QPoint(0, 128)})
                QCOMPARE(out.pixel(p), black);
        }
    }

    // 5 % of 19 px is cut to 0, which would leave holes without width or spacing. 20 is the first
    // width that gives 1 px, so it has to work.
    void film_strip_needs_20_px() {
        QString error;
        QVERIFY(ImageProcessor::add_film_strip(pattern(19, 50, false), &error).isNull());
        QVERIFY(error.contains("20"));
        QVERIFY(!ImageProcessor::add_film_strip(pattern(20, 50, false)).isNull());
    }

    void drop_shadow_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("blur");
        QTest::addColumn<QColor>("color");
        QTest::newRow("defaults") << 10 << 10 << QColor(Qt::black);
        QTest::newRow("red") << 10 << 10 << QColor(Qt::red);
        QTest::newRow("sharp") << 10 << 0 << QColor(Qt::black);
        QTest::newRow("no offset") << 0 << 5 << QColor(Qt::blue);
        QTest::newRow("negative offset casts up and left") << -10 << 10 << QColor(Qt::black);
    }

    void drop_shadow() {
        QFETCH(int, offset);
        QFETCH(int, blur);
        QFETCH(QColor, color);
        const QImage in = pattern(100, 100, false);
        const QImage out = ImageProcessor::add_drop_shadow(in, offset, blur, color);
        // Room for the picture, the offset and the blur on both sides: 100 + 10 + 20 = 130 by
        // default.
        const int side = 100 + std::abs(offset) + 2 * blur;
        QCOMPARE(out.size(), QSize(side, side));
        QVERIFY(out.hasAlphaChannel());
        // Where the shadow and the picture start on both axes. Offset 10 with blur 10 puts them at
        // 20 and 10; offset -10 swaps the two, so neither start is negative.
        const int shadow_at = blur + std::max(offset, 0);
        const int image_at = blur + std::max(-offset, 0);
        // The shadow's strength along one axis, from 0 to 1. The sharp case is handled apart,
        // because blurred_step() would divide by zero for a deviation of 0.
        auto profile = [&](int p) {
            if (blur == 0)
                return p >= shadow_at && p < shadow_at + 100 ? 1.0 : 0.0;
            return blurred_step(p, side, shadow_at, shadow_at + 99, blur);
        };
        int wrong = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                // The opaque picture covers the shadow completely, so its pixels are compared
                // without tolerance.
                if (QRect(image_at, image_at, 100, 100).contains(x, y)) {
                    wrong += out.pixel(x, y) != in.pixel(x - image_at, y - image_at) ? 1 : 0;
                    continue;
                }
                // Every channel of the shadow canvas blurred on its own.
                const double k = profile(x) * profile(y);
                const QRgb expected =
                    qRgba(blur_channel(color.red() * k), blur_channel(color.green() * k),
                          blur_channel(color.blue() * k), blur_channel(255 * k));
                // Two steps of tolerance leave room for the rounding of the blur.
                wrong += channel_diff(out.pixel(x, y), expected) > 2 ? 1 : 0;
            }
        }
        QCOMPARE(wrong, 0);
        // The shadow shows on the side the offset points to.
        if (blur == 0)
            return;
        // Compares one point near each edge at middle height. With the defaults these are x = 124
        // and x = 5, and the shadow must be stronger on the side it is cast to.
        const int far = side - 1 - blur / 2, near = blur / 2, mid = side / 2;
        if (offset > 0)
            QVERIFY(qAlpha(out.pixel(far, mid)) > qAlpha(out.pixel(near, mid)));
        if (offset < 0)
            QVERIFY(qAlpha(out.pixel(near, mid)) > qAlpha(out.pixel(far, mid)));
    }

    // Here the picture does not hide the shadow everywhere, so the pasting rules show: once for
    // the shadow itself and once for the picture on top of it.
    void drop_shadow_with_alpha() {
        // Transparent, half-transparent and opaque columns.
        QImage in(100, 100, QImage::Format_ARGB32);
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                // The shadow starts at 20 and the picture at 10, so columns 40 to 59 cast their
                // shadow at 60 to 79 and columns 60 to 99 at 80 to 119.
                const int a = x < 40 ? 0 : x < 60 ? 128 : 255;
                in.setPixel(x, y, qRgba(200, 100, 50, a));
            }
        }
        const QImage out = ImageProcessor::add_drop_shadow(in);
        QCOMPARE(out.size(), QSize(130, 130));
        // The shadow pasted through its own alpha has alpha a * a / 255: 64 and 255 here.
        auto shadow_alpha = [](int x, int y) {
            // All rows are alike, so the vertical part is a single step over rows 20 to 119.
            const double gy = blurred_step(y, 130, 20, 119, 10);
            // Blurring is linear, so the two strips can be blurred on their own and added with
            // their weights. The half-transparent strip counts 128 x 128 / 255, about 64.
            return gy * (64 * blurred_step(x, 130, 60, 79, 10) +
                         255 * blurred_step(x, 130, 80, 119, 10));
        };
        int wrong = 0;
        for (int y = 0; y < 130; ++y) {
            for (int x = 0; x < 130; ++x) {
                const double canvas_a = shadow_alpha(x, y);
                // The shadow is black, so outside the picture only its alpha has to be calculated.
                QRgb expected = qRgba(0, 0, 0, blur_channel(canvas_a));
                if (QRect(10, 10, 100, 100).contains(x, y)) {
                    // The picture pasted through its alpha: src m + dst (1 - m), every channel.
                    const QRgb s = in.pixel(x - 10, y - 10);
                    // 0 in the left columns, where the shadow shows through unchanged, and 1 in
                    // the right ones, where the picture replaces it.
                    const double m = qAlpha(s) / 255.0;
                    // The black shadow adds nothing to the colours. In the half-transparent
                    // columns red becomes 200 x 128 / 255, about 100.
                    expected = qRgba(blur_channel(qRed(s) * m), blur_channel(qGreen(s) * m),
                                     blur_channel(qBlue(s) * m),
                                     blur_channel(qAlpha(s) * m + canvas_a * (1 - m)));
                }
                wrong += channel_diff(out.pixel(x, y), expected) > 3 ? 1 : 0;
            }
        }
        QCOMPARE(wrong, 0);
    }

    void drop_shadow_after_a_mask() {
        // A large oval picture: the blur under its opaque middle is never seen and the canvas
        // around it must still be exact.
        const QImage in = ImageProcessor::apply_mask(pattern(600, 400, false), "oval");
        const QImage out = ImageProcessor::add_drop_shadow(in);
        // 600 and 400 plus an offset of 10 and twice the blur of 10.
        const int cw = 630, ch = 430;
        QCOMPARE(out.size(), QSize(cw, ch));
        // Binary alpha: the shadow's alpha plane a * a / 255 is the mask itself, at (20, 20).
        std::vector<double> plane(std::size_t(cw) * ch, 0.0);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 600; ++x)
                plane[std::size_t(y + 20) * cw + std::size_t(x + 20)] = qAlpha(in.pixel(x, y));
        // An oval is not a product of two 1-D steps, so the whole plane is blurred instead of
        // using blurred_step().
        const std::vector<double> canvas = imaging_test::blurred_plane(plane, cw, ch, 10);
        int wrong = 0;
        for (int y = 0; y < ch; ++y) {
            for (int x = 0; x < cw; ++x) {
                const bool on_picture = QRect(10, 10, 600, 400).contains(x, y);
                const QRgb s = on_picture ? in.pixel(x - 10, y - 10) : 0u;
                // After the mask the alpha is either 0 or 255. An opaque pixel is the picture
                // itself; a cut-away corner shows the blurred shadow just like the area around the
                // picture.
                const QRgb expected =
                    on_picture && qAlpha(s) == 255
                        ? s
                        : qRgba(0, 0, 0,
                                blur_channel(canvas[std::size_t(y) * cw + std::size_t(x)]));
                wrong += channel_diff(out.pixel(x, y), expected) > 3 ? 1 : 0;
            }
        }
        QCOMPARE(wrong, 0);
    }

    void neon_frame_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<QColor>("color");
        QTest::newRow("100x100, green") << QSize(100, 100) << false << QColor("#00ff00");
        QTest::newRow("60x40 with alpha, orange") << QSize(60, 40) << true << QColor("#ff8000");
    }

    // From the inside out there are three zones: the picture, a black band 10 px wide and the
    // blurred outline.
    void neon_frame() {
        QFETCH(QSize, size);
        QFETCH(bool, alpha);
        QFETCH(QColor, color);
        const QImage in = pattern(size.width(), size.height(), alpha);
        // The green row leaves the colour out, which checks the default; the other row passes its
        // own.
        const QImage out = color == QColor("#00ff00") ? ImageProcessor::add_neon_frame(in)
                                                      : ImageProcessor::add_neon_frame(in, color);
        // 40 px of frame on each side.
        const int cw = size.width() + 80, ch = size.height() + 80;
        QCOMPARE(out.size(), QSize(cw, ch));
        QVERIFY(out.hasAlphaChannel());
        int wrong = 0;
        for (int y = 0; y < ch; ++y) {
            for (int x = 0; x < cw; ++x) {
                QRgb expected;
                if (QRect(40, 40, size.width(), size.height()).contains(x, y)) {
                    expected = in.pixel(x - 40, y - 40);
                } else if (QRect(30, 30, size.width() + 20, size.height() + 20).contains(x, y)) {
                    // This band is plain black although the glow would reach into it, so it is
                    // compared with its own colour.
                    expected = black;
                } else {
                    // Outline of box (20, 20, cw - 20, ch - 20), 10 px inward, blurred.
                    const double k =
                        blurred_step(x, cw, 20, cw - 20, 10) *
                            blurred_step(y, ch, 20, ch - 20, 10) -
                        blurred_step(x, cw, 30, cw - 30, 10) * blurred_step(y, ch, 30, ch - 30, 10);
                    // The ring is the outer box minus the inner one, and since blurring is linear,
                    // the difference of the two blurred boxes is the blurred ring. The background
                    // is opaque black, so alpha stays 255.
                    expected = qRgba(blur_channel(color.red() * k), blur_channel(color.green() * k),
                                     blur_channel(color.blue() * k), 255);
                }
                wrong += channel_diff(out.pixel(x, y), expected) > 2 ? 1 : 0;
            }
        }
        QCOMPARE(wrong, 0);
        // The glow peaks on the outline and fades towards the corners.
        QVERIFY(qGreen(out.pixel(25, ch / 2)) > qGreen(out.pixel(5, ch / 2)));
    }

    // The contract shared by the effects: the input is not modified, success leaves the error
    // empty, and failure gives a null image with a message.
    void effects_leave_input_alone_and_fail_cleanly() {
        using P = ImageProcessor;
        // Wraps each effect in one common signature. The error pointer comes last, so the default
        // arguments in front of it are spelled out.
        const std::vector<std::pair<const char*, std::function<QImage(const QImage&, QString*)>>>
            effects = {
                {"rotate_image",
                 [](const QImage& i, QString* e) { return P::rotate_image(i, 90, e); }},
                {"flip_image",
                 [](const QImage& i, QString* e) { return P::flip_image(i, true, e); }},
                {"to_grayscale", [](const QImage& i, QString* e) { return P::to_grayscale(i, e); }},
                {"apply_mask",
                 [](const QImage& i, QString* e) { return P::apply_mask(i, "oval", 20, e); }},
                {"apply_vignette",
                 [](const QImage& i, QString* e) { return P::apply_vignette(i, 0.5, e); }},
                {"add_border",
                 [](const QImage& i, QString* e) { return P::add_border(i, Qt::white, 10, e); }},
                {"add_polaroid", [](const QImage& i, QString* e) { return P::add_polaroid(i, e); }},
                {"add_drop_shadow",
                 [](const QImage& i, QString* e) {
                     return P::add_drop_shadow(i, 10, 10, Qt::black, e);
                 }},
                {"add_classic_frame",
                 [](const QImage& i, QString* e) { return P::add_classic_frame(i, e); }},
                {"add_film_strip",
                 [](const QImage& i, QString* e) { return P::add_film_strip(i, e); }},
                {"add_certificate_frame",
                 [](const QImage& i, QString* e) { return P::add_certificate_frame(i, e); }},
                {"add_neon_frame",
                 [](const QImage& i, QString* e) {
                     return P::add_neon_frame(i, QColor(0, 255, 0), e);
                 }},
            };
        const QImage in = pattern(64, 48, true);
        // copy() duplicates the pixels. A plain QImage assignment would share them with the input,
        // and a write through the shared data would then change both.
        const QImage before = in.copy();
        for (const auto& [name, effect] : effects) {
            // New for each effect, so a message from the previous one cannot be mistaken for its
            // own.
            QString error;
            QVERIFY2(!effect(in, &error).isNull(), name);
            QVERIFY2(error.isEmpty(), name);
            QVERIFY2(in == before, name);
            // A null input must be turned down by each of them, with a message.
            QVERIFY2(effect(QImage(), &error).isNull(), name);
            QVERIFY2(!error.isEmpty(), name);
        }
        QString error;
        // Arguments out of range are refused too: a negative thickness, a negative blur and an
        // invalid colour.
        QVERIFY(P::add_border(in, Qt::white, -1, &error).isNull());
        QVERIFY(P::add_drop_shadow(in, 10, -1, Qt::black, &error).isNull());
        QVERIFY(P::add_neon_frame(in, QColor(), &error).isNull());
    }
};

// QImage works without a window system, so this program runs on a plain QCoreApplication.
QTEST_GUILESS_MAIN(ImageEffectsTest)
#include "test_image_effects.moc"
