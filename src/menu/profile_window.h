#pragma once

#include "menu/panel_window.h"

#include <QImage>

class QFrame;
class QLabel;
class QPushButton;

// "User Profile": who is signed in, their role, their avatar, and the way to the team dialog
// and to signing out.
class ProfileWindow : public PanelWindow {
    Q_OBJECT
public:
    struct RoleBadge {
        QString text;
        QString color;
    };
    // The badge for the session's "organizacion_id" and "es_admin", read as whole numbers.
    static RoleBadge role_badge(const QString& organization_id, const QString& es_admin,
                                const QString& organization_name);
    // Whether the session may open the team dialog: both numbers non-zero.
    static bool can_manage_team(const QString& organization_id, const QString& es_admin);
    // The picture scaled to cover a circle of the given side, centred and clipped round.
    static QPixmap round_picture(const QImage& picture, int side);
    // The profile-store key of the session user's avatar.
    static QString avatar_key();

    explicit ProfileWindow(QWidget* parent = nullptr);

    // Shows the stored avatar, or "👤" when none is stored or it does not decode.
    void show_stored_avatar();

    QLabel* avatar_label() const { return avatar_; }
    QLabel* badge_label() const { return badge_; }
    QPushButton* team_button() const { return team_; }
    QPushButton* logout_button() const { return logout_; }

signals:
    void avatar_clicked(QLabel* avatar_label);
    void manage_team_requested();
    void logout_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QFrame* avatar_frame_ = nullptr;
    QLabel* avatar_ = nullptr;
    QLabel* badge_ = nullptr;
    QPushButton* team_ = nullptr;
    QPushButton* logout_ = nullptr;
};
