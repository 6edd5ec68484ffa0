// Saving reuses the text of widget records that have not changed; the file must still be
// exactly what writing the whole map afresh gives.
#include "menu/template_store.h"
#include "test_env.h"

#include <QtTest>
#include <functional>

namespace {

Record note(int i) {
    return Record{{"id", "note-" + std::to_string(i)},
                  {"type", i % 3 ? "postit" : "todo"},
                  {"title", "📝 Nota ñ " + std::to_string(i)},
                  {"content", "<p>línea " + std::to_string(i) + "</p>"},
                  {"position", {{"x", 10 * i}, {"y", 5 * i}}},
                  {"window_opacity", 1.0}};
}

// The edits below address records by index, so the order here matters: notes 0 to 11 come first,
// and the two special records follow at 12 and 13.
Record base_templates() {
    Record basic = Record::array();
    for (int i = 0; i < 12; ++i)
        basic.push_back(note(i));
    basic.push_back(Record{{"id", "game"}, {"type", "tictactoe"}}); // not kept in the file
    // Has no id to be recognised by between two saves.
    basic.push_back(Record{{"type", "postit"}, {"title", "no id"}});
    Record work = Record::array({note(3), note(20)});
    work[0]["position"]["x"] = 999; // the same widget, elsewhere in another template
    Record t = Record::object();
    t["basic"] = {{"name", "Default"}, {"widgets", std::move(basic)}, {"color", "#FFD966"}};
    t["work"] = {{"name", "Work"}, {"created", "2025-12-21T10:00:00"}, {"widgets", work}};
    t["empty"] = {{"name", "Empty"}, {"widgets", Record::array()}};
    // Has no "widgets" member at all, unlike "empty", where the list exists without records.
    t["odd"] = {{"name", "Odd"}};
    return t;
}

Record& widgets(Record& t, const char* tmpl) {
    return t[tmpl]["widgets"];
}

} // namespace

// Each row saves, edits and saves again, then compares the file with serialize(), a static
// function that gets only the map and so cannot draw on text kept by the store.
class TestTemplateSaveReuse : public QObject {
    Q_OBJECT
    TestEnvironment env;

    using Edit = std::function<void(Record&)>;
    // Maps a row name to its edit. Some edits are easy to miss when comparing values: 10 and 10.0
    // are equal as numbers but are written differently.
    QMap<QString, Edit> edits() {
        return {
            {"nothing", [](Record&) {}},
            {"an integer becomes a real",
             [](Record& t) { widgets(t, "basic")[1]["position"]["x"] = 10.0; }},
            {"a real becomes an integer",
             [](Record& t) { widgets(t, "basic")[2]["window_opacity"] = 1; }},
            {"text changes", [](Record& t) { widgets(t, "basic")[4]["content"] = "<p>otra</p>"; }},
            {"member order changes",
             [](Record& t) {
                 // The values are those note(5) already has, x 50 and y 25; only their order
                 // changes, and the file must show it.
                 widgets(t, "basic")[5]["position"] = {{"y", 25}, {"x", 50}};
             }},
            {"a member is added", [](Record& t) { widgets(t, "basic")[6]["tags"] = {"a"}; }},
            {"a record is removed",
             [](Record& t) { widgets(t, "basic").erase(widgets(t, "basic").begin() + 7); }},
            {"records swap",
             [](Record& t) { std::swap(widgets(t, "basic")[0], widgets(t, "basic")[8]); }},
            {"a record stops being kept",
             [](Record& t) { widgets(t, "basic")[9]["type"] = "memory"; }},
            {"a copy in another template moves",
             [](Record& t) { widgets(t, "work")[0]["position"]["y"] = -1; }},
            {"both copies become equal",
             [](Record& t) { widgets(t, "work")[0] = widgets(t, "basic")[3]; }},
            {"invalid UTF-8", [](Record& t) { widgets(t, "basic")[10]["title"] = "bad \xff end"; }},
            {"a template is emptied", [](Record& t) { widgets(t, "work") = Record::array(); }},
            {"a template is dropped", [](Record& t) { t.erase("basic"); }},
            {"the id changes", [](Record& t) { widgets(t, "basic")[11]["id"] = "note-new"; }},
        };
    }

private slots:
    void file_is_the_whole_map_afresh_data() {
        QTest::addColumn<QString>("edit");
        // A row carries just the name, and the test looks the edit up again by it.
        for (const QString& name : edits().keys())
            QTest::newRow(qPrintable(name)) << name;
    }
    void file_is_the_whole_map_afresh() {
        QFETCH(QString, edit);
        // Counts across the rows, so each one writes to a path of its own.
        static int n = 0;
        const QString path = env.file(QStringLiteral("reuse%1/templates_guest.json").arg(++n));
        TemplateStore store(path);
        store.templates_data = base_templates();
        // Gives the store unchanged text to reuse; without this first save the second would have
        // nothing to take over.
        QVERIFY(store.save_templates());
        QCOMPARE(read_file(path),
                 QByteArray::fromStdString(TemplateStore::serialize(store.templates_data)));
        edits().value(edit)(store.templates_data);
        QVERIFY(store.save_templates());
        QCOMPARE(read_file(path),
                 QByteArray::fromStdString(TemplateStore::serialize(store.templates_data)));
        // A save with nothing changed in between writes the same again.
        QVERIFY(store.save_templates());
        QCOMPARE(read_file(path),
                 QByteArray::fromStdString(TemplateStore::serialize(store.templates_data)));
    }
};

// Only files and records are involved, so no window system is needed.
QTEST_GUILESS_MAIN(TestTemplateSaveReuse)
#include "test_template_save_reuse.moc"
