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

// thread_ is declared last in the class, so the members run() uses are initialised before it
// starts.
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

std::uint64_t BackgroundFileWriter::write(std::string text) {
    std::uint64_t number = 0;
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(text);
        number = pending_number_ = ++last_number_;
    }
    wake_.notify_one();
    return number;
}

bool BackgroundFileWriter::flush(QString* error, std::uint64_t* done) {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !pending_ && !writing_; });
    if (error)
        *error = last_ok_ ? QString() : last_error_;
    if (done)
        *done = done_number_;
    return last_ok_;
}

void BackgroundFileWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || stopping_; });
        if (!pending_ && stopping_)
            return;
        std::string text = std::move(*pending_);
        const std::uint64_t number = pending_number_;
        pending_.reset();
        writing_ = true;
        lock.unlock();
        QString error;
        const bool ok = write_file_atomically(path_, text, &error);
        if (!ok)
            console(QStringLiteral("❌ Error guardando templates: ") + error);
        if (on_result_)
            on_result_(number, ok, error);
        lock.lock();
        writing_ = false;
        last_ok_ = ok;
        last_error_ = error;
        done_number_ = number;
        if (!pending_)
            idle_.notify_all();
    }
}
