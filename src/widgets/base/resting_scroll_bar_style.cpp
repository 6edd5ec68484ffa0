/*
 * Draws scroll bars through the base style, but keeps the picture of a resting bar in QPixmapCache
 * and reuses it for each bar with the same key. Bars that are hovered, pressed or hard to key go
 * straight to the base style. One instance serves the program, so the key has to hold whatever
 * changes the look.
 */
#include "widgets/base/resting_scroll_bar_style.h"

#include "widgets/base/widget_frame.h"

#include <QApplication>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace {

// Palettes of one look are often separate copies, so the colours, not the copy, are the key.
// Zero for a palette with a brush that is more than a colour.
size_t colours_of(const QPalette& palette) {
    size_t digest = 1;
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const QBrush& brush = palette.brush(QPalette::ColorGroup(group), QPalette::ColorRole(role));
            if (brush.style() != Qt::SolidPattern && brush.style() != Qt::NoBrush)
                return 0;
            digest = qHashMulti(digest, brush.color().rgba(), int(brush.style()));
        }
    // Zero means "cannot be keyed" to the caller, so a digest that comes out as 0 is turned into
    // 1.
    return digest ? digest : 1;
}

} // namespace

// A new style is created by name because QProxyStyle takes ownership of its base; the
// application's own object must not be handed over.
RestingScrollBarStyle::RestingScrollBarStyle()
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

RestingScrollBarStyle* RestingScrollBarStyle::shared() {
    // The application owns the style; the QPointer turns null when it is deleted, so no stale
    // pointer is returned.
    static QPointer<RestingScrollBarStyle> style;
    if (!style) {
        style = new RestingScrollBarStyle;
        style->setParent(qApp);
    }
    return style;
}

void RestingScrollBarStyle::drawComplexControl(ComplexControl control,
                                               const QStyleOptionComplex* option,
                                               QPainter* painter, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    // Only a bar nobody points at or drags: those look the same from one note to the next.
    if (control != CC_ScrollBar || !bar || (bar->state & (State_MouseOver | State_Sunken)) ||
        bar->activeSubControls != SC_None || painter->device()->devicePixelRatio() < 1) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const size_t colours = colours_of(bar->palette);
    if (!colours) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const qreal dpr = painter->device()->devicePixelRatio();
    // The bar's position is left out on purpose, so that equal bars in different places share a
    // picture. A scale of 1.25 enters as 1250.
    const QString key =
        QStringLiteral("quorvel-scrollbar:%1x%2@%3:%4:%5-%6:%7:%8:%9:%10:%11:%12:%13:%14")
            .arg(bar->rect.width())
            .arg(bar->rect.height())
            .arg(qRound(dpr * 1000)) // an integer: formatting a double is slow in a paint
            .arg(int(bar->orientation))
            .arg(bar->minimum)
            .arg(bar->maximum)
            .arg(bar->sliderPosition)
            .arg(bar->pageStep)
            .arg(uint(bar->state))
            .arg(uint(bar->subControls))
            .arg(int(bar->direction))
            .arg(bar->upsideDown ? 1 : 0)
            .arg(int(bar->palette.currentColorGroup()))
            .arg(colours);
    // The cache may drop a picture at any time; a miss just paints and counts it again.
    QPixmap cached;
    QImage picture;
    if (QPixmapCache::find(key, &cached)) {
        picture = cached.toImage();
    } else {
        // Sized in device pixels: a bar of 12 by 200 at a scale of 1.5 needs 18 by 300. Setting
        // the ratio lets the style go on drawing in logical units.
        picture = QImage((QSizeF(bar->rect.size()) * dpr).toSize(),
                         QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(dpr);
        picture.fill(Qt::transparent);
        // The picture begins at 0,0 while the option's rectangle lies where the bar sits in its
        // widget; unmoved, a bar at x = 300 would be drawn outside the image.
        QStyleOptionSlider at_origin(*bar);
        at_origin.rect.moveTo(0, 0);
        QPainter p(&picture);
        QProxyStyle::drawComplexControl(control, &at_origin, &p, widget);
        p.end();
        QPixmapCache::insert(key, QPixmap::fromImage(picture));
        ++pictures_painted_;
    }
    blit_in_bands(*painter, bar->rect.topLeft(), picture);
}
