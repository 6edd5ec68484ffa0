#pragma once

#include <QLineEdit>
#include <functional>

// The header title: read-only until double-clicked, so that presses on it drag the window.
class TitleLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TitleLineEdit(const QString& text, QWidget* parent = nullptr);

    // Asked before editing starts; a view-only shared widget says no.
    std::function<bool()> can_edit = [] { return true; };
    void start_editing();
    void finish_editing();

    // Whether the last paint came from the shared picture (for tests).
    bool last_paint_was_shared() const { return last_paint_shared_; }

signals:
    // The trimmed new title ("🌐 Widget" when empty).
    void title_edited(const QString& title);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Without a style sheet of its own, the field paints its hover and focus box itself, in
    // one look shared by every window.
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // A title at rest is painted from a picture shared by every field showing it; false
    // when this one is not at rest.
    bool paint_from_cache();
    void make_read_only();
    void follow_style_sheet();
    bool editing_ = false;
    bool last_paint_shared_ = false;
};
