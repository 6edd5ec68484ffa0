/*
 * Counts beeps and lists messages in call order; the destructor sets the notifier to null, not to
 * the one installed before, so two instances must not overlap.
 */
#pragma once

#include "platform/notifier.h"

#include <QList>

// Records beeps and notifications instead of making them. Installs itself.
class FakeNotifier : public Notifier {
public:
    struct Message {
        QString title;
        QString text;
        int display_ms = 0;
    };

    FakeNotifier() { set_notifier(this); }
    ~FakeNotifier() override { set_notifier(nullptr); }

    int beeps = 0;
    QList<Message> messages;

    void play_system_beep() override { ++beeps; }
    void show_message(const QString& title, const QString& text, int display_ms) override {
        messages.append({title, text, display_ms});
    }
};
