#include "net/share_dialog.h"

#include "foundation/console.h"
#include "net/contacts_manager.h"
#include "net/dialog_boxes.h"
#include "net/sync_call.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr char kManageStyle[] =
    "QPushButton { background-color: white; color: #2563eb; border: 1px solid #bfdbfe; "
    "border-radius: 6px; padding: 6px 12px; }"
    "QPushButton:hover { background-color: #eff6ff; }";
constexpr char kShareStyle[] =
    "QPushButton { background-color: #4f46e5; color: white; font-weight: bold; border: none; "
    "border-radius: 6px; padding: 8px 16px; }"
    "QPushButton:disabled { background-color: #a5b4fc; }";
constexpr char kCancelStyle[] =
    "QPushButton { background-color: #f1f5f9; color: #334155; border: 1px solid #e2e8f0; "
    "border-radius: 6px; padding: 8px 16px; }";

constexpr char kWaitingStyle[] = "color: grey; font-style: italic; font-size: 11px;";
constexpr char kNoContactsStyle[] = "color: #d97706; font-weight: bold; font-size: 11px;";
constexpr char kReadyStyle[] = "color: #059669; font-size: 11px;";

} // namespace

ShareDialog::ShareDialog(QWidget* parent, const Record& widget_data, const QString& user_id,
                         ContactsManager* contacts, Hooks hooks)
    : QDialog(parent), widget_data_(widget_data.is_object() ? widget_data : Record::object()),
      user_id_(user_id), contacts_(contacts), hooks_(std::move(hooks)) {
    setWindowTitle(QStringLiteral("Share Widget"));
    setFixedSize(400, 350);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(15);

    // The title is the user's (or another user's) own text inside rich text.
    const QString title = rec::str(widget_data_, "title", QStringLiteral("Untitled Widget"));
    title_ = new QLabel(
        QStringLiteral("Sharing: <b>") + title.toHtmlEscaped() + QStringLiteral("</b>"), this);
    title_->setTextFormat(Qt::RichText);
    title_->setStyleSheet(QStringLiteral("font-size: 14px; color: #334155;"));
    layout->addWidget(title_);

    auto* contact_column = new QVBoxLayout;
    contact_column->setSpacing(4);
    contact_column->addWidget(new QLabel(QStringLiteral("Select Contact:"), this));
    contact_box_ = new QComboBox(this);
    contact_column->addWidget(contact_box_);
    layout->addLayout(contact_column);

    manage_ = new QPushButton(QStringLiteral("👥 Manage / Add Contacts"), this);
    manage_->setStyleSheet(QString::fromLatin1(kManageStyle));
    manage_->setAutoDefault(false);
    connect(manage_, &QPushButton::clicked, this, &ShareDialog::open_contacts);
    layout->addWidget(manage_);

    status_ = new QLabel(QStringLiteral("Please select a registered contact."), this);
    status_->setTextFormat(Qt::PlainText);
    status_->setStyleSheet(QString::fromLatin1(kWaitingStyle));
    layout->addWidget(status_);

    auto* permission_column = new QVBoxLayout;
    permission_column->setSpacing(4);
    permission_column->addWidget(new QLabel(QStringLiteral("Permission:"), this));
    permission_box_ = new QComboBox(this);
    permission_box_->addItem(QStringLiteral("View Only"), QStringLiteral("view"));
    permission_box_->addItem(QStringLiteral("Edit"), QStringLiteral("edit"));
    permission_column->addWidget(permission_box_);
    layout->addLayout(permission_column);

    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setStyleSheet(QString::fromLatin1(kCancelStyle));
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_);
    share_ = new QPushButton(QStringLiteral("Share Now"), this);
    share_->setStyleSheet(QString::fromLatin1(kShareStyle));
    share_->setEnabled(false);
    connect(share_, &QPushButton::clicked, this, &ShareDialog::share_now);
    buttons->addWidget(share_);
    layout->addLayout(buttons);

    connect(contact_box_, &QComboBox::currentIndexChanged, this, &ShareDialog::on_contact_chosen);
    if (contacts_)
        connect(contacts_, &ContactsManager::contacts_changed, this,
                &ShareDialog::rebuild_contacts);
    rebuild_contacts();
}

void ShareDialog::set_status(const QString& text, const QString& style) {
    status_->setText(text);
    status_->setStyleSheet(style);
}

void ShareDialog::rebuild_contacts() {
    listed_ = Record::array();
    {
        const QSignalBlocker blocker(contact_box_);
        contact_box_->clear();
        contact_box_->addItem(QStringLiteral("-- Select a contact --"));
        const Record contacts = contacts_ ? contacts_->get_contacts() : Record::array();
        for (const Record& contact : contacts) {
            if (!contact.is_object())
                continue;
            listed_.push_back(contact);
            contact_box_->addItem(rec::str(contact, "nombre") + QStringLiteral(" (") +
                                  rec::str(contact, "email") + QStringLiteral(")"));
        }
        contact_box_->setCurrentIndex(0);
    }
    if (listed_.empty())
        set_status(QStringLiteral("No contacts found. Please add one first."),
                   QString::fromLatin1(kNoContactsStyle));
    else
        set_status(QStringLiteral("Ready to share."), QString::fromLatin1(kReadyStyle));
    on_contact_chosen(0);
}

const Record* ShareDialog::chosen_contact() const {
    const int index = contact_box_->currentIndex();
    if (index < 1 || std::size_t(index) > listed_.size())
        return nullptr;
    return &listed_[std::size_t(index - 1)];
}

void ShareDialog::on_contact_chosen(int) {
    const Record* contact = chosen_contact();
    if (!sharing_)
        share_->setEnabled(contact != nullptr);
    if (contact)
        set_status(QStringLiteral("Selected: ") + rec::str(*contact, "nombre"),
                   QString::fromLatin1(kReadyStyle));
}

void ShareDialog::open_contacts() {
    if (!hooks_.open_contacts) {
        boxes::warning(this, QStringLiteral("Error"),
                       QStringLiteral("Cannot open Contacts Manager from this context."));
        return;
    }
    hooks_.open_contacts();
}

void ShareDialog::give_back_share_button() {
    sharing_ = false;
    share_->setText(QStringLiteral("Share Now"));
    share_->setEnabled(chosen_contact() != nullptr);
}

void ShareDialog::share_now() {
    if (sharing_)
        return;
    const Record* chosen = chosen_contact();
    if (!chosen || user_id_.isEmpty()) {
        boxes::warning(this, QStringLiteral("Error"),
                       QStringLiteral("Contact not selected or session invalid."));
        return;
    }
    const Record contact = *chosen;
    sharing_ = true;
    share_->setText(QStringLiteral("Sharing..."));
    share_->setEnabled(false);

    const QString permission = permission_box_->currentData().toString();
    const SyncFields fields{
        {QStringLiteral("sender_id"), user_id_},
        {QStringLiteral("receiver_email"), rec::str(contact, "email")},
        {QStringLiteral("widget_type"), rec::str(widget_data_, "type", QStringLiteral("postit"))},
        {QStringLiteral("title"), rec::str(widget_data_, "title", QStringLiteral("Unknown"))},
        {QStringLiteral("content"), rec::str(widget_data_, "content")},
        {QStringLiteral("widget_data"),
         rec::q(widget_data_.dump(-1, ' ', false, Record::error_handler_t::replace))},
        {QStringLiteral("permission"), permission},
    };
    post_sync_action(QStringLiteral("share_widget"), fields, sync_timeout::share_widget_ms, this,
                     [this, contact](const SyncResult& result) {
                         if (!result.answered) {
                             boxes::critical(this, QStringLiteral("Connection Error"),
                                             result.failure);
                             give_back_share_button();
                             return;
                         }
                         if (!result.success()) {
                             boxes::critical(this, QStringLiteral("Error"),
                                             QStringLiteral("Failed to share: ") + result.error());
                             give_back_share_button();
                             return;
                         }
                         // The box runs its own event loop, in which the widget may go away.
                         const QPointer<ShareDialog> self(this);
                         boxes::information(this, QStringLiteral("Success"),
                                            QStringLiteral("Widget shared with ") +
                                                rec::str(contact, "nombre") + QStringLiteral("!"));
                         if (!self)
                             return;
                         if (rec::has(result.answer, "share_id") && hooks_.add_share) {
                             if (const auto id = share_ids::from(result.answer["share_id"]))
                                 hooks_.add_share(*id);
                             else
                                 console(QStringLiteral("⚠️ share_id no numérico ignorado"));
                         }
                         sharing_ = false;
                         accept();
                     });
}
