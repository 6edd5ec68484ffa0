#pragma once

#include <QString>

// The alarm's way out to the person: a beep and a desktop notification. Tests install a
// recording fake.
class Notifier {
public:
    virtual ~Notifier() = default;

    // One beep; returns at once, the sound plays on its own.
    virtual void play_system_beep() = 0;
    // A notification with the information icon: a balloon on the tray icon where the desktop
    // has a tray, otherwise through the desktop's notification service.
    virtual void show_message(const QString& title, const QString& text, int display_ms) = 0;
};

// The process-wide notifier: the installed one, else the real one.
Notifier& notifier();
void set_notifier(Notifier* replacement);
