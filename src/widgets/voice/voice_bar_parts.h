#pragma once

#include <QString>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

// The look both voice bars share: a slim strip with a round toggle, a progress strip, a
// status label and a close sign.
namespace voice {

// 35 px high, light background with a top border; returns the row layout.
QHBoxLayout* setup_bar(QWidget* bar);
// The round 28 px toggle in a colour and its hover colour.
QPushButton* make_toggle(QWidget* bar, const QString& sign, const QString& tooltip);
void set_toggle_look(QPushButton* button, const QString& sign, const char* color,
                     const char* hover);
QProgressBar* make_progress(QWidget* bar, const char* chunk_color);
QLabel* make_status(QWidget* bar);
QPushButton* make_close(QWidget* bar, const QString& tooltip);

} // namespace voice
