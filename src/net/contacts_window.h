#pragma once

#include "net/sync_call.h"

#include <QPointer>
#include <QWidget>

class ContactsManager;
class QLineEdit;
class QListWidget;
class QPushButton;

// Lists the contacts, adds one after the sync service has confirmed the address, removes one.
class ContactsWindow : public QWidget {
    Q_OBJECT
public:
    // lookup: the sync client's e-mail look-up; none when there is no sync client.
    ContactsWindow(ContactsManager* manager, UserLookup lookup, QWidget* parent = nullptr);

    void add_contact();
    void remove_selected();
    void refresh_list();

    // Parts offered to tests.
    QLineEdit* email_field() const { return email_; }
    QPushButton* add_button() const { return add_; }
    QPushButton* remove_button() const { return remove_; }
    QPushButton* close_button() const { return close_; }
    QListWidget* list() const { return list_; }

private:
    void look_up(const QString& email);
    void on_lookup(const UserLookupResult& result);
    void give_back_add_button();

    QPointer<ContactsManager> manager_;
    UserLookup lookup_;
    QLineEdit* email_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* close_ = nullptr;
    QListWidget* list_ = nullptr;
};
