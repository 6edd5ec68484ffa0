#pragma once

#include <QString>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Writes whole files atomically (QSaveFile: write, flush to disk, rename).
bool write_file_atomically(const QString& path, const std::string& text, QString* error);

// Writes one file on its own thread, so that the flush to disk never stalls the GUI thread.
// Only the newest text matters: a text not yet written is replaced by a newer one.
class BackgroundFileWriter {
public:
    explicit BackgroundFileWriter(QString path);
    ~BackgroundFileWriter(); // writes what is pending first

    void write(std::string text);
    // Returns once everything handed over is on disk; false when the last write failed.
    bool flush();

private:
    void run();

    const QString path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<std::string> pending_;
    bool writing_ = false;
    bool stopping_ = false;
    bool last_ok_ = true;
    std::thread thread_;
};
