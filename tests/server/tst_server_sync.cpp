// The sync service: shares between users, who may touch them, and the rules the polling
// client relies on, run against a real quorvel-server process.
#include "server_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QUrlQuery>
#include <QtTest>
#include <functional>

namespace {

// A user made for one test together with the session that acts for it. The token stays empty when
// the user could not be added or logged in, so a test that needs a working session can check that
// first.
struct Account {
    qint64 id = 0;
    QByteArray token;
    QString email;
    QString user_id() const { return QString::number(id); }
};

// Older than every share made here, so a poll from this time lists all that the user may see, with
// content. It has the same text form as the other well-formed times sent as last_sync.
const QString old_sync = "2000-01-01 00:00:00";

// The widget travels as JSON text inside one form field. QJsonObject keeps its keys sorted, so
// equal objects give equal text, which lets the round trip test compare widget_data as a plain
// string.
QString record(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Keeps the order and any repeats of the answer, so comparing with a list also checks that shares
// come sorted as expected and once each. An answer without items gives an empty list too; a test
// that must tell a quiet poll from a refused one has to check success() as well.
QList<qint64> ids_of(const Reply& poll) {
    QList<qint64> ids;
    for (const QJsonValue& item : poll.json.value("items").toArray())
        ids << item.toObject().value("id").toInteger();
    return ids;
}

// An unlisted share gives an empty object, whose fields read as empty strings or 0. A comparison
// with an expected status or content therefore fails on a missing share without a separate check.
QJsonObject item_of(const Reply& poll, qint64 share_id) {
    for (const QJsonValue& item : poll.json.value("items").toArray())
        if (item.toObject().value("id").toInteger() == share_id)
            return item.toObject();
    return {};
}

} // namespace

// All tests talk to one server process and one database, and nothing is cleared between them. They
// stay apart because each makes its own accounts, and a poll lists only shares of the user who
// asks. The typical path is make_account(), share(), an answer through call(), then poll() from
// old_sync for the whole state or from an earlier server_time for the news alone.
class TestServerSync : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void share_goes_from_pending_to_accepted();
    void share_goes_from_pending_to_rejected();
    void share_widget_refusals_data();
    void share_widget_refusals();
    void calls_need_a_valid_token_data();
    void calls_need_a_valid_token();
    void another_users_id_is_refused_data();
    void another_users_id_is_refused();
    void share_of_others_is_not_found_data();
    void share_of_others_is_not_found();
    void view_only_receiver_cannot_edit();
    void updated_at_changes_only_on_real_change();
    void non_empty_items_are_complete();
    void revoked_shares_are_listed_since_last_sync();
    void poll_leaves_out_content_of_unchanged_shares();
    void server_time_never_goes_backwards();
    void search_user_finds_by_address();
    void quotes_and_sql_words_round_trip_data();
    void quotes_and_sql_words_round_trip();
    void malformed_requests_data();
    void malformed_requests();
    void two_servers_share_one_database();
    void polls_during_concurrent_edits_miss_nothing();
    void concurrent_edits_of_one_share_end_on_the_highest_stamp();
    void edits_racing_a_revoke_never_overtake_it();

private:
    Account make_account(const QString& name);
    qint64 share(const Account& from, const Account& to, const QString& permission,
                 const QString& title = "Note");
    Reply poll(const Account& who, const QString& last_sync);
    Reply call(const Account& who, const QString& action, Form fields);
    // Sends every call at once over several connections; the answers in the order of calls.
    QList<QJsonObject> call_all(const QList<QPair<Account, Form>>& calls);

    // Started once in initTestCase() and used by every test after it, so its clock and its tables
    // carry over from one test to the next.
    ServerProcess server_;
    int accounts_ = 0;
};

// Returns a value, so it cannot use QVERIFY, which leaves with a bare return. A failure shows as
// an id that is not positive or as an empty token, and callers find out from those or from the
// first refused call.
Account TestServerSync::make_account(const QString& name) {
    Account account;
    account.email = QString("%1%2@example.com").arg(name).arg(++accounts_);
    account.id = server_.add_user(account.email, name, "sync-password-1");
    if (account.id > 0)
        account.token = server_.login(account.email, "sync-password-1");
    return account;
}

// Offers a small post-it and returns the id of the share, or -1 when the answer has none. The
// share is still pending afterwards: a test that needs it active must let the receiver accept it
// through respond_to_share.
qint64 TestServerSync::share(const Account& from, const Account& to, const QString& permission,
                             const QString& title) {
    // Title and content are sent twice, inside the widget's JSON and as fields of their own. Tests
    // that look for an untouched share rely on this exact content, "<p>hello</p>".
    const QJsonObject widget{{"title", title}, {"content", "<p>hello</p>"}, {"id", "w-1"}};
    const Reply reply = server_.post_form({{"action", "share_widget"},
                                           {"sender_id", from.user_id()},
                                           {"receiver_email", to.email},
                                           {"widget_type", "postit"},
                                           {"title", title},
                                           {"content", "<p>hello</p>"},
                                           {"widget_data", record(widget)},
                                           {"permission", permission}},
                                          from.token);
    // A warning does not fail the test; it only puts the server's answer in the log, next to the
    // check on the id that fails later in the caller.
    if (!reply.success())
        qWarning("share failed: %s", reply.body.constData());
    return reply.json.value("share_id").toInteger(-1);
}

// Sends last_sync just as given, so a test can also pass text that is no time at all. To follow
// the news as the client does, pass the server_time of the previous answer.
Reply TestServerSync::poll(const Account& who, const QString& last_sync) {
    return server_.post_form(
        {{"action", "check_all_updates"}, {"user_id", who.user_id()}, {"last_sync", last_sync}},
        who.token);
}

// The form is taken by value, so putting the action in front leaves the caller's form as it was.
// Tests that reuse a form, or change a field of it by index, depend on that.
Reply TestServerSync::call(const Account& who, const QString& action, Form fields) {
    fields.prepend({"action", action});
    return server_.post_form(fields, who.token);
}

QList<QJsonObject> TestServerSync::call_all(const QList<QPair<Account, Form>>& calls) {
    // One manager opens at most six connections to a host: a few of them make the calls race.
    std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
    // Calls are dealt out in turn: of 60 calls each manager gets 15. With six connections apiece,
    // up to 24 can be under way together.
    for (int i = 0; i < 4; ++i)
        managers.push_back(std::make_unique<QNetworkAccessManager>());
    // Sized before anything is sent, so each handler fills its own slot whichever answer comes
    // first. A call that gets no answer in time leaves an empty object there, and its success
    // reads as false.
    QList<QJsonObject> answers(calls.size());
    int waiting = int(calls.size());
    QEventLoop loop;
    for (int i = 0; i < calls.size(); ++i) {
        QNetworkRequest request(
            QUrl(QString("http://127.0.0.1:%1/api.sync.php").arg(server_.port())));
        request.setRawHeader("Authorization", "Bearer " + calls[i].first.token);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        QByteArrayList form;
        // Names and values are encoded one by one, before they are joined. A '&' or '=' inside a
        // value would otherwise split the field, and a '+' would arrive as a space.
        for (const auto& [key, value] : calls[i].second)
            form << QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
        QNetworkReply* reply = managers[size_t(i) % managers.size()]->post(request, form.join('&'));
        // The reply and the index differ for each call, so they are captured by value; the
        // answers, the counter and the loop are shared and captured by reference. The handlers run
        // once the loop below is executing, when all calls have been posted.
        QObject::connect(reply, &QNetworkReply::finished, [&, reply, i] {
            reply->deleteLater();
            answers[i] = QJsonDocument::fromJson(reply->readAll()).object();
            if (--waiting == 0)
                loop.quit();
        });
    }
    // Ends the wait after two minutes if some answer does not come. The loop is the receiver, so
    // the timer dies with it when all answers arrive earlier.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    // With an empty list of calls no handler would ever quit the loop, and the test would sit out
    // the full two minutes.
    if (waiting > 0)
        loop.exec();
    return answers;
}

// Qt Test runs this slot before the others and skips them all if it fails, so the tests need not
// check again that the server is up.
void TestServerSync::initTestCase() {
    QVERIFY2(!server_.db().isEmpty(), "no database for the tests");
    QVERIFY(server_.start());
}

void TestServerSync::share_goes_from_pending_to_accepted() {
    const Account sam = make_account("Sam");
    const Account rita = make_account("Rita");
    QVERIFY(!sam.token.isEmpty() && !rita.token.isEmpty());
    const qint64 id = share(sam, rita, "edit", "Shopping");
    QVERIFY(id > 0);

    // Offers are already listed while pending: this poll is how the receiver learns of one. The
    // item carries the names of both sides, so the client can show it without a search.
    const Reply offered = poll(rita, old_sync);
    QVERIFY(offered.success());
    QCOMPARE(ids_of(offered), QList<qint64>{id});
    const QJsonObject item = item_of(offered, id);
    QCOMPARE(item.value("status").toString(), QString("pending"));
    QCOMPARE(item.value("sender_id").toInteger(), sam.id);
    QCOMPARE(item.value("receiver_id").toInteger(), rita.id);
    QCOMPARE(item.value("sender_name").toString(), QString("Sam"));
    QCOMPARE(item.value("receiver_name").toString(), QString("Rita"));
    QCOMPARE(item.value("receiver_email").toString(), rita.email);
    QCOMPARE(item.value("widget_type").toString(), QString("postit"));
    QCOMPARE(item.value("title").toString(), QString("Shopping"));
    QCOMPARE(item.value("content").toString(), QString("<p>hello</p>"));
    // The widget data comes back as a string that holds JSON, not as a nested object, so it has to
    // be parsed once more before its title can be read.
    QCOMPARE(QJsonDocument::fromJson(item.value("widget_data").toString().toUtf8())
                 .object()
                 .value("title")
                 .toString(),
             QString("Shopping"));
    QCOMPARE(item.value("permission").toString(), QString("edit"));
    QVERIFY(!item.value("updated_at").toString().isEmpty());
    QVERIFY(!item.value("created_at").toString().isEmpty());
    // An offer is the receiver's invitation; the sender is not asked about its own widget.
    QVERIFY(ids_of(poll(sam, old_sync)).isEmpty());
    // The sender still has a way to see its open offers: outbound shares include pending ones,
    // which its own polls leave out until the receiver has accepted.
    const Reply outbound = call(sam, "get_outbound_shares", {{"user_id", sam.user_id()}});
    QCOMPARE(ids_of(outbound), QList<qint64>{id});

    const Reply accepted = call(
        rita, "respond_to_share",
        {{"user_id", rita.user_id()}, {"share_id", QString::number(id)}, {"status", "accepted"}});
    QVERIFY2(accepted.success(), accepted.body.constData());
    // Acceptance is what brings the share into the sender's polls. From here on both sides get the
    // same share with the same status.
    QCOMPARE(item_of(poll(rita, old_sync), id).value("status").toString(), QString("accepted"));
    QCOMPARE(item_of(poll(sam, old_sync), id).value("status").toString(), QString("accepted"));
    // Answering twice the same way is harmless; changing one's mind afterwards is not allowed.
    QVERIFY(call(rita, "respond_to_share",
                 {{"user_id", rita.user_id()},
                  {"share_id", QString::number(id)},
                  {"status", "accepted"}})
                .success());
    QCOMPARE(call(rita, "respond_to_share",
                  {{"user_id", rita.user_id()},
                   {"share_id", QString::number(id)},
                   {"status", "rejected"}})
                 .success(),
             false);
}

void TestServerSync::share_goes_from_pending_to_rejected() {
    const Account sam = make_account("Sam");
    const Account rita = make_account("Rita");
    const qint64 id = share(sam, rita, "view");
    QVERIFY(id > 0);
    // Taken while the offer is pending, so it lies before the rejection. Polling from this time is
    // how a client that already knew of the offer hears that it has ended.
    const QString before = poll(rita, old_sync).json.value("server_time").toString();
    const Reply rejected = call(
        rita, "respond_to_share",
        {{"user_id", rita.user_id()}, {"share_id", QString::number(id)}, {"status", "rejected"}});
    QVERIFY(rejected.success());
    // The rejected share is listed this once. The server_time of this answer covers the rejection,
    // so the next poll, which starts from it, has nothing to tell.
    const Reply news = poll(rita, before);
    QCOMPARE(item_of(news, id).value("status").toString(), QString("rejected"));
    // Once told, an ended share is no longer listed.
    const Reply later = poll(rita, news.json.value("server_time").toString());
    QVERIFY(ids_of(later).isEmpty());
    QVERIFY(ids_of(call(sam, "get_outbound_shares", {{"user_id", sam.user_id()}})).isEmpty());
    QCOMPARE(call(rita, "respond_to_share",
                  {{"user_id", rita.user_id()},
                   {"share_id", QString::number(id)},
                   {"status", "accepted"}})
                 .success(),
             false);
    QCOMPARE(
        call(rita, "respond_to_share",
             {{"user_id", rita.user_id()}, {"share_id", QString::number(id)}, {"status", "maybe"}})
            .success(),
        false);
}

// Each row names one field and the bad value that replaces the good one in an otherwise valid
// form, so a refusal can be traced to that field. "self" is a marker: the sender's address is not
// known until the test makes the account.
void TestServerSync::share_widget_refusals_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("unknown receiver") << "receiver_email"
                                      << "nobody@example.com";
    QTest::newRow("oneself") << "receiver_email"
                             << "self";
    QTest::newRow("no receiver") << "receiver_email"
                                 << "";
    QTest::newRow("unknown permission") << "permission"
                                        << "admin";
    QTest::newRow("widget data not JSON") << "widget_data"
                                          << "{not json";
    QTest::newRow("widget data not an object") << "widget_data"
                                               << "[1,2]";
    QTest::newRow("no widget type") << "widget_type"
                                    << "";
}

void TestServerSync::share_widget_refusals() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    const Account sam = make_account("Sam");
    const Account rita = make_account("Rita");
    // A map, so that writing the row's field replaces the valid value instead of adding a second
    // field of the same name. It is turned into a form afterwards, in key order rather than in the
    // order written here.
    QMap<QString, QString> fields = {{"sender_id", sam.user_id()},
                                     {"receiver_email", rita.email},
                                     {"widget_type", "todo"},
                                     {"title", "T"},
                                     {"content", ""},
                                     {"widget_data", "{\"title\":\"T\"}"},
                                     {"permission", "edit"}};
    fields[field] = value == "self" ? sam.email : value;
    Form form;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        form.append({it.key(), it.value()});
    const Reply reply = call(sam, "share_widget", form);
    // Refusals are part of the protocol, not HTTP errors: the status stays 200 and the JSON says
    // success false with a message. A client that looked only at the status would take this for a
    // success.
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.success(), false);
    QVERIFY(!reply.error().isEmpty());
    QVERIFY(!reply.json.contains("share_id"));
    // The refusal must also leave nothing behind. In the rows that keep Rita as receiver, a share
    // stored before the check failed would show up here as an invitation.
    QVERIFY(ids_of(poll(rita, old_sync)).isEmpty());
}

void TestServerSync::calls_need_a_valid_token_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("token");
    // Seven actions with two bad tokens each make 14 rows, named like "search_user, no token". An
    // action added to the server gets the same check by adding its name to this list.
    for (const char* action :
         {"check_all_updates", "update_shared_widget", "respond_to_share", "revoke_share",
          "search_user", "share_widget", "get_outbound_shares"}) {
        QTest::addRow("%s, no token", action) << action << QByteArray();
        QTest::addRow("%s, forged token", action)
            << action << QByteArray("Zm9yZ2VkLXRva2VuLWZvcmdlZC10b2tlbi1mb3JnZWQ");
    }
}

void TestServerSync::calls_need_a_valid_token() {
    QFETCH(QString, action);
    QFETCH(QByteArray, token);
    // Made in the first row and kept for the others. That works because every call below must be
    // refused, so the share is as pending in the last row as it was in the first.
    static Account sam = make_account("Sam");
    static Account rita = make_account("Rita");
    static qint64 id = share(sam, rita, "edit");
    // One form with the fields of all the actions; each action picks out what it needs. The ids
    // belong to real accounts and a real share, which leaves the token as the thing to refuse.
    const Reply reply = server_.post_form({{"action", action},
                                           {"user_id", sam.user_id()},
                                           {"sender_id", sam.user_id()},
                                           {"share_id", QString::number(id)},
                                           {"email", rita.email},
                                           {"receiver_email", rita.email},
                                           {"status", "accepted"},
                                           {"widget_type", "postit"},
                                           {"widget_data", "{}"},
                                           {"last_sync", old_sync}},
                                          token);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.success(), false);
    QVERIFY(!reply.error().isEmpty());
    QVERIFY(!reply.json.contains("items"));
    QVERIFY(!reply.json.contains("user"));
    // Read with Rita's own valid token. The refused call asked for "accepted", or for a revoke, so
    // a status other than pending means that it changed the share before looking at the token.
    QCOMPARE(item_of(poll(rita, old_sync), id).value("status").toString(), QString("pending"));
}

// The field that says who is acting is sender_id for share_widget and user_id for the rest.
// search_user is sent without such a field, so it has no row.
void TestServerSync::another_users_id_is_refused_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("id_field");
    QTest::newRow("check_all_updates") << "check_all_updates"
                                       << "user_id";
    QTest::newRow("update_shared_widget") << "update_shared_widget"
                                          << "user_id";
    QTest::newRow("respond_to_share") << "respond_to_share"
                                      << "user_id";
    QTest::newRow("revoke_share") << "revoke_share"
                                  << "user_id";
    QTest::newRow("share_widget") << "share_widget"
                                  << "sender_id";
    QTest::newRow("get_outbound_shares") << "get_outbound_shares"
                                         << "user_id";
}

void TestServerSync::another_users_id_is_refused() {
    QFETCH(QString, action);
    QFETCH(QString, id_field);
    // Fresh accounts for each row, as the last check counts Sam's outbound shares and expects
    // exactly the one made here.
    const Account sam = make_account("Sam");
    const Account rita = make_account("Rita");
    const qint64 id = share(sam, rita, "edit");
    QVERIFY(call(rita, "respond_to_share",
                 {{"user_id", rita.user_id()},
                  {"share_id", QString::number(id)},
                  {"status", "accepted"}})
                .success());
    // Rita's token, Sam's id: whatever the action, it must not act as Sam.
    const Reply reply = call(rita, action,
                             {{id_field, sam.user_id()},
                              {"share_id", QString::number(id)},
                              {"receiver_email", sam.email},
                              {"widget_type", "postit"},
                              {"widget_data", "{\"title\":\"changed\"}"},
                              {"content", "changed"},
                              {"status", "rejected"},
                              {"last_sync", old_sync}});
    QCOMPARE(reply.success(), false);
    QVERIFY(!reply.error().isEmpty());
    QVERIFY(!reply.json.contains("items"));
    // A refusal alone is not enough: Sam's view must be as before. Status and content show that
    // nothing was rejected, revoked or edited, and the outbound list shows that no share was added
    // in Sam's name.
    const QJsonObject item = item_of(poll(sam, old_sync), id);
    QCOMPARE(item.value("status").toString(), QString("accepted"));
    QCOMPARE(item.value("content").toString(), QString("<p>hello</p>"));
    QCOMPARE(ids_of(call(sam, "get_outbound_shares", {{"user_id", sam.user_id()}})),
             QList<qint64>{id});
}

void TestServerSync::share_of_others_is_not_found_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("update_shared_widget") << "update_shared_widget";
    QTest::newRow("respond_to_share") << "respond_to_share";
    QTest::newRow("revoke_share") << "revoke_share";
}

// Olga uses her own id with her own token, so the check on the caller passes and the call gets as
// far as the share itself. She is neither its sender nor its receiver.
void TestServerSync::share_of_others_is_not_found() {
    QFETCH(QString, action);
    const Account sam = make_account("Sam");
    const Account rita = make_account("Rita");
    const Account olga = make_account("Olga");
    const qint64 id = share(sam, rita, "edit");
    // The order counts here: share_id is at index 1, where the copy further down is changed.
    const Form fields = {{"user_id", olga.user_id()},
                         {"share_id", QString::number(id)},
                         {"status", "accepted"},
                         {"content", "olga was here"},
                         {"widget_data", "{\"title\":\"olga\"}"}};
    const Reply reply = call(olga, action, fields);
    QCOMPARE(reply.success(), false);
    QCOMPARE(reply.error(), QString("Share not found"));
    // Same answer as for a share that does not exist at all.
    Form missing = fields;
    // Far above the ids handed out in this run, so no share has it. With the same message in both
    // cases, an outsider cannot learn from the answers which ids are in use.
    missing[1].second = QString::number(id + 100000);
    QCOMPARE(call(olga, action, missing).error(), QString("Share not found"));
    QVERIFY(ids_of(poll(olga, old_sync)).isEmpty());
    const QJsonObject item = item_of(poll(rita, old_sync), id);
    QCOMPARE(item.value("status").toString(), QString("pending"));
    QCOMPARE(item.value("content").toString(), QString("<p>hello</p>"));
}

void TestServerSync::view_only_receiver_cannot_edit() {
    const Account sam = make_account("Sam");
    const Account vic = make_account("Vic");
    const qint64 id = share(sam, vic, "view");
    // Both sides send this same edit, differing only in user_id. When Vic is refused and Sam is
    // not, the cause is the side of the share and not the data.
    const Form push = {{"share_id", QString::number(id)},
                       {"content", "<p>vic</p>"},
                       {"widget_data", "{\"title\":\"vic\"}"}};
    // Neither before nor after accepting may a view-only receiver change the widget.
    Form as_vic = push;
    as_vic.prepend({"user_id", vic.user_id()});
    QCOMPARE(call(vic, "update_shared_widget", as_vic).success(), false);
    QVERIFY(
        call(
            vic, "respond_to_share",
            {{"user_id", vic.user_id()}, {"share_id", QString::number(id)}, {"status", "accepted"}})
            .success());
    const Reply refused = call(vic, "update_shared_widget", as_vic);
    QCOMPARE(refused.success(), false);
    QVERIFY(!refused.error().isEmpty());
    QCOMPARE(item_of(poll(vic, old_sync), id).value("content").toString(), QString("<p>hello</p>"));
    Form as_sam = push;
    as_sam.prepend({"user_id", sam.user_id()});
    // The permission limits the receiver only. The sender of a view share can still edit it, and
    // the receiver gets the new content with its next poll.
    const Reply by_owner = call(sam, "update_shared_widget", as_sam);
    QVERIFY2(by_owner.success(), by_owner.body.constData());
    QCOMPARE(item_of(poll(vic, old_sync), id).value("content").toString(), QString("<p>vic</p>"));
}

void TestServerSync::updated_at_changes_only_on_real_change() {
    const Account sam = make_account("Sam");
    const Account rita = make_account("Rita");
    const qint64 id = share(sam, rita, "edit");
    QVERIFY(call(rita, "respond_to_share",
                 {{"user_id", rita.user_id()},
                  {"share_id", QString::number(id)},
                  {"status", "accepted"}})
                .success());
    // Returns the whole reply, since the tests below are about the updated_at in it: an accepted
    // edit that changes nothing answers with the old stamp, a real change with a new one.
    auto push = [&](const Account& who, const QJsonObject& widget, const QString& content) {
        return call(who, "update_shared_widget",
                    {{"user_id", who.user_id()},
                     {"share_id", QString::number(id)},
                     {"content", content},
                     {"widget_data", record(widget)}});
    };
    const QJsonObject tasks{{"title", "List"}, {"items", QJsonArray{"milk", "eggs"}}};
    const Reply first = push(rita, tasks, "<p>list</p>");
    QVERIFY(first.success());
    const QString stamp = first.json.value("updated_at").toString();
    QVERIFY(!stamp.isEmpty());
    // The stamp handed to the writer is the one that polls show to the other side, so a writer can
    // recognise its own edit when it comes back.
    QCOMPARE(item_of(poll(sam, old_sync), id).value("updated_at").toString(), stamp);
    // This time covers the first edit, so a later poll from it lists something only if a new stamp
    // was given after that edit.
    const QString after_first = poll(sam, old_sync).json.value("server_time").toString();

    // The other side's copy of the same widget: its own identity, place and share fields.
    QJsonObject sams_copy = tasks;
    sams_copy.insert("id", "sam-local-id");
    sams_copy.insert("widget_id", "sam-local-id");
    sams_copy.insert("position", QJsonObject{{"x", 40}, {"y", 90}});
    sams_copy.insert("geom", QJsonArray{40, 90, 300, 200});
    sams_copy.insert("sync_shares", QJsonArray{id});
    sams_copy.insert("created", "2026-01-01T10:00:00.000001");
    // Title, items and content are as stored; only fields local to Sam's copy were added. The edit
    // succeeds and keeps the stamp. If it got a new one, each client would see the other's copy as
    // news, save it, send it back, and the two would go on without end.
    const Reply echo = push(sam, sams_copy, "<p>list</p>");
    QVERIFY(echo.success());
    QCOMPARE(echo.json.value("updated_at").toString(), stamp);
    QVERIFY2(ids_of(poll(rita, after_first)).isEmpty(), "an unchanged copy came back as news");

    QJsonObject edited = sams_copy;
    // One more item in the list is a real change, even though the same local fields are still
    // there: the server must disregard those fields, not the widget data as a whole.
    edited.insert("items", QJsonArray{"milk", "eggs", "bread"});
    const Reply change = push(sam, edited, "<p>list</p>");
    QVERIFY(change.success());
    QVERIFY(change.json.value("updated_at").toString() != stamp);
    const Reply news = poll(rita, after_first);
    QCOMPARE(item_of(news, id).value("updated_at").toString(),
             change.json.value("updated_at").toString());
    // The widget data is the same as in the edit before and only the content field differs, so the
    // content has to count as a change by itself.
    const Reply content_only = push(rita, edited, "<p>list!</p>");
    QVERIFY(content_only.json.value("updated_at").toString() !=
            change.json.value("updated_at").toString());
}

void TestServerSync::non_empty_items_are_complete() {
    const Account sam = make_account("Sam");
    const Account rita = make_account("Rita");
    const Account tom = make_account("Tom");
    // Three shares in three states as Sam sees them: one accepted by Rita, one still offered to
    // him by Tom, and one he has offered to Tom. The first two belong in his polls, the third does
    // not.
    const qint64 to_rita = share(sam, rita, "edit");
    const qint64 from_tom = share(tom, sam, "view");
    const qint64 pending = share(sam, tom, "edit");
    QVERIFY(call(rita, "respond_to_share",
                 {{"user_id", rita.user_id()},
                  {"share_id", QString::number(to_rita)},
                  {"status", "accepted"}})
                .success());
    const Reply all = poll(sam, old_sync);
    QCOMPARE(ids_of(all), (QList<qint64>{to_rita, from_tom}));
    const QString since = all.json.value("server_time").toString();

    const Reply quiet = poll(sam, since);
    QVERIFY(quiet.success());
    QVERIFY(quiet.json.value("items").isArray());
    QVERIFY(ids_of(quiet).isEmpty());
    // With no change in between, the time stands still: it follows the changes to shares, not the
    // seconds that pass. This equality holds only while nobody else writes to the database between
    // the two polls.
    QCOMPARE(quiet.json.value("server_time").toString(), since);

    // One change anywhere, and the answer lists every share of the user, changed or not.
    QVERIFY(call(rita, "update_shared_widget",
                 {{"user_id", rita.user_id()},
                  {"share_id", QString::number(to_rita)},
                  {"content", "new"},
                  {"widget_data", "{\"title\":\"new\"}"}})
                .success());
    // Only the share with Rita has changed, yet Tom's offer is listed with it. So the client may
    // take a share missing from a non-empty answer as gone, while an empty answer means that
    // nothing has changed.
    QCOMPARE(ids_of(poll(sam, since)), (QList<qint64>{to_rita, from_tom}));
    // Tom's pending offer to Sam is listed for Sam only, Sam's offer to Tom for Tom only.
    QCOMPARE(ids_of(poll(tom, old_sync)), QList<qint64>{pending});
}

void TestServerSync::revoked_shares_are_listed_since_last_sync() {
    const Account sam = make_account("Sam");
    const Account rita = make_account("Rita");
    const qint64 kept = share(sam, rita, "edit");
    const qint64 gone = share(sam, rita, "edit");
    const qint64 left = share(sam, rita, "edit");
    for (qint64 id : {kept, gone, left})
        QVERIFY(call(rita, "respond_to_share",
                     {{"user_id", rita.user_id()},
                      {"share_id", QString::number(id)},
                      {"status", "accepted"}})
                    .success());
    // A time after all three were accepted and before any was revoked, from which both sides must
    // learn of both revokes.
    const QString before = poll(rita, old_sync).json.value("server_time").toString();
    // The owner revokes one; the receiver removes its copy of another.
    QVERIFY(
        call(sam, "revoke_share", {{"user_id", sam.user_id()}, {"share_id", QString::number(gone)}})
            .success());
    QVERIFY(call(rita, "revoke_share",
                 {{"user_id", rita.user_id()}, {"share_id", QString::number(left)}})
                .success());
    // The same revoke a second time succeeds as well, so a client that lost the first answer can
    // simply repeat the call.
    QVERIFY(call(rita, "revoke_share",
                 {{"user_id", rita.user_id()}, {"share_id", QString::number(left)}})
                .success());

    for (const Account& who : {rita, sam}) {
        const Reply news = poll(who, before);
        // Both ended shares are listed for both sides, whoever ended them. The third did not
        // change and is there because a non-empty answer is complete.
        QCOMPARE(ids_of(news), (QList<qint64>{kept, gone, left}));
        QCOMPARE(item_of(news, gone).value("status").toString(), QString("revoked"));
        QCOMPARE(item_of(news, left).value("status").toString(), QString("revoked"));
        QCOMPARE(item_of(news, kept).value("status").toString(), QString("accepted"));
        const QString after = news.json.value("server_time").toString();
        QVERIFY(ids_of(poll(who, after)).isEmpty());
    }
    const QString after = poll(rita, old_sync).json.value("server_time").toString();
    QVERIFY(call(sam, "update_shared_widget",
                 {{"user_id", sam.user_id()},
                  {"share_id", QString::number(kept)},
                  {"content", "again"},
                  {"widget_data", "{\"title\":\"again\"}"}})
                .success());
    // The edit makes the answer non-empty again, but the two revoked shares stay out: their stamps
    // are not later than the time sent. An ended share is thus reported to pollers from before its
    // end and to no later ones.
    QCOMPARE(ids_of(poll(rita, after)), QList<qint64>{kept});
    // A revoked share takes no more edits.
    QCOMPARE(call(sam, "update_shared_widget",
                  {{"user_id", sam.user_id()},
                   {"share_id", QString::number(gone)},
                   {"content", "late"},
                   {"widget_data", "{}"}})
                 .success(),
             false);
    QCOMPARE(ids_of(call(sam, "get_outbound_shares", {{"user_id", sam.user_id()}})),
             QList<qint64>{kept});
}

void TestServerSync::poll_leaves_out_content_of_unchanged_shares() {
    const Account sam = make_account("Sam");
    const Account rita = make_account("Rita");
    const qint64 quiet = share(sam, rita, "edit", "Quiet");
    const qint64 edited = share(sam, rita, "edit", "Edited");
    for (qint64 id : {quiet, edited})
        QVERIFY(call(rita, "respond_to_share",
                     {{"user_id", rita.user_id()},
                      {"share_id", QString::number(id)},
                      {"status", "accepted"}})
                    .success());
    const Reply first = poll(rita, old_sync);
    // A first poll has everything.
    for (qint64 id : {quiet, edited}) {
        QVERIFY(item_of(first, id).contains("content"));
        QVERIFY(item_of(first, id).contains("widget_data"));
    }
    // Covers both shares as they are now, so in the next poll from it only the one edited below
    // counts as changed.
    const QString since = first.json.value("server_time").toString();
    QVERIFY(call(sam, "update_shared_widget",
                 {{"user_id", sam.user_id()},
                  {"share_id", QString::number(edited)},
                  {"content", "<p>new</p>"},
                  {"widget_data", "{\"title\":\"Edited\",\"content\":\"<p>new</p>\"}"}})
                .success());
    const Reply news = poll(rita, since);
    // The list stays complete; only the changed share carries its data.
    QCOMPARE(ids_of(news), (QList<qint64>{quiet, edited}));
    QCOMPARE(item_of(news, edited).value("content").toString(), QString("<p>new</p>"));
    QVERIFY(item_of(news, edited).contains("widget_data"));
    // The key itself has to be absent. An empty string would read as a widget whose text was
    // deleted, and the client could not tell that from one that did not change.
    QVERIFY(!item_of(news, quiet).contains("content"));
    QVERIFY(!item_of(news, quiet).contains("widget_data"));
    QCOMPARE(item_of(news, quiet).value("title").toString(), QString("Quiet"));
    QCOMPARE(item_of(news, quiet).value("status").toString(), QString("accepted"));
}

void TestServerSync::server_time_never_goes_backwards() {
    const Account sam = make_account("Sam");
    const Account rita = make_account("Rita");
    QStringList times;
    // Times as a client might send them: long past, far ahead, unreadable and empty. If the server
    // echoed the one from 2100, the next answer would be smaller and the comparison below would
    // fail.
    const QStringList sent = {old_sync, "2100-01-01 00:00:00", "garbage", "", old_sync};
    for (int round = 0; round < 5; ++round) {
        const qint64 id = share(sam, rita, "edit");
        QVERIFY(id > 0);
        for (const QString& last_sync : sent) {
            const Reply reply = poll(rita, last_sync);
            QVERIFY(reply.success());
            times << reply.json.value("server_time").toString();
        }
        // Each round adds five server times and then the stamp of its new share, 30 texts in all.
        // Placed here, the stamp must not be below the times answered just before it, nor above
        // those of the next round.
        times << item_of(poll(rita, old_sync), id).value("updated_at").toString();
    }
    // The stamps are fixed-width texts, so their order as texts is their order in time.
    for (int i = 1; i < times.size(); ++i)
        QVERIFY2(times[i - 1] <= times[i], qPrintable(times[i - 1] + " > " + times[i]));
    // A server that answered the same time throughout would pass the loop above; the shares made
    // in between must have moved it forward.
    QVERIFY(times.first() < times.last());
    // A poll right after a change must cover it: the change's stamp is never above the time.
    const Reply last = poll(rita, old_sync);
    for (const QJsonValue& item : last.json.value("items").toArray())
        QVERIFY(item.toObject().value("updated_at").toString() <=
                last.json.value("server_time").toString());
}

void TestServerSync::search_user_finds_by_address() {
    const Account sam = make_account("Sam");
    const Account rita = make_account("Rita");
    // The address is found whatever its case, and the answer gives it as it was registered, not as
    // it was typed.
    const Reply found = call(sam, "search_user", {{"email", rita.email.toUpper()}});
    QVERIFY(found.success());
    const QJsonObject user = found.json.value("user").toObject();
    QCOMPARE(user.value("id").toInteger(), rita.id);
    QCOMPARE(user.value("email").toString(), rita.email);
    QCOMPARE(user.value("nombre").toString(), QString("Rita"));
    // QJsonObject returns its keys sorted, hence the alphabetical list. Comparing the whole list
    // makes the test fail if the answer to a search ever shows more about a user than these three
    // fields.
    QCOMPARE(user.keys(), (QStringList{"email", "id", "nombre"}));
    const Reply missing = call(sam, "search_user", {{"email", "nobody@example.com"}});
    QCOMPARE(missing.success(), false);
    QVERIFY(!missing.json.contains("user"));
}

// Texts with characters that mean something to SQL, to form encoding or to JSON. Each must come
// back unchanged, not merely be accepted: "a+b=c&d=%20e%" would lose its plus, its tail or its
// percent signs if it were decoded once too often.
void TestServerSync::quotes_and_sql_words_round_trip_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("drop table") << "Robert'); DROP TABLE shares; --";
    QTest::newRow("always true") << "' OR '1'='1";
    QTest::newRow("form characters") << "a+b=c&d=%20e%";
    QTest::newRow("quotes and backslashes") << R"(say "hi" \ 'there' \")";
    QTest::newRow("unicode") << "ünïcödé 📝 — 東京";
}

void TestServerSync::quotes_and_sql_words_round_trip() {
    QFETCH(QString, text);
    const Account sam = make_account("Sam");
    const Account rita = make_account("Rita");
    const QJsonObject widget{{"title", text}, {"content", text}};
    const Reply shared = call(sam, "share_widget",
                              {{"sender_id", sam.user_id()},
                               {"receiver_email", rita.email},
                               {"widget_type", "postit"},
                               {"title", text},
                               {"content", text},
                               {"widget_data", record(widget)},
                               {"permission", "edit"}});
    QVERIFY2(shared.success(), shared.body.constData());
    const qint64 id = shared.json.value("share_id").toInteger();
    const QJsonObject item = item_of(poll(rita, old_sync), id);
    QCOMPARE(item.value("title").toString(), text);
    QCOMPARE(item.value("content").toString(), text);
    // Compared as text: the stored widget data must be exactly the string that was sent, not an
    // equal object written in another way.
    QCOMPARE(item.value("widget_data").toString(), record(widget));
    // As a search address the text must match nobody. Pasted into the query, the "always true" row
    // would find some user. The search after it, for a real address, shows that the accounts are
    // still there.
    QCOMPARE(call(sam, "search_user", {{"email", text}}).success(), false);
    QVERIFY(call(sam, "search_user", {{"email", rita.email}}).success());
}

// Bodies written out as raw bytes, because a Form would be encoded properly on its way out and
// could not carry these mistakes.
void TestServerSync::malformed_requests_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("no action") << QByteArray("user_id=1");
    QTest::newRow("unknown action") << QByteArray("action=drop_tables");
    QTest::newRow("JSON instead of a form") << QByteArray(R"({"action":"check_all_updates"})");
    QTest::newRow("broken escapes") << QByteArray("action=check_all_updates%ZZ&&&=%");
    // Decodes to "1 OR 1=1". It has to be refused as a whole rather than read as the number 1 with
    // something behind it.
    QTest::newRow("share id not a number")
        << QByteArray("action=revoke_share&share_id=1%20OR%201%3D1");
}

void TestServerSync::malformed_requests() {
    QFETCH(QByteArray, body);
    // A real session goes with every row, so the refusals come from the body and not from a
    // missing login. One account is enough for all rows.
    static Account sam = make_account("Sam");
    const Reply reply = server_.post_raw("/api.sync.php", body, "application/x-www-form-urlencoded",
                                         {{"Authorization", "Bearer " + sam.token}});
    QCOMPARE(reply.status, 200);
    // Even a body that makes no sense gets a JSON answer with status 200 and a message, so the
    // client needs just one way to read errors.
    QVERIFY(reply.is_json);
    QCOMPARE(reply.success(), false);
    QVERIFY(!reply.error().isEmpty());
}

void TestServerSync::two_servers_share_one_database() {
    const Account sam = make_account("Sam");
    const Account rita = make_account("Rita");
    ServerProcess second;
    // Has to be set before start(), so that the second process opens the database of the first.
    second.set_db(server_.db());
    QVERIFY(second.start());
    // A session made by one process is good on the other, and so is every share.
    const Reply offered = second.post_form({{"action", "share_widget"},
                                            {"sender_id", sam.user_id()},
                                            {"receiver_email", rita.email},
                                            {"widget_type", "todo"},
                                            {"title", "Both"},
                                            {"content", ""},
                                            {"widget_data", "{\"title\":\"Both\"}"},
                                            {"permission", "edit"}},
                                           sam.token);
    QVERIFY2(offered.success(), offered.body.constData());
    const qint64 id = offered.json.value("share_id").toInteger();
    QCOMPARE(item_of(poll(rita, old_sync), id).value("title").toString(), QString("Both"));
    // The other direction: this session is made by the second process and used on the first, since
    // call() talks to server_.
    const QByteArray token = second.login(rita.email, "sync-password-1");
    QVERIFY(!token.isEmpty());
    Account rita_there = rita;
    rita_there.token = token;
    QVERIFY(call(rita_there, "respond_to_share",
                 {{"user_id", rita.user_id()},
                  {"share_id", QString::number(id)},
                  {"status", "accepted"}})
                .success());
    // The acceptance was given to the first process; the second must see it at once, with no
    // restart and no stale copy of its own.
    const Reply seen = second.post_form(
        {{"action", "check_all_updates"}, {"user_id", sam.user_id()}, {"last_sync", old_sync}},
        sam.token);
    QCOMPARE(item_of(seen, id).value("status").toString(), QString("accepted"));
    // Both processes read one clock: neither answers a time behind the other's.
    const QString here = poll(sam, old_sync).json.value("server_time").toString();
    const QString there = second
                              .post_form({{"action", "check_all_updates"},
                                          {"user_id", sam.user_id()},
                                          {"last_sync", old_sync}},
                                         sam.token)
                              .json.value("server_time")
                              .toString();
    QVERIFY(!here.isEmpty());
    // Nothing is written between the two polls, so the times must be equal, not just close. A
    // client may then move from one server to the other and go on with the last time it got.
    QCOMPARE(there, here);
    QVERIFY(item_of(seen, id).value("updated_at").toString() <= here);
    QCOMPARE(second.stop(), 0);
}

void TestServerSync::polls_during_concurrent_edits_miss_nothing() {
    // Edits of several shares commit in any order while the receiver polls, each poll from the
    // time the one before answered. Every edit must show in the first poll whose time covers
    // its stamp: a later one starts after that time and would never see it.
    const Account sam = make_account("Sam");
    const Account rita = make_account("Rita");
    // Six shares with 40 edits each give 240 stamps to look for. The next edit of a share is sent
    // when the one before is answered, so at most one per share is under way and up to six race.
    const int shares = 6;
    const int edits = 40;
    QList<qint64> ids;
    for (int i = 0; i < shares; ++i) {
        ids << share(sam, rita, "edit", QString("Busy %1").arg(i));
        QVERIFY(ids.last() > 0);
        QVERIFY(call(rita, "respond_to_share",
                     {{"user_id", rita.user_id()},
                      {"share_id", QString::number(ids.last())},
                      {"status", "accepted"}})
                    .success());
    }
    QNetworkAccessManager writers;
    QList<QPair<qint64, QString>> stamps; // share, the stamp its edit was given
    QMap<qint64, int> sent;
    int running = shares;
    int failures = 0;
    // A std::function, so that the finished handler can call it again by name. It captures itself
    // and the counters by reference, and they must outlive the replies.
    std::function<void(qint64)> edit = [&](qint64 id) {
        // The map starts a share at 0, so its edits are numbered 1 to 40. The number goes into
        // content and widget data, which makes each edit a real change with a stamp of its own.
        const int n = ++sent[id];
        QNetworkRequest request(
            QUrl(QString("http://127.0.0.1:%1/api.sync.php").arg(server_.port())));
        request.setRawHeader("Authorization", "Bearer " + sam.token);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        QUrlQuery form;
        form.addQueryItem("action", "update_shared_widget");
        form.addQueryItem("user_id", sam.user_id());
        form.addQueryItem("share_id", QString::number(id));
        form.addQueryItem("content", QString("v%1").arg(n));
        form.addQueryItem("widget_data", record({{"title", "Busy"}, {"n", n}}));
        QNetworkReply* reply = writers.post(request, form.toString(QUrl::FullyEncoded).toUtf8());
        QObject::connect(reply, &QNetworkReply::finished, [&, reply, id, n] {
            reply->deleteLater();
            const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
            if (answer.value("success").toBool())
                stamps << qMakePair(id, answer.value("updated_at").toString());
            else
                ++failures;
            // A failed edit is followed by the next one too, so every chain reaches its end and
            // running gets to 0; the failures are counted and checked after the loop.
            if (n < edits)
                edit(id);
            else
                --running;
        });
    };
    // Starts the six chains. Nothing below runs an event loop itself, so the edits move on only
    // while poll() waits for its answer and lets events through.
    for (qint64 id : ids)
        edit(id);

    struct Seen {
        QString time;
        QMap<qint64, QString> updated; // share, its stamp in that poll
    };
    QList<Seen> polls;
    QString last_sync = old_sync;
    // A failed QVERIFY2 leaves only this lambda, not the test. The loop below therefore asks
    // currentTestFailed() after each poll.
    auto poll_once = [&] {
        const Reply reply = poll(rita, last_sync);
        QVERIFY2(reply.success(), reply.body.constData());
        Seen seen{reply.json.value("server_time").toString(), {}};
        for (const QJsonValue& item : reply.json.value("items").toArray())
            seen.updated[item.toObject().value("id").toInteger()] =
                item.toObject().value("updated_at").toString();
        // Before the first poll this is an empty string, which is not above any time, so the check
        // needs no special case.
        const QString before = polls.isEmpty() ? QString() : polls.last().time;
        QVERIFY2(before <= seen.time, qPrintable(before + " > " + seen.time));
        polls << seen;
        last_sync = seen.time;
    };
    QDeadlineTimer limit(120000);
    while (running > 0 && !limit.hasExpired()) {
        poll_once();
        if (QTest::currentTestFailed())
            return;
    }
    // Still above 0 if the two minutes ran out before the edits did.
    QCOMPARE(running, 0);
    QCOMPARE(failures, 0);
    // One more poll after the last edit was answered. An edit committed after the loop's last poll
    // would otherwise have no poll that covers its stamp.
    poll_once();
    QCOMPARE(stamps.size(), shares * edits);
    for (const auto& [id, stamp] : stamps) {
        // The times do not decrease, so the first match is the earliest poll that had to show this
        // edit.
        const auto covering = std::find_if(polls.begin(), polls.end(),
                                           [&](const Seen& p) { return p.time >= stamp; });
        QVERIFY2(covering != polls.end(), qPrintable("no poll covers " + stamp));
        // Not an equality, because the share may have been edited again before that poll. Say an
        // edit is stamped 3 and the first covering poll answers time 5: showing the share at 4 is
        // fine, showing it at 2 means edit 3 is lost, as the next poll starts from 5. A share
        // absent from the poll reads as an empty string and fails as well.
        QVERIFY2(covering->updated.value(id) >= stamp,
                 qPrintable(QString("share %1 changed at %2, missed by the poll at %3")
                                .arg(id)
                                .arg(stamp, covering->time)));
    }
}

void TestServerSync::concurrent_edits_of_one_share_end_on_the_highest_stamp() {
    // Both sides edit one share at once. Whatever order the writes commit in, the share ends
    // with the content of the write that was handed the highest stamp, and with that stamp: a
    // writer that drew an earlier one cannot commit over a later write.
    const Account sam = make_account("Sam");
    const Account rita = make_account("Rita");
    const qint64 id = share(sam, rita, "edit", "Race");
    QVERIFY(call(rita, "respond_to_share",
                 {{"user_id", rita.user_id()},
                  {"share_id", QString::number(id)},
                  {"status", "accepted"}})
                .success());
    QList<QPair<Account, Form>> calls;
    for (int n = 0; n < 30; ++n) {
        for (const Account& who : {sam, rita}) {
            // Different for each of the 60 writes, so every one is a real change that needs a new
            // stamp, and the content at the end tells which write won.
            const QString text = QString("%1 %2").arg(who.email).arg(n);
            calls.append({who,
                          {{"action", "update_shared_widget"},
                           {"user_id", who.user_id()},
                           {"share_id", QString::number(id)},
                           {"content", text},
                           {"widget_data", record({{"title", "Race"}, {"text", text}})}}});
        }
    }
    const QList<QJsonObject> answers = call_all(calls);
    QMap<QString, QString> content_by_stamp;
    for (int i = 0; i < answers.size(); ++i) {
        QVERIFY2(answers[i].value("success").toBool(),
                 qPrintable(QJsonDocument(answers[i]).toJson(QJsonDocument::Compact)));
        const QString stamp = answers[i].value("updated_at").toString();
        // Two writes with one stamp would leave the winner undecided, and the map would silently
        // keep only one of them.
        QVERIFY2(!content_by_stamp.contains(stamp), qPrintable("two writes stamped " + stamp));
        // Index 3 is the content field of the form built above, after action, user_id and
        // share_id. Both must be changed together.
        content_by_stamp.insert(stamp, calls[i].second.at(3).second);
    }
    const QJsonObject stored = item_of(poll(sam, old_sync), id);
    // The map is sorted by stamp, and stamps compare as texts in order of time, so its last entry
    // is the write that has to stand.
    QCOMPARE(stored.value("updated_at").toString(), content_by_stamp.lastKey());
    QCOMPARE(stored.value("content").toString(), content_by_stamp.last());
    const QString widget = stored.value("widget_data").toString();
    // The text inside the widget data must come from the same write as the content field; a mix of
    // two writes would pass one check and fail the other.
    QCOMPARE(QJsonDocument::fromJson(widget.toUtf8()).object().value("text").toString(),
             content_by_stamp.last());
}

void TestServerSync::edits_racing_a_revoke_never_overtake_it() {
    // The receiver keeps editing while the sender revokes. Edits that got in before the revoke
    // stand; none may land after it, whatever it read before its write.
    const Account sam = make_account("Sam");
    const Account rita = make_account("Rita");
    const qint64 id = share(sam, rita, "edit", "Going");
    QVERIFY(call(rita, "respond_to_share",
                 {{"user_id", rita.user_id()},
                  {"share_id", QString::number(id)},
                  {"status", "accepted"}})
                .success());
    QList<QPair<Account, Form>> calls;
    for (int n = 0; n < 40; ++n) {
        // The revoke is posted after 12 edits and before the other 28. All 41 calls race, so how
        // many edits get in before it differs from run to run, and the checks below must hold for
        // any number.
        if (n == 12)
            calls.append({sam,
                          {{"action", "revoke_share"},
                           {"user_id", sam.user_id()},
                           {"share_id", QString::number(id)}}});
        const QString text = QString("edit %1").arg(n);
        calls.append({rita,
                      {{"action", "update_shared_widget"},
                       {"user_id", rita.user_id()},
                       {"share_id", QString::number(id)},
                       {"content", text},
                       {"widget_data", record({{"title", "Going"}, {"text", text}})}}});
    }
    const QList<QJsonObject> answers = call_all(calls);
    QString last_stamp;
    // The content given by share(), which stands if the revoke comes before all the edits.
    // last_stamp is then still empty, and any stamp is greater than that.
    QString last_content = "<p>hello</p>";
    bool revoked = false;
    for (int i = 0; i < answers.size(); ++i) {
        const QString action = calls[i].second.at(0).second;
        if (action == "revoke_share") {
            QVERIFY(answers[i].value("success").toBool());
            revoked = true;
            continue;
        }
        if (!answers[i].value("success").toBool()) {
            // Losing the race is the one accepted reason for a refusal; another message, or a call
            // that got no answer, fails the test.
            QCOMPARE(answers[i].value("error").toString(), QString("This share is not active"));
            continue;
        }
        const QString stamp = answers[i].value("updated_at").toString();
        // Answers are read in the order the calls were listed, which need not be the order of the
        // commits. The highest stamp therefore picks the last edit that counted.
        if (stamp > last_stamp) {
            last_stamp = stamp;
            last_content = calls[i].second.at(3).second;
        }
    }
    QVERIFY(revoked);
    const QJsonObject stored = item_of(poll(rita, old_sync), id);
    QCOMPARE(stored.value("status").toString(), QString("revoked"));
    // The revoke carries the last stamp of the share and left the last edit's content.
    QVERIFY2(stored.value("updated_at").toString() > last_stamp,
             qPrintable(stored.value("updated_at").toString() + " <= " + last_stamp));
    QCOMPARE(stored.value("content").toString(), last_content);
    // With the race over, an edit sent on its own must be refused as well: the revoke is final and
    // not just the winner of one race.
    const Reply late = call(rita, "update_shared_widget",
                            {{"user_id", rita.user_id()},
                             {"share_id", QString::number(id)},
                             {"content", "too late"},
                             {"widget_data", record({{"title", "Going"}})}});
    QCOMPARE(late.success(), false);
}

// Runs the slots under a QCoreApplication: network replies and timers need its event handling, but
// no display is needed. The moc output is included below because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestServerSync)
#include "tst_server_sync.moc"
