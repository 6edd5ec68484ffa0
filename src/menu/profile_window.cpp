/*
 * Builds the profile panel in one go from the session settings, which arrive as text and are
 * turned into a role badge and a yes or no for the team button by static helpers. The avatar can
 * be refreshed later through show_stored_avatar, which reads a base64 picture from the separate
 * "UserProfile" settings. Clicks on the avatar, the team button and the logout button leave as
 * signals for the owner to act on, while the dashboard link opens a web page directly.
 */
#include "menu/profile_window.h"

#include "foundation/config_manager.h"
#include "foundation/service_settings.h"
#include "platform/desktop.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Text that is not a whole number counts as 0, so " 12 " gives 12 while "", "abc" and "1.5" give
// 0. The callers thus treat an unreadable value like an unset one.
qint64 whole_number(const QString& text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

QLabel* centred(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    // Names and emails come from the session, and plain text shows any markup in them literally
    // instead of rendering it.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

} // namespace

ProfileWindow::RoleBadge ProfileWindow::role_badge(const QString& organization_id,
                                                   const QString& es_admin,
                                                   const QString& organization_name) {
    // Without a positive organization number the admin flag and the organization name are ignored.
    if (whole_number(organization_id) <= 0)
        return {QStringLiteral("Individual User"), QStringLiteral("#9ca3af")};
    // Any non-zero number means admin. For example "7", "1" and "Choir" give "👑 Team Admin at
    // Choir", and an empty name leaves the " at " part off.
    RoleBadge badge = whole_number(es_admin) != 0
                          ? RoleBadge{QStringLiteral("👑 Team Admin"), QStringLiteral("#f59e0b")}
                          : RoleBadge{QStringLiteral("👤 Team Member"), QStringLiteral("#60a5fa")};
    if (!organization_name.isEmpty())
        badge.text += QStringLiteral(" at ") + organization_name;
    return badge;
}

// A missing or unreadable value reads as 0 and therefore refuses.
bool ProfileWindow::can_manage_team(const QString& organization_id, const QString& es_admin) {
    return whole_number(organization_id) != 0 && whole_number(es_admin) != 0;
}

QPixmap ProfileWindow::round_picture(const QImage& picture, int side) {
    QImage round(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, and the area outside the circle is never painted,
    // so it has to be cleared first.
    round.fill(Qt::transparent);
    // Expanding makes the shorter side fit exactly and lets the longer one overflow. A 200 by 100
    // picture with side 90 becomes 180 by 90, and drawing it at x = (90 - 180) / 2 = -45 cuts 45
    // px off both ends.
    const QImage cover =
        picture.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPainter p(&round);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(0, 0, side, side);
    p.setClipPath(circle);
    p.drawImage(QPoint((side - cover.width()) / 2, (side - cover.height()) / 2), cover);
    // Painting has to be finished before the image is converted to a pixmap.
    p.end();
    return QPixmap::fromImage(round);
}

// The user id in the key keeps the pictures of different users apart, and sessions without an id
// share "user_avatar_guest". Code that stores an avatar has to use this same key for
// show_stored_avatar to find it.
QString ProfileWindow::avatar_key() {
    const QString user_id = get_settings()->value(QStringLiteral("user_id")).toString();
    return QStringLiteral("user_avatar_") + (user_id.isEmpty() ? QStringLiteral("guest") : user_id);
}

ProfileWindow::ProfileWindow(QWidget* parent) : PanelWindow(parent) {
    setWindowTitle(QStringLiteral("User Profile"));
    setFixedSize(480, 750);
    const auto session = get_settings();
    const QString name =
        session->value(QStringLiteral("user_name"), QStringLiteral("Guest User")).toString();
    const QString email =
        session->value(QStringLiteral("user_email"), QStringLiteral("No email")).toString();
    const QString admin = session->value(QStringLiteral("es_admin")).toString();
    const QString organization = session->value(QStringLiteral("organizacion_id")).toString();
    const QString organization_name =
        session->value(QStringLiteral("organizacion_nombre")).toString();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 20, 30, 20);
    layout->setSpacing(0);
    add_close_row(layout);

    avatar_frame_ = new QFrame(this);
    avatar_frame_->setObjectName(QStringLiteral("avatar_frame"));
    avatar_frame_->setFixedSize(100, 100);
    avatar_frame_->setCursor(Qt::PointingHandCursor);
    avatar_frame_->setStyleSheet(QStringLiteral(
        "QFrame#avatar_frame { background: rgba(255, 255, 255, 0.1); border-radius: 50px; "
        "border: 3px solid rgba(255, 255, 255, 0.2); }"
        "QFrame#avatar_frame:hover { background: rgba(255, 255, 255, 0.15); "
        "border: 3px solid rgba(255, 255, 255, 0.3); }"));
    // A QFrame has no clicked signal, so eventFilter turns a press on it into avatar_clicked.
    avatar_frame_->installEventFilter(this);
    auto* frame_layout = new QVBoxLayout(avatar_frame_);
    frame_layout->setContentsMargins(0, 0, 0, 0);
    avatar_ = new QLabel(avatar_frame_);
    avatar_->setObjectName(QStringLiteral("avatar"));
    avatar_->setFixedSize(90, 90);
    avatar_->setAlignment(Qt::AlignCenter);
    // Presses over the picture go to the frame beneath, so the whole circle behaves as one button.
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar_->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    frame_layout->addWidget(avatar_, 0, Qt::AlignCenter);
    layout->addWidget(avatar_frame_, 0, Qt::AlignHCenter);
    // This needs avatar_ to exist already, as it writes straight into that label.
    show_stored_avatar();
    layout->addSpacing(15);

    layout->addWidget(centred(
        QStringLiteral("Click to change"),
        QStringLiteral("color: rgba(255, 255, 255, 0.4); font-size: 10px; font-style: italic;"),
        this));
    layout->addSpacing(15);
    auto* name_label =
        centred(name, QStringLiteral("color: white; font-size: 28px; font-weight: bold;"), this);
    name_label->setObjectName(QStringLiteral("user_name"));
    layout->addWidget(name_label);
    auto* email_label =
        centred(email, QStringLiteral("color: rgba(255, 255, 255, 0.6); font-size: 14px;"), this);
    email_label->setObjectName(QStringLiteral("user_email"));
    layout->addWidget(email_label);

    const RoleBadge role = role_badge(organization, admin, organization_name);
    auto* badge_row = new QHBoxLayout;
    badge_row->setContentsMargins(0, 5, 0, 0);
    badge_ = new QLabel(role.text, this);
    badge_->setTextFormat(Qt::PlainText);
    badge_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: bold; "
                                         "margin-top: 5px; padding: 4px 10px; "
                                         "background: rgba(255, 255, 255, 0.05); "
                                         "border-radius: 10px;")
                              .arg(role.color));
    badge_row->addStretch();
    badge_row->addWidget(badge_);
    badge_row->addStretch();
    layout->addLayout(badge_row);
    layout->addSpacing(25);

    auto* links = new QHBoxLayout;
    links->setSpacing(10);
    auto* dashboard = link_button(QStringLiteral("🌐 Dashboard"), LinkColors::blue, this);
    connect(dashboard, &QPushButton::clicked, this, [] {
        // The web address is loaded at the click, not when the window is built, so the link
        // follows the settings of that moment.
        desktop().open_url(QUrl(ServiceSettings::load().web_url + QStringLiteral("/login")));
    });
    links->addWidget(dashboard);
    // For other users the button is not created and team_ stays null, so callers of team_button()
    // must test for that.
    if (can_manage_team(organization, admin)) {
        team_ = link_button(QStringLiteral("👥 Manage Team"), LinkColors::team, this);
        connect(team_, &QPushButton::clicked, this, &ProfileWindow::manage_team_requested);
        links->addWidget(team_);
    }
    logout_ = link_button(QStringLiteral("🚪 Logout"), LinkColors::red, this);
    connect(logout_, &QPushButton::clicked, this, &ProfileWindow::logout_requested);
    links->addWidget(logout_);
    layout->addLayout(links);
    layout->addStretch();
}

// Can be called again after the stored picture changes, since both branches replace whatever the
// label showed before.
void ProfileWindow::show_stored_avatar() {
    const QString base64 =
        get_settings(QStringLiteral("UserProfile"))->value(avatar_key()).toString();
    QImage picture;
    if (!base64.isEmpty())
        picture.loadFromData(QByteArray::fromBase64(base64.toLatin1()));
    // A null picture covers both cases: nothing stored, and bytes that do not decode. The larger
    // font is there for the emoji that stands in for the picture.
    if (picture.isNull()) {
        avatar_->setPixmap({});
        avatar_->setText(QStringLiteral("👤"));
        avatar_->setStyleSheet(
            QStringLiteral("background: transparent; border: none; font-size: 60px;"));
        return;
    }
    // A QLabel shows either text or a pixmap, and setting one drops the other, so the pixmap must
    // be set last. The side of 90 matches the label's fixed size.
    avatar_->setText({});
    avatar_->setPixmap(round_picture(picture, 90));
}

bool ProfileWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == avatar_frame_ && event->type() == QEvent::MouseButtonPress) {
        emit avatar_clicked(avatar_);
        // Consuming the press stops it from reaching the panel's mousePressEvent, which would
        // start dragging the window.
        return true;
    }
    return PanelWindow::eventFilter(watched, event);
}
