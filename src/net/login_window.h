#pragma once

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include "net/api_worker.h"
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The sign-in window shown when no session is stored.
class LoginWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int max_attempts = 10;

    // address: the account service's endpoint; key: the client API key.
    LoginWindow(const QString& address, const QString& client_key, QWidget* parent = nullptr);

    void attempt_login();
    void show_status(const QString& text, const QString& look); // "neutral", "error", "success"

    // Parts offered to tests.
    QLineEdit* username_field() const { return username_; }
    QLineEdit* password_field() const { return password_; }
    QCheckBox* remember_box() const { return remember_; }
    QPushButton* sign_in_button() const { return sign_in_; }
    QLabel* status_label() const { return status_; }
    QLabel* attempts_label() const { return attempts_; }
    int failure_count() const { return failures_; }
    ApiWorker* current_worker() const { return worker_; }

signals:
    void login_successful(const QVariantMap& user);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void build_ui();
    void create_with_bare_title();
    void check_connection();
    void on_login_answer(const QVariantMap& answer, const QString& typed_name);
    void on_login_error(const QString& text);
    void finish_login(QVariantMap user, const QString& user_id);
    void offer_password_recovery(const QString& typed_name);
    void open_registration();
    void enable_sign_in();
    ApiWorker* start_worker(const QString& action, const QVariantMap& fields);

    QString address_;
    QString client_key_;
    // QPointer turns null by itself once the worker is destroyed, so current_worker() can return
    // null and its callers must check before use.
    QPointer<ApiWorker> worker_;
    int failures_ = 0;
    QHash<QString, QDateTime> blocked_;
    QPoint drag_offset_;
    bool dragging_ = false;

    // These are null until assigned, and the accessors above hand them out as they stand, without
    // a check.
    QLineEdit* username_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QPushButton* sign_in_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* attempts_ = nullptr;
};
