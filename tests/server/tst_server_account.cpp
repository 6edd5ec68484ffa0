// The account service: sign-in, user details, the organisation calls, keys and limits, run
// against a real quorvel-server process.
#include "server_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QtTest>

namespace {

// Both passwords are also put into secrets_, so they must stay distinctive:
// console_holds_no_secrets fails if the server prints either text anywhere.
const QString alice_password = "alice-password-1";
const QString bob_password = "bob-password-1";

// Builds a request body from "name=value" strings. The first part ends at the first '=' and the
// second keeps everything after it, so "x=a=b" gives field x with the value "a=b". Every value
// becomes a JSON string: an id passed as "organization_id=5" is sent as text, not as a number.
QJsonObject with_action(const QString& action, const QStringList& fields) {
    QJsonObject body{{"action", action}};
    for (const QString& field : fields)
        body.insert(field.section('=', 0, 0), field.section('=', 1));
    return body;
}

} // namespace

// Drives one long-lived server through its HTTP calls and checks both what the answers hold and
// what they must leave out. Qt Test runs the slots in the order they are declared and feeds each
// slot from the one with the same name plus _data. The order matters, because accounts,
// invitations and sign-in failures stay in the shared database from one test to the next. Tests
// that need other server options, or a count of failures of their own, start a second
// ServerProcess.
class TestServerAccount : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void check_connection_needs_no_token();
    void login_returns_user_and_token_data();
    void login_returns_user_and_token();
    void login_refusals_data();
    void login_refusals();
    void inactive_user_gets_no_token();
    void calls_need_a_valid_token_data();
    void calls_need_a_valid_token();
    void user_info_only_for_own_user();
    void organization_members_only_for_admins_data();
    void organization_members_only_for_admins();
    void invitations_only_by_admins_data();
    void invitations_only_by_admins();
    void sign_in_limit_per_account();
    void sign_in_limit_per_address();
    void sign_in_limit_is_shared_by_servers();
    void bodies_that_are_not_json_data();
    void bodies_that_are_not_json();
    void large_body_without_session_is_refused_unread();
    void oversized_body_is_refused();
    // Stays ahead of invitation_link_makes_one_account only by habit of grouping, but the member
    // list test above must precede it: that list is expected to hold exactly two people.
    void account_calls_with_a_session_are_capped_data();
    void account_calls_with_a_session_are_capped();
    void quotes_and_sql_words_are_plain_text_data();
    void quotes_and_sql_words_are_plain_text();
    void keys_are_checked_when_configured();
    void site_pages_data();
    void site_pages();
    void logout_revokes_only_the_calling_token();
    void invitation_link_makes_one_account();
    void registration_form_refusals_data();
    void registration_form_refusals();
    // Has to remain the last slot, since it stops server_ and any test after it would find no
    // server to call.
    void console_holds_no_secrets();

private:
    // Serves the whole class from a single database. Accounts that a test adds here are visible to
    // all later tests, so each test uses e-mail addresses of its own.
    ServerProcess server_;
    // Ids as returned by add_user, which gives -1 on failure; initTestCase checks that they are
    // above zero before any test compares with them.
    qint64 alice_ = 0;
    qint64 bob_ = 0;
    qint64 erin_ = 0;
    // Organisation ids are read from sign-in answers, because run_cli hands back only an exit
    // code.
    qint64 acme_ = 0;
    qint64 other_org_ = 0;
    // Texts that must not reach the server's console: two passwords from initTestCase plus the
    // session tokens some tests append. An empty entry would make the final check fail, since
    // every byte array contains the empty one.
    QList<QByteArray> secrets_;
};

// Fills the database through the command line, starts the server, then signs in to learn the
// organisation ids. If a check fails here, Qt Test skips all the test functions, so they can rely
// on these accounts without checking again.
void TestServerAccount::initTestCase() {
    QVERIFY2(!server_.db().isEmpty(), "no database for the tests");
    alice_ = server_.add_user("alice@example.com", "Alice Admin", alice_password,
                              {"--username", "alice"});
    QVERIFY(alice_ > 0);
    // The order follows the references: alice must exist before she is named as admin, and Acme
    // must exist before bob is added to it.
    QCOMPARE(server_.run_cli({"org", "add", "Acme", "--admin", "alice@example.com"}), 0);
    bob_ = server_.add_user("bob@example.com", "Bob Member", bob_password, {"--org", "Acme"});
    // Carol belongs to no organisation, dave is inactive and erin runs a second organisation; the
    // refusal tests below need one account of each kind.
    QVERIFY(server_.add_user("carol@example.com", "Carol", "carol-password-1") > 0);
    QVERIFY(server_.add_user("dave@example.com", "Dave", "dave-password-1", {"--inactive"}) > 0);
    erin_ = server_.add_user("erin@example.com", "Erin", "erin-password-1");
    QCOMPARE(server_.run_cli({"org", "add", "Other", "--admin", "erin@example.com"}), 0);
    QVERIFY(bob_ > 0 && erin_ > 0);
    QVERIFY(server_.start());
    // Assigns rather than appends, so it must run before any test adds a token to the list.
    secrets_ = {alice_password.toUtf8(), bob_password.toUtf8()};

    QJsonObject alice;
    QVERIFY(!server_.login("alice", alice_password, &alice).isEmpty());
    acme_ = alice.value("organizacion_id").toInteger();
    QJsonObject erin;
    QVERIFY(!server_.login("erin@example.com", "erin-password-1", &erin).isEmpty());
    other_org_ = erin.value("organizacion_id").toInteger();
    // The two ids must differ, or the rows about another organisation would in fact ask for the
    // caller's own and be allowed.
    QVERIFY(acme_ > 0 && other_org_ > 0 && acme_ != other_org_);
}

void TestServerAccount::check_connection_needs_no_token() {
    // The sign-in window sends its client key as a bearer value: it must not be taken as a token.
    const Reply reply = server_.post_json({{"action", "check_connection"}}, "not-a-session");
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.success());
}

// Three spellings of one account. All must lead to alice_, so capitals in the address and blanks
// around it may not matter.
void TestServerAccount::login_returns_user_and_token_data() {
    QTest::addColumn<QString>("login");
    QTest::newRow("user name") << "alice";
    QTest::newRow("e-mail, other capitals") << "Alice@Example.COM";
    QTest::newRow("blanks around") << "  alice@example.com ";
}

// Signs in, checks the user record field by field, then uses the new token for a second call to
// prove that it opens a session.
void TestServerAccount::login_returns_user_and_token() {
    QFETCH(QString, login);
    const Reply reply = server_.post_json(
        {{"action", "login"}, {"usuario", login}, {"contrasena", alice_password}}, "client-key");
    QCOMPARE(reply.status, 200);
    QVERIFY2(reply.success(), reply.body.constData());
    const QJsonObject user = reply.json.value("user").toObject();
    QCOMPARE(user.value("id").toInteger(), alice_);
    QCOMPARE(user.value("nombre").toString(), QString("Alice Admin"));
    QCOMPARE(user.value("email").toString(), QString("alice@example.com"));
    QCOMPARE(user.value("username").toString(), QString("alice"));
    // The JSON types are tested too. toBool gives false for a number and toInt gives 0 for a
    // boolean, so activo has to be a real boolean and es_admin the number 1.
    QCOMPARE(user.value("activo").toBool(), true);
    QCOMPARE(user.value("es_admin").toInt(), 1);
    QCOMPARE(user.value("organizacion_id").toInteger(), acme_);
    QCOMPARE(user.value("organizacion_nombre").toString(), QString("Acme"));
    // The token belongs beside the user record, not inside it.
    QVERIFY(!user.contains("token"));
    // Encoded Argon2 hashes carry this word, so finding it anywhere in the answer would mean that
    // a password hash was sent along.
    QVERIFY(!reply.body.contains("argon2"));
    const QByteArray token = reply.json.value("token").toString().toUtf8();
    QVERIFY(token.size() >= 32);
    secrets_ << token;
    // Asks with the address from the record just received, so the server must accept its own
    // spelling of it.
    const Reply info =
        server_.post_json({{"action", "get_user_info"}, {"email", user.value("email")}}, token);
    QVERIFY2(info.success(), info.body.constData());
    QCOMPARE(info.json.value("user_data").toObject().value("id").toInteger(), alice_);
}

// Each row breaks the pair in one way. The last uses a password that is valid, but for alice, so a
// check that looks at the password without the account would let it through.
void TestServerAccount::login_refusals_data() {
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::newRow("wrong password") << "bob@example.com"
                                    << "bob-password-2";
    QTest::newRow("unknown user") << "nobody@example.com" << bob_password;
    QTest::newRow("empty password") << "bob@example.com"
                                    << "";
    QTest::newRow("empty user") << "" << bob_password;
    QTest::newRow("password of another user") << "bob@example.com" << alice_password;
}

// A refused sign-in is an ordinary answer with status 200; the refusal shows in success and error.
// Three rows at most count as failures for bob, below the ten that sign_in_limit_per_account
// allows, so later tests can still sign in as him.
void TestServerAccount::login_refusals() {
    QFETCH(QString, login);
    QFETCH(QString, password);
    const Reply reply =
        server_.post_json({{"action", "login"}, {"usuario", login}, {"contrasena", password}});
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.is_json);
    QCOMPARE(reply.success(), false);
    QVERIFY(!reply.error().isEmpty());
    // The keys must be absent, not merely empty.
    QVERIFY(!reply.json.contains("token"));
    QVERIFY(!reply.json.contains("user"));
}

// The right password for an inactive account is reported as a success with the user record, so
// that activo can be read, but without a token there is no session to make calls with.
void TestServerAccount::inactive_user_gets_no_token() {
    const Reply reply = server_.post_json(
        {{"action", "login"}, {"usuario", "dave@example.com"}, {"contrasena", "dave-password-1"}});
    QVERIFY(reply.success());
    QCOMPARE(reply.json.value("user").toObject().value("activo").toBool(), false);
    QVERIFY(!reply.json.contains("token"));
    // ...and the wrong password tells nothing about the account's state.
    const Reply wrong = server_.post_json(
        {{"action", "login"}, {"usuario", "dave@example.com"}, {"contrasena", "wrong-password"}});
    QCOMPARE(wrong.success(), false);
    QVERIFY(!wrong.json.contains("user"));
}

// Combines three actions with four header values into twelve rows, named for example "invite_user,
// forged token". The two lists are matched by index and must keep the same length and order.
void TestServerAccount::calls_need_a_valid_token_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("authorization");
    const QList<QByteArray> headers = {"", "Bearer forged-token-0123456789abcdefghijklmnopqr",
                                       "Basic YWxpY2U6YWxpY2U=", "Bearer "};
    const QStringList names = {"no token", "forged token", "other scheme", "empty bearer"};
    for (const QString& action : {"get_user_info", "get_organization_users", "invite_user"})
        for (int i = 0; i < headers.size(); ++i)
            QTest::addRow("%s, %s", qPrintable(action), qPrintable(names[i]))
                << action << headers[i];
}

void TestServerAccount::calls_need_a_valid_token() {
    QFETCH(QString, action);
    QFETCH(QByteArray, authorization);
    // The header goes in through the map instead of the token argument, because the rows need
    // other schemes and an empty bearer value. For the empty row no Authorization header is added
    // by the test at all.
    QMap<QByteArray, QByteArray> headers;
    if (!authorization.isEmpty())
        headers.insert("Authorization", authorization);
    // Sends the fields of all three actions each time, with ids that really exist, so that a
    // refusal comes from the missing session and not from a missing field.
    const Reply reply = server_.post_json(
        with_action(action, {"email=alice@example.com", QString("organization_id=%1").arg(acme_),
                             QString("invited_by=%1").arg(alice_)}),
        {}, headers);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.success(), false);
    QVERIFY(!reply.error().isEmpty());
    // One result key for each of the three actions; none may appear in a refusal.
    QVERIFY(!reply.json.contains("user_data"));
    QVERIFY(!reply.json.contains("users"));
    QVERIFY(!reply.json.contains("invite_link"));
}

// Reads bob's own record with his address in other capitals, then asks for alice's with the same
// valid session, which must be refused.
void TestServerAccount::user_info_only_for_own_user() {
    const QByteArray bob = server_.login("bob@example.com", bob_password);
    QVERIFY(!bob.isEmpty());
    secrets_ << bob;
    const Reply own =
        server_.post_json({{"action", "get_user_info"}, {"email", "BOB@example.com"}}, bob);
    QVERIFY(own.success());
    const QJsonObject data = own.json.value("user_data").toObject();
    QCOMPARE(data.value("id").toInteger(), bob_);
    QCOMPARE(data.value("nombre").toString(), QString("Bob Member"));
    QCOMPARE(data.value("organizacion_nombre").toString(), QString("Acme"));
    QCOMPARE(data.value("es_admin").toInt(), 0);

    const Reply other =
        server_.post_json({{"action", "get_user_info"}, {"email", "alice@example.com"}}, bob);
    QCOMPARE(other.success(), false);
    QVERIFY(!other.json.contains("user_data"));
    // Looks for the display name with its capital A, so data about her fails the test while an
    // error that only repeats the requested address does not.
    QVERIFY(!other.body.contains("Alice"));
}

// The organization column holds labels rather than ids, because "own" depends on who signs in; the
// test turns them into values.
void TestServerAccount::organization_members_only_for_admins_data() {
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("organization");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("admin, own organisation") << "alice" << alice_password << "own" << true;
    QTest::newRow("admin, number as text") << "alice" << alice_password << "own-text" << true;
    QTest::newRow("member, not admin") << "bob@example.com" << bob_password << "own" << false;
    QTest::newRow("admin of another organisation") << "erin@example.com"
                                                   << "erin-password-1"
                                                   << "acme" << false;
    QTest::newRow("admin naming another organisation")
        << "alice" << alice_password << "other" << false;
    QTest::newRow("no organisation") << "carol@example.com"
                                     << "carol-password-1"
                                     << "0" << false;
}

// Signs in twice, once for the token and once for the user record, then asks for the members of
// the organisation that the row names.
void TestServerAccount::organization_members_only_for_admins() {
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, organization);
    QFETCH(bool, allowed);
    const QByteArray token = server_.login(login, password);
    QVERIFY(!token.isEmpty());
    QJsonObject user;
    server_.login(login, password, &user);
    // A QJsonValue can hold either type, which the rows need. If alice's organisation had id 1,
    // "own" would send the number 1 and "own-text" the string "1", and both must work. Carol's "0"
    // matches no label and is sent as the text "0".
    QJsonValue org;
    if (organization == "own")
        org = user.value("organizacion_id");
    else if (organization == "own-text")
        org = QString::number(user.value("organizacion_id").toInteger());
    else if (organization == "acme")
        org = acme_;
    else if (organization == "other")
        org = other_org_;
    else
        org = organization;
    const Reply reply =
        server_.post_json({{"action", "get_organization_users"}, {"organization_id", org}}, token);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.success(), allowed);
    if (!allowed) {
        QVERIFY(!reply.error().isEmpty());
        QVERIFY(!reply.json.contains("users"));
        return;
    }
    const QJsonArray users = reply.json.value("users").toArray();
    // Acme has just alice and bob at this point. invitation_link_makes_one_account later adds a
    // third member, so it must run after this test. The size check also guards the indexing below,
    // since a failed QCOMPARE leaves the function.
    QCOMPARE(users.size(), 2);
    QCOMPARE(users[0].toObject().value("email").toString(), QString("alice@example.com"));
    QCOMPARE(users[0].toObject().value("es_admin").toInt(), 1);
    QCOMPARE(users[1].toObject().value("nombre").toString(), QString("Bob Member"));
    QCOMPARE(users[1].toObject().value("es_admin").toInt(), 0);
    QVERIFY(!reply.body.contains("argon2"));
}

// The last row names bob in other capitals, so membership has to be recognised whatever the
// spelling of the address.
void TestServerAccount::invitations_only_by_admins_data() {
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("invited_by");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("admin") << "alice" << alice_password << "new@example.com"
                           << "self" << true;
    QTest::newRow("member, not admin") << "bob@example.com" << bob_password << "new@example.com"
                                       << "self" << false;
    QTest::newRow("admin naming another inviter") << "alice" << alice_password << "new@example.com"
                                                  << "bob" << false;
    QTest::newRow("not an address") << "alice" << alice_password << "new-at-example"
                                    << "self" << false;
    QTest::newRow("already a member") << "alice" << alice_password << "Bob@Example.com"
                                      << "self" << false;
}

// Signs in as the row's user and sends an invitation for that user's own organisation; what varies
// is the right to invite, the named inviter and the address.
void TestServerAccount::invitations_only_by_admins() {
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, email);
    QFETCH(QString, invited_by);
    QFETCH(bool, allowed);
    QJsonObject user;
    const QByteArray token = server_.login(login, password, &user);
    QVERIFY(!token.isEmpty());
    // "self" takes the id from the signed-in record; the only other label in the rows is "bob".
    // The id is then sent as text.
    const qint64 inviter = invited_by == "self" ? user.value("id").toInteger() : bob_;
    const Reply reply = server_.post_json({{"action", "invite_user"},
                                           {"organization_id", user.value("organizacion_id")},
                                           {"email", email},
                                           {"invited_by", QString::number(inviter)}},
                                          token);
    QCOMPARE(reply.success(), allowed);
    if (allowed) {
        const QString link = reply.json.value("invite_link").toString();
        // The system picks the port, so the expected link is built from the one the server
        // reports.
        QVERIFY2(link.startsWith(
                     QString("http://127.0.0.1:%1/site/register?invite=").arg(server_.port())),
                 qPrintable(link));
        // path() drops the query, so this proves only that the registration page exists. Following
        // a link with its invitation is left to invitation_link_makes_one_account.
        QCOMPARE(server_.get(QUrl(link).path()).status, 200);
    } else {
        QVERIFY(!reply.error().isEmpty());
        QVERIFY(!reply.json.contains("invite_link"));
    }
}

// Uses an account made for this test, because it is locked out at the end and no other test could
// sign in with it.
void TestServerAccount::sign_in_limit_per_account() {
    QVERIFY(server_.add_user("limit@example.com", "Limit", "limit-password-1") > 0);
    // Ten failures a minute must stay possible: the sign-in window counts down ten attempts.
    for (int i = 0; i < 10; ++i) {
        const Reply reply = server_.post_json(
            {{"action", "login"}, {"usuario", "limit@example.com"}, {"contrasena", "wrong"}});
        // All ten attempts must get the ordinary refusal; a block that came early would show a
        // different text here.
        QCOMPARE(reply.error(), QString("Invalid username or password"));
    }
    // The eleventh attempt has the right password, so only the limit can refuse it. The other
    // capitals check that failures count for the account and not for the spelling: a count by
    // spelling would start at zero here.
    const Reply blocked = server_.post_json({{"action", "login"},
                                             {"usuario", "LIMIT@example.com"},
                                             {"contrasena", "limit-password-1"}});
    QCOMPARE(blocked.success(), false);
    QVERIFY2(blocked.error().contains("Too many"), qPrintable(blocked.error()));
    QVERIFY(!blocked.json.contains("token"));
    // Other accounts from the same address are not held up by it.
    QVERIFY(!server_.login("carol@example.com", "carol-password-1").isEmpty());
}

// Needs a server and database of its own: every test calls from the same loopback address, so a
// low limit on server_ would count failures of other tests and block those that follow.
void TestServerAccount::sign_in_limit_per_address() {
    ServerProcess server;
    for (int i = 0; i < 4; ++i)
        QVERIFY(server.add_user(QString("u%1@example.com").arg(i), "U", "u-password-1") > 0);
    QVERIFY(server.start({"--login-limit-address", "6"}));
    // i % 3 visits u0, u1, u2, u0, u1, u2, which makes six failures for the address but only two
    // for each account, far from the limit of ten for one account.
    for (int i = 0; i < 6; ++i) {
        const Reply reply = server.post_json({{"action", "login"},
                                              {"usuario", QString("u%1@example.com").arg(i % 3)},
                                              {"contrasena", "wrong"}});
        QCOMPARE(reply.error(), QString("Invalid username or password"));
    }
    // u3 has no failures and gives the right password, so this refusal can come only from the
    // limit for the address.
    const Reply blocked = server.post_json(
        {{"action", "login"}, {"usuario", "u3@example.com"}, {"contrasena", "u-password-1"}});
    QCOMPARE(blocked.success(), false);
    QVERIFY2(blocked.error().contains("Too many"), qPrintable(blocked.error()));
    QCOMPARE(server.stop(), 0);
}

// Two processes work on one database, and the failures are split between them to show that the
// count is kept there and not in the memory of either process.
void TestServerAccount::sign_in_limit_is_shared_by_servers() {
    QVERIFY(server_.add_user("shared-limit@example.com", "Shared", "shared-password-1") > 0);
    ServerProcess second;
    // Replaces the second server's database before it starts, so that both see the same accounts
    // and failures.
    second.set_db(server_.db());
    QVERIFY(second.start());
    const QJsonObject wrong{
        {"action", "login"}, {"usuario", "shared-limit@example.com"}, {"contrasena", "wrong"}};
    // Five rounds with one failure on each server make ten for the account. Counted per process it
    // would be five each, and the right password below would still sign in.
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(server_.post_json(wrong).error(), QString("Invalid username or password"));
        QCOMPARE(second.post_json(wrong).error(), QString("Invalid username or password"));
    }
    const QJsonObject right{{"action", "login"},
                            {"usuario", "shared-limit@example.com"},
                            {"contrasena", "shared-password-1"}};
    QVERIFY(second.post_json(right).error().contains("Too many"));
    QVERIFY(server_.post_json(right).error().contains("Too many"));
    QCOMPARE(second.stop(), 0);
}

// Not all rows are broken JSON: the array parses but is no object, and the last three are proper
// objects with a field of the wrong type, no action or an unknown one. So the checks after parsing
// are covered as well.
void TestServerAccount::bodies_that_are_not_json_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("plain text") << QByteArray("action=login&usuario=alice");
    QTest::newRow("cut short") << QByteArray(R"({"action":"login","usuario":)");
    QTest::newRow("array") << QByteArray(R"([{"action":"check_connection"}])");
    QTest::newRow("empty") << QByteArray();
    // 6000 brackets are few enough to get a normal answer with status 200, while the 100000 in
    // large_body_without_session_is_refused_unread get 413.
    QTest::newRow("deep nesting") << QByteArray(6000, '[');
    QTest::newRow("object as field") << QByteArray(R"({"action":"login","usuario":{"a":1}})");
    QTest::newRow("no action") << QByteArray(R"({"usuario":"alice"})");
    QTest::newRow("unknown action") << QByteArray(R"({"action":"drop_everything"})");
}

// Sends the bytes unchanged through post_raw, as post_json could not produce these bodies.
// Whatever arrives, the answer has to be a JSON object with an error text.
void TestServerAccount::bodies_that_are_not_json() {
    QFETCH(QByteArray, body);
    const Reply reply = server_.post_raw("/oauth2/api.v2.php", body, "application/json");
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.is_json);
    QCOMPARE(reply.success(), false);
    QVERIFY(!reply.error().isEmpty());
}

// 64 KiB is 65536 bytes, so 60000 lies below the cap and 70000 above it. The third row repeats the
// smaller size without a session, where the cap is lower.
void TestServerAccount::account_calls_with_a_session_are_capped_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("signed_in");
    QTest::addColumn<int>("status");
    QTest::newRow("60,000 B with a session") << 60000 << true << 200;
    QTest::newRow("70,000 B with a session") << 70000 << true << 413;
    QTest::newRow("60,000 B without a session") << 60000 << false << 413;
}

void TestServerAccount::account_calls_with_a_session_are_capped() {
    QFETCH(int, size);
    QFETCH(bool, signed_in);
    QFETCH(int, status);
    // Account calls are small: 64 KiB at most even with a session.
    const QByteArray start = R"({"action":"get_user_info","email":"alice@example.com","pad":")";
    // Pads the body to the exact size. The opening part is 61 bytes and the closing quote and
    // brace are 2, so for 60000 the filler is 59937 bytes. The padding sits inside a string, which
    // keeps the JSON valid, and size must be at least 63.
    const QByteArray body = start + QByteArray(size - start.size() - 2, 'p') + "\"}";
    QCOMPARE(body.size(), size);
    // The other value is sent as a bearer token too, so the row without a session shows that the
    // header alone does not raise the cap.
    const QByteArray token = signed_in ? server_.login("alice", alice_password) : "not-a-session";
    QVERIFY(!token.isEmpty());
    const Reply reply = server_.post_raw("/oauth2/api.v2.php", body, "application/json",
                                         {{"Authorization", "Bearer " + token}});
    QCOMPARE(reply.status, status);
    QVERIFY(reply.is_json);
    // A refusal for size is still JSON with success false, so a client can read it like any other
    // error.
    QCOMPARE(reply.success(), status == 200);
    if (status == 200)
        QCOMPARE(reply.json.value("user_data").toObject().value("id").toInteger(), alice_);
}

void TestServerAccount::large_body_without_session_is_refused_unread() {
    // A sign-in needs a few hundred bytes; more is refused before anything is parsed.
    const Reply deep =
        server_.post_raw("/oauth2/api.v2.php", QByteArray(100000, '['), "application/json");
    QCOMPARE(deep.status, 413);
    QVERIFY(deep.is_json);
    // Turns each pair "11" into "1,", so "1111" becomes "1,1,". The length stays at 200000 bytes,
    // and the brackets make it 200002.
    const QByteArray array = "[" + QByteArray(200000, '1').replace(QByteArray("11"), "1,") + "]";
    // Repeats the check on the form address, with a token that no sign-in gave out; it must be
    // treated like no session.
    const Reply sync = server_.post_raw("/api.sync.php", "action=check_all_updates&x=" + array,
                                        "application/x-www-form-urlencoded",
                                        {{"Authorization", "Bearer not-a-session"}});
    QCOMPARE(sync.status, 413);
    // With a live session the same size is accepted.
    const QByteArray token = server_.login("alice", alice_password);
    // These 200 KB are well above the 64 KiB cap on account calls, which therefore does not hold
    // for this address.
    const Reply accepted = server_.post_raw("/api.sync.php", "action=check_all_updates&x=" + array,
                                            "application/x-www-form-urlencoded",
                                            {{"Authorization", "Bearer " + token}});
    QCOMPARE(accepted.status, 200);
    QVERIFY(accepted.success());
}

// Runs a separate server with a limit of 4096 bytes and sends one body over it as JSON and one as
// a form.
void TestServerAccount::oversized_body_is_refused() {
    ServerProcess server;
    QVERIFY(server.start({"--max-body", "4096"}));
    // The padding alone exceeds 4096, so the size of the fields around it does not matter.
    const QByteArray padding(5000, 'x');
    const Reply big =
        server.post_json({{"action", "check_connection"}, {"padding", QString(padding)}});
    QCOMPARE(big.status, 413);
    QCOMPARE(big.success(), false);
    const Reply big_form = server.post_form({{"action", "check_all_updates"}, {"x", padding}});
    QCOMPARE(big_form.status, 413);
    // The same action with one byte of padding succeeds, which shows that the extra field was not
    // the reason for the refusal.
    const Reply small = server.post_json({{"action", "check_connection"}, {"padding", "x"}});
    QCOMPARE(small.status, 200);
    QVERIFY(small.success());
    QCOMPARE(server.stop(), 0);
}

void TestServerAccount::quotes_and_sql_words_are_plain_text_data() {
    QTest::addColumn<QString>("login");
    QTest::newRow("always true") << "' OR '1'='1";
    QTest::newRow("comment") << "alice' --";
    QTest::newRow("drop") << "x'); DROP TABLE users; --";
    QTest::newRow("double quotes") << R"(alice" OR ""=")";
    QTest::newRow("semicolon and backslash") << "\\'; DELETE FROM sessions; --";
}

// Checks both directions: the text must not match any account as a login, and it must be stored
// and read back exactly when it is somebody's real user name.
void TestServerAccount::quotes_and_sql_words_are_plain_text() {
    QFETCH(QString, login);
    const Reply reply =
        server_.post_json({{"action", "login"}, {"usuario", login}, {"contrasena", "' OR '1'='1"}});
    QCOMPARE(reply.success(), false);
    QVERIFY(!reply.json.contains("token"));
    // A user whose own name holds the same words signs in and reads it back unchanged.
    const QString email = QString("q%1@example.com").arg(qHash(login));
    // Puts an apostrophe and double quotes around the row's text, so the display name has to
    // survive them too.
    const QString name = "O'Brien \"" + login + "\"";
    // The address is built from a hash of the row's text, which gives each row its own account.
    // The command line accepts these user names, although the registration form refuses one with
    // blanks.
    QVERIFY(server_.add_user(email, name, "quote-password-1", {"--username", login}) > 0);
    QJsonObject user;
    const QByteArray token = server_.login(login, "quote-password-1", &user);
    QVERIFY(!token.isEmpty());
    QCOMPARE(user.value("nombre").toString(), name);
    QCOMPARE(user.value("username").toString(), login);
    // Alice can still sign in, so the users table and her row are intact after the DROP and DELETE
    // texts.
    QVERIFY(!server_.login("alice", alice_password).isEmpty());
}

// Two keys guard different calls, and a key comes on top of the session, never in its place. The
// test goes through connection check, sign-in, user details and member list, each with missing or
// wrong keys first and then the right one.
void TestServerAccount::keys_are_checked_when_configured() {
    ServerProcess server;
    QVERIFY(server.add_user("k@example.com", "Key User", "key-password-1") > 0);
    QCOMPARE(server.run_cli({"org", "add", "Keys", "--admin", "k@example.com"}), 0);
    // Starts from the system environment so that the server keeps the usual settings, such as
    // search paths, and adds the keys to it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVEL_CLIENT_KEY", "client-key-1");
    env.insert("QUORVEL_TEAM_KEY", "team-key-1");
    QVERIFY(server.start({}, env));

    const QJsonObject check{{"action", "check_connection"}};
    QCOMPARE(server.post_json(check).status, 401);
    QCOMPARE(server.post_json(check, {}, {{"Api-Key", "wrong"}}).status, 401);
    QVERIFY(server.post_json(check, {}, {{"Api-Key", "client-key-1"}}).success());

    const QJsonObject login{
        {"action", "login"}, {"usuario", "k@example.com"}, {"contrasena", "key-password-1"}};
    // The key is sent here only as a bearer value, which does not count; it has to be in the key
    // header.
    QCOMPARE(server.post_json(login, "client-key-1").status, 401);
    // With the key in both headers the sign-in works, so the bearer value must be ignored here and
    // not refused as a bad session.
    const Reply signed_in = server.post_json(
        login, {}, {{"Api-Key", "client-key-1"}, {"Authorization", "Bearer client-key-1"}});
    QVERIFY(signed_in.success());
    const QByteArray token = signed_in.json.value("token").toString().toUtf8();
    const qint64 org = signed_in.json.value("user").toObject().value("organizacion_id").toInteger();

    const QJsonObject info{{"action", "get_user_info"}, {"email", "k@example.com"}};
    QCOMPARE(server.post_json(info, token).status, 401);
    // The team key does not open get_user_info, just as the client key does not open the member
    // list below; neither key includes the rights of the other.
    QCOMPARE(server.post_json(info, token, {{"X-API-Key", "team-key-1"}}).status, 401);
    QVERIFY(server.post_json(info, token, {{"X-API-Key", "client-key-1"}}).success());

    const QJsonObject members{{"action", "get_organization_users"}, {"organization_id", org}};
    QCOMPARE(server.post_json(members, token, {{"X-API-Key", "client-key-1"}}).status, 401);
    QVERIFY(server.post_json(members, token, {{"X-API-Key", "team-key-1"}}).success());
    // The key alone is no session.
    QCOMPARE(server.post_json(members, {}, {{"X-API-Key", "team-key-1"}}).success(), false);
    // Stops the server before reading its console, so that the output is complete when it is
    // searched for the keys.
    QCOMPARE(server.stop(), 0);
    QVERIFY(!server.console_output().contains("client-key-1"));
    QVERIFY(!server.console_output().contains("team-key-1"));
}

// The known pages have to answer with or without a query, and paths outside the known set must
// give 404.
void TestServerAccount::site_pages_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    for (const char* page : {"help", "check_updates", "register", "password-reset", "login"})
        QTest::newRow(page) << QString("/site/") + page << 200;
    QTest::newRow("with a query") << "/site/password-reset?email=a%40b.com" << 200;
    QTest::newRow("index") << "/site/" << 200;
    QTest::newRow("unknown page") << "/site/admin" << 404;
    QTest::newRow("outside the site") << "/etc/passwd" << 404;
}

void TestServerAccount::site_pages() {
    QFETCH(QString, path);
    QFETCH(int, status);
    const Reply reply = server_.get(path);
    QCOMPARE(reply.status, status);
    if (status == 200)
        QVERIFY(reply.body.contains("<html"));
}

// Opens two sessions for one user, ends the first and checks that the second still works.
void TestServerAccount::logout_revokes_only_the_calling_token() {
    const QByteArray first = server_.login("carol@example.com", "carol-password-1");
    const QByteArray second = server_.login("carol@example.com", "carol-password-1");
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    const QJsonObject info{{"action", "get_user_info"}, {"email", "carol@example.com"}};
    // Runs after the second sign-in, so it also shows that a new session does not end the older
    // one.
    QVERIFY(server_.post_json(info, first).success());

    const Reply out = server_.post_json({{"action", "logout"}}, first);
    QVERIFY2(out.success(), out.body.constData());
    const Reply refused = server_.post_json(info, first);
    QCOMPARE(refused.success(), false);
    QCOMPARE(refused.error(), QString("Invalid or expired session"));
    QVERIFY(server_.post_json(info, second).success());
    // Without a session there is nothing to end.
    QCOMPARE(server_.post_json({{"action", "logout"}}).success(), false);
}

namespace {

// Returns the link, or an empty string when the server refuses, since a missing JSON key reads as
// empty. Callers have to check for that before using it.
QString invite(ServerProcess& server, const QByteArray& token, qint64 organization, qint64 inviter,
               const QString& email) {
    const Reply reply = server.post_json({{"action", "invite_user"},
                                          {"organization_id", QString::number(organization)},
                                          {"email", email},
                                          {"invited_by", QString::number(inviter)}},
                                         token);
    return reply.json.value("invite_link").toString();
}

// Encodes fields as a browser form would. QUrlQuery leaves '+' as it is, but form decoding reads
// it as a blank, so it is replaced first: "newbie-password+1" is sent as "newbie-password%2B1".
QByteArray form_body(const Form& fields) {
    QUrlQuery query;
    for (const auto& [key, value] : fields)
        query.addQueryItem(key, QString(value).replace('+', "%2B"));
    return query.toString(QUrl::FullyEncoded).toUtf8();
}

} // namespace

// Follows an invitation from the link through the form to the finished account, then tries the
// same link again. The new account joins Acme for good, so tests that count its members must come
// earlier.
void TestServerAccount::invitation_link_makes_one_account() {
    const QByteArray admin = server_.login("alice", alice_password);
    const QString link = invite(server_, admin, acme_, alice_, "newbie@example.com");
    QVERIFY2(!link.isEmpty(), "no invitation link");
    const QUrl url(link);
    const QString token = QUrlQuery(url).queryItemValue("invite");
    QVERIFY(!token.isEmpty());

    // Requests the page with its query, since the invitation token is carried there; the page must
    // show the invited address.
    const Reply form = server_.get(url.path() + "?" + url.query(QUrl::FullyEncoded));
    QCOMPARE(form.status, 200);
    QVERIFY(form.body.contains("newbie@example.com"));
    QVERIFY(form.body.contains("<form"));

    // No e-mail field is sent: the address of the account has to come from the invitation, as the
    // record read after the sign-in confirms. The name holds markup and the password a '+', both
    // of which must arrive intact.
    const QByteArray body = form_body({{"invite", token},
                                       {"name", "New <b>Member</b>"},
                                       {"username", "newbie"},
                                       {"password", "newbie-password+1"},
                                       {"password2", "newbie-password+1"}});
    const Reply made =
        server_.post_raw("/site/register", body, "application/x-www-form-urlencoded");
    QCOMPARE(made.status, 200);
    QVERIFY2(made.body.contains("Account created"), made.body.constData());
    // The page shows the name with its tags escaped. The next check makes sure that the raw form
    // does not appear as well.
    QVERIFY(made.body.contains("New &lt;b&gt;Member&lt;/b&gt;"));
    QVERIFY(!made.body.contains("<b>Member</b>"));

    QJsonObject user;
    // Signing in with the '+' proves that the password was decoded as typed and not with a blank
    // in its place.
    QVERIFY(!server_.login("newbie", "newbie-password+1", &user).isEmpty());
    QCOMPARE(user.value("email").toString(), QString("newbie@example.com"));
    QCOMPARE(user.value("organizacion_id").toInteger(), acme_);
    QCOMPARE(user.value("es_admin").toInt(), 0);

    // One link, one account.
    const Reply again = server_.post_raw("/site/register",
                                         form_body({{"invite", token},
                                                    {"name", "Twice"},
                                                    {"password", "another-password"},
                                                    {"password2", "another-password"}}),
                                         "application/x-www-form-urlencoded");
    // A used invitation answers 404, not the 400 of a form with bad fields, and the page with the
    // form is gone too.
    QCOMPARE(again.status, 404);
    QVERIFY(again.body.contains("invalid"));
    QCOMPARE(server_.get(url.path() + "?" + url.query(QUrl::FullyEncoded)).status, 404);
}

// Each row breaks one rule and keeps the rest valid, so the expected words can come only from that
// rule. An empty user name is no error; several rows leave it out.
void TestServerAccount::registration_form_refusals_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("password2");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no name") << ""
                             << ""
                             << "long-enough-1"
                             << "long-enough-1"
                             << "your name";
    QTest::newRow("short password") << "Ann"
                                    << ""
                                    << "short"
                                    << "short"
                                    << "at least 8";
    QTest::newRow("passwords differ") << "Ann"
                                      << ""
                                      << "long-enough-1"
                                      << "long-enough-2"
                                      << "differ";
    QTest::newRow("user name with blanks") << "Ann"
                                           << "a b"
                                           << "long-enough-1"
                                           << "long-enough-1"
                                           << "letters, digits";
    QTest::newRow("user name taken") << "Ann"
                                     << "alice"
                                     << "long-enough-1"
                                     << "long-enough-1"
                                     << "already has an account";
    // The name is joined from pieces because a plain string literal would end at the NUL
    // character.
    QTest::newRow("NUL in the name") << QString("An") + QChar(0) + "n"
                                     << ""
                                     << "long-enough-1"
                                     << "long-enough-1"
                                     << "NUL characters";
}

// Makes a fresh invitation for each row, sends the faulty form and checks the message, that the
// invitation survives and that no account was made.
void TestServerAccount::registration_form_refusals() {
    QFETCH(QString, name);
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, password2);
    QFETCH(QString, expected);
    const QByteArray admin = server_.login("alice", alice_password);
    const QString email =
        QString("refused-%1@example.com").arg(QTest::currentDataTag()).remove(' ');
    const QString link = invite(server_, admin, acme_, alice_, email);
    const QString token = QUrlQuery(QUrl(link)).queryItemValue("invite");
    QVERIFY(!token.isEmpty());
    const Reply reply = server_.post_raw("/site/register",
                                         form_body({{"invite", token},
                                                    {"name", name},
                                                    {"username", username},
                                                    {"password", password},
                                                    {"password2", password2}}),
                                         "application/x-www-form-urlencoded");
    // 400 means that the invitation was accepted and only the fields were wrong; a bad invitation
    // would give 404.
    QCOMPARE(reply.status, 400);
    QVERIFY2(reply.body.contains(expected.toUtf8()), reply.body.constData());
    // The form comes back with the invitation still usable.
    QVERIFY(reply.body.contains(token.toUtf8()));
    // The password the form sent must not open an account under the invited address.
    QCOMPARE(server_.login(email, password).isEmpty(), true);
}

// Stops the shared server, which also checks that it exits cleanly after all the tests, and then
// searches everything it printed.
void TestServerAccount::console_holds_no_secrets() {
    QCOMPARE(server_.stop(), 0);
    const QByteArray output = server_.console_output();
    // Shows that output was captured at all; with an empty text every check below would pass
    // without proving anything.
    QVERIFY(output.contains("listening on"));
    for (const QByteArray& secret : secrets_)
        QVERIFY2(!output.contains(secret), "a secret reached the console");
    // This is the name of the password field in sign-in requests, so finding it would mean that a
    // request body was printed.
    QVERIFY(!output.contains("contrasena"));
}

// Provides a main function with a core application and no GUI, which gives the network calls and
// processes their event loop. The moc file is included after it because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestServerAccount)
#include "tst_server_account.moc"
