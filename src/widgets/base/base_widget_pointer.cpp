// Pointer handling: moving and resizing the frameless window, and the header that hides itself.
#include "widgets/base/base_widget.h"

#include "foundation/clock.h"
#include "foundation/console.h"
#include "widgets/base/widget_host.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

namespace {

// Both sides share these bounds, in pixels. A pointer resize stays within 150 to 800 for width and
// for height.
constexpr int kPointerMinimum = 150; // pointer resizing stops here, above the window minimum
constexpr int kPointerMaximum = 800;
constexpr int kScreenMargin = 10;
// Both periods are in microseconds, to match app_clock().now_us(): a drag saves at most about
// every 0.3 s, a resize at most about every 0.5 s.
constexpr qint64 kPositionSaveUs = 300000;
constexpr qint64 kSizeSaveUs = 500000;

// Takes the zone names that corner_or_edge_at_pos returns, so the strings must match on both
// sides. The empty zone falls through to the open hand, because a press there starts a drag.
Qt::CursorShape cursor_for_zone(const QString& zone) {
    if (zone == QLatin1String("top-left") || zone == QLatin1String("bottom-right"))
        return Qt::SizeFDiagCursor;
    if (zone == QLatin1String("top-right") || zone == QLatin1String("bottom-left"))
        return Qt::SizeBDiagCursor;
    if (zone == QLatin1String("top") || zone == QLatin1String("bottom"))
        return Qt::SizeVerCursor;
    if (zone == QLatin1String("left") || zone == QLatin1String("right"))
        return Qt::SizeHorCursor;
    return Qt::OpenHandCursor;
}

// Reads the buttons held during the event, not the one that caused it: on a move event button() is
// Qt::NoButton, so testing that would fail in the middle of a drag.
bool left_held(const QMouseEvent* event) {
    return event->buttons().testFlag(Qt::LeftButton);
}

// True when the throttle clock allows a save now; the first call only starts the clock.
bool throttle_due(std::optional<qint64>& last_us, qint64 period_us) {
    const qint64 now = app_clock().now_us();
    if (!last_us) {
        last_us = now;
        return false;
    }
    // The period must be exceeded, not just reached. With 300000 and a stamp of 1000000, a call at
    // 1300000 is refused and one at 1300001 passes and becomes the new stamp. Presses don't clear
    // the stamps, so the first move of a later gesture may save at once.
    if (now - *last_us <= period_us)
        return false;
    last_us = now;
    return true;
}

} // namespace

// Must run before pointer, enter, leave or focus events arrive, since the handlers below use the
// three timers without a null check. The timers are children of the widget and are deleted with
// it.
void BaseWidget::setup_pointer_handling() {
    header_hide_timer_ = new QTimer(this);
    header_hide_timer_->setSingleShot(true);
    header_hide_timer_->setInterval(500);
    header_show_timer_ = new QTimer(this);
    header_show_timer_->setSingleShot(true);
    header_show_timer_->setInterval(200);
    connect(header_hide_timer_, &QTimer::timeout, this, &BaseWidget::hide_header);
    connect(header_show_timer_, &QTimer::timeout, this, &BaseWidget::show_header);

    // Catches the end of a drag whose release went to another application.
    drag_watchdog_ = new QTimer(this);
    // Repeats rather than firing once: it polls until on_drag_watchdog finds no drag left or
    // finish_drag stops it.
    drag_watchdog_->setInterval(50);
    connect(drag_watchdog_, &QTimer::timeout, this, &BaseWidget::on_drag_watchdog);
}

// --- zones ---

QString BaseWidget::corner_or_edge_at_pos(const QPoint& pos) const {
    // Coordinates are relative to the widget. Corners are tested before edges because the corner
    // squares overlap the edge strips; the other way round, a point at (0, 0) would give "top" and
    // diagonal resizing could not start there. Where squares overlap on a very small widget, the
    // earlier test wins.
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
    // An empty string means the body of the widget: mousePressEvent takes it as a drag, not a
    // resize.
    return {};
}

// A hidden header keeps its last geometry, so without the visibility test a press where it used to
// be would still count as a header press.
bool BaseWidget::on_header(const QPoint& pos) const {
    return header_->isVisible() && header_->geometry().contains(pos);
}

// --- press, move, release ---

void BaseWidget::mousePressEvent(QMouseEvent* event) {
    try {
        // Also clears context_menu_active_, which would otherwise make trigger_save put off the
        // next save.
        force_close_context_menus();
        // Comes before the on_header test below, which fails while the header is hidden; a pinned
        // widget could then not be dragged by the press that reveals its header.
        if (auto_hide_header && !header_visible)
            show_header_immediately();
        if (event->button() == Qt::LeftButton) {
            const QPoint pos = event->position().toPoint();
            if (is_postit && text_edit)
                hold_picture_at(pos);
            // A new press means any earlier gesture is over, even if its release was lost.
            dragging = false;
            resizing = false;
            resize_dir.clear();
            drag_offset.reset();
            const bool header_press = on_header(pos);
            // A pinned widget reacts to its header alone, an unpinned one to its whole surface.
            // The zone is left empty when pinned, so a press on the header's corner drags and
            // doesn't resize.
            if (!is_pinned || header_press) {
                const QString zone = is_pinned ? QString() : corner_or_edge_at_pos(pos);
                if (!zone.isEmpty()) {
                    resizing = true;
                    resize_dir = zone;
                    // Geometry and pointer are kept as they were at the press. Each move is
                    // computed from them and not from the previous move, so rounding and clamping
                    // don't add up.
                    start_geometry = geometry();
                    start_pointer = event->globalPosition();
                } else {
                    dragging = true;
                    start_pointer = event->globalPosition();
                    start_window_pos = this->pos();
                    // Besides the offset itself, its presence tells mouseReleaseEvent that this
                    // press began a drag. finish_drag clears dragging but leaves this set, so the
                    // release still knows if the drag has already been ended.
                    drag_offset = pos;
                    if (is_postit || has_task_list())
                        drag_start_position = this->pos();
                    raise();
                    drag_watchdog_->start(50);
                }
            }
        }
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error al pulsar en el widget: ") + QString::fromUtf8(e.what()));
    }
    QWidget::mousePressEvent(event);
}

void BaseWidget::mouseMoveEvent(QMouseEvent* event) {
    try {
        if (auto_hide_header) {
            // Movement over the widget cancels a pending hide, including one started by losing
            // focus.
            header_hide_timer_->stop();
            if (!header_visible)
                show_header_immediately();
        }
        const QPoint pos = event->position().toPoint();
        const bool left = left_held(event);
        // Pinned and not being dragged, the widget offers no resize zones, so it needs only the
        // header cursor and leaves before the drag and resize code.
        if (is_pinned && !dragging) {
            setCursor(on_header(pos) ? Qt::OpenHandCursor : Qt::ArrowCursor);
            return;
        }
        if (!dragging)
            setCursor(cursor_for_zone(corner_or_edge_at_pos(pos)));
        if (dragging && left && !resizing && main_app && (is_postit || has_task_list())) {
            ++move_counter;
            // The collision check runs on every third move, such as counts 3, 6 and 9, to spare
            // work while dragging. The counter carries over between drags.
            if (move_counter % 3 == 0)
                check_real_time_merge_collision();
        }
        if (resizing && left) {
            resize_to_pointer(event->globalPosition());
        } else if (dragging && !left) {
            // A move without the left button means the release has already happened, so the drag
            // is ended here without waiting for the watchdog.
            finish_drag();
            return;
        } else if (dragging) {
            drag_to_pointer(event->globalPosition());
        }
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error moviendo el widget: ") + QString::fromUtf8(e.what()));
        return;
    }
    QWidget::mouseMoveEvent(event);
}

// Corner names contain two side names, so "top-left" changes both axes. From (100, 100) at
// 300x200, a pointer shift of (200, 20) asks for 100x180, which is clamped to 150x180. The origin
// becomes x = 100 + (300 - 150) = 250 and y = 100 + (200 - 180) = 120, so the right edge stays at
// 400 and the bottom at 300.
void BaseWidget::resize_to_pointer(const QPointF& global_pos) {
    const QPointF delta = global_pos - start_pointer;
    const int dx = qRound(delta.x()), dy = qRound(delta.y());
    const QRect g = start_geometry;
    int w = g.width(), h = g.height();
    if (resize_dir.contains(QLatin1String("right")))
        w = g.width() + dx;
    if (resize_dir.contains(QLatin1String("left")))
        w = g.width() - dx;
    if (resize_dir.contains(QLatin1String("bottom")))
        h = g.height() + dy;
    if (resize_dir.contains(QLatin1String("top")))
        h = g.height() - dy;
    w = std::clamp(w, kPointerMinimum, kPointerMaximum);
    h = std::clamp(h, kPointerMinimum, kPointerMaximum);
    // The opposite edge stays where it was.
    const int x = resize_dir.contains(QLatin1String("left")) ? g.x() + (g.width() - w) : g.x();
    const int y = resize_dir.contains(QLatin1String("top")) ? g.y() + (g.height() - h) : g.y();
    setGeometry(x, y, w, h);
    if (throttle_due(last_size_save_us, kSizeSaveUs))
        force_save_size();
}

void BaseWidget::drag_to_pointer(const QPointF& global_pos) {
    // Added as floating point and rounded once, so fractional pointer positions don't shift the
    // window by an extra pixel.
    const QPoint target = (QPointF(start_window_pos) + (global_pos - start_pointer)).toPoint();
    move(clamp_to_screens(target));
    if (throttle_due(last_position_save_us, kPositionSaveUs))
        force_save_position();
}

QPoint BaseWidget::clamp_to_screens(const QPoint& top_left) const {
    QRect area;
    // united gives the bounding rectangle of the screens, so a window can cross from one to the
    // next. Available geometry leaves out taskbars and the like.
    for (QScreen* s : QGuiApplication::screens())
        area = area.united(s->availableGeometry());
    if (area.isEmpty()) {
        QScreen* own = screen();
        if (!own)
            return top_left;
        area = QRect(QPoint(0, 0), own->availableGeometry().size());
    }
    // Computed from the width because QRect::right() is one less for historical reasons. For an
    // area 1920 wide starting at 0 and a window of 300, x stays between 10 and 1610. A window of
    // 1915 gives an upper limit of -5, and x becomes 10.
    const int right = area.x() + area.width(), bottom = area.y() + area.height();
    // When the window is too large for the area, the lower bound wins.
    const int x =
        std::max(area.x() + kScreenMargin, std::min(top_left.x(), right - width() - kScreenMargin));
    const int y = std::max(area.y() + kScreenMargin,
                           std::min(top_left.y(), bottom - height() - kScreenMargin));
    return {x, y};
}

void BaseWidget::mouseReleaseEvent(QMouseEvent* event) {
    try {
        // Both facts are read before the fields are cleared. dragging is left set on purpose of
        // the flow: the next watchdog tick or buttonless move sees it and runs finish_drag, which
        // saves the position and tests a note's drop.
        const bool was_resizing = resizing;
        const bool was_drag = drag_offset.has_value();
        // A note's drop was tested when its drag ended; a to-do list's is tested here.
        if (was_drag && has_task_list() && main_app)
            check_for_merge();
        if (property("quorvel_deleted").toBool())
            return; // merged away: nothing of it is to be written again
        resizing = false;
        resize_dir.clear();
        drag_offset.reset();
        // A plain click on a zone that starts no gesture sends no geometry, but still asks for a
        // deferred save.
        if (was_drag || was_resizing)
            send_geometry_update();
        deferred_save();
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error al soltar el widget: ") + QString::fromUtf8(e.what()));
    }
    QWidget::mouseReleaseEvent(event);
}

void BaseWidget::on_drag_watchdog() {
    if (QGuiApplication::mouseButtons().testFlag(Qt::LeftButton))
        return;
    // With the button up, a drag still marked as running is finished here; otherwise the timer has
    // nothing to watch and stops itself.
    if (dragging)
        finish_drag();
    else
        drag_watchdog_->stop();
}

void BaseWidget::finish_drag() {
    // Both mouseMoveEvent and the watchdog may call this for the same drag; whichever comes second
    // finds the flags cleared and returns.
    if (!dragging && !resizing)
        return;
    try {
        const bool was_drag = dragging;
        // Cleared before the saving and merging below, so a call that comes back in while they run
        // stops at the guard above.
        dragging = false;
        resizing = false;
        resize_dir.clear();
        setCursor(Qt::ArrowCursor);
        drag_watchdog_->stop();
        if (was_drag)
            force_save_position();
        cleanup_merge_highlights();
        if (was_drag && is_postit && main_app) {
            // The merge is tried before the drop is offered, since a note that was merged away
            // must not be handed to another window as well.
            check_for_merge();
            if (property("quorvel_deleted").toBool())
                return; // merged away: nothing of it is to be written again
            offer_postit_drop(QCursor::pos());
        }
        send_geometry_update();
        deferred_save();
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error al terminar el arrastre: ") + QString::fromUtf8(e.what()));
    }
}

void BaseWidget::send_geometry_update() {
    // Without a host or an id there is no stored entry to update.
    if (!main_app || widget_id.isEmpty())
        return;
    main_app->update_widget_data(widget_id,
                                 Record{{"position", {{"x", x()}, {"y", y()}}},
                                        {"size", {{"width", width()}, {"height", height()}}}});
}

// --- hooks that pictures and the teleprompter fill (merging: base_widget_merge.cpp) ---

void BaseWidget::hold_picture_at(const QPoint&) {}
void BaseWidget::clear_image_selection() {}

// Finds receivers by method signature, so this class needn't know their types. Visible top-level
// windows are asked in turn until one returns true. The method must be known to Qt's meta-object
// system under exactly this signature and return bool.
void BaseWidget::offer_postit_drop(const QPoint& global_pos) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == this || !top->isVisible() ||
            top->metaObject()->indexOfMethod("check_for_postit_drop(QPoint,BaseWidget*)") < 0)
            continue;
        bool taken = false;
        // The direct connection runs the method before invokeMethod returns, so taken already
        // holds its answer when it is tested.
        if (QMetaObject::invokeMethod(top, "check_for_postit_drop", Qt::DirectConnection,
                                      Q_RETURN_ARG(bool, taken), Q_ARG(QPoint, global_pos),
                                      Q_ARG(BaseWidget*, this)) &&
            taken)
            return;
    }
}

// --- the header that hides itself ---

void BaseWidget::show_header() {
    if (header_visible)
        return;
    header_visible = true;
    header_->show();
}

void BaseWidget::hide_header() {
    // Conditions are tested again because they may have changed while the timer ran. A hide
    // refused here isn't scheduled again; a later leave or loss of focus has to start it.
    if (!auto_hide_header || !header_visible || is_pinned || resizing)
        return;
    header_visible = false;
    header_->hide();
}

void BaseWidget::show_header_immediately() {
    // Stopping both timers keeps an earlier pending hide or show from acting after this call.
    header_hide_timer_->stop();
    header_show_timer_->stop();
    header_visible = true;
    header_->show();
}

// Skips the pinned and resizing tests of hide_header, so it hides the header in those states too.
void BaseWidget::hide_header_immediately() {
    header_hide_timer_->stop();
    header_show_timer_->stop();
    header_visible = false;
    header_->hide();
}

void BaseWidget::header_on_enter() {
    // The hide timer keeps running: leaving and coming back within its delay still hides.
    if (auto_hide_header && !header_visible)
        header_show_timer_->start();
}

void BaseWidget::header_on_leave() {
    // A focused widget keeps its header when the pointer leaves; header_on_focus_out then starts
    // the delay.
    if (auto_hide_header && header_visible && !hasFocus())
        header_hide_timer_->start();
}

void BaseWidget::header_on_focus_in() {
    if (auto_hide_header)
        show_header_immediately();
}

void BaseWidget::header_on_focus_out() {
    if (auto_hide_header && header_visible)
        header_hide_timer_->start();
}

void BaseWidget::toggle_auto_hide_header() {
    auto_hide_header = !auto_hide_header;
    if (auto_hide_header) {
        // With the pointer over the widget the header stays for now, and header_on_leave starts
        // the countdown.
        if (!underMouse())
            header_hide_timer_->start();
    } else if (!header_visible) {
        show_header_immediately();
    }
    deferred_save();
}

void BaseWidget::set_header_always_visible(bool visible) {
    // Unlike toggle_auto_hide_header, this acts without a delay and schedules no save.
    auto_hide_header = !visible;
    if (visible)
        show_header_immediately();
    else
        hide_header_immediately();
}

void BaseWidget::force_close_context_menus() {
    context_menu_active_ = false;
    last_right_press_ms_ = -1000000;
    image_menu_showing = false;
    clear_image_selection();
}
