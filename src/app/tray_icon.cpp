/*
 * Builds one menu and hangs it on a tray icon where the desktop has a tray. The entries reach the
 * controller through a QPointer and do nothing once it is gone. Template entries and widget
 * visibility are read afresh at each use, so changes made elsewhere need no notice here.
 */
#include "app/tray_icon.h"

#include "app/main_app.h"
#include "foundation/record.h"
#include "menu/floating_menu.h"
#include "menu/template_store.h"
#include "platform/notification_manager.h"
#include "widgets/base/base_widget.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

TrayIcon::TrayIcon(MainApp* controller, QObject* parent)
    : QObject(parent), controller_(controller), menu_(std::make_unique<QMenu>()) {
    connect(menu_->addAction(QStringLiteral("New note")), &QAction::triggered, this, [this] {
        if (controller_)
            controller_->create_postit();
    });
    connect(menu_->addAction(QStringLiteral("New to-do list")), &QAction::triggered, this, [this] {
        if (controller_)
            controller_->create_todo();
    });
    connect(menu_->addAction(QStringLiteral("Show/Hide all widgets")), &QAction::triggered, this,
            &TrayIcon::toggle_widgets);
    QMenu* templates = menu_->addMenu(QStringLiteral("Templates"));
    connect(templates, &QMenu::aboutToShow, this,
            [this, templates] { rebuild_templates(templates); });
    // Filled once at construction too, so the submenu has its entries before it is first opened.
    rebuild_templates(templates);
    menu_->addSeparator();
    connect(menu_->addAction(QStringLiteral("Quit")), &QAction::triggered, this, [this] {
        if (controller_)
            controller_->quit_program();
    });
}

// The icon has no parent, so it is deleted here. This runs before menu_ is destroyed, while the
// icon still points to that menu.
TrayIcon::~TrayIcon() {
    delete tray_;
}

bool TrayIcon::show() {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    // Built once: a repeated call just shows the same icon and does not connect the click a second
    // time.
    if (!tray_) {
        tray_ = new QSystemTrayIcon(QApplication::windowIcon());
        tray_->setToolTip(QStringLiteral("Quorvel"));
        tray_->setContextMenu(menu_.get());
        // A plain click brings the floating menu forward, as the desktop's docks do.
        connect(tray_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason != QSystemTrayIcon::Trigger || !controller_)
                        return;
                    if (QWidget* bar = controller_->floating_menu()) {
                        bar->show();
                        bar->raise();
                        bar->activateWindow();
                    }
                });
    }
    tray_->show();
    // Reminders' balloons go on this icon too.
    NotificationManager::instance().use_tray_icon(tray_);
    return true;
}

void TrayIcon::toggle_widgets() {
    if (!controller_)
        return;
    // Read from the screen, not remembered: a template switch in between shows new widgets.
    bool any_visible = false;
    for (QWidget* widget : controller_->widgets.windows())
        any_visible = any_visible || (widget && widget->isVisible());
    // One visible widget is enough to make this a hide: with two of five on screen, all five end
    // up hidden, and the next call shows them again.
    hidden_ = any_visible;
    for (QWidget* widget : controller_->widgets.windows()) {
        if (!widget)
            continue;
        // Tool widgets of other templates stay hidden when the rest come back.
        if (!hidden_ && controller_->is_tool_widget(widget))
            if (auto* base = qobject_cast<BaseWidget*>(widget))
                if (!base->owner_template.isEmpty() &&
                    base->owner_template != controller_->current_template_id)
                    continue;
        widget->setVisible(!hidden_);
    }
}

void TrayIcon::rebuild_templates(QMenu* templates) {
    // Clearing deletes the menu's own actions and their connections with them, so repeated
    // openings do not pile up entries.
    templates->clear();
    if (!controller_)
        return;
    const Record& data = controller_->store().templates_data;
    for (const auto& [id, tmpl] : data.items()) {
        const QString template_id = rec::q(id);
        // A single "&" would mark a shortcut: "R&D" is passed as "R&&D" and shows as "R&D".
        QAction* action = templates->addAction(
            rec::str(tmpl, "name").replace(QLatin1Char('&'), QStringLiteral("&&")));
        action->setCheckable(true);
        action->setChecked(template_id == controller_->current_template_id);
        // The id is captured by value because the action outlives the loop. Choosing the current
        // template switches nothing, and the next rebuild restores its check mark.
        connect(action, &QAction::triggered, this, [this, template_id] {
            if (controller_ && template_id != controller_->current_template_id)
                controller_->floating_menu()->set_template(template_id);
        });
    }
}
