#pragma once

#include <QMenu>
#include <QPointer>
#include <QWidget>

class FloatingMenu;
class QLabel;
class QPushButton;
class QTimer;

// The small rounded strip under (or above) the bar: the current template's name, arrows to
// step through the templates, the template list, and a delete button for every template but
// the Default one.
class TemplateTab : public QWidget {
    Q_OBJECT
public:
    explicit TemplateTab(FloatingMenu* menu);

    void set_template(const QString& template_id);
    void navigate_templates(int direction);
    void update_close_button_visibility();
    // "top" rounds the top corners, anything else the bottom ones.
    void set_corner_style(const QString& style);
    QString corner_style() const { return corner_style_; }

    void rename_current_template();
    void clone_current_template();
    void clean_current_template();
    void show_template_menu();
    void delete_current_template();

    // "Created: Mar 07, 2025\nWidgets: 3", or empty when "created" does not read as a time.
    static QString template_tool_tip(const QString& created, int widget_count);

    QLabel* name_label() const { return name_label_; }
    QLabel* left_arrow() const { return left_arrow_; }
    QLabel* right_arrow() const { return right_arrow_; }
    QPushButton* delete_button() const { return delete_button_; }
    QTimer* close_button_timer() const { return close_button_timer_; }
    // The menus last opened, for tests and for closing them.
    QMenu* template_menu() const { return template_menu_; }
    QMenu* context_menu() const { return context_menu_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FloatingMenu* menu_;
    QLabel* left_arrow_ = nullptr;
    QLabel* name_label_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QLabel* right_arrow_ = nullptr;
    QTimer* close_button_timer_ = nullptr;
    QString corner_style_ = QStringLiteral("bottom");
    QPointer<QMenu> template_menu_;
    QPointer<QMenu> context_menu_;
};
