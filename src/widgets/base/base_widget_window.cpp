// Window and appearance: construction, painting, header, colours, themes, menus.
#include "widgets/base/base_widget.h"

#include "foundation/clock.h"
#include "foundation/console.h"
#include "platform/prompts.h"
#include "platform/rounded_popup.h"
#include "widgets/base/header_button.h"
#include "widgets/base/title_line_edit.h"
#include "widgets/base/widget_frame.h"
#include "widgets/base/widget_host.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// Builds the frameless window around a widget's content and handles its look and menus. The
// constructor settles the colours, lays out header and content area, then colours the parts, and
// that order matters because the colouring reaches into the header. Later colour changes set
// bg_color, title_color and text_color, then call apply_text_colors, update and deferred_save.
// Animations drive the hover and focus values that paintEvent reads. Menus are built anew for each
// opening and delete themselves on close. Right presses, badge clicks, ends of drags and window
// activation come in through eventFilter, where context_menu_active_ keeps one right click from
// opening two menus.
bool is_unusable_start_color(const QString& c) {
    const QString l = c.toLower();
    return l.isEmpty() || l == QLatin1String("#000000") || l == QLatin1String("#0b1220");
}

// Capitalises each part between hyphens and puts the rest in lower case: postit-yellow becomes
// Postit-Yellow. Empty parts, as from a double hyphen, stay empty.
QString title_case(const QString& name) {
    QStringList parts = name.split(QLatin1Char('-'));
    for (QString& p : parts)
        if (!p.isEmpty())
            p = p.left(1).toUpper() + p.mid(1).toLower();
    return parts.join(QLatin1Char('-'));
}

const char* const kMenuStyle =
    "QMenu { background-color: white; border: 1px solid #d1d5db; border-radius: 8px; padding: "
    "4px; font-family: 'Segoe UI', system-ui; font-size: 11px; }"
    "QMenu::item { padding: 6px 16px; border-radius: 4px; margin: 2px; }"
    "QMenu::item:selected { background-color: #3b82f6; color: white; }"
    "QMenu::separator { height: 1px; background: #e5e7eb; margin: 4px 8px; }";

} // namespace

// Each row is a name, a body colour and a text colour. The list is built on first use and lives
// until the program ends, so references to it stay good; its order is the order of the Themes
// menu.
const std::vector<Theme>& BaseWidget::available_themes() {
    static const std::vector<Theme> themes = {
        {"dark", "#0b1220", "#e6eef8"},          {"light", "#f8f9fa", "#1f2937"},
        {"blue", "#1e3a8a", "#e0f2fe"},          {"green", "#064e3b", "#d1fae5"},
        {"purple", "#4c1d95", "#f3e8ff"},        {"orange", "#7c2d12", "#ffedd5"},
        {"postit-yellow", "#fef08a", "#1f2937"}, {"postit-blue", "#dbeafe", "#1f2937"},
        {"postit-pink", "#fce7f3", "#1f2937"},   {"postit-green", "#dcfce7", "#1f2937"},
    };
    return themes;
}

BaseWidget::BaseWidget(const WidgetInit& init, QWidget* parent)
    : QWidget(parent), main_app(init.main_app), is_postit(init.is_postit), tags(init.tags) {
    created_date_us = app_clock().now_us();
    last_schedule_us_ = created_date_us;

    // 1. Window flags and limits.
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumSize(MINIMUM_SIZE);
    setMaximumSize(MAXIMUM_SIZE);
    // The window itself takes no keyboard focus: the header then follows the pointer alone, and
    // opening a menu does not read as the window losing focus.
    setFocusPolicy(Qt::NoFocus);

    // 2. Colours: a widget never starts dark.
    const QString fallback_body = is_postit ? QStringLiteral("#fef08a") : QStringLiteral("#dbeafe");
    if (init.initial_data) {
        const Record& data = *init.initial_data;
        const QString color = rec::str(data, "color");
        // Empty, black and the dark theme's body all give way to the fallback: a note stored with
        // #0b1220 opens in #fef08a, any other widget in #dbeafe.
        bg_color = QColor(is_unusable_start_color(color) ? fallback_body : color);
        auto restored = [](const QString& c) {
            return c.isEmpty() || c.toLower() == QLatin1String("#000000")
                       ? QStringLiteral("#e6eef8")
                       : c;
        };
        // A dark-themed widget is stored with its light text colours and comes back on a light
        // body, where they would be near-white.
        auto readable = [&](const QString& stored) {
            // A worked case: on the body #dbeafe, whose lightness is 236 of 255, a stored #e6eef8
            // is replaced by #1f2937. On a body of lightness 150 or less the stored light colour
            // is kept.
            const QString l = stored.toLower();
            const bool light_ink = l == QLatin1String("#e6eef8") ||
                                   l == QLatin1String("#ffffff") || l == QLatin1String("#f8fafc");
            return light_ink && QColor(bg_color).lightness() > 150 ? QStringLiteral("#1f2937")
                                                                   : restored(stored);
        };
        title_color = readable(rec::str(data, "title_color"));
        text_color = readable(rec::str(data, "text_color"));
    } else {
        bg_color = QColor(is_unusable_start_color(init.color) ? fallback_body : init.color);
        title_color = QStringLiteral("#1f2937");
        text_color = QStringLiteral("#1f2937");
    }
    // Text that Qt cannot read as a colour gives an invalid QColor, which is caught here,
    // whichever branch it came from.
    if (!bg_color.isValid())
        bg_color = QColor(fallback_body);

    setup_pointer_handling();

    // The flag outlasts the menu by 800 ms. A context-menu request that follows the same right
    // click would otherwise find it cleared and open the menu a second time.
    context_flag_timer_ = new QTimer(this);
    context_flag_timer_->setSingleShot(true);
    context_flag_timer_->setInterval(800);
    connect(context_flag_timer_, &QTimer::timeout, this, [this] { context_menu_active_ = false; });

    // 3-4. Font and layout.
    setFont(text_font());
    // Creates the title and the header buttons, which set_title and apply_text_colors use without
    // a null check, so it has to come before both.
    setup_basic_ui();
    set_title(init.title);
    apply_text_colors();

    // 5. Save timer and event filter. The hover and focus animations are made when first
    // played, the window's keys when it is first activated (they act only in the active
    // window): a template of a thousand notes restored at once needs neither.
    save_timer_ = new QTimer(this);
    save_timer_->setSingleShot(true);
    connect(save_timer_, &QTimer::timeout, this, &BaseWidget::trigger_save);
    // The widget filters its own events, so eventFilter sees each of them before the window's own
    // handlers do and can stop it there.
    installEventFilter(this);
}

void BaseWidget::setup_window_keys() {
    // Runs on each activation of the window but may add the keys only once. Two shortcuts on the
    // same keys in one window are ambiguous to Qt, which then no longer emits activated for them.
    if (window_keys_ready_)
        return;
    window_keys_ready_ = true;
    // The desktop's keys: Ctrl+Q quits the program, Ctrl+W closes this widget as its close
    // button does, Ctrl+Shift+T brings back the widget closed last.
    auto* quit = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Q")), this);
    connect(quit, &QShortcut::activated, this, [this] {
        if (main_app)
            main_app->quit_program();
    });
    auto* close_key = new QShortcut(QKeySequence(QStringLiteral("Ctrl+W")), this);
    connect(close_key, &QShortcut::activated, this, &BaseWidget::close_widget);
    auto* reopen = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+T")), this);
    connect(reopen, &QShortcut::activated, this, [this] {
        if (main_app)
            main_app->reopen_closed_widget();
    });
}

// Needs the header and its layout to exist already. The badge starts hidden, and
// update_share_display decides on its text and whether it shows.
QLabel* BaseWidget::share_badge() {
    // Most widgets are never shared: the badge is made the first time it is needed.
    if (!share_badge_) {
        share_badge_ = new QLabel(header_);
        share_badge_->setFixedSize(20, 20);
        share_badge_->setAlignment(Qt::AlignCenter);
        share_badge_->setCursor(Qt::PointingHandCursor);
        share_badge_->hide();
        // Position 0 puts the badge to the left of the title, although it is made after the rest
        // of the header.
        header_layout_->insertWidget(0, share_badge_);
        // A QLabel has no clicked signal, so the click is caught in eventFilter, which opens the
        // share popup when the button is released over the badge.
        share_badge_->installEventFilter(this);
    }
    return share_badge_;
}

BaseWidget::~BaseWidget() = default;

// Asks the meta-object, so a subclass with Q_OBJECT gets its own name even when called through
// BaseWidget. While the base constructor runs, the answer is still BaseWidget.
QString BaseWidget::class_name() const {
    return QString::fromLatin1(metaObject()->className());
}

QFont BaseWidget::text_font() const {
    QFont f;
    f.setPointSize(12);
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    return f;
}

void BaseWidget::setup_basic_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setup_enhanced_header();
    layout->addWidget(header_);
    content_area_ = new QWidget(this);
    content_layout_ = new QVBoxLayout(content_area_);
    content_layout_->setContentsMargins(2, 2, 2, 2);
    content_layout_->setSpacing(0);
    // The stretch of 1 gives the content area all height beyond the header, whose own height is
    // fixed at 44.
    layout->addWidget(content_area_, 1);
}

void BaseWidget::setup_enhanced_header() {
    header_ = new QWidget(this);
    header_->setFixedHeight(44);
    header_->setAttribute(Qt::WA_TranslucentBackground);
    header_->setCursor(Qt::OpenHandCursor);
    header_layout_ = new QHBoxLayout(header_);
    header_layout_->setContentsMargins(16, 8, 12, 8);
    header_layout_->setSpacing(2);

    title_edit_ = new TitleLineEdit(QString(), header_);
    QFont tf = title_edit_->font();
    tf.setBold(true);
    tf.setPixelSize(13);
    title_edit_->setFont(tf);
    title_edit_->setAttribute(Qt::WA_Hover);
    // The permission is looked up each time the title asks, so a share that changes between view
    // and edit needs no new callback.
    title_edit_->can_edit = [this] { return sync_permission != QLatin1String("view"); };
    connect(title_edit_, &TitleLineEdit::title_edited, this,
            [this](const QString&) { deferred_save(); });
    header_layout_->addWidget(title_edit_, 1);

    // The glyphs keep the window's text size, bold, whatever the theme.
    QFont button_font = text_font();
    button_font.setBold(true);
    settings_btn_ = new HeaderButton(QStringLiteral("☰"), HeaderButton::Accent::blue, header_);
    settings_btn_->setFont(button_font);
    settings_btn_->setFixedSize(24, 24);
    settings_btn_->setToolTip(QStringLiteral("Settings"));
    connect(settings_btn_, &QPushButton::clicked, this, [this] { show_enhanced_menu(); });
    header_layout_->addWidget(settings_btn_);

    close_btn_ = new HeaderButton(QStringLiteral("×"), HeaderButton::Accent::red, header_);
    close_btn_->setFont(button_font);
    close_btn_->setFixedSize(24, 24);
    close_btn_->setToolTip(QStringLiteral("Close Widget"));
    connect(close_btn_, &QPushButton::clicked, this, &BaseWidget::close_widget);
    header_layout_->addWidget(close_btn_);
}

namespace {

// The palette of the header's parts in one text colour, shared by every widget that wears it.
const QPalette& part_palette(const QString& color) {
    // One palette per distinct colour text, kept until the program ends and without a lock, so it
    // is for the GUI thread only. A later insert may move the entries: use the returned reference
    // at once, as apply_text_colors does, and do not store it.
    static QHash<QString, QPalette> palettes;
    auto it = palettes.find(color);
    if (it == palettes.end()) {
        // Only the roles set below count as set in this palette; Qt still resolves the others from
        // the parent or the application. Without a colour group, setColor fills the active,
        // inactive and disabled groups alike.
        QPalette palette;
        const QColor c(color);
        for (const QPalette::ColorRole role :
             {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
            palette.setColor(role, c);
        palette.setColor(QPalette::Base, Qt::transparent);
        it = palettes.insert(color, palette);
    }
    return *it;
}

// The text area's palette in one text colour: only the text's roles, so that its scroll bars
// keep the usual ones.
const QPalette& page_palette(const QString& color) {
    static QHash<QString, QPalette> palettes;
    auto it = palettes.find(color);
    if (it == palettes.end()) {
        QPalette palette;
        const QColor c(color);
        palette.setColor(QPalette::Text, c);
        QColor faint = c;
        // An alpha of 128 out of 255 shows the placeholder at about half the strength of the text.
        faint.setAlpha(128);
        palette.setColor(QPalette::PlaceholderText, faint);
        palette.setColor(QPalette::Base, Qt::transparent);
        it = palettes.insert(color, palette);
    }
    return *it;
}

} // namespace

void BaseWidget::apply_text_colors() {
    // The header's parts paint themselves in their palette's colour, so a colour change costs
    // no style sheet; a widget type may still give them style sheets of its own.
    // Setting the palette a part already has costs nothing.
    title_edit_->setPalette(part_palette(title_color));
    settings_btn_->setPalette(part_palette(text_color));
    close_btn_->setPalette(part_palette(text_color));
    if (text_edit) {
        style_text_area(text_edit, text_color, 12);
        // Lifts any minimum height the text area had, so that it does not keep the window from
        // becoming small.
        text_edit->setMinimumHeight(0);
    }
}

void BaseWidget::style_text_area(QTextEdit* edit, const QString& color, int padding) {
    // A view-only share's tint stays; any other sheet gives way.
    const QString own = edit->styleSheet();
    // Works on the tint that apply_permissions adds: a sheet containing it is cut down to the tint
    // alone, and a sheet without it is emptied. The comparison below avoids a restyle when the
    // sheet is already right.
    const QString kept = own.contains(read_only_tint()) ? read_only_tint() : QString();
    if (own != kept)
        edit->setStyleSheet(kept);
    // The padding is a frame of that width, which insets the page and its scroll bars alike;
    // the area paints no frame (NoteTextEdit).
    edit->setFrameStyle(QFrame::Box | QFrame::Plain);
    edit->setLineWidth(padding);
    edit->setMidLineWidth(0);
    edit->viewport()->setAutoFillBackground(false);
    QFont font = edit->font();
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Arial"),
                      QStringLiteral("sans-serif")});
    font.setPixelSize(14);
    // Compared first because a font change makes the text area lay out its document again.
    if (font != edit->font())
        edit->setFont(font);
    edit->setPalette(page_palette(color));
}

void BaseWidget::setup_animations() {
    // The three animations are made together, so one pointer answers for all of them;
    // animate_hover relies on this when it stops shadow_anim_ after testing only border_anim_.
    if (border_anim_)
        return;
    // Each animation writes through the named property, whose setter stores the value and asks for
    // a repaint. Renaming a property means changing the text here too, since the compiler does not
    // check it.
    border_anim_ = new QPropertyAnimation(this, "border_alpha", this);
    shadow_anim_ = new QPropertyAnimation(this, "shadow_alpha", this);
    for (auto* anim : {border_anim_, shadow_anim_}) {
        anim->setDuration(300);
        anim->setEasingCurve(QEasingCurve::OutCubic);
    }
    focus_anim_ = new QPropertyAnimation(this, "focus_anim_value", this);
    focus_anim_->setDuration(400);
    // OutBack runs a little past its end value before settling, so set_focus_anim_value receives
    // values slightly above 1 and must not assume a range of 0 to 1.
    focus_anim_->setEasingCurve(QEasingCurve::OutBack);
    focus_anim_->setStartValue(0.0);
    focus_anim_->setEndValue(1.0);
}

void BaseWidget::set_border_alpha(qreal v) {
    border_alpha_ = v;
    update();
}
void BaseWidget::set_shadow_alpha(qreal v) {
    shadow_alpha_ = v;
    update();
}
void BaseWidget::set_focus_anim_value(qreal v) {
    focus_anim_value_ = v;
    update();
}

void BaseWidget::animate_hover(qreal target) {
    // Windows keep appearing under a resting pointer while a large template is built: each
    // takes the look at once instead of a 300 ms animation that the next window covers.
    if (main_app && main_app->is_restoring_widgets()) {
        if (border_anim_) {
            border_anim_->stop();
            shadow_anim_->stop();
        }
        // Skips the repaint when the look is already the wanted one, which matters while many
        // windows are being restored.
        if (border_alpha_ != target || shadow_alpha_ != target) {
            border_alpha_ = shadow_alpha_ = target;
            update();
        }
        return;
    }
    setup_animations();
    for (auto* anim : {border_anim_, shadow_anim_}) {
        // Starts from the value shown now and not from 0 or 1, so a pointer that leaves halfway
        // causes no jump: entering stopped at 0.4 fades from 0.4 to 0. An animation has to be
        // stopped first, since start() does nothing on a running one.
        anim->stop();
        anim->setStartValue(anim == border_anim_ ? border_alpha_ : shadow_alpha_);
        anim->setEndValue(target);
        anim->start();
    }
}

void BaseWidget::enterEvent(QEnterEvent* event) {
    animate_hover(1.0);
    header_on_enter();
    QWidget::enterEvent(event);
}

void BaseWidget::leaveEvent(QEvent* event) {
    animate_hover(0.0);
    header_on_leave();
    QWidget::leaveEvent(event);
}

void BaseWidget::focusInEvent(QFocusEvent* event) {
    header_on_focus_in();
    setup_animations();
    focus_anim_->stop();
    focus_anim_->setDirection(QAbstractAnimation::Forward);
    focus_anim_->start();
    QWidget::focusInEvent(event);
}

void BaseWidget::focusOutEvent(QFocusEvent* event) {
    force_close_context_menus();
    header_on_focus_out();
    setup_animations();
    // Stopping first makes the backward run begin at the end of the 400 ms, because Qt rewinds an
    // animation only when it starts from the stopped state. The value then goes from 1 back to 0.
    focus_anim_->stop();
    focus_anim_->setDirection(QAbstractAnimation::Backward);
    focus_anim_->start();
    QWidget::focusOutEvent(event);
}

void BaseWidget::paintEvent(QPaintEvent*) {
    // Whatever changes the frame's appearance has to be put into this structure: besides it, the
    // resting frame is requested with nothing but the size and the pixel ratio.
    FrameLook look;
    look.body = bg_color;
    look.radius = corner_radius;
    look.shadow = shadow_alpha_;
    look.focus = focus_anim_value_;
    look.border_alpha = border_alpha_;
    look.merge_target = is_merge_target;
    QPainter p(this);
    // With no hover or focus effect in progress the frame comes as a ready picture from
    // resting_widget_frame; otherwise it is drawn directly for this one paint.
    if (look.at_rest())
        blit_in_bands(p, QPointF(0, 0), resting_widget_frame(size(), devicePixelRatioF(), look));
    else
        paint_widget_frame(p, rect(), look);
}

QString BaseWidget::get_title() const {
    return title_edit_->text();
}

void BaseWidget::set_title(const QString& title) {
    title_edit_->setText(title);
    // setText leaves the cursor at the end, which would scroll a long title to its last words;
    // position 0 shows its beginning.
    title_edit_->setCursorPosition(0);
}

// The name must match a row exactly, case included; an unknown name changes nothing and saves
// nothing. With blue, the body becomes #1e3a8a and both text colours #e0f2fe.
void BaseWidget::apply_theme(const QString& theme_name) {
    for (const Theme& theme : available_themes()) {
        if (theme_name != QLatin1String(theme.name))
            continue;
        current_theme = theme_name;
        bg_color = QColor(QLatin1String(theme.body));
        title_color = QLatin1String(theme.text);
        text_color = QLatin1String(theme.text);
        apply_text_colors();
        update();
        deferred_save();
        return;
    }
}

void BaseWidget::set_body_color(const QColor& color) {
    // current_theme is left as it is, which is why the Themes menu compares the body colour as
    // well as the name before marking a row.
    bg_color = color;
    const QString name = color.name().toLower();
    const bool light = name == QLatin1String("#fef08a") || name == QLatin1String("#fffacd") ||
                       name == QLatin1String("#ffffe0") || name == QLatin1String("#fef3c7") ||
                       color.lightness() > 150;
    // Dark text on a light body and light text on a dark one: #dbeafe has lightness 236 and gets
    // #1f2937, while #1e3a8a has 84 and gets #e6eef8.
    title_color = light ? QStringLiteral("#1f2937") : QStringLiteral("#e6eef8");
    text_color = title_color;
    apply_text_colors();
    update();
    deferred_save();
}

void BaseWidget::change_color() {
    const QColor chosen =
        prompts().get_color(this, bg_color, QStringLiteral("Seleccionar Color del Post-it"));
    // An invalid colour is how the choice reports that none was made; the widget then keeps its
    // colours and nothing is saved.
    if (chosen.isValid())
        set_body_color(chosen);
}

void BaseWidget::set_opacity(int percent) {
    // Turns the percentage into Qt's scale from 0.0 to 1.0: 85 becomes 0.85. The menu's slider
    // offers 10 to 100, so it cannot make the window vanish.
    setWindowOpacity(percent / 100.0);
    deferred_save();
}

void BaseWidget::toggle_pin(bool pinned) {
    is_pinned = pinned;
    setCursor(pinned ? Qt::ArrowCursor : Qt::OpenHandCursor);
    deferred_save();
}

void BaseWidget::toggle_always_on_top() {
    is_always_on_top = !is_always_on_top;
    setWindowFlag(Qt::WindowStaysOnTopHint, is_always_on_top);
    // Changing a window flag hides the window in Qt, so it has to be shown again.
    show();
    deferred_save();
}

Qt::WindowFlags BaseWidget::topmost_flags() {
    return Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
}

void BaseWidget::ensure_topmost() {
    // Replaces the whole set of flags and thereby hides the window; show() has to come before
    // raising and activating it.
    setWindowFlags(topmost_flags());
    show();
    raise();
    activateWindow();
}

void BaseWidget::collapse() {
    // A second call must not go on, or it would record the already hidden state and expand() would
    // then leave the widget hidden.
    if (is_collapsed)
        return;
    is_collapsed = true;
    pre_collapse_geometry = geometry();
    // Read before hide(), so that expand() brings back only a widget that was visible; one
    // collapsed while hidden stays hidden.
    pre_collapse_visible = isVisible();
    hide();
}

void BaseWidget::expand() {
    if (!is_collapsed)
        return;
    is_collapsed = false;
    if (pre_collapse_geometry)
        setGeometry(*pre_collapse_geometry);
    if (pre_collapse_visible)
        show();
}

void BaseWidget::move_preset(int x, int y) {
    move(x, y);
}

void BaseWidget::center_on_screen() {
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    move_preset((a.width() - width()) / 2, (a.height() - height()) / 2);
}
void BaseWidget::move_to_top_left() {
    move_preset(50, 50);
}
void BaseWidget::move_to_top_right() {
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    move_preset(a.width() - width() - 50, 50);
}
void BaseWidget::move_to_bottom_left() {
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    move_preset(50, a.height() - height() - 50);
}
void BaseWidget::move_to_bottom_right() {
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    // For a work area of 1920 by 1040 that starts at 0, 0 and a widget of 400 by 300, this gives
    // 1470, 690, a margin of 50 on both sides.
    move_preset(a.width() - width() - 50, a.height() - height() - 50);
}

// --- menus ---

QMenu* BaseWidget::build_enhanced_menu() {
    // Built anew each time, so the check marks, the marked theme and the opacity shown are those
    // of the moment of opening. The caller has to see to its deletion on close.
    auto* menu = new QMenu(this);
    menu->setStyleSheet(QString::fromLatin1(kMenuStyle));

    QAction* pin = menu->addAction(QStringLiteral("📌 Pin Widget"));
    pin->setCheckable(true);
    pin->setChecked(is_pinned);
    // Connected after setChecked, because toggled also fires when the state is set from code; the
    // other order would run toggle_pin and a save merely by opening the menu.
    connect(pin, &QAction::toggled, this, &BaseWidget::toggle_pin);
    if (show_clone_menu)
        connect(menu->addAction(QStringLiteral("🐑 Clone Widget")), &QAction::triggered, this,
                &BaseWidget::clone_widget);
    menu->addSeparator();

    if (show_audio_menu) {
        add_audio_menu(menu);
    }
    QAction* auto_hide = menu->addAction(QStringLiteral("🔍 Auto-hide Header"));
    auto_hide->setCheckable(true);
    auto_hide->setChecked(auto_hide_header);
    connect(auto_hide, &QAction::triggered, this, &BaseWidget::toggle_auto_hide_header);
    menu->addSeparator();

    QMenu* themes = menu->addMenu(QStringLiteral("🎨 Themes"));
    for (const Theme& theme : available_themes()) {
        const QString name = QLatin1String(theme.name);
        auto* row = new QWidget(themes);
        row->setObjectName(QStringLiteral("theme_row"));
        auto* row_layout = new QHBoxLayout(row);
        row_layout->setContentsMargins(8, 4, 8, 4);
        row_layout->setSpacing(8);
        auto* swatch = new QLabel(row);
        swatch->setFixedSize(20, 20);
        swatch->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid "
                                             "rgba(0,0,0,0.3); border-radius: 3px;")
                                  .arg(QLatin1String(theme.body)));
        auto* label = new QLabel(title_case(name), row);
        label->setStyleSheet(QStringLiteral("font-weight: bold; color: #1f2937;"));
        row_layout->addWidget(swatch);
        row_layout->addWidget(label, 1);
        // The theme whose body the widget wears (a new note is "dark" by name only). The rule
        // names the row alone, or its labels would paint a second box.
        if (name == current_theme && bg_color == QColor(QLatin1String(theme.body))) {
            row->setAttribute(Qt::WA_StyledBackground);
            row->setStyleSheet(QStringLiteral("QWidget#theme_row { background-color: "
                                              "rgba(59,130,246,0.3); border-radius: 4px; }"));
        }
        auto* action = new QWidgetAction(themes);
        action->setDefaultWidget(row);
        action->setText(title_case(name));
        // The name is captured by value, since the loop variable is gone by the time the entry is
        // chosen.
        connect(action, &QAction::triggered, this, [this, name] { apply_theme(name); });
        themes->addAction(action);
    }

    QMenu* opacity = menu->addMenu(QStringLiteral("🌫️ Opacity"));
    auto* row = new QWidget(opacity);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(12, 8, 12, 8);
    const int current = static_cast<int>(windowOpacity() * 100);
    auto* label = new QLabel(QStringLiteral("Opacity: %1%").arg(current), row);
    label->setStyleSheet(QStringLiteral("color: #1f2937; font-size: 11px;"));
    auto* slider = new QSlider(Qt::Horizontal, row);
    slider->setObjectName(QStringLiteral("opacity_slider"));
    slider->setRange(10, 100);
    // Set before valueChanged is connected, so that opening the menu neither changes the opacity
    // nor starts a save.
    slider->setValue(current);
    slider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { background: #2a3a4a; height: 4px; border-radius: 2px; }"
        "QSlider::handle:horizontal { background: #3b82f6; width: 12px; height: 12px; "
        "border-radius: 6px; margin: -4px 0; }"));
    // Runs at each step of the slider, so the window follows the drag. The label may be captured
    // as a plain pointer because it and the slider belong to the same row and go away together.
    connect(slider, &QSlider::valueChanged, this, [this, label](int value) {
        set_opacity(value);
        label->setText(QStringLiteral("Opacity: %1%").arg(value));
    });
    row_layout->addWidget(label);
    row_layout->addWidget(slider);
    auto* opacity_action = new QWidgetAction(opacity);
    opacity_action->setDefaultWidget(row);
    opacity->addAction(opacity_action);

    if (show_size_menu) {
        QMenu* sizes = menu->addMenu(QStringLiteral("📐 Size Presets"));
        const std::pair<const char*, QSize> presets[] = {{"Small (300x200)", {300, 200}},
                                                         {"Medium (400x300)", {400, 300}},
                                                         {"Large (500x400)", {500, 400}}};
        // The capture copies size under its own name: the preset array is local to this method,
        // while the lambda runs after it has returned.
        for (const auto& [text, size] : presets)
            connect(sizes->addAction(QString::fromLatin1(text)), &QAction::triggered, this,
                    [this, size = size] { resize(size); });
    }
    QMenu* position = menu->addMenu(QStringLiteral("📍 Position"));
    connect(position->addAction(QStringLiteral("Center Screen")), &QAction::triggered, this,
            &BaseWidget::center_on_screen);
    connect(position->addAction(QStringLiteral("Top Left")), &QAction::triggered, this,
            &BaseWidget::move_to_top_left);
    connect(position->addAction(QStringLiteral("Top Right")), &QAction::triggered, this,
            &BaseWidget::move_to_top_right);
    connect(position->addAction(QStringLiteral("Bottom Left")), &QAction::triggered, this,
            &BaseWidget::move_to_bottom_left);
    connect(position->addAction(QStringLiteral("Bottom Right")), &QAction::triggered, this,
            &BaseWidget::move_to_bottom_right);
    menu->addSeparator();

    add_specific_actions(menu);
    if (main_app) {
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("📦 Move to another template")), &QAction::triggered,
                this, &BaseWidget::move_to_template_dialog);
    }
    const QString cls = class_name();
    if (is_postit || cls == QLatin1String("PostItWidget") || cls == QLatin1String("TodoWidget")) {
        QMenu* share = menu->addMenu(QStringLiteral("📤 Share"));
        connect(share->addAction(QStringLiteral("Share this Widget...")), &QAction::triggered, this,
                &BaseWidget::open_share_dialog);
        connect(share->addAction(QStringLiteral("Manage Sharing...")), &QAction::triggered, this,
                &BaseWidget::open_sharing_center);
    }
    menu->addSeparator();
    QMenu* advanced = menu->addMenu(QStringLiteral("⚡ Advanced"));
    advanced->addAction(QStringLiteral("💾 Export Data"));
    advanced->addAction(QStringLiteral("📥 Import Data"));
    menu->addSeparator();
    add_base_menu_options(menu);
    return menu;
}

// Used by both menus: the settings menu adds it only while show_audio_menu is set, the right-click
// menu always.
void BaseWidget::add_audio_menu(QMenu* menu) {
    QMenu* audio = menu->addMenu(QStringLiteral("🔊 Audio"));
    connect(audio->addAction(QStringLiteral("📢 Read Aloud")), &QAction::triggered, this,
            &BaseWidget::read_aloud);
    connect(audio->addAction(QStringLiteral("🎤 Voice Dictation")), &QAction::triggered, this,
            &BaseWidget::start_dictation);
    audio->addSeparator();
    connect(audio->addAction(QStringLiteral("⏹️ Stop Audio")), &QAction::triggered, this,
            &BaseWidget::stop_audio);
}

void BaseWidget::add_base_menu_options(QMenu* menu) {
    QAction* on_top = menu->addAction(QStringLiteral("Always visible"));
    on_top->setCheckable(true);
    on_top->setChecked(is_always_on_top);
    connect(on_top, &QAction::triggered, this, &BaseWidget::toggle_always_on_top);
}

void BaseWidget::add_specific_actions(QMenu* menu) {
    // The entry's lambda uses text_edit without a check, so it is offered only when there is one.
    if (!is_postit || !text_edit)
        return;
    connect(menu->addAction(QStringLiteral("🗑️ Clear text")), &QAction::triggered, this,
            [this] { text_edit->clear(); });
}

// Both hooks are empty here. build_context_menu calls this one before the colour entry and the
// next one right after it, which fixes where added entries appear.
void BaseWidget::add_context_menu_entries(QMenu*) {}
void BaseWidget::add_context_menu_entries_after_color(QMenu*) {}

QString BaseWidget::menu_style() {
    return QString::fromLatin1(kMenuStyle);
}

void BaseWidget::popup_menu(QMenu* menu, const QPoint& global_pos) {
    // Non-blocking, so that no nested event loop runs while the menu is open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    make_rounded_menus(menu);
    // aboutToHide comes whether an entry was chosen or the menu dismissed, so the flag is cleared
    // in both cases, 800 ms later.
    connect(menu, &QMenu::aboutToHide, this, &BaseWidget::clear_context_menu_flag_later);
    menu->popup(global_pos);
}

void BaseWidget::show_enhanced_menu() {
    QMenu* menu = build_enhanced_menu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    make_rounded_menus(menu);
    // Opens right under the settings button, with the corner turned into screen coordinates
    // because popup() expects those.
    menu->popup(settings_btn_->mapToGlobal(settings_btn_->rect().bottomLeft()));
}

QMenu* BaseWidget::build_context_menu() {
    auto* menu = new QMenu(this);
    menu->setStyleSheet(QString::fromLatin1(kMenuStyle));
    add_context_menu_entries(menu);
    connect(menu->addAction(QStringLiteral("🎨 Post-it Color")), &QAction::triggered, this,
            &BaseWidget::change_color);
    add_context_menu_entries_after_color(menu);
    menu->addSeparator();
    add_audio_menu(menu);
    menu->addSeparator();
    // Closes the window only: the record stays and the widget returns with its template.
    connect(menu->addAction(QStringLiteral("❌ Close")), &QAction::triggered, this,
            [this] { close(); });
    return menu;
}

void BaseWidget::show_postit_context_menu(const QPoint& global_pos) {
    open_widget_menu(build_context_menu(), global_pos);
}

void BaseWidget::open_widget_menu(QMenu* menu, const QPoint& global_pos) {
    context_menu_active_ = true;
    // A timer still running from a menu just closed would otherwise clear the flag while this menu
    // is open.
    context_flag_timer_->stop();
    popup_menu(menu, global_pos);
}

void BaseWidget::clear_context_menu_flag_later() {
    context_flag_timer_->start();
}

// True tells eventFilter that the press is used up and goes no further; false lets the text area
// have its own right click.
bool BaseWidget::handle_right_press(QObject* watched, QEvent* event) {
    if (text_edit && (watched == text_edit || watched == text_edit->viewport()))
        return false;
    auto* me = static_cast<QMouseEvent*>(event);
    const qint64 now = app_clock().now_us() / 1000;
    // The clock gives microseconds, hence the division above. The time is noted even for a press
    // that is swallowed, so a rapid series stays swallowed: of presses at 0, 80 and 160 ms only
    // the first counts.
    const bool too_soon = now - last_right_press_ms_ < 100;
    last_right_press_ms_ = now;
    if (too_soon || context_menu_active_)
        return true;
    context_menu_active_ = true;
    if (is_postit)
        show_postit_context_menu(me->globalPosition().toPoint());
    else
        context_flag_timer_->start();
    return true;
}

bool BaseWidget::handle_context_menu_request(QContextMenuEvent* event) {
    // Covers the request that follows a right press already answered with a menu, and the time an
    // image's own menu is showing. A request that comes without a press, as from the keyboard,
    // passes and opens the menu.
    if (context_menu_active_ || image_menu_showing)
        return true;
    show_postit_context_menu(event->globalPos());
    return true;
}

bool BaseWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && (event->type() == QEvent::ZOrderChange ||
                            event->type() == QEvent::Show ||
                            event->type() == QEvent::WindowActivate)) {
        // One counter for all widgets, so comparing two stamps tells which came to the front
        // later: A shown gets 1, B shown gets 2, and A activated afterwards gets 3.
        static quint64 fronts = 0;
        stacking_stamp_ = ++fronts;
        if (event->type() == QEvent::WindowActivate)
            setup_window_keys();
    }
    // A drag ends here, before the window's own release handler, wherever the release lands.
    if (event->type() == QEvent::MouseButtonRelease && dragging)
        finish_drag();
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton &&
        (watched == this || (share_badge_ && watched == share_badge_)))
        return handle_right_press(watched, event);
    // Stands after the end of the drag, because returning true keeps the release from the label: a
    // drag released over the badge is finished first, and then the popup opens.
    if (event->type() == QEvent::MouseButtonRelease && share_badge_ && watched == share_badge_) {
        show_share_popup();
        return true;
    }
    if (event->type() == QEvent::ContextMenu && watched == this)
        return handle_context_menu_request(static_cast<QContextMenuEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

