/*
 * Drives a SyncManager against a scripted local HTTP server and checks the signals it emits, the
 * form fields it sends and the state it holds. A test queues answers in a SyncScript, builds a
 * manager on a FakeOwner with its timers stopped, triggers polls or requests by hand and waits in
 * the event loop until they end. Events writes down the signals in order, so that a whole sequence
 * of polls can be compared with one list. The session token and the working directory are shared
 * by the whole process: they are set once before the tests, and a test that changes the token has
 * to put it back.
 */
#include "net/sync_manager.h"
#include "platform/secrets.h"
#include "sync_test_support.h"
#include "test_env.h"

#include <QDir>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// Signed in as user "7" unless a test changes it; create_ok chooses whether the owner accepts or
// refuses a copy.
struct FakeOwner : SyncOwner {
    QString user = QStringLiteral("7");
    bool create_ok = true;
    QList<Record> copies;
    QString sync_user_id() const override { return user; }
    bool create_received_copy(Record& r, qint64, const QString&) override {
        // Noted before the result is returned, so copies counts the attempts: a copy refused
        // through create_ok = false is in the list as well.
        copies << r;
        return create_ok;
    }
};

// Every signal of a manager as a text, in order ("new:1", "updated:2", ...).
struct Events {
    QStringList list;
    // The lambdas capture this, so an Events must stay where it was built and must still exist
    // when a signal arrives. The manager is the context object, which ends the connections
    // together with it.
    explicit Events(SyncManager& m) {
        QObject::connect(&m, &SyncManager::new_share_received, &m, [this](const Record& r) {
            list << QStringLiteral("new:%1").arg(rec::integer(r, "id", -1));
        });
        QObject::connect(&m, &SyncManager::share_updated, &m, [this](const Record& r) {
            list << QStringLiteral("updated:%1").arg(rec::integer(r, "id", -1));
        });
        QObject::connect(&m, &SyncManager::share_state_verified, &m, [this](const Record& r) {
            list << QStringLiteral("verified:%1").arg(rec::integer(r, "id", -1));
        });
        QObject::connect(&m, &SyncManager::share_revoked, &m,
                         [this](qint64 id) { list << QStringLiteral("revoked:%1").arg(id); });
    }
};

} // namespace

// A braced list of items picks this overload, and the one below takes a finished array such as
// Record::array(), the answer without items. The time is the server time that the manager is
// expected to take over as last_sync_time.
QByteArray answer(std::initializer_list<Record> items, const char* time = "s1") {
    return QByteArray::fromStdString(poll_answer(items, time).dump());
}
QByteArray answer(const Record& items, const char* time = "s1") {
    return QByteArray::fromStdString(poll_answer(items, time).dump());
}

// Qt Test runs the private slots as tests, and a slot with the suffix _data fills the table for
// the test of the same name. The helpers make and poll_once stay outside the slots section so that
// they are not taken for tests.
class TestSyncManager : public QObject {
    Q_OBJECT
    TestEnvironment env;

    // The manager is given the owner's address and the URL of the script's server, so both have to
    // outlive it. The tests declare them before the manager, which makes them go last.
    std::unique_ptr<SyncManager> make(SyncScript& script, FakeOwner& owner) {
        auto m = std::make_unique<SyncManager>(&owner, script.server.base_url());
        // The tests drive the polls.
        m->poll_timer()->stop();
        // The extra first poll has its own timer. If only the repeating one were stopped, a
        // request would still go out after two seconds, use up a scripted answer and shift the
        // rest of the sequence.
        m->first_poll_timer()->stop();
        return m;
    }
    // poll() returns before the answer is there, and the macro keeps the event loop running until
    // the poll has ended. Its limit must be longer than the manager's own time-out, because some
    // tests script a server that stays silent. A failure here leaves only this helper; the calling
    // test goes on to its next line.
    void poll_once(SyncManager& m) {
        m.poll();
        QTRY_VERIFY_WITH_TIMEOUT(!m.poll_running(), 5000);
    }

private slots:
    void initTestCase() {
        set_current_session_token(QStringLiteral("token-7"));
        // The manager's debug file is looked up by a relative name in
        // revoke_writes_the_debug_file, so the directory decides where it is found.
        QDir::setCurrent(env.path());
    }

    // Builds the manager directly instead of through make, because the timers must be left running
    // here.
    void timer_starts_at_base_interval() {
        SyncScript script;
        FakeOwner owner;
        SyncManager m(&owner, script.server.base_url());
        QVERIFY(m.poll_timer()->isActive());
        QCOMPARE(m.poll_timer()->interval(), 5000);
        // The extra first poll comes after two seconds, before the timer's first tick.
        QTRY_COMPARE_WITH_TIMEOUT(script.requests_of("check_all_updates").size(), 1, 4000);
        // This start value is also what the first poll sends as last_sync, as
        // poll_sends_user_last_sync_and_token checks.
        QCOMPARE(m.last_sync_time, QStringLiteral("2000-01-01 00:00:00"));
    }

    // Each row feeds its answers one per poll. The events are those of all polls together, while
    // interval and last_sync are the values after the last poll only.
    void poll_sequence_data() {
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("interval");
        QTest::addColumn<QString>("last_sync");
        const QByteArray empty = answer(Record::array());
        QTest::newRow("a pending share is offered once")
            << QList<QByteArray>{answer({share_item(1, "pending")}),
                                 answer({share_item(1, "pending")}, "s2")}
            << QStringList{"new:1"} << 5000 << "s2";
        // The share is already known as pending, so its turn to accepted at t2 gives no event
        // although the stamp has moved. Only the step from t2 to t3 counts as an update.
        QTest::newRow("accepted on this machine: silent first sighting, then updates")
            << QList<QByteArray>{answer({share_item(1, "pending", "t1")}),
                                 answer({share_item(1, "accepted", "t2")}),
                                 answer({share_item(1, "accepted", "t3")})}
            << QStringList{"new:1", "updated:1"} << 5000 << "s1";
        // No pending state came before this time, so the first accepted sighting is reported as
        // verified instead of passing in silence as in the row above.
        QTest::newRow("first accepted sighting is verified; same stamp is quiet")
            << QList<QByteArray>{answer({share_item(2, "accepted", "t1")}),
                                 answer({share_item(2, "accepted", "t1")}),
                                 answer({share_item(2, "accepted", "t2")})}
            << QStringList{"verified:2", "updated:2"} << 5000 << "s1";
        // Two answers list the share as revoked and two events follow, so a handler of
        // share_revoked has to cope with being called again for the same id.
        QTest::newRow("a revoked share is reported at every answer that lists it")
            << QList<QByteArray>{answer({share_item(3, "accepted")}),
                                 answer({share_item(3, "revoked")}),
                                 answer({share_item(3, "revoked")})}
            << QStringList{"verified:3", "revoked:3", "revoked:3"} << 5000 << "s1";
        // Share 4 is absent from the second and third answers but is reported once. This differs
        // from an explicit revoked status, which is reported again each time.
        QTest::newRow("missing from a non-empty answer: revoked once")
            << QList<QByteArray>{answer({share_item(4, "accepted"), share_item(5, "accepted")}),
                                 answer({share_item(5, "accepted")}),
                                 answer({share_item(5, "accepted")})}
            << QStringList{"verified:4", "verified:5", "revoked:4"} << 5000 << "s1";
        // If absence counted here too, one empty answer would revoke share 4 and with it every
        // other known share.
        QTest::newRow("an empty answer infers nothing")
            << QList<QByteArray>{answer({share_item(4, "accepted")}), empty}
            << QStringList{"verified:4"} << 5000 << "s1";
        QTest::newRow("an unknown revoked or rejected share is only cached")
            << QList<QByteArray>{answer({share_item(8, "revoked"), share_item(9, "rejected")})}
            << QStringList{} << 5000 << "s1";
        // The second answer holds one item with no id and one with id 6 but no status. Share 6 is
        // then not listed properly, yet it must not be taken for missing and revoked. Share 7 in
        // the same answer is still handled, and the server time s2 is taken over.
        QTest::newRow("an item without id or status is skipped; nothing is inferred from it")
            << QList<QByteArray>{answer({share_item(6, "accepted"), share_item(7, "accepted")}),
                                 answer({Record{{"status", "accepted"}}, Record{{"id", 6}},
                                         share_item(7, "accepted", "t2")},
                                        "s2")}
            << QStringList{"verified:6", "verified:7", "updated:7"} << 5000 << "s2";
        QTest::newRow("five empty polls keep 5 s")
            << QList<QByteArray>(5, empty) << QStringList{} << 5000 << "s1";
        QTest::newRow("the sixth empty poll sets 10 s")
            << QList<QByteArray>(6, empty) << QStringList{} << 10000 << "s1";
        // The sixth empty poll gives 10 s, the seventh 15 s, the eighth 20 s, the ninth 25 s and
        // the tenth 30 s; the other ten of the twenty stay at that limit.
        QTest::newRow("each further empty poll adds 5 s up to 30 s")
            << QList<QByteArray>(20, empty) << QStringList{} << 30000 << "s1";
        // Eight empty answers bring the interval to 20 s, so the ninth answer has to undo three
        // steps at one go.
        QList<QByteArray> back = QList<QByteArray>(8, empty);
        back << answer({share_item(1, "pending")}, "s9");
        QTest::newRow("a non-empty answer returns to 5 s at once")
            << back << QStringList{"new:1"} << 5000 << "s9";
        // The answer is a success and still brings no time, so the start value has to stay instead
        // of being replaced by an empty text.
        QTest::newRow("an answer without server_time keeps the last sync")
            << QList<QByteArray>{R"({"success":true,"items":[]})"} << QStringList{} << 5000
            << "2000-01-01 00:00:00";
    }
    void poll_sequence() {
        QFETCH(QList<QByteArray>, answers);
        QFETCH(QStringList, events);
        QFETCH(int, interval);
        QFETCH(QString, last_sync);
        SyncScript script;
        FakeOwner owner;
        auto m = make(script, owner);
        Events seen(*m);
        for (const QByteArray& a : answers) {
            script.polls << ScriptedHttpServer::Reply{200, a};
            poll_once(*m);
        }
        QCOMPARE(seen.list, events);
        QCOMPARE(m->current_interval(), interval);
        // Checked apart from current_interval() because a new interval has an effect only once it
        // has reached the timer itself.
        QCOMPARE(m->poll_timer()->interval(), interval);
        QCOMPARE(m->last_sync_time, last_sync);
        // One request per answer shows that no poll was dropped or sent twice, which would make
        // the event list meaningless.
        QCOMPARE(script.requests_of("check_all_updates").size(), answers.size());
    }

    // Only the first poll has a scripted answer; of the second just the request matters. Its
    // last_sync must repeat the first answer's server time unchanged, down to the microseconds.
    void poll_sends_user_last_sync_and_token() {
        SyncScript script;
        FakeOwner owner;
        auto m = make(script, owner);
        script.add_poll(poll_answer(Record::array(), "2026-12-21 10:00:00.000001"));
        poll_once(*m);
        poll_once(*m);
        const auto polls = script.requests_of("check_all_updates");
        QCOMPARE(polls.size(), 2);
        QCOMPARE(polls[0].path, QByteArray("/api.sync.php"));
        QCOMPARE(polls[0].headers.value("authorization"), QByteArray("Bearer token-7"));
        QCOMPARE(SyncScript::field(polls[0], "user_id"), QStringLiteral("7"));
        QCOMPARE(SyncScript::field(polls[0], "last_sync"), QStringLiteral("2000-01-01 00:00:00"));
        QCOMPARE(SyncScript::field(polls[1], "last_sync"),
                 QStringLiteral("2026-12-21 10:00:00.000001"));
    }

    void failures_change_nothing_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("silent");
        QTest::newRow("server error") << 500 << QByteArray(R"({"success":false})") << false;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>oops</html>") << false;
        // The body carries a server time on purpose: s9 must not become the last sync, or changes
        // made between s1 and s9 would not be asked for again.
        QTest::newRow("success false")
            << 200 << QByteArray(R"({"success":false,"error":"x","server_time":"s9"})") << false;
        QTest::newRow("no answer") << 200 << QByteArray() << true;
    }
    // The first poll sets up a known share and the time s1, and the failed polls after it must
    // leave both as they are.
    void failures_change_nothing() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, silent);
        SyncScript script;
        FakeOwner owner;
        auto m = make(script, owner);
        Events seen(*m);
        script.add_poll(poll_answer({share_item(1, "accepted")}, "s1"));
        poll_once(*m);
        // Seven is more than the five empty polls that leave the interval alone. If failures were
        // counted as empty answers, the interval would be 15 s at the end instead of 5 s.
        for (int i = 0; i < 7; ++i) {
            ScriptedHttpServer::Reply r{status, body};
            r.never_answer = silent;
            script.polls << r;
            poll_once(*m);
        }
        QCOMPARE(seen.list, QStringList{"verified:1"});
        QCOMPARE(m->last_sync_time, QStringLiteral("s1"));
        QCOMPARE(m->empty_poll_count(), 0);
        QCOMPARE(m->current_interval(), 5000);
        // The share is still known, so a failed poll is not read as an answer in which share 1 is
        // missing.
        QCOMPARE(m->known_shares, QSet<qint64>{1});
    }

    // In the first row the user is empty and in the second the token. Through TokenOwner both
    // reach the manager as an empty user id.
    void nothing_is_sent_without_a_signed_in_user_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("token");
        QTest::newRow("nobody") << QString() << QStringLiteral("token-7");
        QTest::newRow("no session token") << QStringLiteral("7") << QString();
    }
    void nothing_is_sent_without_a_signed_in_user() {
        QFETCH(QString, user);
        QFETCH(QString, token);
        SyncScript script;
        set_current_session_token(token);
        // The owner of the tests' manager asks for the token as the controller does.
        struct TokenOwner : FakeOwner {
            QString sync_user_id() const override {
                // Without a token the user counts as nobody, even though user holds "7" in that
                // row.
                return current_session_token().isEmpty() ? QString() : user;
            }
        } guarded;
        guarded.user = user;
        auto m = std::make_unique<SyncManager>(&guarded, script.server.base_url());
        // The timer was left running, and at 50 ms it fires several times within the 300 ms wait
        // below. The empty request list therefore covers timed polls as well as the direct calls.
        m->poll_timer()->setInterval(50);
        QList<bool> results;
        m->accept_share(1, this, [&](bool ok) { results << ok; });
        m->reject_share(1, this, [&](bool ok) { results << ok; });
        m->revoke_share(1, this, [&](bool ok) { results << ok; });
        // Starts filled, so that !found can hold only if the callback ran and delivered an empty
        // result.
        std::optional<Record> found = Record::object();
        m->check_user_exists("a@b.c", this, [&](std::optional<Record> r) { found = r; });
        m->push_update(1, Record::object(), "x");
        QTest::qWait(300);
        // A request that is not sent must still call back with false; otherwise the caller would
        // wait for an answer that cannot come.
        QCOMPARE(results, (QList<bool>{false, false, false}));
        QVERIFY(!found);
        QVERIFY(!m->create_local_widget(share_item(1, "accepted")));
        // The token belongs to the whole process, so the value from initTestCase goes back for the
        // tests that follow.
        set_current_session_token(QStringLiteral("token-7"));
        QVERIFY(script.server.requests.isEmpty());
        QVERIFY(guarded.copies.isEmpty());
        // Being signed out does not stop the timer; its ticks go on without sending anything.
        QVERIFY(m->poll_timer()->isActive());
    }

    void push_sets_the_last_known_time() {
        SyncScript script;
        FakeOwner owner;
        auto m = make(script, owner);
        Events seen(*m);
        script.add_poll(poll_answer({share_item(1, "accepted", "t1")}));
        poll_once(*m);
        script.answers["update_shared_widget"] = {{200, R"({"success":true,"updated_at":"t2"})"}};
        // The title and the content are full of characters with a meaning in form data. Unescaped,
        // a plus would arrive as a blank, an ampersand would end the field and %20 would turn into
        // a blank.
        const Record record{{"type", "postit"}, {"title", "a+b & c=d 100%"}};
        m->push_update(1, record, "<p>1 + 1 & 2 = 3 %20</p>");
        QTRY_VERIFY(!m->push_in_flight(1));
        // The time in the push's answer has replaced t1. The next poll lists the share at t2,
        // which is then nothing new; with t1 still stored it would give updated:1.
        QCOMPARE(m->last_known_updates.value(1), QStringLiteral("t2"));
        const auto pushes = script.requests_of("update_shared_widget");
        QCOMPARE(pushes.size(), 1);
        QCOMPARE(SyncScript::field(pushes[0], "share_id"), QStringLiteral("1"));
        QCOMPARE(SyncScript::field(pushes[0], "user_id"), QStringLiteral("7"));
        QCOMPARE(SyncScript::field(pushes[0], "content"),
                 QStringLiteral("<p>1 + 1 & 2 = 3 %20</p>"));
        Record sent;
        QVERIFY(rec::parse(SyncScript::field(pushes[0], "widget_data").toUtf8(), sent));
        QCOMPARE(sent, record);
        // The own edit does not come back as a remote change.
        script.add_poll(poll_answer({share_item(1, "accepted", "t2")}));
        poll_once(*m);
        QCOMPARE(seen.list, QStringList{"verified:1"});
    }

    void one_push_in_flight_per_share() {
        SyncScript script;
        FakeOwner owner;
        auto m = make(script, owner);
        ScriptedHttpServer::Reply silent;
        silent.never_answer = true;
        // The first push gets no answer and so keeps share 1 busy until it times out, which gives
        // the later calls time to pile up.
        script.answers["update_shared_widget"] = {silent,
                                                  {200, R"({"success":true,"updated_at":"t9"})"}};
        // The first record goes out at once. The second waits and is then replaced by the third,
        // since a share keeps one waiting record. Share 2 has its own place and is not held up by
        // share 1.
        m->push_update(1, Record{{"n", 1}}, "first");
        m->push_update(1, Record{{"n", 2}}, "second");
        m->push_update(1, Record{{"n", 3}}, "third");
        m->push_update(2, Record{{"n", 4}}, "other share");
        QTRY_COMPARE(script.requests_of("update_shared_widget").size(), 2);
        QVERIFY(m->push_in_flight(1));
        // After the first one's time-out only the newest waiting record goes.
        QTRY_VERIFY_WITH_TIMEOUT(!m->pushes_in_flight(), 6000);
        const auto pushes = script.requests_of("update_shared_widget");
        // Four calls give three requests, because the text "second" is never sent. The third goes
        // out although the first one failed by time-out.
        QCOMPARE(pushes.size(), 3);
        QCOMPARE(SyncScript::field(pushes[0], "content"), QStringLiteral("first"));
        QCOMPARE(SyncScript::field(pushes[1], "content"), QStringLiteral("other share"));
        QCOMPARE(SyncScript::field(pushes[2], "content"), QStringLiteral("third"));
    }

    void a_poll_leaves_a_share_alone_while_its_push_is_in_flight() {
        SyncScript script;
        FakeOwner owner;
        auto m = make(script, owner);
        Events seen(*m);
        script.add_poll(poll_answer({share_item(1, "accepted", "t1")}, "s1"));
        poll_once(*m);
        ScriptedHttpServer::Reply silent;
        silent.never_answer = true;
        // With no answer to the push, it stays in flight during the whole next poll.
        script.answers["update_shared_widget"] = {silent};
        m->push_update(1, Record::object(), "mine");
        QTRY_COMPARE(script.requests_of("update_shared_widget").size(), 1);
        script.add_poll(poll_answer({share_item(1, "accepted", "t2")}, "s2"));
        poll_once(*m);
        // The second poll lists share 1 at t2 but gives no event, and last_sync_time stays s1
        // although the answer says s2. Moving on to s2 would lose the change, as the server would
        // be asked only for what came later. After the push has timed out, the same t2 gives
        // updated:1 and s3 is taken over.
        QCOMPARE(seen.list, QStringList{"verified:1"});
        // The same change is asked for again.
        QCOMPARE(m->last_sync_time, QStringLiteral("s1"));
        QTRY_VERIFY_WITH_TIMEOUT(!m->push_in_flight(1), 5000);
        script.add_poll(poll_answer({share_item(1, "accepted", "t2")}, "s3"));
        poll_once(*m);
        QCOMPARE(seen.list, (QStringList{"verified:1", "updated:1"}));
        QCOMPARE(m->last_sync_time, QStringLiteral("s3"));
    }

    void polls_never_overlap() {
        SyncScript script;
        FakeOwner owner;
        auto m = make(script, owner);
        ScriptedHttpServer::Reply silent;
        silent.never_answer = true;
        script.polls << silent;
        m->poll();
        QTRY_COMPARE(script.requests_of("check_all_updates").size(), 1);
        // These two calls are dropped, not put off. The count of 2 further down, after the next
        // regular poll, would be higher if they had been queued.
        m->poll();
        m->poll();
        QTest::qWait(200);
        QCOMPARE(script.requests_of("check_all_updates").size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!m->poll_running(), 5000);

        // Nor does one start inside a handler, a modal box of a handler included.
        script.add_poll(poll_answer({share_item(1, "pending")}));
        int inner = 0;
        // The handler waits in an event loop of its own, as a modal box would, so a request
        // started by the inner poll() would have time to reach the server. The 2 seen there are
        // the silent poll and the one now being handled.
        connect(m.get(), &SyncManager::new_share_received, this, [&] {
            m->poll();
            QTest::qWait(100);
            inner = static_cast<int>(script.requests_of("check_all_updates").size());
        });
        poll_once(*m);
        QCOMPARE(inner, 2);

        // Nor while a question is held open.
        m->hold();
        // Between hold() and release() a call of poll() has no effect and is not made up for
        // later: the third request comes from the poll_once after the release.
        m->poll();
        QTest::qWait(100);
        QCOMPARE(script.requests_of("check_all_updates").size(), 2);
        m->release();
        poll_once(*m);
        QCOMPARE(script.requests_of("check_all_updates").size(), 3);
    }

    void no_poll_until_an_answer_to_an_invitation_is_dealt_with() {
        SyncScript script;
        FakeOwner owner;
        auto m = make(script, owner);
        bool answered = false;
        // Starts at -1, so that the expected 0 cannot be mistaken for a callback that did not run.
        int polls_seen_in_callback = -1;
        m->accept_share(1, this, [&](bool ok) {
            answered = ok;
            m->poll();
            QTest::qWait(100);
            polls_seen_in_callback =
                static_cast<int>(script.requests_of("check_all_updates").size());
        });
        // The callback runs inside this wait, and its own nested wait ends before control returns
        // here, so the poll count is set by the time it is compared. No answer is scripted for
        // respond_to_share, so the test relies on the script's default being a success.
        QTRY_VERIFY(answered);
        QCOMPARE(polls_seen_in_callback, 0);
        const auto answers = script.requests_of("respond_to_share");
        QCOMPARE(answers.size(), 1);
        QCOMPARE(SyncScript::field(answers[0], "status"), QStringLiteral("accepted"));
        QCOMPARE(SyncScript::field(answers[0], "share_id"), QStringLiteral("1"));
    }

    void answers_to_invitations_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("result");
        QTest::newRow("success") << 200 << QByteArray(R"({"success":true})") << true;
        QTest::newRow("refused") << 200 << QByteArray(R"({"success":false,"error":"no"})") << false;
        // A missing success member counts as a refusal.
        QTest::newRow("no success member") << 200 << QByteArray("{}") << false;
        // The HTTP status outweighs the body: a 500 is a failure even when the body claims
        // success.
        QTest::newRow("HTTP error") << 500 << QByteArray(R"({"success":true})") << false;
    }
    void answers_to_invitations() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, result);
        SyncScript script;
        FakeOwner owner;
        auto m = make(script, owner);
        script.answers["respond_to_share"] = {{status, body}};
        // An optional keeps "not called yet" apart from "called with false", which some rows
        // expect.
        std::optional<bool> got;
        m->reject_share(3, this, [&](bool ok) { got = ok; });
        QTRY_VERIFY(got.has_value());
        QCOMPARE(*got, result);
        QCOMPARE(SyncScript::field(script.requests_of("respond_to_share")[0], "status"),
                 QStringLiteral("rejected"));
    }

    void revoke_writes_the_debug_file() {
        SyncScript script;
        FakeOwner owner;
        auto m = make(script, owner);
        // Lines left from earlier would upset the count of 6 and the fixed positions checked
        // below.
        QFile::remove("debug_sync.log");
        // The answers are used in order, the first for share 12 and the second for share 13.
        script.answers["revoke_share"] = {{200, R"({"success":false,"error":"Share not found"})"},
                                          {403, R"({"success":false})"}};
        std::optional<bool> got;
        m->revoke_share(12, this, [&](bool ok) { got = ok; });
        QTRY_VERIFY(got.has_value());
        // The server says it does not know share 12, and that still counts as done, because the
        // revocation has reached its goal: there is no such share.
        QVERIFY(*got);
        got.reset();
        m->revoke_share(13, this, [&](bool ok) { got = ok; });
        QTRY_VERIFY(got.has_value());
        const QStringList lines = QString::fromUtf8(read_file("debug_sync.log"))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Each of the two calls writes three lines: the attempt, the response with its body, and
        // the error.
        QCOMPARE(lines.size(), 6);
        const QRegularExpression stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6}: )");
        for (const QString& line : lines)
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
        QVERIFY(lines[0].endsWith("Attempting revoke share 12 for user 7"));
        QVERIFY(lines[1].endsWith(
            R"(Revoke response: 200, Body: {"success":false,"error":"Share not found"})"));
        QVERIFY(lines[2].endsWith("Server error: Share not found"));
        QVERIFY(lines[3].endsWith("Attempting revoke share 13 for user 7"));
        QVERIFY(lines[5].endsWith("HTTP Error: 403"));
        // The requests carry the session token in a header, and it must not get into the log.
        QVERIFY(!read_file("debug_sync.log").contains("token-7"));
    }

    void check_user_exists_returns_the_user() {
        SyncScript script;
        FakeOwner owner;
        auto m = make(script, owner);
        script.answers["search_user"] = {
            {200, R"({"success":true,"user":{"id":9,"email":"a@b.c","nombre":"Al"}})"},
            {200, R"({"success":false,"error":"User not found"})"}};
        // Each variable starts as the opposite of what is expected, so the checks pass only if the
        // callbacks have really set them.
        std::optional<Record> first, second = Record::object();
        int calls = 0;
        m->check_user_exists("a@b.c", this, [&](std::optional<Record> r) {
            first = r;
            ++calls;
        });
        // The second search starts after the first is answered, so each call meets the answer
        // meant for it.
        QTRY_COMPARE(calls, 1);
        m->check_user_exists("x@b.c", this, [&](std::optional<Record> r) {
            second = r;
            ++calls;
        });
        QTRY_COMPARE(calls, 2);
        QVERIFY(first);
        QCOMPARE(rec::str(*first, "nombre"), QStringLiteral("Al"));
        QVERIFY(!second);
        QCOMPARE(SyncScript::field(script.requests_of("search_user")[0], "email"),
                 QStringLiteral("a@b.c"));
    }

    void local_copy_of_a_received_widget() {
        SyncScript script;
        FakeOwner owner;
        auto m = make(script, owner);
        Record share = share_item(4, "accepted");
        // The widget data travels as JSON text inside the share, not as a nested object, so the
        // manager has to parse it before it can build the copy.
        share["widget_data"] =
            Record{{"id", "w-1"},      {"widget_id", "w-1"}, {"sync_shares", Record::array({4})},
                   {"type", "postit"}, {"title", "Note"},    {"color", "#fef08a"}}
                .dump();
        share["content"] =
            R"(<p>a<img src="file:///etc/passwd"/><img src='data:image/webp;base64,AAAA'></p>)";
        // Taken out to reach the fallbacks, which are the permission "view" and the sender name
        // "Unknown".
        share.erase("sender_name");
        share.erase("permission");
        QVERIFY(m->create_local_widget(share));
        QCOMPARE(owner.copies.size(), 1);
        const Record& copy = owner.copies[0];
        // The ids and the list of shares belong to the sender's widget. The copy gets its link to
        // the share from _sync_share_id instead.
        QVERIFY(!copy.contains("id") && !copy.contains("widget_id") &&
                !copy.contains("sync_shares"));
        QCOMPARE(copy["_sync_share_id"], Record(4));
        QCOMPARE(rec::str(copy, "_sync_permission"), QStringLiteral("view"));
        QCOMPARE(rec::str(copy, "_sync_sender_name"), QStringLiteral("Unknown"));
        QCOMPARE(rec::str(copy, "color"), QStringLiteral("#fef08a"));
        // The content goes through the same kind of cleaning as in remote_html_is_cleaned: the
        // picture from a local path is gone and the embedded one stays.
        QVERIFY(!rec::str(copy, "content").contains("passwd"));
        QVERIFY(rec::str(copy, "content").contains("data:image/webp;base64,AAAA"));

        // The owner's refusal is passed on as the result, even though the share itself is in
        // order.
        owner.create_ok = false;
        QVERIFY(!m->create_local_widget(share_item(5, "accepted")));
    }

    void local_copy_only_for_notes_and_lists_to_their_receiver_data() {
        QTest::addColumn<QString>("widget_type");
        QTest::addColumn<qint64>("receiver");
        QTest::addColumn<bool>("made");
        QTest::newRow("note") << "postit" << qint64(7) << true;
        // The type may also come as a class-like name, which has to be recognised as a list.
        QTest::newRow("list by its alias") << "TodoWidget" << qint64(7) << true;
        QTest::newRow("calendar") << "calendar" << qint64(7) << false;
        QTest::newRow("no type") << "" << qint64(7) << false;
        // The signed-in user is 7 and the receiver is 5, so no copy is made although the type is
        // allowed.
        QTest::newRow("the owner's own share") << "postit" << qint64(5) << false;
    }
    void local_copy_only_for_notes_and_lists_to_their_receiver() {
        QFETCH(QString, widget_type);
        QFETCH(qint64, receiver);
        QFETCH(bool, made);
        SyncScript script;
        FakeOwner owner;
        auto m = make(script, owner);
        Record share = share_item(4, "accepted");
        share["widget_type"] = rec::s(widget_type);
        // The data has no type of its own, so the share's widget_type alone decides here.
        share["widget_data"] = Record{{"title", "x"}}.dump();
        share["receiver_id"] = receiver;
        owner.user = QStringLiteral("7");
        QCOMPARE(m->create_local_widget(share), made);
        QCOMPARE(owner.copies.size(), made ? 1 : 0);
    }

    // Copies stored in an earlier run make their shares known before the first poll. That is why
    // share 9 is reported as revoked, while an unknown revoked share is only cached.
    void stored_copies_count_as_known() {
        SyncScript script;
        FakeOwner owner;
        auto m = make(script, owner);
        Events seen(*m);
        m->note_stored_copy(9, QByteArray());
        m->note_stored_copy(10, QByteArray());
        // Revoked while the program was not running: listed as revoked, or missing.
        script.add_poll(poll_answer({share_item(9, "revoked"), share_item(11, "accepted")}));
        poll_once(*m);
        // Listed items come first, in the order of the answer; share 10, which is missing from it,
        // is worked out afterwards.
        QCOMPARE(seen.list, (QStringList{"revoked:9", "verified:11", "revoked:10"}));
    }

    void first_sighting_with_other_content_than_the_copy_is_an_update() {
        SyncScript script;
        FakeOwner owner;
        auto m = make(script, owner);
        Events seen(*m);
        QVERIFY(m->create_local_widget(share_item(1, "accepted", "t1", "<p>old</p>")));
        QVERIFY(m->create_local_widget(share_item(2, "accepted", "t1", "<p>same</p>")));
        // Makes both shares known without any poll having listed them, as after a restart.
        m->known_shares << 1 << 2;
        script.add_poll(poll_answer({share_item(1, "accepted", "t2", "<p>edited meanwhile</p>"),
                                     share_item(2, "accepted", "t2", "<p>same</p>")}));
        poll_once(*m);
        // Both stamps moved from t1 to t2, but only share 1 has other content than its copy. Going
        // by the stamp would have reported share 2 as well and touched a copy that is already
        // right.
        QCOMPARE(seen.list, QStringList{"updated:1"});
        // Only the first sighting compares.
        script.add_poll(poll_answer({share_item(1, "accepted", "t2", "<p>edited meanwhile</p>"),
                                     share_item(2, "accepted", "t2", "<p>same</p>")}));
        poll_once(*m);
        QCOMPARE(seen.list, QStringList{"updated:1"});
    }

    void items_without_content_keep_the_cached_content() {
        SyncScript script;
        FakeOwner owner;
        auto m = make(script, owner);
        script.add_poll(poll_answer({share_item(1, "accepted", "t1", "<p>full</p>")}));
        poll_once(*m);
        // The same share at the same stamp, without its two large members but with a new receiver
        // name.
        Record bare = share_item(1, "accepted", "t1");
        bare.erase("content");
        bare.erase("widget_data");
        bare["receiver_name"] = "Rita B";
        script.add_poll(poll_answer({bare}));
        poll_once(*m);
        // The new item is merged into the cached one: members it brings replace the old ones, and
        // members it lacks stay. Replacing the whole record would lose the content.
        QCOMPARE(rec::str(m->share_cache[1], "content"), QStringLiteral("<p>full</p>"));
        QCOMPARE(rec::str(m->share_cache[1], "receiver_name"), QStringLiteral("Rita B"));
    }

    // An id may arrive as a number or as text. The -1 in the table stands for "no id", since the
    // test turns an empty result into -1.
    void share_ids_read_numbers_and_texts_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("id");
        QTest::newRow("number") << QByteArray("12") << qint64(12);
        QTest::newRow("text") << QByteArray(R"("12")") << qint64(12);
        QTest::newRow("text with blanks") << QByteArray(R"(" 12 ")") << qint64(12);
        QTest::newRow("whole float") << QByteArray("12.0") << qint64(12);
        QTest::newRow("not a number") << QByteArray(R"("x12")") << qint64(-1);
        // Refused instead of being cut to 1, which would point to a different share.
        QTest::newRow("fraction") << QByteArray("1.5") << qint64(-1);
        QTest::newRow("null") << QByteArray("null") << qint64(-1);
    }
    void share_ids_read_numbers_and_texts() {
        QFETCH(QByteArray, json);
        QFETCH(qint64, id);
        Record v;
        QVERIFY(rec::parse(json, v));
        QCOMPARE(share_ids::from(v).value_or(-1), id);
    }

    void remote_html_is_cleaned_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("clean");
        // Only the picture's tag is taken out, and the text on both sides closes up to "ab".
        QTest::newRow("local file")
            << R"(<p>a<img src="file:///home/u/secret.png" width="5" />b</p>)"
            << "<p>ab</p>";
        QTest::newRow("plain path") << "<img src='/etc/passwd'>"
                                    << "";
        // Capital letters and an address without quotes must not hide a picture from the cleaning.
        QTest::newRow("web address") << "<IMG SRC=http://x/y.png>"
                                     << "";
        QTest::newRow("embedded picture") << R"(<img src="data:image/webp;base64,UklG" />)"
                                          << R"(<img src="data:image/webp;base64,UklG" />)";
        QTest::newRow("the note's own picture") << R"(<img src="image_20261221_101500_000123" />)"
                                                << R"(<img src="image_20261221_101500_000123" />)";
        // The prefix image_ alone is not enough to keep a picture; what follows it has to fit the
        // form of a note's picture name as well.
        QTest::newRow("look-alike name") << R"(<img src="image_../../x" />)"
                                         << "";
        // Text without pictures comes back unchanged, and the entity stays an entity instead of
        // turning into a bare angle bracket.
        QTest::newRow("no picture") << "<p>1 &lt; 2</p>"
                                    << "<p>1 &lt; 2</p>";
    }
    void remote_html_is_cleaned() {
        QFETCH(QString, html);
        QFETCH(QString, clean);
        QCOMPARE(clean_remote_note_html(html), clean);
    }
};

// Supplies main() with an application object, whose event loop the timers and network requests
// need. As the Q_OBJECT class is defined in a source file, its moc output has to be included after
// it.
QTEST_MAIN(TestSyncManager)
#include "test_sync_manager.moc"
