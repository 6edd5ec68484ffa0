// Importing a 50 MB templates file through the File menu: the time of the whole import (read,
// depth check, parse, checks, save of the templates file) and the process's peak memory.
// Run one benchmark per process (run_import.sh) so that each peak is its own; the file is made
// by a child process, whose memory does not count.
#include "app/main_app.h"
#include "menu/floating_menu.h"
#include "menu/json_file.h"
#include "scripted_prompts.h"
#include "test_env.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr qint64 kTargetBytes = qint64(50) * 1024 * 1024;

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// Ten templates of notes of about 1 KB each, until the file holds 50 MB; the current template
// "basic" keeps one note, so that the import does not measure building thousands of windows.
QString g_import_file;

void make_import_file(const QString& path) {
    std::string html = "<!DOCTYPE HTML><html><body style=\"font-family:'Segoe UI';\">";
    while (html.size() < 900)
        html += "<p>Remember to call the plumber about the kitchen sink é ✓.</p>";
    html += "</body></html>";
    Record templates = Record::object();
    templates["basic"] = {{"name", "Default"},
                          {"widgets", Record::array({{{"id", "b-1"}, {"type", "postit"}}})}};
    qint64 bytes = 0;
    for (int i = 0; bytes < kTargetBytes; ++i) {
        const std::string id = "work_" + std::to_string(i % 10);
        if (!templates.contains(id))
            templates[id] = {{"name", "Work " + std::to_string(i % 10)},
                             {"widgets", Record::array()}};
        Record note = {{"id", "00000000-0000-4000-8000-" + std::to_string(100000000000 + i)},
                       {"type", i % 3 ? "postit" : "todo"},
                       {"title", "📝 Post-It"},
                       {"content", html},
                       {"position", {{"x", i % 500}, {"y", i % 400}}},
                       {"size", {{"width", 260}, {"height", 240}}}};
        bytes += static_cast<qint64>(note.dump(2).size()) + 8;
        templates[id]["widgets"].push_back(std::move(note));
    }
    const std::string text = rec::dump(templates);
    std::FILE* out = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out))
        std::_Exit(1);
}

void BM_ReadJsonFile50MB(benchmark::State& state) {
    const QString& path = g_import_file;
    const double before = peak_rss_mb();
    for (auto _ : state) {
        Record parsed;
        QString error;
        if (read_json_file_limited(path, parsed, &error) != JsonFileStatus::ok)
            state.SkipWithError(error.toUtf8().constData());
        benchmark::DoNotOptimize(parsed);
    }
    state.counters["file_MB"] = static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB_before"] = before;
    state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_ReadJsonFile50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole import, answered "replace", as the menu runs it; background writes as in the
// program (the save's disk time is then not on the GUI thread).
void import_through_menu(benchmark::State& state, Prompts::Choice choice) {
    TestEnvironment env;
    const QString& path = g_import_file;
    ScriptedPrompts prompts;
    const double before = peak_rss_mb();
    for (auto _ : state) {
        state.PauseTiming();
        auto app =
            std::make_unique<MainApp>(QVariantMap{{"id", "7"}}, env.file("store/templates_7.json"));
        app->store().set_background_writes(true);
        prompts.file_answers = {path};
        prompts.choice_answers = {choice};
        prompts.question_answers = {true, true, true, true, true, true,
                                    true, true, true, true, true};
        prompts.asked.clear();
        state.ResumeTiming();
        app->floating_menu()->_import_data();
        state.PauseTiming();
        if (prompts.asked.isEmpty() || prompts.asked.last().title != "Import Successful")
            state.SkipWithError("the import did not succeed");
        app->store().flush_writes();
        app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["file_MB"] = static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB_before"] = before;
    state.counters["peak_rss_MB"] = peak_rss_mb();
}

void BM_ImportReplace50MB(benchmark::State& state) {
    import_through_menu(state, Prompts::Choice::yes);
}
BENCHMARK(BM_ImportReplace50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportMerge50MB(benchmark::State& state) {
    import_through_menu(state, Prompts::Choice::no);
}
BENCHMARK(BM_ImportMerge50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir folder;
    g_import_file = folder.filePath(QStringLiteral("import_50mb.json"));
    const pid_t child = fork();
    if (child == 0) {
        make_import_file(g_import_file);
        std::_Exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "could not make the import file\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
