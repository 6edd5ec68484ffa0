// The share dialog and the sharing center, opened from a widget as the user does, against a
// real quorvel-server and against a scripted one (what is sent, odd answers).
#include "fake_host.h"
#include "net/contacts_manager.h"
#include "net/share_dialog.h"
#include "net/sharing_center.h"
#include "platform/secrets.h"
#include "scripted_http_server.h"
#include "scripted_prompts.h"
#include "server_harness.h"
#include "test_env.h"
#include "widgets/todo/todo_widget.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QUrlQuery>
#include <QtTest>

namespace {

// A controller stand-in with a signed-in user and a contacts manager.
class ShareHost : public FakeHost {
public:
    // An id is enough for the dialogs to open, so the tests set just {"id": n}. It must be set
    // before the widget's menu entry is triggered.
    QVariantMap user;
    // Not owned. The tests declare the manager before the host, so it outlives both the host and
    // the widget using it. While null, contacts() answers with an empty array.
    ContactsManager* manager = nullptr;
    // Counts calls instead of opening a window, so a test can tell that the dialog's manage button
    // reached the host.
    int contacts_windows_shown = 0;
    QVariantMap user_record() const override { return user; }
    ContactsManager* contacts_manager() const override { return manager; }
    Record contacts() const override { return manager ? manager->get_contacts() : Record::array(); }
    void show_contacts_window() override { ++contacts_windows_shown; }
};

// Includes the placeholder entry at index 0, so contacts start at index 1 in the result.
QStringList items_of(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

QStringList entries(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Dereferences the item of each column without a check, so r must be an existing row whose cells
// all hold an item, blank ones included.
QStringList row(QTableWidget* table, int r) {
    QStringList out;
    for (int c = 0; c < table->columnCount(); ++c)
        out << table->item(r, c)->text();
    return out;
}

// Depth-first search through the submenus for an exact text match, trailing dots included. The
// first hit wins, and nullptr means no match. The action belongs to the menu, so the menu must
// still be alive when the caller triggers it.
QAction* find_action(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu())
            if (QAction* inner = find_action(action->menu(), text))
                return inner;
    }
    return nullptr;
}

// The form fields of a scripted request.
QMap<QString, QString> form_of(const ScriptedHttpServer::Request& request) {
    // The body is split at '&' and '=' before decoding, so separators inside values survive:
    // title=A%20%2B%20B%20%26%20C is one pair and decodes to "A + B & C". A repeated name keeps
    // its last value.
    QMap<QString, QString> out;
    QString body = QString::fromUtf8(request.body);
    for (const QString& pair : body.split('&')) {
        // Cuts at the first '=' only, so a later one stays in the value. Without any '=', eq is -1
        // and the whole pair becomes both name and value.
        const int eq = pair.indexOf('=');
        out.insert(QUrl::fromPercentEncoding(pair.left(eq).toUtf8()),
                   QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8()));
    }
    return out;
}

// The status is left at the default of Reply. A delay_ms above zero holds the answer back, which
// gives a test time to close a dialog while its request is pending.
ScriptedHttpServer::Reply answer(const QByteArray& body, int delay_ms = 0) {
    ScriptedHttpServer::Reply reply;
    reply.body = body;
    reply.delay_ms = delay_ms;
    return reply;
}

} // namespace

class TestSharingDialogs : public QObject {
    Q_OBJECT
    TestEnvironment env;
    // One server process serves the whole class, and shares made by one test stay listed for the
    // later ones. Tests therefore look for their own titles or receivers instead of expecting
    // exact totals.
    ServerProcess server;
    qint64 alice = 0;
    qint64 bob = 0;
    QByteArray alice_token;
    QTemporaryDir contacts_dir;

    // The variable belongs to the process and keeps its value after a test ends, so a test that
    // sends requests has to call this before its dialog does so.
    void use_sync_service(const QString& base) { qputenv("QUORVEL_SYNC_URL", base.toUtf8()); }
    // Needs initTestCase to have run: the port and Alice's token come from there. Both the address
    // and the token are set again because scripted tests replace them.
    void use_real_server() {
        use_sync_service(QString("http://127.0.0.1:%1").arg(server.port()));
        set_current_session_token(QString::fromLatin1(alice_token));
    }

    // Alice's own share, made directly on the service.
    qint64 share_directly(const QString& to, const QString& title, const QString& permission) {
        const Reply reply = server.post_form({{"action", "share_widget"},
                                              {"sender_id", QString::number(alice)},
                                              {"receiver_email", to},
                                              {"widget_type", "postit"},
                                              {"title", title},
                                              {"content", "<p>x</p>"},
                                              {"widget_data", "{\"title\": \"x\"}"},
                                              {"permission", permission}},
                                             alice_token);
        return reply.json.value("share_id").toInteger(-1);
    }

    // Asks the service itself, not the dialogs, so a test can confirm what was really stored. A
    // reply without items yields an empty array.
    QJsonArray outbound() {
        const Reply reply = server.post_form(
            {{"action", "get_outbound_shares"}, {"user_id", QString::number(alice)}}, alice_token);
        return reply.json.value("items").toArray();
    }

    // Opens the share dialog from the widget's menu, as the user does.
    static ShareDialog* open_from_menu(BaseWidget& widget) {
        // The menu is destroyed when this function returns. The dialog is unaffected because it is
        // a child of the widget, which is also how it is found below.
        std::unique_ptr<QMenu> menu(widget.build_enhanced_menu());
        QAction* share = find_action(menu.get(), "Share this Widget...");
        if (!share)
            return nullptr;
        // trigger() runs the handler before it returns, so the dialog must already exist on the
        // next line. This works only while the dialog is opened without blocking in its own event
        // loop.
        share->trigger();
        return widget.findChild<ShareDialog*>();
    }

private slots:
    void initTestCase() {
        // The ids returned here are used as sender, user and contact ids throughout, so the
        // accounts have to exist before any test runs.
        alice = server.add_user("alice@example.com", "Alice", "alice-password-1");
        bob = server.add_user("bob@example.com", "Bob Ñandú", "bob-password-1");
        // Two accounts share the name Sam and differ in the address. Grouping by name alone would
        // merge them, which center_groups_by_receiver would notice.
        QVERIFY(server.add_user("sam1@example.com", "Sam", "sam-password-1") > 0);
        QVERIFY(server.add_user("sam2@example.com", "Sam", "sam-password-2") > 0);
        QVERIFY(server.start());
        // Login goes through the running service, so it has to follow start().
        alice_token = server.login("alice@example.com", "alice-password-1");
        QVERIFY(!alice_token.isEmpty());
    }

    void refused_without_a_signed_in_user() {
        FakeHost host; // nobody signed in
        TodoWidget widget({}, "List", std::nullopt, std::nullopt, &host);
        ScriptedPrompts prompts;
        // Both entry points are called directly, and each must ask exactly one thing and return
        // without creating a dialog.
        widget.open_share_dialog();
        widget.open_sharing_center();
        QCOMPARE(prompts.asked.size(), 2);
        QCOMPARE(prompts.asked[0].title, QString("Login Required"));
        QCOMPARE(prompts.asked[0].text, QString("You must be logged in to share widgets."));
        QCOMPARE(prompts.asked[1].title, QString("Login Required"));
        QCOMPARE(prompts.asked[1].text, QString("You must be logged in to manage sharing."));
        QVERIFY(!widget.findChild<QDialog*>());
    }

    void dialog_without_contacts() {
        // Each test gives its manager a subfolder of its own, so that contacts added elsewhere do
        // not turn up here. This one stays empty.
        ContactsManager manager({{"id", alice}}, contacts_dir.path() + "/none");
        ShareHost host;
        host.user = {{"id", alice}};
        host.manager = &manager;
        // The title holds '&' and markup on purpose: the label shows rich text, so the title must
        // be escaped inside the <b> element or it would change the formatting.
        TodoWidget widget("t1", "Groceries & <i>more</i>", std::nullopt, std::nullopt, &host);
        ShareDialog* dialog = open_from_menu(widget);
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
        QCOMPARE(dialog->windowTitle(), QString("Share Widget"));
        // Equal minimum and maximum sizes mean that the dialog cannot be resized.
        QCOMPARE(dialog->minimumSize(), QSize(400, 350));
        QCOMPARE(dialog->maximumSize(), QSize(400, 350));
        QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(dialog->title_label()->text(),
                 QString("Sharing: <b>Groceries &amp; &lt;i&gt;more&lt;/i&gt;</b>"));
        QCOMPARE(items_of(dialog->contact_box()), QStringList{"-- Select a contact --"});
        QCOMPARE(items_of(dialog->permission_box()), QStringList({"View Only", "Edit"}));
        QCOMPARE(dialog->status_label()->text(),
                 QString("No contacts found. Please add one first."));
        QVERIFY(dialog->status_label()->styleSheet().contains("#d97706"));
        QVERIFY(!dialog->share_button()->isEnabled());
        // The click is forwarded to show_contacts_window() of the host, which counts it.
        QTest::mouseClick(dialog->manage_button(), Qt::LeftButton);
        QCOMPARE(host.contacts_windows_shown, 1);
        dialog->close();
    }

    void contact_added_while_open_is_listed() {
        ContactsManager manager({{"id", alice}}, contacts_dir.path() + "/added");
        ShareHost host;
        host.user = {{"id", alice}};
        host.manager = &manager;
        TodoWidget widget("t2", "List", std::nullopt, std::nullopt, &host);
        ShareDialog* dialog = open_from_menu(widget);
        QVERIFY(dialog);
        // The contact is added behind the dialog's back, and the box is read on the next line
        // without running the event loop. The dialog must therefore refresh during add_contact,
        // not later.
        manager.add_contact(Record{{"id", bob}, {"email", "bob@example.com"}, {"nombre", "Bob"}});
        QCOMPARE(items_of(dialog->contact_box()),
                 QStringList({"-- Select a contact --", "Bob (bob@example.com)"}));
        QCOMPARE(dialog->status_label()->text(), QString("Ready to share."));
        // Having contacts is not enough: the placeholder is still selected, so there is no
        // receiver yet.
        QVERIFY(!dialog->share_button()->isEnabled());
        dialog->contact_box()->setCurrentIndex(1);
        QVERIFY(dialog->share_button()->isEnabled());
        QCOMPARE(dialog->status_label()->text(), QString("Selected: Bob"));
        // A later change of the list goes back to the first entry.
        manager.add_contact(Record{{"id", 99}, {"email", "cy@example.com"}, {"nombre", "Cy"}});
        QCOMPARE(dialog->contact_box()->currentIndex(), 0);
        QVERIFY(!dialog->share_button()->isEnabled());
        dialog->close();
    }

    void refusals_inside_the_dialog() {
        ScriptedPrompts prompts;
        // Neither a widget, a manager nor a host stands behind this dialog, so both of its
        // buttons' actions have to refuse with a message instead of using a null pointer.
        ShareDialog no_context(nullptr, Record{{"title", "T"}}, "5", nullptr);
        QCOMPARE(no_context.title_label()->text(), QString("Sharing: <b>T</b>"));
        QTest::mouseClick(no_context.manage_button(), Qt::LeftButton);
        // Called directly because a click on a disabled button does nothing, and the check inside
        // share_now() would not be reached.
        no_context.share_now();
        QCOMPARE(prompts.asked.size(), 2);
        QCOMPARE(prompts.asked[0].title, QString("Error"));
        QCOMPARE(prompts.asked[0].text, QString("Cannot open Contacts Manager from this context."));
        QCOMPARE(prompts.asked[1].title, QString("Error"));
        QCOMPARE(prompts.asked[1].text, QString("Contact not selected or session invalid."));

        ContactsManager manager({{"id", 1}}, contacts_dir.path() + "/refusals");
        manager.add_contact(Record{{"id", 2}, {"email", "b@example.com"}, {"nombre", "B"}});
        // The opposite case: a contact can be chosen but the user id is empty. The same message
        // appears, and an empty record falls back to "Untitled Widget".
        ShareDialog no_session(nullptr, Record::object(), QString(), &manager);
        QCOMPARE(no_session.title_label()->text(), QString("Sharing: <b>Untitled Widget</b>"));
        no_session.contact_box()->setCurrentIndex(1);
        QTest::mouseClick(no_session.share_button(), Qt::LeftButton);
        QCOMPARE(prompts.asked.size(), 3);
        QCOMPARE(prompts.asked[2].text, QString("Contact not selected or session invalid."));
    }

    void sharing_for_real_data() {
        // The index is the position in the permission box, where 0 reads "View Only" and 1 reads
        // "Edit"; the second column is the word the service must store for it.
        QTest::addColumn<int>("permission_index");
        QTest::addColumn<QString>("permission");
        QTest::newRow("view") << 0 << "view";
        QTest::newRow("edit") << 1 << "edit";
    }
    void sharing_for_real() {
        QFETCH(int, permission_index);
        QFETCH(QString, permission);
        use_real_server();
        ContactsManager manager({{"id", alice}}, contacts_dir.path() + "/real-" + permission);
        // The first member of the result reports success. It is checked here so that a refused
        // contact does not surface later as a puzzling selection failure.
        QVERIFY(manager
                    .add_contact(
                        Record{{"id", bob}, {"email", "bob@example.com"}, {"nombre", "Bob Ñandú"}})
                    .first);
        ShareHost host;
        host.user = {{"id", alice}};
        host.manager = &manager;
        // The permission makes the title unique per row, for example "Plans + view", so the search
        // in the outbound list cannot pick up the share of the other row. The '+' also has to
        // survive the trip to the service.
        TodoWidget widget("t-" + permission, "Plans + " + permission, std::nullopt, std::nullopt,
                          &host);
        ScriptedPrompts prompts;
        // A QPointer turns null once the dialog is destroyed, which lets the test wait for its
        // deletion without touching a dangling pointer.
        QPointer<ShareDialog> dialog = open_from_menu(widget);
        QVERIFY(dialog);
        dialog->contact_box()->setCurrentIndex(1);
        dialog->permission_box()->setCurrentIndex(permission_index);
        QTest::mouseClick(dialog->share_button(), Qt::LeftButton);
        // Checked before the event loop runs again, so the answer cannot have been handled yet.
        // The disabled button keeps a second click from sending the share twice.
        QCOMPARE(dialog->share_button()->text(), QString("Sharing..."));
        QVERIFY(!dialog->share_button()->isEnabled());
        // The longer timeout leaves room for the round trip to the real server process.
        QTRY_COMPARE_WITH_TIMEOUT(prompts.asked.size(), 1, 15000);
        QCOMPARE(prompts.asked[0].kind, QString("information"));
        QCOMPARE(prompts.asked[0].title, QString("Success"));
        QCOMPARE(prompts.asked[0].text, QString("Widget shared with Bob Ñandú!"));
        QTRY_VERIFY(!dialog); // accepted and gone

        // The service holds the share; the widget lists it once and has saved.
        QJsonObject share;
        // If no title matches, share stays an empty object and the permission comparison below
        // fails.
        for (const QJsonValue& item : outbound())
            if (item.toObject().value("title").toString() == "Plans + " + permission)
                share = item.toObject();
        QCOMPARE(share.value("permission").toString(), permission);
        QCOMPARE(share.value("widget_type").toString(), QString("todo"));
        QCOMPARE(share.value("receiver_email").toString(), QString("bob@example.com"));
        const qint64 id = share.value("id").toInteger();
        // The dump shows the list's exact form: one id, as a number without quotes.
        QCOMPARE(rec::q(widget.sync_shares.dump()), QString("[%1]").arg(id));
        // Has to come before last(), which must not be called on an empty list.
        QVERIFY(!host.updates.isEmpty());
        QCOMPARE(rec::q(host.updates.last().second["sync_shares"].dump()), QString("[%1]").arg(id));
        // Asks whether the badge would be visible if the widget were, so the check does not depend
        // on the widget being on screen.
        QVERIFY(widget.share_badge()->isVisibleTo(&widget));
    }

    void share_answers_data() {
        // Each row pairs a server answer with the widget's share list before and after it. For "id
        // as text", [7] and the answer "42" give [7,42]: the id is converted to a number and
        // appended.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shares_before");
        QTest::addColumn<QString>("shares_after");
        QTest::newRow("new id") << QByteArray(R"({"success": true, "share_id": 41})") << "[]"
                                << "[41]";
        QTest::newRow("id as text") << QByteArray(R"({"success": true, "share_id": "42"})") << "[7]"
                                    << "[7,42]";
        QTest::newRow("already there")
            << QByteArray(R"({"success": true, "share_id": 41})") << R"([41])"
            << "[41]";
        // Kept once, as an integer like every stored share id.
        QTest::newRow("already there as text")
            << QByteArray(R"({"success": true, "share_id": 41})") << R"(["41"])"
            << "[41]";
        // A success without a usable id is still reported as a success to the user, but the list
        // stays as it was. The next row does the same with the text "x1".
        QTest::newRow("no share id") << QByteArray(R"({"success": true})") << "[3]"
                                     << "[3]";
        QTest::newRow("not a number")
            << QByteArray(R"({"success": true, "share_id": "x1"})") << "[]"
            << "[]";
    }
    void share_answers() {
        QFETCH(QByteArray, body);
        QFETCH(QString, shares_before);
        QFETCH(QString, shares_after);
        ScriptedHttpServer script(
            [body](const ScriptedHttpServer::Request&) { return answer(body); });
        use_sync_service(script.base_url());
        set_current_session_token("token-1");
        ContactsManager manager({{"id", 5}}, contacts_dir.path() + "/answers");
        // The '+' in the address must be sent percent-encoded, since a form decoder may turn a
        // bare one into a blank.
        manager.add_contact(Record{{"id", 6}, {"email", "r+1@example.com"}, {"nombre", "R"}});
        ShareHost host;
        host.user = {{"id", 5}};
        host.manager = &manager;
        TodoWidget widget("t9", "A + B & C", std::nullopt, std::nullopt, &host);
        // Set before the dialog opens, so the comparison after the answer shows how the new id was
        // merged into an existing list.
        widget.sync_shares = Record::parse(shares_before.toStdString());
        ScriptedPrompts prompts;
        QPointer<ShareDialog> dialog = open_from_menu(widget);
        QVERIFY(dialog);
        dialog->contact_box()->setCurrentIndex(1);
        QTest::mouseClick(dialog->share_button(), Qt::LeftButton);
        QTRY_COMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].title, QString("Success"));
        QCOMPARE(prompts.asked[0].text, QString("Widget shared with R!"));
        QTRY_VERIFY(!dialog);
        QCOMPARE(rec::q(widget.sync_shares.dump()), shares_after);

        // Checked before requests[0] is used, and it also proves that one click sends one request.
        QCOMPARE(script.requests.size(), 1);
        QCOMPARE(script.requests[0].headers.value("authorization"), QByteArray("Bearer token-1"));
        QVERIFY(!script.requests[0].body.contains('+')); // a '+' would read as a blank
        const auto form = form_of(script.requests[0]);
        QCOMPARE(form.value("action"), QString("share_widget"));
        QCOMPARE(form.value("sender_id"), QString("5"));
        QCOMPARE(form.value("receiver_email"), QString("r+1@example.com"));
        QCOMPARE(form.value("widget_type"), QString("todo"));
        QCOMPARE(form.value("title"), QString("A + B & C"));
        QCOMPARE(form.value("content"), QString(""));
        QCOMPARE(form.value("permission"), QString("view"));
        // The widget data is JSON packed into a single form field, so it is parsed again after the
        // form decoding.
        Record sent;
        QVERIFY(rec::parse(form.value("widget_data").toUtf8(), sent));
        QCOMPARE(rec::str(sent, "widget_id"), QString("t9"));
        QCOMPARE(rec::str(sent, "title"), QString("A + B & C"));
    }

    void share_failures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // The server's error text contains markup. The message must show it literally, which is
        // what the plain_text check in share_failures() verifies.
        QTest::newRow("refused") << 200
                                 << QByteArray(R"({"success": false, "error": "User <b>x</b>"})")
                                 << "Error"
                                 << "Failed to share: User <b>x</b>";
        QTest::newRow("not json") << 200 << QByteArray("<html>oops</html>") << "Connection Error"
                                  << "Server response format error";
        // The body is valid JSON with success false, yet the expected text names the status: an
        // HTTP error takes precedence over the content of the body.
        QTest::newRow("server error")
            << 500 << QByteArray(R"({"success": false})") << "Connection Error"
            << "Internal server error (500)";
    }
    void share_failures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, title);
        QFETCH(QString, text);
        ScriptedHttpServer script([status, body](const ScriptedHttpServer::Request&) {
            return ScriptedHttpServer::Reply{status, body};
        });
        use_sync_service(script.base_url());
        ContactsManager manager({{"id", 5}}, contacts_dir.path() + "/failures");
        manager.add_contact(Record{{"id", 6}, {"email", "r@example.com"}, {"nombre", "R"}});
        // Built on the stack without a widget, so it is still there after the failure and its
        // button can be inspected.
        ShareDialog dialog(nullptr, Record{{"title", "T"}}, "5", &manager);
        ScriptedPrompts prompts;
        dialog.contact_box()->setCurrentIndex(1);
        QTest::mouseClick(dialog.share_button(), Qt::LeftButton);
        QTRY_COMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].kind, QString("critical"));
        QCOMPARE(prompts.asked[0].title, title);
        QCOMPARE(prompts.asked[0].text, text);
        QVERIFY(prompts.boxes[0].plain_text);
        // The button must return from "Sharing..." to its first state, so that the user can try
        // again in the same dialog.
        QCOMPARE(dialog.share_button()->text(), QString("Share Now"));
        QVERIFY(dialog.share_button()->isEnabled());
        // QDialog::Accepted is 1, so 0 shows that a failed share did not accept the dialog.
        QCOMPARE(dialog.result(), 0);
    }

    void share_dialog_closed_mid_request() {
        ScriptedHttpServer script([](const ScriptedHttpServer::Request&) {
            // The late answer is a success. If it were still handled, a prompt would appear and 77
            // would enter the share list, so the two final checks would catch it.
            return answer(R"({"success": true, "share_id": 77})", 400);
        });
        use_sync_service(script.base_url());
        ContactsManager manager({{"id", 5}}, contacts_dir.path() + "/closed");
        manager.add_contact(Record{{"id", 6}, {"email", "r@example.com"}, {"nombre", "R"}});
        ShareHost host;
        host.user = {{"id", 5}};
        host.manager = &manager;
        TodoWidget widget("t10", "List", std::nullopt, std::nullopt, &host);
        ScriptedPrompts prompts;
        QPointer<ShareDialog> dialog = open_from_menu(widget);
        QVERIFY(dialog);
        dialog->contact_box()->setCurrentIndex(1);
        QTest::mouseClick(dialog->share_button(), Qt::LeftButton);
        // Waits until the request has arrived; cancelling earlier might test a dialog that had not
        // sent anything.
        QTRY_COMPARE(script.requests.size(), 1);
        QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        // Outlasts the 400 ms delay, so the answer has had its chance to do harm before the
        // checks.
        QTest::qWait(700);
        QVERIFY(prompts.asked.isEmpty());
        QCOMPARE(rec::q(widget.sync_shares.dump()), QString("[]"));
    }

    // --- the sharing center ---

    void center_groups_by_receiver() {
        use_real_server();
        // Sam's second address is shared with before the first, so an order taken over from
        // creation would not pass for the sorted one expected below.
        const qint64 to_bob = share_directly("bob@example.com", "Note for Bob", "edit");
        const qint64 to_sam2 = share_directly("sam2@example.com", "Second Sam's", "view");
        const qint64 to_sam1 = share_directly("sam1@example.com", "First Sam's", "edit");
        QVERIFY(to_bob > 0 && to_sam1 > 0 && to_sam2 > 0);
        ShareHost host;
        host.user = {{"id", alice}};
        TodoWidget widget("t11", "List", std::nullopt, std::nullopt, &host);
        // Held in a variable because the action found on the next line belongs to this menu.
        std::unique_ptr<QMenu> menu(widget.build_enhanced_menu());
        find_action(menu.get(), "Manage Sharing...")->trigger();
        SharingCenter* center = widget.findChild<SharingCenter*>();
        QVERIFY(center);
        QCOMPARE(center->windowModality(), Qt::ApplicationModal);
        QCOMPARE(center->windowTitle(), QString("Sharing Center - Manage Access"));
        QCOMPARE(center->size(), QSize(800, 500));
        QVERIFY(!center->revoke_button()->isEnabled());
        // The list fills when the answer arrives. A count above zero is awaited, not an exact one,
        // because earlier tests may have left shares for Alice.
        QTRY_VERIFY(center->receiver_list()->count() > 0);
        const QStringList keys = entries(center->receiver_list());
        QVERIFY(keys.contains("Sam (sam1@example.com)"));
        QVERIFY(keys.contains("Sam (sam2@example.com)"));
        QVERIFY(keys.contains("Bob Ñandú (bob@example.com)"));
        // Sorted with QString's own comparison, by character code and not by locale, so the center
        // must order its entries the same way.
        QStringList sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(keys, sorted);

        // keys was copied in list order, so the index found here is also the row in the list
        // widget.
        const int sam2 = keys.indexOf("Sam (sam2@example.com)");
        QTest::mouseClick(
            center->receiver_list()->viewport(), Qt::LeftButton, {},
            center->receiver_list()->visualItemRect(center->receiver_list()->item(sam2)).center());
        // No other test shares with sam2, so one row proves that the first Sam's shares are kept
        // apart.
        QCOMPARE(center->table()->rowCount(), 1);
        const QStringList cells = row(center->table(), 0);
        QCOMPARE(cells.mid(0, 3), QStringList({"postit", "Second Sam's", "VIEW"}));
        // The time is set by the service and cannot be predicted, so only its format is checked.
        QVERIFY(QDateTime::fromString(cells[3], "yyyy-MM-dd HH:mm:ss").isValid());
        // Choosing a receiver enables the button although no table row is selected;
        // center_revokes_after_asking relies on this to reach the "Select Item" message.
        QVERIFY(center->revoke_button()->isEnabled());
        center->close();
    }

    void center_revokes_after_asking() {
        use_real_server();
        const qint64 id = share_directly("sam1@example.com", "To revoke", "view");
        QVERIFY(id > 0);
        SharingCenter center(nullptr, QString::number(alice));
        ScriptedPrompts prompts;
        QTRY_VERIFY(center.receiver_list()->count() > 0);
        // Selecting by code fills the table just as the click in the test above does. No table row
        // is selected yet, so the following click must only bring up a hint.
        center.receiver_list()->setCurrentRow(
            entries(center.receiver_list()).indexOf("Sam (sam1@example.com)"));
        QTest::mouseClick(center.revoke_button(), Qt::LeftButton);
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].title, QString("Select Item"));
        QCOMPARE(prompts.asked[0].text,
                 QString("Please select a widget from the table to revoke access."));

        // The same receiver may hold other shares, so the row is found by its title. The bounds
        // test comes first, which keeps item() from being read past the last row.
        int r = 0;
        while (r < center.table()->rowCount() && center.table()->item(r, 1)->text() != "To revoke")
            ++r;
        QVERIFY(r < center.table()->rowCount());
        center.table()->selectRow(r);
        // The answer has to be queued before the click, because the question is asked and answered
        // while the click is handled.
        prompts.question_answers = {false};
        QTest::mouseClick(center.revoke_button(), Qt::LeftButton);
        QCOMPARE(prompts.asked.size(), 2);
        QCOMPARE(prompts.asked[1].kind, QString("question"));
        QCOMPARE(prompts.asked[1].title, QString("Revoke Access"));
        QCOMPARE(prompts.asked[1].text,
                 QString("Are you sure you want to stop sharing 'To revoke'?"));
        // Gives a wrongly sent request time to produce a message. After a "no", the count must
        // stay at 2.
        QTest::qWait(100);
        QCOMPARE(prompts.asked.size(), 2);

        prompts.question_answers = {true};
        QTest::mouseClick(center.revoke_button(), Qt::LeftButton);
        // Four prompts by now: the hint, the declined question, the accepted question and the
        // success message, which is therefore at index 3.
        QTRY_COMPARE(prompts.asked.size(), 4);
        QCOMPARE(prompts.asked[3].title, QString("Success"));
        QCOMPARE(prompts.asked[3].text, QString("Access revoked."));
        // Reloaded: the lists start over, and the service no longer lists the share.
        QCOMPARE(center.table()->rowCount(), 0);
        QVERIFY(!center.revoke_button()->isEnabled());
        // Waits for the reload to finish before the service is asked.
        QTRY_VERIFY(center.receiver_list()->count() > 0);
        for (const QJsonValue& item : outbound())
            QVERIFY(item.toObject().value("id").toInteger() != id);
    }

    void center_with_nothing_shared() {
        // use_real_server() is not used here because it would set Alice's token. Bob has received
        // shares but made none, so his outbound list is empty.
        use_sync_service(QString("http://127.0.0.1:%1").arg(server.port()));
        set_current_session_token(
            QString::fromLatin1(server.login("bob@example.com", "bob-password-1")));
        SharingCenter center(nullptr, QString::number(bob));
        QTRY_COMPARE(entries(center.receiver_list()), QStringList{"No active shares found."});
        // The notice is an ordinary list entry, so it must not be selectable or it could be taken
        // for a receiver.
        QVERIFY(!(center.receiver_list()->item(0)->flags() & Qt::ItemIsSelectable));
        QVERIFY(!center.revoke_button()->isEnabled());
    }

    void center_without_user_sends_nothing() {
        // The script would answer properly if asked, so the request count of 0 shows that neither
        // the constructor nor the refresh button sent anything.
        ScriptedHttpServer script([](const ScriptedHttpServer::Request&) {
            return answer(R"({"success": true, "items": []})");
        });
        use_sync_service(script.base_url());
        SharingCenter center(nullptr, QString());
        QTest::mouseClick(center.refresh_button(), Qt::LeftButton);
        QTest::qWait(100);
        QCOMPARE(script.requests.size(), 0);
    }

    void center_fills_what_is_missing() {
        // The items arrive unsorted and incomplete: an empty name counts as missing, one id is
        // text, and the second item has no address.
        ScriptedHttpServer script([](const ScriptedHttpServer::Request&) {
            return answer(R"({"success": true, "items": [
                {"id": 1, "receiver_name": "", "receiver_email": "x@example.com"},
                {"id": "2", "receiver_name": "Zed"},
                {"id": 3, "widget_type": "todo", "title": "T", "permission": "edit",
                 "receiver_name": "Ann", "receiver_email": "a@example.com",
                 "created_at": "2026-01-02 03:04:05"}]})");
        });
        use_sync_service(script.base_url());
        SharingCenter center(nullptr, "5");
        // Sorting happens after the gaps are filled, so the first item is placed under "Unknown
        // User", between Ann and Zed.
        QTRY_COMPARE(entries(center.receiver_list()),
                     QStringList({"Ann (a@example.com)", "Unknown User (x@example.com)",
                                  "Zed (Unknown Email)"}));
        QCOMPARE(form_of(script.requests[0]).value("action"), QString("get_outbound_shares"));
        QCOMPARE(form_of(script.requests[0]).value("user_id"), QString("5"));
        // Row 1 is the item with almost nothing set. A missing permission is shown as VIEW, and a
        // missing date as an empty cell, not a missing one.
        center.receiver_list()->setCurrentRow(1);
        QCOMPARE(row(center.table(), 0), QStringList({"unknown", "No Title", "VIEW", ""}));
        center.receiver_list()->setCurrentRow(0);
        QCOMPARE(row(center.table(), 0), QStringList({"todo", "T", "EDIT", "2026-01-02 03:04:05"}));
    }

    void center_failures_data() {
        // An empty revoke_body marks a row in which loading itself fails; otherwise the load
        // succeeds and the revocation fails.
        QTest::addColumn<QByteArray>("load_body");
        QTest::addColumn<QByteArray>("revoke_body");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QByteArray one =
            R"({"success": true, "items": [{"id": 8, "title": "T", "receiver_name": "A"}]})";
        // A refusal by the server while loading is a warning, whereas an unreadable answer is
        // critical. Failed revocations are critical in both rows.
        QTest::newRow("load refused")
            << QByteArray(R"({"success": false, "error": "No."})") << QByteArray() << "warning"
            << "Server Error"
            << "Server reported error: No.";
        QTest::newRow("load not json") << QByteArray("nope") << QByteArray() << "critical"
                                       << "Connection Error"
                                       << "Server response format error";
        QTest::newRow("revoke refused")
            << one << QByteArray(R"({"success": false, "error": "Share not found"})") << "critical"
            << "Error"
            << "Failed to revoke: Share not found";
        QTest::newRow("revoke not json") << one << QByteArray("<p>") << "critical"
                                         << "Error"
                                         << "Server response format error";
    }
    void center_failures() {
        QFETCH(QByteArray, load_body);
        QFETCH(QByteArray, revoke_body);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // Picks the answer by the start of the body, so it depends on action being the first field
        // of the form.
        ScriptedHttpServer script([&](const ScriptedHttpServer::Request& request) {
            return answer(request.body.startsWith("action=revoke_share") ? revoke_body : load_body);
        });
        use_sync_service(script.base_url());
        // Must exist before the center, whose constructor starts loading and may soon raise a
        // message.
        ScriptedPrompts prompts;
        SharingCenter center(nullptr, "5");
        QTRY_COMPARE(script.requests.size(), 1);
        if (!revoke_body.isEmpty()) {
            QTRY_COMPARE(center.receiver_list()->count(), 1);
            center.receiver_list()->setCurrentRow(0);
            // Without a selected row, the click would bring up the "Select Item" hint and no
            // request would be sent.
            center.table()->selectRow(0);
            prompts.question_answers = {true};
            QTest::mouseClick(center.revoke_button(), Qt::LeftButton);
            QTRY_COMPARE(script.requests.size(), 2);
            QCOMPARE(form_of(script.requests[1]).value("share_id"), QString("8"));
            QCOMPARE(form_of(script.requests[1]).value("user_id"), QString("5"));
        }
        // A failed load gives one message. A failed revocation gives two, the question and then
        // the error, so the last one is compared in both cases.
        QTRY_COMPARE(prompts.asked.size(), revoke_body.isEmpty() ? 1 : 2);
        QCOMPARE(prompts.asked.last().kind, kind);
        QCOMPARE(prompts.asked.last().title, title);
        QCOMPARE(prompts.asked.last().text, text);
        QVERIFY(prompts.boxes.last().plain_text);
    }

    void center_closed_mid_request() {
        ScriptedHttpServer script([](const ScriptedHttpServer::Request&) {
            return answer(R"({"success": false, "error": "late"})", 400);
        });
        use_sync_service(script.base_url());
        ScriptedPrompts prompts;
        // Allocated on the heap because WA_DeleteOnClose deletes the object on close. Without that
        // attribute close() would just hide it, and the wait for a null pointer would fail.
        QPointer<SharingCenter> center = new SharingCenter(nullptr, "5");
        center->setAttribute(Qt::WA_DeleteOnClose);
        center->show();
        QTRY_COMPARE(script.requests.size(), 1);
        center->close();
        QTRY_VERIFY(!center);
        // Longer than the 400 ms delay, so the late error has arrived by then and would have shown
        // a message if it were still handled.
        QTest::qWait(700);
        QVERIFY(prompts.asked.isEmpty());
    }
};

QTEST_MAIN(TestSharingDialogs)
#include "test_sharing_dialogs.moc"
