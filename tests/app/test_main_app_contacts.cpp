// The controller's contacts: the manager made at start, the kept contacts window, the
// to-do list's assignees and the share dialog's "Manage / Add Contacts".
#include "app/main_app.h"
#include "menu/floating_menu.h"
#include "net/contacts_manager.h"
#include "net/contacts_window.h"
#include "net/share_dialog.h"
#include "scripted_prompts.h"
#include "test_env.h"
#include "widgets/todo/todo_widget.h"

#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

class TestMainAppContacts : public QObject {
    Q_OBJECT
    TestEnvironment env;
    QString work;

private slots:
    void initTestCase() {
        work = env.file("work");
        QDir().mkpath(work);
        QVERIFY(QDir::setCurrent(work));
        write_file(QDir(work).filePath("contacts_7.json"),
                   R"({"contacts": [{"id": 3, "email": "bea@example.com", "nombre": "Bea"},
                                    {"id": "8", "email": "cy@example.com", "nombre": ""}]})");
    }

    void contacts_come_from_the_users_file() {
        MainApp app({{"id", "7"}, {"nombre", "Ana"}}, env.file("t1/templates_7.json"));
        QVERIFY(app.contacts_manager());
        QCOMPARE(QFileInfo(app.contacts_manager()->file_path()).absoluteFilePath(),
                 QFileInfo(QDir(work).filePath("contacts_7.json")).absoluteFilePath());
        QCOMPARE(app.contacts().size(), 2u);

        auto* todo = qobject_cast<TodoWidget*>(app.create_todo());
        QVERIFY(todo);
        QStringList names;
        for (int i = 0; i < todo->assignee_combo()->count(); ++i)
            names << todo->assignee_combo()->itemText(i);
        QCOMPARE(names, QStringList({"Select User", "👤 Ana (Me)", "👤 Bea", "👤 cy"}));
        QCOMPARE(todo->assignee_combo()->itemData(2).toString(), QString("3"));
    }

    void contacts_window_is_kept_and_modal() {
        MainApp app({{"id", "7"}}, env.file("t2/templates_7.json"));
        QVERIFY(!app.contacts_window());
        app.show_contacts_window();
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
        prompts.question_answers = {true};
        window->list()->setCurrentRow(0);
        QTest::mouseClick(window->remove_button(), Qt::LeftButton);
        QCOMPARE(app.contacts().size(), 1u);
        // Put the file back for the other tests.
        app.contacts_manager()->add_contact(
            Record{{"id", 3}, {"email", "bea@example.com"}, {"nombre", "Bea"}});
    }

    void share_dialog_opens_the_contacts_window() {
        MainApp app({{"id", "7"}}, env.file("t3/templates_7.json"));
        auto* todo = qobject_cast<TodoWidget*>(app.create_todo());
        QVERIFY(todo);
        todo->open_share_dialog();
        ShareDialog* dialog = todo->findChild<ShareDialog*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->contact_box()->count(), 3);
        QTest::mouseClick(dialog->manage_button(), Qt::LeftButton);
        QVERIFY(app.contacts_window());
        QVERIFY(app.contacts_window()->isVisible());
        dialog->close();
    }
};

QTEST_MAIN(TestMainAppContacts)
#include "test_main_app_contacts.moc"
