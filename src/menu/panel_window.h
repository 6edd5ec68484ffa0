#pragma once

#include <QPoint>
#include <QWidget>

class QBoxLayout;
class QPushButton;

// The look the about and profile windows share: one frameless panel with a diagonal gradient,
// rounded corners and a round close button, dragged by any free spot.
class PanelWindow : public QWidget {
    Q_OBJECT
public:
    enum class LinkColors { blue, team, red };

    explicit PanelWindow(QWidget* parent = nullptr);

    // A 40 px link button in one of the three colour sets.
    static QPushButton* link_button(const QString& text, LinkColors colors, QWidget* parent);
    // Centred horizontally, a third of the way down the primary screen's available area; then
    // shown, raised and activated.
    void place_and_show();

protected:
    // The close button row at the top of the given layout.
    void add_close_row(QBoxLayout* layout);
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool dragging_ = false;
    QPoint drag_offset_;
};
