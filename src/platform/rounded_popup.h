#pragma once

#include <QMenu>
#include <QWidget>

// A pop-up whose style sheet rounds its corners: frameless, without the window system's shadow
// and with a see-through background, so that a compositing desktop shows the rounded shape
// instead of a square window with a rounded border inside. Call before it is first shown.
inline void make_rounded_popup(QWidget* popup) {
    popup->setWindowFlag(Qt::FramelessWindowHint);
    popup->setWindowFlag(Qt::NoDropShadowWindowHint);
    popup->setAttribute(Qt::WA_TranslucentBackground);
}

// The menu and every submenu it holds.
inline void make_rounded_menus(QMenu* menu) {
    make_rounded_popup(menu);
    for (QMenu* submenu : menu->findChildren<QMenu*>())
        make_rounded_popup(submenu);
}
