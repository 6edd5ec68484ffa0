#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

class BaseWidget;
class QLabel;
class QProgressBar;
class QPushButton;

// A slim bar at the bottom of a widget that reads the widget's text aloud. Each reading has
// its own engine on a speaking thread of its own; the thread reaches the bar only through
// queued calls in the GUI thread, so closing the widget mid-reading is safe.
class ReadAloudBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool is_reading READ is_reading)
public:
    explicit ReadAloudBar(BaseWidget* host, QWidget* parent = nullptr);
    ~ReadAloudBar() override;

    void toggle_reading();
    void start_reading();
    void stop_reading();
    void close_bar();
    bool is_reading() const { return reading_ != nullptr; }

    // How long a reading may speak before it is taken for a hung engine.
    int watchdog_ms(const QString& text) const;
    int watchdog_base_ms = 20000;
    int watchdog_per_char_ms = 150;

    // Speaking threads still running in the process (their engines take a while to go).
    static int running_threads();

    QPushButton* toggle_button() const { return toggle_; }
    QProgressBar* busy_bar() const { return busy_; }
    QLabel* status_label() const { return status_; }
    QPushButton* close_button() const { return close_; }

    struct Reading;

signals:
    void status_update(const QString& text);
    void finished_signal();

private:
    void set_idle_look();
    void on_thread_status(const std::shared_ptr<Reading>& reading, const QString& text);
    void on_thread_end(const std::shared_ptr<Reading>& reading);
    void on_finished();

    QPointer<BaseWidget> host_;
    std::shared_ptr<Reading> reading_; // the reading under way, if any
    QPushButton* toggle_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* close_ = nullptr;
};
