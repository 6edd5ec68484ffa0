/*
 * Shows the members of one organisation in a table and sends invitations by e-mail address. The
 * constructor builds the widgets, reads the organisation and user ids from the settings and starts
 * the first load. Loading and inviting each run in a worker of their own, whose finished or error
 * signal later brings the outcome back to the dialog. A finished request can still be a refusal,
 * so the handlers look at the answer's "success" before using the rest. The invite button is
 * disabled while an invitation is under way, and both outcomes give it back.
 */
#include "net/team_dialog.h"

#include "foundation/config_manager.h"
#include "foundation/console.h"
#include "platform/prompts.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr char kDialogStyle[] =
    "QDialog { background-color: #1e1e1e; color: white; }"
    "QLabel { color: #e0e0e0; }"
    "QTableWidget { background-color: #2d2d2d; color: white; border: 1px solid #3d3d3d; "
    "gridline-color: #3d3d3d; }"
    "QHeaderView::section { background-color: #3d3d3d; color: white; border: none; "
    "padding: 4px; }"
    "QLineEdit { background-color: #2d2d2d; color: white; border: 1px solid #3d3d3d; "
    "border-radius: 4px; padding: 6px; }"
    "QPushButton { background-color: #3b82f6; color: white; font-weight: bold; border: none; "
    "border-radius: 4px; padding: 8px 16px; }"
    "QPushButton:hover { background-color: #2563eb; }"
    "QPushButton:disabled { background-color: #4b5563; color: #9ca3af; }";

// "es_admin" arrives as a boolean or a number, depending on the service.
bool is_admin(const QVariant& value) {
    // A real boolean is taken as it is. Anything else goes through its text, so that the number 1
    // and the string "1" give the same result.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    bool ok = false;
    // Parsing as a number comes before QVariant's own rule because that rule counts any string
    // other than empty, "0" and "false" as true: "0.0" would make an admin there, but parses to 0
    // here and gives false. Text that is no number, such as "true", falls back to toBool(). A
    // missing value has empty text, fails to parse and ends as false.
    const double number = value.toString().toDouble(&ok);
    return ok ? number != 0 : value.toBool();
}

} // namespace

// The ids are read once, here, so a dialog that is already open keeps its organisation and user
// even if the settings change. Widgets are created with a parent or handed to a layout, which
// makes the dialog their owner; the member pointers only refer to them.
TeamDialog::TeamDialog(const QString& address, const QString& team_key, QWidget* parent)
    : QDialog(parent), address_(address), team_key_(team_key) {
    setWindowTitle(QStringLiteral("Manage Team"));
    setFixedSize(600, 500);
    setStyleSheet(QString::fromLatin1(kDialogStyle));
    const auto session = get_settings();
    organization_id_ = session->value(QStringLiteral("organizacion_id")).toString();
    user_id_ = session->value(QStringLiteral("user_id")).toString();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);

    auto* heading = new QLabel(QStringLiteral("Team Management"), this);
    heading->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    layout->addWidget(heading);

    auto* invite_row = new QWidget(this);
    invite_row->setObjectName(QStringLiteral("invite_row"));
    // The selector names this one object, so the background and rounded corners stay off the field
    // and button inside the row, which keep the dialog's style.
    invite_row->setStyleSheet(
        QStringLiteral("QWidget#invite_row { background-color: #2d2d2d; border-radius: 8px; }"));
    auto* row = new QHBoxLayout(invite_row);
    email_ = new QLineEdit(invite_row);
    email_->setPlaceholderText(QStringLiteral("Enter email to invite..."));
    row->addWidget(email_);
    invite_ = new QPushButton(QStringLiteral("Invite User"), invite_row);
    connect(invite_, &QPushButton::clicked, this, &TeamDialog::invite_user);
    row->addWidget(invite_);
    layout->addWidget(invite_row);

    table_ = new QTableWidget(0, 3, this);
    table_->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Email"), QStringLiteral("Role")});
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    table_->verticalHeader()->setVisible(false);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(table_);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    auto* close_button = new QPushButton(QStringLiteral("Close"), this);
    // Only the two background colours are replaced here; padding, radius and font still come from
    // the QPushButton rules in kDialogStyle.
    close_button->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #4b5563; } QPushButton:hover { background-color: "
        "#374151; }"));
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(close_button);
    layout->addLayout(bottom);

    // Comes last because the answer is written into table_, which has to exist by then.
    load_users();
}

// Asks for the member list and returns at once; the table changes when the answer arrives. Without
// an organisation id no request is made and the table stays as it is.
void TeamDialog::load_users() {
    if (organization_id_.isEmpty())
        return;
    users_worker_ = new ApiWorker(address_, QStringLiteral("get_organization_users"),
                                  {{QStringLiteral("organization_id"), organization_id_}},
                                  team_key_, ApiWorker::Headers::UserDetails, this);
    // With the dialog as context object, Qt drops the connection when the dialog is destroyed, so
    // the lambda can't run on a dead this. An answer without a "success" key reads as false and
    // takes the error path.
    connect(users_worker_, &ApiWorker::finished, this, [this](const QVariantMap& answer) {
        if (answer.value(QStringLiteral("success")).toBool()) {
            fill_table(answer.value(QStringLiteral("users")).toList());
            return;
        }
        const QString error = answer.value(QStringLiteral("error")).toString();
        prompts().warning(this, QStringLiteral("Error"),
                          error.isEmpty() ? QStringLiteral("Failed to load users") : error);
    });
    // A failed call is only written to the console, whereas a refusal by the service opens a
    // warning box.
    connect(users_worker_, &ApiWorker::error, this, [](const QString& text) {
        console(QStringLiteral("❌ Error cargando usuarios del equipo: ") + text);
    });
    users_worker_->start();
}

// Replaces the whole content of the table. Clearing the rows first keeps a second load from
// listing each member twice.
void TeamDialog::fill_table(const QVariantList& users) {
    table_->setRowCount(0);
    for (const QVariant& entry : users) {
        const QVariantMap user = entry.toMap();
        const int row = table_->rowCount();
        table_->insertRow(row);
        // A missing name and an explicit null both become "Unknown"; an empty string is shown as
        // it is.
        const QString name = user.contains(QStringLiteral("nombre")) &&
                                     !user.value(QStringLiteral("nombre")).isNull()
                                 ? user.value(QStringLiteral("nombre")).toString()
                                 : QStringLiteral("Unknown");
        table_->setItem(row, 0, new QTableWidgetItem(name));
        table_->setItem(row, 1,
                        new QTableWidgetItem(user.value(QStringLiteral("email")).toString()));
        // An entry without "es_admin" is listed as "Member", since is_admin() gives false for a
        // missing value.
        table_->setItem(row, 2,
                        new QTableWidgetItem(is_admin(user.value(QStringLiteral("es_admin")))
                                                 ? QStringLiteral("Admin")
                                                 : QStringLiteral("Member")));
    }
}

// Sends one invitation at a time. Blank input is ignored without a message, and so is a call made
// while the previous worker object still exists; the QPointer becomes null by itself when that
// object is destroyed. The check is needed besides the disabled button because this method is
// public and can be called without a click.
void TeamDialog::invite_user() {
    const QString email = email_->text().trimmed();
    if (email.isEmpty() || invite_worker_)
        return;
    invite_->setEnabled(false);
    invite_->setText(QStringLiteral("Sending..."));
    invite_worker_ = new ApiWorker(address_, QStringLiteral("invite_user"),
                                   {{QStringLiteral("organization_id"), organization_id_},
                                    {QStringLiteral("email"), email},
                                    {QStringLiteral("invited_by"), user_id_}},
                                   team_key_, ApiWorker::Headers::UserDetails, this);
    // Both signals are connected before start(), so no outcome can be missed.
    connect(invite_worker_, &ApiWorker::finished, this, &TeamDialog::on_invite_answer);
    connect(invite_worker_, &ApiWorker::error, this, [this](const QString& text) {
        // Without this the button would stay disabled on "Sending..." after a failed call, as
        // on_invite_answer() doesn't run then.
        give_back_invite_button();
        prompts().warning(this, QStringLiteral("Error"),
                          QStringLiteral("Connection error: ") + text);
    });
    invite_worker_->start();
}

void TeamDialog::give_back_invite_button() {
    invite_->setText(QStringLiteral("Invite User"));
    invite_->setEnabled(true);
}

// Handles an answer that did arrive, whether the service accepted the invitation or refused it.
// The button is given back before either message box opens. After a refusal the address stays in
// the field, so it can be corrected and sent again.
void TeamDialog::on_invite_answer(const QVariantMap& answer) {
    give_back_invite_button();
    if (!answer.value(QStringLiteral("success")).toBool()) {
        const QString error = answer.value(QStringLiteral("error")).toString();
        prompts().warning(this, QStringLiteral("Error"),
                          error.isEmpty() ? QStringLiteral("Failed to send invite") : error);
        return;
    }
    // The link is a credential for whoever holds it: it goes to the clipboard and the box only.
    const QString link = answer.value(QStringLiteral("invite_link")).toString();
    QApplication::clipboard()->setText(link);
    prompts().information(this, QStringLiteral("Invite Sent"),
                          QStringLiteral("Invitation created successfully!\n\nLink copied to "
                                         "clipboard:\n") +
                              link);
    // Only a successful invitation empties the field.
    email_->clear();
}
