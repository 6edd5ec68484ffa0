// One run of a note's save callback up to the record the controller receives (content
// embedded, the controller's own get_widget_data included; the file write is the store's
// benchmark), with unchanged and with changed pictures, and loading that note from its record.
#include "app/widget_factory.h"
#include "fake_host.h"
#include "test_env.h"
#include "widgets/note/post_it_widget.h"

#include <QApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

constexpr int kPictures = 10;

// Does with the update what the controller does: lays it over the widget's full record.
class ControllerLikeHost : public FakeHost {
public:
    PostItWidget* note = nullptr;
    Record last;
    void update_widget_data(const QString& id, const Record& data) override {
        Record full = note->get_widget_data();
        for (const auto& [key, value] : data.items())
            full[key] = value;
        full["id"] = rec::s(id);
        last = std::move(full);
    }
};

// A photo-like 800 x 600 picture: smooth areas and some noise, as a camera gives.
QImage photo(int seed) {
    QImage img(800, 600, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 800, 600);
    g.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 160, 230));
    g.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 200, 90));
    p.fillRect(img.rect(), g);
    p.setBrush(QColor(255, 255, 255, 90));
    p.drawEllipse(QPoint(200 + seed * 30, 300), 150, 120);
    p.end();
    QRandomGenerator rng(seed);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int n = int(rng.bounded(17)) - 8;
            const QRgb c = line[x];
            line[x] = qRgb(qBound(0, qRed(c) + n, 255), qBound(0, qGreen(c) + n, 255),
                           qBound(0, qBlue(c) + n, 255));
        }
    }
    return img;
}

struct NoteFixture {
    ControllerLikeHost host;
    std::unique_ptr<PostItWidget> note;
    QStringList names;

    NoteFixture() {
        note = std::make_unique<PostItWidget>(QStringLiteral("bench-note"), QString(),
                                              QPoint(50, 50), &host);
        note->resize(400, 500);
        host.note = note.get();
        QTextCursor c = note->text_edit->textCursor();
        for (int i = 0; i < kPictures; ++i) {
            c.insertText(
                QStringLiteral("Picture %1 of the trip, with a few words about it.\n").arg(i + 1));
            const QString name = PostItWidget::new_image_name();
            note->text_edit->document()->addResource(QTextDocument::ImageResource, QUrl(name),
                                                     photo(i));
            QTextImageFormat f;
            f.setName(name);
            f.setWidth(400);
            f.setHeight(300);
            c.insertImage(f);
            c.insertText(QStringLiteral("\n"));
            names << name;
        }
        note->save_timer()->stop();
    }
    void save() { note->on_save_callback(note.get()); }
    // Every picture replaced by a changed copy, as after an effect or a drag resize.
    void change_pictures() {
        for (const QString& name : names) {
            QImage img = note->text_edit->document()
                             ->resource(QTextDocument::ImageResource, QUrl(name))
                             .value<QImage>();
            img.setPixel(0, 0, img.pixel(0, 0) ^ 0x00010101u);
            note->text_edit->document()->addResource(QTextDocument::ImageResource, QUrl(name), img);
        }
    }
};

void BM_SaveUnchangedPictures(benchmark::State& state) {
    NoteFixture f;
    f.save(); // the first save encodes every picture once
    for (auto _ : state) {
        f.save();
        benchmark::DoNotOptimize(f.host.last);
    }
    // Base64 text: one byte a character.
    state.counters["content_MB"] = rec::str(f.host.last, "content").size() / 1e6;
}
BENCHMARK(BM_SaveUnchangedPictures)->Unit(benchmark::kMillisecond);

void BM_SaveChangedPictures(benchmark::State& state) {
    NoteFixture f;
    f.save();
    for (auto _ : state) {
        state.PauseTiming();
        f.change_pictures();
        state.ResumeTiming();
        f.save();
        benchmark::DoNotOptimize(f.host.last);
    }
}
BENCHMARK(BM_SaveChangedPictures)->Unit(benchmark::kMillisecond)->Iterations(5);

// As the factory builds it: constructor, set_widget_data, resize.
void load(benchmark::State& state, bool paint) {
    Record record;
    {
        NoteFixture f;
        f.save();
        record = f.host.last;
        record["type"] = "postit";
    }
    const WidgetType* type = WidgetFactory::find(QStringLiteral("postit"));
    for (auto _ : state) {
        Record copy = record;
        std::unique_ptr<QWidget> w(type->from_record(copy, nullptr));
        if (paint) {
            QImage target(w->size(), QImage::Format_ARGB32_Premultiplied);
            w->render(&target);
        }
        state.PauseTiming();
        w.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
void BM_LoadFromRecord(benchmark::State& state) {
    load(state, false);
}
void BM_LoadFromRecordAndPaint(benchmark::State& state) {
    load(state, true);
}
BENCHMARK(BM_LoadFromRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFromRecordAndPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestEnvironment env;
    register_builtin_widget_types();
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
