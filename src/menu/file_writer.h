#pragma once

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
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

    // Returns the write's number (counting from 1); a later write may supersede it unwritten.
    std::uint64_t write(std::string text);
    // Returns once everything handed over is on disk; false when the last write failed, with
    // its error, and the number of the last write done.
    bool flush(QString* error = nullptr, std::uint64_t* done = nullptr);

    // Called on the writer's thread after every write, with its number and outcome. Set it
    // before the first write.
    using ResultHandler = std::function<void(std::uint64_t number, bool ok, const QString& error)>;
    void set_result_handler(ResultHandler handler) { on_result_ = std::move(handler); }

private:
    void run();

    const QString path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<std::string> pending_;
    std::uint64_t pending_number_ = 0;
    std::uint64_t last_number_ = 0;
    std::uint64_t done_number_ = 0;
    QString last_error_;
    ResultHandler on_result_;
    bool writing_ = false;
    bool stopping_ = false;
    bool last_ok_ = true;
    std::thread thread_;
};
