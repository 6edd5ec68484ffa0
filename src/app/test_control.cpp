/*
 * Carries out commands, one JSON object per line on a local socket, by driving the program's real
 * windows. on_connection() cuts the stream into lines, on_line() parses each one and writes one
 * answer, and run() looks up its target afresh for each command. Clicks and closes are queued with
 * a zero timer: the answer goes out first, and a box that runs its own event loop can still be
 * handled by later commands. "ok" therefore means accepted, not finished; "state" shows the
 * outcome.
 */
#include "app/test_control.h"

#include "app/main_app.h"
#include "menu/template_store.h"
#include "net/contacts_window.h"
#include "net/login_window.h"
#include "net/share_dialog.h"
#include "net/sharing_center.h"
#include "net/sync_manager.h"
#include "widgets/base/base_widget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

namespace {

// MainApp is itself a widget, so it can be found without being handed in. Null until sign-in or a
// stored session has produced it.
MainApp* controller() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* app = qobject_cast<MainApp*>(w))
            return app;
    return nullptr;
}

// A login window that is hidden or on its way out does not count, so "state" reports what a person
// could use.
LoginWindow* login_window() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* login = qobject_cast<LoginWindow*>(w); login && login->isVisible())
            return login;
    return nullptr;
}

// Null both without a controller and for a window of another class, so callers need a single test.
BaseWidget* widget_by_id(const QString& id) {
    MainApp* app = controller();
    return app ? qobject_cast<BaseWidget*>(app->widgets.value(id)) : nullptr;
}

template <typename T> T* visible_window() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(w); found && found->isVisible())
            return found;
    return nullptr;
}

Record list_texts(const QListWidget* list) {
    Record out = Record::array();
    for (int i = 0; i < list->count(); ++i)
        out.push_back(rec::s(list->item(i)->text()));
    return out;
}

// Index 0 is listed too, although "share" does not accept it as a contact.
Record combo_texts(const QComboBox* box) {
    Record out = Record::array();
    for (int i = 0; i < box->count(); ++i)
        out.push_back(rec::s(box->itemText(i)));
    return out;
}

// The sharing windows on screen and what a person reads in them.
Record sharing_windows() {
    // A key is present just while its window is visible: no "share" key means no share dialog is
    // open.
    Record out = Record::object();
    if (auto* contacts = visible_window<ContactsWindow>())
        out["contacts"] = Record{{"entries", list_texts(contacts->list())},
                                 {"add_enabled", contacts->add_button()->isEnabled()}};
    if (auto* dialog = visible_window<ShareDialog>())
        out["share"] = Record{{"contacts", combo_texts(dialog->contact_box())},
                              {"status", rec::s(dialog->status_label()->text())},
                              {"share_enabled", dialog->share_button()->isEnabled()}};
    if (auto* center = visible_window<SharingCenter>()) {
        Record rows = Record::array();
        for (int r = 0; r < center->table()->rowCount(); ++r) {
            Record row = Record::array();
            // A cell without an item is reported as empty text, so that each row keeps one entry
            // per column and positions stay comparable.
            for (int c = 0; c < center->table()->columnCount(); ++c)
                row.push_back(rec::s(
                    center->table()->item(r, c) ? center->table()->item(r, c)->text() : QString()));
            rows.push_back(row);
        }
        out["center"] = Record{{"receivers", list_texts(center->receiver_list())},
                               {"rows", rows},
                               {"revoke_enabled", center->revoke_button()->isEnabled()}};
    }
    return out;
}

Record state() {
    Record out = Record::object();
    out["login"] = login_window() != nullptr;
    MainApp* app = controller();
    out["controller"] = app != nullptr;
    // Any modal widget is reported by its title, but "text" is added for message boxes alone. With
    // nothing modal the key stays, holding null.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        Record box{{"title", rec::s(modal->windowTitle())}};
        if (auto* mb = qobject_cast<QMessageBox*>(modal))
            box["text"] = rec::s(mb->text());
        out["modal"] = box;
    } else {
        out["modal"] = nullptr;
    }
    // Before sign-in the answer ends here with "login", "controller" and "modal"; readers must not
    // expect "widgets" yet.
    if (!app)
        return out;
    out["templates_file"] = rec::s(app->store().templates_file());
    out["windows"] = sharing_windows();
    if (SyncManager* sync = app->sync_manager())
        out["last_sync"] = rec::s(sync->last_sync_time);
    Record widgets = Record::array();
    for (QWidget* w : app->widgets.windows()) {
        auto* base = qobject_cast<BaseWidget*>(w);
        if (!base)
            continue;
        // A widget without a text editor reports empty text and read_only false. The badge is
        // tested with isHidden(), which asks about the badge itself, so its text is still reported
        // when the whole widget is off screen.
        widgets.push_back(Record{
            {"id", rec::s(base->widget_id)},
            {"class", rec::s(base->class_name())},
            {"title", rec::s(base->get_title())},
            {"text", rec::s(base->text_edit ? base->text_edit->toPlainText() : QString())},
            {"read_only", base->text_edit ? base->text_edit->isReadOnly() : false},
            {"share_id", rec::s(base->sync_share_id)},
            {"shares", base->sync_shares},
            {"permission", rec::s(base->sync_permission)},
            {"badge",
             rec::s(base->share_badge()->isHidden() ? QString() : base->share_badge()->text())}});
    }
    out["widgets"] = widgets;
    return out;
}

Record fail(const char* why) {
    return Record{{"ok", false}, {"error", why}};
}

// Expects a JSON object, which on_line() has checked. Conditions are tested before anything is
// queued, because a queued action can no longer change the answer.
Record run(const Record& command) {
    const QString cmd = rec::str(command, "cmd");
    if (cmd == QLatin1String("state"))
        return Record{{"ok", true}, {"state", state()}};
    if (cmd == QLatin1String("login")) {
        LoginWindow* login = login_window();
        // A click on a disabled button does nothing, so answering "ok" would leave the caller
        // waiting for a sign-in that does not start.
        if (!login || !login->sign_in_button()->isEnabled())
            return fail("no login window ready");
        login->username_field()->setText(rec::str(command, "user"));
        login->password_field()->setText(rec::str(command, "password"));
        // The button is also the timer's context: if it is destroyed before the timer fires, the
        // click is dropped instead of reaching a dead object.
        QTimer::singleShot(0, login->sign_in_button(), &QAbstractButton::click);
        return Record{{"ok", true}};
    }
    if (cmd == QLatin1String("press")) {
        // Works on message boxes alone; another kind of modal window gives "no box open".
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return fail("no box open");
        const QString wanted = rec::str(command, "button");
        for (QAbstractButton* b : box->buttons()) {
            // Button texts carry a shortcut mark, so "&Yes" has to match "Yes". text() returns a
            // copy, and the button's own label is unchanged.
            if (b->text().remove(QLatin1Char('&')) == wanted) {
                QTimer::singleShot(0, b, &QAbstractButton::click);
                return Record{{"ok", true}};
            }
        }
        return fail("no such button");
    }
    if (cmd == QLatin1String("type")) {
        BaseWidget* w = widget_by_id(rec::str(command, "id"));
        if (!w || !w->text_edit)
            return fail("no such note");
        // This cursor is a copy. Moving it to the end drops any selection it had, so the text is
        // appended and does not replace what was selected.
        QTextCursor cursor = w->text_edit->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(rec::str(command, "text"));
        return Record{{"ok", true}};
    }
    if (cmd == QLatin1String("close")) {
        BaseWidget* w = widget_by_id(rec::str(command, "id"));
        if (!w)
            return fail("no such widget");
        // The close may ask first; the answer comes with a later "press".
        QTimer::singleShot(0, w, &BaseWidget::close_widget);
        return Record{{"ok", true}};
    }
    if (cmd == QLatin1String("contacts")) {
        if (!controller())
            return fail("no controller");
        QTimer::singleShot(0, controller(), &MainApp::show_contacts_window);
        return Record{{"ok", true}};
    }
    if (cmd == QLatin1String("add_contact")) {
        ContactsWindow* window = visible_window<ContactsWindow>();
        if (!window || !window->add_button()->isEnabled())
            return fail("no contacts window ready");
        window->email_field()->setText(rec::str(command, "email"));
        // The answer may open a box with its own loop; the click runs after this reply.
        QTimer::singleShot(0, window->add_button(), &QAbstractButton::click);
        return Record{{"ok", true}};
    }
    if (cmd == QLatin1String("share_dialog") || cmd == QLatin1String("sharing_center")) {
        BaseWidget* w = widget_by_id(rec::str(command, "id"));
        if (!w)
            return fail("no such widget");
        if (cmd == QLatin1String("share_dialog"))
            QTimer::singleShot(0, w, &BaseWidget::open_share_dialog);
        else
            QTimer::singleShot(0, w, &BaseWidget::open_sharing_center);
        return Record{{"ok", true}};
    }
    if (cmd == QLatin1String("share")) {
        ShareDialog* dialog = visible_window<ShareDialog>();
        if (!dialog)
            return fail("no share dialog");
        // The contact may be given as part of its entry, such as the address alone; the permission
        // must match its entry in full.
        const int contact =
            dialog->contact_box()->findText(rec::str(command, "contact"), Qt::MatchContains);
        const int permission = dialog->permission_box()->findText(rec::str(command, "permission"));
        // findText() returns -1 when nothing matches. Contact index 0 is refused as well, so a
        // contact needs index 1 or higher, while permission 0 is valid.
        if (contact <= 0 || permission < 0)
            return fail("no such contact or permission");
        dialog->contact_box()->setCurrentIndex(contact);
        dialog->permission_box()->setCurrentIndex(permission);
        // Tested after both choices are made, so it reflects the button's state for them.
        if (!dialog->share_button()->isEnabled())
            return fail("share button disabled");
        QTimer::singleShot(0, dialog->share_button(), &QAbstractButton::click);
        return Record{{"ok", true}};
    }
    if (cmd == QLatin1String("revoke")) {
        SharingCenter* center = visible_window<SharingCenter>();
        if (!center)
            return fail("no sharing center");
        const auto receivers =
            center->receiver_list()->findItems(rec::str(command, "receiver"), Qt::MatchExactly);
        if (receivers.isEmpty())
            return fail("no such receiver");
        // The receiver is selected before the table is searched, so that the title is looked up in
        // the rows as they stand after that choice.
        center->receiver_list()->setCurrentItem(receivers.first());
        const auto titles =
            center->table()->findItems(rec::str(command, "title"), Qt::MatchExactly);
        if (titles.isEmpty())
            return fail("no such item");
        // The search returns cells, so the first match is turned into its row, and the whole row
        // is selected for the revoke button.
        center->table()->selectRow(titles.first()->row());
        // The question comes with a later "press".
        QTimer::singleShot(0, center->revoke_button(), &QAbstractButton::click);
        return Record{{"ok", true}};
    }
    if (cmd == QLatin1String("close_window")) {
        const QString title = rec::str(command, "title");
        // The title must match exactly, and hidden windows are passed over. With equal titles the
        // first one found is closed.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowTitle() == title) {
                QTimer::singleShot(0, w, &QWidget::close);
                return Record{{"ok", true}};
            }
        }
        return fail("no such window");
    }
    if (cmd == QLatin1String("quit")) {
        // Queued so that on_line() can still write and flush the answer before the loop ends.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return Record{{"ok", true}};
    }
    return fail("unknown command");
}

} // namespace

TestControl::TestControl(QObject* parent) : QObject(parent) {}

bool TestControl::start_from_environment() {
    const QString name = qEnvironmentVariable("QUORVEL_TEST_CONTROL");
    if (name.isEmpty())
        return false;
    server_ = new QLocalServer(this);
    // Access options take effect when the socket is created, so they must be set before listen().
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // On Unix a run that crashed can leave its socket file behind, and listen() would then fail
    // because the name is taken.
    QLocalServer::removeServer(name);
    if (!server_->listen(name))
        return false;
    connect(server_, &QLocalServer::newConnection, this, &TestControl::on_connection);
    return true;
}

void TestControl::on_connection() {
    // One signal may stand for several waiting connections, so they are taken until null comes
    // back. Each socket deletes itself when its client leaves.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            // Data arrives in arbitrary pieces: half a line stays buffered until its newline
            // comes, and two lines in one piece are both answered, in order.
            while (socket->canReadLine())
                on_line(socket, socket->readLine().trimmed());
        });
    }
}

void TestControl::on_line(QLocalSocket* socket, const QByteArray& line) {
    Record command;
    // The order matters, as command is filled by the parse. Valid JSON that is not an object, such
    // as [1], also gets "not JSON".
    Record answer =
        rec::parse(line, command) && command.is_object() ? run(command) : fail("not JSON");
    socket->write(QByteArray::fromStdString(answer.dump()) + '\n');
    // Pushes the answer out now instead of leaving it to the event loop, which a queued quit is
    // about to end.
    socket->flush();
}
