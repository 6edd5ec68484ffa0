// The pictures on the bar: the menu icon, the user buttons and the window icon, all from
// files that may be missing beside the program.
#include "menu/floating_menu.h"

#include "foundation/config_manager.h"
#include "foundation/console.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {

// Finds the pictures for the menu button, the user buttons and the window, going through fixed
// candidate paths until one decodes. Files that are missing or unreadable are passed over, and the
// buttons fall back to an emoji when nothing is left. For the user buttons an avatar kept in the
// settings comes before the files; stored_avatar decodes it and cuts it to a circle.
// load_user_icons does the full search, while refresh_user_icons only puts a stored avatar on
// buttons that are already set up.
const char* const kHoverStyle = "QPushButton { background: transparent; border: none; "
                                "border-radius: 8px; }"
                                "QPushButton:hover { background: rgba(255,255,255,0.18); }";

QString program_dir() {
    return QCoreApplication::applicationDirPath();
}

// Reads an image; on failure error says why.
QImage read_image(const QString& path, QString* error) {
    QImageReader reader(path);
    QImage image = reader.read();
    // error may be null when the caller has no use for the reason; the null image alone tells of
    // the failure.
    if (image.isNull() && error)
        *error = reader.errorString();
    return image;
}

} // namespace

void FloatingMenu::load_menu_icon() {
    const QStringList candidates = {QStringLiteral("img/icon.png"), QStringLiteral("img/icon.icns"),
                                    QStringLiteral("img/icon.jpg"), QStringLiteral("icon.png"),
                                    QStringLiteral("../img/icon.png")};
    for (const QString& name : candidates) {
        // Both folders are tried for one name before the next name, so img/icon.png in the current
        // folder wins over img/icon.icns beside the program.
        for (const QString& path :
             {QDir(program_dir()).filePath(name), QDir::current().filePath(name)}) {
            if (!QFileInfo::exists(path))
                continue;
            QString error;
            const QImage image = read_image(path, &error);
            if (image.isNull()) {
                console(QStringLiteral("⚠️ Error cargando icono desde ") + path +
                        QStringLiteral(": ") + error);
                // A file that exists but cannot be decoded does not end the search.
                continue;
            }
            const QPixmap pixmap = QPixmap::fromImage(
                image.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            icon_button_->setIcon(QIcon(pixmap));
            icon_button_->setIconSize(QSize(32, 32));
            // A button shows its text beside its icon, so a fallback emoji set earlier has to go.
            icon_button_->setText({});
            icon_button_->setStyleSheet(QString::fromLatin1(kHoverStyle));
            return;
        }
    }
    console(QStringLiteral("❌ No se pudo cargar el icono del menú"));
    // Clears a picture from an earlier load, which would otherwise stand next to the emoji.
    icon_button_->setIcon({});
    icon_button_->setText(QStringLiteral("📝"));
    icon_button_->setStyleSheet(
        QString::fromLatin1(kHoverStyle) +
        QStringLiteral("QPushButton { font-size: 24px; font-weight: bold; }"));
}

// There are three outcomes: no value with stored false means no avatar was saved, no value with
// stored true means it could not be read and error says why, and otherwise the pixmap is ready to
// use. Callers log only the second.
std::optional<QPixmap> FloatingMenu::stored_avatar(bool* stored, QString* error) const {
    *stored = false;
    const QString user_id = get_settings()->value(QStringLiteral("user_id")).toString();
    // Each user has an own entry: id 42 reads user_avatar_42, and an empty id reads
    // user_avatar_guest.
    const QString key =
        QStringLiteral("user_avatar_") + (user_id.isEmpty() ? QStringLiteral("guest") : user_id);
    const QString base64 = get_settings(QStringLiteral("UserProfile"))->value(key).toString();
    if (base64.isEmpty())
        return std::nullopt;
    *stored = true;
    QImage image;
    if (!image.loadFromData(QByteArray::fromBase64(base64.toLatin1()))) {
        *error = QStringLiteral("la imagen guardada no se pudo leer");
        return std::nullopt;
    }
    QImage round(32, 32, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels; without the fill the corners outside the circle would
    // show them.
    round.fill(Qt::transparent);
    QPainter p(&round);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(0, 0, 32, 32);
    // The clip has to be set before drawing, as it does not affect pixels already painted.
    p.setClipPath(circle);
    // The shorter side becomes 32 and the rest falls off the canvas: a 200 by 100 picture scales
    // to 64 by 32, and its left 32 columns are seen.
    p.drawImage(QPoint(0, 0),
                image.scaled(32, 32, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    p.end();
    return QPixmap::fromImage(round);
}

void FloatingMenu::load_user_icons() {
    bool stored = false;
    QString error;
    std::optional<QPixmap> avatar;
    // If reading the settings throws, avatar stays empty and the files below are still tried.
    try {
        avatar = stored_avatar(&stored, &error);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (stored && !avatar)
        console(QStringLiteral("⚠️ Error cargando avatar de settings: ") + error);
    QPixmap picture;
    if (avatar) {
        picture = *avatar;
    } else {
        const QStringList candidates = {
            QStringLiteral("img/user.png"),    QStringLiteral("img/user.jpg"),
            QStringLiteral("img/user.jpeg"),   QStringLiteral("img/user.gif"),
            QStringLiteral("img/user.bmp"),    QStringLiteral("img/profile.png"),
            QStringLiteral("img/profile.jpg"), QStringLiteral("img/avatar.png"),
            QStringLiteral("user.png"),        QStringLiteral("user.jpg"),
            QStringLiteral("profile.png"),     QStringLiteral("avatar.png"),
            QStringLiteral("../img/user.png"), QStringLiteral("../img/profile.png")};
        // The first file that decodes wins; unreadable ones are passed over without a message.
        for (const QString& name : candidates) {
            const QString path = QDir::current().filePath(name);
            if (!QFileInfo::exists(path))
                continue;
            const QImage image = read_image(path, nullptr);
            if (image.isNull())
                continue;
            picture = QPixmap::fromImage(
                image.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            break;
        }
    }
    // Both bars have a user button, and both are set so that a change of orientation shows the
    // same picture.
    for (QPushButton* button : {horizontal_.user_button, vertical_.user_button}) {
        if (!picture.isNull()) {
            button->setIcon(QIcon(picture));
            button->setIconSize(QSize(32, 32));
            if (avatar)
                button->setText({});
        } else {
            button->setIcon({});
            button->setText(QStringLiteral("👤"));
        }
    }
}

// Called after _change_avatar has stored a picture. With no usable avatar it leaves the buttons as
// they are, rather than going back to files or the emoji.
void FloatingMenu::refresh_user_icons() {
    try {
        bool stored = false;
        QString error;
        const std::optional<QPixmap> avatar = stored_avatar(&stored, &error);
        if (stored && !avatar)
            console(QStringLiteral("⚠️ Error actualizando icono de usuario: ") + error);
        if (!avatar)
            return;
        for (QPushButton* button : {horizontal_.user_button, vertical_.user_button}) {
            button->setIcon(QIcon(*avatar));
            button->setIconSize(QSize(32, 32));
            button->setText({});
        }
    } catch (const std::exception& e) {
        console(QStringLiteral("⚠️ Error actualizando icono de usuario: ") +
                QString::fromUtf8(e.what()));
    }
}

// Looks in the current folder first and then beside the program, the reverse of load_menu_icon,
// and keeps the picture at full size.
void FloatingMenu::load_window_icon() {
    for (const QString& path : {QDir::current().filePath(QStringLiteral("img/icon.png")),
                                QDir(program_dir()).filePath(QStringLiteral("img/icon.png"))}) {
        if (!QFileInfo::exists(path))
            continue;
        const QImage image = read_image(path, nullptr);
        if (image.isNull())
            continue;
        const QIcon icon(QPixmap::fromImage(image));
        setWindowIcon(icon);
        // The application's icon serves the windows that set none of their own.
        QApplication::setWindowIcon(icon);
        return;
    }
    console(QStringLiteral("⚠️ No se pudo cargar el icono de la ventana"));
}
