#pragma once

#include "platform/recognizer.h"

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <thread>

class AudioSource;
class BaseWidget;
class QLabel;
class QProgressBar;
class QPushButton;

// A slim bar at the bottom of a widget that turns speech into text: the microphone's blocks
// are gathered into chunks of about four seconds on a chunking thread, each chunk is sent to
// the recogniser as a WAV, and the texts reach the host in the order the chunks were taken.
class VoiceDictationBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool is_listening READ is_listening)
public:
    static constexpr qint64 kChunkUs = 4'000'000;
    // Four seconds of sound.
    static constexpr int kChunkBytes = 4 * 44100 * 2;
    // Half a second of sound: anything shorter is not worth sending.
    static constexpr int kMinChunkBytes = 44100;
    static constexpr const char* kLanguage = "es-ES";
    static constexpr const char* kErrorFileName = "quorvel_dictation_error.txt";

    explicit VoiceDictationBar(BaseWidget* host, QWidget* parent = nullptr);
    ~VoiceDictationBar() override;

    void toggle_listening();
    void start_listening();
    void stop_listening();
    void close_bar();
    bool is_listening() const;

    // Where the error file is appended to: the desktop unless changed.
    QString error_folder;
    // How long a result's status stays before "Listening..." returns.
    int status_hold_ms = 1000;

    // Blocks captured and not yet taken by the chunking thread; offered to tests.
    int queued_blocks() const;

    QPushButton* toggle_button() const { return toggle_; }
    QProgressBar* level_bar() const { return level_; }
    QLabel* status_label() const { return status_; }
    QPushButton* close_button() const { return close_; }

    struct Session;

signals:
    void text_recognized(const QString& text);
    void level_update(int level);
    void status_update(const QString& text);

private:
    void on_level(const std::shared_ptr<Session>& session, int level);
    void on_open_failed(const std::shared_ptr<Session>& session, const QString& error);
    void on_chunk(const QByteArray& pcm);
    void on_recognition(quint64 number, const Recognition& result);
    void deliver_in_order();
    void back_to_listening_later();
    void write_error_file(const Recognition& result);

    QPointer<BaseWidget> host_;
    std::shared_ptr<Session> session_; // while listening
    std::unique_ptr<AudioSource> source_;
    std::thread chunker_;
    // Chunks are numbered as they are taken; answers wait here for the earlier ones.
    quint64 next_number_ = 0;
    quint64 next_delivery_ = 0;
    std::map<quint64, std::optional<QString>> answered_;

    QPushButton* toggle_ = nullptr;
    QProgressBar* level_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* close_ = nullptr;
};
