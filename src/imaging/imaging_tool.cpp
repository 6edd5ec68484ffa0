// quorvel-imaging OPERATION INPUT OUTPUT [ARGS]: runs one ImageProcessor operation on a file.
// Effects write PNG; the optimiser writes the bytes it produced (WebP by default) and
// bytes_to_base64 the text.

#include "imaging/image_processor.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageWriter>
#include <QSaveFile>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {

// Runs one named image operation on a file and reports through the exit code: 0 for success, 1
// when reading, processing or writing fails, 2 for a bad command line. The entry point hands the
// arguments to a dispatcher, which finds the operation in a static table, checks the argument
// count and reads the whole input. The two byte operations work on the raw bytes; effects get a
// decoded picture and return a new one, written as PNG. Optional arguments are parsed only when
// the operation is called, and a malformed one is thrown up to the entry point. Messages go to
// stderr.
void say(const QString& text) {
    std::fputs(text.toUtf8().append('\n').constData(), stderr);
}

// Thrown for a bad command line only; reported with the usage text.
struct UsageError {
    QString reason;
};

// Typed access to the arguments after OPERATION INPUT OUTPUT, so index 0 is the first optional
// one. An absent argument yields the fallback; one that is present but malformed throws UsageError
// instead of falling back.
class Args {
public:
    explicit Args(QStringList values) : values_(std::move(values)) {}

    int count() const { return int(values_.size()); }

    int integer(int index, std::optional<int> fallback = std::nullopt) const {
        if (index >= count())
            return required(index, fallback);
        bool ok = false;
        // Base 10 and the range of int: "85.5" or a value too large for int clears ok and is
        // rejected.
        const int value = values_[index].toInt(&ok);
        if (!ok)
            throw UsageError{QStringLiteral("not a whole number: ") + values_[index]};
        return value;
    }

    double number(int index, std::optional<double> fallback = std::nullopt) const {
        if (index >= count())
            return required(index, fallback);
        bool ok = false;
        const double value = values_[index].toDouble(&ok);
        if (!ok)
            throw UsageError{QStringLiteral("not a number: ") + values_[index]};
        return value;
    }

    bool flag(int index, bool fallback) const {
        if (index >= count())
            return fallback;
        // Matching ignores case. The words horizontal and vertical are accepted so that flip_image
        // can be given a direction instead of a truth value.
        const QString v = values_[index].toLower();
        if (v == "true" || v == "1" || v == "yes" || v == "horizontal")
            return true;
        if (v == "false" || v == "0" || v == "no" || v == "vertical")
            return false;
        throw UsageError{QStringLiteral("not true or false: ") + values_[index]};
    }

    QColor color(int index, const QColor& fallback) const {
        if (index >= count())
            return fallback;
        // Takes what QColor parses from a string: names such as "white" or hex such as "#00ff00".
        const QColor value(values_[index]);
        if (!value.isValid())
            throw UsageError{QStringLiteral("not a colour: ") + values_[index]};
        return value;
    }

    QString text(int index, std::optional<QString> fallback = std::nullopt) const {
        if (index >= count())
            return required(index, fallback);
        return values_[index];
    }

    QSize size(int index, QSize fallback) const {
        if (index >= count())
            return fallback;
        // Lowercasing first lets "800X600" split as well: it becomes "800" and "600", giving
        // QSize(800, 600).
        const QStringList parts = values_[index].toLower().split('x');
        bool ok_w = false;
        bool ok_h = false;
        const int w = parts.value(0).toInt(&ok_w);
        // With any other number of parts ok_h stays false, so "800" and "1x2x3" are both rejected
        // below.
        const int h = parts.size() == 2 ? parts[1].toInt(&ok_h) : 0;
        if (!ok_w || !ok_h)
            throw UsageError{QStringLiteral("not a size WIDTHxHEIGHT: ") + values_[index]};
        return QSize(w, h);
    }

private:
    // Shared ending for the getters when the index is past the end. Without a fallback the
    // argument is mandatory, and the message counts from one: rotate_image without its angle
    // reports "missing argument 1".
    template <typename T> T required(int index, std::optional<T> fallback) const {
        if (!fallback)
            throw UsageError{QStringLiteral("missing argument %1").arg(index + 1)};
        return *fallback;
    }

    QStringList values_;
};

using Effect = std::function<QImage(const QImage&, const Args&, QString*)>;

struct Operation {
    const char* name;
    // Usage text that also sets the argument limit: run() counts its space-separated words, so a
    // placeholder must not contain a space.
    const char* args;
    Effect effect; // empty for the two operations on bytes
};

// The table is built on the first call and lives until exit, so run() can keep a pointer to an
// entry. Defaults inside the lambdas have to agree with those shown in the usage strings beside
// them.
const std::vector<Operation>& operations() {
    using P = ImageProcessor;
    static const std::vector<Operation> table = {
        {"optimize_image_data", "[WIDTHxHEIGHT=800x800] [QUALITY=85] [FORMAT=WEBP]", {}},
        {"bytes_to_base64", "", {}},
        {"rotate_image", "ANGLE",
         [](const QImage& i, const Args& a, QString* e) {
             return P::rotate_image(i, a.number(0), e);
         }},
        {"flip_image", "[HORIZONTAL=true]",
         [](const QImage& i, const Args& a, QString* e) {
             return P::flip_image(i, a.flag(0, true), e);
         }},
        {"to_grayscale", "",
         [](const QImage& i, const Args&, QString* e) { return P::to_grayscale(i, e); }},
        {"apply_mask", "SHAPE [RADIUS=20]",
         [](const QImage& i, const Args& a, QString* e) {
             return P::apply_mask(i, a.text(0), a.integer(1, 20), e);
         }},
        {"apply_vignette", "[INTENSITY=0.5]",
         [](const QImage& i, const Args& a, QString* e) {
             return P::apply_vignette(i, a.number(0, 0.5), e);
         }},
        {"add_border", "[COLOUR=white] [THICKNESS=10]",
         [](const QImage& i, const Args& a, QString* e) {
             return P::add_border(i, a.color(0, Qt::white), a.integer(1, 10), e);
         }},
        {"add_polaroid", "",
         [](const QImage& i, const Args&, QString* e) { return P::add_polaroid(i, e); }},
        {"add_drop_shadow", "[OFFSET=10] [BLUR=10] [COLOUR=black]",
         [](const QImage& i, const Args& a, QString* e) {
             return P::add_drop_shadow(i, a.integer(0, 10), a.integer(1, 10), a.color(2, Qt::black),
                                       e);
         }},
        {"add_classic_frame", "",
         [](const QImage& i, const Args&, QString* e) { return P::add_classic_frame(i, e); }},
        {"add_film_strip", "",
         [](const QImage& i, const Args&, QString* e) { return P::add_film_strip(i, e); }},
        {"add_certificate_frame", "",
         [](const QImage& i, const Args&, QString* e) { return P::add_certificate_frame(i, e); }},
        {"add_neon_frame", "[COLOUR=#00ff00]",
         [](const QImage& i, const Args& a, QString* e) {
             return P::add_neon_frame(i, a.color(0, QColor(0x00, 0xff, 0x00)), e);
         }},
    };
    return table;
}

void print_usage() {
    say(QStringLiteral("usage: quorvel-imaging OPERATION INPUT OUTPUT [ARGS]\noperations:"));
    for (const Operation& op : operations())
        say(QStringLiteral("  %1 %2").arg(QLatin1String(op.name), QLatin1String(op.args)));
}

// QSaveFile writes to a temporary file and replaces the target only on commit. A failed open or
// short write skips the commit, so an existing output file keeps its old content.
bool write_file(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        say(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

// Expects the arguments without the program name: operation, input, output, then the optional
// ones. Returns the exit code, or throws UsageError for arguments it cannot use.
int run(const QStringList& argv) {
    if (argv.size() < 3) {
        print_usage();
        return 2;
    }
    const QString name = argv[0];
    const Operation* op = nullptr;
    for (const Operation& candidate : operations()) {
        if (name == QLatin1String(candidate.name))
            op = &candidate;
    }
    if (!op) {
        say(QStringLiteral("unknown operation: ") + name);
        print_usage();
        return 2;
    }
    const Args args(argv.mid(3));
    // One word per placeholder: "[COLOUR=white] [THICKNESS=10]" allows two, and an empty string
    // allows none because empty parts are skipped.
    const qsizetype allowed = QString::fromLatin1(op->args).split(' ', Qt::SkipEmptyParts).size();
    if (args.count() > allowed)
        throw UsageError{QStringLiteral("too many arguments for ") + name};

    QFile input(argv[1]);
    if (!input.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("cannot read %1: %2").arg(argv[1], input.errorString()));
        return 1;
    }
    const QByteArray bytes = input.readAll();

    // The byte operations must be handled before the effect call further down, since their table
    // entries hold an empty std::function and calling one would throw. Base64 is pure ASCII, so
    // toLatin1 loses nothing.
    if (name == QLatin1String("bytes_to_base64"))
        return write_file(argv[2], ImageProcessor::bytes_to_base64(bytes).toLatin1()) ? 0 : 1;
    if (name == QLatin1String("optimize_image_data")) {
        bool ok = false;
        const QByteArray out = ImageProcessor::optimize_image_data(
            bytes, args.size(0, QSize(800, 800)), args.integer(1, 85),
            args.text(2, QStringLiteral("WEBP")), &ok);
        // On failure the optimiser returns its input and has already printed the reason, so
        // nothing is written and no second message is needed.
        return ok && write_file(argv[2], out) ? 0 : 1;
    }

    QString error;
    const QImage image = ImageProcessor::decode_image(bytes, &error);
    if (image.isNull()) {
        say(QStringLiteral("cannot decode %1: %2").arg(argv[1], error));
        return 1;
    }
    // The lambda parses its arguments here, so a bad one throws after the picture is decoded but
    // before the output is opened.
    const QImage result = op->effect(image, args, &error);
    if (result.isNull()) {
        say(QStringLiteral("%1 failed: %2").arg(name, error));
        return 1;
    }
    QSaveFile file(argv[2]);
    // The format is named explicitly, so the output is PNG whatever suffix the path has.
    QImageWriter writer(&file, "png");
    // The order matters: the picture must be fully written before commit puts the file in place,
    // and a failure at an earlier step leaves the target as it was.
    if (!file.open(QIODevice::WriteOnly) || !writer.write(result) || !file.commit()) {
        say(QStringLiteral("cannot write %1: %2").arg(argv[2], writer.errorString()));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Must exist before arguments() is called; it also lets Qt locate its image format plugins.
    QCoreApplication app(argc, argv);
    try {
        // Drops the program name, so index 0 in run() is the operation.
        return run(app.arguments().mid(1));
    } catch (const UsageError& e) {
        say(e.reason);
        print_usage();
        return 2;
    }
}
