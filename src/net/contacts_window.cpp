#include "net/contacts_window.h"

#include "foundation/console.h"
#include "net/contacts_manager.h"
#include "net/dialog_boxes.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr char kWindowStyle[] =
    "ContactsWindow { background-color: #f8fafc; }"
    "QLabel#contacts_heading { font-size: 18px; font-weight: bold; color: #0f172a; }"
    "QLabel#contacts_subtitle { font-size: 12px; color: #64748b; }"
    "QFrame#add_box { background-color: white; border: 1px solid #e2e8f0; border-radius: 8px; }"
    "QFrame#add_box QLabel { border: none; color: #334155; font-weight: bold; }"
    "QLineEdit { background-color: white; border: 1px solid #cbd5e1; border-radius: 6px; "
    "padding: 6px; color: #0f172a; }"
    "QPushButton#add_button { background-color: #3b82f6; color: white; border: none; "
    "border-radius: 6px; padding: 6px 16px; font-weight: bold; }"
    "QPushButton#add_button:hover { background-color: #2563eb; }"
    "QPushButton#add_button:disabled { background-color: #94a3b8; }"
    "QListWidget { background-color: white; border: 1px solid #e2e8f0; border-radius: 8px; "
    "color: #0f172a; padding: 4px; }"
    "QListWidget::item { padding: 6px; border-bottom: 1px solid #f1f5f9; }"
    "QListWidget::item:selected { background-color: #eff6ff; color: #1d4ed8; }"
    "QPushButton#remove_button { background-color: white; color: #ef4444; "
    "border: 1px solid #ef4444; border-radius: 6px; padding: 6px 14px; }"
    "QPushButton#remove_button:hover { background-color: #fef2f2; }"
    "QPushButton#close_button { background-color: #f1f5f9; color: #334155; border: none; "
    "border-radius: 6px; padding: 6px 14px; }";

constexpr int kContactIdRole = Qt::UserRole;
constexpr int kContactNameRole = Qt::UserRole + 1;

} // namespace

ContactsWindow::ContactsWindow(ContactsManager* manager, UserLookup lookup, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), manager_(manager),
      lookup_(std::move(lookup)) {
    setWindowTitle(QStringLiteral("👥 Contacts Manager"));
    setFixedSize(450, 550);
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QString::fromLatin1(kWindowStyle));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto* heading = new QLabel(QStringLiteral("My Contacts"), this);
    heading->setObjectName(QStringLiteral("contacts_heading"));
    layout->addWidget(heading);
    auto* subtitle =
        new QLabel(QStringLiteral("Add people you trust to share widgets with."), this);
    subtitle->setObjectName(QStringLiteral("contacts_subtitle"));
    layout->addWidget(subtitle);

    auto* add_box = new QFrame(this);
    add_box->setObjectName(QStringLiteral("add_box"));
    auto* box_layout = new QVBoxLayout(add_box);
    box_layout->setContentsMargins(12, 12, 12, 12);
    box_layout->setSpacing(8);
    box_layout->addWidget(new QLabel(QStringLiteral("Add New Contact"), add_box));
    auto* row = new QHBoxLayout;
    email_ = new QLineEdit(add_box);
    email_->setPlaceholderText(QStringLiteral("Enter email address..."));
    connect(email_, &QLineEdit::returnPressed, this, &ContactsWindow::add_contact);
    row->addWidget(email_);
    add_ = new QPushButton(QStringLiteral("Add"), add_box);
    add_->setObjectName(QStringLiteral("add_button"));
    add_->setCursor(Qt::PointingHandCursor);
    add_->setMinimumWidth(add_->fontMetrics().horizontalAdvance(QStringLiteral("Checking...")) +
                          40);
    connect(add_, &QPushButton::clicked, this, &ContactsWindow::add_contact);
    row->addWidget(add_);
    box_layout->addLayout(row);
    layout->addWidget(add_box);

    list_ = new QListWidget(this);
    QFont list_font = list_->font();
    list_font.setPointSize(11);
    list_->setFont(list_font);
    layout->addWidget(list_, 1);

    auto* bottom = new QHBoxLayout;
    remove_ = new QPushButton(QStringLiteral("Remove Selected"), this);
    remove_->setObjectName(QStringLiteral("remove_button"));
    connect(remove_, &QPushButton::clicked, this, &ContactsWindow::remove_selected);
    bottom->addWidget(remove_);
    bottom->addStretch();
    close_ = new QPushButton(QStringLiteral("Close"), this);
    close_->setObjectName(QStringLiteral("close_button"));
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    bottom->addWidget(close_);
    layout->addLayout(bottom);

    if (manager_)
        connect(manager_, &ContactsManager::contacts_changed, this, &ContactsWindow::refresh_list);
    refresh_list();
}

void ContactsWindow::refresh_list() {
    list_->clear();
    const Record contacts = manager_ ? manager_->get_contacts() : Record::array();
    for (const Record& contact : contacts) {
        if (!contact.is_object())
            continue;
        QString name = rec::str(contact, "nombre");
        if (name.isEmpty())
            name = QStringLiteral("Unknown");
        auto* item = new QListWidgetItem(QStringLiteral("👤 ") + name + QStringLiteral("\n    ") +
                                         rec::str(contact, "email"));
        item->setData(kContactIdRole, ContactsManager::id_text(contact));
        item->setData(kContactNameRole, name);
        list_->addItem(item);
    }
    if (list_->count() == 0) {
        auto* empty = new QListWidgetItem(QStringLiteral("No contacts yet."));
        empty->setFlags(Qt::ItemIsEnabled);
        list_->addItem(empty);
    }
}

void ContactsWindow::add_contact() {
    const QString email = email_->text().trimmed();
    if (email.isEmpty()) {
        boxes::warning(this, QStringLiteral("Input Required"),
                       QStringLiteral("Please enter an email address."));
        return;
    }
    if (!lookup_) {
        boxes::warning(this, QStringLiteral("System Error"),
                       QStringLiteral("SyncManager is not initialized."));
        return;
    }
    if (!add_->isEnabled())
        return; // a look-up is already running
    add_->setEnabled(false);
    add_->setText(QStringLiteral("Checking..."));
    email_->setEnabled(false);
    repaint();
    // The pause lets the waiting state show before the request goes out.
    QTimer::singleShot(100, this, [this, email] { look_up(email); });
}

void ContactsWindow::look_up(const QString& email) {
    lookup_(email, this, [this](const UserLookupResult& result) { on_lookup(result); });
}

void ContactsWindow::on_lookup(const UserLookupResult& result) {
    using Outcome = UserLookupResult::Outcome;
    if (result.outcome == Outcome::Found) {
        if (!manager_) {
            console(QStringLiteral("⚠️ Contactos no disponibles"));
        } else {
            const auto [added, message] = manager_->add_contact(result.user);
            if (added) {
                email_->clear();
                boxes::information(this, QStringLiteral("Success"),
                                   QStringLiteral("✅ Contact added:\n\n") +
                                       rec::str(result.user, "nombre") + QStringLiteral("\n") +
                                       rec::str(result.user, "email"));
            } else {
                boxes::warning(this, QStringLiteral("Warning"), message);
            }
        }
    } else if (result.outcome == Outcome::NotFound) {
        boxes::warning(this, QStringLiteral("Not Found"),
                       QStringLiteral("❌ User not found in Quorvel.\n\nPlease check the email "
                                      "address."));
    } else {
        boxes::critical(this, QStringLiteral("Error"),
                        QStringLiteral("An error occurred: ") + result.failure);
    }
    give_back_add_button();
}

void ContactsWindow::give_back_add_button() {
    add_->setText(QStringLiteral("Add"));
    add_->setEnabled(true);
    email_->setEnabled(true);
    email_->setFocus();
}

void ContactsWindow::remove_selected() {
    QListWidgetItem* item = list_->currentItem();
    if (!item || !item->isSelected() || !manager_)
        return;
    const QString id = item->data(kContactIdRole).toString();
    if (id.isEmpty())
        return;
    if (boxes::question(this, QStringLiteral("Remove Contact"),
                        QStringLiteral("Are you sure you want to remove this contact?\n\n") +
                            item->data(kContactNameRole).toString()))
        manager_->remove_contact(id);
}
