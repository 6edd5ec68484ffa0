#pragma once

#include "foundation/record.h"
#include "menu/template_store.h"

#include <QColor>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

class MenuHost;
class QBoxLayout;
class QMenu;
class QParallelAnimationGroup;
class QPushButton;
class QTimer;
class QVBoxLayout;
class TemplateTab;
namespace arrangement {
enum class Edge;
}

// The program's one permanent window: a frameless bar docked at a screen edge with the
// application menus, the user button and the template tab. Owns the template store and
// offers its operations under their own names.
class AboutWindow;
class ProfileWindow;
class QLabel;

class FloatingMenu : public QWidget {
    Q_OBJECT
public:
    static const QStringList& menu_colors();
    static constexpr int SNAP_THRESHOLD = 100;
    static constexpr int EDGE_DISTANCE = 5;
    static constexpr int COLLAPSED_SIZE = 40;

    // The look of every menu hanging off the bar. fixed_width: the bar's menus are 195 px wide.
    static QString menu_style_sheet(const QColor& color, int item_font_px = 13);
    static void style_menu(QMenu* menu, const QColor& color, bool fixed_width = true,
                           int item_font_px = 13);
    // "?user_id=...&email=..." from the session store, form-encoded; empty without either.
    static QString session_query();
    // The maker's page under the web site setting, with the session query.
    static QUrl page_url(const QString& path);

    // templates_file: empty for the signed-in user's (or the guest's) own file.
    FloatingMenu(MenuHost* host_app, const QString& templates_file = {});
    ~FloatingMenu() override;

    TemplateStore& store() { return *store_; }

    // --- the store's operations ---
    Record load_templates() { return store_->load_templates(); }
    bool save_templates() { return store_->save_templates(); }
    bool save_templates(const Record& templates) { return store_->save_templates(templates); }
    std::pair<QString, QString> get_current_template() const {
        return store_->get_current_template();
    }
    void save_widget_to_template(const Record& record) { store_->save_widget_to_template(record); }
    void update_widget_in_template(const QString& widget_id, const Record& record) {
        store_->update_widget_in_template(widget_id, record);
    }
    bool remove_widget_from_template(const QString& widget_id) {
        return store_->remove_widget_from_template(widget_id);
    }
    bool remove_widget_from_data(const QString& widget_id) {
        return store_->remove_widget_from_data(widget_id);
    }
    void _apply_template_settings(const QString& template_id);
    // Switches through the template tab.
    void set_template(const QString& template_id);

    // --- template operations ---
    void _create_new_template();
    // Performs a switch to another template.
    void on_template_changed(const QString& template_id, const QString& template_name);
    void delete_current_template();
    void refresh_template_ui();
    // The id a new template of this name gets: lower case, spaces as "_", a suffix when taken.
    static QString make_template_id(const QString& name, const Record& templates);
    // Writes the record of every live widget that has one into the template's list.
    int write_widgets_into(const QString& template_id);

    // --- the bar ---
    void set_parent_app(MenuHost* app) { host_app = app; }
    void set_menu_position(const QString& position, bool save = true);
    void set_background_color(const QColor& color);
    void toggle_menu();
    void ensure_topmost();
    void show_notification(const QString& message, const QString& type = QStringLiteral("info"));
    // Places the menu at a stored position (or "top") without saving it again.
    void apply_menu_position(const std::optional<QString>& position,
                             const std::optional<QRect>& geometry);
    void _reposition_based_on_current();
    // Docks at the nearest edge for a window whose top-left corner is at (x, y); returns the
    // point to move to.
    QPoint _snap_to_edges(int x, int y);
    // The stored avatar on both user buttons; nothing changes when none is stored.
    void refresh_user_icons();

    // --- menu entries ---
    void _open_help_page();
    void _open_check_updates();
    void _exit_application();
    void _show_contacts();
    // The search window; a chosen result is opened with open_search_result.
    void show_search_dialog();
    // Switches to the template when it is not current, then draws attention to the widget.
    void open_search_result(const QString& template_id, const QString& widget_id);
    // Shows, raises and focuses a widget on screen, with a shake and a blink.
    void _focus_widget(const QString& widget_id);
    // Template > Align Widgets: the visible widgets lined up along one screen edge.
    void _sort_widgets_right();
    void _sort_widgets_left();
    void _sort_widgets_top();
    void _sort_widgets_bottom();
    // One widget's glide, part of the arrangement under way; the end of the arrangement saves
    // every position at once.
    void _animate_widget_move(QWidget* widget, int x, int y);
    // The glide of the last arrangement while it runs.
    QParallelAnimationGroup* running_glide() const;
    // The file operations; reset and restore end the run and restart the program.
    void _import_data();
    void _save();
    void _save_as();
    void _reset_templates();
    void _backup_templates();
    void _restore_templates();
    // Tells the user that a write of the templates file failed (once per run of failures).
    void report_write_failure(const QString& error);
    void _about();
    void _show_profile();
    // Picks a picture, stores it as the avatar and shows it in the label and on the user buttons.
    void _change_avatar(QLabel* avatar_label);
    // Asks, then signs out: the session ends on the service and here, and the program quits.
    void _logout();
    AboutWindow* about_window() const;
    ProfileWindow* profile_window() const;

    // One content's buttons and its own menu instances.
    struct MenuSet {
        QPushButton* file_button = nullptr;
        QPushButton* toolbox_button = nullptr;
        QPushButton* template_button = nullptr;
        QPushButton* help_button = nullptr;
        QPushButton* user_button = nullptr;
        QMenu* file = nullptr;
        QMenu* toolbox = nullptr;
        QMenu* games = nullptr;
        QMenu* template_menu = nullptr;
        QMenu* position = nullptr;
        QMenu* templates = nullptr;
        QMenu* align = nullptr;
        QMenu* manage = nullptr;
        QMenu* help = nullptr;
    };
    const MenuSet& horizontal_menus() const { return horizontal_; }
    const MenuSet& vertical_menus() const { return vertical_; }
    TemplateTab* template_tab() const { return template_tab_; }
    QPushButton* icon_button() const { return icon_button_; }
    QWidget* bar() const { return bar_; }
    QWidget* horizontal_content() const { return horizontal_content_; }
    QWidget* vertical_content() const { return vertical_content_; }
    QTimer* close_button_timer() const { return close_button_timer_; }
    QTimer* user_icon_timer() const { return user_icon_timer_; }
    QTimer* refresh_timer() const { return refresh_timer_; }

    QColor current_color;
    MenuHost* host_app = nullptr;
    QString position = QStringLiteral("top");
    Qt::Orientation orientation = Qt::Horizontal;
    bool is_collapsed = false;
    bool widgets_collapsed = false;
    QRect screen_area;
    int max_width = 900;
    std::optional<QPoint> drag_anchor;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // A window manager closing the bar (Alt+F4) quits the way "Exit" does.
    void closeEvent(QCloseEvent* event) override;

signals:
    // The session ended (sign-out); the program quits right after.
    void signed_out();

private:
    void finish_logout();
    void build_contents();
    void flush_pending_saves();
    void show_current_template_after_import();
    bool restart_program();
    void quit_for_restart();
    QPushButton* make_menu_button(const QString& text, bool vertical);
    void build_menus(MenuSet& set);
    void rebuild_templates_submenu(QMenu* menu);
    void restyle_menus();
    void update_size_for_orientation();
    void change_orientation(Qt::Orientation to);
    void align_icon();
    void _setup_top_layout();
    void _setup_bottom_layout();
    void save_position();
    // Where the bar lies when expanded at the current position.
    QRect expanded_geometry() const;
    void load_menu_icon();
    void load_user_icons();
    void load_window_icon();
    // The avatar of the session's user as a 32 x 32 round picture, when stored and readable.
    std::optional<QPixmap> stored_avatar(bool* stored, QString* error) const;

    // Lines the visible widgets up along an edge (floating_menu_arrange.cpp).
    void arrange_along(arrangement::Edge edge);
    void finish_glide(QParallelAnimationGroup* glide);

    std::unique_ptr<TemplateStore> store_;
    QPointer<QParallelAnimationGroup> glide_;
    QVBoxLayout* main_layout_ = nullptr;
    QWidget* bar_ = nullptr;
    QBoxLayout* bar_layout_ = nullptr;
    QPushButton* icon_button_ = nullptr;
    QWidget* horizontal_content_ = nullptr;
    QWidget* vertical_content_ = nullptr;
    MenuSet horizontal_;
    MenuSet vertical_;
    TemplateTab* template_tab_ = nullptr;
    QTimer* close_button_timer_ = nullptr;
    QTimer* user_icon_timer_ = nullptr;
    QTimer* refresh_timer_ = nullptr;
    QPointer<AboutWindow> about_window_;
    QPointer<ProfileWindow> profile_window_;
    bool logging_out_ = false;
    QPoint press_global_;     // where the drag's press was, on the screen
    bool drag_moved_ = false; // a press and release in place is a click, not a drag
};
