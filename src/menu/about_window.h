#pragma once

#include "menu/panel_window.h"

// "About Quorvel": the program, its version, its features, and links to the web site and
// the support address.
class AboutWindow : public PanelWindow {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);
};
