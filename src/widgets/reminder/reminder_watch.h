#pragma once

#include "foundation/record.h"

#include <QObject>
#include <functional>

class BeepSequence;
class QTimer;

// Keeps time for the reminders that have no window because their template is not on screen:
// when one falls due it beeps and notifies, naming its template, under the same repeat rule as
// a reminder window.
class ReminderWatch : public QObject {
    Q_OBJECT
public:
    // templates: the template map ({id: {"name", "widgets": [...]}}); has_window: whether a
    // widget id has a live window, which then keeps its own time.
    ReminderWatch(std::function<const Record*()> templates,
                  std::function<bool(const QString&)> has_window, QObject* parent = nullptr);

    // Runs once a second.
    void check();
    QTimer* timer() const { return timer_; }
    BeepSequence* beeps() const { return beeps_; }

private:
    std::function<const Record*()> templates_;
    std::function<bool(const QString&)> has_window_;
    QTimer* timer_;
    BeepSequence* beeps_;
};
