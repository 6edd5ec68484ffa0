// Times every ImageProcessor operation on JPEG bytes of two photo-like pictures it makes itself,
// and the same operation in Pillow (pillow_bench.py) on the same files right after it, so that
// both see the same load, then prints both times with their ratio. Each time is the mean of a
// batch, median of five batches. Ours runs twice, on one thread and on all the threads effects
// may use; Pillow works on one. optimize_batch_8 is eight pictures in one call; decode_image and
// encode_webp are the optimiser's first and last stages on their own (the encoder gets the
// optimiser's 800x600 picture, each side its own).
//
//   bench_imaging [--no-pillow] [--outputs=DIR] [--benchmark_filter=...]
//
// --outputs=DIR also writes each operation's result there, ours through quorvel-imaging and
// Pillow's beside them, to compare by eye.

#include "imaging/image_processor.h"
#include "imaging/raster.h"
#include "imaging/webp_encoder.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// Sky, hills, a sun and some blurred blobs, with sensor-like noise: smooth areas and edges like
// a photograph, so that the encoders see realistic content.
QImage photo_like(int w, int h) {
    // Four bytes a pixel with no alpha in use, so the loop below can write each row directly as
    // QRgb values.
    QImage image(w, h, QImage::Format_RGB32);
    // The fixed start value makes every run produce the same picture, so times from different runs
    // can be compared. It must not be zero: the shifts and xors below would then yield zero for
    // ever.
    std::uint32_t seed = 0x9e3779b9u;
    // A xorshift step per call. The remainder is 0 to 16, so the result lies between -8 and 8: a
    // remainder of 3 gives -5.
    auto noise = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return int(seed % 17) - 8;
    };
    // Positions are fractions of the width and height, and r is a fraction of the height, so the
    // scene looks the same at both sizes.
    struct Blob {
        double x, y, r;
        int red, green, blue;
    };
    const Blob blobs[] = {{0.78, 0.2, 0.08, 255, 230, 150},
                          {0.2, 0.62, 0.12, 40, 90, 30},
                          {0.35, 0.7, 0.09, 60, 110, 40},
                          {0.6, 0.75, 0.15, 90, 70, 40},
                          {0.88, 0.66, 0.1, 30, 80, 35}};
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double fy = double(y) / h;
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / w;
            // The two sines move the horizon by at most 0.09 around 0.55, so it stays between 0.46
            // and 0.64 and the division by 1 - hill below cannot meet zero.
            const double hill = 0.55 + 0.06 * std::sin(fx * 7.0) + 0.03 * std::sin(fx * 23.0);
            double r, g, b;
            if (fy < hill) {
                r = 110 + 90 * fy;
                g = 160 + 60 * fy;
                b = 235 - 40 * fy;
            } else {
                // t runs from 0 at the horizon towards 1 at the bottom edge, whatever the height
                // of the hill in this column.
                const double t = (fy - hill) / (1 - hill);
                r = 70 + 60 * t + 20 * std::sin(fx * 40 + fy * 10);
                g = 120 - 40 * t + 15 * std::sin(fx * 31);
                b = 50 + 10 * t;
            }
            for (const Blob& blob : blobs) {
                // Scaled by the aspect ratio so that both distances are in picture heights and the
                // blobs come out round: at 800 x 600 an offset of 0.03 of the width becomes 0.04.
                const double dx = (fx - blob.x) * w / h;
                const double dy = fy - blob.y;
                // Weight of the blob's colour: 1 at its centre, about 0.37 at distance r, fading
                // smoothly to nothing. Blobs blend in array order, so a later one lies over an
                // earlier one where they overlap.
                const double k = std::exp(-(dx * dx + dy * dy) / (blob.r * blob.r));
                r += (blob.red - r) * k;
                g += (blob.green - g) * k;
                b += (blob.blue - b) * k;
            }
            // Drawn once a pixel and added to all three channels, so the noise changes brightness
            // rather than hue.
            const int n = noise();
            // Clamping matters where noise meets a bright blob: 255 + 8 would otherwise overflow
            // the channel and spill into its neighbour when packed.
            auto c = [n](double v) { return std::clamp(int(v) + n, 0, 255); };
            row[x] = qRgb(c(r), c(g), c(b));
        }
    }
    return image;
}

// Encodes in memory at quality 90. The same bytes later serve as input to the byte operations, as
// the file Pillow reads and as the source of the decoded picture.
QByteArray jpeg_of(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

struct Input {
    QString tag;
    QString path;
    QByteArray jpeg;
    QImage image;
    QImage with_alpha; // right half at alpha 128
    QImage fitted;     // what the optimiser encodes: the picture fitted inside 800x800
    bool optimiser_only = false;
};

// A phone camera's 12 MP photo, where reducing while decoding pays most, only goes through the
// optimiser: the effects work on pictures the optimiser has already shrunk.
bool runs_on(const std::string& op, const Input& in) {
    return !in.optimiser_only || op == "optimize_image_data";
}

using Op = std::function<void(const Input&)>;

// The same names and arguments as pillow_bench.py.
const std::vector<std::pair<std::string, Op>>& operations() {
    using P = ImageProcessor;
    static const std::vector<std::pair<std::string, Op>> ops = {
        {"optimize_image_data",
         [](const Input& in) { benchmark::DoNotOptimize(P::optimize_image_data(in.jpeg)); }},
        // Eight pictures in one call, which overlaps one's decode with another's encode; Pillow
        // does them in turn.
        {"optimize_batch_8",
         [](const Input& in) {
             benchmark::DoNotOptimize(P::optimize_images_data(QList<QByteArray>(8, in.jpeg)));
         }},
        {"decode_image",
         [](const Input& in) { benchmark::DoNotOptimize(P::decode_image(in.jpeg)); }},
        {"encode_webp",
         [](const Input& in) {
             QString error;
             benchmark::DoNotOptimize(imaging::encode_webp(in.fitted, 85, 4, &error));
         }},
        // The optimiser's resampling on its own: half size.
        {"resize_lanczos",
         [](const Input& in) {
             benchmark::DoNotOptimize(P::resize_lanczos(in.image, in.image.size() / 2));
         }},
        {"bytes_to_base64",
         [](const Input& in) { benchmark::DoNotOptimize(P::bytes_to_base64(in.jpeg)); }},
        {"rotate_image",
         [](const Input& in) { benchmark::DoNotOptimize(P::rotate_image(in.image, 90)); }},
        {"flip_image",
         [](const Input& in) { benchmark::DoNotOptimize(P::flip_image(in.image, true)); }},
        {"to_grayscale",
         [](const Input& in) { benchmark::DoNotOptimize(P::to_grayscale(in.image)); }},
        {"apply_mask_oval",
         [](const Input& in) { benchmark::DoNotOptimize(P::apply_mask(in.image, "oval")); }},
        {"apply_mask_rounded",
         [](const Input& in) { benchmark::DoNotOptimize(P::apply_mask(in.image, "rounded", 30)); }},
        {"apply_vignette",
         [](const Input& in) { benchmark::DoNotOptimize(P::apply_vignette(in.image)); }},
        {"add_border",
         [](const Input& in) { benchmark::DoNotOptimize(P::add_border(in.image, Qt::white, 10)); }},
        {"add_polaroid",
         [](const Input& in) { benchmark::DoNotOptimize(P::add_polaroid(in.image)); }},
        {"add_drop_shadow",
         [](const Input& in) { benchmark::DoNotOptimize(P::add_drop_shadow(in.image)); }},
        // The same on a picture with alpha (right half at 128), where the whole canvas is
        // blurred in two dimensions.
        {"add_drop_shadow_alpha",
         [](const Input& in) { benchmark::DoNotOptimize(P::add_drop_shadow(in.with_alpha)); }},
        {"add_classic_frame",
         [](const Input& in) { benchmark::DoNotOptimize(P::add_classic_frame(in.image)); }},
        {"add_film_strip",
         [](const Input& in) { benchmark::DoNotOptimize(P::add_film_strip(in.image)); }},
        {"add_certificate_frame",
         [](const Input& in) { benchmark::DoNotOptimize(P::add_certificate_frame(in.image)); }},
        {"add_neon_frame",
         [](const Input& in) { benchmark::DoNotOptimize(P::add_neon_frame(in.image)); }},
    };
    return ops;
}

// The optimiser, Lanczos resizing and the blur-based frames are expected to be twice as fast as
// Pillow. The optimiser's stages on their own show where its time goes; they have no goal.
double goal_of(const std::string& op) {
    if (op == "decode_image" || op == "encode_webp" || op == "optimize_batch_8")
        return 0.0;
    return op == "optimize_image_data" || op == "resize_lanczos" || op == "add_drop_shadow" ||
                   op == "add_drop_shadow_alpha" || op == "add_neon_frame"
               ? 2.0
               : 1.0;
}

// Keeps the median repetition of each benchmark, the statistic pillow_bench.py reports too.
class Collector : public benchmark::ConsoleReporter {
public:
    // Milliseconds per iteration, keyed by the registered name such as "flip_image/800x600",
    // without the settings the library appends. print_table looks up Pillow's times under the same
    // key.
    std::map<std::string, double> ms;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate &&
                run.aggregate_name == "median")
                ms[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

QString python() {
    const QString configured = qEnvironmentVariable("QUORVEL_PYTHON");
    // Debian's interpreter, which is the one python3-pil installs into.
    return configured.isEmpty() ? QStringLiteral("/usr/bin/python3") : configured;
}

// pillow_bench.py in --serve mode: answers one operation at a time, so that each is timed in
// Pillow right after it was timed here, under the same load.
class Pillow {
public:
    // Launches the script once for the whole run, so interpreter start-up stays out of the times.
    // A false return means that the interpreter could not be launched; a script that stops later
    // shows up as a negative result from time().
    bool start(const std::vector<Input>& inputs, const QString& outputs) {
        QStringList args{QStringLiteral(QUORVEL_PILLOW_SCRIPT), QStringLiteral("--serve")};
        if (!outputs.isEmpty())
            args << QStringLiteral("--outputs") << outputs;
        for (const Input& in : inputs)
            args << in.path;
        // Error messages of the script go straight to the terminal, which leaves its standard
        // output to the replies that time() parses.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(python(), args);
        if (!process_.waitForStarted()) {
            std::printf("Pillow not run (%s); install python3-pil or set QUORVEL_PYTHON\n",
                        qPrintable(process_.errorString()));
            return false;
        }
        return true;
    }

    // Milliseconds, or a negative number when Pillow could not time it.
    double time(const std::string& name) {
        // Strict question and answer: one name out, one line back. Each reply has to be read
        // before the next name is sent, or later times would be credited to the wrong operation.
        process_.write((name + "\n").c_str());
        // A reply may arrive in pieces, so the loop waits for a full line. There is no time limit,
        // since a slow operation may take long; the wait fails when the process ends.
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(-1))
                return -1;
        }
        bool ok = false;
        // Text that is not a number, such as an error word, leaves ok false and is turned into -1.
        const double ms = process_.readLine().trimmed().toDouble(&ok);
        return ok ? ms : -1;
    }

    // Closing the write channel gives the script end of input, its signal to finish. Waiting
    // afterwards lets it exit by itself, as QProcess kills a child that is still running when it
    // is destroyed.
    ~Pillow() {
        if (process_.state() != QProcess::NotRunning) {
            process_.closeWriteChannel();
            process_.waitForFinished();
        }
    }

private:
    QProcess process_;
};

void write_outputs(const std::vector<Input>& inputs, const QString& dir) {
    struct Call {
        const char* name;
        QStringList args;
        const char* ext;
    };
    const Call calls[] = {{"optimize_image_data", {}, "webp"},
                          {"bytes_to_base64", {}, "txt"},
                          {"rotate_image", {"90"}, "png"},
                          {"flip_image", {}, "png"},
                          {"to_grayscale", {}, "png"},
                          {"apply_mask", {"oval"}, "png"},
                          {"apply_mask", {"rounded", "30"}, "png"},
                          {"apply_vignette", {}, "png"},
                          {"add_border", {}, "png"},
                          {"add_polaroid", {}, "png"},
                          {"add_drop_shadow", {}, "png"},
                          {"add_classic_frame", {}, "png"},
                          {"add_film_strip", {}, "png"},
                          {"add_certificate_frame", {}, "png"},
                          {"add_neon_frame", {}, "png"}};
    for (const Input& in : inputs) {
        for (const Call& call : calls) {
            if (!runs_on(call.name, in))
                continue;
            const QString out =
                QDir(dir).filePath(QStringLiteral("quorvel_%1%2_%3.%4")
                                       .arg(call.name, call.args.join('_'), in.tag, call.ext));
            const int rc = QProcess::execute(QStringLiteral(QUORVEL_IMAGING_TOOL),
                                             QStringList{call.name, in.path, out} + call.args);
            if (rc != 0)
                std::printf("quorvel-imaging %s failed (%d)\n", call.name, rc);
        }
    }
}

void print_table(const std::map<std::string, double>& ours,
                 const std::map<std::string, double>& pillow) {
    std::printf("\n%-34s %10s %10s %10s %9s %9s %6s\n", "operation/size", "1 thread", "threads",
                "Pillow ms", "ratio 1", "ratio all", "goal");
    int misses = 0;
    std::map<std::string, std::pair<double, double>> rows; // one thread, all threads
    for (const auto& [name, ms] : ours) {
        const auto cut = name.rfind('/');
        auto& row = rows.try_emplace(name.substr(0, cut), -1.0, -1.0).first->second;
        (name.substr(cut + 1) == "1thread" ? row.first : row.second) = ms;
    }
    auto cell = [](double ms) {
        char text[32];
        std::snprintf(text, sizeof text, ms < 0 ? "-" : "%.3f", ms);
        return std::string(text);
    };
    for (const auto& [name, times] : rows) {
        const auto it = pillow.find(name);
        if (it == pillow.end()) {
            std::printf("%-34s %10s %10s %10s\n", name.c_str(), cell(times.first).c_str(),
                        cell(times.second).c_str(), "-");
            continue;
        }
        auto ratio = [&](double ms) { return ms > 0 ? it->second / ms : 0.0; };
        const double goal = goal_of(name.substr(0, name.find('/')));
        const bool met = ratio(times.second) >= goal;
        misses += met ? 0 : 1;
        char goal_text[16] = "-";
        if (goal > 0)
            std::snprintf(goal_text, sizeof goal_text, "%.0fx", goal);
        std::printf("%-34s %10s %10s %10.3f %8.2fx %8.2fx %6s%s\n", name.c_str(),
                    cell(times.first).c_str(), cell(times.second).c_str(), it->second,
                    ratio(times.first), ratio(times.second), goal_text, met ? "" : "  MISSED");
    }
    if (!pillow.empty())
        std::printf("%s\n", misses == 0 ? "every operation meets its goal (all threads)"
                                        : "some operations miss their goal (all threads)");
    else
        std::printf("no Pillow times to compare with\n");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool with_pillow = true;
    QString outputs;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--no-pillow"))
            with_pillow = false;
        else if (arg.startsWith(QLatin1String("--outputs=")))
            outputs = arg.mid(10);
        else
            rest.push_back(argv[i]);
    }
    int rest_count = int(rest.size());
    benchmark::Initialize(&rest_count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data()))
        return 2;

    QTemporaryDir dir;
    std::vector<Input> inputs;
    for (const QSize size : {QSize(800, 600), QSize(1600, 1200), QSize(4032, 3024)}) {
        Input in;
        in.optimiser_only = size.width() > 1600;
        in.tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        in.jpeg = jpeg_of(photo_like(size.width(), size.height()));
        in.path = dir.filePath(QStringLiteral("photo_%1.jpg").arg(in.tag));
        QFile file(in.path);
        if (!file.open(QIODevice::WriteOnly) || file.write(in.jpeg) != in.jpeg.size())
            return 1;
        file.close();
        in.image = ImageProcessor::decode_image(in.jpeg);
        in.with_alpha = in.image.convertToFormat(QImage::Format_ARGB32);
        const QSize fitted = ImageProcessor::fitted_size(in.image.size(), QSize(800, 800));
        in.fitted =
            fitted == in.image.size() ? in.image : ImageProcessor::resize_lanczos(in.image, fitted);
        for (int y = 0; y < in.with_alpha.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(in.with_alpha.scanLine(y));
            for (int x = in.with_alpha.width() / 2; x < in.with_alpha.width(); ++x)
                row[x] = (row[x] & 0x00ffffffu) | 0x80000000u;
        }
        std::printf("input %s: %lld bytes of JPEG\n", qPrintable(in.tag),
                    static_cast<long long>(in.jpeg.size()));
        inputs.push_back(std::move(in));
    }

    for (const auto& [name, op] : operations()) {
        for (const Input& in : inputs) {
            if (!runs_on(name, in))
                continue;
            for (const int threads : {1, 0}) {
                const std::string label =
                    name + "/" + in.tag.toStdString() + (threads == 1 ? "/1thread" : "/threads");
                benchmark::RegisterBenchmark(label.c_str(),
                                             [&op, &in, threads](benchmark::State& state) {
                                                 imaging::limit_threads(threads);
                                                 for (auto _ : state)
                                                     op(in);
                                                 imaging::limit_threads(0);
                                             })
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(0.2)
                    ->Repetitions(5)
                    ->DisplayAggregatesOnly(true);
            }
        }
    }
    if (!outputs.isEmpty()) {
        QDir().mkpath(outputs);
        write_outputs(inputs, outputs);
    }
    Pillow pillow_side;
    with_pillow = with_pillow && pillow_side.start(inputs, outputs);
    const std::string wanted = benchmark::GetBenchmarkFilter();
    const std::regex filter(wanted.empty() || wanted == "all" ? std::string(".") : wanted);
    Collector collector;
    std::map<std::string, double> pillow;
    for (const auto& [name, op] : operations()) {
        for (const Input& in : inputs) {
            const std::string full = name + "/" + in.tag.toStdString();
            if (!runs_on(name, in) || !std::regex_search(full, filter))
                continue;
            benchmark::RunSpecifiedBenchmarks(&collector, "^" + full + "(/|$)");
            if (with_pillow) {
                const double ms = pillow_side.time(full);
                if (ms >= 0)
                    pillow[full] = ms;
            }
        }
    }
    benchmark::Shutdown();
    print_table(collector.ms, pillow);
    return 0;
}
