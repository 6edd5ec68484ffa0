// What the GUI thread waits for when a widget saves (the whole templates file is serialised,
// written and committed), the time to build and show 100 widgets from records, and how a
// template of 1,000 notes comes up.
#include "app/main_app.h"
#include "menu/floating_menu.h"
#include "menu/template_store.h"
#include "test_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

Record note_record(int i) {
    std::string html = "<!DOCTYPE HTML><html><head><meta name=\"qrichtext\" content=\"1\" />"
                       "</head><body style=\"font-family:'Segoe UI'; font-size:14px;\">";
    while (html.size() < 1000)
        html += "<p>Remember to call the plumber about the kitchen sink, item " +
                std::to_string(i) + ".</p>";
    html += "</body></html>";
    return Record{{"id", "00000000-0000-4000-8000-" + std::to_string(100000000000 + i)},
                  {"created", "2026-12-20T10:15:00.123456"},
                  {"title", "📝 Post-It"},
                  {"content", html},
                  {"position", {{"x", 100 + i % 500}, {"y", 100 + i % 400}}},
                  {"color", "#fef08a"},
                  {"size", {{"width", 260}, {"height", 240}}},
                  {"type", "postit"}};
}

// One widget's record changes, then the whole file is saved: what every widget save costs.
void save_after_one_change(benchmark::State& state, bool background, int delay_ms = 0) {
    TestEnvironment env;
    TemplateStore store(env.file("templates_bench.json"));
    store.load_templates();
    store.set_background_writes(background);
    store.set_save_delay(delay_ms);
    Record& widgets = store.templates_data["basic"]["widgets"];
    for (int i = 0; i < state.range(0); ++i)
        widgets.push_back(note_record(i));
    store.save_templates();
    store.flush_writes();
    int round = 0;
    for (auto _ : state) {
        // The last record: the one found last.
        Record changed = note_record(int(state.range(0)) - 1);
        changed["title"] = "📝 Edit " + std::to_string(++round);
        store.update_widget_in_template(rec::q(changed["id"].get<std::string>()), changed);
    }
    store.flush_writes();
    state.SetComplexityN(state.range(0));
}

// Serialised, written and committed (flushed to disk) before the call returns.
void BM_SaveTemplatesSync(benchmark::State& state) {
    save_after_one_change(state, false);
}
BENCHMARK(BM_SaveTemplatesSync)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// As the running program saves: the GUI thread serialises, a writer thread writes.
void BM_SaveTemplatesBackground(benchmark::State& state) {
    save_after_one_change(state, true);
}
BENCHMARK(BM_SaveTemplatesBackground)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// As the running program saves a widget: its record updated in place, the file written once
// for every update within the delay (the write is not timed here).
void BM_UpdateWidgetDelayed(benchmark::State& state) {
    save_after_one_change(state, true, TemplateStore::widget_save_delay_ms);
}
BENCHMARK(BM_UpdateWidgetDelayed)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

// The whole map serialised with an empty text cache, as when the store primes it at load.
void BM_SerializeCold(benchmark::State& state) {
    Record templates = TemplateStore::fresh_templates();
    for (int i = 0; i < state.range(0); ++i)
        templates["basic"]["widgets"].push_back(note_record(i));
    for (auto _ : state)
        benchmark::DoNotOptimize(TemplateStore::serialize(templates));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SerializeCold)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_BuildAndShow100Widgets(benchmark::State& state) {
    TestEnvironment env;
    for (auto _ : state) {
        state.PauseTiming();
        auto app = std::make_unique<MainApp>(QVariantMap{{"id", "b"}, {"nombre", "B"}},
                                             env.file("templates_widgets.json"));
        Record records = Record::array();
        for (int i = 0; i < 100; ++i) {
            records.push_back(note_record(i));
        }
        state.ResumeTiming();
        app->load_widgets_from_data(records);
        // Large loads finish from the event loop.
        while (app->widgets.size() < 100)
            QCoreApplication::processEvents();
        state.PauseTiming();
        app.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildAndShow100Widgets)->Unit(benchmark::kMillisecond)->Iterations(5);

// The process's resident memory now, from /proc/self/status.
double resident_mib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

// A template of N notes loaded as at sign-in: the time until the first note exists, until all
// do, the longest the event loop was kept from input in between (one processEvents call), and
// the longest block in the 2.5 s after, and the resident memory then (under xcb, with every
// window's backing store).
void BM_ProgressiveLoad(benchmark::State& state) {
    TestEnvironment env;
    const int n = int(state.range(0));
    double first = 0, all = 0, longest = 0, settle = 0, rss = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto app = std::make_unique<MainApp>(QVariantMap{{"id", "b"}, {"nombre", "B"}},
                                             env.file("templates_progressive.json"));
        // Saves as the running program makes them.
        app->store().set_background_writes(true);
        app->store().set_save_delay(TemplateStore::widget_save_delay_ms);
        Record records = Record::array();
        for (int i = 0; i < n; ++i)
            records.push_back(note_record(i));
        state.ResumeTiming();
        QElapsedTimer since;
        since.start();
        app->load_widgets_from_data(records);
        double block = since.nsecsElapsed() / 1e6;
        double first_ms = app->widgets.size() > 0 ? block : -1;
        while (app->widgets.size() < n) {
            QElapsedTimer step;
            step.start();
            QCoreApplication::processEvents();
            block = std::max(block, step.nsecsElapsed() / 1e6);
            if (first_ms < 0 && app->widgets.size() > 0)
                first_ms = since.nsecsElapsed() / 1e6;
        }
        first = std::max(first, first_ms);
        all = std::max(all, since.nsecsElapsed() / 1e6);
        longest = std::max(longest, block);
        // What the notes do once built (their first saves fire after a second or two).
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 2500) {
            QElapsedTimer step;
            step.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            settle = std::max(settle, step.nsecsElapsed() / 1e6);
        }
        rss = std::max(rss, resident_mib());
        state.PauseTiming();
        app.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    // The worst of the iterations.
    state.counters["first_ms"] = first;
    state.counters["all_ms"] = all;
    state.counters["longest_block_ms"] = longest;
    state.counters["settling_block_ms"] = settle;
    state.counters["rss_mib"] = rss;
}
BENCHMARK(BM_ProgressiveLoad)->Arg(20)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A template of n notes shown again after a switch: built again a batch at a time, then its
// windows stacked as they lay. Reports the longest event-loop block of the way back.
void BM_TemplateSwitchBack(benchmark::State& state) {
    TestEnvironment env;
    const int n = int(state.range(0));
    Record widgets = Record::array();
    for (int i = 0; i < n; ++i)
        widgets.push_back(note_record(i));
    const Record templates{{"basic", {{"name", "Default"}, {"widgets", widgets}}},
                           {"work", {{"name", "Work"}, {"widgets", Record::array()}}}};
    const QString file = env.file("templates_switch.json");
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    out.write(QByteArray::fromStdString(templates.dump()));
    out.close();
    auto wait_for = [](const std::function<bool()>& done, double* longest) {
        QElapsedTimer limit;
        limit.start();
        while (!done() && limit.elapsed() < 60000) {
            QElapsedTimer step;
            step.start();
            QCoreApplication::processEvents();
            if (longest)
                *longest = std::max(*longest, step.nsecsElapsed() / 1e6);
        }
    };
    double all = 0, longest = 0, after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto app = std::make_unique<MainApp>(QVariantMap{{"id", "b"}, {"nombre", "B"}}, file);
        wait_for([&] { return app->widgets.size() >= n; }, nullptr);
        app->floating_menu()->set_template(QStringLiteral("work"));
        wait_for([&] { return app->widgets.size() == 0; }, nullptr);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QElapsedTimer since;
        since.start();
        app->floating_menu()->set_template(QStringLiteral("basic"));
        longest = std::max(longest, since.nsecsElapsed() / 1e6);
        wait_for([&] { return app->widgets.size() >= n; }, &longest);
        all = std::max(all, since.nsecsElapsed() / 1e6);
        // The stacking is put back once the last batch is built, and may go on after it.
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < 1000) {
            QElapsedTimer step;
            step.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            after = std::max(after, step.nsecsElapsed() / 1e6);
        }
        state.PauseTiming();
        app.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["all_ms"] = all;
    state.counters["longest_block_ms"] = longest;
    state.counters["block_after_ms"] = after;
}
BENCHMARK(BM_TemplateSwitchBack)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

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
