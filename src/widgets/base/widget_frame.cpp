/*
 * Paints a widget's rounded body and keeps finished pictures of it for reuse. paint_widget_frame
 * draws the layers from back to front. resting_widget_frame runs it into an image when its
 * function-local cache has no match, and blit_in_bands copies such an image to a painter in
 * strips. The cache has no lock, so calls to resting_widget_frame belong on one thread.
 */
#include "widgets/base/widget_frame.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <deque>

void paint_widget_frame(QPainter& p, const QRectF& r, const FrameLook& look) {
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = look.radius;
    for (int i = 1; i <= 3; ++i) {
        // At full shadow the three shapes, from the outermost inward, get alpha 15, 10 and 5; at
        // shadow 0 all three are invisible.
        const int alpha = static_cast<int>(20 * (1.0 - i / 4.0) * look.shadow);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, alpha));
        p.drawRoundedRect(r.adjusted(i, i, -i, -i), radius, radius);
    }

    const qreal f = look.focus;
    const QColor& bg = look.body;
    QLinearGradient gradient(0, 0, 0, r.height());
    if (f > 0) {
        gradient.setColorAt(0, bg.lighter(120 + static_cast<int>(20 * f)));
        gradient.setColorAt(0.3, bg.lighter(110));
    } else {
        gradient.setColorAt(0, bg.lighter(120));
    }
    gradient.setColorAt(0.7, bg);
    gradient.setColorAt(1, bg.darker(105));
    p.setBrush(gradient);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1.5));
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);

    p.setBrush(Qt::NoBrush);
    if (look.merge_target) {
        QPen pen(QColor(0xff, 0, 0), 4);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.drawRoundedRect(r.adjusted(2, 2, -2, -2), radius, radius);
    } else if (look.border_alpha > 0) {
        QColor c(100, 150, 255);
        c.setAlpha(static_cast<int>(look.border_alpha * 255));
        QPen pen(c, 2 + f);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
    }
}

QImage resting_widget_frame(const QSize& size, qreal dpr, const FrameLook& look) {
    struct Entry {
        QSize size;
        qreal dpr;
        QRgb body;
        qreal radius;
        QImage image;
    };
    // A few sizes and colours are on screen at once; the oldest goes first.
    static std::deque<Entry> cache;
    constexpr std::size_t kEntries = 8;
    const QRgb body = look.body.rgba();
    // Shadow, focus and borders are not compared, so a look that is not at rest would be stored
    // and handed out as the resting picture.
    for (const Entry& e : cache)
        if (e.size == size && e.dpr == dpr && e.body == body && e.radius == look.radius)
            return e.image;
    QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        paint_widget_frame(p, QRectF(QPointF(0, 0), QSizeF(size)), look);
    }
    // Entries leave in the order they were added; a hit does not renew one.
    if (cache.size() == kEntries)
        cache.pop_front();
    cache.push_back(Entry{size, dpr, body, look.radius, image});
    return image;
}

void blit_in_bands(QPainter& p, const QPointF& at, const QImage& image) {
    constexpr int kBand = 64;
    const qreal dpr = image.devicePixelRatio();
    // An image of 150 rows goes out as 64, 64 and 22. Source rows are device pixels and the target
    // is divided by the ratio: at 2.0, row 64 lands 32 units down.
    for (int row = 0; row < image.height(); row += kBand) {
        const int rows = std::min(kBand, image.height() - row);
        p.drawImage(QRectF(at.x(), at.y() + row / dpr, image.width() / dpr, rows / dpr), image,
                    QRectF(0, row, image.width(), rows));
    }
}
