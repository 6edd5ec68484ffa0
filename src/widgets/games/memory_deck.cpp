/*
 * Holds the window-free logic of a memory game: the table of grid sizes, the symbol sources, the
 * shuffled deal and the state of one round. A deal turns a grid size and a card kind into a list
 * of symbols, which Game::start takes over; from then on a card's number is its position in that
 * list. Play alternates between turn_card, which accepts up to two cards, and compare, which
 * settles them and must run before another card is accepted.
 */
#include "widgets/games/memory_deck.h"

#include <QRegularExpression>
#include <algorithm>

namespace memory {

const std::vector<SizeEntry>& size_table() {
    static const std::vector<SizeEntry> table = {{"4x4 (Easy)", 4, {400, 550}},
                                                 {"6x6 (Medium)", 6, {500, 650}},
                                                 {"8x8 (Hard)", 8, {600, 750}},
                                                 {"10x10 (Expert)", 10, {700, 850}}};
    return table;
}

bool is_valid_grid_size(int g) {
    for (const SizeEntry& e : size_table())
        if (e.grid == g)
            return true;
    return false;
}

int size_index(int g) {
    const auto& table = size_table();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].grid == g)
            return int(i);
    return 0;
}

// Reads the digits before the first "x", so "10x10 (Expert)" gives 10. A number outside the table,
// as in "5x5", falls back to 4 just as text without a number does.
int grid_from_label(const QString& label) {
    static const QRegularExpression leading(QStringLiteral("^\\s*(\\d+)\\s*x"));
    const auto m = leading.match(label);
    const int g = m.hasMatch() ? m.captured(1).toInt() : 0;
    return is_valid_grid_size(g) ? g : 4;
}

QSize window_size(int g) {
    for (const SizeEntry& e : size_table())
        if (e.grid == g)
            return e.window;
    return size_table().front().window;
}

int card_point_size(int g) {
    return std::max(10, 24 - g);
}

const QStringList& emoji_list() {
    static const QStringList list = {
        QStringLiteral("🍎"),    QStringLiteral("🍌"),    QStringLiteral("🍇"),
        QStringLiteral("🍒"),    QStringLiteral("🍉"),    QStringLiteral("🍓"),
        QStringLiteral("🍍"),    QStringLiteral("🥝"), QStringLiteral("🍑"),
        QStringLiteral("🍆"),    QStringLiteral("🥕"), QStringLiteral("🌽"),
        QStringLiteral("🥑"), QStringLiteral("🍄"),    QStringLiteral("🌶️"),
        QStringLiteral("🧄"), QStringLiteral("🧅"), QStringLiteral("🍔"),
        QStringLiteral("🍕"),    QStringLiteral("🍪"),    QStringLiteral("🍩"),
        QStringLiteral("🍫"),    QStringLiteral("🍰"),    QStringLiteral("🎂"),
        QStringLiteral("🍿"), QStringLiteral("🍗"),    QStringLiteral("🥨"),
        QStringLiteral("🥐"), QStringLiteral("🍤"),    QStringLiteral("🍣"),
        QStringLiteral("🍭"),    QStringLiteral("🍷"),    QStringLiteral("🥩"),
        QStringLiteral("🍯"),    QStringLiteral("🧀"), QStringLiteral("🍜"),
        QStringLiteral("🍛"),    QStringLiteral("🍱"),    QStringLiteral("🍞"),
        QStringLiteral("🥯")};
    return list;
}

// Symbols wrap around when the pairs outnumber them. A 10x10 grid needs 50 pairs, so with letters
// pair 26 is "A" again and four cards carry it; with the 40 emojis the first ten come round twice.
QStringList pair_symbols(int pairs, CardKind kind) {
    QStringList out;
    for (int i = 0; i < pairs; ++i) {
        if (kind == CardKind::emojis)
            out << emoji_list().at(i % emoji_list().size());
        else
            out << QString(QChar(u'A' + i % 26));
    }
    return out;
}

// Each grid in the table is even, so g * g / 2 pairs fill it exactly: 6 gives 18 pairs and 36
// cards.
QStringList deal(int g, CardKind kind, QRandomGenerator& rng) {
    const QStringList pairs = pair_symbols(g * g / 2, kind);
    QStringList cards;
    for (const QString& s : pairs)
        cards << s << s;
    // Fisher-Yates: every order equally likely.
    for (qsizetype i = cards.size() - 1; i > 0; --i)
        cards.swapItemsAt(i, qsizetype(rng.bounded(quint32(i + 1))));
    return cards;
}

void Game::start(QStringList symbols) {
    symbols_ = std::move(symbols);
    turned_.clear();
    matched_.clear();
    score_ = 0;
    busy_ = false;
}

// Ignores positions outside the deck, matched cards, a second click on the same card and any click
// while two cards await compare.
Game::Turn Game::turn_card(int k) {
    if (k < 0 || k >= card_count() || all_matched() || busy_ || matched_.count(k) ||
        std::find(turned_.begin(), turned_.end(), k) != turned_.end())
        return Turn::ignored;
    turned_.push_back(k);
    if (turned_.size() < 2)
        return Turn::first;
    busy_ = true;
    return Turn::second;
}

bool Game::compare() {
    bool match = false;
    if (turned_.size() == 2) {
        const int a = turned_[0];
        const int b = turned_[1];
        // Compares symbols, not pair numbers, so where a symbol wrapped around any two of its
        // cards match.
        match = symbols_.at(a) == symbols_.at(b);
        if (match) {
            matched_.insert(a);
            matched_.insert(b);
            ++score_;
        }
    }
    turned_.clear();
    busy_ = false;
    return match;
}

} // namespace memory
