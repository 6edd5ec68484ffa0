#include "menu/file_writer.h"

#include "foundation/console.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

bool write_file_atomically(const QString& path, const std::string& text, QString* error) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    const auto size = static_cast<qint64>(text.size());
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), size) != size ||
        !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

BackgroundFileWriter::BackgroundFileWriter(QString path)
    : path_(std::move(path)), thread_([this] { run(); }) {}

BackgroundFileWriter::~BackgroundFileWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void BackgroundFileWriter::write(std::string text) {
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(text);
    }
    wake_.notify_one();
}

bool BackgroundFileWriter::flush() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !pending_ && !writing_; });
    return last_ok_;
}

void BackgroundFileWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || stopping_; });
        if (!pending_ && stopping_)
            return;
        std::string text = std::move(*pending_);
        pending_.reset();
        writing_ = true;
        lock.unlock();
        QString error;
        const bool ok = write_file_atomically(path_, text, &error);
        if (!ok)
            console(QStringLiteral("❌ Error guardando templates: ") + error);
        lock.lock();
        writing_ = false;
        last_ok_ = ok;
        if (!pending_)
            idle_.notify_all();
    }
}
