/*
 * Plays tic-tac-toe in a desktop widget, for two people or for one against the computer. A click
 * goes through cell_clicked to place_mark, which writes the mark, asks the ttt rules for the
 * result, and then either passes the turn or calls end_game. When "O" is due in computer mode, a
 * one-shot timer calls cpu_move, which ends in the same place_mark. The board, the current player
 * and the game-over flag are the shared state; refresh_board and update_status copy them to the
 * buttons and the label and must follow each change. Saved records come back through
 * set_widget_data, which rebuilds the turn from the board.
 */
#include "widgets/games/tictactoe_widget.h"

#include "foundation/console.h"
#include "platform/prompts.h"
#include "widgets/base/title_line_edit.h"
#include "widgets/base/widget_host.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The pause runs on a timer, so the event loop can paint the person's mark and the "CPU..." label
// before the answer arrives.
constexpr int kCpuDelayMs = 300;

// The base constructor takes its settings as one value, before this widget's own members exist, so
// this is a free function that touches no widget state.
WidgetInit make_init(const QString& title, const QString& color, WidgetHost* host,
                     const std::optional<Record>& data) {
    WidgetInit init;
    init.title = title;
    init.color = color;
    init.main_app = host;
    init.tags = {QStringLiteral("game"), QStringLiteral("tic-tac-toe")};
    init.enable_minimize = true;
    init.initial_data = data;
    return init;
}

// kDark and kLight fill these fields by position. Since all are plain strings, a field moved or
// added here without the same change in both tables would compile and style the wrong part.
struct Look {
    const char* body;
    const char* title;
    const char* text;
    const char* cell;
    const char* list;
    const char* new_game;
    const char* status;
};

const Look kDark = {
    "#0f1720",
    "#ffffff",
    "#e6eef8",
    "QPushButton { background-color: #121213; color: white; border: 2px solid #3a3a3c; "
    "border-radius: 4px; }"
    "QPushButton:hover { background-color: #2a2a2c; }"
    "QPushButton:pressed { background-color: #3a3a3c; }"
    "QPushButton:disabled { background-color: #1a1a1c; color: #666; }",
    "QComboBox { background-color: #333; color: white; font-size: 11px; border: 1px solid #555; "
    "border-radius: 4px; padding: 2px 4px; min-width: 60px; max-width: 80px; }"
    "QComboBox QAbstractItemView { background-color: #444; color: white; "
    "selection-background-color: #666; }",
    "QPushButton { background-color: #818384; color: white; font-weight: bold; border-radius: "
    "6px; border: none; }"
    "QPushButton:hover { background-color: #939495; }"
    "QPushButton:pressed { background-color: #666; }",
    "QLabel { color: white; font-weight: bold; font-size: 12px; background: transparent; }"};

const Look kLight = {
    "#f8f9fa",
    "#1f2937",
    "#1f2937",
    "QPushButton { background-color: #ffffff; color: black; border: 2px solid #cccccc; "
    "border-radius: 4px; }"
    "QPushButton:hover { background-color: #f5f5f5; }"
    "QPushButton:pressed { background-color: #e6e6e6; }"
    "QPushButton:disabled { background-color: #f0f0f0; color: #999999; }",
    "QComboBox { background-color: #ffffff; color: black; font-size: 11px; border: 1px solid "
    "#cccccc; border-radius: 4px; padding: 2px 4px; min-width: 60px; max-width: 80px; }"
    "QComboBox QAbstractItemView { background-color: white; color: black; "
    "selection-background-color: #4a90e2; selection-color: white; }",
    "QPushButton { background-color: #4a90e2; color: white; font-weight: bold; border-radius: "
    "6px; border: none; }"
    "QPushButton:hover { background-color: #5a9ae2; }"
    "QPushButton:pressed { background-color: #3a7bc8; }",
    "QLabel { color: black; font-weight: bold; font-size: 12px; background: transparent; }"};

// Any value but "X" gives "X", so the result is a valid mark whatever comes in.
QString other(const QString& player) {
    return player == QLatin1String("X") ? QStringLiteral("O") : QStringLiteral("X");
}

} // namespace

// The order of steps matters: the timer and the controls must exist before apply_game_look styles
// them and before set_widget_data stops the timer and fills the lists and cells. The size is set
// before the placement, because centring reads width() and height().
TicTacToeWidget::TicTacToeWidget(const QString& id, const std::optional<QPoint>& position,
                                 WidgetHost* host, const QString& title, const QString& color,
                                 const std::optional<Record>& data)
    : BaseWidget(make_init(title, color, host, data)) {
    widget_id = id;
    enable_minimize = true;
    title_edit()->can_edit = [] { return false; };
    set_header_always_visible(true);
    set_save_callback([this](BaseWidget* widget) { on_save_callback(widget); });

    cpu_timer_ = new QTimer(this);
    cpu_timer_->setSingleShot(true);
    cpu_timer_->setInterval(kCpuDelayMs);
    connect(cpu_timer_, &QTimer::timeout, this, &TicTacToeWidget::cpu_move);

    setup_content();
    apply_game_look();
    resize(200, 300);

    // A position in the record wins over the argument, and a missing coordinate falls back to 100.
    std::optional<QPoint> place = position;
    if (data && rec::has(*data, "position") && (*data)["position"].is_object())
        place = QPoint(rec::integer((*data)["position"], "x", 100),
                       rec::integer((*data)["position"], "y", 100));
    if (place) {
        move(*place);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect a = screen->availableGeometry();
        // The area's own origin is added because it need not be 0, for instance beside a taskbar
        // on the left. With a free width of 1920 and a widget 200 wide, x is the origin plus 860.
        move(a.x() + (a.width() - width()) / 2, a.y() + (a.height() - height()) / 2);
    }
    if (data)
        set_widget_data(*data);
    // Needed when there is no record: set_widget_data has not run then, and the buttons and the
    // label still have to be matched to the empty board.
    refresh_board();
    update_status();
    show();
}

// --- building ---

void TicTacToeWidget::setup_content() {
    // Both lists are filled before their signals are connected. Adding items to an empty combo box
    // selects the first one and emits currentIndexChanged, which would otherwise reach new_game
    // while the cells and the status label are still missing.
    QVBoxLayout* layout = content_layout();
    layout->setContentsMargins(8, 15, 8, 8);
    layout->setSpacing(6);
    QWidget* area = content_area();

    auto* lists = new QHBoxLayout;
    mode_list_ = new QComboBox(area);
    // The order of the entries must match the enum values, since the handlers below and
    // set_widget_data convert between list index and enum directly.
    mode_list_->addItems({ttt::mode_name(ttt::Mode::pvp), ttt::mode_name(ttt::Mode::pvcpu)});
    level_list_ = new QComboBox(area);
    level_list_->addItems({ttt::level_name(ttt::Level::basic), ttt::level_name(ttt::Level::medium),
                           ttt::level_name(ttt::Level::hard)});
    lists->addWidget(mode_list_);
    lists->addWidget(level_list_);
    layout->addLayout(lists);
    connect(mode_list_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A change of mode or level drops the game in progress, so no board is carried over from
        // one kind of opponent to another.
        mode_ = index == 1 ? ttt::Mode::pvcpu : ttt::Mode::pvp;
        new_game();
        deferred_save();
    });
    connect(level_list_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1, which a combo box reports when nothing is selected, becomes 0 and so the
        // basic level.
        level_ = static_cast<ttt::Level>(std::clamp(index, 0, 2));
        new_game();
    });

    auto* board = new QWidget(area);
    // Three buttons of 50 and two gaps of 2 take 154 pixels, which leaves 8 to spare. Larger cells
    // need a larger height here.
    board->setFixedHeight(162);
    auto* grid = new QGridLayout(board);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    QFont mark_font(QStringLiteral("Arial"), 20);
    mark_font.setBold(true);
    for (int i = 0; i < 9; ++i) {
        auto* b = new QPushButton(board);
        b->setFixedSize(50, 50);
        b->setFont(mark_font);
        // The index is captured by value, so each button keeps its own cell number after the loop
        // has moved on.
        connect(b, &QPushButton::clicked, this, [this, i] { cell_clicked(i); });
        // Cell 5 lands in row 1, column 2, the same row-by-row numbering that the line table in
        // the rules relies on.
        grid->addWidget(b, i / 3, i % 3);
        cells_[i] = b;
    }
    layout->addWidget(board, 0, Qt::AlignHCenter);
    layout->addSpacing(4);

    auto* bottom = new QHBoxLayout;
    status_label_ = new QLabel(QStringLiteral("Turn: X"), area);
    new_game_btn_ = new QPushButton(QStringLiteral("New Game"), area);
    new_game_btn_->setFixedHeight(32);
    new_game_btn_->setMinimumWidth(80);
    QFont button_font(QStringLiteral("Arial"), 11);
    button_font.setBold(true);
    new_game_btn_->setFont(button_font);
    connect(new_game_btn_, &QPushButton::clicked, this, &TicTacToeWidget::new_game);
    bottom->addWidget(status_label_);
    bottom->addStretch();
    bottom->addWidget(new_game_btn_);
    layout->addLayout(bottom);
}

// The colour fields are set before apply_text_colors is called, because that method builds its
// style sheets from title_color. The cells, lists, button and label must already exist.
void TicTacToeWidget::apply_game_look() {
    const Look& look = dark_look_ ? kDark : kLight;
    bg_color = QColor(QLatin1String(look.body));
    title_color = QLatin1String(look.title);
    text_color = QLatin1String(look.text);
    for (QPushButton* b : cells_)
        b->setStyleSheet(QLatin1String(look.cell));
    mode_list_->setStyleSheet(QLatin1String(look.list));
    level_list_->setStyleSheet(QLatin1String(look.list));
    new_game_btn_->setStyleSheet(QLatin1String(look.new_game));
    status_label_->setStyleSheet(QLatin1String(look.status));
    apply_text_colors();
    update();
}

void TicTacToeWidget::apply_text_colors() {
    // The base goes first, so that the style sheets set below are the ones left in force on the
    // title and the header buttons.
    BaseWidget::apply_text_colors();
    title_edit()->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: "
                                               "none; color: %1; font-weight: bold; font-size: "
                                               "13px; }")
                                    .arg(title_color));
    // White buttons vanish on the light look: there they take the title's colour.
    const QString fg = dark_look_ ? QStringLiteral("rgba(255,255,255,0.7)") : title_color;
    const QString style =
        QStringLiteral("QPushButton { background: transparent; border: none; color: %1; "
                       "font-weight: bold; }"
                       "QPushButton:hover { background: rgba(255,255,255,0.1); color: white; "
                       "border-radius: 4px; }")
            .arg(fg);
    settings_button()->setStyleSheet(style);
    close_button()->setStyleSheet(style);
}

// --- the record ---

Record TicTacToeWidget::get_widget_data() {
    // The base fills the common fields and the game adds its own. The board is stored as nine
    // strings in cell order, and mode and level as their enum numbers. current_player and
    // game_over are written too, but loading works them out from the board instead.
    Record r = BaseWidget::get_widget_data();
    r["type"] = "tictactoe";
    r["current_player"] = rec::s(current_player_);
    Record cells = Record::array();
    for (const QString& c : board_)
        cells.push_back(rec::s(c));
    r["board"] = cells;
    r["game_over"] = game_over_;
    r["game_mode"] = static_cast<int>(mode_);
    r["cpu_difficulty"] = static_cast<int>(level_);
    return r;
}

void TicTacToeWidget::set_widget_data(const Record& data) {
    BaseWidget::set_widget_data(data);
    if (!data.is_object())
        return;
    // A computer move still waiting belongs to the board that is about to be replaced.
    cpu_timer_->stop();
    // The lists change without their signals: loading a game does not start a new one.
    const int mode = rec::integer(data, "game_mode", 0);
    const int level = rec::integer(data, "cpu_difficulty", 0);
    mode_ = mode == 1 ? ttt::Mode::pvcpu : ttt::Mode::pvp;
    // The range is checked before the cast, so a stored level of 7 becomes basic and not an enum
    // value without a name.
    level_ = level >= 0 && level <= 2 ? static_cast<ttt::Level>(level) : ttt::Level::basic;
    {
        const QSignalBlocker block_mode(mode_list_);
        const QSignalBlocker block_level(level_list_);
        mode_list_->setCurrentIndex(static_cast<int>(mode_));
        level_list_->setCurrentIndex(static_cast<int>(level_));
    }
    if (const auto position = ttt::position_from_record(data)) {
        board_ = position->board;
        current_player_ = position->current_player;
        game_over_ = position->game_over;
    } else {
        // A record with no board at all is simply a new game; the message is kept for a board that
        // is present but was refused.
        if (rec::has(data, "board"))
            console(QStringLiteral("⚠️ Tablero no válido en el registro: partida nueva"));
        board_ = {};
        current_player_ = QStringLiteral("X");
        game_over_ = false;
    }
    refresh_board();
    update_status();
    // A game saved while the computer was due goes on by itself: one "X" and no "O" in computer
    // mode makes it the turn of "O" and starts the timer.
    schedule_cpu_if_due();
}

// The save goes ahead only with a host, an id to file the record under, and this very widget as
// the one being saved.
void TicTacToeWidget::on_save_callback(BaseWidget* widget) {
    if (!main_app || widget_id.isEmpty() || widget != this)
        return;
    main_app->update_widget_data(widget_id, get_widget_data());
}

// --- the game ---

void TicTacToeWidget::cell_clicked(int index) {
    // The range test stands before board_[index], so a bad index is turned away before it is used.
    if (index < 0 || index > 8 || game_over_ || !board_[index].isEmpty())
        return;
    if (mode_ == ttt::Mode::pvcpu && current_player_ == QLatin1String("O"))
        return; // the computer's turn
    place_mark(index);
    // Checked after place_mark because the turn may have changed there. If the mark ended the
    // game, or a new one was begun from the prompt, "O" is not due and nothing is started.
    schedule_cpu_if_due();
}

void TicTacToeWidget::schedule_cpu_if_due() {
    // Starting a timer that is already running restarts its wait, so repeated calls still lead to
    // a single move.
    if (!game_over_ && mode_ == ttt::Mode::pvcpu && current_player_ == QLatin1String("O"))
        cpu_timer_->start();
}

void TicTacToeWidget::cpu_move() {
    // The game may have changed since the move was scheduled.
    if (game_over_ || mode_ != ttt::Mode::pvcpu || current_player_ != QLatin1String("O"))
        return;
    // The rules pick a cell for "O", and the guard above makes sure that "O" is also the mark
    // place_mark will write. An index of -1 means that no cell was free.
    const int index = ttt::cpu_move(board_, level_, rng_);
    if (index >= 0)
        place_mark(index);
}

// The caller must have checked that the cell is empty and the game still open; this method
// overwrites without asking.
void TicTacToeWidget::place_mark(int index) {
    board_[index] = current_player_;
    refresh_board();
    const ttt::Result result = ttt::result_of(board_);
    // The turn passes only while the game goes on, so after the last move current_player_ still
    // names whoever made it.
    if (!result.over) {
        current_player_ = other(current_player_);
        update_status();
    }
    deferred_save();
    if (result.over)
        end_game(result);
}

void TicTacToeWidget::end_game(const ttt::Result& result) {
    // Set before the prompts, so that cell_clicked and cpu_move refuse further marks if events are
    // handled while a prompt is open.
    game_over_ = true;
    refresh_board();
    update_status();
    if (result.winner.isEmpty())
        prompts().information(this, QStringLiteral("Tie"),
                              QStringLiteral("The game ended in a tie!"));
    else
        prompts().information(this, QStringLiteral("Winner"),
                              QStringLiteral("Player ") + result.winner + QStringLiteral(" wins!"));
    // If the answer is no, the finished board stays on view with its cells disabled until a new
    // game is started.
    if (prompts().question(this, QStringLiteral("New Game"), QStringLiteral("Play another game?")))
        new_game();
}

// Mode and level are kept. "X" opens every game and the computer is "O", so no computer move has
// to be scheduled here.
void TicTacToeWidget::new_game() {
    cpu_timer_->stop();
    board_ = {};
    current_player_ = QStringLiteral("X");
    game_over_ = false;
    refresh_board();
    update_status();
    deferred_save();
}

void TicTacToeWidget::refresh_board() {
    for (int i = 0; i < 9; ++i) {
        cells_[i]->setText(board_[i]);
        // Free cells stay enabled during the computer's turn, so it is cell_clicked that turns
        // away clicks made in that time.
        cells_[i]->setEnabled(!game_over_ && board_[i].isEmpty());
    }
}

void TicTacToeWidget::update_status() {
    QString text;
    // The game-over case must come first: current_player_ still names the last player then, and
    // the other branches would announce another turn.
    if (game_over_) {
        const QString w = ttt::winner(board_);
        text =
            w.isEmpty() ? QStringLiteral("Tie!") : QStringLiteral("Win: ") + w + QLatin1Char('!');
    } else if (mode_ == ttt::Mode::pvcpu && current_player_ == QLatin1String("O")) {
        text = QStringLiteral("CPU...");
    } else {
        text = QStringLiteral("Turn: ") + current_player_;
    }
    status_label_->setText(text);
}

void TicTacToeWidget::show_statistics() {
    // Counting an empty string gives the free cells, since a null QString equals an empty one.
    // After the end, "Current turn" shows the player who moved last.
    const QStringList lines = {
        QStringLiteral("Game Statistics:"),
        QString(),
        QStringLiteral("X moves: %1").arg(ttt::count(board_, QStringLiteral("X"))),
        QStringLiteral("O moves: %1").arg(ttt::count(board_, QStringLiteral("O"))),
        QStringLiteral("Empty cells: %1").arg(ttt::count(board_, QString())),
        QString(),
        QStringLiteral("Current turn: ") + current_player_,
        QStringLiteral("Mode: ") + ttt::mode_name(mode_),
        QStringLiteral("Difficulty: ") + ttt::level_name(level_)};
    prompts().information(this, QStringLiteral("Game Statistics"), lines.join(QLatin1Char('\n')));
}

// Only the look changes; the board, the turn and a waiting computer move go on as they were.
void TicTacToeWidget::toggle_game_theme() {
    dark_look_ = !dark_look_;
    apply_game_look();
    deferred_save();
}

// --- menu and closing ---

QMenu* TicTacToeWidget::build_game_menu() {
    // The widget is the menu's parent, so a menu that is built but not shown is freed with the
    // widget at the latest.
    auto* menu = new QMenu(this);
    menu->setStyleSheet(menu_style());
    QAction* pin = menu->addAction(QStringLiteral("📌 Pin Widget"));
    pin->setCheckable(true);
    // The tick is set before the connection is made, because setChecked emits toggled and would
    // otherwise call toggle_pin just by opening the menu.
    pin->setChecked(is_pinned);
    connect(pin, &QAction::toggled, this, &BaseWidget::toggle_pin);
    menu->addSeparator();
    QAction* auto_hide = menu->addAction(QStringLiteral("🔍 Auto-hide Header"));
    auto_hide->setCheckable(true);
    auto_hide->setChecked(auto_hide_header);
    // triggered fires on a user's choice and not on setChecked, so setting the tick beforehand
    // cannot flip the option.
    connect(auto_hide, &QAction::triggered, this, &BaseWidget::toggle_auto_hide_header);
    menu->addSeparator();
    QMenu* themes = menu->addMenu(QStringLiteral("🎨 Themes"));
    connect(themes->addAction(QStringLiteral("🌙 Dark")), &QAction::triggered, this,
            [this] { apply_theme(QStringLiteral("dark")); });
    connect(themes->addAction(QStringLiteral("☀️ Light")), &QAction::triggered, this,
            [this] { apply_theme(QStringLiteral("light")); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("📊 Game Statistics")), &QAction::triggered, this,
            &TicTacToeWidget::show_statistics);
    connect(menu->addAction(QStringLiteral("🎨 Game Theme")), &QAction::triggered, this,
            &TicTacToeWidget::toggle_game_theme);
    menu->addSeparator();
    add_base_menu_options(menu);
    connect(menu->addAction(QStringLiteral("Close")), &QAction::triggered, this,
            &BaseWidget::close_widget);
    return menu;
}

void TicTacToeWidget::show_enhanced_menu() {
    QMenu* menu = build_game_menu();
    // popup returns at once, so the menu has to outlive this method; it deletes itself on closing,
    // and menus do not pile up under the widget.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(settings_button()->mapToGlobal(settings_button()->rect().bottomLeft()));
}

void TicTacToeWidget::closeEvent(QCloseEvent* event) {
    // Stopped first, so that no computer move comes due on a widget that is closing.
    cpu_timer_->stop();
    BaseWidget::closeEvent(event);
}
