#pragma once

#include "platform/speech_engine.h"

#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// Installs a recording speech engine for its lifetime. Every engine it makes shares one script
// and one record; a reading speaks until the test lets it finish, it is stopped, or its time-out.
class FakeSpeech {
public:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        // The script.
        QList<SpeechVoice> voices;
        double initial_rate = 0.0;
        bool ready = true;
        bool fail = false; // say() fails at once
        bool finish_at_once = false;
        bool never_finish = false; // only a stop or the time-out ends it
        int start_up_ms = 0;       // how long creating an engine takes
        // The record.
        int created = 0;
        int speaking = 0; // readings inside say() now
        int stops = 0;
        QStringList said;
        QList<QLocale> locales;
        QStringList voice_names; // chosen voices, in order
        QList<double> rates;
        QList<int> timeouts;
        int finish_permits = 0;
    };

    class Engine : public SpeechEngine {
    public:
        explicit Engine(std::shared_ptr<State> s) : s_(std::move(s)) {
            int delay = 0;
            {
                std::lock_guard lock(s_->mutex);
                ++s_->created;
                delay = s_->start_up_ms;
            }
            std::unique_lock lock(s_->mutex);
            s_->changed.wait_for(lock, std::chrono::milliseconds(delay), [] { return false; });
        }
        bool is_ready(QString* error) override {
            std::lock_guard lock(s_->mutex);
            if (!s_->ready && error)
                *error = QStringLiteral("no engine");
            return s_->ready;
        }
        QList<SpeechVoice> voices(QLocale::Language) override {
            std::lock_guard lock(s_->mutex);
            return s_->voices;
        }
        void set_locale(const QLocale& locale) override {
            std::lock_guard lock(s_->mutex);
            s_->locales.append(locale);
        }
        void set_voice(const SpeechVoice& voice) override {
            std::lock_guard lock(s_->mutex);
            s_->voice_names.append(voice.name);
        }
        double rate() const override {
            std::lock_guard lock(s_->mutex);
            return s_->initial_rate;
        }
        void set_rate(double rate) override {
            std::lock_guard lock(s_->mutex);
            s_->rates.append(rate);
        }
        Outcome say(const QString& text, int timeout_ms) override {
            std::unique_lock lock(s_->mutex);
            if (stopped_)
                return Outcome::Stopped;
            s_->said.append(text);
            s_->timeouts.append(timeout_ms);
            if (s_->fail)
                return Outcome::Failed;
            if (s_->finish_at_once)
                return Outcome::Finished;
            ++s_->speaking;
            s_->changed.notify_all();
            const bool woken =
                s_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] {
                    return stopped_ || (!s_->never_finish && s_->finish_permits > 0);
                });
            --s_->speaking;
            if (!woken)
                return Outcome::TimedOut;
            if (stopped_)
                return Outcome::Stopped;
            --s_->finish_permits;
            return Outcome::Finished;
        }
        void stop() override {
            std::lock_guard lock(s_->mutex);
            stopped_ = true;
            ++s_->stops;
            s_->changed.notify_all();
        }

    private:
        std::shared_ptr<State> s_;
        bool stopped_ = false; // guarded by the state's mutex
    };

    FakeSpeech() : state(std::make_shared<State>()) {
        set_speech_engine_factory([s = state] { return std::make_unique<Engine>(s); });
    }
    ~FakeSpeech() { set_speech_engine_factory({}); }

    // Lets one reading in say() finish as if it had been spoken.
    void finish_one() {
        std::lock_guard lock(state->mutex);
        ++state->finish_permits;
        state->changed.notify_all();
    }
    template <typename F> auto with(F f) {
        std::lock_guard lock(state->mutex);
        return f(*state);
    }
    int speaking() {
        return with([](State& s) { return s.speaking; });
    }
    QStringList said() {
        return with([](State& s) { return s.said; });
    }

    std::shared_ptr<State> state;
};
