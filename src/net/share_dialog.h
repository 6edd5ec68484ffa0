#pragma once

#include "foundation/record.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class ContactsManager;
class QComboBox;
class QLabel;
class QPushButton;

// Sends one widget to one contact with a permission ("share_widget").
class ShareDialog : public QDialog {
    Q_OBJECT
public:
    // What the dialog may ask of the widget it was opened from; an empty hook is a widget
    // that cannot do it.
    struct Hooks {
        std::function<void()> open_contacts;            // shows the contacts window
        std::function<void(qint64 share_id)> add_share; // records a sent share and saves
    };

    ShareDialog(QWidget* parent, const Record& widget_data, const QString& user_id,
                ContactsManager* contacts, Hooks hooks = {});

    void rebuild_contacts();
    void share_now();

    // Parts offered to tests.
    QLabel* title_label() const { return title_; }
    QComboBox* contact_box() const { return contact_box_; }
    QComboBox* permission_box() const { return permission_box_; }
    QLabel* status_label() const { return status_; }
    QPushButton* manage_button() const { return manage_; }
    QPushButton* share_button() const { return share_; }
    QPushButton* cancel_button() const { return cancel_; }

private:
    void on_contact_chosen(int index);
    void open_contacts();
    void set_status(const QString& text, const QString& style);
    void give_back_share_button();
    // The chosen contact, or null for the first entry.
    const Record* chosen_contact() const;

    Record widget_data_;
    QString user_id_;
    QPointer<ContactsManager> contacts_;
    Hooks hooks_;
    Record listed_ = Record::array(); // the contacts behind the entries, in order
    QLabel* title_ = nullptr;
    QComboBox* contact_box_ = nullptr;
    QComboBox* permission_box_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* manage_ = nullptr;
    QPushButton* share_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool sharing_ = false;
};
