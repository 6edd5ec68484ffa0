/*
 * Brings the program up and takes it down again. run() claims the profile's lock, calls start()
 * and enters the event loop; start() goes on from a stored session or opens the login window. Both
 * routes fill user_ and end in launch_controller(), which builds MainApp and the tray icon.
 * apply_profile_from_arguments() belongs before the constructor, which already asks ConfigManager
 * for the organization name.
 */
#include "app/quorvel_app.h"

#include "app/app_fonts.h"

#include "app/main_app.h"
#include "app/tray_icon.h"
#include "foundation/config_manager.h"
#include "foundation/console.h"
#include "foundation/service_settings.h"
#include "menu/floating_menu.h"
#include "menu/template_store.h"
#include "net/login_window.h"
#include "platform/picture_file.h"
#include "platform/prompts.h"
#include "platform/secrets.h"
#include "platform/single_instance.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>

namespace {

// Built on first use, so a factory can be set before any QuorvelApp exists. While the function is
// empty, show_login_window() builds a LoginWindow.
std::function<QWidget*()>& login_factory() {
    static std::function<QWidget*()> factory;
    return factory;
}

} // namespace

QString apply_profile_from_arguments(const QStringList& arguments) {
    // parse() works on the list it is given and needs no application object; process() would end
    // the program on an unknown option.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Quorvel Application"));
    parser.addOption(QCommandLineOption(QStringLiteral("profile"),
                                        QStringLiteral("Profile name for running multiple "
                                                       "instances"),
                                        QStringLiteral("profile")));
    // Unknown arguments (Qt's own among them) are left alone.
    parser.parse(arguments);
    // "--profile work" gives "work". Without the option the value is empty and ConfigManager keeps
    // the profile it has.
    const QString profile = parser.value(QStringLiteral("profile"));
    if (!profile.isEmpty())
        ConfigManager::instance().set_profile(profile);
    return profile;
}

QuorvelApp::QuorvelApp(int& argc, char** argv) {
    // The application comes first because the fonts, pixmaps and icons below need it. It keeps
    // referring to argc and argv, so the caller's variables must outlive this object.
    app_ = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setOrganizationName(ConfigManager::instance().get_organization());
    QApplication::setApplicationDisplayName(QStringLiteral("Quorvel"));
    // The program can live on with its windows hidden, so leaving takes an explicit quit;
    // show_login_window() connects one for the time before sign-in.
    QApplication::setQuitOnLastWindowClosed(false);
    use_colour_emoji_font();
    // Lets the desktop match the windows to the launcher entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvel"));
    load_icon();
}

// Widgets must be gone before QApplication, which is the first member and so is destroyed last.
// The tray icon goes before the controller it acts on. login_window_ is a QPointer: if closing has
// already deleted the window, this deletes null.
QuorvelApp::~QuorvelApp() {
    tray_.reset();
    controller_.reset();
    delete login_window_.data();
}

void QuorvelApp::set_login_window_factory(std::function<QWidget*()> factory) {
    login_factory() = std::move(factory);
}

void QuorvelApp::load_icon() {
    // The order is the priority: the working folder wins over the program's own folder. A file
    // that exists but yields no picture does not stop the search.
    const QStringList candidates = {
        QDir::current().filePath(QStringLiteral("img/icon.png")),
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("img/icon.png"))};
    for (const QString& path : candidates) {
        if (!QFileInfo::exists(path))
            continue;
        const QPixmap pixmap = read_picture_file(path);
        if (!pixmap.isNull()) {
            QApplication::setWindowIcon(QIcon(pixmap));
            console(QStringLiteral("✅ Icon loaded from: ") + path);
            return;
        }
    }
    // Installed elsewhere than beside its pictures: the icon theme still has it.
    const QIcon themed = QIcon::fromTheme(QStringLiteral("quorvel"));
    // A theme icon can be non-null and still have nothing to draw, so a 16 by 16 picture is
    // requested as proof.
    if (!themed.isNull() && !themed.pixmap(16, 16).isNull()) {
        QApplication::setWindowIcon(themed);
        console(QStringLiteral("✅ Icon loaded from: the icon theme"));
        return;
    }
    console(QStringLiteral("⚠️ Could not load application icon"));
}

// The flag alone is not enough: an empty id or name also gives nullopt. A missing email is
// accepted and becomes an empty string. The map's keys matter, as "nombre" is read back for the
// log lines.
std::optional<QVariantMap> QuorvelApp::restore_session() {
    auto session = get_settings();
    if (!session->value(QStringLiteral("is_logged_in"), false).toBool())
        return std::nullopt;
    const QString id = session->value(QStringLiteral("user_id")).toString();
    const QString name = session->value(QStringLiteral("user_name")).toString();
    if (id.isEmpty() || name.isEmpty())
        return std::nullopt;
    QVariantMap user;
    user.insert(QStringLiteral("id"), id);
    user.insert(QStringLiteral("nombre"), name);
    user.insert(QStringLiteral("email"), session->value(QStringLiteral("user_email")).toString());
    return user;
}

// The callback holds its own copy of the user, so it does not depend on this function still
// running when the token arrives. An empty token leads to the login window even when the settings
// name a user.
void QuorvelApp::start() {
    const QString rule(60, QLatin1Char('='));
    console(rule);
    console(QStringLiteral("🎯 Quorvel - Starting Application"));
    console(rule);
    auto user = restore_session();
    if (!user) {
        console(QStringLiteral("🔐 No active session. Showing login..."));
        show_login_window();
        return;
    }
    // A stored session counts only with its token, which lives in the credential store.
    secrets().read(session_token_secret_name(), this, [this, user](const QString& token) {
        if (token.isEmpty()) {
            console(QStringLiteral("🔐 No active session. Showing login..."));
            show_login_window();
            return;
        }
        // Set before the launch, so that the token is in place when MainApp is constructed.
        set_current_session_token(token);
        console(QStringLiteral("✅ Found existing session for: ") +
                user->value(QStringLiteral("nombre")).toString());
        console(QStringLiteral("📱 Launching with existing session..."));
        user_ = *user;
        launch_controller();
    });
}

int QuorvelApp::run() {
    // One copy per profile: two copies would overwrite each other's templates file.
    // Keyed by the data folder too: the same profile name under another home (another
    // templates file) is another profile.
    instance_ = std::make_unique<SingleInstance>(
        ConfigManager::instance().get_organization() + QLatin1Char('\n') +
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // Handing over to the running copy counts as success (0), a copy that does not answer as
    // failure (1). In both cases start() is not reached.
    switch (instance_->acquire()) {
    case SingleInstance::Outcome::Primary:
        break;
    case SingleInstance::Outcome::HandedOver:
        console(QStringLiteral("ℹ️ Quorvel is already running for this profile; brought it to "
                               "the front."));
        return 0;
    case SingleInstance::Outcome::Busy:
        console(QStringLiteral("❌ Quorvel is already running for this profile and does not "
                               "answer."));
        return 1;
    case SingleInstance::Outcome::Failed:
        console(QStringLiteral("⚠️ Could not make the profile's lock; starting anyway."));
        break;
    }
    // Connected before start(), so a request arriving while the login window is open already has a
    // receiver.
    connect(instance_.get(), &SingleInstance::activation_requested, this,
            &QuorvelApp::bring_to_front);
    // Let go as the loop ends, so that a restarted copy can take the profile at once.
    connect(app_.get(), &QCoreApplication::aboutToQuit, instance_.get(), &SingleInstance::release);
    start();
    const int code = app_->exec();
    instance_->release();
    return code;
}

// The controller's menu takes precedence over the login window. While the token is still being
// read there may be neither, and the request then does nothing.
void QuorvelApp::bring_to_front() {
    console(QStringLiteral("ℹ️ Another start of this profile: bringing Quorvel to the front"));
    QWidget* window = nullptr;
    if (controller_)
        window = controller_->floating_menu();
    else
        window = login_window_;
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

void QuorvelApp::show_login_window() {
    console(QStringLiteral("🔐 Showing login window..."));
    if (login_factory()) {
        login_window_ = login_factory()();
    } else {
        const ServiceSettings services = ServiceSettings::load();
        login_window_ = new LoginWindow(services.account_url + QStringLiteral("/oauth2/api.v2.php"),
                                        services.client_key);
    }
    if (!login_window_)
        return;
    // Connected by name because the pointer is a plain QWidget: a factory may return any class
    // that has this signal, and the match is made at run time.
    connect(login_window_, SIGNAL(login_successful(QVariantMap)), this,
            SLOT(on_login_successful(QVariantMap)));
    // Closing the login window without signing in ends the program.
    login_window_->setAttribute(Qt::WA_DeleteOnClose);
    // controller_ tells the two endings apart: on_login_successful() has built it by the time a
    // signed-in window is destroyed, and the program then keeps running.
    connect(login_window_, &QObject::destroyed, this, [this] {
        if (!controller_)
            QCoreApplication::quit();
    });
    // Half the spare width and a third of the spare height: a 400 by 500 window in a 1920 by 1040
    // area goes to (760, 180).
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    login_window_->move((area.width() - login_window_->width()) / 2,
                        (area.height() - login_window_->height()) / 3);
    login_window_->show();
}

void QuorvelApp::on_login_successful(const QVariantMap& user) {
    console(QStringLiteral("✅ Login successful! Launching main application..."));
    console(QStringLiteral("   User: ") + user.value(QStringLiteral("nombre")).toString());
    user_ = user;
    launch_controller();
}

// Needs user_ to be filled. A repeated call, such as a second login signal, leaves the running
// controller alone.
void QuorvelApp::launch_controller() {
    if (!user_) {
        console(QStringLiteral("❌ No user data available. Cannot launch app."));
        return;
    }
    if (controller_)
        return;
    console(QStringLiteral("🚀 Launching Quorvel for user: ") +
            user_->value(QStringLiteral("nombre")).toString());
    controller_ = std::make_unique<MainApp>(*user_);
    // The store's way of saving is set before the menu is shown, so it already holds when the user
    // can first change something.
    controller_->store().set_background_writes(true);
    controller_->store().set_save_delay(TemplateStore::widget_save_delay_ms);
    controller_->floating_menu()->show();
    tray_ = std::make_unique<TrayIcon>(controller_.get());
    if (!tray_->show())
        console(QStringLiteral("ℹ️ No system tray on this desktop; the floating menu holds "
                               "everything"));
    console(QStringLiteral("✅ Quorvel application launched successfully!"));
}
