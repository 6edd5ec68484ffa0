/*
 * Reads the host widget's text aloud on a worker thread, with a small bar to start, stop and close
 * it. Starting creates a Reading that the bar and the thread both hold; the thread speaks, then
 * posts its status and its end back to the GUI thread. The bar accepts that news only while it
 * still holds the same Reading, so dropping the pointer is what detaches a stopped thread. Two
 * globals work across bars: one names the bar now reading, the other makes engines take turns.
 */
#include "widgets/voice/read_aloud_bar.h"

#include "foundation/console.h"
#include "platform/speech_engine.h"
#include "widgets/base/base_widget.h"
#include "widgets/voice/voice_bar_parts.h"
#include "widgets/voice/voice_rules.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <mutex>

// What the GUI thread and one speaking thread share.
struct ReadAloudBar::Reading {
    // Guards both fields below. The flag covers a stop that comes before there is an engine, the
    // pointer one that comes during speech.
    std::mutex mutex;
    bool stopped = false;
    SpeechEngine* engine = nullptr; // while the thread holds one

    // Called from the GUI thread. Holding the mutex during engine->stop() keeps the speaking
    // thread from clearing the pointer halfway through the call.
    void stop() {
        std::lock_guard lock(mutex);
        stopped = true;
        if (engine)
            engine->stop();
    }
    bool is_stopped() {
        std::lock_guard lock(mutex);
        return stopped;
    }
};

namespace {

std::atomic<int> g_running{0};
// Engines speak one after another: a reading waits for the previous one to let go.
std::mutex g_speaking;
// One reading at a time in the whole program.
QPointer<ReadAloudBar> g_reading_bar;

using Reading = ReadAloudBar::Reading;

void speak(const std::shared_ptr<Reading>& reading, const QString& text, int timeout_ms,
           const std::function<void(const QString&)>& status) {
    std::lock_guard one_at_a_time(g_speaking);
    // The wait for the previous reading may have been long; one stopped meanwhile ends here
    // without creating an engine.
    if (reading->is_stopped())
        return;
    try {
        std::unique_ptr<SpeechEngine> engine = create_speech_engine();
        QString error;
        if (!engine->is_ready(&error)) {
            console(QStringLiteral("❌ Error en lectura en voz alta: ") + error);
            status(QStringLiteral("Error"));
            return;
        }
        {
            // The check and the publishing of the pointer share one lock, so a stop either is seen
            // here or finds the engine to call.
            std::lock_guard lock(reading->mutex);
            if (reading->stopped)
                return; // stopped while the engine was starting: nothing is spoken
            reading->engine = engine.get();
        }
        const voice::Language language = voice::guess_language(text);
        const QLocale locale = voice::preferred_locale(language);
        engine->set_locale(locale);
        const QList<SpeechVoice> voices = engine->voices(locale.language());
        if (const auto pick = voice::choose_voice(voices, language))
            engine->set_voice(voices[*pick]);
        else
            console(QStringLiteral("⚠️ Sin voz para ") + locale.name() +
                    QStringLiteral(", se usa la voz por defecto"));
        engine->set_rate(voice::lowered_rate(engine->rate()));
        // Only failure and timeout are reported. After any other outcome the thread's end message
        // alone updates the bar.
        const SpeechEngine::Outcome outcome = engine->say(text, timeout_ms);
        if (outcome == SpeechEngine::Outcome::Failed ||
            outcome == SpeechEngine::Outcome::TimedOut) {
            console(outcome == SpeechEngine::Outcome::Failed
                        ? QStringLiteral("❌ Error en lectura en voz alta: el motor falló")
                        : QStringLiteral("❌ Error en lectura en voz alta: el motor no terminó"));
            status(QStringLiteral("Error"));
        }
        // Withdraws the pointer while the engine still exists; it is destroyed when this block
        // ends.
        std::lock_guard lock(reading->mutex);
        reading->engine = nullptr;
    } catch (const std::exception& e) {
        std::lock_guard lock(reading->mutex);
        reading->engine = nullptr;
        console(QStringLiteral("❌ Error en lectura en voz alta: ") + QString::fromUtf8(e.what()));
        status(QStringLiteral("Error"));
    }
}

} // namespace

ReadAloudBar::ReadAloudBar(BaseWidget* host, QWidget* parent) : QWidget(parent), host_(host) {
    QHBoxLayout* row = voice::setup_bar(this);
    toggle_ = voice::make_toggle(this, QStringLiteral("🔊"), QStringLiteral("Play/Stop reading"));
    busy_ = voice::make_progress(this, "#3b82f6");
    busy_->setRange(0, 0); // moving without a known end
    busy_->hide();
    status_ = voice::make_status(this);
    close_ = voice::make_close(this, QStringLiteral("Close read aloud bar"));
    row->addWidget(toggle_);
    row->addWidget(busy_, 1);
    row->addStretch(0);
    row->addWidget(status_);
    row->addWidget(close_);
    set_idle_look();
    connect(toggle_, &QPushButton::clicked, this, &ReadAloudBar::toggle_reading);
    connect(close_, &QPushButton::clicked, this, &ReadAloudBar::close_bar);
    connect(this, &ReadAloudBar::status_update, status_, &QLabel::setText);
    connect(this, &ReadAloudBar::finished_signal, this, &ReadAloudBar::on_finished);
}

// Asks the thread to stop but does not wait for it. The thread keeps its own share of the Reading,
// and its later messages find the bar gone.
ReadAloudBar::~ReadAloudBar() {
    if (reading_)
        reading_->stop();
}

int ReadAloudBar::running_threads() {
    return g_running.load();
}

// The time limit grows with the text: 200 characters add 200 times the per-character allowance to
// the base. QString::size() counts UTF-16 units, so most emoji count as two.
int ReadAloudBar::watchdog_ms(const QString& text) const {
    return watchdog_base_ms + watchdog_per_char_ms * static_cast<int>(text.size());
}

void ReadAloudBar::toggle_reading() {
    if (is_reading())
        stop_reading();
    else
        start_reading();
}

void ReadAloudBar::start_reading() {
    if (is_reading())
        return;
    // Checked before anything changes, so a bar with nothing to say does not interrupt another
    // bar's reading.
    const QString text = host_ ? voice::speakable_text(host_->get_text_content()) : QString();
    if (text.trimmed().isEmpty()) {
        status_->setText(QStringLiteral("No text"));
        return;
    }
    // The other bar returns to idle at once, but its thread may still be letting go of the engine;
    // the new thread waits for that in speak().
    if (g_reading_bar && g_reading_bar != this)
        g_reading_bar->stop_reading();
    g_reading_bar = this;

    // A new Reading for each start, because a stopped flag is never cleared and the pointer
    // identifies the run.
    auto reading = std::make_shared<Reading>();
    reading_ = reading;
    voice::set_toggle_look(toggle_, QStringLiteral("⏹️"), "#ef4444", "#dc2626");
    busy_->show();
    status_->setText(QStringLiteral("Speaking..."));

    QPointer<ReadAloudBar> bar(this);
    // Each call reaches the bar in the GUI thread, and not at all once the bar is gone.
    auto status = [bar, reading](const QString& s) {
        QMetaObject::invokeMethod(
            qApp,
            [bar, reading, s] {
                if (bar)
                    bar->on_thread_status(reading, s);
            },
            Qt::QueuedConnection);
    };
    const int timeout = watchdog_ms(text);
    // Counted before the thread starts, so readings still waiting for their turn are included.
    ++g_running;
    QThread* thread = QThread::create([reading, text, timeout, status, bar] {
        speak(reading, text, timeout, status);
        // Queued after any error status from the same thread, so on_finished() already sees
        // "Error" in the label.
        QMetaObject::invokeMethod(
            qApp,
            [bar, reading] {
                if (bar)
                    bar->on_thread_end(reading);
            },
            Qt::QueuedConnection);
        --g_running;
    });
    // The thread object has no parent and outlives the bar if need be; it is deleted once it has
    // finished.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

// Also called by another bar that takes over. Resetting reading_ makes the old thread's pending
// messages fail the comparison, so the idle look is set here rather than left to on_finished().
void ReadAloudBar::stop_reading() {
    if (reading_) {
        reading_->stop();
        reading_.reset();
    }
    if (g_reading_bar == this)
        g_reading_bar = nullptr;
    set_idle_look();
    status_->setText(QStringLiteral("Ready"));
}

void ReadAloudBar::close_bar() {
    if (is_reading())
        stop_reading();
    hide();
}

void ReadAloudBar::set_idle_look() {
    voice::set_toggle_look(toggle_, QStringLiteral("🔊"), "#3b82f6", "#2563eb");
    busy_->hide();
}

void ReadAloudBar::on_thread_status(const std::shared_ptr<Reading>& reading, const QString& text) {
    // An earlier reading's news never touches a later one.
    if (reading == reading_)
        emit status_update(text);
}

void ReadAloudBar::on_thread_end(const std::shared_ptr<Reading>& reading) {
    // After a stop reading_ is null or belongs to a newer run, so the late end of the old thread
    // cannot reset the bar.
    if (reading == reading_)
        emit finished_signal();
}

void ReadAloudBar::on_finished() {
    reading_.reset();
    if (g_reading_bar == this)
        g_reading_bar = nullptr;
    set_idle_look();
    // An error stays on show until the next reading.
    if (status_->text() != QLatin1String("Error"))
        status_->setText(QStringLiteral("Ready"));
}
