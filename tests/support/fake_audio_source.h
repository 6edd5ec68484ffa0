/*
 * Replaces the microphone factory, so that a source made by the code under test hands its block
 * handler to a state shared with the test. start() stores the handler there, feed() calls it and
 * stop() clears it; a set handler is what marks a running capture. One mutex guards the state,
 * because the test and the capturing code may be on different threads.
 */
#pragma once

#include "platform/audio_source.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

// Installs a microphone that the test feeds block by block, for its lifetime.
class FakeMicrophone {
public:
    struct State {
        std::mutex mutex;
        AudioSource::BlockHandler handler; // while a capture runs
        bool fail_open = false;
        int open_delay_ms = 0; // a slow device
        int opened = 0;
        int stopped = 0;
    };

    class Source : public AudioSource {
    public:
        explicit Source(std::shared_ptr<State> s) : s_(std::move(s)) {}
        ~Source() override { stop(); }
        bool start(BlockHandler on_block, QString* error) override {
            int delay = 0;
            {
                std::lock_guard lock(s_->mutex);
                delay = s_->open_delay_ms;
            }
            // Slept without the lock, so feed() and capturing() still answer while a slow device
            // opens.
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            std::lock_guard lock(s_->mutex);
            if (s_->fail_open) {
                if (error)
                    *error = QStringLiteral("no input device");
                return false;
            }
            ++s_->opened;
            s_->handler = std::move(on_block);
            running_ = true;
            return true;
        }
        void stop() override {
            std::lock_guard lock(s_->mutex);
            // A source that is not running must not count a stop or clear another source's
            // handler.
            if (!running_)
                return;
            running_ = false;
            ++s_->stopped;
            s_->handler = nullptr;
        }

    private:
        std::shared_ptr<State> s_;
        bool running_ = false;
    };

    FakeMicrophone() : state(std::make_shared<State>()) {
        // The factory captures the shared state, not this object, so a source may outlive the
        // fake.
        set_audio_source_factory([s = state] { return std::make_unique<Source>(s); });
    }
    ~FakeMicrophone() { set_audio_source_factory({}); }

    // Delivers one block as the audio thread would; false when no capture runs.
    bool feed(const QByteArray& block, const QString& status = {}) {
        std::lock_guard lock(state->mutex);
        if (!state->handler)
            return false;
        // The mutex is held during the call, so the handler must not call start() or stop() on the
        // same thread.
        state->handler(block, status);
        return true;
    }
    bool capturing() {
        std::lock_guard lock(state->mutex);
        return bool(state->handler);
    }
    // One block of 4096 samples, all of the same absolute value, alternating in sign.
    static QByteArray block_of(int amplitude, int frames = AudioSource::kFramesPerBlock) {
        QByteArray out(frames * 2, Qt::Uninitialized);
        for (int i = 0; i < frames; ++i) {
            // Samples are 16-bit, low byte first: an amplitude of 1000 gives the bytes E8 03, then
            // 18 FC for -1000.
            const qint16 v = static_cast<qint16>(i % 2 ? -amplitude : amplitude);
            out[2 * i] = static_cast<char>(v & 0xff);
            out[2 * i + 1] = static_cast<char>((v >> 8) & 0xff);
        }
        return out;
    }

    std::shared_ptr<State> state;
};
