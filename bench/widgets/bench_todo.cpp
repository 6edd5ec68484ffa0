// Rebuilding the rows of a long list, and what one keystroke in the search line costs.
#include "widgets/todo/todo_tasks.h"
#include "widgets/todo/todo_widget.h"

#include <QApplication>
#include <QLineEdit>
#include <benchmark/benchmark.h>

namespace {

Record many_tasks(int count) {
    static const char* const marks[] = {"🔴", "🟡", "🟢", "⚪"};
    Record items = Record::array();
    for (int i = 0; i < count; ++i) {
        Record t = todo::make_task(QStringLiteral("Task %1 for the weekly review").arg(i),
                                   QString::fromUtf8(marks[i % 4]), QStringLiteral("03/04/26"),
                                   "u1", QStringLiteral("Ana López"));
        t["completed"] = i % 3 == 0;
        items.push_back(t);
    }
    return items;
}

// Runs what the event loop would run right after the handler: deletions, layout, painting.
void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void BM_rebuild_rows(benchmark::State& state) {
    TodoWidget w(QStringLiteral("b1"), QStringLiteral("Bench"),
                 many_tasks(static_cast<int>(state.range(0))));
    w.resize(400, 600);
    settle();
    for (auto _ : state) {
        w.update_items_display();
        settle();
    }
}
BENCHMARK(BM_rebuild_rows)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_filter_keystroke(benchmark::State& state) {
    TodoWidget w(QStringLiteral("b2"), QStringLiteral("Bench"),
                 many_tasks(static_cast<int>(state.range(0))));
    w.resize(400, 600);
    settle();
    // Alternate between a search that keeps one row in ten and one that keeps them all.
    const QString searches[] = {QStringLiteral("task 5"), QStringLiteral("task")};
    int n = 0;
    for (auto _ : state) {
        w.search_line()->setText(searches[n++ % 2]);
        settle();
    }
}
BENCHMARK(BM_filter_keystroke)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
