#pragma once

#include "widgets/base/base_widget.h"
#include "widgets/games/memory_deck.h"

#include <QRandomGenerator>
#include <optional>
#include <vector>

class QComboBox;
class QGridLayout;

// The memory card game on a desktop widget: a square grid of face-down cards hides pairs of
// letters or emojis; two cards turn at a time and a matching pair stays face up.
class MemoryWidget : public BaseWidget {
    Q_OBJECT
public:
    MemoryWidget(const QString& widget_id, const std::optional<QPoint>& position,
                 WidgetHost* main_app, const QString& title = QStringLiteral("🧠 Memory Match"),
                 const QString& color = QStringLiteral("#0f172a"),
                 const std::optional<Record>& data = std::nullopt);

    // --- the widget interface ---
    Record get_widget_data() override;
    void set_widget_data(const Record& data) override;
    void on_save_callback(BaseWidget* widget) override;
    void apply_text_colors() override;
    void show_enhanced_menu() override;

    // --- the game ---
    // "🔄": reads the lists, resizes and starts a new game.
    void restart_from_lists();
    // A new game with the current size and kind.
    void new_game();
    void turn_card(int index);
    void show_statistics();
    QMenu* build_game_menu();
    int elapsed_seconds() const;

    // --- state and parts offered to tests ---
    int grid_size() const { return grid_size_; }
    memory::CardKind card_kind() const { return card_kind_; }
    const memory::Game& game() const { return game_; }
    bool game_active() const { return active_; }
    QPushButton* card(int index) const { return cards_.at(size_t(index)); }
    int card_count() const { return int(cards_.size()); }
    QLabel* score_label() const { return score_label_; }
    QLabel* time_label() const { return time_label_; }
    QComboBox* size_list() const { return size_list_; }
    QComboBox* kind_list() const { return kind_list_; }
    QPushButton* restart_button() const { return restart_btn_; }
    QTimer* tick_timer() const { return tick_timer_; }
    QTimer* compare_timer() const { return compare_timer_; }
    QTimer* win_timer() const { return win_timer_; }
    void seed_random(quint32 seed) { rng_.seed(seed); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    enum class Look { face_down, face_up, matched };
    void setup_content();
    void rebuild_cards();
    void compare_cards();
    void announce_win();
    void update_time();
    void show_card(int index, Look look);
    void animate_card(QPushButton* card);
    void stop_timers();
    void keep_on_screen();

    int grid_size_ = 4;
    memory::CardKind card_kind_ = memory::CardKind::letters;
    memory::Game game_;
    bool active_ = false;
    qint64 start_us_ = 0;
    QRandomGenerator rng_{QRandomGenerator::global()->generate()};

    std::vector<QPushButton*> cards_;
    QWidget* grid_area_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QLabel* score_label_ = nullptr;
    QLabel* time_label_ = nullptr;
    QComboBox* size_list_ = nullptr;
    QComboBox* kind_list_ = nullptr;
    QPushButton* restart_btn_ = nullptr;
    QTimer* tick_timer_ = nullptr;
    QTimer* compare_timer_ = nullptr;
    QTimer* win_timer_ = nullptr;
};
