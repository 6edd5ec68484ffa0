/*
 * Judges tic-tac-toe boards and picks the computer's moves with functions that keep no game of
 * their own. winner and is_full feed result_of, which ends the minimax search and also tells
 * whether a loaded position is finished. cpu_move passes the board to a random player, one that
 * looks a single move ahead, or one that searches to the end. Cells run from 0 to 8 by rows, and
 * the computer plays "O".
 */
#include "widgets/games/tictactoe_rules.h"

#include <vector>

namespace ttt {

namespace {

// Rows, then columns, then diagonals, with row * 3 + column as the cell number. winner stops at
// the first match, so this order decides when a board holds two lines.
constexpr int kLines[8][3] = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {0, 3, 6},
                              {1, 4, 7}, {2, 5, 8}, {0, 4, 8}, {2, 4, 6}};

const QString& x_mark() {
    static const QString x = QStringLiteral("X");
    return x;
}
const QString& o_mark() {
    static const QString o = QStringLiteral("O");
    return o;
}

// The first empty cell, in index order, where the mark would complete a line.
int completing_cell(const Board& board, const QString& mark) {
    for (int i = 0; i < 9; ++i) {
        if (!board[i].isEmpty())
            continue;
        Board trial = board;
        trial[i] = mark;
        if (winner(trial) == mark)
            return i;
    }
    return -1;
}

// The end score of best play from here: +1 "O" wins, -1 "X" wins, 0 a tie.
int minimax(Board& board, bool o_to_move) {
    const Result r = result_of(board);
    if (r.over)
        return r.winner == o_mark() ? 1 : (r.winner == x_mark() ? -1 : 0);
    // The start values lie just outside the scores -1 to 1, so the first cell tried replaces them.
    // A board that is not over has an empty cell, so a real score is returned.
    int best = o_to_move ? -2 : 2;
    for (int i = 0; i < 9; ++i) {
        if (!board[i].isEmpty())
            continue;
        board[i] = o_to_move ? o_mark() : x_mark();
        const int score = minimax(board, !o_to_move);
        // The whole recursion shares one board; without this undo, later tries would see the marks
        // of earlier ones.
        board[i].clear();
        if (o_to_move ? score > best : score < best)
            best = score;
    }
    return best;
}

} // namespace

QString mode_name(Mode mode) {
    return mode == Mode::pvcpu ? QStringLiteral("PvCPU") : QStringLiteral("PvP");
}

QString level_name(Level level) {
    switch (level) {
    case Level::medium:
        return QStringLiteral("Medium");
    case Level::hard:
        return QStringLiteral("Hard");
    default:
        return QStringLiteral("Basic");
    }
}

QString winner(const Board& board) {
    for (const auto& line : kLines) {
        const QString& a = board[line[0]];
        // Without the empty test, a blank top row would pass as three equal cells and hide a
        // finished line further down the table.
        if (!a.isEmpty() && a == board[line[1]] && a == board[line[2]])
            return a;
    }
    return {};
}

bool is_full(const Board& board) {
    for (const QString& cell : board)
        if (cell.isEmpty())
            return false;
    return true;
}

Result result_of(const Board& board) {
    // A last move that fills the board and completes a line is a win.
    const QString w = winner(board);
    if (!w.isEmpty())
        return {true, w};
    return {is_full(board), {}};
}

int count(const Board& board, const QString& mark) {
    int n = 0;
    for (const QString& cell : board)
        n += cell == mark ? 1 : 0;
    return n;
}

int basic_move(const Board& board, QRandomGenerator& rng) {
    std::vector<int> empty;
    for (int i = 0; i < 9; ++i)
        if (board[i].isEmpty())
            empty.push_back(i);
    if (empty.empty())
        return -1;
    // bounded leaves out its upper limit, so the index stays inside the list.
    return empty[rng.bounded(static_cast<quint32>(empty.size()))];
}

int medium_move(const Board& board, QRandomGenerator& rng) {
    // Winning comes before blocking: with "O" on 0 and 1 and "X" on 3 and 4, cell 2 ends the game,
    // while 5 would only stop "X".
    if (const int win = completing_cell(board, o_mark()); win >= 0)
        return win;
    if (const int block = completing_cell(board, x_mark()); block >= 0)
        return block;
    return basic_move(board, rng);
}

int hard_move(const Board& board) {
    Board work = board;
    int best_cell = -1;
    int best_score = -2;
    for (int i = 0; i < 9; ++i) {
        if (!work[i].isEmpty())
            continue;
        work[i] = o_mark();
        const int score = minimax(work, false);
        work[i].clear();
        if (score > best_score) { // ties keep the lowest index
            best_score = score;
            best_cell = i;
        }
    }
    return best_cell;
}

int cpu_move(const Board& board, Level level, QRandomGenerator& rng) {
    switch (level) {
    case Level::medium:
        return medium_move(board, rng);
    case Level::hard:
        return hard_move(board);
    default:
        return basic_move(board, rng);
    }
}

std::optional<Position> position_from_record(const Record& record) {
    if (!record.is_object() || !record.contains("board") || !record["board"].is_array() ||
        record["board"].size() != 9)
        return std::nullopt;
    Position p;
    for (int i = 0; i < 9; ++i) {
        const Record& cell = record["board"][i];
        if (!cell.is_string())
            return std::nullopt;
        const QString mark = rec::q(cell.get<std::string>());
        if (!mark.isEmpty() && mark != x_mark() && mark != o_mark())
            return std::nullopt;
        p.board[i] = mark;
    }
    const int xs = count(p.board, x_mark());
    const int os = count(p.board, o_mark());
    if (xs != os && xs != os + 1)
        return std::nullopt; // "X" always moves first and turns alternate
    const Result r = result_of(p.board);
    p.game_over = r.over;
    // Three "X" and two "O" without a line put "O" next; with a line, "X" moved last and stays
    // current, just as place_mark leaves it.
    if (r.over)
        p.current_player = xs > os ? x_mark() : o_mark(); // the last to move keeps the turn
    else
        p.current_player = xs == os ? x_mark() : o_mark();
    return p;
}

} // namespace ttt
