#pragma once

#include "foundation/record.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class BaseWidget;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;
class WidgetHost;

// A teleprompter: a translucent top-level window that scrolls a text upwards, with a control
// bar below it. A plain window, not a desktop widget: no header, no common menu, no deferred
// saving. A note dropped on it hands over its text and goes back to where its drag began.
class PrompterWidget : public QWidget {
    Q_OBJECT
    // Read and written by the merge framework while a note is dragged over the window.
    Q_PROPERTY(bool is_merge_target READ is_merge_target WRITE set_merge_target)

public:
    PrompterWidget(const QString& title, const std::optional<Record>& data, WidgetHost* host,
                   const QString& widget_id, QWidget* parent = nullptr);
    ~PrompterWidget() override;

    static QString example_text();

    void load_data(const Record& data);

    // --- what the merge framework and the note's drop ask ---
    Q_INVOKABLE bool can_merge_with(BaseWidget* other);
    Q_INVOKABLE bool merge_with(BaseWidget* note);
    Q_INVOKABLE bool check_for_postit_drop(const QPoint& global_pos, BaseWidget* note);
    Q_INVOKABLE void highlight_as_merge_target();
    Q_INVOKABLE void unhighlight_as_merge_target();
    bool is_merge_target() const { return merge_target_; }
    void set_merge_target(bool on);

    // --- the controls' actions ---
    void set_auto_scroll(bool on);
    void scroll_step();
    void reset_scroll();
    void set_opacity(int percent);
    void choose_text_color();
    void set_text_color(const QString& color);
    void set_always_on_top(bool on);
    void load_text_file();
    void save_text_file();
    void rebuild_text_style();

    // --- state and parts offered to tests ---
    QString widget_id;
    QString text() const;
    void set_text(const QString& text);
    QString text_color() const { return text_color_; }
    int opacity() const { return opacity_; }
    bool auto_scroll() const { return auto_scroll_; }
    int scroll_interval() const { return scroll_interval_; }
    QPlainTextEdit* text_area() const { return text_area_; }
    QWidget* control_bar() const { return control_bar_; }
    QPushButton* start_button() const { return start_btn_; }
    QSlider* speed_slider() const { return speed_slider_; }
    QLabel* speed_label() const { return speed_label_; }
    QSpinBox* size_field() const { return size_field_; }
    QPushButton* color_button() const { return color_btn_; }
    QSlider* opacity_slider() const { return opacity_slider_; }
    QCheckBox* on_top_check() const { return on_top_check_; }
    QPushButton* load_button() const { return load_btn_; }
    QPushButton* save_button() const { return save_btn_; }
    QPushButton* reset_button() const { return reset_btn_; }
    QPushButton* close_button() const { return close_btn_; }
    QTimer* scroll_timer() const { return scroll_timer_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setup_ui();
    QWidget* build_control_bar();
    void on_speed_changed(int value);
    // Takes the note's text when it has any; false otherwise.
    bool take_note_text(BaseWidget* note);
    QString control_bar_style() const;

    WidgetHost* host_ = nullptr;
    QPlainTextEdit* text_area_ = nullptr;
    QWidget* control_bar_ = nullptr;
    QPushButton* start_btn_ = nullptr;
    QSlider* speed_slider_ = nullptr;
    QLabel* speed_label_ = nullptr;
    QSpinBox* size_field_ = nullptr;
    QPushButton* color_btn_ = nullptr;
    QSlider* opacity_slider_ = nullptr;
    QCheckBox* on_top_check_ = nullptr;
    QPushButton* load_btn_ = nullptr;
    QPushButton* save_btn_ = nullptr;
    QPushButton* reset_btn_ = nullptr;
    QPushButton* close_btn_ = nullptr;
    QTimer* scroll_timer_ = nullptr;
    QWidget* drop_border_ = nullptr;

    QString text_color_ = QStringLiteral("#000000");
    int opacity_ = 85;
    bool auto_scroll_ = false;
    int scroll_interval_ = 525;
    bool merge_target_ = false;
    std::optional<QPoint> drag_offset_;
    // The note taken by the merge in this drop: the drop hook that follows takes nothing again.
    QPointer<BaseWidget> just_taken_;
};
