// The controller's contacts: the manager made at start, the kept contacts window, the
// to-do list's assignees and the share dialog's "Manage / Add Contacts".
#include "app/main_app.h"
#include "menu/floating_menu.h"
#include "net/contacts_manager.h"
#include "net/contacts_window.h"
#include "net/share_dialog.h"
#include "platform/secrets.h"
#include "scripted_http_server.h"
#include "scripted_prompts.h"
#include "test_env.h"
#include "widgets/todo/todo_widget.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

// Each test builds a MainApp for user 7 with its own templates path, so the contacts file it works
// on lies in a folder of its own. All of them start from the same two contacts, which initTestCase
// leaves in the current directory before the first test runs. The tests then change or read
// contacts through the manager, the contacts window, the to-do widget or the share dialog, and
// check that the other views follow.
class TestMainAppContacts : public QObject {
    Q_OBJECT
    TestEnvironment env;
    // Becomes the process's current directory, where a new controller finds the older list.
    QString work;

private slots:
    void initTestCase() {
        work = env.file("work");
        QDir().mkpath(work);
        QVERIFY(QDir::setCurrent(work));
        // The two records differ on purpose: one id is a number and the other a string, and the
        // second name is empty so that a label has to be made from the email.
        write_file(QDir(work).filePath("contacts_7.json"),
                   R"({"contacts": [{"id": 3, "email": "bea@example.com", "nombre": "Bea"},
                                    {"id": "8", "email": "cy@example.com", "nombre": ""}]})");
    }

    void contacts_come_from_the_users_file() {
        // The list left in the working folder by an earlier version is taken along beside the
        // templates file; the working folder's copy stays as it was.
        MainApp app({{"id", "7"}, {"nombre", "Ana"}}, env.file("t1/templates_7.json"));
        QVERIFY(app.contacts_manager());
        // The contacts path follows the templates path: t1/templates_7.json gives
        // t1/contacts_7.json.
        QCOMPARE(QFileInfo(app.contacts_manager()->file_path()).absoluteFilePath(),
                 QFileInfo(env.file("t1/contacts_7.json")).absoluteFilePath());
        QCOMPARE(app.contacts().size(), 2u);
        QVERIFY(QFile::exists(QDir(work).filePath("contacts_7.json")));

        auto* todo = qobject_cast<TodoWidget*>(app.create_todo());
        QVERIFY(todo);
        QStringList names;
        for (int i = 0; i < todo->assignee_combo()->count(); ++i)
            names << todo->assignee_combo()->itemText(i);
        QCOMPARE(names, QStringList({"Select User", "👤 Ana (Me)", "👤 Bea", "👤 cy"}));
        // Row 2 is the first contact, after the two leading rows; its numeric id 3 is held as the
        // item's data.
        QCOMPARE(todo->assignee_combo()->itemData(2).toString(), QString("3"));
    }

    void contacts_window_is_kept_and_modal() {
        MainApp app({{"id", "7"}}, env.file("t2/templates_7.json"));
        // The window does not exist until it is first shown.
        QVERIFY(!app.contacts_window());
        app.show_contacts_window();
        // Remembers the first window, so the comparison after reopening shows that closing only
        // hid it and no second one was built.
        QPointer<ContactsWindow> window = app.contacts_window();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowModality(), Qt::ApplicationModal);
        QCOMPARE(window->list()->count(), 2);
        QTest::mouseClick(window->close_button(), Qt::LeftButton);
        QVERIFY(!window->isVisible());
        app.show_contacts_window();
        QCOMPARE(app.contacts_window(), window.data());
        QVERIFY(window->isVisible());

        // A contact removed in the window leaves the controller's list at once.
        ScriptedPrompts prompts;
        // The answer must be in place before the click, because removing asks for confirmation.
        prompts.question_answers = {true};
        // The removal acts on the current row; row 0 is Bea, the contact added again below.
        window->list()->setCurrentRow(0);
        QTest::mouseClick(window->remove_button(), Qt::LeftButton);
        QCOMPARE(app.contacts().size(), 1u);
        // Put the file back for the other tests.
        app.contacts_manager()->add_contact(
            Record{{"id", 3}, {"email", "bea@example.com"}, {"nombre", "Bea"}});
    }

    void an_open_list_takes_new_contacts() {
        MainApp app({{"id", "7"}, {"nombre", "Ana"}}, env.file("t4/templates_7.json"));
        auto* todo = qobject_cast<TodoWidget*>(app.create_todo());
        QVERIFY(todo);
        // Placeholder, Ana, Bea and cy.
        QCOMPARE(todo->assignee_combo()->count(), 4);
        // Picks a row other than the first, so a refill that lost the selection would show.
        todo->assignee_combo()->setCurrentIndex(todo->assignee_combo()->findText("👤 Bea"));
        QVERIFY(
            app.contacts_manager()
                ->add_contact(Record{{"id", 12}, {"email", "dee@example.com"}, {"nombre", "Dee"}})
                .first);
        // The combo was filled before Dee existed, so the fifth row proves that the open list
        // follows the manager.
        QCOMPARE(todo->assignee_combo()->count(), 5);
        QCOMPARE(todo->assignee_combo()->itemText(4), QString("👤 Dee"));
        QCOMPARE(todo->assignee_combo()->itemData(4).toString(), QString("12"));
        QCOMPARE(todo->assignee_combo()->currentText(), QString("👤 Bea"));
        // The id was added as the number 12 and is matched here as text.
        QVERIFY(app.contacts_manager()->remove_contact("12"));
        QCOMPARE(todo->assignee_combo()->count(), 4);
    }

    void the_window_looks_up_through_the_sync_client() {
        // Answers the user search with Eve and any other request with an empty successful list, so
        // further sync traffic does not disturb the test.
        ScriptedHttpServer script([](const ScriptedHttpServer::Request& r) {
            ScriptedHttpServer::Reply reply;
            reply.body = r.body.contains("action=search_user")
                             ? R"({"success": true, "user": {"id": 21, "email": "eve@example.com",
                                   "nombre": "Eve"}})"
                             : R"({"success": true, "items": []})";
            return reply;
        });
        // The address and token are set before the controller is built, since its sync manager is
        // expected right after construction.
        qputenv("QUORVEL_SYNC_URL", script.base_url().toUtf8());
        set_current_session_token("token-7");
        MainApp app({{"id", "7"}}, env.file("t5/templates_7.json"));
        QVERIFY(app.sync_manager());
        app.show_contacts_window();
        ContactsWindow* window = app.contacts_window();
        QVERIFY(window);
        ScriptedPrompts prompts;
        window->email_field()->setText("eve@example.com");
        QTest::mouseClick(window->add_button(), Qt::LeftButton);
        // The reply arrives through the event loop, so this waits for the message before the list
        // is checked.
        QTRY_COMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].title, QString("Success"));
        // Two contacts from the file plus Eve.
        QCOMPARE(app.contacts().size(), 3u);
        // Other requests may have reached the server too, so only the searches are counted.
        QList<ScriptedHttpServer::Request> lookups;
        for (const auto& r : script.requests)
            if (r.body.contains("action=search_user"))
                lookups << r;
        QCOMPARE(lookups.size(), 1);
        // The address is form-encoded, which turns @ into %40.
        QCOMPARE(lookups[0].body, QByteArray("action=search_user&email=eve%40example.com"));
        QCOMPARE(lookups[0].headers.value("authorization"), QByteArray("Bearer token-7"));
        // Token and environment variable belong to the whole process and would otherwise reach the
        // next test's controller.
        set_current_session_token({});
        qunsetenv("QUORVEL_SYNC_URL");
        QVERIFY(app.contacts_manager()->remove_contact("21"));
    }

    void share_dialog_opens_the_contacts_window() {
        MainApp app({{"id", "7"}}, env.file("t3/templates_7.json"));
        auto* todo = qobject_cast<TodoWidget*>(app.create_todo());
        QVERIFY(todo);
        todo->open_share_dialog();
        // The dialog is found as a child of the to-do widget, so it must still be open when
        // open_share_dialog returns.
        ShareDialog* dialog = todo->findChild<ShareDialog*>();
        QVERIFY(dialog);
        // One row more than the two contacts.
        QCOMPARE(dialog->contact_box()->count(), 3);
        QTest::mouseClick(dialog->manage_button(), Qt::LeftButton);
        // Nothing else in this test asks for the window, so the button must have created it.
        QVERIFY(app.contacts_window());
        QVERIFY(app.contacts_window()->isVisible());
        dialog->close();
    }
};

QTEST_MAIN(TestMainAppContacts)
#include "test_main_app_contacts.moc"
