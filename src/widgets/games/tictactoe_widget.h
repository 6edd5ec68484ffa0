/*
 * Declares the tic-tac-toe widget: the game's state sits in plain members beside pointers to the
 * controls that show it. Clicks arrive by cell index, and the private helpers place marks, finish
 * a game and bring board and status text up to date. The read-only accessors and the seedable
 * random generator let tests watch a game and repeat it.
 */
#pragma once

#include "widgets/base/base_widget.h"
#include "widgets/games/tictactoe_rules.h"

#include <QRandomGenerator>
#include <array>
#include <optional>

// Forward declaration is enough here, because the header handles this type through pointers alone.
class QComboBox;

// Tic-tac-toe on a desktop widget: two people at one screen, or a person ("X") against the
// computer ("O") at one of three levels.
class TicTacToeWidget : public BaseWidget {
    Q_OBJECT
public:
    TicTacToeWidget(const QString& widget_id, const std::optional<QPoint>& position,
                    WidgetHost* main_app, const QString& title = QStringLiteral("🎮 Tic Tac Toe"),
                    const QString& color = QStringLiteral("#0f1720"),
                    const std::optional<Record>& data = std::nullopt);

    // --- the widget interface ---
    Record get_widget_data() override;
    void set_widget_data(const Record& data) override;
    void on_save_callback(BaseWidget* widget) override;
    void apply_text_colors() override;
    void show_enhanced_menu() override;

    // --- the game ---
    void cell_clicked(int index);
    void new_game();
    void cpu_move();
    void show_statistics();
    void toggle_game_theme();
    QMenu* build_game_menu();

    // --- state and parts offered to tests ---
    const ttt::Board& board() const { return board_; }
    QString current_player() const { return current_player_; }
    bool game_over() const { return game_over_; }
    ttt::Mode mode() const { return mode_; }
    ttt::Level level() const { return level_; }
    bool dark_look() const { return dark_look_; }
    // The index must be 0 to 8: std::array does not check the subscript.
    QPushButton* cell(int index) const { return cells_[index]; }
    QComboBox* mode_list() const { return mode_list_; }
    QComboBox* level_list() const { return level_list_; }
    QLabel* status_label() const { return status_label_; }
    QPushButton* new_game_button() const { return new_game_btn_; }
    QTimer* cpu_timer() const { return cpu_timer_; }
    // Reseeding restarts the generator, so the same seed gives the same sequence of draws again.
    void seed_random(quint32 seed) { rng_.seed(seed); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setup_content();
    void place_mark(int index);
    void end_game(const ttt::Result& result);
    void refresh_board();
    void update_status();
    void apply_game_look();
    void schedule_cpu_if_due();

    ttt::Board board_;
    QString current_player_ = QStringLiteral("X");
    bool game_over_ = false;
    ttt::Mode mode_ = ttt::Mode::pvp;
    ttt::Level level_ = ttt::Level::basic;
    bool dark_look_ = true;
    // Starts from a random seed, so two widgets do not share a sequence until seed_random sets
    // one.
    QRandomGenerator rng_{QRandomGenerator::global()->generate()};

    // The empty braces make all nine pointers null until buttons are stored in them.
    std::array<QPushButton*, 9> cells_{};
    QComboBox* mode_list_ = nullptr;
    QComboBox* level_list_ = nullptr;
    QLabel* status_label_ = nullptr;
    QPushButton* new_game_btn_ = nullptr;
    QTimer* cpu_timer_ = nullptr;
};
