#pragma once

#include "foundation/record.h"

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QMenu;
class QPropertyAnimation;
class QPushButton;
class QTextEdit;
class QTimer;
class QVBoxLayout;
class ReadAloudBar;
class TitleLineEdit;
class VoiceDictationBar;
class WidgetHost;

struct Theme {
    const char* name;
    const char* body;
    const char* text; // title and text colour
};

// What a widget type hands to the common window.
struct WidgetInit {
    QString title = QStringLiteral("🌐 Widget");
    QString color;
    std::optional<QRect> geometry; // accepted, not used
    QStringList tags;
    bool is_postit = false;
    bool enable_minimize = false; // accepted; the flag is read only from a record
    std::optional<Record> initial_data;
    WidgetHost* main_app = nullptr;
    // False: the builder shows the window once the record is applied, so that its native
    // window is made once, with its final flags, place and size, and takes no focus.
    bool show_at_once = true;
};

// The frameless window every desktop widget is built on. Split by concern into
// base_widget_window.cpp (window and appearance), base_widget_record.cpp (record and saving),
// base_widget_pointer.cpp (pointer handling and the header that hides itself) and
// base_widget_merge.cpp (merging by drag).
class BaseWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal border_alpha READ border_alpha WRITE set_border_alpha)
    Q_PROPERTY(qreal shadow_alpha READ shadow_alpha WRITE set_shadow_alpha)
    Q_PROPERTY(qreal focus_anim_value READ focus_anim_value WRITE set_focus_anim_value)

public:
    static constexpr int HANDLE_SIZE = 12;
    static constexpr int EDGE_MARGIN = 6;
    static constexpr QSize MINIMUM_SIZE{100, 100};
    static constexpr QSize MAXIMUM_SIZE{800, 800};
    static const std::vector<Theme>& available_themes();

    explicit BaseWidget(const WidgetInit& init, QWidget* parent = nullptr);
    ~BaseWidget() override;

    // --- the widget interface (types override) ---
    virtual Record get_widget_data();
    virtual void set_widget_data(const Record& data);
    virtual void on_save_callback(BaseWidget* widget);
    virtual void trigger_save();
    virtual void apply_text_colors();
    virtual void add_specific_actions(QMenu* menu);
    virtual void show_enhanced_menu();
    virtual void add_base_menu_options(QMenu* menu);
    virtual bool can_merge_with(BaseWidget* other);
    virtual bool merge_with(BaseWidget* other);
    virtual QString get_text_content();
    virtual void append_text_content(const QString& text);
    // A type's own entries at the top of the widget context menu (the note's text entries).
    virtual void add_context_menu_entries(QMenu* menu);
    // A type's entries right after "🎨 Post-it Color" (the note's title and shape entries).
    virtual void add_context_menu_entries_after_color(QMenu* menu);
    // Whether the record's "type" is "todo" in the common record.
    virtual bool has_task_list() const { return false; }
    // Class name as the controller knows it ("TodoWidget").
    QString class_name() const;

    // --- appearance ---
    void apply_theme(const QString& theme_name);
    void set_opacity(int percent);
    void toggle_pin(bool pinned);
    void toggle_always_on_top();
    void ensure_topmost();
    // The flags ensure_topmost gives the window.
    static Qt::WindowFlags topmost_flags();
    void collapse();
    void expand();
    void center_on_screen();
    void move_to_top_left();
    void move_to_top_right();
    void move_to_bottom_left();
    void move_to_bottom_right();
    QString get_title() const;
    void set_title(const QString& title);
    void change_color();
    // Builds the widget menu (shown by show_enhanced_menu) and the widget context menu.
    QMenu* build_enhanced_menu();
    QMenu* build_context_menu();
    void show_postit_context_menu(const QPoint& global_pos);
    // The style of the widget menu, shared by every menu a widget opens.
    static QString menu_style();
    void set_body_color(const QColor& color);

    // --- record and saving ---
    void set_save_callback(std::function<void(BaseWidget*)> callback);
    void deferred_save();
    void force_save_size();
    void force_save_position();
    void clone_widget();
    void move_to_template_dialog();
    void perform_move_to_template(const QString& target_template_name);
    void close_widget();
    void mark_system_close(bool on = true) { system_close_mark = on; }
    // For a widget just built from its stored record, which has nothing new to save: drops the
    // saves its own construction scheduled, and a resize to the size it came with (the window
    // system confirming it) saves nothing either.
    void settle_restored();
    void trigger_sync_push();

    // --- sharing (base_widget_share.cpp) ---
    // Applies the share permission to the editors and updates the badge.
    virtual void apply_permissions();
    void update_share_display();
    void show_share_popup();
    QString get_current_user_id() const;
    bool is_received_share() const { return !sync_share_id.isEmpty(); }
    bool is_sent_share() const;
    bool is_read_only_share() const { return sync_permission == QLatin1String("view"); }
    // The style sheet that tints a view-only share's text area.
    static QString read_only_tint();
    // The received share, then every sent one.
    QList<qint64> widget_share_ids() const;
    // The close questions of a shared widget; true when the close goes on.
    bool confirm_shared_close();
    // Lays a changed share from the service over this widget; false when it was dropped.
    virtual bool apply_remote_update(const Record& share);
    QWidget* share_popup() const { return share_popup_; }
    // What this widget last took from the service; a save equal to it is not pushed back.
    QByteArray sync_applied_state;
    // A change that came while the note was being edited: laid over the note when its editor
    // loses the focus, unless the user changed the text meanwhile (then the user's save wins).
    bool has_held_remote_update() const { return held_remote_update_.has_value(); }

    // --- features built on top of the window ---
    // Read-aloud and dictation bars at the bottom of the content area
    // (base_widget_audio.cpp); at most one of them is on show.
    void read_aloud();
    void start_dictation();
    void stop_audio();
    // Recognised speech from the dictation bar; the base appends it to the text area.
    virtual void on_dictation_text(const QString& text);
    ReadAloudBar* read_aloud_bar() const;
    VoiceDictationBar* dictation_bar() const;
    void open_share_dialog();
    void open_sharing_center();
    // Records a share sent for this widget in "sync_shares" (once) and saves.
    void add_sync_share(qint64 share_id);

    // --- pointer handling and the header ---
    QString corner_or_edge_at_pos(const QPoint& pos) const;
    void toggle_auto_hide_header();
    void set_header_always_visible(bool visible);
    void show_header_immediately();
    void hide_header_immediately();
    void force_close_context_menus();
    void finish_drag();

    // --- what a press and a drag hand to pictures, merging and the teleprompter ---
    // Pictures in notes: hold the picture under a left press on the window; forget it.
    virtual void hold_picture_at(const QPoint& pos);
    virtual void clear_image_selection();
    // Merging: the live highlight (every third drag move), the drop test, clearing highlights.
    // Besides widgets, a plain top-level window takes part when it declares
    //   Q_INVOKABLE bool can_merge_with(BaseWidget*), Q_INVOKABLE bool merge_with(BaseWidget*)
    // and optionally Q_INVOKABLE void highlight_as_merge_target() / unhighlight_as_merge_target();
    // such a window (the teleprompter) takes what it needs and the dragged widget stays.
    virtual void check_real_time_merge_collision();
    virtual void check_for_merge();
    virtual void cleanup_merge_highlights();
    // Offers a dropped note to the visible top-level windows that declare
    // Q_INVOKABLE bool check_for_postit_drop(const QPoint& global_pos, BaseWidget* note),
    // stopping at the first that takes it.
    virtual void offer_postit_drop(const QPoint& global_pos);
    // The box that asks before a note takes in this dragged widget; true for Yes.
    bool show_merge_confirmation(BaseWidget* other_widget);
    // The red frame of a possible target; each repaints only when the flag changes.
    void highlight_as_merge_target();
    void unhighlight_as_merge_target();

    // Animated values read by painting.
    qreal border_alpha() const { return border_alpha_; }
    void set_border_alpha(qreal v);
    qreal shadow_alpha() const { return shadow_alpha_; }
    void set_shadow_alpha(qreal v);
    qreal focus_anim_value() const { return focus_anim_value_; }
    void set_focus_anim_value(qreal v);

    // Timers and parts offered to tests.
    QTimer* save_timer() const { return save_timer_; }
    QTimer* header_hide_timer() const { return header_hide_timer_; }
    QTimer* header_show_timer() const { return header_show_timer_; }
    QTimer* drag_watchdog() const { return drag_watchdog_; }
    QTimer* resize_save_timer() const { return resize_save_timer_; }
    QWidget* header() const { return header_; }
    TitleLineEdit* title_edit() const { return title_edit_; }
    QPushButton* settings_button() const { return settings_btn_; }
    QPushButton* close_button() const { return close_btn_; }
    QWidget* content_area() const { return content_area_; }
    QVBoxLayout* content_layout() const { return content_layout_; }
    QLabel* share_badge();
    bool is_saving() const { return saving_; }
    bool context_menu_active() const { return context_menu_active_; }

    // --- state (names as the rest of the program reads them) ---
    WidgetHost* main_app = nullptr;
    QString widget_id;
    bool is_postit = false;
    QColor bg_color;
    QString title_color;
    QString text_color;
    QString current_theme = QStringLiteral("dark");
    int corner_radius = 14;
    bool is_pinned = false;
    bool is_always_on_top = true;
    bool is_collapsed = false;
    std::optional<QRect> pre_collapse_geometry;
    bool pre_collapse_visible = true;
    QStringList tags;
    qint64 created_date_us = 0;
    bool is_day_mode = false;
    bool is_merge_target = false;
    bool show_clone_menu = true;
    bool show_audio_menu = true;
    bool show_size_menu = true;
    bool enable_minimize = false;
    QTextEdit* text_edit = nullptr;
    QString owner_template; // set for tool widgets made from the menu
    // Grows each time the window comes to the front (raised, shown or activated): of two
    // windows, the one with the larger stamp lies above the other.
    quint64 stacking_stamp() const { return stacking_stamp_; }
    Record image_sizes = Record::object();
    Record sync_shares = Record::array();
    QString sync_share_id;
    QString sync_permission = QStringLiteral("edit");
    QString sync_sender_name;
    bool auto_hide_header = false;
    bool header_visible = false;
    bool image_menu_showing = false;
    bool user_closed_mark = false;
    bool system_close_mark = false;

    // Pointer state.
    bool dragging = false;
    bool resizing = false;
    QString resize_dir; // empty when no zone was grabbed
    QRect start_geometry;
    QPointF start_pointer;
    QPoint start_window_pos;
    std::optional<QPoint> drag_offset;
    QPoint drag_start_position; // notes and to-do lists; the teleprompter puts a note back here
    int move_counter = 0;
    // Throttle clocks of the forced saves; unset until the first drag or resize move.
    std::optional<qint64> last_position_save_us;
    std::optional<qint64> last_size_save_us;

signals:
    void widget_closed(const QString& widget_id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Text font of notes: default family, 12 pt.
    QFont text_font() const;
    void setup_basic_ui();
    void setup_enhanced_header();
    QString close_reason() const;
    // The text area's look without a style sheet, shared by every note: a transparent page
    // inset by the padding, the notes' type at 14 pixels, in the palette of one colour. The
    // area itself paints no frame and lightens the page while it has the focus (NoteTextEdit).
    static void style_text_area(QTextEdit* edit, const QString& color, int padding);
    // Whether the widget still has the size its record gave it (see settle_restored).
    bool at_restored_size() const { return restored_size_ && *restored_size_ == size(); }
    // The common record with its colour corrections; get_widget_data adds failure handling.
    Record build_common_record();
    void apply_share_state();
    // Opens a menu of this widget under the context-menu flag, which clears 800 ms after it
    // closes.
    void open_widget_menu(QMenu* menu, const QPoint& global_pos);

private:
    std::optional<Record> held_remote_update_;
    bool held_update_watch_ = false;
    void hold_remote_update(const Record& share);
    quint64 stacking_stamp_ = 0;

    void setup_animations();
    void setup_window_keys();
    bool window_keys_ready_ = false;
    void add_audio_menu(QMenu* menu);
    void animate_hover(qreal target);
    void popup_menu(QMenu* menu, const QPoint& global_pos);
    bool handle_right_press(QObject* watched, QEvent* event);
    bool handle_context_menu_request(QContextMenuEvent* event);
    void clear_context_menu_flag_later();
    void send_size_save();
    void move_preset(int x, int y);

    // Pointer handling (base_widget_pointer.cpp).
    void setup_pointer_handling();
    void show_header();
    void hide_header();
    void header_on_enter();
    void header_on_leave();
    void header_on_focus_in();
    void header_on_focus_out();
    void on_drag_watchdog();
    bool on_header(const QPoint& pos) const;
    void resize_to_pointer(const QPointF& global_pos);
    void drag_to_pointer(const QPointF& global_pos);
    QPoint clamp_to_screens(const QPoint& top_left) const;
    void send_geometry_update();
    // Merging (base_widget_merge.cpp): takes this widget away once target has taken it in.
    void remove_after_merge(BaseWidget* target);

    QWidget* header_ = nullptr;
    QHBoxLayout* header_layout_ = nullptr;
    QLabel* share_badge_ = nullptr;
    TitleLineEdit* title_edit_ = nullptr;
    QPushButton* settings_btn_ = nullptr;
    QPushButton* close_btn_ = nullptr;
    QWidget* content_area_ = nullptr;
    QVBoxLayout* content_layout_ = nullptr;

    qreal border_alpha_ = 0.0;
    qreal shadow_alpha_ = 0.0;
    qreal focus_anim_value_ = 0.0;
    QPropertyAnimation* border_anim_ = nullptr;
    QPropertyAnimation* shadow_anim_ = nullptr;
    QPropertyAnimation* focus_anim_ = nullptr;

    QTimer* save_timer_ = nullptr;
    QTimer* resize_save_timer_ = nullptr;
    QTimer* header_hide_timer_ = nullptr;
    QTimer* header_show_timer_ = nullptr;
    QTimer* context_flag_timer_ = nullptr;
    QTimer* drag_watchdog_ = nullptr;
    bool saving_ = false;
    qint64 last_schedule_us_ = 0;
    std::optional<QSize> restored_size_; // until the first resize to another size
    std::function<void(BaseWidget*)> save_callback_;

    bool context_menu_active_ = false;
    qint64 last_right_press_ms_ = -1000000;

    QPointer<ReadAloudBar> read_aloud_bar_;
    QPointer<VoiceDictationBar> dictation_bar_;
    QPointer<QWidget> share_popup_;
};
