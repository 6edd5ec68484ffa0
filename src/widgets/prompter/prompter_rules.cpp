/*
 * Turns slider values into intervals, words and alpha, checks colours and file names, and reads
 * and writes text as UTF-8 files. The functions do not depend on each other. The two file
 * functions return false and fill *error on failure, and a failed read leaves *text untouched.
 */
#include "widgets/prompter/prompter_rules.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>

namespace prompter {

int step_interval_ms(int speed) {
    const int v = std::clamp(speed, kMinSpeed, kMaxSpeed);
    // Integer division rounds the reduction down: speed 1 gives 1000 - 9 = 991 ms, 50 gives 525
    // and 100 gives 50, so the interval never reaches zero.
    return 1000 - (950 * v / 100);
}

QString speed_word(int speed) {
    // Larger values step faster, so the words run from slow to fast.
    if (speed <= 20)
        return QStringLiteral("V.SLOW");
    if (speed <= 40)
        return QStringLiteral("SLOW");
    if (speed <= 60)
        return QStringLiteral("MED");
    if (speed <= 80)
        return QStringLiteral("MED-F");
    return QStringLiteral("FAST");
}

int background_alpha(int opacity_percent) {
    const int p = std::clamp(opacity_percent, 0, 100);
    // The cast drops the fraction: 85 gives 216.75 and so 216.
    return static_cast<int>(p * 2.55);
}

bool is_hex_color(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    return hex.match(text).hasMatch();
}

QString with_txt_suffix(const QString& path) {
    if (path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        return path;
    return path + QStringLiteral(".txt");
}

bool read_text_file(const QString& path, QString* text, QString* error) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        *error = QStringLiteral("not a regular file: ") + path;
        return false;
    }
    // Tested before open(), so a file already too large is refused without reading it.
    if (info.size() > kMaxTextFileBytes) {
        *error = QStringLiteral("file larger than 16 MiB: ") + path;
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    // Read at most one byte past the cap: a file that grew meanwhile is still refused.
    const QByteArray bytes = file.read(kMaxTextFileBytes + 1);
    if (bytes.size() > kMaxTextFileBytes) {
        *error = QStringLiteral("file larger than 16 MiB: ") + path;
        return false;
    }
    *text = QString::fromUtf8(bytes);
    return true;
}

bool write_text_file(const QString& path, const QString& text, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    // A short write skips commit(). Until commit() succeeds the bytes sit in a temporary file and
    // the target keeps its old content.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

} // namespace prompter
