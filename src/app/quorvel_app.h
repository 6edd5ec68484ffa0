#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class MainApp;
class QApplication;
class SingleInstance;
class TrayIcon;
#include <QWidget>

// Parses the command line and sets the profile; call before any Qt application object exists.
// Returns the profile name ("" for none).
QString apply_profile_from_arguments(const QStringList& arguments);

// The program's start-up: the Qt application, the session check or the login window, and the
// controller.
class QuorvelApp : public QObject {
    Q_OBJECT
public:
    QuorvelApp(int& argc, char** argv);
    ~QuorvelApp() override;

    // Start-up up to the event loop; then the loop's exit code.
    int run();
    // Everything before the event loop (tests drive this, then the loop themselves).
    void start();
    // Brings the program's window to the front: the floating menu, or the login window while
    // nobody has signed in. A later start of the same profile asks for this.
    void bring_to_front();

    // The stored session, when it is complete enough to skip the login window.
    static std::optional<QVariantMap> restore_session();

    // Replaces the login window that start-up builds (tests); start-up connects its
    // login_successful(QVariantMap) signal.
    static void set_login_window_factory(std::function<QWidget*()> factory);

    MainApp* controller() const { return controller_.get(); }
    TrayIcon* tray_icon() const { return tray_.get(); }
    QWidget* login_window() const { return login_window_; }
    QApplication* application() const { return app_.get(); }

public slots:
    void on_login_successful(const QVariantMap& user);

private:
    void show_login_window();
    void launch_controller();
    void load_icon();

    std::unique_ptr<QApplication> app_;
    std::unique_ptr<MainApp> controller_;
    QPointer<QWidget> login_window_;
    std::optional<QVariantMap> user_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<TrayIcon> tray_;
};
