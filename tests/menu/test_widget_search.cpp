// Matching widget records by text, without windows.
#include "menu/widget_search.h"
#include "menu_test_support.h"

#include <QTextDocument>
#include <QtTest>

namespace {

// A note's content as the note saves it: the rich text's own HTML with its style sheet.
std::string note_html(const QString& plain) {
    // toHtml() produces a whole page: a head with a style sheet that contains "white-space", a
    // body tag, and the ampersand written as an entity. The rows below that search for "white",
    // "body" and "amp" depend on exactly this.
    QTextDocument doc;
    doc.setPlainText(plain);
    return rec::s(doc.toHtml());
}

Record note(const char* id, const char* title, const std::string& content) {
    return Record{{"id", id}, {"type", "postit"}, {"title", title}, {"content", content}};
}

// The template id is always "home", which matches() compares with; only the shown name can vary.
// Record::array() makes sure that a single record still becomes a list of one.
Record templates_with(const Record& record, const char* name = "Home") {
    Record t = Record::object();
    t["home"] = {{"name", name}, {"widgets", Record::array({record})}};
    return t;
}

} // namespace

// Tests that search create their own WidgetSearch, because it keeps cleaned records from one call
// to the next and a shared one would let tests influence each other. The label and text helpers
// are static and need no object.
class TestWidgetSearch : public QObject {
    Q_OBJECT
private slots:
    void matches_data();
    void matches();
    void results_in_store_order_with_template_names();
    void unreadable_record_is_skipped();
    void preview_is_taken_from_the_text_shown();
    void changed_record_is_cleaned_again();
    void typing_on_finds_what_a_fresh_search_finds();
    void labels_data();
    void labels();
    void visible_text_data();
    void visible_text();
};

// Each record travels as JSON text, which the test data table can hold, and matches() parses it
// back.
void TestWidgetSearch::matches_data() {
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected"); // empty: no result

    const std::string milk = note_html(QStringLiteral("Buy milk & eggs"));
    auto add = [](const char* name, const Record& r, const char* query, const QString& text) {
        QTest::newRow(name) << QByteArray::fromStdString(r.dump()) << QString::fromUtf8(query)
                            << text;
    };
    // The query differs in case from the title and still matches. A hit in the title alone gives
    // two lines, with no preview.
    add("title hit, no preview", note("n1", "Groceries", milk), "GROC",
        QStringLiteral("📝 Groceries (Post-it)\n   📍 Template: Home"));
    // The text is shorter than the preview's reach, so all of it appears between the dots.
    add("content hit with preview", note("n1", "Shop", milk), "eggs",
        QStringLiteral("📝 Shop (Post-it)\n   📍 Template: Home\n   ...Buy milk & eggs..."));
    // This row and the next two look for words that occur only in the markup of the note, never in
    // what the reader sees, so they must find nothing.
    add("style sheet word", note("n1", "Shop", milk), "white", QString());
    add("entity name", note("n1", "Shop", milk), "amp", QString());
    add("tag name", note("n1", "Shop", milk), "body", QString());
    // The query runs across the ampersand, so it can match only if the entity was decoded before
    // the search.
    add("decoded entity", note("n1", "Shop", milk), "k & e",
        QStringLiteral("📝 Shop (Post-it)\n   📍 Template: Home\n   ...Buy milk & eggs..."));
    // A task may be an object with a text or a plain string. Both kinds are joined with a space
    // into one searchable text.
    add("to-do task",
        Record{{"id", "t1"},
               {"type", "todo"},
               {"title", "List"},
               {"items", Record::array({{{"text", "Buy Milk"}}, "Call Bob"})}},
        "milk", QStringLiteral("✅ List (To-Do)\n   📍 Template: Home\n   ...Buy Milk Call Bob..."));
    add("to-do plain item",
        Record{{"id", "t1"},
               {"type", "todo"},
               {"title", "List"},
               {"items", Record::array({"Call Bob"})}},
        "bob", QStringLiteral("✅ List (To-Do)\n   📍 Template: Home\n   ...Call Bob..."));
    // "chat_ai" has no label of its own and is shown as a note; labels_data() has the same case.
    add("chat found by title", Record{{"id", "c1"}, {"type", "chat_ai"}, {"title", "Ask AI"}},
        "ask", QStringLiteral("📝 Ask AI (Post-it)\n   📍 Template: Home"));
    // The content of a reminder is not searched: the word is in the record, yet there is no hit.
    add("other types keep their content",
        Record{{"id", "r1"}, {"type", "reminder"}, {"title", "Dentist"}, {"content", "milk"}},
        "milk", QString());
    add("untitled", Record{{"id", "n2"}, {"type", "postit"}, {"content", "<p>milk</p>"}}, "milk",
        QStringLiteral("📝 Untitled (Post-it)\n   📍 Template: Home\n   ...milk..."));
    // The record has no "id", so the hit must carry "w9" from "widget_id"; matches() checks this
    // through rec::id_of().
    add("widget_id only", Record{{"widget_id", "w9"}, {"type", "memory"}, {"title", "Cards"}},
        "card", QStringLiteral("🎮 Cards (Game)\n   📍 Template: Home"));
}

void TestWidgetSearch::matches() {
    QFETCH(QByteArray, record);
    QFETCH(QString, query);
    QFETCH(QString, expected);
    const Record r = Record::parse(record.toStdString());
    WidgetSearch search;
    const std::vector<SearchHit> hits = search.search(templates_with(r), query);
    // An empty expected text means that no hit may come back, and the checks on the first hit
    // below would have nothing to read.
    if (expected.isEmpty()) {
        QCOMPARE(hits.size(), size_t(0));
        return;
    }
    QCOMPARE(hits.size(), size_t(1));
    QCOMPARE(hits[0].text, expected);
    QCOMPARE(hits[0].template_id, QStringLiteral("home"));
    QCOMPARE(hits[0].widget_id, rec::id_of(r));
    // Only the preview line starts with a line break, three spaces and dots. The template line has
    // the same indent but a pin after it, so the two cannot be confused.
    QCOMPARE(hits[0].has_preview, expected.contains(QStringLiteral("\n   ...")));
}

// The templates are added as basic, zeta, alpha. Finding zeta before alpha shows that hits follow
// the order of the store and are not sorted by name or id.
void TestWidgetSearch::results_in_store_order_with_template_names() {
    Record t = Record::object();
    t["basic"] = {{"name", "Default"}, {"widgets", Record::array({note("a", "Milk run", "")})}};
    t["zeta"] = {{"widgets", Record::array({note("b", "milk", ""), note("c", "Tea", "")})}};
    t["alpha"] = {{"name", "Alpha"}, {"widgets", Record::array({note("d", "MILK", "")})}};
    WidgetSearch search;
    const auto hits = search.search(t, QStringLiteral("milk"));
    QCOMPARE(hits.size(), size_t(3));
    QCOMPARE(hits[0].widget_id, QStringLiteral("a"));
    QVERIFY(hits[0].text.endsWith(QStringLiteral("Template: Default")));
    QCOMPARE(hits[1].widget_id, QStringLiteral("b"));
    QVERIFY(hits[1].text.endsWith(QStringLiteral("Template: zeta"))); // no name: its id
    QCOMPARE(hits[2].template_id, QStringLiteral("alpha"));
    // An empty query gives no hits, not every record.
    QVERIFY(search.search(t, QString()).empty());
}

void TestWidgetSearch::unreadable_record_is_skipped() {
    Record t = Record::object();
    // Two of the three entries are not objects. Each gives one console line, and the good record
    // between them is still found, so one bad entry does not end the search.
    t["basic"] = {{"name", "Default"},
                  {"widgets", Record::array({42, note("a", "milk", ""), "text"})}};
    WidgetSearch search;
    std::vector<SearchHit> hits;
    const QStringList lines = capture_console([&] { hits = search.search(t, "milk"); });
    QCOMPARE(hits.size(), size_t(1));
    QCOMPARE(hits[0].widget_id, QStringLiteral("a"));
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith(QStringLiteral("❌ Error procesando widget data: ")));
}

void TestWidgetSearch::preview_is_taken_from_the_text_shown() {
    // "İ" lower-cases to two characters: offsets in the lower-cased text run ahead.
    const QString shown = QString(20, QChar(0x130)) + QStringLiteral(" and then milk is here");
    WidgetSearch search;
    const auto hits =
        search.search(templates_with(note("n", "x", rec::s(shown))), QStringLiteral("milk"));
    QCOMPARE(hits.size(), size_t(1));
    // "milk" is at 20 + 10 = 30 here but at 50 in the lower-cased text. The preview reaches 15
    // characters back and 30 past the word; mid() stops at the end of the text, leaving 27
    // characters from position 15. An offset taken from the lower-cased text would cut the wrong
    // part.
    const qsizetype at = shown.indexOf(QStringLiteral("milk"));
    const QString preview = shown.mid(at - 15, 15 + 4 + 30);
    QVERIFY2(hits[0].text.endsWith(QStringLiteral("\n   ...") + preview + QStringLiteral("...")),
             qPrintable(hits[0].text));
}

void TestWidgetSearch::changed_record_is_cleaned_again() {
    Record t = templates_with(note("n", "x", note_html(QStringLiteral("milk"))));
    WidgetSearch search;
    QCOMPARE(search.search(t, "milk").size(), size_t(1));
    // The same id with new content: the old word must no longer match, so the cleaned text cannot
    // be kept by id alone.
    t["home"]["widgets"][0]["content"] = note_html(QStringLiteral("bread"));
    QCOMPARE(search.search(t, "milk").size(), size_t(0));
    QCOMPARE(search.search(t, "bread").size(), size_t(1));
    // The content still says bread, so this hit can come only from the new title.
    t["home"]["widgets"][0]["title"] = "Milk";
    QCOMPARE(search.search(t, "milk").size(), size_t(1));
    // Records gone from the store leave the cache.
    t["home"]["widgets"] = Record::array();
    QVERIFY(search.search(t, "milk").empty());
    QCOMPARE(search.cached_records(), size_t(0));
}

// The third argument says that the user is typing on, which lets the search build on its previous
// result. Each step is compared with a new object that has no previous result to build on.
void TestWidgetSearch::typing_on_finds_what_a_fresh_search_finds() {
    Record t = Record::object();
    t["basic"] = {{"name", "Default"},
                  {"widgets", Record::array({note("a", "Milk run", ""),
                                             note("b", "x", note_html("Buy MILK and bread")),
                                             note("c", "Mint", ""), note("d", "Bread", "")})}};
    t["work"] = {{"name", "Work"},
                 {"widgets", Record::array({Record{{"id", "t"},
                                                   {"type", "todo"},
                                                   {"title", "List"},
                                                   {"items", Record::array({"milk tea"})}}})}};
    // Joins the id and the shown text, so a wrong preview or label counts as a difference as well
    // as a wrong record.
    auto ids = [](const std::vector<SearchHit>& hits) {
        QStringList out;
        for (const SearchHit& h : hits)
            out << h.widget_id + QLatin1Char('|') + h.text;
        return out;
    };
    WidgetSearch typing;
    // The steps cover a query that grows, one that changes case as it grows, one replaced by
    // another word, one made shorter and one cleared. Only a longer version of the previous query
    // may narrow the previous hits; after "bread", going back to "b" has to bring records in
    // again.
    for (const char* text : {"m", "mi", "Mil", "milk", "milk ", "bread", "b", "br", ""}) {
        WidgetSearch fresh;
        QCOMPARE(ids(typing.search(t, QString::fromUtf8(text), true)),
                 ids(fresh.search(t, QString::fromUtf8(text))));
    }
    // "mi" finds Milk run, MILK, Mint and milk tea; one more letter drops Mint. The step before
    // was the empty query, so a previous result without hits must not be narrowed either.
    QCOMPARE(typing.search(t, "mi", true).size(), size_t(4));
    QCOMPARE(typing.search(t, "mil", true).size(), size_t(3));
}

void TestWidgetSearch::labels_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("row");
    QTest::newRow("todo") << "todo"
                          << "✅ (To-Do)";
    QTest::newRow("chat") << "chat"
                          << "🤖 (Chat)";
    QTest::newRow("chat_ai") << "chat_ai"
                             << "📝 (Post-it)";
    QTest::newRow("game") << "game"
                          << "🎮 (Game)";
    QTest::newRow("tictactoe") << "tictactoe"
                               << "🎮 (Game)";
    QTest::newRow("memory") << "memory"
                            << "🎮 (Game)";
    QTest::newRow("reminder") << "reminder"
                              << "⏰ (Reminder)";
    QTest::newRow("postit") << "postit"
                            << "📝 (Post-it)";
    QTest::newRow("Todo") << "Todo"
                          << "📝 (Post-it)";
}

void TestWidgetSearch::labels() {
    QFETCH(QString, type);
    QFETCH(QString, row);
    QCOMPARE(WidgetSearch::symbol_for(type) + QLatin1Char(' ') + WidgetSearch::label_for(type),
             row);
}

void TestWidgetSearch::visible_text_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    // The line break between the paragraphs, the spaces and the no-break space shrink to single
    // spaces, and none remain at the ends.
    QTest::newRow("tags and spaces") << "<p>Hello</p>\n<p>  big&nbsp;world </p>"
                                     << "Hello big world";
    // Entities are decoded once only: "&amp;amp;" becomes "&amp;" and not "&". Decimal 65 is A and
    // hexadecimal 42 is B, while an unknown name stays as written.
    QTest::newRow("entities") << "a &lt;b&gt; &quot;c&quot; &#65;&#x42; &amp;amp; &bogus;"
                              << "a <b> \"c\" AB &amp; &bogus;";
    // The head goes with all it contains, whatever the case of its tag, and so does a style
    // element in the body. The removed style still leaves a space, so x and y do not run together.
    QTest::newRow("head and style")
        << "<html><HEAD><title>T</title><style>p { color: white }</style></HEAD>"
           "<body style=\"color:white\">x<style>q{}</style>y</body></html>"
        << "x y";
    QTest::newRow("comment") << "a<!-- <b>hidden</b> -->b"
                             << "a b";
    // A bracket followed by a space does not open a tag, so the rest of the text is not swallowed.
    QTest::newRow("lone bracket") << "1 < 2"
                                  << "1 < 2";
    QTest::newRow("picture") << "<img src=\"data:image/webp;base64,AAAA\" />after"
                             << "after";
    QTest::newRow("no-break character") << QString::fromUtf8("a\u00a0\u00a0b") << "a b";
    // Tag names are compared whole. Matching only the start would treat header as head and lose
    // its text.
    QTest::newRow("header tag is no head") << "<header>kept</header>"
                                           << "kept";
}

void TestWidgetSearch::visible_text() {
    QFETCH(QString, html);
    QFETCH(QString, text);
    QCOMPARE(WidgetSearch::visible_text(rec::s(html)), text);
}

QTEST_MAIN(TestWidgetSearch)
#include "test_widget_search.moc"
