#pragma once

#include <QRandomGenerator>
#include <QSize>
#include <QString>
#include <QStringList>
#include <set>
#include <vector>

// The memory game's sizes, symbols and deck, and one game's turns, free of windows.
namespace memory {

enum class CardKind { letters = 0, emojis = 1 };

struct SizeEntry {
    const char* label;
    int grid;
    QSize window;
};
// The size list, in list order.
const std::vector<SizeEntry>& size_table();
bool is_valid_grid_size(int g);
// The entry's index in the size list; 0 for a size not in the table.
int size_index(int g);
// The grid size an entry text names ("6x6 (Medium)" names 6); 4 when it names none.
int grid_from_label(const QString& label);
// The window size for a grid; a size outside the table gets the smallest window.
QSize window_size(int g);
int card_point_size(int g);

const QStringList& emoji_list();
// The symbols of n pairs, pair i first.
QStringList pair_symbols(int pairs, CardKind kind);
// Every pair's symbol twice, in a uniformly shuffled order.
QStringList deal(int g, CardKind kind, QRandomGenerator& rng);

// One game's turns: which cards are face up, which are matched, and the score.
class Game {
public:
    void start(QStringList symbols);

    enum class Turn { ignored, first, second };
    // A click on card k.
    Turn turn_card(int k);
    // Compares the two turned cards; true on a match. Clears the turn either way.
    bool compare();

    const QStringList& symbols() const { return symbols_; }
    const std::vector<int>& turned() const { return turned_; }
    const std::set<int>& matched() const { return matched_; }
    int score() const { return score_; }
    bool busy() const { return busy_; }
    bool all_matched() const {
        return !symbols_.isEmpty() && int(matched_.size()) == int(symbols_.size());
    }
    int card_count() const { return int(symbols_.size()); }

private:
    QStringList symbols_;
    std::vector<int> turned_;
    std::set<int> matched_;
    int score_ = 0;
    bool busy_ = false;
};

} // namespace memory
