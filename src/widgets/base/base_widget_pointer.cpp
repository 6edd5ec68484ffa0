// Pointer handling: resize zones, and the header that hides itself.
#include "widgets/base/base_widget.h"

#include <QTimer>

QString BaseWidget::corner_or_edge_at_pos(const QPoint& pos) const {
    const int x = pos.x(), y = pos.y(), w = width(), h = height();
    const int corner = HANDLE_SIZE + 4;
    if (x <= corner && y <= corner)
        return QStringLiteral("top-left");
    if (x >= w - corner && y <= corner)
        return QStringLiteral("top-right");
    if (x <= corner && y >= h - corner)
        return QStringLiteral("bottom-left");
    if (x >= w - corner && y >= h - corner)
        return QStringLiteral("bottom-right");
    if (y <= EDGE_MARGIN)
        return QStringLiteral("top");
    if (y >= h - EDGE_MARGIN)
        return QStringLiteral("bottom");
    if (x <= EDGE_MARGIN)
        return QStringLiteral("left");
    if (x >= w - EDGE_MARGIN)
        return QStringLiteral("right");
    return {};
}

void BaseWidget::toggle_auto_hide_header() {
    auto_hide_header = !auto_hide_header;
    if (auto_hide_header) {
        if (!underMouse() && !hasFocus())
            header_hide_timer_->start();
    } else {
        header_hide_timer_->stop();
        show_header_immediately();
    }
    deferred_save();
}

void BaseWidget::set_header_always_visible(bool visible) {
    if (!visible)
        return;
    auto_hide_header = false;
    header_hide_timer_->stop();
    show_header_immediately();
}

void BaseWidget::show_header_immediately() {
    header_show_timer_->stop();
    header()->show();
    header_visible = true;
}

void BaseWidget::hide_header_immediately() {
    header_hide_timer_->stop();
    header()->hide();
    header_visible = false;
}

void BaseWidget::force_close_context_menus() {
    context_menu_active_ = false;
    last_right_press_ms_ = -1000000;
    image_menu_showing = false;
}

void BaseWidget::finish_drag() {}
