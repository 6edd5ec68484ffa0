#pragma once

#include "foundation/record.h"

#include <QDialog>
#include <QMap>

class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTableWidget;

// Every share the user has sent, grouped by receiver, with revoking.
class SharingCenter : public QDialog {
    Q_OBJECT
public:
    SharingCenter(QWidget* parent, const QString& user_id);

    void load_shares();
    void revoke_selected();

    // Parts offered to tests.
    QListWidget* receiver_list() const { return receivers_; }
    QTableWidget* table() const { return table_; }
    QPushButton* refresh_button() const { return refresh_; }
    QPushButton* revoke_button() const { return revoke_; }
    // The receivers' keys, in the order listed.
    QStringList group_keys() const { return groups_.keys(); }

    // The group a share record belongs to: name and address of its receiver.
    static QString group_key(const Record& share);

private:
    void on_answer(const Record& items);
    void show_group(QListWidgetItem* item);

    QString user_id_;
    QMap<QString, Record> groups_; // key -> share records in the answer's order
    QListWidget* receivers_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* revoke_ = nullptr;
    int load_generation_ = 0; // answers of an older load are dropped
};
