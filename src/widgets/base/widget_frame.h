// The rounded body every widget paints under its parts: shadow, gradient, rim, focus border.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

class QPainter;

struct FrameLook {
    QColor body;
    qreal radius = 14;
    qreal shadow = 0;       // 0..1
    qreal focus = 0;        // 0..1, the focus animation
    qreal border_alpha = 0; // 0..1, the hover/focus border
    bool merge_target = false;

    // Neither hovered, focused nor a merge target, nor on the way: the same look for every
    // widget of one size and colour.
    bool at_rest() const {
        return shadow == 0 && focus == 0 && border_alpha == 0 && !merge_target;
    }
};

void paint_widget_frame(QPainter& p, const QRectF& rect, const FrameLook& look);

// The resting frame (look.at_rest()) of that size, painted once and shared: a thousand notes of one colour
// blit one picture instead of each filling a gradient path, which Qt splits across threads.
QImage resting_widget_frame(const QSize& size, qreal device_pixel_ratio, const FrameLook& look);

// Draws the picture at its device-independent size in bands of 64 device rows: Qt hands a
// taller blit to worker threads, and for a window-sized picture waking them costs more than
// the copy.
void blit_in_bands(QPainter& p, const QPointF& at, const QImage& image);
