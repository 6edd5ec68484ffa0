// Dragging a widget: the cost of one pointer move, how long the GUI thread stalls while a drag
// rewrites the templates file now and then, and the live merge highlight over many notes.
#include "app/main_app.h"
#include "app/widget_factory.h"
#include "fake_clock.h"
#include "menu/template_store.h"
#include "test_env.h"
#include "test_widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest/qtestspontaneevent.h>
#include <benchmark/benchmark.h>

namespace {

// A note-like window, so that the drag runs the note's per-move work (the merge highlight every
// third move) against the registered widgets.
class BenchNote : public BaseWidget {
    Q_OBJECT
public:
    explicit BenchNote(const WidgetInit& init) : BaseWidget(init) {
        text_edit = new QTextEdit(content_area());
        content_layout()->addWidget(text_edit);
        text_edit->setHtml(QStringLiteral("<p>A note being dragged</p>"));
    }
};

QString note_html(int i) {
    QString html = QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\"><html><head>"
                                  "<meta name=\"qrichtext\" content=\"1\" /></head><body "
                                  "style=\"font-family:'Segoe UI'; font-size:14px;\">");
    while (html.size() < 950)
        html +=
            QStringLiteral("<p>Note %1: a line of text that a person typed into it.</p>").arg(i);
    return html + QStringLiteral("</body></html>");
}

// A templates file whose second template holds `notes` post-it records of about 1 KB of HTML.
QByteArray templates_file(int notes) {
    Record archive = Record::array();
    for (int i = 0; i < notes; ++i) {
        Record r = Record::object();
        r["id"] =
            rec::s(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
        r["type"] = "postit";
        r["created"] = "2025-12-21T10:00:00.000000";
        r["title"] = "📝 Post-It";
        r["content"] = rec::s(note_html(i));
        r["position"] = {{"x", 100 + i % 500}, {"y", 100 + i % 400}};
        r["size"] = {{"width", 260}, {"height", 240}};
        r["color"] = "#fef08a";
        archive.push_back(std::move(r));
    }
    Record t = Record::object();
    t["basic"] = {{"name", "Default"}, {"widgets", Record::array()}, {"color", "#FFD966"}};
    t["archive"] = {{"name", "Archive"}, {"widgets", std::move(archive)}, {"color", "#FFD966"}};
    return QByteArray::fromStdString(rec::dump(t, 2));
}

// A controller over a temporary templates file, 50 registered widgets and the note to drag.
struct DragScene {
    TestEnvironment env;
    std::unique_ptr<MainApp> app;
    BaseWidget* note = nullptr;
    QPoint start;

    explicit DragScene(int archived_notes) {
        const QString file = env.file(QStringLiteral("templates_guest.json"));
        write_file(file, templates_file(archived_notes));
        app = std::make_unique<MainApp>(QVariantMap{{"id", "bench"}, {"nombre", "Bench"}}, file);
        // As the running program does: the disk flush happens off the GUI thread.
        app->store().set_background_writes(true);
        register_test_widget_types();
        WidgetType note_type;
        note_type.type = QStringLiteral("benchnote");
        note_type.class_name = QStringLiteral("BenchNote");
        note_type.from_record = [](Record& data, MainApp* a) -> QWidget* {
            WidgetInit init;
            init.is_postit = true;
            init.main_app = a;
            auto* w = new BenchNote(init);
            w->widget_id = rec::id_of(data);
            w->setGeometry(100, 100, 300, 220);
            w->ensure_topmost();
            return w;
        };
        WidgetFactory::register_type(note_type);
        for (int i = 0; i < 50; ++i) {
            Record r{{"id", rec::s(QStringLiteral("w%1").arg(i))},
                     {"type", "testwidget"},
                     {"position", {{"x", 400 + (i % 10) * 30}, {"y", 300 + (i / 10) * 30}}},
                     {"size", {{"width", 200}, {"height", 150}}}};
            app->create_widget_from_data(r);
        }
        Record n{{"id", "dragged-note"}, {"type", "benchnote"}};
        note = qobject_cast<BaseWidget*>(app->create_widget_from_data(n));
        QCoreApplication::processEvents();
        // The size saves that follow building are not part of the drag.
        for (QWidget* w : app->widgets.windows())
            if (auto* b = qobject_cast<BaseWidget*>(w); b && b->resize_save_timer())
                b->resize_save_timer()->stop();
    }

    void send(QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        const QPoint local = global - note->pos();
        QMouseEvent e(type, QPointF(local), QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
        // Spontaneous, as from the platform, so that the application knows the button is held.
        QSpontaneKeyEvent::setSpontaneous(&e);
        QApplication::instance()->notify(note, &e);
    }
    void press() {
        start = note->pos() + QPoint(150, 20);
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    }
    // A path that swings the note to and fro over the other widgets.
    QPoint path(int i) const { return start + QPoint((i * 3) % 400, (i * 2) % 300); }
    void move(int i) { send(QEvent::MouseMove, path(i), Qt::LeftButton); }
    void release(int i) { send(QEvent::MouseButtonRelease, path(i), Qt::NoButton); }
};

// One drag move, between forced saves (the clock stands still, so the throttle never allows one).
void BM_DragMove(benchmark::State& state) {
    FakeClock clock;
    DragScene scene(1000);
    scene.press();
    scene.move(0); // starts the throttle clock
    int i = 1;
    for (auto _ : state)
        scene.move(i++);
    scene.release(i);
    if (!scene.note->pos().x())
        state.SkipWithError("the note did not move");
}
BENCHMARK(BM_DragMove)->Unit(benchmark::kMicrosecond);

// One forced position save: the full record to the controller, which rewrites the whole file.
void BM_ForcedPositionSave(benchmark::State& state) {
    DragScene scene(static_cast<int>(state.range(0)));
    for (auto _ : state)
        scene.note->force_save_position();
}
BENCHMARK(BM_ForcedPositionSave)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

// A 2-second drag at 250 moves a second, with the real clock: the longest gap between beats of
// a 1 ms heartbeat is the longest stall a person would feel.
void BM_DragStall(benchmark::State& state) {
    DragScene scene(static_cast<int>(state.range(0)));
    double longest_gap_ms = 0, longest_move_ms = 0, total_move_ms = 0;
    int moves = 0, saving_moves = 0;
    for (auto _ : state) {
        QElapsedTimer beat_clock;
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(1);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            longest_gap_ms = std::max(longest_gap_ms, beat_clock.nsecsElapsed() / 1e6);
            beat_clock.restart();
        });
        QTimer pointer;
        pointer.setTimerType(Qt::PreciseTimer);
        pointer.setInterval(4);
        QObject::connect(&pointer, &QTimer::timeout, [&] {
            QElapsedTimer t;
            t.start();
            scene.move(moves++);
            const double ms = t.nsecsElapsed() / 1e6;
            longest_move_ms = std::max(longest_move_ms, ms);
            saving_moves +=
                ms > 1.0 ? 1 : 0; // the throttled saves; a plain move takes microseconds
            total_move_ms += ms;
        });
        scene.press();
        beat_clock.start();
        heartbeat.start();
        pointer.start();
        QEventLoop loop;
        QTimer::singleShot(2000, &loop, &QEventLoop::quit);
        loop.exec();
        pointer.stop();
        heartbeat.stop();
        scene.release(moves);
    }
    state.counters["moves"] = moves;
    state.counters["mean_move_ms"] = moves ? total_move_ms / moves : 0;
    state.counters["longest_move_ms"] = longest_move_ms;
    state.counters["longest_stall_ms"] = longest_gap_ms;
    state.counters["saving_moves"] = saving_moves;
}
BENCHMARK(BM_DragStall)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A controller with `notes` real notes on a grid and one more note to drag over them: every
// registered widget is a candidate of the live merge highlight.
struct MergeScene {
    TestEnvironment env;
    std::unique_ptr<MainApp> app;
    BaseWidget* dragged = nullptr;
    std::vector<BaseWidget*> notes;

    explicit MergeScene(int count) {
        app = std::make_unique<MainApp>(QVariantMap{{"id", "bench"}, {"nombre", "Bench"}},
                                        env.file(QStringLiteral("merge/templates_guest.json")));
        register_builtin_widget_types();
        for (int i = 0; i < count; ++i) {
            Record r{{"id", rec::s(QStringLiteral("n%1").arg(i))},
                     {"type", "postit"},
                     {"content", rec::s(note_html(i))},
                     {"position", {{"x", 20 + (i % 10) * 180}, {"y", 20 + (i / 10) * 180}}},
                     {"size", {{"width", 170}, {"height", 170}}}};
            notes.push_back(qobject_cast<BaseWidget*>(app->create_widget_from_data(r)));
        }
        Record d{{"id", "dragged"}, {"type", "postit"}, {"content", "Dragged"}};
        dragged = qobject_cast<BaseWidget*>(app->create_widget_from_data(d));
        QCoreApplication::processEvents();
    }
    QPoint centre_of(int i) const { return notes[size_t(i)]->geometry().center(); }
};

// One pass of the live highlight (it runs on every third drag move) over 50 notes, with the
// pointer resting over one note (nothing changes) or crossing from note to note (two notes
// change their highlight; their repaint at the next turn of the event loop is not timed).
void BM_MergeHighlightPass(benchmark::State& state) {
    const bool crossing = state.range(1) != 0;
    MergeScene scene(static_cast<int>(state.range(0)));
    QCursor::setPos(scene.centre_of(0));
    QCoreApplication::processEvents();
    int i = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        if (crossing) {
            QCursor::setPos(scene.centre_of(++i % 2 ? 11 : 12));
            QCoreApplication::processEvents();
        }
        clock.start();
        scene.dragged->check_real_time_merge_collision();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    if (!scene.notes[crossing ? size_t(11 + (i + 1) % 2) : 0]->is_merge_target)
        state.SkipWithError("the note under the pointer is not highlighted");
}
BENCHMARK(BM_MergeHighlightPass)
    ->ArgNames({"notes", "crossing"})
    ->Args({50, 0})
    ->Args({50, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "bench_drag.moc"
