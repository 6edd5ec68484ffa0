#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QTimer;

// The countdown and alarm rules of reminders, shared by the reminder window and by the
// watch over reminders whose template is not on screen.
namespace reminder {

inline constexpr int kRepeatSeconds = 300;

// What the countdown label shows for t whole seconds left.
struct Countdown {
    bool due = false;
    QString text;  // the label's text, two lines
    QString color; // the colour of the remaining time; empty when due
    QString style; // the label's style sheet
};
Countdown countdown(qint64 seconds_left);

// Whether an alarm may sound now, given the wall-clock second of the last one (0 = none since
// the reminder became due). A clock set back below the last alarm counts as elapsed.
bool alarm_may_sound(qint64 now_s, qint64 last_alarm_s);

// The wall-clock second of the last alarm of each reminder, for the run. The window and the
// background watch share it so that a reminder never sounds twice within the repeat time.
qint64 last_alarm(const QString& widget_id);
void set_last_alarm(const QString& widget_id, qint64 seconds);

// "It's time!" for an empty message.
QString alarm_text(const QString& message);

} // namespace reminder

// Three beeps half a second apart, without holding up the interface.
class BeepSequence : public QObject {
    Q_OBJECT
public:
    explicit BeepSequence(QObject* parent = nullptr);
    // Beeps once now and schedules the rest.
    void start(int beeps = 3);
    QTimer* timer() const { return timer_; }

private:
    QTimer* timer_;
    int left_ = 0;
};
