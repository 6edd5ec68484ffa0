// The contact list and its file, and the contacts window against a real quorvel-server.
#include "foundation/config_manager.h"
#include "net/contacts_manager.h"
#include "net/contacts_window.h"
#include "platform/secrets.h"
#include "scripted_http_server.h"
#include "scripted_prompts.h"
#include "server_harness.h"
#include "test_env.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

Record parsed(const char* json) {
    return Record::parse(json);
}

// Returns each row as shown, including the "No contacts yet." row of an empty list.
QStringList entries(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Wraps search_user() in the type of lookup that the window is given, so the window tests run the
// real request code. Which service answers is decided by use_sync_service().
UserLookup real_lookup() {
    return [](const QString& email, QObject* context, UserLookupCallback done) {
        search_user(email, context, std::move(done));
    };
}

} // namespace

// The manager tests need no service: they work on files in a temporary folder of their own. The
// window tests send lookups either to a real server process, started once with two accounts, or to
// a scripted one. The service address and the session token belong to the whole process, so each
// window test that expects a request chooses its service first.
class TestContacts : public QObject {
    Q_OBJECT
    TestEnvironment env;
    ServerProcess server;
    qint64 alice = 0;
    qint64 bob = 0;
    QByteArray alice_token;

    QString folder(const char* name) const {
        const QString path = env.file(QString::fromLatin1(name));
        QDir().mkpath(path);
        return path;
    }

    // Sets an environment variable, which stays in force for the tests that follow until another
    // call replaces it.
    void use_sync_service(const QString& base) { qputenv("QUORVEL_SYNC_URL", base.toUtf8()); }
    // Requires initTestCase() to have run, since the port and alice's token come from there.
    // Requests then count as alice's.
    void use_real_server() {
        use_sync_service(QString("http://127.0.0.1:%1").arg(server.port()));
        set_current_session_token(QString::fromLatin1(alice_token));
    }

    // Types the address and presses "Add", as the user does, then waits for the box.
    void add_through(ContactsWindow& window, ScriptedPrompts& prompts, const QString& email) {
        // Counted before the click, so the wait below is for exactly one more box, however many
        // were shown earlier.
        const int before = prompts.asked.size();
        window.email_field()->setText(email);
        QTest::mouseClick(window.add_button(), Qt::LeftButton);
        // The lookup goes through another process, so it is given ten seconds instead of the usual
        // five.
        QTRY_COMPARE_WITH_TIMEOUT(prompts.asked.size(), before + 1, 10000);
        // Whatever the outcome, the button and the field must be usable again once the box has
        // been shown.
        QCOMPARE(window.add_button()->text(), QString("Add"));
        QVERIFY(window.add_button()->isEnabled());
        QVERIFY(window.email_field()->isEnabled());
    }

private slots:
    // Alice owns the session and bob is the user she looks up. Login comes after the start because
    // it needs the running server. If a check fails here, the test framework runs none of the
    // tests.
    void initTestCase() {
        alice = server.add_user("alice@example.com", "Alice", "alice-password-1");
        bob = server.add_user("bob@example.com", "Bob Ñandú", "bob-password-1");
        QVERIFY(alice > 0 && bob > 0);
        QVERIFY(server.start());
        alice_token = server.login("alice@example.com", "alice-password-1");
        QVERIFY(!alice_token.isEmpty());
    }

    // --- the manager ---

    void add_rules_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("added");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing") << "null" << false << "Invalid user data";
        QTest::newRow("no id") << R"({"email": "x@example.com"})" << false << "Invalid user data";
        QTest::newRow("no email") << R"({"id": 9})" << false << "Invalid user data";
        // An empty id counts as no id.
        QTest::newRow("empty id") << R"({"id": "", "email": "x@example.com"})" << false
                                  << "Invalid user data";
        QTest::newRow("same id") << R"({"id": 3, "email": "other@example.com"})" << false
                                 << "Contact already exists";
        // The stored id is a number and this one is text; they are compared as text, so they are
        // the same contact.
        QTest::newRow("same id as text")
            << R"({"id": "3", "email": "other@example.com"})" << false << "Contact already exists";
        QTest::newRow("same address")
            << R"({"id": 4, "email": "bea@example.com"})" << false << "Contact already exists";
        QTest::newRow("yourself") << R"({"id": 7, "email": "me@example.com"})" << false
                                  << "Cannot add yourself as a contact";
        // Both refusals apply here: the id is the owner's and the address is Bea's. The check for
        // a known contact comes first and decides the message.
        QTest::newRow("known before yourself")
            << R"({"id": 7, "email": "bea@example.com"})" << false << "Contact already exists";
        QTest::newRow("new") << R"({"id": 9, "email": "cy@example.com"})" << true
                             << "Contact added successfully";
    }
    void add_rules() {
        QFETCH(QString, user);
        QFETCH(bool, added);
        QFETCH(QString, message);
        QTemporaryDir dir;
        ContactsManager manager({{"id", 7}}, dir.path());
        QCOMPARE(manager.add_contact(parsed(R"({"id": 3, "email": "bea@example.com", "nombre":
                                              "Bea"})")),
                 std::make_pair(true, QString("Contact added successfully")));
        // The spy is made after the first contact was added, so it counts only the signal of the
        // row under test.
        QSignalSpy changed(&manager, &ContactsManager::contacts_changed);
        const auto result = manager.add_contact(Record::parse(user.toStdString()));
        QCOMPARE(result.first, added);
        QCOMPARE(result.second, message);
        QCOMPARE(changed.size(), added ? 1 : 0);
        // Reads the file rather than the manager, so a refused contact must not have been saved
        // and an accepted one must be on disk already.
        const Record file = read_json_file(manager.file_path());
        QCOMPARE(file["contacts"].size(), added ? 2u : 1u);
        if (added)
            QCOMPARE(rec::q(file["contacts"][1].dump()),
                     QString(R"({"id":9,"email":"cy@example.com","nombre":""})"));
    }

    // Fixes the format of the file to the byte: four spaces of indent, the members in a set order,
    // accented letters as plain UTF-8 and no line break at the end. Ids keep their type, 12 as a
    // number and "u-2" as text, and members that are not known, such as "extra", are left out.
    void file_is_written_exactly() {
        QTemporaryDir dir;
        ContactsManager manager({{"id", "7"}}, dir.path());
        QVERIFY(manager
                    .add_contact(
                        parsed(R"({"id": 12, "email": "jose@example.com", "nombre": "José Ñúñez",
                                     "extra": true})"))
                    .first);
        QVERIFY(manager.add_contact(parsed(R"({"id": "u-2", "email": "li@example.com"})")).first);
        QCOMPARE(QFileInfo(manager.file_path()).fileName(), QString("contacts_7.json"));
        // The literal is split after the last escape because a hexadecimal escape takes in every
        // hex digit that follows, and the "e" of "ez" is one.
        QCOMPARE(read_file(manager.file_path()),
                 QByteArray("{\n"
                            "    \"contacts\": [\n"
                            "        {\n"
                            "            \"id\": 12,\n"
                            "            \"email\": \"jose@example.com\",\n"
                            "            \"nombre\": \"Jos\xc3\xa9 \xc3\x91\xc3\xba\xc3\xb1"
                            "ez\"\n"
                            "        },\n"
                            "        {\n"
                            "            \"id\": \"u-2\",\n"
                            "            \"email\": \"li@example.com\",\n"
                            "            \"nombre\": \"\"\n"
                            "        }\n"
                            "    ]\n"
                            "}"));
        // A second manager reads back the same list, in order.
        ContactsManager again({{"id", "7"}}, dir.path());
        QCOMPARE(again.get_contacts(), manager.get_contacts());
    }

    // The id for the file name comes from the user's record first, then from the saved session,
    // and without either the name is plain contacts.json. An id that could lead out of the folder
    // is not used for the name.
    void file_name_data() {
        QTest::addColumn<QVariantMap>("user");
        QTest::addColumn<QString>("session_user");
        QTest::addColumn<QString>("file");
        QTest::newRow("numeric id") << QVariantMap{{"id", 12}} << ""
                                    << "contacts_12.json";
        QTest::newRow("session id") << QVariantMap{} << "44"
                                    << "contacts_44.json";
        QTest::newRow("record first") << QVariantMap{{"id", "a_1"}} << "44"
                                      << "contacts_a_1.json";
        QTest::newRow("nobody") << QVariantMap{} << ""
                                << "contacts.json";
        QTest::newRow("unsafe id") << QVariantMap{{"id", "../../x"}} << ""
                                   << "contacts.json";
        QTest::newRow("unsafe session id") << QVariantMap{} << "a/b"
                                           << "contacts.json";
    }
    void file_name() {
        QFETCH(QVariantMap, user);
        QFETCH(QString, session_user);
        QFETCH(QString, file);
        // The setting is needed only while the manager is built, which is when it settles its
        // path. It is removed before the first check, so that a failure cannot leave it behind for
        // other tests.
        get_settings()->setValue("user_id", session_user);
        QTemporaryDir dir;
        ContactsManager manager(user, dir.path());
        get_settings()->remove("user_id");
        QCOMPARE(manager.file_path(), QDir(dir.path()).filePath(file));
        QVERIFY(manager.add_contact(parsed(R"({"id": 99, "email": "z@example.com"})")).first);
        // Lists the folder to show that the contact was written there, under this name and with no
        // other file beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{file});
    }

    void unsafe_id_still_refuses_yourself() {
        QTemporaryDir dir;
        ContactsManager manager({{"id", "../x"}}, dir.path());
        // The id is refused as part of a file name, but it is still the owner's id when a new
        // contact is compared with it.
        QCOMPARE(manager.add_contact(parsed(R"({"id": "../x", "email": "me@example.com"})")).second,
                 QString("Cannot add yourself as a contact"));
    }

    // Three ways for a file to be of no use: cut off, valid JSON of the wrong kind, and an object
    // whose member is not a list. All are treated alike.
    void unreadable_file_is_kept_aside_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not json") << QByteArray("{\"contacts\": [ {\"id\": 1,");
        QTest::newRow("not an object") << QByteArray("[1, 2]");
        QTest::newRow("contacts not a list") << QByteArray("{\"contacts\": \"Bea\"}");
    }
    void unreadable_file_is_kept_aside() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath("contacts_7.json");
        // Written before the manager is built, because the constructor is what loads the list.
        write_file(path, bytes);
        ContactsManager manager({{"id", 7}}, dir.path());
        QVERIFY(manager.get_contacts().empty());
        QCOMPARE(read_file(path), bytes); // loading alone changes nothing
        // The first save is the moment that matters: it would overwrite the old bytes, so they are
        // moved to a file of their own first.
        QVERIFY(manager.add_contact(parsed(R"({"id": 2, "email": "b@example.com"})")).first);
        const QStringList aside =
            QDir(dir.path()).entryList({"contacts_7.json.corrupt-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(read_file(QDir(dir.path()).filePath(aside[0])), bytes);
        // The new list starts from empty and holds only the contact just added.
        QCOMPARE(read_json_file(path)["contacts"].size(), 1u);
    }

    void missing_contacts_member_is_an_empty_list() {
        QTemporaryDir dir;
        write_file(QDir(dir.path()).filePath("contacts_7.json"), "{}");
        ContactsManager manager({{"id", 7}}, dir.path());
        QVERIFY(manager.get_contacts().empty());
        QVERIFY(manager.add_contact(parsed(R"({"id": 2, "email": "b@example.com"})")).first);
        // An object without the member can be read, so no copy is set aside, unlike in the test
        // above.
        QVERIFY(QDir(dir.path()).entryList({"*.corrupt-*"}, QDir::Files).isEmpty());
    }

    // The window passes ids as text while the file holds numbers, so "3" has to remove the contact
    // with id 3.
    void remove_compares_ids_as_text() {
        QTemporaryDir dir;
        ContactsManager manager({{"id", 7}}, dir.path());
        manager.add_contact(parsed(R"({"id": 3, "email": "a@example.com"})"));
        manager.add_contact(parsed(R"({"id": 4, "email": "b@example.com"})"));
        QSignalSpy changed(&manager, &ContactsManager::contacts_changed);
        // An unknown id reports false and sends no signal, so nothing is redrawn for a list that
        // has not changed.
        QVERIFY(!manager.remove_contact("5"));
        QCOMPARE(changed.size(), 0);
        QVERIFY(manager.remove_contact("3"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(rec::q(read_json_file(manager.file_path())["contacts"].dump()),
                 QString(R"([{"id":4,"email":"b@example.com","nombre":""}])"));
    }

    // --- the window ---

    void window_shape_and_empty_list() {
        QTemporaryDir dir;
        ContactsManager manager({{"id", alice}}, dir.path());
        ContactsWindow window(&manager, real_lookup());
        QCOMPARE(window.windowTitle(), QString("👥 Contacts Manager"));
        // Minimum and maximum are equal, so the window cannot be resized.
        QCOMPARE(window.minimumSize(), QSize(450, 550));
        QCOMPARE(window.maximumSize(), QSize(450, 550));
        QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(window.email_field()->placeholderText(), QString("Enter email address..."));
        QCOMPARE(entries(window.list()), QStringList{"No contacts yet."});
        // The row is only a notice. Since it cannot be selected, it cannot be picked for removal.
        QVERIFY(!(window.list()->item(0)->flags() & Qt::ItemIsSelectable));
        QCOMPARE(window.list()->font().pointSize(), 11);
    }

    // Goes through the four outcomes in one window, one after the other, because the last depends
    // on bob having been added by the third.
    void adding_through_the_window() {
        use_real_server();
        QTemporaryDir dir;
        ContactsManager manager({{"id", alice}}, dir.path());
        ContactsWindow window(&manager, real_lookup());
        window.show();
        ScriptedPrompts prompts;

        add_through(window, prompts, "nobody@example.com");
        QCOMPARE(prompts.asked.last().kind, QString("warning"));
        QCOMPARE(prompts.asked.last().title, QString("Not Found"));
        QCOMPARE(prompts.asked.last().text,
                 QString("❌ User not found in Quorvel.\n\nPlease check the email address."));

        // The service finds alice; it is the manager that refuses her, as it was built with her
        // id. Its message is shown unchanged.
        add_through(window, prompts, "alice@example.com");
        QCOMPARE(prompts.asked.last().title, QString("Warning"));
        QCOMPARE(prompts.asked.last().text, QString("Cannot add yourself as a contact"));

        // The blanks around the address are cut off before the lookup, and the stored address has
        // none.
        add_through(window, prompts, "  bob@example.com ");
        QCOMPARE(prompts.asked.last().kind, QString("information"));
        QCOMPARE(prompts.asked.last().title, QString("Success"));
        QCOMPARE(prompts.asked.last().text,
                 QString("✅ Contact added:\n\nBob Ñandú\nbob@example.com"));
        // The field is emptied only after a success. After the refusal below, the typed text stays
        // so that it can be corrected.
        QVERIFY(window.email_field()->text().isEmpty());
        QCOMPARE(entries(window.list()), QStringList{"👤 Bob Ñandú\n    bob@example.com"});

        // The service answers with the same id whatever the capitals typed.
        add_through(window, prompts, "BOB@Example.COM");
        QCOMPARE(prompts.asked.last().title, QString("Warning"));
        QCOMPARE(prompts.asked.last().text, QString("Contact already exists"));
        QCOMPARE(window.email_field()->text(), QString("BOB@Example.COM"));

        const Record file = read_json_file(manager.file_path());
        // After four attempts the file holds bob once, with the id and name that the service
        // returned.
        QCOMPARE(
            rec::q(file.dump()),
            QString(R"({"contacts":[{"id":%1,"email":"bob@example.com","nombre":"Bob Ñandú"}]})")
                .arg(bob));
        // Every box with names in it is plain text.
        for (const MessageBoxSpec& box : prompts.boxes)
            QVERIFY(box.plain_text);
    }

    // Checks the order of events after a click: the button and field are locked at once, the
    // request leaves only after a short pause, and the box comes with the answer.
    void button_waits_before_the_request() {
        ScriptedHttpServer script([](const ScriptedHttpServer::Request&) {
            return ScriptedHttpServer::Reply{200,
                                             R"({"success": false, "error": "User not found"})"};
        });
        use_sync_service(script.base_url());
        QTemporaryDir dir;
        ContactsManager manager({{"id", 1}}, dir.path());
        ContactsWindow window(&manager, real_lookup());
        ScriptedPrompts prompts;
        window.email_field()->setText("x@example.com");
        QTest::mouseClick(window.add_button(), Qt::LeftButton);
        QCOMPARE(window.add_button()->text(), QString("Checking..."));
        QVERIFY(!window.add_button()->isEnabled());
        QVERIFY(!window.email_field()->isEnabled());
        QTest::qWait(40);
        // 40 ms after the click the server has still seen nothing, although the window already
        // says "Checking...".
        QCOMPARE(script.requests.size(), 0);
        QTRY_COMPARE(script.requests.size(), 1);
        QCOMPARE(script.requests[0].path, QByteArray("/api.sync.php"));
        // The address is percent-encoded in the form body, so "@" arrives as %40.
        QCOMPARE(script.requests[0].body, QByteArray("action=search_user&email=x%40example.com"));
        QTRY_COMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].title, QString("Not Found"));
    }

    // Neither refusal sends a request, so both boxes are there as soon as the click returns and no
    // wait is needed. The two windows share one list of prompts, filled in the order of the
    // clicks.
    void refusals_before_any_request() {
        QTemporaryDir dir;
        ContactsManager manager({{"id", 1}}, dir.path());
        ScriptedPrompts prompts;
        ContactsWindow window(&manager, real_lookup());
        // Blanks alone count as no input, since the text is trimmed first.
        window.email_field()->setText("   ");
        QTest::mouseClick(window.add_button(), Qt::LeftButton);
        // An empty lookup stands for a program without a sync manager. The window has to notice
        // this before it locks its button, or the button would stay on "Checking...".
        ContactsWindow without_sync(&manager, UserLookup());
        without_sync.email_field()->setText("bob@example.com");
        QTest::mouseClick(without_sync.add_button(), Qt::LeftButton);
        QCOMPARE(prompts.asked.size(), 2);
        QCOMPARE(prompts.asked[0].title, QString("Input Required"));
        QCOMPARE(prompts.asked[0].text, QString("Please enter an email address."));
        QCOMPARE(prompts.asked[1].title, QString("System Error"));
        QCOMPARE(prompts.asked[1].text, QString("SyncManager is not initialized."));
        QCOMPARE(without_sync.add_button()->text(), QString("Add"));
        QVERIFY(without_sync.add_button()->isEnabled());
    }

    void failures_are_not_reported_as_not_found_data() {
        QTest::addColumn<bool>("expired_session");
        QTest::addColumn<QString>("text");
        QTest::newRow("expired session") << true << "An error occurred: Invalid or expired session";
        QTest::newRow("service down") << false << "An error occurred: Connection error - check URL";
    }
    // The service answers with an error or not at all. Neither says anything about whether the
    // user exists, so the box must be an error with the reason and not "Not Found".
    void failures_are_not_reported_as_not_found() {
        QFETCH(bool, expired_session);
        QFETCH(QString, text);
        if (expired_session) {
            use_sync_service(QString("http://127.0.0.1:%1").arg(server.port()));
            set_current_session_token("no-such-session");
        } else {
            // Listening for a moment yields a port that was free. Once closed, nothing accepts
            // connections there, so the request fails quickly instead of timing out.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            const quint16 port = closed.serverPort();
            closed.close();
            use_sync_service(QString("http://127.0.0.1:%1").arg(port));
        }
        QTemporaryDir dir;
        ContactsManager manager({{"id", alice}}, dir.path());
        ContactsWindow window(&manager, real_lookup());
        ScriptedPrompts prompts;
        add_through(window, prompts, "bob@example.com");
        QCOMPARE(prompts.asked.last().kind, QString("critical"));
        QCOMPARE(prompts.asked.last().title, QString("Error"));
        QCOMPARE(prompts.asked.last().text, text);
        QVERIFY(manager.get_contacts().empty());
        // The token is shared by the whole process, so alice's is put back for the tests that
        // follow.
        set_current_session_token(QString::fromLatin1(alice_token));
    }

    void window_closed_mid_request_is_safe() {
        ScriptedHttpServer script([this](const ScriptedHttpServer::Request&) {
            ScriptedHttpServer::Reply reply;
            reply.body = QString(R"({"success": true, "user": {"id": %1, "email":
                                 "bob@example.com", "nombre": "Bob"}})")
                             .arg(bob)
                             .toUtf8();
            // Holds the answer back long enough for the window to be closed between the request
            // and the reply.
            reply.delay_ms = 400;
            return reply;
        });
        use_sync_service(script.base_url());
        QTemporaryDir dir;
        ContactsManager manager({{"id", alice}}, dir.path());
        ScriptedPrompts prompts;
        auto* window = new ContactsWindow(&manager, real_lookup());
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        window->email_field()->setText("bob@example.com");
        QTest::mouseClick(window->add_button(), Qt::LeftButton);
        // Closing earlier could fall into the pause before the request, and then no reply would be
        // on its way.
        QTRY_COMPARE(script.requests.size(), 1);
        QTest::mouseClick(window->close_button(), Qt::LeftButton);
        QPointer<ContactsWindow> gone(window);
        // With WA_DeleteOnClose the window is deleted through the event loop, so the pointer turns
        // null a little after the click.
        QTRY_VERIFY(!gone);
        // Longer than the 400 ms of delay, so the reply has had time to arrive with no window to
        // receive it. It must then neither show a box nor add the contact.
        QTest::qWait(700);
        QVERIFY(prompts.asked.isEmpty());
        QVERIFY(manager.get_contacts().empty());
    }

    void removing_asks_first() {
        QTemporaryDir dir;
        ContactsManager manager({{"id", 1}}, dir.path());
        manager.add_contact(parsed(R"({"id": 3, "email": "bea@example.com", "nombre": "Bea"})"));
        manager.add_contact(parsed(R"({"id": 4, "email": "cy@example.com"})"));
        ContactsWindow window(&manager, real_lookup());
        // A contact without a name is shown as "Unknown", while the file keeps the empty string.
        QCOMPARE(entries(window.list()),
                 QStringList({"👤 Bea\n    bea@example.com", "👤 Unknown\n    cy@example.com"}));
        ScriptedPrompts prompts;
        QTest::mouseClick(window.remove_button(), Qt::LeftButton);
        QVERIFY(prompts.asked.isEmpty()); // nothing selected

        window.list()->setCurrentRow(0);
        // The next question is answered with no, and both contacts must still be there afterwards.
        prompts.question_answers = {false};
        QTest::mouseClick(window.remove_button(), Qt::LeftButton);
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].title, QString("Remove Contact"));
        QCOMPARE(prompts.asked[0].text,
                 QString("Are you sure you want to remove this contact?\n\nBea"));
        QCOMPARE(manager.get_contacts().size(), 2u);

        // The row is chosen again, so the second attempt does not depend on the selection
        // surviving the first.
        window.list()->setCurrentRow(0);
        prompts.question_answers = {true};
        QTest::mouseClick(window.remove_button(), Qt::LeftButton);
        QCOMPARE(entries(window.list()), QStringList{"👤 Unknown\n    cy@example.com"});
        // The list on screen and the file must agree after the removal.
        QCOMPARE(read_json_file(manager.file_path())["contacts"].size(), 1u);
    }
};

QTEST_MAIN(TestContacts)
#include "test_contacts.moc"
