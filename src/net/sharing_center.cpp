#include "net/sharing_center.h"

#include "foundation/console.h"
#include "net/dialog_boxes.h"
#include "net/sync_call.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kShareIdRole = Qt::UserRole;
constexpr int kGroupKeyRole = Qt::UserRole;

constexpr char kRevokeStyle[] =
    "QPushButton { background-color: #ef4444; color: white; font-weight: bold; border: none; "
    "border-radius: 4px; padding: 6px 14px; }"
    "QPushButton:hover { background-color: #dc2626; }"
    "QPushButton:disabled { background-color: #fca5a5; }";

// A text member, or the fallback when it is missing or empty.
QString text_or(const Record& r, const char* key, const QString& fallback) {
    if (!rec::has(r, key) || r[key].is_null())
        return fallback;
    const QString text = r[key].is_string() ? rec::str(r, key) : rec::q(r[key].dump());
    return text.isEmpty() ? fallback : text;
}

} // namespace

SharingCenter::SharingCenter(QWidget* parent, const QString& user_id)
    : QDialog(parent), user_id_(user_id) {
    setWindowTitle(QStringLiteral("Sharing Center - Manage Access"));
    resize(800, 500);

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Manage Shared Widgets"), this);
    heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    layout->addWidget(heading);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* left = new QWidget(splitter);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->addWidget(new QLabel(QStringLiteral("Shared With:"), left));
    receivers_ = new QListWidget(left);
    left_layout->addWidget(receivers_);
    splitter->addWidget(left);

    auto* right = new QWidget(splitter);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->addWidget(new QLabel(QStringLiteral("Items Access:"), right));
    table_ = new QTableWidget(0, 4, right);
    table_->setHorizontalHeaderLabels({QStringLiteral("Type"), QStringLiteral("Title"),
                                       QStringLiteral("Permission"),
                                       QStringLiteral("Shared Date")});
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    right_layout->addWidget(table_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    refresh_ = new QPushButton(QStringLiteral("Refresh"), right);
    refresh_->setAutoDefault(false);
    connect(refresh_, &QPushButton::clicked, this, &SharingCenter::load_shares);
    buttons->addWidget(refresh_);
    revoke_ = new QPushButton(QStringLiteral("Revoke Access"), right);
    revoke_->setStyleSheet(QString::fromLatin1(kRevokeStyle));
    revoke_->setAutoDefault(false);
    revoke_->setEnabled(false);
    connect(revoke_, &QPushButton::clicked, this, &SharingCenter::revoke_selected);
    buttons->addWidget(revoke_);
    right_layout->addLayout(buttons);
    splitter->addWidget(right);
    splitter->setSizes({240, 560});
    layout->addWidget(splitter, 1);

    connect(receivers_, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* item) { show_group(item); });
    connect(receivers_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { show_group(item); });

    load_shares();
}

QString SharingCenter::group_key(const Record& share) {
    return text_or(share, "receiver_name", QStringLiteral("Unknown User")) + QStringLiteral(" (") +
           text_or(share, "receiver_email", QStringLiteral("Unknown Email")) + QStringLiteral(")");
}

void SharingCenter::load_shares() {
    if (user_id_.isEmpty())
        return;
    {
        const QSignalBlocker blocker(receivers_);
        receivers_->clear();
    }
    table_->setRowCount(0);
    groups_.clear();
    revoke_->setEnabled(false);
    const int generation = ++load_generation_;
    post_sync_action(
        QStringLiteral("get_outbound_shares"), {{QStringLiteral("user_id"), user_id_}},
        sync_timeout::outbound_shares_ms, this, [this, generation](const SyncResult& result) {
            if (generation != load_generation_)
                return;
            if (!result.answered) {
                boxes::critical(this, QStringLiteral("Connection Error"), result.failure);
            } else if (!result.success()) {
                boxes::warning(this, QStringLiteral("Server Error"),
                               QStringLiteral("Server reported error: ") + result.error());
            } else {
                on_answer(rec::has(result.answer, "items") && result.answer["items"].is_array()
                              ? result.answer["items"]
                              : Record::array());
            }
        });
}

void SharingCenter::on_answer(const Record& items) {
    groups_.clear();
    for (const Record& share : items) {
        if (!share.is_object())
            continue;
        Record& group = groups_[group_key(share)];
        if (!group.is_array())
            group = Record::array();
        group.push_back(share);
    }
    const QSignalBlocker blocker(receivers_);
    receivers_->clear();
    if (groups_.isEmpty()) {
        auto* empty = new QListWidgetItem(QStringLiteral("No active shares found."));
        empty->setFlags(Qt::ItemIsEnabled);
        receivers_->addItem(empty);
        return;
    }
    for (auto it = groups_.cbegin(); it != groups_.cend(); ++it) {
        auto* item = new QListWidgetItem(it.key());
        item->setData(kGroupKeyRole, it.key());
        receivers_->addItem(item);
    }
}

void SharingCenter::show_group(QListWidgetItem* item) {
    if (!item)
        return;
    const QString key = item->data(kGroupKeyRole).toString();
    if (!groups_.contains(key))
        return;
    table_->setRowCount(0);
    for (const Record& share : groups_.value(key)) {
        const int row = table_->rowCount();
        table_->insertRow(row);
        auto* type = new QTableWidgetItem(text_or(share, "widget_type", QStringLiteral("unknown")));
        if (rec::has(share, "id"))
            if (const auto id = share_ids::from(share["id"]))
                type->setData(kShareIdRole, *id);
        table_->setItem(row, 0, type);
        table_->setItem(row, 1,
                        new QTableWidgetItem(text_or(share, "title", QStringLiteral("No Title"))));
        table_->setItem(
            row, 2,
            new QTableWidgetItem(text_or(share, "permission", QStringLiteral("view")).toUpper()));
        table_->setItem(row, 3, new QTableWidgetItem(text_or(share, "created_at", QString())));
    }
    revoke_->setEnabled(true);
}

void SharingCenter::revoke_selected() {
    const QList<QTableWidgetItem*> selected = table_->selectedItems();
    if (selected.isEmpty()) {
        boxes::warning(this, QStringLiteral("Select Item"),
                       QStringLiteral("Please select a widget from the table to revoke access."));
        return;
    }
    const int row = selected.first()->row();
    const QString title = table_->item(row, 1) ? table_->item(row, 1)->text() : QString();
    const QVariant share_id = table_->item(row, 0)->data(kShareIdRole);
    const QPointer<SharingCenter> self(this);
    if (!boxes::question(this, QStringLiteral("Revoke Access"),
                         QStringLiteral("Are you sure you want to stop sharing '") + title +
                             QStringLiteral("'?")) ||
        !self)
        return;
    if (!share_id.isValid()) {
        console(QStringLiteral("⚠️ Compartición sin id: no se puede revocar"));
        return;
    }
    revoke_->setEnabled(false);
    post_sync_action(QStringLiteral("revoke_share"),
                     {{QStringLiteral("user_id"), user_id_},
                      {QStringLiteral("share_id"), QString::number(share_id.toLongLong())}},
                     sync_timeout::revoke_share_ms, this, [this](const SyncResult& result) {
                         if (!result.answered) {
                             revoke_->setEnabled(table_->rowCount() > 0);
                             boxes::critical(this, QStringLiteral("Error"), result.failure);
                         } else if (!result.success()) {
                             revoke_->setEnabled(table_->rowCount() > 0);
                             boxes::critical(this, QStringLiteral("Error"),
                                             QStringLiteral("Failed to revoke: ") + result.error());
                         } else {
                             load_shares();
                             boxes::information(this, QStringLiteral("Success"),
                                                QStringLiteral("Access revoked."));
                         }
                     });
}
