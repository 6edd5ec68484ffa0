/*
 * Shows the memory game in a desktop widget: a grid of card buttons, score and time labels, and
 * lists for grid size and card kind. The rules live in memory::Game, and this class turns clicks
 * into calls on it and redraws the cards from its answers. A second accepted card starts a timer
 * that leads to compare_cards, and the last match starts another that leads to announce_win. A new
 * game stops both before it deals, so that nothing pending reaches the new deck. Button number,
 * position in the deck and index in cards_ are the same number, so the deck and the buttons must
 * be replaced together.
 */
#include "widgets/games/memory_widget.h"

#include "foundation/clock.h"
#include "foundation/console.h"
#include "platform/prompts.h"
#include "widgets/base/title_line_edit.h"
#include "widgets/base/widget_host.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// How long two turned cards stay visible before they are compared. Further clicks are ignored for
// that time, because the game stays busy until compare runs.
constexpr int kCompareMs = 700;
// Longer than kHopMs, so the last pair's hop can finish before the win message appears.
constexpr int kWinDelayMs = 300;
constexpr int kHopMs = 250;
// The largest grid's window is taller than the common cap.
constexpr QSize kMaximumSize{1000, 1000};

// The base constructor takes its settings as one WidgetInit, so they are gathered here for use in
// the initializer list.
WidgetInit make_init(const QString& title, const QString& color, WidgetHost* host,
                     const std::optional<Record>& data) {
    WidgetInit init;
    init.title = title;
    init.color = color;
    init.main_app = host;
    init.tags = {QStringLiteral("game"), QStringLiteral("memory")};
    init.enable_minimize = true;
    init.initial_data = data;
    return init;
}

const char* const kFaceDown =
    "QPushButton { background-color: #1e293b; color: transparent; border: 2px solid #334155; "
    "border-radius: 8px; }"
    "QPushButton:hover { background-color: #334155; }"
    "QPushButton:pressed { background-color: #475569; }";
const char* const kFaceUp = "QPushButton { background-color: #0ea5e9; color: white; border: 2px "
                            "solid #0284c7; border-radius: 8px; }";
const char* const kMatched =
    "QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #16a34a, stop:1 "
    "#22c55e); color: white; border: 2px solid #16a34a; border-radius: 8px; }";

const char* const kListStyle =
    "QComboBox { background-color: #1e293b; color: #e2e8f0; border: 1px solid #334155; "
    "border-radius: 6px; padding: 4px 8px; }"
    "QComboBox QAbstractItemView { background-color: #1e293b; color: #e2e8f0; "
    "selection-background-color: #0ea5e9; }";

const char* const kRestartStyle =
    "QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #00bbf9, stop:1 "
    "#00f5d4); color: #0f172a; border: none; border-radius: 8px; font-size: 16px; }"
    "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #34d399, "
    "stop:1 #22d3ee); }"
    "QPushButton:pressed { background: #14b8a6; color: white; }";

} // namespace

// The order of steps matters. The timers and the lists must exist before new_game or
// set_widget_data runs, since both use them without a null check. The stored grid size is read
// ahead of the rest of the record because centring the window needs its final width and height.
MemoryWidget::MemoryWidget(const QString& id, const std::optional<QPoint>& position,
                           WidgetHost* host, const QString& title, const QString& color,
                           const std::optional<Record>& data)
    : BaseWidget(make_init(title, color, host, data)) {
    widget_id = id;
    enable_minimize = true;
    // Has to come before the first resize: Qt limits a resize to the maximum size, and the 10x10
    // window is 850 high.
    setMaximumSize(kMaximumSize);
    title_edit()->can_edit = [] { return false; };
    set_header_always_visible(true);
    set_save_callback([this](BaseWidget* widget) { on_save_callback(widget); });
    apply_text_colors();

    tick_timer_ = new QTimer(this);
    tick_timer_->setInterval(1000);
    // The tick only refreshes the label. The time itself is worked out from the clock, so late or
    // missed ticks add no drift.
    connect(tick_timer_, &QTimer::timeout, this, &MemoryWidget::update_time);
    compare_timer_ = new QTimer(this);
    compare_timer_->setSingleShot(true);
    compare_timer_->setInterval(kCompareMs);
    connect(compare_timer_, &QTimer::timeout, this, &MemoryWidget::compare_cards);
    win_timer_ = new QTimer(this);
    win_timer_->setSingleShot(true);
    win_timer_->setInterval(kWinDelayMs);
    connect(win_timer_, &QTimer::timeout, this, &MemoryWidget::announce_win);

    setup_content();
    if (data) {
        const int g = rec::integer(*data, "grid_size", 4);
        grid_size_ = memory::is_valid_grid_size(g) ? g : 4;
    }
    resize(memory::window_size(grid_size_));

    // A position stored in the record wins over the argument, and a coordinate missing from it
    // becomes 100. With neither source the window is centred in the primary screen's available
    // area.
    std::optional<QPoint> place = position;
    if (data && rec::has(*data, "position") && (*data)["position"].is_object())
        place = QPoint(rec::integer((*data)["position"], "x", 100),
                       rec::integer((*data)["position"], "y", 100));
    if (place) {
        move(*place);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect a = screen->availableGeometry();
        move(a.x() + (a.width() - width()) / 2, a.y() + (a.height() - height()) / 2);
    }
    // For an object record set_widget_data ends by dealing a game itself, so new_game is called
    // here only when there is no record.
    if (data)
        set_widget_data(*data);
    else
        new_game();
    show();
}

// --- building ---

void MemoryWidget::setup_content() {
    QVBoxLayout* layout = content_layout();
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    QWidget* area = content_area();

    auto* labels = new QHBoxLayout;
    QFont label_font = font();
    label_font.setPointSize(12);
    score_label_ = new QLabel(QStringLiteral("Score: 0"), area);
    time_label_ = new QLabel(QStringLiteral("Time: 0s"), area);
    for (QLabel* label : {score_label_, time_label_}) {
        label->setFont(label_font);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color: #e2e8f0; background: transparent;"));
        labels->addWidget(label);
    }
    layout->addLayout(labels);

    grid_area_ = new QWidget(area);
    grid_ = new QGridLayout(grid_area_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(5);
    // The stretch of 1 gives the card grid the spare height, while the label and control rows keep
    // their own.
    layout->addWidget(grid_area_, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    // No signal of either list is connected. A new choice therefore waits for the restart button,
    // and setting an index from code does not start a game.
    size_list_ = new QComboBox(area);
    // Filled in table order, which is what lets memory::size_index serve as an index into this
    // list.
    for (const memory::SizeEntry& entry : memory::size_table())
        size_list_->addItem(QString::fromUtf8(entry.label));
    kind_list_ = new QComboBox(area);
    // The order must follow CardKind, letters at 0 and emojis at 1, because the enum value is used
    // directly as the list index.
    kind_list_->addItems({QStringLiteral("Letters"), QStringLiteral("Emojis")});
    for (QComboBox* list : {size_list_, kind_list_})
        list->setStyleSheet(QString::fromLatin1(kListStyle));
    restart_btn_ = new QPushButton(QStringLiteral("🔄"), area);
    restart_btn_->setFixedSize(36, 36);
    restart_btn_->setToolTip(QStringLiteral("Restart Game"));
    restart_btn_->setCursor(Qt::PointingHandCursor);
    restart_btn_->setStyleSheet(QString::fromLatin1(kRestartStyle));
    auto* shadow = new QGraphicsDropShadowEffect(restart_btn_);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(0, 0, 0, 160));
    shadow->setOffset(0, 2);
    restart_btn_->setGraphicsEffect(shadow);
    connect(restart_btn_, &QPushButton::clicked, this, &MemoryWidget::restart_from_lists);
    bottom->addWidget(size_list_, 1);
    bottom->addWidget(kind_list_, 1);
    bottom->addWidget(restart_btn_);
    layout->addLayout(bottom);
}

// The base colours go on first, so the white title and header buttons set here replace whatever it
// gave them.
void MemoryWidget::apply_text_colors() {
    BaseWidget::apply_text_colors();
    title_edit()->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: "
                                               "none; color: white; font-weight: bold; "
                                               "font-size: 14px; }"));
    const QString style = QStringLiteral(
        "QPushButton { background: transparent; border: none; color: white; font-weight: bold; }"
        "QPushButton:hover { background: rgba(255,255,255,0.2); border-radius: 4px; }");
    settings_button()->setStyleSheet(style);
    close_button()->setStyleSheet(style);
}

// Replaces every button with a face-down one for the current grid size. Deleting a button also
// takes it out of the layout and destroys its running animation, which is its child. Card clicks
// do not lead here directly, so no button is deleted inside its own click handler.
void MemoryWidget::rebuild_cards() {
    for (QPushButton* card : cards_)
        delete card;
    cards_.clear();
    QFont card_font = font();
    card_font.setPointSize(memory::card_point_size(grid_size_));
    // The emoji family comes first and the widget's own font stays as the fallback.
    if (card_kind_ == memory::CardKind::emojis)
        card_font.setFamilies({QStringLiteral("Noto Color Emoji"), card_font.family()});
    const int g = grid_size_;
    for (int k = 0; k < g * g; ++k) {
        auto* card = new QPushButton(grid_area_);
        card->setMinimumSize(30, 30);
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        card->setFont(card_font);
        card->setStyleSheet(QString::fromLatin1(kFaceDown));
        // k is captured by value, so each button keeps its own deck position after the loop moves
        // on.
        connect(card, &QPushButton::clicked, this, [this, k] { turn_card(k); });
        // Cards fill the grid row by row: with g = 4, card 7 goes to row 1, column 3.
        grid_->addWidget(card, k / g, k % g);
        cards_.push_back(card);
    }
    // Runs to 10, the largest grid, whatever the current size. The layout remembers stretch
    // factors, so after a change from 10x10 to 4x4 rows and columns 4 to 9 must go back to 0 or
    // they would still claim space.
    for (int i = 0; i < 10; ++i) {
        grid_->setRowStretch(i, i < g ? 1 : 0);
        grid_->setColumnStretch(i, i < g ? 1 : 0);
    }
}

// --- the record ---

Record MemoryWidget::get_widget_data() {
    Record r = BaseWidget::get_widget_data();
    r["type"] = "memory";
    r["grid_size"] = grid_size_;
    r["score"] = game_.score();
    r["game_active"] = active_;
    r["elapsed_time"] = active_ ? elapsed_seconds() : 0;
    r["card_type"] = static_cast<int>(card_kind_);
    return r;
}

// Applies a record and deals a fresh game. A missing grid size or card kind leaves the current one
// in place, and a record that is not an object goes to the base alone, with no new deal.
void MemoryWidget::set_widget_data(const Record& data) {
    if (!data.is_object()) {
        BaseWidget::set_widget_data(data);
        return;
    }
    if (rec::has(data, "grid_size")) {
        const int g = rec::integer(data, "grid_size", 4);
        if (!memory::is_valid_grid_size(g))
            console(QStringLiteral("⚠️ Tamaño de tablero no válido, se usa 4x4"));
        grid_size_ = memory::is_valid_grid_size(g) ? g : 4;
        // Keeps the list in step with the restored grid; otherwise the next press of the restart
        // button would go back to the size the list still showed.
        size_list_->setCurrentIndex(memory::size_index(grid_size_));
    }
    BaseWidget::set_widget_data(data);
    // Follows the base call so that the grid's window size has the last word over any size set
    // there.
    resize(memory::window_size(grid_size_));
    if (rec::has(data, "card_type")) {
        const int kind = rec::integer(data, "card_type", 0);
        // Any value other than 1 counts as letters, so an unknown kind still gives a playable
        // deck.
        card_kind_ = kind == 1 ? memory::CardKind::emojis : memory::CardKind::letters;
        kind_list_->setCurrentIndex(static_cast<int>(card_kind_));
    }
    apply_text_colors();
    new_game(); // the stored score and time are not restored
}

// Does nothing without a host, without an id to store under, or when called for another widget.
void MemoryWidget::on_save_callback(BaseWidget* widget) {
    if (!main_app || widget_id.isEmpty() || widget != this)
        return;
    main_app->update_widget_data(widget_id, get_widget_data());
}

// --- the game ---

void MemoryWidget::restart_from_lists() {
    grid_size_ = memory::grid_from_label(size_list_->currentText());
    card_kind_ =
        kind_list_->currentIndex() == 1 ? memory::CardKind::emojis : memory::CardKind::letters;
    resize(memory::window_size(grid_size_));
    keep_on_screen();
    new_game();
    // The save runs a moment later from the event loop. With this as the context object, Qt drops
    // the call if the widget is destroyed first.
    QTimer::singleShot(100, this, [this] { on_save_callback(this); });
}

// A larger grid grows the window from its top-left corner; it moves back onto the screen.
void MemoryWidget::keep_on_screen() {
    QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!on)
        return;
    const QRect a = on->availableGeometry();
    // QRect::right() is the last column inside the area, hence the + 1. On an area from 0 to 1919
    // a 700 wide window may start at 1220 at most. The inner std::max covers a window larger than
    // the area: std::clamp needs its upper bound not below its lower one, and the window then sits
    // at the left or top edge.
    const int x = std::clamp(pos().x(), a.left(), std::max(a.left(), a.right() + 1 - width()));
    const int y = std::clamp(pos().y(), a.top(), std::max(a.top(), a.bottom() + 1 - height()));
    if (QPoint(x, y) != pos())
        move(x, y);
}

// Starts a round with the current grid size and card kind. The two single-shot timers stop first,
// since a comparison left from the old round would otherwise cut short a turn in the new one.
void MemoryWidget::new_game() {
    compare_timer_->stop();
    win_timer_->stop();
    score_label_->setText(QStringLiteral("Score: 0"));
    time_label_->setText(QStringLiteral("Time: 0s"));
    start_us_ = app_clock().now_us();
    active_ = true;
    tick_timer_->start();
    game_.start(memory::deal(grid_size_, card_kind_, rng_));
    rebuild_cards();
}

// The game decides whether a click counts, and an ignored one changes nothing on screen. The
// second card of a turn starts the wait before compare_cards.
void MemoryWidget::turn_card(int index) {
    const memory::Game::Turn turn = game_.turn_card(index);
    if (turn == memory::Game::Turn::ignored)
        return;
    show_card(index, Look::face_up);
    if (turn == memory::Game::Turn::second)
        compare_timer_->start();
}

void MemoryWidget::compare_cards() {
    if (game_.turned().size() != 2)
        return;
    // Both positions are copied before compare, which clears the turned list even when the cards
    // do not match.
    const int a = game_.turned()[0];
    const int b = game_.turned()[1];
    if (game_.compare()) {
        show_card(a, Look::matched);
        show_card(b, Look::matched);
        score_label_->setText(QStringLiteral("Score: %1").arg(game_.score()));
        if (game_.all_matched())
            win_timer_->start();
    } else {
        show_card(a, Look::face_down);
        show_card(b, Look::face_down);
    }
}

void MemoryWidget::announce_win() {
    // A new game since the last pair leaves nothing to announce.
    if (!active_ || !game_.all_matched())
        return;
    const int seconds = elapsed_seconds();
    // The round is closed before the message opens, so the clock label no longer ticks and a
    // repeated call returns at the check above.
    active_ = false;
    tick_timer_->stop();
    const QString g = QString::number(grid_size_);
    prompts().information(
        this, QStringLiteral("🎉 You Won!"),
        QStringLiteral("You found all pairs!\n\nSize: ") + g + QLatin1Char('x') + g +
            QStringLiteral("\nFinal Score: %1\nTime: %2s").arg(game_.score()).arg(seconds));
}

// The clock counts microseconds and the division drops the fraction, so 2,999,999 still reads as 2
// seconds.
int MemoryWidget::elapsed_seconds() const {
    return static_cast<int>((app_clock().now_us() - start_us_) / 1000000);
}

// Stops refreshing as soon as the last pair is matched, although the round stays active until
// announce_win runs.
void MemoryWidget::update_time() {
    if (!active_ || game_.all_matched())
        return;
    time_label_->setText(QStringLiteral("Time: %1s").arg(elapsed_seconds()));
}

// Sets a card's text and style for its new state, then makes it hop. The index must be a valid
// card number; callers pass only positions that the game has accepted.
void MemoryWidget::show_card(int index, Look look) {
    QPushButton* card = cards_.at(size_t(index));
    switch (look) {
    case Look::face_down:
        // The symbol is removed from a hidden card, not just painted transparent.
        card->setText(QString());
        card->setStyleSheet(QString::fromLatin1(kFaceDown));
        break;
    case Look::face_up:
        card->setText(game_.symbols().at(index));
        card->setStyleSheet(QString::fromLatin1(kFaceUp));
        break;
    case Look::matched:
        card->setText(game_.symbols().at(index));
        card->setStyleSheet(QString::fromLatin1(kMatched));
        break;
    }
    animate_card(card);
}

// Moves the card 8 pixels up and back over its laid-out place. The start and end rectangles are
// the same, so the end value of a running hop tells where the card belongs.
void MemoryWidget::animate_card(QPushButton* card) {
    // A hop still running ends where it started before the next one begins.
    for (auto* running : card->findChildren<QPropertyAnimation*>()) {
        // A stopped hop is deleted later by the event loop, so it can still turn up among the
        // children and is passed over.
        if (running->state() != QAbstractAnimation::Running)
            continue;
        const QRect home = running->endValue().toRect();
        running->stop(); // deletes itself
        // Without this the new hop would take a mid-air position as its home and leave the card
        // displaced.
        card->setGeometry(home);
    }
    const QRect home = card->geometry();
    auto* hop = new QPropertyAnimation(card, "geometry", card);
    hop->setDuration(kHopMs);
    hop->setStartValue(home);
    hop->setKeyValueAt(0.5, home.translated(0, -8));
    hop->setEndValue(home);
    hop->setEasingCurve(QEasingCurve::OutBack);
    hop->start(QAbstractAnimation::DeleteWhenStopped);
}

// matched() holds cards, not pairs, so the counts are halved: on a 4x4 grid 6 matched cards mean 3
// pairs found and (16 - 6) / 2 = 5 remaining.
void MemoryWidget::show_statistics() {
    const int cards = game_.card_count();
    const int matched = int(game_.matched().size());
    const QString g = QString::number(grid_size_);
    const QStringList lines = {QStringLiteral("Game Statistics:"),
                               QString(),
                               QStringLiteral("Score: %1").arg(game_.score()),
                               QStringLiteral("Time: %1s").arg(active_ ? elapsed_seconds() : 0),
                               QStringLiteral("Grid Size: ") + g + QLatin1Char('x') + g,
                               QStringLiteral("Pairs Found: %1").arg(matched / 2),
                               QStringLiteral("Pairs Remaining: %1").arg((cards - matched) / 2)};
    prompts().information(this, QStringLiteral("Game Statistics"), lines.join(QLatin1Char('\n')));
}

// --- menu and closing ---

QMenu* MemoryWidget::build_game_menu() {
    auto* menu = new QMenu(this);
    menu->setStyleSheet(menu_style());
    QAction* pin = menu->addAction(QStringLiteral("📌 Pin Widget"));
    pin->setCheckable(true);
    // Set before the connection is made, because setChecked emits toggled and would otherwise call
    // toggle_pin while the menu is being built. The auto-hide entry uses triggered, which
    // setChecked does not emit.
    pin->setChecked(is_pinned);
    connect(pin, &QAction::toggled, this, &BaseWidget::toggle_pin);
    menu->addSeparator();
    QAction* auto_hide = menu->addAction(QStringLiteral("🔍 Auto-hide Header"));
    auto_hide->setCheckable(true);
    auto_hide->setChecked(auto_hide_header);
    connect(auto_hide, &QAction::triggered, this, &BaseWidget::toggle_auto_hide_header);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("📊 Game Statistics")), &QAction::triggered, this,
            &MemoryWidget::show_statistics);
    // Goes straight to new_game, so it keeps the current size and kind and disregards unapplied
    // choices in the lists.
    connect(menu->addAction(QStringLiteral("🔄 Restart Game")), &QAction::triggered, this,
            &MemoryWidget::new_game);
    menu->addSeparator();
    add_base_menu_options(menu);
    connect(menu->addAction(QStringLiteral("Close")), &QAction::triggered, this,
            &BaseWidget::close_widget);
    return menu;
}

// popup returns at once, so the menu must outlive this call; it deletes itself on closing and old
// menus do not pile up under the widget.
void MemoryWidget::show_enhanced_menu() {
    QMenu* menu = build_game_menu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(settings_button()->mapToGlobal(settings_button()->rect().bottomLeft()));
}

void MemoryWidget::stop_timers() {
    tick_timer_->stop();
    compare_timer_->stop();
    win_timer_->stop();
}

// Timers stop before the base handles the close, so no comparison or win message comes up
// afterwards from a timer already running.
void MemoryWidget::closeEvent(QCloseEvent* event) {
    stop_timers();
    BaseWidget::closeEvent(event);
}
