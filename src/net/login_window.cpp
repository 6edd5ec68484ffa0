#include "net/login_window.h"
#include "net/api_worker.h"

#include "foundation/clock.h"
#include "foundation/config_manager.h"
#include "foundation/console.h"
#include "foundation/service_settings.h"
#include "net/api_worker.h"
#include "platform/desktop.h"
#include "platform/picture_file.h"
#include "platform/prompts.h"
#include "platform/secrets.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

const char* const kFieldStyle =
    "QLineEdit { background: rgba(255,255,255,0.1); border: 2px solid rgba(255,255,255,0.2); "
    "border-radius: 12px; color: white; font-size: 14px; padding: 0 12px; }"
    "QLineEdit:focus { border: 2px solid #3498db; background: rgba(255,255,255,0.15); }";
const char* const kLabelStyle = "color: rgba(255,255,255,0.9); font-size: 13px; font-weight: bold;";

// Turns a JSON value into text for the session store. A missing or null value gives the fallback,
// but an empty string stays empty. Whole doubles go through qint64, so 42.0 becomes "42" and a
// large id is not written with an exponent; 1.5 falls through to toString().
QString text_of(const QVariant& v, const QString& fallback) {
    if (!v.isValid() || v.isNull())
        return fallback;
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        if (d == static_cast<qint64>(d))
            return QString::number(static_cast<qint64>(d));
    }
    return v.toString();
}

// Checks the shape alone: "me@host" fails for want of a dot followed by an ending of two or more
// letters. The anchors make the pattern cover the whole text, so the caller trims it first. The
// pattern is static and therefore compiled once.
bool is_valid_email(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$"));
    return pattern.match(text).hasMatch();
}

QPixmap load_icon() {
    const QStringList dirs = {QCoreApplication::applicationDirPath(), QDir::currentPath()};
    for (const QString& dir : dirs)
        for (const char* name : {"img/icon.png", "icon.png"}) {
            const QString path = QDir(dir).filePath(QString::fromLatin1(name));
            if (!QFileInfo::exists(path))
                continue;
            const QPixmap pixmap = read_picture_file(path);
            if (!pixmap.isNull())
                return pixmap;
        }
    return {};
}

} // namespace

LoginWindow::LoginWindow(const QString& address, const QString& client_key, QWidget* parent)
    : QWidget(parent), address_(address), client_key_(client_key) {
    setWindowTitle(QStringLiteral("Quorvel - Login"));
    setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(480, 680);
    build_ui();
    const QString remembered =
        get_settings(QStringLiteral("Login"))->value(QStringLiteral("username")).toString();
    username_->setText(remembered);
    remember_->setChecked(!remembered.isEmpty());
    // The first key typed goes where it is needed, not to the close button.
    (remembered.isEmpty() ? username_ : password_)->setFocus();
    create_with_bare_title();
    check_connection();
}

void LoginWindow::create_with_bare_title() {
    // The window system adds the application's display name to every title; this one already
    // names the program. The native window takes its title when it is created.
    const QString display_name = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QString());
    winId();
    QGuiApplication::setApplicationDisplayName(display_name);
}

void LoginWindow::build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 30, 40, 20);
    layout->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->addStretch();
    auto* close_button = new QPushButton(QStringLiteral("×"), this);
    close_button->setFixedSize(35, 35);
    close_button->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgba(255,255,255,0.1); color: white; border: none; "
        "border-radius: 17px; font-size: 20px; font-weight: bold; }"
        "QPushButton:hover { background: rgba(255,255,255,0.2); }"));
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);
    top->addWidget(close_button);
    layout->addLayout(top);

    auto* icon = new QLabel(this);
    icon->setFixedSize(100, 100);
    icon->setAlignment(Qt::AlignCenter);
    const QPixmap pixmap = load_icon();
    if (!pixmap.isNull()) {
        icon->setPixmap(pixmap.scaled(90, 90, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        icon->setText(QStringLiteral("📝"));
        icon->setStyleSheet(QStringLiteral("font-size: 70px;"));
    }
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(10);

    auto* title = new QLabel(QStringLiteral("Quorvel"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 32px; font-weight: bold;"));
    layout->addWidget(title);
    layout->addSpacing(5);
    auto* subtitle = new QLabel(QStringLiteral("Your personal organizer"), this);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.7); font-size: 14px;"));
    layout->addWidget(subtitle);
    layout->addSpacing(25);

    auto* user_label = new QLabel(QStringLiteral("Username or Email:"), this);
    user_label->setStyleSheet(QString::fromLatin1(kLabelStyle));
    layout->addWidget(user_label);
    username_ = new QLineEdit(this);
    username_->setObjectName(QStringLiteral("username"));
    username_->setFixedHeight(45);
    username_->setPlaceholderText(QStringLiteral("Enter your username or email"));
    username_->setStyleSheet(QString::fromLatin1(kFieldStyle));
    layout->addWidget(username_);
    layout->addSpacing(15);

    auto* password_label = new QLabel(QStringLiteral("Password:"), this);
    password_label->setStyleSheet(QString::fromLatin1(kLabelStyle));
    layout->addWidget(password_label);
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("password"));
    password_->setFixedHeight(45);
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(QStringLiteral("Enter your password"));
    password_->setStyleSheet(QString::fromLatin1(kFieldStyle));
    layout->addWidget(password_);
    layout->addSpacing(20);

    remember_ = new QCheckBox(QStringLiteral("Remember username"), this);
    remember_->setStyleSheet(QStringLiteral(
        "QCheckBox { color: rgba(255,255,255,0.8); font-size: 12px; }"
        "QCheckBox::indicator { width: 16px; height: 16px; }"
        "QCheckBox::indicator:checked { background: #3498db; border-radius: 3px; }"));
    layout->addWidget(remember_);
    layout->addSpacing(25);

    sign_in_ = new QPushButton(QStringLiteral("Sign In"), this);
    sign_in_->setFixedHeight(50);
    sign_in_->setCursor(Qt::PointingHandCursor);
    sign_in_->setStyleSheet(QStringLiteral(
        "QPushButton { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #3498db, "
        "stop:1 #2980b9); border: none; border-radius: 12px; color: white; font-size: 15px; "
        "font-weight: bold; }"
        "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 "
        "#2980b9, stop:1 #2573a7); }"
        "QPushButton:pressed { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 "
        "#2573a7, stop:1 #1f618d); }"
        "QPushButton:disabled { background: #95a5a6; }"));
    connect(sign_in_, &QPushButton::clicked, this, &LoginWindow::attempt_login);
    layout->addWidget(sign_in_);
    layout->addSpacing(12);

    auto* signup = new QLabel(this);
    signup->setTextFormat(Qt::RichText);
    signup->setText(QStringLiteral("<span style='color: rgba(255,255,255,0.7);'>Don't have an "
                                   "account? </span><a href='register' style='color: #3498db; "
                                   "font-weight: bold; text-decoration: none;'>Sign up here</a>"));
    signup->setAlignment(Qt::AlignCenter);
    // The link's target is no real address: without setOpenExternalLinks the label just emits
    // linkActivated, and open_registration builds the URL.
    connect(signup, &QLabel::linkActivated, this, [this] { open_registration(); });
    layout->addWidget(signup);
    layout->addSpacing(12);

    status_ = new QLabel(this);
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    // Status texts can include error messages from the server, which plain text keeps from being
    // read as markup.
    status_->setTextFormat(Qt::PlainText);
    layout->addWidget(status_);
    show_status(QStringLiteral("Connecting to server..."), QStringLiteral("neutral"));
    attempts_ = new QLabel(this);
    attempts_->setAlignment(Qt::AlignCenter);
    attempts_->setStyleSheet(QStringLiteral("color: #f39c12; font-size: 10px; font-weight: bold;"));
    layout->addWidget(attempts_);

    layout->addStretch();
    auto* separator = new QWidget(this);
    separator->setFixedHeight(1);
    separator->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.1);"));
    layout->addWidget(separator);
    auto* footer = new QLabel(
        QStringLiteral("© %1 Quorvel · version 2.0").arg(app_clock().now().date().year()), this);
    footer->setAlignment(Qt::AlignCenter);
    footer->setStyleSheet(QStringLiteral(
        "color: rgba(255,255,255,0.4); font-size: 10px; font-style: italic; padding-top: 8px;"));
    layout->addWidget(footer);

    connect(username_, &QLineEdit::returnPressed, this, [this] {
        if (username_->text().trimmed().isEmpty())
            show_status(QStringLiteral("Please enter your email"), QStringLiteral("error"));
        else
            password_->setFocus();
    });
    connect(password_, &QLineEdit::returnPressed, this, &LoginWindow::attempt_login);
}

// The style sheet is rebuilt from the base each time, so nothing of the previous look remains. A
// look other than "error" or "success" gets the muted style; callers pass "neutral" for it.
void LoginWindow::show_status(const QString& text, const QString& look) {
    status_->setText(text);
    QString style = QStringLiteral("font-size: 11px; padding: 8px; border-radius: 6px; ");
    if (look == QLatin1String("error"))
        style += QStringLiteral("color: white; font-weight: bold; background: #e74c3c;");
    else if (look == QLatin1String("success"))
        style += QStringLiteral("color: white; font-weight: bold; background: #27ae60;");
    else
        style += QStringLiteral("color: rgba(255,255,255,0.5); background: rgba(0,0,0,0.2);");
    status_->setStyleSheet(style);
}

void LoginWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, QColor(QStringLiteral("#2c3e50")));
    gradient.setColorAt(1, QColor(QStringLiteral("#34495e")));
    p.setBrush(gradient);
    p.setPen(QPen(QColor(255, 255, 255, 26), 2));
    // The 2 px pen is centred on the outline, so 1 px falls outside it; pulling the rectangle in
    // by 1 keeps the border from being clipped. The corners beyond the curve stay see-through
    // because the background is translucent.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 20, 20);
}

void LoginWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        // Offset from the window's corner to the cursor. With the window at (100, 100) and a press
        // at (130, 120) it is (30, 20); moving the cursor to (200, 200) then puts the window at
        // (170, 180).
        drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void LoginWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - drag_offset_);
    QWidget::mouseMoveEvent(event);
}

void LoginWindow::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

// Creates the worker without starting it, so the caller can connect its signals first and must
// then call start(). It has no parent, so destroying the window doesn't delete it mid-request; the
// connections use the window as context and end with it.
ApiWorker* LoginWindow::start_worker(const QString& action, const QVariantMap& fields) {
    // A replaced worker runs on until its request ends and deletes itself after emitting.
    auto* worker = new ApiWorker(address_, action, fields, client_key_, ApiWorker::Headers::Login);
    worker_ = worker;
    return worker;
}

// Any JSON object in a 200 response shows that the server is there, so a false "success" changes
// just the text and leaves the button alone. Failed transfers, other statuses and unreadable
// bodies arrive as error and turn the button off.
void LoginWindow::check_connection() {
    ApiWorker* worker = start_worker(QStringLiteral("check_connection"), {});
    connect(worker, &ApiWorker::finished, this, [this](const QVariantMap& answer) {
        if (answer.value(QStringLiteral("success")).toBool())
            show_status(QStringLiteral("✅ Server connected - Ready to sign in"),
                        QStringLiteral("neutral"));
        else
            show_status(QStringLiteral("⚠ Server available: ") +
                            answer.value(QStringLiteral("error"), QStringLiteral("Unknown error"))
                                .toString(),
                        QStringLiteral("neutral"));
    });
    connect(worker, &ApiWorker::error, this, [this](const QString& text) {
        show_status(QStringLiteral("❌ ") + text, QStringLiteral("neutral"));
        sign_in_->setEnabled(false);
    });
    worker->start();
}

void LoginWindow::enable_sign_in() {
    sign_in_->setEnabled(true);
    sign_in_->setText(QStringLiteral("Sign In"));
}

void LoginWindow::attempt_login() {
    const QString name = username_->text().trimmed();
    const QString password = password_->text();
    if (name.isEmpty() || password.isEmpty()) {
        show_status(QStringLiteral("Please complete all fields"), QStringLiteral("error"));
        (name.isEmpty() ? username_ : password_)->setFocus();
        return;
    }
    // The field takes a user name or an email address; only text with an @ is held to the address
    // pattern.
    if (name.contains(QLatin1Char('@')) && !is_valid_email(name)) {
        show_status(QStringLiteral("❌ Invalid email format"), QStringLiteral("error"));
        username_->setFocus();
        username_->selectAll();
        return;
    }
    if (blocked_.contains(name)) {
        // Blocks are kept per typed name with their start time and last 60 seconds. From 0 to 59
        // s, elapsed / 60 is 0 in whole numbers, so 45 s after the block the text says 1. From 60
        // s on the entry is dropped and the login proceeds.
        const qint64 elapsed = blocked_.value(name).secsTo(app_clock().now());
        if (elapsed < 60) {
            const qint64 remaining = 1 - elapsed / 60;
            show_status(QStringLiteral("🔒 User blocked. Wait %1 minutes").arg(remaining),
                        QStringLiteral("error"));
            sign_in_->setEnabled(false);
            offer_password_recovery(name);
            return;
        }
        blocked_.remove(name);
    }
    // Off while the request runs, so a second click can't send another. on_login_error turns it
    // back on, and so does on_login_answer when it lets the user try again.
    sign_in_->setEnabled(false);
    sign_in_->setText(QStringLiteral("Verifying..."));
    ApiWorker* worker =
        start_worker(QStringLiteral("login"),
                     {{QStringLiteral("usuario"), name}, {QStringLiteral("contrasena"), password}});
    // The name is captured as sent, so a block applies to it even if the field has been edited
    // since.
    connect(worker, &ApiWorker::finished, this,
            [this, name](const QVariantMap& answer) { on_login_answer(answer, name); });
    connect(worker, &ApiWorker::error, this, &LoginWindow::on_login_error);
    worker->start();
}

// Reached when no usable answer came, for instance on a timeout or a status other than 200.
// failures_ is left alone, so such an error uses up no attempt.
void LoginWindow::on_login_error(const QString& text) {
    show_status(QStringLiteral("❌ ") + text, QStringLiteral("error"));
    enable_sign_in();
    password_->setFocus();
}

void LoginWindow::on_login_answer(const QVariantMap& answer, const QString& typed_name) {
    // toBool() is false for a missing value as well as for 0, "0" and "false", so an answer
    // without "success" counts as a failed attempt.
    if (!answer.value(QStringLiteral("success")).toBool()) {
        ++failures_;
        const int left = max_attempts - failures_;
        attempts_->setText(left > 0 ? QStringLiteral("Remaining attempts: %1").arg(left)
                                    : QString());
        if (failures_ >= max_attempts) {
            blocked_.insert(typed_name, app_clock().now());
            show_status(QStringLiteral("🔒 Too many failed attempts. User blocked for 1 minute."),
                        QStringLiteral("error"));
            sign_in_->setEnabled(false);
            sign_in_->setText(QStringLiteral("Sign In"));
            offer_password_recovery(typed_name);
            return;
        }
        show_status(
            QStringLiteral("❌ ") +
                answer.value(QStringLiteral("error"), QStringLiteral("Unknown error")).toString(),
            QStringLiteral("error"));
        enable_sign_in();
        password_->setFocus();
        password_->selectAll();
        return;
    }
    // An answer with no user object gives an empty map, which lacks "activo" and so is refused
    // here as inactive. This does not count as a failed attempt.
    QVariantMap user = answer.value(QStringLiteral("user")).toMap();
    if (!user.value(QStringLiteral("activo")).toBool()) {
        show_status(QStringLiteral("❌ Inactive user - Contact administrator"),
                    QStringLiteral("error"));
        enable_sign_in();
        return;
    }
    const QString user_id = text_of(user.value(QStringLiteral("id")), QString());
    show_status(QStringLiteral("✅ Login successful - User #") + user_id + QStringLiteral(" active"),
                QStringLiteral("success"));
    auto login_store = get_settings(QStringLiteral("Login"));
    if (remember_->isChecked())
        login_store->setValue(QStringLiteral("username"), username_->text());
    else
        login_store->remove(QStringLiteral("username"));
    failures_ = 0;
    attempts_->clear();

    const QString token = answer.value(QStringLiteral("token")).toString();
    // Set before the details request below: its UserDetails headers take the Bearer value from the
    // current session token when start() runs. Only a non-empty token is also written to the
    // secret store.
    set_current_session_token(token);
    if (!token.isEmpty())
        secrets().write(session_token_secret_name(), token);

    auto* details = new ApiWorker(address_, QStringLiteral("get_user_info"),
                                  {{QStringLiteral("email"), user.value(QStringLiteral("email"))}},
                                  client_key_, ApiWorker::Headers::UserDetails);
    connect(details, &ApiWorker::finished, this, [this, user, user_id](const QVariantMap& a) {
        // Details win over the login answer where both have a key: "es_admin" 0 from the login and
        // 1 from the details gives 1, while keys found in just one of them are kept. user_id was
        // taken from the login answer and isn't changed by the merge.
        QVariantMap merged = user;
        if (a.value(QStringLiteral("success")).toBool() &&
            a.contains(QStringLiteral("user_data"))) {
            const QVariantMap data = a.value(QStringLiteral("user_data")).toMap();
            for (auto it = data.begin(); it != data.end(); ++it)
                merged.insert(it.key(), it.value());
        } else {
            console(QStringLiteral("⚠️ No se pudieron obtener los datos del usuario"));
        }
        finish_login(merged, user_id);
    });
    connect(details, &ApiWorker::error, this, [this, user, user_id](const QString& text) {
        // A failure here doesn't undo the login: the session is written from the login answer
        // alone.
        console(QStringLiteral("⚠️ Error obteniendo datos del usuario: ") + text);
        finish_login(user, user_id);
    });
    details->start();
}

void LoginWindow::finish_login(QVariantMap user, const QString& user_id) {
    auto session = get_settings();
    session->setValue(QStringLiteral("user_id"), user_id);
    session->setValue(QStringLiteral("user_name"), user.value(QStringLiteral("nombre")).toString());
    session->setValue(QStringLiteral("user_email"), user.value(QStringLiteral("email")).toString());
    session->setValue(QStringLiteral("is_logged_in"), true);
    session->setValue(QStringLiteral("es_admin"),
                      text_of(user.value(QStringLiteral("es_admin")), QStringLiteral("0")));
    // Missing, null, empty and 0 all end up as the text "0", so readers need to test for one
    // value. An id such as 7 is stored as "7".
    QString org = text_of(user.value(QStringLiteral("organizacion_id")), QStringLiteral("0"));
    if (org.isEmpty() || org == QLatin1String("0"))
        org = QStringLiteral("0");
    session->setValue(QStringLiteral("organizacion_id"), org);
    session->setValue(QStringLiteral("organizacion_nombre"),
                      text_of(user.value(QStringLiteral("organizacion_nombre")), QString()));
    // Written out before the signal, so that listeners reading the session find the new user.
    session->sync();
    emit login_successful(user);
    // The delay leaves the success message visible for half a second. With the window as context,
    // the timer does nothing if the window is gone by then.
    QTimer::singleShot(500, this, &QWidget::close);
}

// Runs for a new block as well as for an attempt made while still blocked. Declining ends it with
// nothing opened.
void LoginWindow::offer_password_recovery(const QString& typed_name) {
    if (!prompts().question(this, QStringLiteral("User Blocked"),
                            QStringLiteral("You have exceeded the maximum number of attempts.\n\n"
                                           "Do you want to recover your password?")))
        return;
    QUrl url(ServiceSettings::load().web_url + QStringLiteral("/password-reset"));
    QUrlQuery query;
    // Encoded beforehand because QUrlQuery leaves a plain "+" as it is, and form decoding on a
    // server commonly reads that as a space; a "+" in the name has to travel as %2B.
    query.addQueryItem(QStringLiteral("email"),
                       QString::fromLatin1(QUrl::toPercentEncoding(typed_name)));
    url.setQuery(query);
    desktop().open_url(url);
    prompts().information(this, QStringLiteral("Recover Password"),
                          QStringLiteral("Your browser will open to recover password for user: ") +
                              typed_name);
}

void LoginWindow::open_registration() {
    const QUrl url(ServiceSettings::load().web_url + QStringLiteral("/register"));
    if (!desktop().open_url(url))
        prompts().warning(
            this, QStringLiteral("Browser Error"),
            QStringLiteral("Could not open browser automatically.\n\nPlease visit: ") +
                url.toString());
}
