// What a hostile or careless client sends: missing fields, NUL characters, guesses under
// several names, share floods and a receiver's edit racing the sender's revoke. Run against a
// real quorvel-server process.
#include "server_harness.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QtTest>
#include <memory>
#include <vector>

namespace {

// One signed-up user as the requests need it. If the account could not be made, id is not positive
// and token stays empty, so the first request that uses it is refused.
struct Account {
    qint64 id = 0;
    QByteArray token;
    QString email;
    QString username;
    QString user_id() const { return QString::number(id); }
};

// A small valid widget record, for tests that are about something else.
const QString widget_json = R"({"title":"Note","content":"<p>x</p>"})";

// Encodes keys and values alike, so an '&', '=' or '+' inside a value cannot split or change a
// field, and a blank becomes %20. Order and repeated keys are kept, which the NUL test relies on.
QByteArray form_bytes(const Form& fields) {
    QStringList parts;
    for (const auto& [key, value] : fields)
        parts << QString::fromLatin1(QUrl::toPercentEncoding(key)) + '=' +
                     QString::fromLatin1(QUrl::toPercentEncoding(value));
    return parts.join('&').toUtf8();
}

// Every body leaves at once, each on its own connection with its sender's token, once all of
// them are connected; the answers' JSON objects come back in the same order.
QList<QJsonObject> post_all_at_once(int port, const QList<QPair<QByteArray, QByteArray>>& posts) {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (qsizetype i = 0; i < posts.size(); ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHost, quint16(port));
        if (!sockets.back()->waitForConnected(5000))
            return {};
    }
    for (qsizetype i = 0; i < posts.size(); ++i) {
        const auto& [token, body] = posts[i];
        // write only fills Qt's buffer; the separate flush loop sends the requests in one sweep.
        // "Connection: close" is needed because the reading loop ends when the server has closed
        // every socket.
        sockets[size_t(i)]->write("POST /api.sync.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                  "Content-Type: application/x-www-form-urlencoded\r\n"
                                  "Authorization: Bearer " +
                                  token + "\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
    for (auto& socket : sockets)
        socket->flush();
    std::vector<QByteArray> received(sockets.size());
    QElapsedTimer timer;
    timer.start();
    bool all_closed = false;
    while (!all_closed && timer.elapsed() < 60000) {
        all_closed = true;
        for (size_t i = 0; i < sockets.size(); ++i) {
            // Two milliseconds per socket keep all answers flowing: a pass over 64 quiet sockets
            // takes about 130 ms.
            sockets[i]->waitForReadyRead(2);
            received[i] += sockets[i]->readAll();
            if (sockets[i]->state() != QAbstractSocket::UnconnectedState)
                all_closed = false;
        }
    }
    QList<QJsonObject> answers;
    for (const QByteArray& answer : received)
        answers << QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
    return answers;
}

} // namespace

// One server serves nearly all tests, so they keep apart by accounts: each test makes its own
// through make_account, and a limit used up by one does not touch the next. share builds on
// share_fields, which tests also call directly when they need to drop, enlarge or replace a field
// before sending. Refusals are read from the JSON, since the server reports them with status 200.
// The parallel tests use post_all_at_once in place of the harness, because they need requests that
// overlap.
class TestServerLimits : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void missing_fields_are_refused_data();
    void missing_fields_are_refused();
    void nul_characters_are_refused_data();
    void nul_characters_are_refused();
    void sign_in_limit_counts_per_account();
    void shares_per_sender_are_limited();
    void pending_shares_per_receiver_are_capped();
    void parallel_shares_stop_at_the_sender_limit();
    void parallel_shares_stop_at_the_pending_cap();
    void pending_content_is_capped();
    void parallel_fresh_polls_are_built_once();
    void widget_records_of_many_values_are_refused_data();
    void widget_records_of_many_values_are_refused();
    void form_fields_decode_as_browsers_send_them();
    void no_edit_succeeds_after_a_revoke();

private:
    Account make_account(const QString& name);
    Reply share(const Account& from, const Account& to, const QString& permission = "view");
    Form share_fields(const Account& from, const Account& to, const QString& permission) const;

    ServerProcess server_;
    // Numbers the accounts of the whole run, so tests may use the same base name without a clash
    // of emails or usernames.
    int accounts_ = 0;
};

Account TestServerLimits::make_account(const QString& name) {
    Account account;
    account.email = QString("%1%2@example.com").arg(name).arg(++accounts_);
    account.username = QString("%1%2").arg(name).arg(accounts_);
    account.id = server_.add_user(account.email, name, "limits-password-1",
                                  {"--username", account.username});
    // No test macro here, since this method returns a value. A failed account shows up in the
    // caller's first check.
    if (account.id > 0)
        account.token = server_.login(account.email, "limits-password-1");
    return account;
}

Form TestServerLimits::share_fields(const Account& from, const Account& to,
                                    const QString& permission) const {
    return {{"action", "share_widget"},
            {"sender_id", from.user_id()},
            {"receiver_email", to.email},
            {"widget_type", "postit"},
            {"title", "Note"},
            {"content", "<p>x</p>"},
            {"widget_data", widget_json},
            {"permission", permission}};
}

Reply TestServerLimits::share(const Account& from, const Account& to, const QString& permission) {
    return server_.post_form(share_fields(from, to, permission), from.token);
}

void TestServerLimits::initTestCase() {
    // An empty database name means the harness has none to offer; a failure here keeps the test
    // methods from running.
    QVERIFY2(!server_.db().isEmpty(), "no database for the tests");
    QVERIFY(server_.start());
}

void TestServerLimits::missing_fields_are_refused_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("left_out");
    // The fields listed are those whose absence must be named in the answer. Qt Test stores a
    // plain character string in a QString column as a QString, so no conversion is needed.
    for (const char* field : {"receiver_email", "widget_type", "title", "content", "widget_data"})
        QTest::newRow(qPrintable(QString("share_widget without ") + field))
            << "share_widget" << field;
    for (const char* field : {"content", "widget_data"})
        QTest::newRow(qPrintable(QString("update_shared_widget without ") + field))
            << "update_shared_widget" << field;
}

void TestServerLimits::missing_fields_are_refused() {
    QFETCH(QString, action);
    QFETCH(QString, left_out);
    const Account ann = make_account("Ann");
    const Account ben = make_account("Ben");
    Form fields;
    if (action == "share_widget") {
        fields = share_fields(ann, ben, "edit");
    } else {
        // An update needs an existing share, so a complete one is offered first. Ann, its owner,
        // is the one who updates it, so only the missing field can cause the refusal.
        const Reply offered = share(ann, ben, "edit");
        QVERIFY(offered.success());
        fields = {{"action", action},
                  {"user_id", ann.user_id()},
                  {"share_id", QString::number(offered.json.value("share_id").toInteger())},
                  {"content", "<p>new</p>"},
                  {"widget_data", widget_json}};
    }
    // Removes the field altogether; sending it empty would be a different case.
    fields.erase(std::remove_if(fields.begin(), fields.end(),
                                [&](const auto& f) { return f.first == left_out; }),
                 fields.end());
    const Reply reply = server_.post_form(fields, ann.token);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.success(), false);
    QCOMPARE(reply.error(), "Missing field: " + left_out);
}

void TestServerLimits::nul_characters_are_refused_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("sign-in name") << "/oauth2/api.v2.php"
                                  << QByteArray(R"({"action":"login","usuario":"a\u0000b",)"
                                                R"("contrasena":"x"})");
    QTest::newRow("share title") << "/api.sync.php" << QByteArray("title=a%00b");
    QTest::newRow("field name") << "/api.sync.php" << QByteArray("ti%00tle=ab");
}

void TestServerLimits::nul_characters_are_refused() {
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    const Account ann = make_account("Nul");
    const Account ben = make_account("Nub");
    QByteArray full = body;
    QByteArray type = "application/json";
    if (path == "/api.sync.php") {
        // The NUL field comes first, so that it is not the ignored second copy of a key.
        full = body + "&" + form_bytes(share_fields(ann, ben, "view"));
        type = "application/x-www-form-urlencoded";
    }
    const Reply reply =
        server_.post_raw(path, full, type, {{"Authorization", "Bearer " + ann.token}});
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.success(), false);
    QCOMPARE(reply.error(), QString("Fields must not contain NUL characters"));
}

void TestServerLimits::sign_in_limit_counts_per_account() {
    const Account cat = make_account("Cat");
    // Ten guesses a minute per account, whichever of its names is typed.
    for (int i = 0; i < 10; ++i) {
        // Five guesses go to the email and five to the lower-case username. Counted by the name
        // typed, neither would have reached ten, and the next attempt would pass.
        const QString name = i % 2 ? cat.email : cat.username.toLower();
        const Reply reply =
            server_.post_json({{"action", "login"}, {"usuario", name}, {"contrasena", "wrong"}});
        QCOMPARE(reply.error(), QString("Invalid username or password"));
    }
    // The right password and the email in yet another case: the account is blocked whatever is
    // typed, and a correct password does not get round the limit.
    const Reply blocked = server_.post_json({{"action", "login"},
                                             {"usuario", cat.email.toUpper()},
                                             {"contrasena", "limits-password-1"}});
    QCOMPARE(blocked.success(), false);
    QVERIFY2(blocked.error().contains("Too many"), qPrintable(blocked.error()));
}

void TestServerLimits::shares_per_sender_are_limited() {
    const Account flood = make_account("Flood");
    QList<Account> receivers;
    for (int i = 0; i < 3; ++i)
        receivers << make_account("Target");
    int accepted = 0;
    QString refusal;
    // Seventy tries leave room beyond the expected 60, and the loop stops at the first refusal.
    // Spread over three receivers, 60 offers are 20 each, far below the cap of pending shares, so
    // the refusal can only be about the sender.
    for (int i = 0; i < 70 && refusal.isEmpty(); ++i) {
        const Reply reply = share(flood, receivers[i % 3]);
        if (reply.success())
            ++accepted;
        else
            refusal = reply.error();
    }
    QCOMPARE(accepted, 60);
    QVERIFY2(refusal.contains("Too many shares"), qPrintable(refusal));
}

void TestServerLimits::pending_shares_per_receiver_are_capped() {
    const Account victim = make_account("Victim");
    QList<Account> senders;
    for (int i = 0; i < 4; ++i)
        senders << make_account("Sender");
    // Four senders with 50 offers each fill the 200 places while staying under the 60 a minute
    // allowed to one sender. With fewer senders the wrong limit would answer first.
    for (int i = 0; i < 200; ++i) {
        const Reply reply = share(senders[i % 4], victim);
        QVERIFY2(reply.success(), reply.body.constData());
    }
    // This is the sender's 51st offer, still within its own limit, so the refusal comes from the
    // receiver's full list.
    const Reply refused = share(senders[0], victim);
    QCOMPARE(refused.success(), false);
    QVERIFY2(refused.error().contains("too many pending shares"), qPrintable(refused.error()));
    // Answering one makes room again.
    const Reply poll = server_.post_form({{"action", "check_all_updates"},
                                          {"user_id", victim.user_id()},
                                          {"last_sync", "2000-01-01 00:00:00"}},
                                         victim.token);
    // Any of the 200 will do, as all are pending. An empty list would give 0, and the answer to
    // share 0 would then fail the next check.
    const qint64 first =
        poll.json.value("items").toArray().first().toObject().value("id").toInteger();
    QVERIFY(server_
                .post_form({{"action", "respond_to_share"},
                            {"user_id", victim.user_id()},
                            {"share_id", QString::number(first)},
                            {"status", "rejected"}},
                           victim.token)
                .success());
    QVERIFY(share(senders[1], victim).success());
}

void TestServerLimits::parallel_shares_stop_at_the_sender_limit() {
    // Three senders offer 64 shares each, all at once: each gets exactly its 60 a minute.
    QList<Account> receivers;
    for (int i = 0; i < 4; ++i)
        receivers << make_account("Burstee");
    // The senders take turns; the 64 requests of each are what overlaps. A receiver ends with 3 ×
    // 16 = 48 pending offers at most, so its cap does not interfere.
    for (int sender = 0; sender < 3; ++sender) {
        const Account burst = make_account("Burst");
        QList<QPair<QByteArray, QByteArray>> posts;
        for (int i = 0; i < 64; ++i)
            posts.append({burst.token, form_bytes(share_fields(burst, receivers[i % 4], "view"))});
        const QList<QJsonObject> answers = post_all_at_once(server_.port(), posts);
        QCOMPARE(answers.size(), 64);
        int accepted = 0;
        for (const QJsonObject& answer : answers) {
            if (answer.value("success").toBool())
                ++accepted;
            else
                QVERIFY2(answer.value("error").toString().contains("Too many shares"),
                         qPrintable(QJsonDocument(answer).toJson()));
        }
        // The count must be exact: 61 would mean that two requests both saw a free place before
        // either had taken it, 59 that a refused one had used one up.
        QCOMPARE(accepted, 60);
    }
}

void TestServerLimits::parallel_shares_stop_at_the_pending_cap() {
    const Account victim = make_account("Crowded");
    QList<Account> fillers;
    for (int i = 0; i < 4; ++i)
        fillers << make_account("Filler");
    // The fillers send 48 offers at most, below their own limit, and leave exactly ten places.
    for (int i = 0; i < 190; ++i)
        QVERIFY(share(fillers[i % 4], victim).success());
    // Ten places left, forty offers from four senders at once: exactly ten get in.
    QList<Account> senders;
    for (int i = 0; i < 4; ++i)
        senders << make_account("Crowder");
    QList<QPair<QByteArray, QByteArray>> posts;
    // Ten offers per sender, so none comes near its limit of 60 and each refusal must be about the
    // receiver.
    for (int i = 0; i < 40; ++i)
        posts.append(
            {senders[i % 4].token, form_bytes(share_fields(senders[i % 4], victim, "view"))});
    const QList<QJsonObject> answers = post_all_at_once(server_.port(), posts);
    int accepted = 0;
    QCOMPARE(answers.size(), 40);
    for (const QJsonObject& answer : answers) {
        if (answer.value("success").toBool())
            ++accepted;
        else
            QVERIFY2(answer.value("error").toString().contains("too many pending shares"),
                     qPrintable(QJsonDocument(answer).toJson()));
    }
    // As with the sender's limit, checking for room and taking it has to be one step on the
    // server, or the forty overlapping offers would overfill the list.
    QCOMPARE(accepted, 10);
}

void TestServerLimits::pending_content_is_capped() {
    const Account inbox = make_account("Inbox");
    QList<Account> senders;
    for (int i = 0; i < 4; ++i)
        senders << make_account("Heavy");
    // Ten million characters each: three fit in the 32 MiB a receiver may have waiting.
    auto heavy = [&](const Account& from) {
        Form fields = share_fields(from, inbox, "view");
        for (auto& [key, value] : fields)
            if (key == "content")
                value = QString(10 * 1024 * 1024, QChar('x'));
        return server_.post_form(fields, from.token);
    };
    QList<qint64> ids;
    // Three take 31,457,280 of 33,554,432 characters. About 2 MiB remain, so a fourth of this size
    // is refused while a small offer still gets in.
    for (int i = 0; i < 3; ++i) {
        const Reply reply = heavy(senders[i]);
        QVERIFY2(reply.success(), reply.body.left(200).constData());
        // Kept so that one of the large offers can be answered later.
        ids << reply.json.value("share_id").toInteger();
    }
    const Reply refused = heavy(senders[3]);
    QCOMPARE(refused.status, 200);
    QCOMPARE(refused.success(), false);
    QVERIFY2(refused.error().contains("too much shared content waiting"),
             qPrintable(refused.error()));
    // Small offers still fit, and answering a large one makes room for another.
    QVERIFY(share(senders[3], inbox).success());
    QVERIFY(server_
                .post_form({{"action", "respond_to_share"},
                            {"user_id", inbox.user_id()},
                            {"share_id", QString::number(ids.first())},
                            {"status", "accepted"}},
                           inbox.token)
                .success());
    // With one large offer accepted, two large ones and the small one wait, which leaves room for
    // a third. Content stops counting when it is accepted, not only when it is rejected.
    QVERIFY(heavy(senders[3]).success());
}

void TestServerLimits::parallel_fresh_polls_are_built_once() {
    // A server of its own, so that its memory peak is this test's.
    ServerProcess server;
    QVERIFY2(!server.db().isEmpty(), "no database for the test");
    // The accounts go into the database before the process starts. The first reads, the other
    // three each send one large share.
    for (int i = 0; i < 4; ++i) {
        const QString email = QString("poller%1@example.com").arg(i);
        QVERIFY(server.add_user(email, "Poller", "limits-password-1") > 0);
    }
    QVERIFY(server.start());
    QJsonObject reader;
    const QByteArray reader_token =
        server.login("poller0@example.com", "limits-password-1", &reader);
    for (int i = 1; i < 4; ++i) {
        QJsonObject sender;
        const QByteArray token = server.login(QString("poller%1@example.com").arg(i),
                                              "limits-password-1", &sender);
        const Reply offered = server.post_form(
            {{"action", "share_widget"},
             {"sender_id", QString::number(sender.value("id").toInteger())},
             {"receiver_email", "poller0@example.com"},
             {"widget_type", "postit"},
             {"title", "Heavy"},
             {"content", QString(10 * 1024 * 1024, QChar('x'))},
             {"widget_data", widget_json}},
            token);
        // Three shares of 10 MiB make a poll of about 31 MB and stay just under what one receiver
        // may have waiting.
        QVERIFY2(offered.success(), offered.body.left(200).constData());
    }
    // Taken after the shares are stored. Their cost is part of the starting peak, so what is
    // measured is the polls alone.
    const qint64 at_start = server.peak_memory_kib();
    QVERIFY(at_start > 0);
    // Ten fresh polls of 31 MB each at once: one is built at a time, the others are told to
    // come back, as the client does by itself.
    const QByteArray poll = form_bytes({{"action", "check_all_updates"},
                                        {"user_id", QString::number(reader.value("id").toInteger())},
                                        {"last_sync", "2000-01-01 00:00:00"}});
    // All ten use the same account and token, as the rule under test is one poll at a time for an
    // account.
    QList<QPair<QByteArray, QByteArray>> posts;
    for (int i = 0; i < 10; ++i)
        posts.append({reader_token, poll});
    const QList<QJsonObject> answers = post_all_at_once(server.port(), posts);
    QCOMPARE(answers.size(), 10);
    int full = 0;
    for (const QJsonObject& answer : answers) {
        // Three kinds of answer are expected: a complete poll, the request to try again, and an
        // empty object where no JSON came back. The last counts neither for nor against, but at
        // least one poll must be complete.
        if (answer.value("success").toBool()) {
            QCOMPARE(answer.value("items").toArray().size(), 3);
            ++full;
        } else if (!answer.isEmpty()) {
            QCOMPARE(answer.value("error").toString(),
                     QString("Another poll of this account is being answered. Please try again."));
        }
    }
    QVERIFY(full >= 1);
    const qint64 grown_kib = server.peak_memory_kib() - at_start;
    // One plain copy of the content per poll would already be 300 MiB for ten, and a second copy
    // would go well past the bound, so polls built side by side do not fit.
    QVERIFY2(grown_kib < 320 * 1024,
             qPrintable(QString("the server grew by %1 MiB for ten polls of 31 MB")
                            .arg(grown_kib / 1024)));
    QCOMPARE(server.stop(), 0);
}

void TestServerLimits::widget_records_of_many_values_are_refused_data() {
    QTest::addColumn<int>("values");
    QTest::addColumn<bool>("accepted");
    // Parsed, each value costs tens of bytes: a body of tiny values would cost hundreds of MiB.
    QTest::newRow("a list of 150,000") << 150000 << true;
    QTest::newRow("a list of 300,000") << 300000 << false;
}

void TestServerLimits::widget_records_of_many_values_are_refused() {
    QFETCH(int, values);
    QFETCH(bool, accepted);
    const Account from = make_account("Lister");
    const Account to = make_account("Listee");
    // Round brackets matter: this makes a list of that many copies of "1".
    QStringList items(values, "1");
    Form fields = share_fields(from, to, "view");
    // The pairs are taken by reference, so the assignment changes the form itself.
    for (auto& [key, value] : fields)
        if (key == "widget_data")
            value = R"({"title":"List","items":[)" + items.join(',') + "]}";
    const Reply reply = server_.post_form(fields, from.token);
    QCOMPARE(reply.success(), accepted);
    if (!accepted)
        QCOMPARE(reply.error(), QString("Invalid widget data"));
}

void TestServerLimits::form_fields_decode_as_browsers_send_them() {
    const Account from = make_account("Former");
    const Account to = make_account("Formee");
    // '+' is a blank and %XX a byte; a '%' without two hex digits stays as it is.
    QByteArray body = form_bytes(share_fields(from, to, "view"));
    // Replaced after encoding, so the server gets these exact bytes. "a+b" becomes "a b", %2B a
    // plus sign, and the two bytes %C3%A9 one "é". "%zz" has no hex digits and "%4" is cut short
    // by the '&' that follows, so both stay as typed.
    body.replace("title=Note", "title=a+b%2Bc%C3%A9%zz%4");
    const Reply reply = server_.post_raw("/api.sync.php", body,
                                         "application/x-www-form-urlencoded",
                                         {{"Authorization", "Bearer " + from.token}});
    QVERIFY2(reply.success(), reply.body.constData());
    // The title is read back through the sender's own list, so what is compared is the stored
    // text. The account is new, hence exactly one item.
    const Reply outbound = server_.post_form(
        {{"action", "get_outbound_shares"}, {"user_id", from.user_id()}}, from.token);
    const QJsonArray items = outbound.json.value("items").toArray();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().toObject().value("title").toString(),
             QString::fromUtf8("a b+c\u00e9%zz%4"));
}

void TestServerLimits::no_edit_succeeds_after_a_revoke() {
    const Account owner = make_account("Owner");
    const Account editor = make_account("Editor");
    QNetworkAccessManager network;
    const QUrl url(QString("http://127.0.0.1:%1/api.sync.php").arg(server_.port()));
    // Starts a request and returns at once, unlike the harness calls, so that two can be under way
    // together. The caller has to release the reply.
    auto post = [&](const Account& who, const Form& fields) {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        request.setRawHeader("Authorization", "Bearer " + who.token);
        return network.post(request, form_bytes(fields));
    };
    int late_edits = 0;
    int edits = 0;
    // Sixty rounds use up exactly the offers one sender has in a minute; on a fast machine a 61st
    // could be refused and fail the test at its first check.
    for (int round = 0; round < 60; ++round) {
        const Reply offered = share(owner, editor, "edit");
        QVERIFY(offered.success());
        const QString id = QString::number(offered.json.value("share_id").toInteger());
        QVERIFY(server_
                    .post_form({{"action", "respond_to_share"},
                                {"user_id", editor.user_id()},
                                {"share_id", id},
                                {"status", "accepted"}},
                               editor.token)
                    .success());
        // Both leave together; the server decides the order.
        QNetworkReply* edit = post(editor, {{"action", "update_shared_widget"},
                                            {"user_id", editor.user_id()},
                                            {"share_id", id},
                                            {"content", QString("<p>round %1</p>").arg(round)},
                                            {"widget_data", widget_json}});
        // The edit is started before the revoke, yet each travels on its own connection, so either
        // may be handled first.
        QNetworkReply* revoke = post(
            owner, {{"action", "revoke_share"}, {"user_id", owner.user_id()}, {"share_id", id}});
        // The macro runs the event loop while it waits. Without that neither reply would make
        // progress.
        QTRY_VERIFY_WITH_TIMEOUT(edit->isFinished() && revoke->isFinished(), 10000);
        const QJsonObject edited = QJsonDocument::fromJson(edit->readAll()).object();
        // The owner's revoke has to succeed in both orders; only the edit may lose.
        QVERIFY(QJsonDocument::fromJson(revoke->readAll()).object().value("success").toBool());
        edit->deleteLater();
        revoke->deleteLater();
        // A refused edit means the revoke came first, which is correct, so there is nothing to
        // compare in this round.
        if (!edited.value("success").toBool())
            continue;
        ++edits;
        // The share's last stamp is the revoke's unless an edit was written after it.
        const Reply seen = server_.post_form({{"action", "check_all_updates"},
                                              {"user_id", owner.user_id()},
                                              {"last_sync", "2000-01-01 00:00:00"}},
                                             owner.token);
        // With the edit first, the revoke stamps the share again and its updated_at differs from
        // the one the edit was answered with. Equal stamps mean that the edit was the last write,
        // so it got through after the revoke.
        for (const QJsonValue& item : seen.json.value("items").toArray())
            if (QString::number(item.toObject().value("id").toInteger()) == id &&
                item.toObject().value("updated_at") == edited.value("updated_at"))
                ++late_edits;
    }
    // Tells how many rounds had a successful edit to examine; the number depends on the machine
    // and is therefore printed and not checked.
    qInfo("edits that won the race: %d of 60", edits);
    QCOMPARE(late_edits, 0);
}

QTEST_GUILESS_MAIN(TestServerLimits)
#include "tst_server_limits.moc"
