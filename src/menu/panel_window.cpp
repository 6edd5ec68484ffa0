/*
 * Paints and moves a frameless window by hand, since it has no system title bar to drag or close
 * it by. The constructor sets the window's flags, paintEvent draws the panel, and the mouse
 * handlers share dragging_ and drag_offset_ from press to release. A subclass calls add_close_row
 * while it builds its layout. The window needs its final size before place_and_show, which
 * computes the position from the current width and height.
 */
#include "menu/panel_window.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

PanelWindow::PanelWindow(QWidget* parent) : QWidget(parent) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    // Without this the corners outside the rounded panel would not be see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    // Each opening builds a new window; a closed one is gone.
    setAttribute(Qt::WA_DeleteOnClose);
}

QPushButton* PanelWindow::link_button(const QString& text, LinkColors colors, QWidget* parent) {
    // Both chains end in red, so a new LinkColors value needs a branch in each. rgb fills %1
    // inside rgba() at several opacities, and ink fills %2 as the text colour.
    const char* rgb = colors == LinkColors::blue   ? "52, 152, 219"
                      : colors == LinkColors::team ? "59, 130, 246"
                                                   : "239, 68, 68";
    const char* ink = colors == LinkColors::blue   ? "#3498db"
                      : colors == LinkColors::team ? "#3b82f6"
                                                   : "#ef4444";
    auto* button = new QPushButton(text, parent);
    button->setFixedHeight(40);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(%1, 0.2); color: %2; "
                       "border: 1px solid rgba(%1, 0.3); border-radius: 8px; padding: 8px 15px; "
                       "font-size: 12px; font-weight: bold; }"
                       "QPushButton:hover { background: rgba(%1, 0.3); "
                       "border: 1px solid rgba(%1, 0.5); }")
            .arg(QLatin1String(rgb), QLatin1String(ink)));
    return button;
}

void PanelWindow::add_close_row(QBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* close_button = new QPushButton(QStringLiteral("×"), this);
    close_button->setObjectName(QStringLiteral("close_button"));
    close_button->setFixedSize(35, 35);
    close_button->setCursor(Qt::PointingHandCursor);
    close_button->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgba(255,255,255,0.1); color: white; border: none; "
        "border-radius: 17px; font-size: 20px; font-weight: bold; }"
        "QPushButton:hover { background: rgba(255,255,255,0.2); }"));
    // Closing also deletes the window, because the constructor sets WA_DeleteOnClose.
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);
    row->addWidget(close_button);
    layout->addLayout(row);
}

void PanelWindow::place_and_show() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // On a 1920 by 1040 area at (0, 0), a 480 by 750 window goes to x = 720 and y = 290 / 3 =
        // 96. With no primary screen this is skipped and the window is still shown.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 3);
    }
    show();
    raise();
    activateWindow();
}

void PanelWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, QColor(0x2c, 0x3e, 0x50));
    gradient.setColorAt(1, QColor(0x34, 0x49, 0x5e));
    p.setBrush(gradient);
    p.setPen(QPen(QColor(255, 255, 255, 26), 2));
    // The 2 px pen is centred on the outline, so the inset of 1 keeps its outer half inside the
    // window.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 20, 20);
}

void PanelWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        // The grip is stored relative to the window's corner. Pressing at (500, 300) with the
        // window at (400, 250) stores (100, 50), and a pointer at (520, 310) then moves the window
        // to (420, 260).
        drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void PanelWindow::mouseMoveEvent(QMouseEvent* event) {
    // Testing the held buttons as well keeps a leftover dragging_ from moving the window while the
    // left button is up.
    if (dragging_ && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - drag_offset_);
    QWidget::mouseMoveEvent(event);
}

void PanelWindow::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}
