/*
 * Builds the pieces of a voice bar as plain Qt widgets and styles them. Each widget gets the bar
 * as its parent, so Qt deletes it together with the bar. The functions keep no state and connect
 * nothing: the caller adds the returned widgets to the row from setup_bar and wires their signals.
 * The toggle's colours come from set_toggle_look, which can be called again whenever the bar
 * changes state.
 */
#include "widgets/voice/voice_bar_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace voice {

QHBoxLayout* setup_bar(QWidget* bar) {
    bar->setFixedHeight(35);
    // A QWidget subclass does not paint a style sheet's background by itself; without this
    // attribute the strip's colour and top border would not show.
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("#voice_bar { background-color: #f8fafc; "
                                      "border-top: 1px solid #e2e8f0; }"));
    // The #voice_bar selector above matches this name, so the two must change together. Selecting
    // by name also keeps the border off the child widgets.
    bar->setObjectName(QStringLiteral("voice_bar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(4);
    return row;
}

QPushButton* make_toggle(QWidget* bar, const QString& sign, const QString& tooltip) {
    auto* button = new QPushButton(sign, bar);
    button->setObjectName(QStringLiteral("voice_toggle"));
    button->setFixedSize(28, 28);
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void set_toggle_look(QPushButton* button, const QString& sign, const char* color,
                     const char* hover) {
    button->setText(sign);
    // Replaces the button's whole style sheet, hover rule included. The radius of 14 is half of
    // the 28 px side, which makes the square button a circle.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: white; border: none; "
                       "border-radius: 14px; font-size: 14px; "
                       "font-family: 'Noto Color Emoji', 'Segoe UI Emoji', sans-serif; }"
                       "QPushButton:hover { background-color: %2; }")
            .arg(QLatin1String(color), QLatin1String(hover)));
}

QProgressBar* make_progress(QWidget* bar, const char* chunk_color) {
    auto* progress = new QProgressBar(bar);
    progress->setFixedHeight(12);
    progress->setTextVisible(false);
    progress->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid #cbd5e1; "
                                           "border-radius: 6px; background-color: #f1f5f9; }"
                                           "QProgressBar::chunk { background-color: %1; "
                                           "border-radius: 5px; }")
                                .arg(QLatin1String(chunk_color)));
    return progress;
}

QLabel* make_status(QWidget* bar) {
    auto* label = new QLabel(QStringLiteral("Ready"), bar);
    label->setObjectName(QStringLiteral("voice_status"));
    // A fixed width keeps the neighbours in the row from moving when the status text changes
    // length.
    label->setFixedWidth(70);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("QLabel { color: #64748b; font-size: 10px; "
                                        "background: transparent; }"));
    return label;
}

QPushButton* make_close(QWidget* bar, const QString& tooltip) {
    auto* button = new QPushButton(QStringLiteral("×"), bar);
    button->setObjectName(QStringLiteral("voice_close"));
    button->setFixedSize(20, 20);
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: transparent; color: #94a3b8; border: none; "
                       "border-radius: 10px; font-size: 18px; font-weight: bold; }"
                       "QPushButton:hover { background-color: #fee2e2; color: #ef4444; }"));
    return button;
}

} // namespace voice
