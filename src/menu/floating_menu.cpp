/*
 * Builds the docked bar, places it, collapses it and lets the user drag it to another screen edge.
 * The constructor loads the template store, then creates the contents, because colouring, sizing
 * and placing all touch widgets made there. Position and orientation are shared state:
 * set_menu_position and a finished drag set both, and the size, the visible content and the
 * coordinates follow from them. Size has to be settled before a position is computed, since
 * docking works from the current width and height. Dragging runs through press, move and release,
 * and only the release docks and saves.
 */
#include "menu/floating_menu.h"

#include "foundation/console.h"
#include "menu/menu_host.h"
#include "menu/template_tab.h"
#include "widgets/base/widget_registry.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {

// Also the reference value ensure_topmost compares against, so a flag added elsewhere with
// setWindowFlags would be dropped at the next call.
constexpr Qt::WindowFlags kWindowFlags =
    Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

// The selector matches the object name given to bar_ in build_contents; if the two differ, the
// style no longer applies. The bar has to stay see-through because its colour is painted by the
// window underneath, in paintEvent.
const char* const kTransparent = "#menu_container { background: transparent; }";

} // namespace

// Both the palette and the list of accepted colours: set_background_color refuses a colour not in
// it. The first entry is the default for a new bar and for templates without a colour, so the
// order matters.
const QStringList& FloatingMenu::menu_colors() {
    static const QStringList colors = {QStringLiteral("#FFD966"), QStringLiteral("#B6D7A8"),
                                       QStringLiteral("#A2C4C9"), QStringLiteral("#F4B183"),
                                       QStringLiteral("#EAD1DC")};
    return colors;
}

FloatingMenu::FloatingMenu(MenuHost* app, const QString& templates_file)
    : QWidget(nullptr), host_app(app) {
    // The store comes first because build_contents reads the name of the "basic" template from it.
    store_ = std::make_unique<TemplateStore>(
        templates_file.isEmpty() ? TemplateStore::default_templates_file() : templates_file);
    store_->load_templates();
    // The handler captures this, which holds as long as the menu is the store's sole owner.
    store_->set_write_failure_handler(
        [this](const QString& error) { report_write_failure(error); });

    setWindowFlags(kWindowFlags);
    setAttribute(Qt::WA_TranslucentBackground);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen_area = screen->availableGeometry();
    // Upper limit for the horizontal bar. update_size_for_orientation also caps the width at the
    // screen width less 100, so on a screen 800 wide this gives 720 and the bar becomes 700; on
    // one 1920 wide both steps leave 900.
    max_width = std::min(900, screen_area.width() - 80);
    current_color = QColor(menu_colors().first());

    build_contents();
    set_background_color(current_color);
    // Needed explicitly: the menu starts out horizontal, so the change_orientation call inside
    // set_menu_position returns at once and would never set a size.
    update_size_for_orientation();
    // The controller applies the stored position once it knows the user.
    set_menu_position(QStringLiteral("top"), false);

    close_button_timer_ = new QTimer(this);
    close_button_timer_->setSingleShot(true);
    close_button_timer_->setInterval(100);
    connect(close_button_timer_, &QTimer::timeout, template_tab_,
            &TemplateTab::update_close_button_visibility);
    close_button_timer_->start();
    user_icon_timer_ = new QTimer(this);
    user_icon_timer_->setSingleShot(true);
    user_icon_timer_->setInterval(200);
    connect(user_icon_timer_, &QTimer::timeout, this, &FloatingMenu::refresh_user_icons);
    user_icon_timer_->start();
    // Unlike the two timers above, this one is not started here. Starting it again while it runs
    // restarts the 100 ms, so a burst of requests ends in a single refresh_template_ui.
    refresh_timer_ = new QTimer(this);
    refresh_timer_->setSingleShot(true);
    refresh_timer_->setInterval(100);
    connect(refresh_timer_, &QTimer::timeout, this, &FloatingMenu::refresh_template_ui);

    load_window_icon();
}

// Members are destroyed before the QWidget base deletes the child widgets, so store_ is already
// gone when the template tab and the buttons go. Their destructors must not reach for it.
FloatingMenu::~FloatingMenu() = default;

void FloatingMenu::build_contents() {
    main_layout_ = new QVBoxLayout(this);
    main_layout_->setContentsMargins(0, 0, 0, 0);
    main_layout_->setSpacing(0);

    bar_ = new QWidget(this);
    bar_->setObjectName(QStringLiteral("menu_container"));
    bar_layout_ = new QBoxLayout(QBoxLayout::LeftToRight, bar_);
    bar_layout_->setContentsMargins(4, 4, 4, 4);
    bar_layout_->setSpacing(8);

    icon_button_ = new QPushButton(bar_);
    icon_button_->setFixedSize(32, 32);
    icon_button_->setCursor(Qt::PointingHandCursor);
    connect(icon_button_, &QPushButton::clicked, this, &FloatingMenu::toggle_menu);
    load_menu_icon();
    bar_layout_->addWidget(icon_button_, 0, Qt::AlignVCenter);

    // Two complete contents are built, one for each orientation, and switching only changes which
    // of them is visible. Anything that alters a button or menu has to be applied to both sets.
    horizontal_content_ = new QWidget(bar_);
    auto* h_layout = new QHBoxLayout(horizontal_content_);
    h_layout->setContentsMargins(0, 0, 0, 0);
    h_layout->setSpacing(14);
    vertical_content_ = new QWidget(bar_);
    auto* v_layout = new QVBoxLayout(vertical_content_);
    v_layout->setContentsMargins(0, 0, 0, 0);
    v_layout->setSpacing(4);
    v_layout->setAlignment(Qt::AlignHCenter);

    for (const bool vertical : {false, true}) {
        MenuSet& set = vertical ? vertical_ : horizontal_;
        set.file_button = make_menu_button(QStringLiteral("File"), vertical);
        set.toolbox_button = make_menu_button(QStringLiteral("Toolbox"), vertical);
        set.template_button = make_menu_button(QStringLiteral("Template"), vertical);
        set.help_button = make_menu_button(QStringLiteral("Help"), vertical);
        // Created without a parent, like the buttons from make_menu_button; adding it to a
        // content's layout makes that content its parent and owner.
        set.user_button = new QPushButton;
        set.user_button->setCursor(Qt::PointingHandCursor);
        QString user_style = QStringLiteral(
            "QPushButton { background: transparent; border: none; border-radius: 8px; }"
            "QPushButton:hover { background: rgba(255,255,255,0.18); }"
            "QPushButton::menu-indicator { image: none; width: 0px; }");
        if (vertical) {
            set.user_button->setFixedSize(120, 32);
            user_style += QStringLiteral(
                "QPushButton { color: #222; padding: 6px 8px; font-weight: 600; font-size: 12px; "
                "text-align: center; }");
        } else {
            set.user_button->setFixedSize(32, 32);
        }
        set.user_button->setStyleSheet(user_style);
        connect(set.user_button, &QPushButton::clicked, this, &FloatingMenu::_show_profile);
        build_menus(set);
        for (QPushButton* b :
             {set.file_button, set.toolbox_button, set.template_button, set.help_button}) {
            if (vertical) {
                v_layout->addWidget(b, 0, Qt::AlignHCenter);
            } else {
                // Buttons as wide as their text, the room between them the bar's own: a
                // press there drags the menu instead of opening a menu.
                b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
                h_layout->addWidget(b);
                h_layout->addStretch(1);
            }
        }
        if (vertical) {
            // The single stretch takes up the spare height, which pushes the user button to the
            // lower end of the column.
            v_layout->addStretch();
            v_layout->addWidget(set.user_button, 0, Qt::AlignHCenter);
        } else {
            h_layout->addWidget(set.user_button);
        }
    }
    load_user_icons();
    bar_layout_->addWidget(horizontal_content_);
    bar_layout_->addWidget(vertical_content_);
    vertical_content_->hide();

    template_tab_ = new TemplateTab(this);
    main_layout_->addWidget(bar_);
    main_layout_->addWidget(template_tab_, 0, Qt::AlignHCenter);
    // Every start is on "basic"; a user who renamed it sees that name, not "Default".
    const std::string basic = "basic";
    // The entry is checked to exist and to be an object before its name is read. Otherwise the
    // store's current name and the tab's label stay as they are.
    if (store_->templates_data.contains(basic) && store_->templates_data[basic].is_object()) {
        store_->current_template_name =
            rec::str(store_->templates_data[basic], "name", store_->current_template_name);
        template_tab_->name_label()->setText(store_->current_template_name);
    }
}

// The caller must put the returned button into a layout, as it has no parent yet. Vertical buttons
// all get 120 x 32, so they line up in the 140 px wide bar; horizontal ones are given a fixed size
// policy by build_contents.
QPushButton* FloatingMenu::make_menu_button(const QString& text, bool vertical) {
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: #222; background: transparent; border: none; "
                       "padding: %1; font-weight: 600; font-size: 12px; border-radius: 6px; %2}"
                       "QPushButton::menu-indicator { image: none; width: 0px; }"
                       "QPushButton:hover { background: rgba(255,255,255,0.25); }")
            .arg(vertical ? QStringLiteral("6px 8px") : QStringLiteral("4px 8px"),
                 vertical ? QStringLiteral("text-align: center; ") : QString()));
    if (vertical)
        button->setFixedSize(120, 32);
    return button;
}

// --- colour ---

void FloatingMenu::set_background_color(const QColor& color) {
    // color.name() gives lower case, such as "#ffd966", while the palette is written in upper
    // case, hence the comparison without case. A refused colour changes nothing.
    if (!color.isValid() || !menu_colors().contains(color.name(), Qt::CaseInsensitive))
        return;
    current_color = color;
    update();
    if (template_tab_)
        template_tab_->update();
    restyle_menus();
}

void FloatingMenu::_apply_template_settings(const QString& template_id) {
    const std::string id = rec::s(template_id);
    // An unknown template, or one without a colour, gets the first palette colour. A stored colour
    // outside the palette is refused by set_background_color, so the bar keeps the one it had.
    QString color = menu_colors().first();
    if (store_->templates_data.contains(id))
        color = rec::str(store_->templates_data[id], "color", color);
    set_background_color(QColor(color));
}

// --- size, orientation and layouts ---

void FloatingMenu::update_size_for_orientation() {
    // These sizes are repeated in expanded_geometry, which must be changed along with them, or a
    // collapsed bar would store the wrong rectangle.
    if (orientation == Qt::Vertical) {
        setFixedSize(140, 320);
        template_tab_->setFixedWidth(124);
    } else {
        const int w = std::min(max_width, screen_area.width() - 100);
        setFixedSize(w, 65);
        // The tab takes 30 percent of the bar's width: 270 for a bar of 900.
        template_tab_->setFixedWidth(static_cast<int>(w * 0.3));
    }
    template_tab_->show();
}

void FloatingMenu::change_orientation(Qt::Orientation to) {
    if (to == orientation)
        return;
    orientation = to;
    const bool vertical = to == Qt::Vertical;
    bar_layout_->setDirection(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // Inserting the icon again drops its layout alignment, so align_icon has to follow.
    bar_layout_->removeWidget(icon_button_);
    bar_layout_->insertWidget(0, icon_button_);
    align_icon();
    // A collapsed menu only remembers which content to show when it expands.
    if (is_collapsed)
        return;
    horizontal_content_->setVisible(!vertical);
    vertical_content_->setVisible(vertical);
    update_size_for_orientation();
}

void FloatingMenu::align_icon() {
    // Centred in the 40 x 40 square when collapsed; otherwise across the bar's direction only,
    // so that the contents keep the rest of the bar.
    Qt::Alignment alignment = orientation == Qt::Vertical ? Qt::AlignHCenter : Qt::AlignVCenter;
    if (is_collapsed)
        alignment = Qt::AlignCenter;
    bar_layout_->setAlignment(icon_button_, alignment);
    // The layout caches the item's limits, which the alignment changes.
    icon_button_->updateGeometry();
}

// Removing a widget from a layout neither deletes nor hides it, so taking both out and adding them
// again only changes their order: bar first, tab beneath. Repeated calls are harmless to that
// order.
void FloatingMenu::_setup_top_layout() {
    main_layout_->removeWidget(bar_);
    main_layout_->removeWidget(template_tab_);
    main_layout_->addWidget(bar_);
    main_layout_->addWidget(template_tab_, 0, Qt::AlignHCenter);
    template_tab_->set_corner_style(QStringLiteral("bottom"));
    bar_->setAttribute(Qt::WA_TranslucentBackground);
    bar_->setStyleSheet(QString::fromLatin1(kTransparent));
    template_tab_->setAttribute(Qt::WA_TranslucentBackground);
    update();
}

// The mirror image of _setup_top_layout: the tab lies above the bar, which then touches the lower
// screen edge. paintEvent follows by reading the bar's y.
void FloatingMenu::_setup_bottom_layout() {
    main_layout_->removeWidget(bar_);
    main_layout_->removeWidget(template_tab_);
    main_layout_->addWidget(template_tab_, 0, Qt::AlignHCenter);
    main_layout_->addWidget(bar_);
    template_tab_->set_corner_style(QStringLiteral("top"));
    bar_->setAttribute(Qt::WA_TranslucentBackground);
    bar_->setStyleSheet(QString::fromLatin1(kTransparent));
    template_tab_->setAttribute(Qt::WA_TranslucentBackground);
    update();
    ensure_topmost();
    raise();
    activateWindow();
}

// --- placement ---

void FloatingMenu::_reposition_based_on_current() {
    // Works from the window's present size, so call it after any resize. On a 1920 x 1080 area, a
    // 900 x 65 bar goes to (510, 5) at the top and (510, 1013) at the bottom; a 140 x 320 one goes
    // to (5, 380) at the left. Any other position name means the centre.
    const int W = screen_area.width();
    const int H = screen_area.height();
    const int w = width();
    const int h = height();
    if (position == QLatin1String("top"))
        move(W / 2 - w / 2, EDGE_DISTANCE);
    else if (position == QLatin1String("bottom"))
        move(W / 2 - w / 2, H - h - 2);
    else if (position == QLatin1String("left"))
        move(EDGE_DISTANCE, H / 2 - h / 2);
    else if (position == QLatin1String("right"))
        move(W - w - EDGE_DISTANCE, H / 2 - h / 2);
    else
        move(W / 2 - w / 2, H / 2 - h / 2);
}

void FloatingMenu::save_position() {
    // A collapsed bar stores where it will lie when expanded, not its 40 x 40 square.
    if (host_app)
        host_app->save_menu_position(position, is_collapsed ? expanded_geometry() : geometry());
}

// Computes what update_size_for_orientation and _reposition_based_on_current would produce
// together, without touching the window. The formulas must stay in step with both.
QRect FloatingMenu::expanded_geometry() const {
    const int W = screen_area.width();
    const int H = screen_area.height();
    const QSize size =
        orientation == Qt::Vertical ? QSize(140, 320) : QSize(std::min(max_width, W - 100), 65);
    const int w = size.width();
    const int h = size.height();
    QPoint at(W / 2 - w / 2, H / 2 - h / 2);
    if (position == QLatin1String("top"))
        at = {W / 2 - w / 2, EDGE_DISTANCE};
    else if (position == QLatin1String("bottom"))
        at = {W / 2 - w / 2, H - h - 2};
    else if (position == QLatin1String("left"))
        at = {EDGE_DISTANCE, H / 2 - h / 2};
    else if (position == QLatin1String("right"))
        at = {W - w - EDGE_DISTANCE, H / 2 - h / 2};
    return {at, size};
}

// Each branch keeps the same order: orientation first, as it sets the size, then the move, then
// the save, which reads the resulting geometry. A name other than the five handled here is ignored
// and the old position stays.
void FloatingMenu::set_menu_position(const QString& where, bool save) {
    if (where == QLatin1String("top") || where == QLatin1String("bottom")) {
        position = where;
        change_orientation(Qt::Horizontal);
        _reposition_based_on_current();
        if (save)
            save_position();
        if (where == QLatin1String("top"))
            _setup_top_layout();
        else
            _setup_bottom_layout();
    } else if (where == QLatin1String("left") || where == QLatin1String("right")) {
        position = where;
        change_orientation(Qt::Vertical);
        _reposition_based_on_current();
        if (save)
            save_position();
    } else if (where == QLatin1String("center")) {
        position = where;
        change_orientation(Qt::Horizontal);
        move(screen_area.width() / 2 - width() / 2, screen_area.height() / 2 - height() / 2);
        if (save)
            save_position();
    }
}

void FloatingMenu::apply_menu_position(const std::optional<QString>& stored,
                                       const std::optional<QRect>& geometry) {
    if (stored) {
        set_menu_position(*stored, false);
        // The size is fixed by setFixedSize, so a stored rectangle of another size supplies only
        // the top-left corner. A rectangle stored without a position is not used at all.
        if (geometry)
            setGeometry(*geometry);
    } else {
        set_menu_position(QStringLiteral("top"), false);
    }
    // Needed for "left", "right" and "center", where set_menu_position leaves the order of bar and
    // tab alone.
    if (position == QLatin1String("bottom"))
        _setup_bottom_layout();
    else
        _setup_top_layout();
}

// The sides win over top and bottom, and left is tested before right. With a 900 px bar on a 1920
// x 1080 area, x below 100 docks left, x above 920 docks right, and anything between goes by
// whether y is below 540. Sets position, orientation and layout itself; the caller only moves and
// saves.
QPoint FloatingMenu::_snap_to_edges(int x, int y) {
    const int W = screen_area.width();
    const int H = screen_area.height();
    if (x < SNAP_THRESHOLD) {
        position = QStringLiteral("left");
        change_orientation(Qt::Vertical);
        _setup_top_layout();
        return {EDGE_DISTANCE, H / 2 - height() / 2};
    }
    if (x > W - width() - SNAP_THRESHOLD) {
        position = QStringLiteral("right");
        change_orientation(Qt::Vertical);
        _setup_top_layout();
        // width() is read again after the change of orientation. An expanded bar is now 140 wide,
        // so on a 1920 area x becomes 1775; the width from before the turn would put it far from
        // the edge.
        return {W - width() - EDGE_DISTANCE, H / 2 - height() / 2};
    }
    if (y < H / 2) {
        position = QStringLiteral("top");
        change_orientation(Qt::Horizontal);
        _setup_top_layout();
        return {W / 2 - width() / 2, EDGE_DISTANCE};
    }
    position = QStringLiteral("bottom");
    change_orientation(Qt::Horizontal);
    const QPoint target(W / 2 - width() / 2, H - height() - 2);
    _setup_bottom_layout();
    return target;
}

// --- collapse and expand ---

void FloatingMenu::toggle_menu() {
    // Flipped first because align_icon reads the flag in both branches.
    is_collapsed = !is_collapsed;
    if (is_collapsed) {
        horizontal_content_->hide();
        vertical_content_->hide();
        template_tab_->hide();
        if (host_app)
            host_app->collapse_all_widgets();
        widgets_collapsed = true;
        setFixedSize(COLLAPSED_SIZE, COLLAPSED_SIZE);
        bar_layout_->setContentsMargins(0, 0, 0, 0);
        align_icon();
    } else {
        const bool vertical = orientation == Qt::Vertical;
        horizontal_content_->setVisible(!vertical);
        vertical_content_->setVisible(vertical);
        template_tab_->show();
        bar_layout_->setContentsMargins(4, 4, 4, 4);
        align_icon();
        // Restores the full size and also applies an orientation change made while collapsed, when
        // change_orientation stopped before sizing.
        update_size_for_orientation();
        if (host_app)
            host_app->expand_all_widgets();
        widgets_collapsed = false;
    }
    ensure_topmost();
    // Last, because the new size shifts the docking point: at the top of a 1920 px area, x goes
    // from 510 for a 900 px bar to 940 for the 40 px square.
    _reposition_based_on_current();
}

void FloatingMenu::ensure_topmost() {
    try {
        // setWindowFlags hides a visible window, so it is called only when the flags differ, and
        // show() must come after it.
        if (windowFlags() != kWindowFlags)
            setWindowFlags(kWindowFlags);
        show();
        raise();
        activateWindow();
        // An open list or menu stays above the bar that was just raised.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->raise();
    } catch (const std::exception& e) {
        console(QStringLiteral("⚠️ Error asegurando topmost: ") + QString::fromUtf8(e.what()));
    }
}

void FloatingMenu::show_notification(const QString& message, const QString& type) {
    // Goes to the console helper only, with the type in brackets, as in "💡 Saved [info]".
    console(QStringLiteral("💡 ") + message + QStringLiteral(" [") + type + QStringLiteral("]"));
}

// --- painting and dragging ---

void FloatingMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    try {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(current_color);
        // The bar's own place: below the tab in the bottom layout, at the top otherwise.
        p.drawRoundedRect(QRect(0, bar_->y(), width(), bar_->height()), 12, 12);
    } catch (const std::exception& e) {
        console(QStringLiteral("⚠️ Error en paintEvent: ") + QString::fromUtf8(e.what()));
    }
}

void FloatingMenu::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The anchor is the press point inside the window and doubles as the sign that a drag is under
    // way; the move and release handlers pass events on while it is empty. Buttons handle their
    // own presses, so a drag starts from the free room of the bar.
    drag_anchor = event->position().toPoint();
    press_global_ = event->globalPosition().toPoint();
    drag_moved_ = false;
    ensure_topmost();
    event->accept();
}

void FloatingMenu::mouseMoveEvent(QMouseEvent* event) {
    if (!drag_anchor) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPointF global = event->globalPosition();
    // Once set, the flag stays set until release, so dragging away and back to the starting point
    // still counts as a drag.
    if (global.toPoint() != press_global_)
        drag_moved_ = true;
    // Keeps the pressed point under the cursor: with the anchor at (30, 20) and the cursor at
    // (530, 25), the window's corner goes to (500, 5).
    move(static_cast<int>(global.x()) - drag_anchor->x(),
         static_cast<int>(global.y()) - drag_anchor->y());
    event->accept();
}

void FloatingMenu::mouseReleaseEvent(QMouseEvent* event) {
    if (!drag_anchor) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    drag_anchor.reset();
    // Covers a release at a new place that no move event reported before.
    if (event->globalPosition().toPoint() != press_global_)
        drag_moved_ = true;
    // Only a real drag docks the bar: a click in place would snap a wide bar on a narrow
    // screen to the left edge.
    if (drag_moved_) {
        // _snap_to_edges updates position and size before the move, and save_position needs both
        // finished. On an 800 px screen the 700 px bar rests at x = 50, under the threshold of
        // 100, which is why a mere click must not get here.
        move(_snap_to_edges(x(), y()));
        save_position();
    }
    drag_moved_ = false;
    event->accept();
}

void FloatingMenu::closeEvent(QCloseEvent* event) {
    // Nothing here can refuse the close: the event is accepted before _exit_application runs, and
    // that call returns no answer.
    event->accept();
    _exit_application();
}
