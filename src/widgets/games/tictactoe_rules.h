#pragma once

#include "foundation/record.h"

#include <QRandomGenerator>
#include <QString>
#include <array>
#include <optional>

// The rules of tic-tac-toe and the computer's three levels, free of windows.
namespace ttt {

using Board = std::array<QString, 9>;

enum class Mode { pvp = 0, pvcpu = 1 };
enum class Level { basic = 0, medium = 1, hard = 2 };

QString mode_name(Mode mode);
QString level_name(Level level);

// The mark of the first complete line, in the fixed line order; empty when none.
QString winner(const Board& board);
bool is_full(const Board& board);
// A win, a tie or nothing yet.
struct Result {
    bool over = false;
    QString winner; // empty for a tie
};
Result result_of(const Board& board);

int count(const Board& board, const QString& mark);

// The computer ("O") to move; -1 when no cell is empty.
int basic_move(const Board& board, QRandomGenerator& rng);
int medium_move(const Board& board, QRandomGenerator& rng);
int hard_move(const Board& board);
int cpu_move(const Board& board, Level level, QRandomGenerator& rng);

// A position read from a record, checked before use.
struct Position {
    Board board;
    QString current_player = QStringLiteral("X");
    bool game_over = false;
};
// Nine cells of "", "X" or "O" with counts that alternate from "X"; anything else is none.
// Whose turn it is and whether the game is over follow from the board.
std::optional<Position> position_from_record(const Record& record);

} // namespace ttt
