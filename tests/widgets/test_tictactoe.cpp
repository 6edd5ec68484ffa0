/*
 * Checks tic-tac-toe from the inside out: first the rule functions on bare nine-cell boards, then
 * a TicTacToeWidget loaded from records and played with mouse clicks, and last its creation
 * through MainApp. A click on a cell makes a person's move; against the computer it also starts a
 * timer, which the tests fire by hand so that they need not wait. Message boxes go through
 * ScriptedPrompts, which is renewed for each test, records what was asked and holds the answers
 * queued beforehand. The built-in widget types are registered once, before the first test runs.
 */
#include "app/main_app.h"
#include "app/widget_factory.h"
#include "fake_host.h"
#include "scripted_prompts.h"
#include "test_env.h"
#include "widgets/games/tictactoe_rules.h"
#include "widgets/games/tictactoe_widget.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// "XO_/..." row by row; "_" is an empty cell.
ttt::Board board_of(const QString& cells) {
    // The text must have at least nine characters, as at() does not accept an index past the end.
    // Cells count from the top left, so "XO_XO_XO_" leaves 2, 5 and 8 empty, the right-hand
    // column.
    ttt::Board b;
    for (int i = 0; i < 9; ++i)
        b[i] = cells.at(i) == QLatin1Char('_') ? QString() : QString(cells.at(i));
    return b;
}

// Gives the form in which a widget stores its board: nine strings, with an empty string for a free
// cell.
Record record_board(const QString& cells) {
    Record a = Record::array();
    for (const QString& c : board_of(cells))
        a.push_back(rec::s(c));
    return a;
}

// Reverses board_of, so a failed comparison prints a readable board such as "XX__O____".
QString text_of(const ttt::Board& b) {
    QString s;
    for (const QString& c : b)
        s += c.isEmpty() ? QStringLiteral("_") : c;
    return s;
}

// Every line of play for "X" against Hard; counts the games and fails on any "X" win.
void play_all_against_hard(ttt::Board board, int* games, int* x_wins) {
    // Tries each free cell for "X" but follows just the one reply Hard gives, so there are at most
    // 9*7*5*3*1 = 945 games. The board is passed by value, which leaves the caller's position
    // untouched for its next cell.
    for (int i = 0; i < 9; ++i) {
        if (!board[i].isEmpty())
            continue;
        ttt::Board next = board;
        next[i] = QStringLiteral("X");
        ttt::Result r = ttt::result_of(next);
        if (!r.over) {
            const int o = ttt::hard_move(next);
            // A full board already counts as over, so a free cell must exist here. On failure
            // QVERIFY returns from this call alone; the outer calls go on, but the test is already
            // marked as failed.
            QVERIFY(o >= 0 && next[o].isEmpty());
            next[o] = QStringLiteral("O");
            r = ttt::result_of(next);
        }
        if (r.over) {
            ++*games;
            // A win is merely counted here; hard_never_loses compares the total with 0.
            if (r.winner == QLatin1String("X"))
                ++*x_wins;
            continue;
        }
        play_all_against_hard(next, games, x_wins);
    }
}

// Stands in for the delay running out. The timer is stopped first so that it cannot go off again
// later, and emitting its signal by name runs the connected slots before the call returns, so the
// move can be checked at once.
void fire(QTimer* timer) {
    timer->stop();
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
}

} // namespace

class TestTicTacToe : public QObject {
    Q_OBJECT
    TestEnvironment env;
    // Made anew in init and dropped in cleanup, so answers and recorded questions do not carry
    // over between tests or data rows. The host is one object for the whole run.
    std::unique_ptr<ScriptedPrompts> script;
    FakeHost host;

    // Without data the widget starts a fresh game; with data it loads the record, and the
    // computer's timer may already be running when this returns.
    std::unique_ptr<TicTacToeWidget> make(const std::optional<Record>& data = std::nullopt) {
        auto w = std::make_unique<TicTacToeWidget>(QStringLiteral("t-1"), QPoint(100, 100), &host,
                                                   QStringLiteral("🎮 Tic Tac Toe"),
                                                   QStringLiteral("#0f1720"), data);
        // Drops a save that construction may have scheduled. Stopping an idle timer does nothing.
        w->save_timer()->stop();
        return w;
    }

    // The click goes to the cell's button, so a disabled cell swallows it just as it would a
    // person's click. Several tests rely on that to show that nothing happens.
    static void click(TicTacToeWidget* w, int cell) {
        QTest::mouseClick(w->cell(cell), Qt::LeftButton);
    }

private slots:
    void initTestCase() { register_builtin_widget_types(); }
    void init() { script = std::make_unique<ScriptedPrompts>(); }
    void cleanup() { script.reset(); }

    // --- the rules ---

    void results_data() {
        QTest::addColumn<QString>("cells");
        QTest::addColumn<bool>("over");
        QTest::addColumn<QString>("winner");
        QTest::newRow("empty") << "_________" << false << "";
        QTest::newRow("top row") << "XXXOO____" << true << "X";
        QTest::newRow("column") << "OX_OX_O_X" << true << "O";
        QTest::newRow("diagonal") << "X_O_XO__X" << true << "X";
        QTest::newRow("anti-diagonal") << "XXO_OXO__" << true << "O";
        // A tie is reported as over with an empty winner, so callers have to read both fields: an
        // empty winner also describes a game still going on.
        QTest::newRow("tie") << "XOXXOOOXX" << true << "";
        // The board is full, yet X holds 0, 4 and 8. A line has to be looked for before the full
        // board is called a tie.
        QTest::newRow("full board, last move wins") << "XOXOXOOXX" << true << "X";
    }
    void results() {
        QFETCH(QString, cells);
        QFETCH(bool, over);
        QFETCH(QString, winner);
        const ttt::Result r = ttt::result_of(board_of(cells));
        QCOMPARE(r.over, over);
        QCOMPARE(r.winner, winner);
    }

    void hard_never_loses() {
        int games = 0;
        int x_wins = 0;
        play_all_against_hard({}, &games, &x_wins);
        // Makes sure the search really branched, since zero wins out of a handful of games would
        // prove little.
        QVERIFY(games > 100);
        QCOMPARE(x_wins, 0);
    }

    void hard_takes_lowest_of_equal_cells_data() {
        QTest::addColumn<QString>("cells");
        QTest::addColumn<int>("move");
        QTest::newRow("corner opening: only the centre holds") << "X________" << 4;
        // All four corners are equally good replies to the centre, so the tie is broken towards
        // the lowest index, 0.
        QTest::newRow("centre opening: first corner") << "____X____" << 0;
        // X threatens 2 to finish the top row, but O already holds 3 and 4, so 5 wins before the
        // threat matters.
        QTest::newRow("win at once") << "XX_OO_X__" << 5;
    }
    void hard_takes_lowest_of_equal_cells() {
        QFETCH(QString, cells);
        QFETCH(int, move);
        QCOMPARE(ttt::hard_move(board_of(cells)), move);
    }

    void medium_rules_data() {
        QTest::addColumn<QString>("cells");
        QTest::addColumn<int>("move");
        QTest::newRow("wins rather than blocks") << "XX_OO_X__" << 5;
        QTest::newRow("blocks") << "XX_O_____" << 2;
        // O can win at 5 with 3 and 4, or at 7 with 1 and 4. The lower index is taken.
        QTest::newRow("first winning cell in index order") << "XOXOO_X__" << 5;
        // X threatens 0 through 4 and 8, and 7 through 1 and 4, while O has no win of its own. One
        // move cannot stop both, so the first is blocked.
        QTest::newRow("first block in index order") << "_XO_X_O_X" << 0;
    }
    void medium_rules() {
        QFETCH(QString, cells);
        QFETCH(int, move);
        // Each row offers a win or a block, so the expected move does not depend on the seed.
        QRandomGenerator rng(1);
        QCOMPARE(ttt::medium_move(board_of(cells), rng), move);
    }

    void basic_picks_empty_cells_only() {
        QRandomGenerator rng(7);
        const ttt::Board b = board_of(QStringLiteral("XO_XO_XO_"));
        QSet<int> seen;
        // 200 draws among three free cells make it practically certain that each turns up, and the
        // fixed seed makes the outcome repeatable.
        for (int i = 0; i < 200; ++i)
            seen.insert(ttt::basic_move(b, rng));
        QCOMPARE(seen, (QSet<int>{2, 5, 8}));
        // With no free cell left the answer is -1, which must not be used as an index.
        QCOMPARE(ttt::basic_move(board_of(QStringLiteral("XOXXOOOXX")), rng), -1);
    }

    // --- loading a record ---

    void board_validation_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("board");
        QTest::addColumn<QString>("player");
        QTest::addColumn<bool>("over");
        QTest::addColumn<QString>("status");
        const QString fresh = QStringLiteral("_________");
        QTest::newRow("game in progress")
            << R"({"board":["X","O","","","X","","","",""],"current_player":"O"})"
            << "XO__X____"
            << "O" << false << "Turn: O";
        // The turn comes from the counts and not from the stored player: one X and one O mean that
        // X moves next.
        QTest::newRow("stored player disagrees with the board")
            << R"({"board":["X","O","","","","","","",""],"current_player":"O"})"
            << "XO_______"
            << "X" << false << "Turn: X";
        // A board that fails validation is dropped whole. The valid X in the first cell is not
        // kept, and the game starts empty.
        QTest::newRow("eight cells")
            << R"({"board":["X","","","","","","",""]})" << fresh << "X" << false << "Turn: X";
        QTest::newRow("strange mark")
            << R"({"board":["Z","","","","","","","",""]})" << fresh << "X" << false << "Turn: X";
        QTest::newRow("numbers") << R"({"board":[1,0,0,0,0,0,0,0,0]})" << fresh << "X" << false
                                 << "Turn: X";
        QTest::newRow("not a list")
            << R"({"board":"XOXOXOXOX"})" << fresh << "X" << false << "Turn: X";
        // Three X and no O cannot arise from alternate moves, so proper marks in nine cells are
        // still not enough.
        QTest::newRow("impossible counts")
            << R"({"board":["X","X","X","","","","","",""]})" << fresh << "X" << false << "Turn: X";
        // Whether the game is over is worked out from the cells, overriding the stored flag. By
        // the counts O would be next, but a won game keeps the winner X as its current player.
        QTest::newRow("won although stored as going on")
            << R"({"board":["X","X","X","O","O","","","",""],"game_over":false})"
            << "XXXOO____"
            << "X" << true << "Win: X!";
        QTest::newRow("stored over although going on")
            << R"({"board":["X","","","","","","","",""],"game_over":true})"
            << "X________"
            << "O" << false << "Turn: O";
    }
    void board_validation() {
        QFETCH(QString, json);
        QFETCH(QString, board);
        QFETCH(QString, player);
        QFETCH(bool, over);
        QFETCH(QString, status);
        Record data;
        // Each row is well-formed JSON, the bad boards included, so it is the widget and not the
        // parser that has to turn them down.
        QVERIFY(rec::parse(json.toUtf8(), data));
        auto w = make(data);
        QCOMPARE(text_of(w->board()), board);
        QCOMPARE(w->current_player(), player);
        QCOMPARE(w->game_over(), over);
        QCOMPARE(w->status_label()->text(), status);
        // A cell can be clicked only while it is empty and the game goes on, so a finished game
        // has all nine disabled.
        for (int i = 0; i < 9; ++i)
            QCOMPARE(w->cell(i)->isEnabled(), !over && board.at(i) == QLatin1Char('_'));
    }

    void loading_a_cpu_game_keeps_it_and_the_computer_moves() {
        // Two X and one O make it O's turn, which belongs to the computer in mode 1. Loading must
        // therefore start its timer without any click.
        Record data{{"board", record_board(QStringLiteral("XX__O____"))},
                    {"current_player", "O"},
                    {"game_over", false},
                    {"game_mode", 1},
                    {"cpu_difficulty", 2}};
        auto w = make(data);
        QCOMPARE(text_of(w->board()), QStringLiteral("XX__O____"));
        QCOMPARE(w->mode_list()->currentText(), QStringLiteral("PvCPU"));
        QCOMPARE(w->level_list()->currentText(), QStringLiteral("Hard"));
        QCOMPARE(w->status_label()->text(), QStringLiteral("CPU..."));
        QVERIFY(w->cpu_timer()->isActive());
        QCOMPARE(w->cpu_timer()->interval(), 300);
        fire(w->cpu_timer());
        QCOMPARE(text_of(w->board()), QStringLiteral("XXO_O____")); // blocks
        QCOMPARE(w->status_label()->text(), QStringLiteral("Turn: X"));
    }

    void record_round_trip() {
        auto w = make();
        // Mode and level are chosen before the click, because changing either one clears the
        // board.
        w->mode_list()->setCurrentIndex(1);
        w->level_list()->setCurrentIndex(1);
        click(w.get(), 4);
        const Record r = w->get_widget_data();
        QCOMPARE(rec::str(r, "type"), QStringLiteral("tictactoe"));
        QCOMPARE(rec::integer(r, "game_mode", -1), 1);
        QCOMPARE(rec::integer(r, "cpu_difficulty", -1), 1);
        // The computer's timer has not fired, so the record shows the position between the two
        // moves: one X on the board and O to play.
        QCOMPARE(rec::str(r, "current_player"), QStringLiteral("O"));
        QCOMPARE(r["board"], record_board(QStringLiteral("____X____")));
        QCOMPARE(r["tags"], Record::array({"game", "tic-tac-toe"}));
    }

    // --- playing ---

    void clicks_during_the_computers_delay_are_ignored() {
        auto w = make();
        w->mode_list()->setCurrentIndex(1);
        click(w.get(), 0);
        QCOMPARE(w->status_label()->text(), QStringLiteral("CPU..."));
        QVERIFY(w->cpu_timer()->isActive());
        // Cell 8 is empty, so it is the computer's pending turn and not an occupied cell that has
        // to refuse this click.
        click(w.get(), 8);
        QCOMPARE(text_of(w->board()), QStringLiteral("X________"));
        fire(w->cpu_timer());
        // Just the number of O marks is checked, so the test holds wherever the computer places
        // its move.
        QCOMPARE(ttt::count(w->board(), QStringLiteral("O")), 1);
        QCOMPARE(w->current_player(), QStringLiteral("X"));
    }

    void new_game_cancels_the_computers_move_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("New Game") << "new";
        QTest::newRow("mode change") << "mode";
        QTest::newRow("level change") << "level";
    }
    void new_game_cancels_the_computers_move() {
        QFETCH(QString, how);
        auto w = make();
        w->mode_list()->setCurrentIndex(1);
        click(w.get(), 0);
        QVERIFY(w->cpu_timer()->isActive());
        // Index 0 and level 2 are meant to be real changes, since a combo box does not report an
        // index it already has.
        if (how == QLatin1String("new"))
            QTest::mouseClick(w->new_game_button(), Qt::LeftButton);
        else if (how == QLatin1String("mode"))
            w->mode_list()->setCurrentIndex(0);
        else
            w->level_list()->setCurrentIndex(2);
        QVERIFY(!w->cpu_timer()->isActive());
        QCOMPARE(text_of(w->board()), QStringLiteral("_________"));
        // A move that fires late anyway finds nothing to do.
        QVERIFY(QMetaObject::invokeMethod(w->cpu_timer(), "timeout"));
        // After "new" and "level" the computer is still the opponent, so a late timeout must see
        // that it is not O's turn and leave the board empty.
        QCOMPARE(text_of(w->board()), QStringLiteral("_________"));
    }

    void closing_cancels_the_computers_move() {
        auto w = make();
        w->mode_list()->setCurrentIndex(1);
        click(w.get(), 0);
        QVERIFY(w->cpu_timer()->isActive());
        // The test's pointer still owns the widget after close(), so its timer and board can be
        // read afterwards.
        w->close();
        QVERIFY(!w->cpu_timer()->isActive());
        QCOMPARE(ttt::count(w->board(), QStringLiteral("O")), 0);
    }

    void two_people_play_to_a_win() {
        auto w = make();
        // The answer has to be queued before play, because the question is asked inside the click
        // that ends the game.
        script->question_answers << false;
        for (int cell : {0, 3, 1, 4})
            click(w.get(), cell);
        QCOMPARE(w->status_label()->text(), QStringLiteral("Turn: X"));
        click(w.get(), 2);
        QVERIFY(w->game_over());
        QCOMPARE(w->status_label()->text(), QStringLiteral("Win: X!"));
        // Two prompts come in order, the result and then the offer of another game. Answering no
        // leaves the finished board in place.
        QCOMPARE(script->asked.size(), 2);
        QCOMPARE(script->asked[0].title, QStringLiteral("Winner"));
        QCOMPARE(script->asked[0].text, QStringLiteral("Player X wins!"));
        QCOMPARE(script->asked[1].title, QStringLiteral("New Game"));
        QCOMPARE(script->asked[1].text, QStringLiteral("Play another game?"));
        for (int i = 0; i < 9; ++i)
            QVERIFY(!w->cell(i)->isEnabled());
        click(w.get(), 8);
        QVERIFY(w->board()[8].isEmpty());
    }

    void tie_and_yes_starts_again() {
        auto w = make();
        script->question_answers << true;
        // X takes 0, 2, 3, 7 and 8 and O takes 1, 4, 5 and 6, giving "XOXXOOOXX", a full board
        // without a line. The yes clears it within the last click, so the checks below already see
        // a new game.
        for (int cell : {0, 1, 2, 4, 3, 5, 7, 6, 8})
            click(w.get(), cell);
        QCOMPARE(script->asked[0].title, QStringLiteral("Tie"));
        QCOMPARE(script->asked[0].text, QStringLiteral("The game ended in a tie!"));
        QCOMPARE(text_of(w->board()), QStringLiteral("_________"));
        QVERIFY(!w->game_over());
        QCOMPARE(w->status_label()->text(), QStringLiteral("Turn: X"));
    }

    void each_level_plays_through_the_widget_data() {
        QTest::addColumn<int>("level");
        QTest::newRow("Basic") << 0;
        QTest::newRow("Medium") << 1;
        QTest::newRow("Hard") << 2;
    }
    void each_level_plays_through_the_widget() {
        QFETCH(int, level);
        auto w = make();
        // Seeding makes the random choices repeatable, so a failing game can be played again.
        w->seed_random(3);
        w->mode_list()->setCurrentIndex(1);
        w->level_list()->setCurrentIndex(level);
        // The person always takes the first free cell until the game ends.
        for (int turn = 0; turn < 5 && !w->game_over(); ++turn) {
            int free_cell = 0;
            while (!w->board()[free_cell].isEmpty())
                ++free_cell;
            click(w.get(), free_cell);
            // If the person's move ended the game there is no reply to wait for, so the timer is
            // left alone.
            if (!w->game_over())
                fire(w->cpu_timer());
        }
        // No answer is queued here, so this also relies on another game not being accepted: a yes
        // would have cleared the board.
        QVERIFY(w->game_over());
        QCOMPARE(ttt::result_of(w->board()).over, true);
        // Just Hard promises not to lose; the first-free-cell player may beat the other two
        // levels.
        if (level == 2)
            QVERIFY(ttt::winner(w->board()) != QLatin1String("X"));
    }

    void statistics_box() {
        auto w = make();
        w->mode_list()->setCurrentIndex(1);
        w->level_list()->setCurrentIndex(2);
        click(w.get(), 4);
        // Without the computer's reply the box would show no O moves, eight empty cells and O's
        // turn.
        fire(w->cpu_timer());
        w->show_statistics();
        QCOMPARE(script->asked.last().title, QStringLiteral("Game Statistics"));
        QCOMPARE(script->asked.last().text,
                 QStringLiteral("Game Statistics:\n\nX moves: 1\nO moves: 1\nEmpty cells: 7\n\n"
                                "Current turn: X\nMode: PvCPU\nDifficulty: Hard"));
    }

    void game_theme_switches_looks() {
        auto w = make();
        QVERIFY(w->dark_look());
        QCOMPARE(w->bg_color, QColor(QStringLiteral("#0f1720")));
        QVERIFY(w->cell(0)->styleSheet().contains(QLatin1String("#121213")));
        // One call has to switch the background, the cells and the buttons together, so each of
        // them is checked.
        w->toggle_game_theme();
        QVERIFY(!w->dark_look());
        QCOMPARE(w->bg_color, QColor(QStringLiteral("#f8f9fa")));
        QVERIFY(w->cell(0)->styleSheet().contains(QLatin1String("#ffffff")));
        QVERIFY(w->new_game_button()->styleSheet().contains(QLatin1String("#4a90e2")));
    }

    void game_menu_entries() {
        auto w = make();
        // The caller owns the returned menu. Separators are written as "-" so that the grouping is
        // compared along with the texts and their order.
        std::unique_ptr<QMenu> menu(w->build_game_menu());
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(texts, (QStringList{"📌 Pin Widget", "-", "🔍 Auto-hide Header", "-", "🎨 Themes",
                                     "-", "📊 Game Statistics", "🎨 Game Theme", "-",
                                     "Always visible", "Close"}));
    }

    // --- through the controller ---

    void one_per_template_and_tool() {
        MainApp app(QVariantMap{{"id", "7"}}, env.file(QStringLiteral("templates_guest.json")));
        QWidget* first = app.create_tictactoe();
        QVERIFY(qobject_cast<TicTacToeWidget*>(first));
        QCOMPARE(first->size(), QSize(200, 300));
        // A second request returns the existing widget instead of making another, so the
        // collection still holds one entry.
        QCOMPARE(app.create_tictactoe(), first);
        QCOMPARE(app.widgets.size(), 1);
        // Clearing the screen must not discard the game: its id is still in the collection
        // afterwards.
        app.clear_screen();
        QVERIFY(app.widgets.contains(app.widgets.id_of(first)));
    }
};

QTEST_MAIN(TestTicTacToe)
#include "test_tictactoe.moc"
