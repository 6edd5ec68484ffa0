// The about and profile windows, the avatar and signing out.
#include "menu/floating_menu.h"

#include "foundation/config_manager.h"
#include "foundation/console.h"
#include "foundation/service_settings.h"
#include "imaging/avatar.h"
#include "menu/about_window.h"
#include "menu/menu_host.h"
#include "menu/profile_window.h"
#include "net/api_worker.h"
#include "net/team_dialog.h"
#include "platform/desktop.h"
#include "platform/prompts.h"
#include "platform/secrets.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QTimer>

namespace {

// How long sign-out waits for the service to end the session before quitting anyway.
constexpr int logout_wait_ms = 3000;
// Larger files are not pictures anyone means as an avatar; reading them whole would be costly.
constexpr qint64 max_avatar_file = 64LL * 1024 * 1024;

// The settings are loaded on each call, so a changed account address counts from the next request
// on.
QString account_endpoint() {
    return ServiceSettings::load().account_url + QStringLiteral("/oauth2/api.v2.php");
}

} // namespace

AboutWindow* FloatingMenu::about_window() const {
    return about_window_;
}

ProfileWindow* FloatingMenu::profile_window() const {
    return profile_window_;
}

void FloatingMenu::_about() {
    // An existing window is brought up again rather than joined by a second one.
    if (about_window_) {
        about_window_->place_and_show();
        return;
    }
    about_window_ = new AboutWindow;
    about_window_->place_and_show();
}

void FloatingMenu::_show_profile() {
    // Unlike the about window, this one is closed and built anew each time, so nothing from an
    // earlier opening carries over.
    if (profile_window_)
        profile_window_->close();
    profile_window_ = new ProfileWindow;
    connect(profile_window_, &ProfileWindow::avatar_clicked, this, &FloatingMenu::_change_avatar);
    connect(profile_window_, &ProfileWindow::logout_requested, this, &FloatingMenu::_logout);
    connect(profile_window_, &ProfileWindow::manage_team_requested, this, [this] {
        const ServiceSettings services = ServiceSettings::load();
        TeamDialog dialog(account_endpoint(), services.team_key, profile_window_);
        // exec() returns only when the dialog is closed, so the dialog can live on the stack.
        dialog.exec();
    });
    profile_window_->place_and_show();
}

void FloatingMenu::_change_avatar(QLabel* avatar_label) {
    const QString path = prompts().get_open_file_name(
        profile_window_, QStringLiteral("Select Profile Picture"), QString(),
        QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp);;All Files (*)"));
    // An empty path means the user cancelled; the stored picture stays and nothing is reported.
    if (path.isEmpty())
        return;
    QString error;
    QByteArray webp;
    const QFileInfo info(path);
    // These checks come before any reading. The limit is 67108864 bytes, and a file of exactly
    // that size still passes.
    if (!info.isFile()) {
        error = QStringLiteral("not a file");
    } else if (info.size() > max_avatar_file) {
        error = QStringLiteral("file too large");
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            error = file.errorString();
        else
            webp = avatar::from_file_bytes(file.readAll(), &error);
    }
    // Only a picture that encoded replaces the stored one.
    if (webp.isEmpty()) {
        // Every failed branch above leaves webp empty; this covers a conversion that failed
        // without giving a reason.
        if (error.isEmpty())
            error = QStringLiteral("unknown error");
        console(QStringLiteral("❌ Error al cargar avatar: ") + error);
        prompts().warning(profile_window_, QStringLiteral("Error"),
                          QStringLiteral("Could not load image: ") + error);
        return;
    }
    auto profile = get_settings(QStringLiteral("UserProfile"));
    // Stored as base64 text, the form that stored_avatar decodes.
    profile->setValue(ProfileWindow::avatar_key(), QString::fromLatin1(webp.toBase64()));
    profile->sync();
    if (avatar_label) {
        // The label is drawn from the encoded bytes and not from the chosen file, so it shows what
        // was stored.
        QImage picture;
        picture.loadFromData(webp);
        avatar_label->setText({});
        avatar_label->setPixmap(ProfileWindow::round_picture(picture, 90));
    }
    // This reads the avatar back from the settings, so it has to follow the store above.
    refresh_user_icons();
}

void FloatingMenu::_logout() {
    // A second request while the service's answer is awaited is ignored.
    if (logging_out_)
        return;
    MessageBoxSpec box;
    box.icon = MessageBoxSpec::Icon::question;
    box.title = QStringLiteral("Logout");
    box.text = QStringLiteral("Are you sure you want to logout?");
    // Loaded once, so the host named in the question and the page opened at the end are the same.
    const ServiceSettings services = ServiceSettings::load();
    box.informative_text =
        QStringLiteral("You will be redirected to ") + QUrl(services.web_url).host();
    const QPixmap icon(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("img/icon.png")));
    // If the file is missing or unreadable the pixmap is null and the box keeps its question icon.
    if (!icon.isNull())
        box.icon_pixmap = icon.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    box.yes_no = true;
    // No is the default, so pressing Enter by habit does not sign the user out.
    box.default_yes = false;
    if (!prompts().message_box(profile_window_ ? static_cast<QWidget*>(profile_window_) : this,
                               box))
        return;
    // Set only after the user agreed; answering No leaves the way open for another try.
    logging_out_ = true;

    // The service forgets the token too, so that a copy of it is worth nothing; its answer
    // (or its silence) does not hold up the sign-out beyond a few seconds.
    const bool ends_on_service = !current_session_token().isEmpty();
    if (ends_on_service) {
        auto* worker = new ApiWorker(account_endpoint(), QStringLiteral("logout"), {},
                                     services.client_key, ApiWorker::Headers::UserDetails, this);
        // An answer, an error and the timer all lead to finish_logout; the first to arrive does
        // the work and the others find logging_out_ already false.
        connect(worker, &ApiWorker::finished, this,
                [this](const QVariantMap&) { finish_logout(); });
        connect(worker, &ApiWorker::error, this, [this](const QString& text) {
            console(QStringLiteral("⚠️ No se pudo cerrar la sesión en el servidor: ") + text);
            finish_logout();
        });
        worker->start(); // takes the token with it before it is forgotten below
        QTimer::singleShot(logout_wait_ms, this, &FloatingMenu::finish_logout);
    }
    // The token goes from the secret store and from memory, whether or not the service ever
    // answers.
    secrets().remove(session_token_secret_name());
    set_current_session_token({});
    auto session = get_settings();
    session->clear();
    session->sync();
    console(QStringLiteral("🚪 Sesión cerrada - Settings limpiados"));
    desktop().open_url(QUrl(services.web_url));
    // Without a token no request was sent, so there is nothing to wait for.
    if (!ends_on_service)
        finish_logout();
}

void FloatingMenu::finish_logout() {
    if (!logging_out_)
        return;
    // Cleared before the signal, so that a late answer or the timer arriving during the shutdown
    // steps returns at once.
    logging_out_ = false;
    emit signed_out();
    // The host gets to finish its pending saves before the event loop is told to end.
    if (host_app)
        host_app->prepare_shutdown();
    QApplication::quit();
}
