#pragma once

#include "widgets/base/base_widget.h"

#include <QDateTime>
#include <optional>

class BeepSequence;
class QDateTimeEdit;
class QLineEdit;

// A desktop countdown to a date and time that raises an alarm (three beeps, the window to the
// front, a notification) once the time has come, and again every 300 s while it stays due.
class ReminderWidget : public BaseWidget {
    Q_OBJECT
public:
    // Without a due time the reminder is due in 300 s.
    explicit ReminderWidget(const QString& widget_id = {},
                            const QString& title = QStringLiteral("⏰ Reminder"),
                            const std::optional<QDateTime>& reminder_time = std::nullopt,
                            const std::optional<QPoint>& position = std::nullopt,
                            WidgetHost* main_app = nullptr,
                            const QString& color = QStringLiteral("#dbeafe"),
                            const std::optional<Record>& data = std::nullopt);

    // --- the widget interface ---
    Record get_widget_data() override;
    void set_widget_data(const Record& data) override;
    void on_save_callback(BaseWidget* widget) override;
    void apply_text_colors() override;
    QString get_text_content() override;
    void append_text_content(const QString& text) override;

    // Runs once a second: the label, and the alarm when due.
    void update_countdown();
    void raise_alarm(const QString& message);
    void test_alarm();
    // Due this many seconds from now.
    void set_quick_time(int seconds);
    void set_reminder_time(const QDateTime& when);

    // The due time; invalid counts as due.
    QDateTime reminder_time;
    bool alarm_active = true;
    // The wall-clock second of the last alarm, 0 when none since the reminder became due.
    qint64 last_alarm_time() const;

    // --- parts offered to tests ---
    QLabel* countdown_label() const { return countdown_; }
    QDateTimeEdit* datetime_edit() const { return datetime_; }
    QLineEdit* message_edit() const { return message_; }
    QPushButton* test_button() const { return test_btn_; }
    QPushButton* pause_button() const { return pause_btn_; }
    QList<QPushButton*> quick_buttons() const { return quick_; }
    QTimer* countdown_timer() const { return timer_; }
    BeepSequence* beeps() const { return beeps_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setup_content();
    void apply_styles();
    void show_time_in_field();
    void on_pause_toggled(bool paused);

    QLabel* countdown_ = nullptr;
    QDateTimeEdit* datetime_ = nullptr;
    QLineEdit* message_ = nullptr;
    QPushButton* test_btn_ = nullptr;
    QPushButton* pause_btn_ = nullptr;
    QList<QPushButton*> quick_;
    QList<QLabel*> labels_;
    QTimer* timer_ = nullptr;
    BeepSequence* beeps_ = nullptr;
};
