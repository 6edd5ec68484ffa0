#pragma once

#include "foundation/record.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <utility>

// The signed-in user's contacts ({"id", "email", "nombre"} each) and their file,
// "contacts_<user id>.json" (or "contacts.json"), beside the user's templates file.
class ContactsManager : public QObject {
    Q_OBJECT
public:
    // user: the controller's user record; without an "id" the session store's "user_id" is
    // used. folder: where the file lives; empty for the working folder.
    explicit ContactsManager(const QVariantMap& user, const QString& folder = {},
                             QObject* parent = nullptr);

    Record get_contacts() const { return contacts_; }
    // Success flag and the message for the user.
    std::pair<bool, QString> add_contact(const Record& user);
    // Removes every contact with the id (compared as text); true when any was removed.
    bool remove_contact(const QString& id);

    QString user_id() const { return user_id_; }
    QString file_path() const { return file_path_; }

    // A contact's id as text, whether it was stored as a number or a text.
    static QString id_text(const Record& contact);

signals:
    void contacts_changed();

private:
    void load();
    void save();
    void move_unreadable_file_aside();

    QString user_id_;
    QString file_path_;
    Record contacts_ = Record::array();
    bool file_unreadable_ = false;
};
