#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

class MainApp;
class QMenu;
class QSystemTrayIcon;

// The program's icon in the desktop's tray, where the desktop has one: new note, new to-do
// list, showing and hiding every widget, switching templates, and quitting.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(MainApp* controller, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Puts the icon in the tray; false when the desktop has no tray (the menu still exists).
    bool show();
    QMenu* menu() const { return menu_.get(); }
    QSystemTrayIcon* tray() const { return tray_; }
    // Whether the last "Show/Hide all widgets" hid them.
    bool widgets_hidden() const { return hidden_; }

    void toggle_widgets();

private:
    void rebuild_templates(QMenu* templates);

    QPointer<MainApp> controller_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* tray_ = nullptr;
    bool hidden_ = false;
};
