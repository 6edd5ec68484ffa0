/*
 * Turns microphone sound into text while the GUI thread stays free. Captured blocks go into the
 * session's queue, the chunking thread joins them into chunks, and each chunk is posted to the GUI
 * thread, which sends it to the recogniser. Answers may come back in any order and are held until
 * the earlier ones are in. Bar members are used in the GUI thread; the other threads share only
 * the Session and post their results through qApp. A new Session is made for each start, so
 * comparing pointers tells a late call from a current one.
 */
#include "widgets/voice/voice_dictation_bar.h"

#include "foundation/clock.h"
#include "foundation/console.h"
#include "platform/audio_source.h"
#include "platform/wav.h"
#include "widgets/base/base_widget.h"
#include "widgets/voice/voice_bar_parts.h"
#include "widgets/voice/voice_rules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

// What one listening shares between the GUI thread, the audio thread and the chunking thread.
struct VoiceDictationBar::Session {
    // Atomic because it is read without the mutex, by the audio callback and by the chunking loop.
    // It goes from true to false once; listening again takes a new Session.
    std::atomic<bool> listening{true};
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<QByteArray> queue;

    void push(const QByteArray& block) {
        {
            std::lock_guard lock(mutex);
            queue.push_back(block);
        }
        // Notified after the lock is released, so the woken thread does not run straight into a
        // held mutex.
        wake.notify_one();
    }
    // A block, or nothing after up to 50 ms.
    std::optional<QByteArray> take() {
        // The wait ends on a block, on end() or after 50 ms. end() changes the flag without the
        // mutex, so its notification can fall between the check and the sleep; the time limit then
        // bounds the delay.
        std::unique_lock lock(mutex);
        if (queue.empty())
            wake.wait_for(lock, std::chrono::milliseconds(50),
                          [this] { return !queue.empty() || !listening; });
        if (queue.empty())
            return std::nullopt;
        QByteArray block = std::move(queue.front());
        queue.pop_front();
        return block;
    }
    void end() {
        listening = false;
        wake.notify_all();
    }
};

namespace {

using Session = VoiceDictationBar::Session;

// Runs on the chunking thread until the session ends, and calls hand_over on that same thread.
// Both conditions must hold: 4 * 44100 * 2 = 352,800 bytes, and four seconds since the first
// block. If the bytes are there after 3.9 seconds, blocks go on being appended, so a chunk may be
// somewhat larger than kChunkBytes.
void gather_chunks(const std::shared_ptr<Session>& session,
                   const std::function<void(const QByteArray&)>& hand_over) {
    QByteArray chunk;
    // A chunk's clock starts with its first block: opening the device can take a second or
    // two, and a chunk must hold four seconds of sound, not of waiting. Blocks come in bursts,
    // so the chunk also waits until its bytes make four seconds.
    qint64 started = 0;
    while (session->listening) {
        // The try stands inside the loop so that an exception is reported and the dictation goes
        // on with the chunk gathered so far.
        try {
            if (std::optional<QByteArray> block = session->take()) {
                if (chunk.isEmpty())
                    started = app_clock().now_us();
                chunk.append(*block);
            }
            if (!session->listening)
                break; // the chunk being gathered is dropped
            if (chunk.size() >= VoiceDictationBar::kChunkBytes &&
                app_clock().now_us() - started >= VoiceDictationBar::kChunkUs) {
                hand_over(chunk);
                // The receiver has copied the QByteArray by now; its data is implicitly shared, so
                // clearing here leaves that copy whole.
                chunk.clear();
            }
        } catch (const std::exception& e) {
            console(QStringLiteral("❌ Error en el dictado: ") + QString::fromUtf8(e.what()));
        }
    }
}

} // namespace

VoiceDictationBar::VoiceDictationBar(BaseWidget* host, QWidget* parent)
    : QWidget(parent), host_(host) {
    error_folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QHBoxLayout* row = voice::setup_bar(this);
    toggle_ = voice::make_toggle(this, QStringLiteral("🎤"), QStringLiteral("Start/Stop dictation"));
    level_ = voice::make_progress(this, "#10b981");
    level_->setRange(0, 100);
    level_->setValue(0);
    status_ = voice::make_status(this);
    close_ = voice::make_close(this, QStringLiteral("Close dictation bar"));
    row->addWidget(toggle_);
    row->addWidget(level_, 1);
    row->addWidget(status_);
    row->addWidget(close_);
    voice::set_toggle_look(toggle_, QStringLiteral("🎤"), "#10b981", "#059669");
    connect(toggle_, &QPushButton::clicked, this, &VoiceDictationBar::toggle_listening);
    connect(close_, &QPushButton::clicked, this, &VoiceDictationBar::close_bar);
    // The bar's own signals drive its widgets, so an outside listener gets the same levels and
    // texts as are shown.
    connect(this, &VoiceDictationBar::level_update, level_, &QProgressBar::setValue);
    connect(this, &VoiceDictationBar::status_update, status_, &QLabel::setText);
}

// Destroying a std::thread that is still joinable ends the program, so the thread has to be joined
// before the members go. The child widgets that stop_listening restyles still exist here, since
// ~QWidget deletes them later.
VoiceDictationBar::~VoiceDictationBar() {
    if (is_listening())
        stop_listening();
}

bool VoiceDictationBar::is_listening() const {
    return session_ != nullptr;
}

int VoiceDictationBar::queued_blocks() const {
    if (!session_)
        return 0;
    // The audio and chunking threads change the queue, so even its size is read under the lock.
    std::lock_guard lock(session_->mutex);
    return static_cast<int>(session_->queue.size());
}

void VoiceDictationBar::toggle_listening() {
    if (is_listening())
        stop_listening();
    else
        start_listening();
}

void VoiceDictationBar::start_listening() {
    if (is_listening())
        return;
    if (!recognizer().is_configured()) {
        console(QStringLiteral("⚠️ Dictado: falta la clave del servicio de reconocimiento"));
        emit status_update(QStringLiteral("No API key"));
        return;
    }
    auto session = std::make_shared<Session>();
    // Set before the device is open, so is_listening() is already true while it opens and a second
    // click stops instead of starting another thread.
    session_ = session;
    voice::set_toggle_look(toggle_, QStringLiteral("⏹️"), "#ef4444", "#dc2626");
    emit status_update(QStringLiteral("Listening..."));

    QPointer<VoiceDictationBar> bar(this);
    // Called by the audio source for each block. Blocks that arrive after end() are ignored, but
    // an audio status is still printed. The session is held by shared pointer, so it outlives a
    // stop for as long as a callback refers to it.
    auto on_block = [session, bar](const QByteArray& block, const QString& status) {
        if (!status.isEmpty())
            console(QStringLiteral("⚠️ Estado del audio: ") + status);
        if (!session->listening)
            return;
        session->push(block);
        const int level = voice::level_of(block);
        // Posted to qApp and not to the bar, which may be gone by then. The QPointer is tested
        // only inside the call, in the GUI thread, where the bar is also destroyed.
        QMetaObject::invokeMethod(
            qApp,
            [bar, session, level] {
                if (bar)
                    bar->on_level(session, level);
            },
            Qt::QueuedConnection);
    };
    source_ = create_audio_source();
    // Opening the device can take a second or two (the audio system probes its devices), so
    // it is opened on the chunking thread, not here.
    chunker_ = std::thread([session, bar, on_block, source = source_.get()] {
        QString error;
        if (!source->start(on_block, &error)) {
            QMetaObject::invokeMethod(
                qApp,
                [bar, session, error] {
                    if (bar)
                        bar->on_open_failed(session, error);
                },
                Qt::QueuedConnection);
            return;
        }
        gather_chunks(session, [bar](const QByteArray& chunk) {
            // Recognition starts from the GUI thread, never from this one.
            QMetaObject::invokeMethod(
                qApp,
                [bar, chunk] {
                    if (bar)
                        bar->on_chunk(chunk);
                },
                Qt::QueuedConnection);
        });
    });
}

void VoiceDictationBar::on_open_failed(const std::shared_ptr<Session>& session,
                                       const QString& error) {
    // The user may have stopped, and even started again, before this queued call ran; an old
    // failure must not end the new session.
    if (session != session_)
        return;
    console(QStringLiteral("❌ No se pudo abrir el micrófono: ") + error);
    stop_listening();
    // Comes after stop_listening, which sets the status to "Ready" and would overwrite the error.
    emit status_update(QStringLiteral("Mic Error"));
}

// The order matters: end() lets the gathering loop finish, the join waits for it, and only then is
// the source stopped and freed, so its start() and stop() do not overlap. Chunks already posted
// are still sent, and their texts still delivered, after a stop.
void VoiceDictationBar::stop_listening() {
    if (session_) {
        session_->end();
        // The thread may still be opening the device; the capture is ended once it is back.
        if (chunker_.joinable())
            chunker_.join();
        if (source_)
            source_->stop();
        source_.reset();
        session_.reset();
    }
    voice::set_toggle_look(toggle_, QStringLiteral("🎤"), "#10b981", "#059669");
    emit status_update(QStringLiteral("Ready"));
    emit level_update(0);
}

void VoiceDictationBar::close_bar() {
    if (is_listening())
        stop_listening();
    hide();
}

void VoiceDictationBar::on_level(const std::shared_ptr<Session>& session, int level) {
    // A level measured before a stop must not light the bar again.
    if (session == session_)
        emit level_update(level);
}

void VoiceDictationBar::on_chunk(const QByteArray& pcm) {
    // Not reached by whole chunks; kept so that a short one never goes out.
    if (pcm.size() < kMinChunkBytes)
        return;
    // Taken after the size check: a number given to a chunk that is never sent would get no answer
    // and hold back all later texts.
    const quint64 number = next_number_++;
    emit status_update(QStringLiteral("Sending..."));
    const QByteArray wav = wrap_wav(pcm, AudioSource::kSampleRate, 1);
    recognizer().recognize(
        wav, QString::fromLatin1(kLanguage), this,
        [this, number](const Recognition& result) { on_recognition(number, result); });
}

void VoiceDictationBar::on_recognition(quint64 number, const Recognition& result) {
    // A bar that was hidden meanwhile takes nothing in.
    const bool shown = !isHidden();
    std::optional<QString> text;
    if (shown) {
        switch (result.kind) {
        case Recognition::Kind::Text:
            emit status_update(QStringLiteral("✓ Got text"));
            text = result.text;
            back_to_listening_later();
            break;
        case Recognition::Kind::NotUnderstood:
            emit status_update(QStringLiteral("Not clear"));
            back_to_listening_later();
            break;
        // The two error cases do not schedule a return to "Listening...", so the error stays until
        // another status replaces it.
        case Recognition::Kind::ServiceError:
            console(QStringLiteral("❌ Error del servicio de reconocimiento: ") + result.detail);
            emit status_update(QStringLiteral("API Error"));
            break;
        case Recognition::Kind::Failure:
            console(QStringLiteral("❌ Error en el dictado: ") + result.detail);
            emit status_update(QStringLiteral("Error"));
            break;
        }
    }
    if (result.kind == Recognition::Kind::Failure)
        write_error_file(result);
    // Answers without text are stored too, as an empty optional, since deliver_in_order needs
    // every number to move on.
    answered_[number] = text;
    deliver_in_order();
}

// The map is sorted, so its first entry is the lowest number waiting. If answer 1 comes before
// answer 0, it stays in the map; once 0 arrives, the loop emits both in order. The entry is
// removed and the counter raised before the signal, so a slot that leads back here finds a
// consistent state.
void VoiceDictationBar::deliver_in_order() {
    while (!answered_.empty() && answered_.begin()->first == next_delivery_) {
        const std::optional<QString> text = answered_.begin()->second;
        answered_.erase(answered_.begin());
        ++next_delivery_;
        // Asked again because a text accepted while the bar was shown may have waited here until
        // after it was closed.
        if (text && !isHidden())
            emit text_recognized(*text);
    }
}

void VoiceDictationBar::back_to_listening_later() {
    // With the bar as context, the timer's call is dropped if the bar is destroyed first. The
    // check inside keeps the "Ready" of a stop made meanwhile.
    QTimer::singleShot(status_hold_ms, this, [this] {
        if (is_listening())
            emit status_update(QStringLiteral("Listening..."));
    });
}

void VoiceDictationBar::write_error_file(const Recognition& result) {
    if (error_folder.isEmpty())
        return;
    QDir().mkpath(error_folder);
    QFile file(QDir(error_folder).filePath(QString::fromLatin1(kErrorFileName)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    // Both values go into one arg() call, so a "%2" inside the error detail is not taken for a
    // placeholder.
    file.write(
        QStringLiteral("Error: %1\nType: %2\n\n").arg(result.detail, result.failure_kind).toUtf8());
}
