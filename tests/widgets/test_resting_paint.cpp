// Widgets at rest paint from pictures shared by all of them: each must look exactly as the
// same widget painted directly, and follow every change of what it shows.
#include "widgets/base/resting_scroll_bar_style.h"
#include "widgets/base/title_line_edit.h"
#include "widgets/base/widget_frame.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPixmapCache>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QtTest>

namespace {

// The largest difference of one channel between two pictures of one size.
int largest_difference(const QImage& a, const QImage& b) {
    // 256 is one more than two 8-bit channels can differ, so a size mismatch fails the exact
    // checks and the check that tolerates a difference of 1.
    if (a.size() != b.size())
        return 256;
    // The inputs may be premultiplied. Converting both to ARGB32 gives the QRgb reads below plain,
    // unmultiplied channels in a known 32-bit layout.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            worst = std::max({worst, std::abs(qRed(p[col]) - qRed(q[col])),
                              std::abs(qGreen(p[col]) - qGreen(q[col])),
                              std::abs(qBlue(p[col]) - qBlue(q[col])),
                              std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
    }
    return worst;
}

// Guards the comparisons below: two blank pictures would match exactly, so tests also require that
// enough pixels differ from the ground.
int pixels_unlike(const QImage& image, QColor colour) {
    int n = 0;
    for (int row = 0; row < image.height(); ++row)
        for (int col = 0; col < image.width(); ++col)
            n += image.pixelColor(col, row) != colour;
    return n;
}

// The widget painted alone (no children, no background) over an opaque ground.
QImage painted_over(QWidget& widget, QColor ground) {
    // The image must have its ground before rendering, since render() blends the widget over
    // whatever is there and a new QImage holds uninitialised pixels.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(ground);
    widget.render(&image, QPoint(), QRegion(), {});
    return image;
}

const QColor kGround(40, 90, 160);

} // namespace

// Each test paints one thing twice, directly and by way of a shared picture, and compares the
// pixels or asks which way was taken. A slot whose name ends in _data supplies the rows for the
// slot of the same name without that ending.
class TestRestingPaint : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init before each data row as well as each plain test, so no row can be served a
    // pixmap that an earlier one left in the global cache.
    void init() { QPixmapCache::clear(); }

    void resting_frame_is_the_frame_painted_directly_data() {
        QTest::addColumn<QColor>("body");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("yellow note") << QColor("#fef08a") << QSize(260, 240) << 1.0;
        QTest::newRow("dark, other size") << QColor("#1f2937") << QSize(300, 180) << 1.0;
        QTest::newRow("twice as dense") << QColor("#fef08a") << QSize(260, 240) << 2.0;
        // A fractional ratio makes logical and device pixels disagree: 260x240 becomes 325x300
        // device pixels.
        QTest::newRow("scaled by 5/4") << QColor("#fef08a") << QSize(260, 240) << 1.25;
    }
    void resting_frame_is_the_frame_painted_directly() {
        QFETCH(QColor, body);
        QFETCH(QSize, size);
        QFETCH(qreal, ratio);
        FrameLook look;
        look.body = body;
        // A default look with just its body colour changed has to count as resting, or the
        // comparison below would not concern the resting case.
        QVERIFY(look.at_rest());
        auto blank = [&] {
            QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            // Set before any painter opens, so that painting uses logical coordinates: at ratio 2
            // a 260x240 frame fills 520x480 pixels.
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            return image;
        };
        QImage direct = blank();
        {
            QPainter p(&direct);
            paint_widget_frame(p, QRectF(QPointF(0, 0), QSizeF(size)), look);
        }
        // Another colour first, so that a cache that ignored the colour would show it.
        FrameLook other = look;
        other.body = QColor("#a7f3d0");
        (void)resting_widget_frame(size, ratio, other);
        QImage shared = blank();
        {
            QPainter p(&shared);
            blit_in_bands(p, QPointF(0, 0), resting_widget_frame(size, ratio, look));
        }
        QCOMPARE(largest_difference(shared, direct), 0);
        // The count is in device pixels and the limit in logical ones. For 260x240 more than 31200
        // pixels must be painted, which is half the frame at ratio 1 and an eighth at ratio 2.
        QVERIFY(pixels_unlike(direct, Qt::transparent) > size.width() * size.height() / 2);
    }

    void a_look_on_the_way_is_not_at_rest() {
        FrameLook look;
        look.body = Qt::yellow;
        // The unary plus turns each lambda into a plain function pointer, giving the braced list
        // one element type. Each change is applied to a fresh copy of the look, so every field has
        // to end the rest by itself, even a border alpha of 0.01.
        for (auto change : {+[](FrameLook& l) { l.shadow = 0.3; },
                            +[](FrameLook& l) { l.focus = 1; },
                            +[](FrameLook& l) { l.border_alpha = 0.01; },
                            +[](FrameLook& l) { l.merge_target = true; }}) {
            FrameLook moved = look;
            change(moved);
            QVERIFY(!moved.at_rest());
        }
    }

    void bands_blit_what_one_blit_would_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("shorter than a band") << 40 << 1.0;
        // 241 is prime, so no band height from 2 to 240 divides it and the last band has to be cut
        // short.
        QTest::newRow("ragged last band") << 241 << 1.0;
        QTest::newRow("dense") << 150 << 2.0;
        QTest::newRow("scaled by 5/4") << 150 << 1.25;
    }
    void bands_blit_what_one_blit_would() {
        QFETCH(int, height);
        QFETCH(qreal, ratio);
        // QSize times a ratio rounds to whole pixels: at 1.25, 97x150 becomes 121x188, so the
        // picture's logical size is no longer a whole number.
        QImage picture(QSize(97, height) * ratio, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        // Colour varies along both axes and alpha from row to row, for example 70 in row 10 and 3
        // in row 37. A band that is shifted, left out or blended twice therefore changes the
        // result.
        for (int row = 0; row < picture.height(); ++row)
            for (int col = 0; col < picture.width(); ++col)
                picture.setPixelColor(col, row, QColor(row % 256, col % 256, 90, (row * 7) % 256));
        // The ground is larger than the picture drawn at (5, 7), which leaves a margin on all
        // sides where paint outside the picture would show. At ratio 1.25 that offset falls on
        // device position (6.25, 8.75), between pixels.
        auto ground = [&] {
            QImage image(QSize(120, height + 20) * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(kGround);
            return image;
        };
        QImage once = ground(), banded = ground();
        {
            QPainter p(&once);
            p.drawImage(QPointF(5, 7), picture);
        }
        {
            QPainter p(&banded);
            blit_in_bands(p, QPointF(5, 7), picture);
        }
        QCOMPARE(largest_difference(banded, once), 0);
    }

    void resting_scroll_bar_looks_like_the_plain_one() {
        auto bar = [](QStyle* style, int value) {
            auto* b = new QScrollBar(Qt::Vertical);
            if (style)
                b->setStyle(style);
            // The range has to come before the value: setValue clamps to the current range, and a
            // new bar ends at 99, so 400 would be cut down.
            b->setRange(0, 400);
            b->setPageStep(120);
            b->setValue(value);
            b->resize(14, 240);
            return b;
        };
        RestingScrollBarStyle* shared = RestingScrollBarStyle::shared();
        // The style object is shared by the whole process and its counter keeps running, so tests
        // compare differences and not totals.
        const int before = shared->pictures_painted();
        for (int value : {0, 130, 400}) {
            std::unique_ptr<QScrollBar> plain(bar(nullptr, value));
            std::unique_ptr<QScrollBar> first(bar(shared, value));
            std::unique_ptr<QScrollBar> second(bar(shared, value));
            const QImage expected = painted_over(*plain, kGround);
            QCOMPARE(largest_difference(painted_over(*first, kGround), expected), 0);
            QCOMPARE(largest_difference(painted_over(*second, kGround), expected), 0);
            // At least 2801 of the bar's 3360 pixels must differ from the ground, which rules out
            // a match between two unpainted bars.
            QVERIFY(pixels_unlike(expected, kGround) > 14 * 200);
        }
        // One picture for each position, shared by the two bars showing it.
        QCOMPARE(shared->pictures_painted() - before, 3);
    }

    void a_bar_being_dragged_is_painted_directly() {
        RestingScrollBarStyle* shared = RestingScrollBarStyle::shared();
        QScrollBar bar(Qt::Vertical);
        bar.setStyle(shared);
        bar.setRange(0, 100);
        bar.resize(14, 200);
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.rect = bar.rect();
        option.maximum = 100;
        option.pageStep = 10;
        option.subControls = QStyle::SC_All;
        // An active slider together with State_Sunken describes a bar whose handle is held down.
        // The option is filled in by hand because no real mouse press takes place.
        option.activeSubControls = QStyle::SC_ScrollBarSlider;
        option.state |= QStyle::State_Sunken;
        const int before = shared->pictures_painted();
        // The second image starts as an implicit share of the first, and the fill below detaches
        // them, so the two painters write to separate pixels.
        QImage direct(bar.size(), QImage::Format_ARGB32_Premultiplied), through(direct);
        direct.fill(kGround);
        through.fill(kGround);
        {
            QPainter p(&direct);
            QApplication::style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &p, &bar);
        }
        {
            QPainter p(&through);
            shared->drawComplexControl(QStyle::CC_ScrollBar, &option, &p, &bar);
        }
        // An unchanged counter shows that no picture was made for the drag. Equal pixels alone
        // could not tell the two ways apart.
        QCOMPARE(shared->pictures_painted(), before);
        QCOMPARE(largest_difference(through, direct), 0);
    }

    void resting_title_looks_like_a_plain_field_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("ink");
        QTest::newRow("emoji title") << QStringLiteral("📝 Post-It") << QColor("#1f2937");
        QTest::newRow("other ink") << QStringLiteral("📝 Post-It") << QColor("#f9fafb");
        QTest::newRow("longer than the field")
            << QStringLiteral("A title far longer than the little field has room for") << QColor("#1f2937");
    }
    void resting_title_looks_like_a_plain_field() {
        QFETCH(QString, text);
        QFETCH(QColor, ink);
        // Applied to both fields, so that font, ink and size cannot cause a difference. The
        // transparent base lets the ground show through behind the text.
        auto configure = [&](QLineEdit& field) {
            QFont font = field.font();
            font.setPixelSize(14);
            font.setBold(true);
            field.setFont(font);
            QPalette palette = field.palette();
            palette.setColor(QPalette::Text, ink);
            palette.setColor(QPalette::Base, Qt::transparent);
            field.setPalette(palette);
            field.resize(180, 26);
        };
        TitleLineEdit title{QString()};
        configure(title);
        title.setText(text);
        // setText leaves the cursor at the end, which scrolls a text longer than the field to its
        // tail. Position 0 brings the beginning back into view, and the plain field gets the same
        // treatment.
        title.setCursorPosition(0);
        QLineEdit plain;
        configure(plain);
        // The plain field has to be brought to the resting look by hand: no frame, the title's own
        // margins, and read-only.
        plain.setFrame(false);
        plain.setTextMargins(title.textMargins());
        plain.setReadOnly(true);
        plain.setText(text);
        plain.setCursorPosition(0);
        const QImage expected = painted_over(plain, kGround);
        QVERIFY(pixels_unlike(expected, kGround) > 30);
        for (int pass = 0; pass < 2; ++pass) { // painting the picture, then reusing it
            const QImage painted = painted_over(title, kGround);
            QVERIFY(title.last_paint_was_shared());
            // One step per channel is tolerated here, whereas frames, bands and scroll bars must
            // match exactly.
            QVERIFY2(largest_difference(painted, expected) <= 1,
                     qPrintable(QString::number(largest_difference(painted, expected))));
        }
    }

    void a_title_follows_its_text_and_is_direct_while_edited() {
        TitleLineEdit title(QStringLiteral("First"));
        title.resize(160, 26);
        const QImage first = painted_over(title, kGround);
        QVERIFY(title.last_paint_was_shared());
        title.setText(QStringLiteral("Second"));
        title.setCursorPosition(0);
        const QImage second = painted_over(title, kGround);
        QVERIFY(title.last_paint_was_shared());
        // Being shared is not enough: a picture kept from the old text would also be shared, so
        // some pixel must change by more than 50 in one channel.
        QVERIFY(largest_difference(first, second) > 50);
        // Painting must turn direct as soon as editing starts and go back to the shared picture
        // once it ends, so both changes are checked with a paint of their own.
        title.start_editing();
        (void)painted_over(title, kGround);
        QVERIFY(!title.last_paint_was_shared());
        title.finish_editing();
        (void)painted_over(title, kGround);
        QVERIFY(title.last_paint_was_shared());
    }
};

// QTEST_MAIN supplies the QApplication that widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestRestingPaint)
#include "test_resting_paint.moc"
