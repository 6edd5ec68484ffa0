// Per-keystroke search over 10,000 records (twenty notes with a 2 MB picture each), and lining
// up 200 widgets: the layout itself and the records it saves at the end.
#include "menu/arrangement.h"
#include "menu/search_dialog.h"
#include "menu/template_store.h"
#include "menu/widget_search.h"
#include "test_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

const char* const HEAD =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
    "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n<html><head><meta name=\"qrichtext\" "
    "content=\"1\" /><meta charset=\"utf-8\" /><style type=\"text/css\">\np, li { white-space: "
    "pre-wrap; }\nhr { height: 1px; border-width: 0; }\n</style></head><body style=\" "
    "font-family:'Segoe UI'; font-size:12pt; font-weight:400; font-style:normal;\">\n";

Record note(int i, bool picture) {
    std::string html = HEAD;
    html += "<p style=\" margin-top:0px; margin-bottom:0px;\">Call the plumber about the "
            "kitchen sink &amp; the boiler, note " +
            std::to_string(i) + ".</p>\n<p>Buy milk, eggs and bread.</p>";
    if (picture)
        html += "<p><img src=\"data:image/webp;base64," + std::string(2 * 1024 * 1024, 'Q') +
                "\" /></p>";
    html += "</body></html>";
    return Record{{"id", "n" + std::to_string(i)},
                  {"type", "postit"},
                  {"title", "Note " + std::to_string(i)},
                  {"content", html}};
}

Record todo(int i) {
    Record items = Record::array();
    for (int k = 0; k < 5; ++k)
        items.push_back({{"text", "Task " + std::to_string(k) + " of list " + std::to_string(i)},
                         {"completed", k % 2 == 0}});
    return Record{{"id", "t" + std::to_string(i)},
                  {"type", "todo"},
                  {"title", "List " + std::to_string(i)},
                  {"items", items}};
}

// 10 templates of 1,000 records: 60 % notes, 30 % to-do lists, the rest other types.
const Record& store_data() {
    static const Record data = [] {
        Record t = Record::object();
        int n = 0;
        for (int k = 0; k < 10; ++k) {
            Record widgets = Record::array();
            for (int i = 0; i < 1000; ++i, ++n) {
                if (i % 10 < 6)
                    widgets.push_back(note(n, n % 500 == 0)); // 20 pictures of 2 MB
                else if (i % 10 < 9)
                    widgets.push_back(todo(n));
                else
                    widgets.push_back(Record{{"id", "r" + std::to_string(n)},
                                             {"type", "reminder"},
                                             {"title", "Reminder " + std::to_string(n)}});
            }
            t["t" + std::to_string(k)] = {{"name", "Template " + std::to_string(k)},
                                          {"widgets", widgets}};
        }
        return t;
    }();
    return data;
}

const QStringList& keystrokes() {
    // Typing "plumber", then a word that matches few records.
    static const QStringList keys = {"p",      "pl",      "plu",     "plum",     "plumb",
                                     "plumbe", "plumber", "list 99", "list 999", "list 9999"};
    return keys;
}

// Matching only: the cache primed by earlier keystrokes, as while typing.
void BM_SearchKeystroke(benchmark::State& state) {
    const Record& data = store_data();
    WidgetSearch search;
    search.search(data, QStringLiteral("x"));
    int k = 0;
    size_t hits = 0;
    for (auto _ : state) {
        hits += search.search(data, keystrokes()[k++ % keystrokes().size()]).size();
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// The same, when the store says nothing changed since the last keystroke (the usual case).
void BM_SearchKeystrokeStoreUnchanged(benchmark::State& state) {
    const Record& data = store_data();
    WidgetSearch search;
    search.search(data, QStringLiteral("x"));
    int k = 0;
    size_t hits = 0;
    for (auto _ : state) {
        hits += search.search(data, keystrokes()[k++ % keystrokes().size()], true).size();
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_SearchKeystrokeStoreUnchanged)->Unit(benchmark::kMillisecond);

// Each keystroke of typing "plumber" on its own (the store unchanged): the k-th is timed.
void BM_TypingKeystroke(benchmark::State& state) {
    const Record& data = store_data();
    const QString word = QStringLiteral("plumber");
    const int k = static_cast<int>(state.range(0));
    WidgetSearch search;
    search.search(data, QStringLiteral("x"));
    size_t hits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 1; i < k; ++i)
            search.search(data, word.left(i), true);
        state.ResumeTiming();
        hits = search.search(data, word.left(k), true).size();
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_TypingKeystroke)->DenseRange(1, 7)->Unit(benchmark::kMillisecond);

// The first keystroke of a new dialog: every record cleaned once.
void BM_SearchFirstKeystroke(benchmark::State& state) {
    const Record& data = store_data();
    for (auto _ : state) {
        WidgetSearch search;
        benchmark::DoNotOptimize(search.search(data, QStringLiteral("p")).size());
    }
}
BENCHMARK(BM_SearchFirstKeystroke)->Unit(benchmark::kMillisecond);

// The first keystroke of a dialog that was open for a moment first: the records were cleaned
// a slice at a time while it waited. Matching and filling the list (its painting is
// BM_DialogKeystroke's); also the longest of those slices, which is what the wait blocks.
void BM_DialogFirstKeystrokeAfterWait(benchmark::State& state) {
    TestEnvironment env;
    TemplateStore store(env.file(QStringLiteral("templates_guest.json")));
    store.templates_data = store_data();
    size_t records = 0;
    for (const auto& [id, tmpl] : store.templates_data.items())
        records += tmpl["widgets"].size();
    double longest_slice_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dialog = std::make_unique<SearchDialog>(store);
        dialog->show();
        QElapsedTimer slice;
        while (dialog->search().cached_records() < records) {
            slice.start();
            QCoreApplication::processEvents();
            longest_slice_ms = std::max(longest_slice_ms, slice.nsecsElapsed() / 1e6);
        }
        state.ResumeTiming();
        dialog->perform_search(QStringLiteral("p"));
        state.PauseTiming();
        state.counters["rows"] = dialog->result_count();
        dialog.reset();
        state.ResumeTiming();
    }
    state.counters["longest_slice_ms"] = longest_slice_ms;
}
BENCHMARK(BM_DialogFirstKeystrokeAfterWait)->Unit(benchmark::kMillisecond)->Iterations(5);

// What the dialog does per keystroke: matching and filling the result list.
void BM_DialogKeystroke(benchmark::State& state) {
    TestEnvironment env;
    TemplateStore store(env.file(QStringLiteral("templates_guest.json")));
    store.templates_data = store_data();
    SearchDialog dialog(store);
    dialog.show();
    dialog.perform_search(QStringLiteral("x"));
    const QStringList keys =
        state.range(0) ? QStringList{"list 99", "list 999", "list 9999"} : keystrokes();
    int k = 0;
    for (auto _ : state) {
        dialog.perform_search(keys[k++ % keys.size()]);
        QCoreApplication::processEvents(); // the list lays itself out and paints
    }
    state.counters["rows"] = dialog.result_count();
}
BENCHMARK(BM_DialogKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

std::vector<QRect> two_hundred() {
    QRandomGenerator random(200);
    std::vector<QRect> out;
    for (int i = 0; i < 200; ++i)
        out.emplace_back(random.bounded(1800), random.bounded(900), 150 + random.bounded(200),
                         120 + random.bounded(200));
    return out;
}

void BM_Arrange200(benchmark::State& state) {
    const std::vector<QRect> widgets = two_hundred();
    const auto edge = static_cast<arrangement::Edge>(state.range(0));
    const arrangement::MenuBand band{QStringLiteral("top"), true, QSize(900, 65)};
    for (auto _ : state)
        benchmark::DoNotOptimize(arrangement::arrange(edge, widgets, QSize(1920, 1040), band));
}
BENCHMARK(BM_Arrange200)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The end of an arrangement of 200 notes: every record replaced, then the file written, once
// (held) or after every record.
void BM_Save200Positions(benchmark::State& state) {
    TestEnvironment env;
    TemplateStore store(env.file(QStringLiteral("templates_guest.json")));
    Record widgets = Record::array();
    for (int i = 0; i < 200; ++i)
        widgets.push_back(note(i, false));
    store.templates_data = Record{{"basic", {{"name", "Default"}, {"widgets", widgets}}}};
    store.save_templates();
    const bool held = state.range(0) != 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        if (held)
            store.hold_saves();
        for (int i = 0; i < 200; ++i) {
            Record r = store.templates_data["basic"]["widgets"][size_t(i)];
            r["position"] = {{"x", round}, {"y", i}};
            store.update_widget_in_template(QStringLiteral("n%1").arg(i), r);
        }
        if (held)
            store.release_saves();
    }
}
BENCHMARK(BM_Save200Positions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
