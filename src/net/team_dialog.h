#pragma once

#include <QDialog>
#include <QPointer>
#include <QVariantMap>

#include "net/api_worker.h"

class QLineEdit;
class QPushButton;
class QTableWidget;

// The members of the user's organisation, and invitations by e-mail address.
class TeamDialog : public QDialog {
    Q_OBJECT
public:
    // address: the account service's endpoint; key: the team-dialog API key. The organisation
    // and the user are read from the session store.
    TeamDialog(const QString& address, const QString& team_key, QWidget* parent = nullptr);

    void load_users();
    void invite_user();

    // Parts offered to tests.
    QLineEdit* email_field() const { return email_; }
    QPushButton* invite_button() const { return invite_; }
    QTableWidget* table() const { return table_; }
    ApiWorker* users_worker() const { return users_worker_; }
    ApiWorker* invite_worker() const { return invite_worker_; }

private:
    void fill_table(const QVariantList& users);
    void on_invite_answer(const QVariantMap& answer);
    void give_back_invite_button();

    QString address_;
    QString team_key_;
    QString organization_id_;
    QString user_id_;
    QLineEdit* email_ = nullptr;
    QPushButton* invite_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPointer<ApiWorker> users_worker_;
    QPointer<ApiWorker> invite_worker_;
};
