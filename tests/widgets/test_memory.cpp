/*
 * Plays the memory game through real mouse clicks and hand-fired timers, and checks the deck
 * functions of the memory namespace directly. Tests build their own widget against one shared
 * host, while the prompt script and the clock are made anew for each test. A turn takes two
 * clicks, which start the compare timer, and the timeout that settles the pair. The last pair
 * starts the win timer, and its timeout opens the box whose title and text are read back from the
 * script. Game time is moved by advancing the clock by hand, so the times in labels and boxes come
 * out exact.
 */
#include "app/main_app.h"
#include "app/widget_factory.h"
#include "fake_clock.h"
#include "fake_host.h"
#include "scripted_prompts.h"
#include "test_env.h"
#include "widgets/games/memory_deck.h"
#include "widgets/games/memory_widget.h"

#include <QComboBox>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// Runs the timer's handlers now instead of waiting. The stop comes first, so that the real timeout
// cannot arrive a second time later. The signal is invoked by name because QTimer::timeout is a
// private signal that other code cannot emit directly. A failing QVERIFY here marks the test as
// failed but returns only from this helper.
void fire(QTimer* timer) {
    timer->stop();
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
}

} // namespace

class TestMemory : public QObject {
    Q_OBJECT
    TestEnvironment env;
    // Made in init() and released in cleanup() in the reverse order.
    std::unique_ptr<ScriptedPrompts> script;
    std::unique_ptr<FakeClock> clock;
    // Shared by every test of the class, so the updates it has collected survive from one test or
    // data row to the next unless they are cleared.
    FakeHost host;

    // Without data this is a newly created widget; with a record it is one restored from saved
    // data.
    std::unique_ptr<MemoryWidget> make(const std::optional<Record>& data = std::nullopt) {
        auto w = std::make_unique<MemoryWidget>(QStringLiteral("m-1"), QPoint(50, 50), &host,
                                                QStringLiteral("🧠 Memory Match"),
                                                QStringLiteral("#0f172a"), data);
        // Calls off a save that construction may have left pending. Changes made after this point
        // can still reach the host, as size_table() expects.
        w->save_timer()->stop();
        return w;
    }

    // Sends a real mouse event to the card, so the click takes the same way as a person's.
    static void click(MemoryWidget* w, int card) {
        QTest::mouseClick(w->card(card), Qt::LeftButton);
    }

    // Cards grouped by symbol: any two cards of a group match.
    static QMap<QString, QList<int>> groups(const MemoryWidget* w) {
        // QMap sorts its keys, so first() and last() of the result are different symbols whenever
        // the deck has more than one. The card numbers in a group run upwards, because the deck is
        // walked from 0.
        QMap<QString, QList<int>> out;
        const QStringList& symbols = w->game().symbols();
        for (int k = 0; k < symbols.size(); ++k)
            out[symbols[k]] << k;
        return out;
    }

    // Turns every pair, as a person who remembers every card does.
    static void play_to_the_end(MemoryWidget* w) {
        // Cards are taken two at a time because a symbol can belong to more than one pair: a group
        // {3, 17, 40, 81} gives the turns 3 with 17 and 40 with 81.
        for (const QList<int>& cards : groups(w))
            for (int i = 0; i + 1 < cards.size(); i += 2) {
                click(w, cards[i]);
                click(w, cards[i + 1]);
                // The turn has to be settled before the next click, since clicks are ignored while
                // two cards are being compared.
                fire(w->compare_timer());
            }
    }

private slots:
    void initTestCase() { register_builtin_widget_types(); }
    void init() {
        script = std::make_unique<ScriptedPrompts>();
        clock = std::make_unique<FakeClock>();
    }
    void cleanup() {
        clock.reset();
        script.reset();
    }

    // --- sizes and symbols ---

    void size_table_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("grid");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("font");
        // The first column is the entry's position in the size list, so the rows also fix the
        // order of that list.
        QTest::newRow("easy") << 0 << "4x4 (Easy)" << 4 << QSize(400, 550) << 20;
        QTest::newRow("medium") << 1 << "6x6 (Medium)" << 6 << QSize(500, 650) << 18;
        QTest::newRow("hard") << 2 << "8x8 (Hard)" << 8 << QSize(600, 750) << 16;
        QTest::newRow("expert") << 3 << "10x10 (Expert)" << 10 << QSize(700, 850) << 14;
    }
    void size_table() {
        QFETCH(int, index);
        QFETCH(QString, label);
        QFETCH(int, grid);
        QFETCH(QSize, window);
        QFETCH(int, font);
        auto w = make();
        w->size_list()->setCurrentIndex(index);
        QCOMPARE(w->size_list()->currentText(), label);
        QCOMPARE(w->grid_size(), 4); // nothing changes until "🔄"
        QTest::mouseClick(w->restart_button(), Qt::LeftButton);
        QCOMPARE(w->grid_size(), grid);
        QCOMPARE(w->size(), window); // the largest one too, above the common size cap
        QCOMPARE(w->card_count(), grid * grid);
        QCOMPARE(w->card(0)->font().pointSize(), font);
        QCOMPARE(memory::card_point_size(grid), font);
        QVERIFY(w->card(0)->minimumSize() == QSize(30, 30));
        // The controller hears of the new size 100 ms later.
        QTRY_VERIFY(!host.updates.isEmpty());
        // The fallback 0 is not a grid size in the table, so an update without the key fails here.
        QCOMPARE(rec::integer(host.updates.last().second, "grid_size", 0), grid);
        // The next row uses the same host. With this row's update left in it, the wait above would
        // end at once on old data.
        host.updates.clear();
    }

    void a_larger_grid_stays_on_screen() {
        auto w = make();
        // If it kept this position, a 700 x 850 window would reach x 2200 and y 1450. On a smaller
        // screen the test therefore passes only when the restart moves the window as well as
        // resizing it.
        w->move(1500, 600);
        w->size_list()->setCurrentIndex(3);
        QTest::mouseClick(w->restart_button(), Qt::LeftButton);
        QCOMPARE(w->size(), QSize(700, 850));
        const QRect screen = w->screen()->availableGeometry();
        QVERIFY2(screen.contains(w->geometry()),
                 qPrintable(QStringLiteral("%1,%2").arg(w->x()).arg(w->y())));
    }

    void invalid_sizes_get_the_default_data() {
        QTest::addColumn<QString>("json");
        QTest::newRow("five") << R"({"grid_size":5})";
        QTest::newRow("zero") << R"({"grid_size":0})";
        // A grid of this side would need 10^12 cards, more than a 32-bit int can count, so the
        // value must be turned down before any card is made.
        QTest::newRow("huge") << R"({"grid_size":1000000})";
        QTest::newRow("negative") << R"({"grid_size":-6})";
        // 8 is a valid size as a number; as a JSON string it counts as invalid.
        QTest::newRow("text") << R"({"grid_size":"8"})";
    }
    void invalid_sizes_get_the_default() {
        QFETCH(QString, json);
        Record data;
        // The JSON itself is well formed in every row, so what is tested is the handling of the
        // value and not of a parse error.
        QVERIFY(rec::parse(json.toUtf8(), data));
        auto w = make(data);
        QCOMPARE(w->grid_size(), 4);
        QCOMPARE(w->size_list()->currentIndex(), 0);
        QCOMPARE(w->size(), QSize(400, 550));
        QCOMPARE(w->card_count(), 16);
        // The window size has the same fallback of its own, without the widget having corrected
        // the grid first.
        QCOMPARE(memory::window_size(5), QSize(400, 550));
    }

    void record_sets_size_and_kind_not_score() {
        // The record carries a score of 9 and 50 seconds, but a restored widget deals a new game,
        // so both start from zero.
        auto w =
            make(Record{{"grid_size", 6}, {"card_type", 1}, {"score", 9}, {"elapsed_time", 50}});
        QCOMPARE(w->grid_size(), 6);
        QCOMPARE(w->size_list()->currentText(), QStringLiteral("6x6 (Medium)"));
        QCOMPARE(w->kind_list()->currentText(), QStringLiteral("Emojis"));
        QCOMPARE(w->card_kind(), memory::CardKind::emojis);
        QCOMPARE(w->size(), QSize(500, 650));
        QCOMPARE(w->score_label()->text(), QStringLiteral("Score: 0"));
        QCOMPARE(w->time_label()->text(), QStringLiteral("Time: 0s"));
        QVERIFY(memory::emoji_list().contains(w->game().symbols().first()));
        const Record r = w->get_widget_data();
        QCOMPARE(rec::str(r, "type"), QStringLiteral("memory"));
        QCOMPARE(rec::integer(r, "grid_size", 0), 6);
        // The fallback -1 differs from each expected value here and below. With a fallback of 0, a
        // record without a score would pass unnoticed.
        QCOMPARE(rec::integer(r, "card_type", -1), 1);
        QCOMPARE(rec::integer(r, "score", -1), 0);
        QCOMPARE(r["tags"], Record::array({"game", "memory"}));
    }

    void letters_run_past_z() {
        // The 32 pairs of an 8x8 grid outnumber the alphabet: pairs 0 to 25 take A to Z, and pairs
        // 26 to 31 start again with A to F.
        const QStringList pairs = memory::pair_symbols(32, memory::CardKind::letters);
        QCOMPARE(pairs.size(), 32);
        QCOMPARE(pairs.mid(0, 26).join(QString()), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
        QCOMPARE(pairs.mid(26).join(QString()), QStringLiteral("ABCDEF"));
        // The seed only makes the order repeatable; the counts below hold for any order. A serves
        // pairs 0 and 26 and so lies on four cards, G serves pair 6 alone and lies on two.
        QRandomGenerator rng(5);
        const QStringList cards = memory::deal(8, memory::CardKind::letters, rng);
        QCOMPARE(cards.size(), 64);
        QCOMPARE(cards.count(QStringLiteral("A")), 4);
        QCOMPARE(cards.count(QStringLiteral("G")), 2);
    }

    void emojis_of_the_expert_grid() {
        QCOMPARE(memory::emoji_list().size(), 40);
        QCOMPARE(memory::emoji_list().first(), QStringLiteral("🍎"));
        QCOMPARE(memory::emoji_list().last(), QStringLiteral("🥯"));
        QRandomGenerator rng(9);
        const QStringList cards = memory::deal(10, memory::CardKind::emojis, rng);
        QCOMPARE(cards.size(), 100);
        // A 10x10 grid needs 50 pairs and there are 40 emojis, so ten of them are used twice: 30 *
        // 2 + 10 * 4 = 100 cards.
        int fours = 0;
        for (const QString& e : memory::emoji_list()) {
            const qsizetype n = cards.count(e);
            QVERIFY(n == 2 || n == 4);
            fours += n == 4 ? 1 : 0;
        }
        QCOMPARE(fours, 10);
        for (int i = 0; i < 10; ++i) // the first ten come back
            QCOMPARE(cards.count(memory::emoji_list().at(i)), 4);
    }

    void shuffle_is_uniform() {
        // Two pairs give six orders; each should come up about as often as the others.
        QRandomGenerator rng(11);
        // Counts each dealt order by its joined letters, such as "ABBA". Four cards of two pairs
        // can lie in 4! / (2! * 2!) = 6 distinct ways.
        QMap<QString, int> seen;
        const int rounds = 12000;
        for (int i = 0; i < rounds; ++i)
            ++seen[memory::deal(2, memory::CardKind::letters, rng).join(QString())];
        QCOMPARE(seen.size(), 6);
        // Each order is expected 12000 / 6 = 2000 times and may come up between 1700 and 2300
        // times. The standard deviation is about 41, so a fair shuffle stays far inside these
        // limits, and the fixed seed gives the same counts on every run.
        for (int n : seen)
            QVERIFY2(n > rounds / 6 * 0.85 && n < rounds / 6 * 1.15,
                     qPrintable(QString::number(n)));
    }

    void grid_from_labels() {
        QCOMPARE(memory::grid_from_label(QStringLiteral("10x10 (Expert)")), 10);
        QCOMPARE(memory::grid_from_label(QStringLiteral("6x6 (Medium)")), 6);
        // A label that names a size not on offer falls back to 4, just like one without any
        // number.
        QCOMPARE(memory::grid_from_label(QStringLiteral("7x7")), 4);
        QCOMPARE(memory::grid_from_label(QStringLiteral("Huge")), 4);
    }

    // --- turning cards ---

    void clicks_while_comparing_are_ignored() {
        auto w = make();
        // The seed has to be set before new_game(), because that is where the cards are dealt
        // again.
        w->seed_random(1);
        w->new_game();
        const auto g = groups(w.get());
        // Two cards that do not match, then a third.
        const int a = g.first()[0];
        const int b = g.last()[0];
        // This card would match the first one, so a third click that was let through could not go
        // unnoticed.
        const int c = g.first()[1];
        click(w.get(), a);
        QCOMPARE(w->card(a)->text(), w->game().symbols()[a]);
        click(w.get(), a); // the same card again
        // If the second click on the same card counted, the card would be compared with itself and
        // score as a pair.
        QCOMPARE(w->game().turned().size(), size_t(1));
        QVERIFY(!w->compare_timer()->isActive());
        click(w.get(), b);
        QVERIFY(w->compare_timer()->isActive());
        QCOMPARE(w->compare_timer()->interval(), 700);
        click(w.get(), c);
        QVERIFY(w->card(c)->text().isEmpty());
        QCOMPARE(w->game().turned().size(), size_t(2));

        fire(w->compare_timer());
        QVERIFY(w->card(a)->text().isEmpty());
        QVERIFY(w->card(b)->text().isEmpty());
        QCOMPARE(w->score_label()->text(), QStringLiteral("Score: 0"));
        QVERIFY(!w->game().busy());
    }

    void a_matched_card_stays_and_ignores_clicks() {
        auto w = make();
        const QList<int> pair = groups(w.get()).first();
        click(w.get(), pair[0]);
        click(w.get(), pair[1]);
        fire(w->compare_timer());
        QCOMPARE(w->score_label()->text(), QStringLiteral("Score: 1"));
        QCOMPARE(w->card(pair[0])->text(), w->game().symbols()[pair[0]]);
        QVERIFY(w->card(pair[0])->styleSheet().contains(QLatin1String("#22c55e")));
        click(w.get(), pair[0]);
        QVERIFY(w->game().turned().empty());
    }

    void time_label_follows_the_clock() {
        auto w = make();
        // The extra half second shows that the time is cut down to whole seconds and not rounded
        // up to 43. The saved record counts in the same way.
        clock->advance_ms(42500);
        fire(w->tick_timer());
        QCOMPARE(w->time_label()->text(), QStringLiteral("Time: 42s"));
        QCOMPARE(rec::integer(w->get_widget_data(), "elapsed_time", -1), 42);
    }

    void winning_shows_the_box_data() {
        QTest::addColumn<int>("grid");
        QTest::addColumn<int>("kind");
        QTest::newRow("4x4 letters") << 4 << 0;
        // Here some emojis lie on four cards, so the game also has to be winnable when a symbol
        // makes up two pairs.
        QTest::newRow("10x10 emojis") << 10 << 1;
    }
    void winning_shows_the_box() {
        QFETCH(int, grid);
        QFETCH(int, kind);
        auto w = make(Record{{"grid_size", grid}, {"card_type", kind}});
        // The clock then stands still while the pairs are turned, so the box must report exactly
        // 65 seconds, and as seconds rather than as minutes.
        clock->advance_ms(65000);
        play_to_the_end(w.get());
        QVERIFY(w->game().all_matched());
        QCOMPARE(w->score_label()->text(), QStringLiteral("Score: %1").arg(grid * grid / 2));
        QVERIFY(w->win_timer()->isActive());
        QCOMPARE(w->win_timer()->interval(), 300);
        QVERIFY(script->asked.isEmpty());
        fire(w->win_timer());
        QCOMPARE(script->asked.size(), 1);
        QCOMPARE(script->asked[0].title, QStringLiteral("🎉 You Won!"));
        const QString g = QString::number(grid);
        // The first arg() fills both places marked %1, and the second fills %2: a 4x4 game ends
        // with 8 points, a 10x10 game with 50.
        QCOMPARE(script->asked[0].text,
                 QStringLiteral("You found all pairs!\n\nSize: %1x%1\nFinal Score: %2\nTime: 65s")
                     .arg(g)
                     .arg(grid * grid / 2));
        QVERIFY(!w->game_active());
        QVERIFY(!w->tick_timer()->isActive());
        // No card turns until a new game starts.
        click(w.get(), 0);
        QVERIFY(w->game().turned().empty());
        w->new_game();
        click(w.get(), 0);
        QCOMPARE(w->game().turned().size(), size_t(1));
    }

    void restart_during_the_win_delay_shows_no_box_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("🔄") << "button";
        QTest::newRow("menu") << "menu";
    }
    void restart_during_the_win_delay_shows_no_box() {
        QFETCH(QString, how);
        auto w = make();
        play_to_the_end(w.get());
        QVERIFY(w->win_timer()->isActive());
        if (how == QLatin1String("button")) {
            QTest::mouseClick(w->restart_button(), Qt::LeftButton);
        } else {
            // The caller owns the menu it is given, so it is deleted at the end of this block.
            std::unique_ptr<QMenu> menu(w->build_game_menu());
            for (QAction* a : menu->actions())
                if (a->text() == QStringLiteral("🔄 Restart Game"))
                    a->trigger();
        }
        QVERIFY(!w->win_timer()->isActive());
        // Invoking the signal works on a stopped timer too. Stopping alone is therefore not enough
        // to pass: the handler must also see that a new game is running and open nothing.
        QVERIFY(QMetaObject::invokeMethod(w->win_timer(), "timeout")); // a late one anyway
        QVERIFY(script->asked.isEmpty());
        QVERIFY(w->game_active());
        QCOMPARE(w->score_label()->text(), QStringLiteral("Score: 0"));
    }

    void statistics_box() {
        auto w = make();
        const QList<int> pair = groups(w.get()).first();
        click(w.get(), pair[0]);
        click(w.get(), pair[1]);
        fire(w->compare_timer());
        clock->advance_ms(7000);
        // The test has fired no tick since the clock moved, so the 7 seconds must come from the
        // clock and not from the last text of the time label. One pair found out of eight leaves
        // seven.
        w->show_statistics();
        QCOMPARE(script->asked.last().title, QStringLiteral("Game Statistics"));
        QCOMPARE(script->asked.last().text,
                 QStringLiteral("Game Statistics:\n\nScore: 1\nTime: 7s\nGrid Size: 4x4\n"
                                "Pairs Found: 1\nPairs Remaining: 7"));
    }

    void game_menu_entries() {
        auto w = make();
        std::unique_ptr<QMenu> menu(w->build_game_menu());
        QStringList texts;
        // Separators are written as "-", so that the grouping of the entries is compared along
        // with their order.
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(texts,
                 (QStringList{"📌 Pin Widget", "-", "🔍 Auto-hide Header", "-", "📊 Game Statistics",
                              "🔄 Restart Game", "-", "Always visible", "Close"}));
    }

    void closing_stops_the_timers() {
        auto w = make();
        const QList<int> pair = groups(w.get()).first();
        click(w.get(), pair[0]);
        click(w.get(), pair[1]);
        // The window is closed in the middle of a turn; a compare timer left running would still
        // fire for a closed game.
        QVERIFY(w->compare_timer()->isActive());
        w->close();
        QVERIFY(!w->compare_timer()->isActive());
        QVERIFY(!w->tick_timer()->isActive());
    }
};

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestMemory)
#include "test_memory.moc"
