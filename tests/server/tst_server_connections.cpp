// Slow, numerous and greedy connections: each peer address gets its share, a request has one
// deadline from its first byte, bodies share one memory budget, and idle keep-alive connections
// make room when connections run short. Run against a real quorvel-server process.
#include "server_harness.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtTest>
#include <memory>
#include <vector>

namespace {

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

// Binding before connecting picks the peer address the server sees. Addresses of the loopback
// range other than the usual one let a single machine pose as several clients. The result of the
// wait is not reported: a socket that failed to connect is returned too, and shows it by its
// state.
std::unique_ptr<QTcpSocket> connect_from(const QString& source, int port) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(source));
    socket->connectToHost(QHostAddress::LocalHost, quint16(port));
    socket->waitForConnected(5000);
    return socket;
}

// Counts the sockets the server has not closed. A blocking QTcpSocket learns of a close only while
// it waits, so each gets a 1 ms wait, and the reads around it drain what has arrived. Those bytes
// are thrown away, so call this only on sockets whose answers are no longer needed. One pass over
// 40 quiet sockets takes about 40 ms.
int still_open(Sockets& sockets) {
    int open = 0;
    for (auto& s : sockets) {
        s->readAll();
        s->waitForReadyRead(1);
        s->readAll();
        if (s->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    return open;
}

// One GET and its answer's status line, or an empty text.
QByteArray fetch(QTcpSocket& socket, const QByteArray& path = "/site/help") {
    socket.write("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray received;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000 && !received.contains("\r\n\r\n") &&
           socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(50);
        received += socket.readAll();
    }
    return received.left(received.indexOf("\r\n"));
}

// A failed sign-in from the source address, naming real_ip in X-Real-IP when it is not empty;
// the answer's "error".
QString failed_sign_in(const QString& source, int port, const QByteArray& real_ip,
                       const QString& name) {
    auto socket = connect_from(source, port);
    // The name goes into the JSON text as it is, so it must hold no quotes or backslashes.
    const QByteArray body =
        R"({"action":"login","usuario":")" + name.toUtf8() + R"(","contrasena":"wrong"})";
    // "Connection: close" lets the loop below read until the server hangs up instead of working
    // out the body's length. It also gives the connection's place back at once, which matters
    // where a small per-address cap is set.
    socket->write("POST /oauth2/api.v2.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                  "Content-Type: application/json\r\n" +
                  (real_ip.isEmpty() ? QByteArray() : "X-Real-IP: " + real_ip + "\r\n") +
                  "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray received;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000 && socket->state() == QAbstractSocket::ConnectedState) {
        socket->waitForReadyRead(50);
        received += socket->readAll();
    }
    // Takes what arrived together with the close, after the loop had already seen the state
    // change.
    received += socket->readAll();
    // The 4 skips the blank line's own bytes. Without a complete answer nothing parses, and the
    // result is an empty text that matches no expected error.
    const QJsonObject answer =
        QJsonDocument::fromJson(received.mid(received.indexOf("\r\n\r\n") + 4)).object();
    return answer.value("error").toString();
}

} // namespace

// Each test starts its own ServerProcess with the one limit it looks at turned down, goes past
// that limit with plain sockets, and ends with stop, whose 0 shows that the process also exited in
// order after the load. The helpers above do the socket work without an event loop: connect_from
// chooses the peer address, still_open counts survivors, fetch and failed_sign_in make one
// exchange. Tests of memory compare the process's peak before and after, so nothing else may use
// that server meanwhile.
class TestServerConnections : public QObject {
    Q_OBJECT

private slots:
    void each_address_gets_its_share();
    void a_trickled_request_has_one_deadline();
    void bodies_share_one_budget();
    void refused_bodies_are_not_held();
    void signed_in_bodies_stay_within_the_budget();
    void idle_connections_make_room();
    void a_trusted_proxy_names_its_clients();
};

void TestServerConnections::each_address_gets_its_share() {
    ServerProcess server;
    QVERIFY(server.start({"--max-per-address", "20"}));
    Sockets greedy;
    for (int i = 0; i < 40; ++i)
        greedy.push_back(connect_from("127.0.0.1", server.port()));
    // The system may complete a connection before the server has decided on it, so all 40 can look
    // open at first. The count is repeated until the surplus is closed and exactly 20 remain.
    QTRY_COMPARE_WITH_TIMEOUT(still_open(greedy), 20, 5000);
    // Another address is served at once.
    auto other = connect_from("127.0.0.2", server.port());
    QCOMPARE(fetch(*other), QByteArray("HTTP/1.1 200 OK"));
    // Places given back are taken again.
    greedy.clear();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            auto again = connect_from("127.0.0.1", server.port());
            return fetch(*again) == "HTTP/1.1 200 OK";
        }(),
        5000);
    QCOMPARE(server.stop(), 0);
}

void TestServerConnections::a_trickled_request_has_one_deadline() {
    ServerProcess server;
    QVERIFY(server.start({"--request-timeout-ms", "1000"}));
    auto socket = connect_from("127.0.0.1", server.port());
    // The request is 249 bytes long, so at up to 100 ms a byte it cannot be complete within the 1
    // s limit, nor within the loop's own 10 s.
    const QByteArray request =
        "GET /site/help HTTP/1.1\r\nHost: x\r\nX-Padding: " + QByteArray(200, 'p') + "\r\n\r\n";
    // A byte every 100 ms: never idle for long, yet the whole request takes 20 s.
    QElapsedTimer timer;
    timer.start();
    int sent = 0;
    while (sent < request.size() && socket->state() == QAbstractSocket::ConnectedState &&
           timer.elapsed() < 10000) {
        socket->write(request.mid(sent++, 1));
        socket->waitForBytesWritten(100);
        // This wait sets the pace, since a single byte is written almost at once, and it is also
        // where a close by the server is noticed.
        socket->waitForReadyRead(100);
    }
    QVERIFY2(socket->state() != QAbstractSocket::ConnectedState,
             "the server kept a trickling request open");
    // Rules out a close that merely followed a complete, answered request.
    QVERIFY(sent < request.size());
    QCOMPARE(server.stop(), 0);
}

void TestServerConnections::bodies_share_one_budget() {
    ServerProcess server;
    QVERIFY(server.start({"--body-budget", "100000"}));
    QVERIFY(server.add_user("budget@example.com", "Budget", "budget-password-1") > 0);
    const QByteArray token = server.login("budget@example.com", "budget-password-1");
    QVERIFY(!token.isEmpty());
    // "action=check_all_updates&x=" is 27 bytes, so the body is exactly 80,000. Two of them make
    // 160,000 and cannot both fit in 100,000.
    const QByteArray body = "action=check_all_updates&x=" + QByteArray(80000 - 27, 'x');
    const QByteArray head = "POST /api.sync.php HTTP/1.1\r\nHost: x\r\nContent-Type: "
                            "application/x-www-form-urlencoded\r\nAuthorization: Bearer " +
                            token + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                            "\r\n\r\n";
    // The first body is on its way and holds 80,000 of the 100,000 bytes.
    auto first = connect_from("127.0.0.1", server.port());
    // Only 1,000 body bytes follow a head that announces 80,000. Counted by arrival, the second
    // body would still fit (1,000 + 80,000), so the refusal below shows that the announced length
    // is what is reserved.
    first->write(head + body.left(1000));
    // The argument is a time in milliseconds, not a number of bytes.
    first->waitForBytesWritten(1000);
    // The two requests travel on separate connections with no order between them. The pause lets
    // the server read the first head before the second one arrives.
    QTest::qWait(300);
    auto second = connect_from("127.0.0.1", server.port());
    second->write(head + body);
    QByteArray refused;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000 && !refused.contains("\r\n\r\n")) {
        second->waitForReadyRead(50);
        refused += second->readAll();
    }
    QVERIFY2(refused.startsWith("HTTP/1.1 503"), refused.left(100).constData());
    // Once the first is in, the budget is free again.
    first->write(body.mid(1000));
    QByteArray answered;
    timer.restart();
    while (timer.elapsed() < 5000 && !answered.contains("\r\n\r\n")) {
        first->waitForReadyRead(50);
        answered += first->readAll();
    }
    // Only the status is checked: the body names no user_id, so the JSON inside may well report a
    // refusal.
    QVERIFY2(answered.startsWith("HTTP/1.1 200"), answered.left(100).constData());
    auto third = connect_from("127.0.0.1", server.port());
    third->write(head + body);
    QByteArray later;
    timer.restart();
    while (timer.elapsed() < 5000 && !later.contains("\r\n\r\n")) {
        third->waitForReadyRead(50);
        later += third->readAll();
    }
    QVERIFY2(later.startsWith("HTTP/1.1 200"), later.left(100).constData());
    QCOMPARE(server.stop(), 0);
}

void TestServerConnections::refused_bodies_are_not_held() {
    ServerProcess server;
    QVERIFY(server.start());
    // A peak never goes down, so the growth measured at the end includes memory that was used for
    // a moment and given back.
    const qint64 at_start = server.peak_memory_kib();
    QVERIFY(at_start > 0);
    // Twenty posts of 16 MiB without a session, sent whole: each is refused at its head, and
    // what follows is read only to be thrown away.
    const QByteArray body(16 * 1024 * 1024, '1');
    const QByteArray head = "POST /oauth2/api.v2.php HTTP/1.1\r\nHost: x\r\nContent-Type: "
                            "application/json\r\nContent-Length: " +
                            QByteArray::number(body.size()) + "\r\n\r\n";
    Sockets posts;
    for (int i = 0; i < 20; ++i) {
        posts.push_back(connect_from("127.0.0.1", server.port()));
        posts.back()->write(head);
        posts.back()->write(body);
    }
    QElapsedTimer timer;
    timer.start();
    int refused = 0;
    std::vector<QByteArray> answers(posts.size());
    while (timer.elapsed() < 60000 && refused < int(posts.size())) {
        // Counted afresh on each pass, because a socket that is done stays done and would
        // otherwise be added again every time round.
        refused = 0;
        for (size_t i = 0; i < posts.size(); ++i) {
            QTcpSocket& s = *posts[i];
            s.waitForBytesWritten(5);
            answers[i] += s.readAll();
            // The refusal can arrive while most of the body is still queued on this side. A post
            // counts once the rest has left too, or the server has closed, so that memory is read
            // only after the bodies have gone out.
            if (answers[i].startsWith("HTTP/1.1 413") &&
                (s.bytesToWrite() == 0 || s.state() != QAbstractSocket::ConnectedState))
                ++refused;
        }
    }
    QCOMPARE(refused, int(posts.size()));
    // 64 MiB is the size of four such bodies, against the twenty that were sent.
    const qint64 grown_kib = server.peak_memory_kib() - at_start;
    QVERIFY2(grown_kib < 64 * 1024, qPrintable(QString("the server grew by %1 MiB for 320 MiB "
                                                       "of refused bodies")
                                                   .arg(grown_kib / 1024)));
    QCOMPARE(server.stop(), 0);
}

void TestServerConnections::signed_in_bodies_stay_within_the_budget() {
    ServerProcess server;
    QVERIFY(server.add_user("heavy@example.com", "Heavy", "heavy-password-1") > 0);
    QVERIFY(server.add_user("light@example.com", "Light", "light-password-1") > 0);
    // Time enough for this test's own writing loop on a busy machine.
    QVERIFY(server.start({"--request-timeout-ms", "90000"}));
    QJsonObject user;
    const QByteArray token = server.login("heavy@example.com", "heavy-password-1", &user);
    QVERIFY(!token.isEmpty());
    // Taken after the sign-in, so that what the sign-in cost belongs to the starting value.
    const qint64 at_start = server.peak_memory_kib();
    QVERIFY(at_start > 0);
    // Ten shares of 16 MiB at once, plain letters: the most text a body can carry. Each
    // costs several times its size while it is decoded and stored, and the 128 MiB budget
    // must count that, not just the bytes on the wire.
    const QByteArray fields = "action=share_widget&sender_id=" +
                              QByteArray::number(user.value("id").toInteger()) +
                              "&receiver_email=light%40example.com&widget_type=postit&title=t"
                              "&widget_data=%7B%7D&permission=view&content=";
    // The whole body is 64 bytes short of 16 MiB, whatever the length of the sender's id.
    const QByteArray body = fields + QByteArray(16 * 1024 * 1024 - fields.size() - 64, 'x');
    const QByteArray head = "POST /api.sync.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\n"
                            "Authorization: Bearer " +
                            token + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                            "\r\n\r\n";
    Sockets posts;
    for (int i = 0; i < 10; ++i) {
        posts.push_back(connect_from("127.0.0.1", server.port()));
        posts.back()->write(head);
        posts.back()->write(body);
    }
    QElapsedTimer timer;
    timer.start();
    std::vector<QByteArray> answers(posts.size());
    int answered = 0;
    while (timer.elapsed() < 120000 && answered < int(posts.size())) {
        answered = 0;
        for (size_t i = 0; i < posts.size(); ++i) {
            QTcpSocket& s = *posts[i];
            // Waits are 1 ms each, so the ten uploads advance in turn; a long wait for one answer
            // would leave the other bodies stuck in their buffers.
            if (s.bytesToWrite() > 0)
                s.waitForBytesWritten(1);
            else
                s.waitForReadyRead(1);
            answers[i] += s.readAll();
            if (answers[i].contains("\r\n\r\n") &&
                (s.bytesToWrite() == 0 || s.state() != QAbstractSocket::ConnectedState))
                ++answered;
        }
    }
    QCOMPARE(answered, int(posts.size()));
    int stored = 0;
    for (const QByteArray& answer : answers) {
        // Either outcome is fine for a single post, as how many fit at once depends on timing.
        // What must hold is that each gets a definite answer and at least one is stored.
        QVERIFY2(answer.startsWith("HTTP/1.1 200") || answer.startsWith("HTTP/1.1 503"),
                 answer.left(100).constData());
        // A refusal by the share rules also comes with status 200, so the JSON has to say success
        // before a post counts as stored.
        if (answer.startsWith("HTTP/1.1 200") && answer.contains(R"("success":true)"))
            ++stored;
    }
    QVERIFY(stored > 0);
    const qint64 grown_kib = server.peak_memory_kib() - at_start;
    // Twice the budget: room for what is not charged to it, yet far less than ten bodies at
    // several times their size.
    QVERIFY2(grown_kib < 256 * 1024,
             qPrintable(QString("the server grew by %1 MiB for a budget of 128 MiB")
                            .arg(grown_kib / 1024)));
    QCOMPARE(server.stop(), 0);
}

void TestServerConnections::idle_connections_make_room() {
    ServerProcess server;
    QVERIFY(server.start({"--max-connections", "20"}));
    // Nineteen keep-alive connections that made one request each and now wait.
    Sockets idle;
    for (int i = 0; i < 19; ++i) {
        idle.push_back(connect_from("127.0.0.1", server.port()));
        QCOMPARE(fetch(*idle.back()), QByteArray("HTTP/1.1 200 OK"));
    }
    // New clients still get in: the idle ones are closed for them.
    Sockets fresh;
    for (int i = 0; i < 10; ++i) {
        fresh.push_back(connect_from("127.0.0.2", server.port()));
        // Gives the server time to deal with one newcomer before the next, instead of facing ten
        // at once.
        QTest::qWait(30);
    }
    // Nineteen idle and ten new connections make 29 for 20 places. One idle connection closed is
    // enough here; the count of served clients below tells whether room was really made.
    QTRY_VERIFY_WITH_TIMEOUT(still_open(idle) < 19, 5000);
    int served = 0;
    for (auto& s : fresh)
        if (s->state() == QAbstractSocket::ConnectedState && fetch(*s) == "HTTP/1.1 200 OK")
            ++served;
    QVERIFY2(served >= 5, qPrintable(QString("only %1 of 10 new clients served").arg(served)));
    QCOMPARE(server.stop(), 0);
}

void TestServerConnections::a_trusted_proxy_names_its_clients() {
    ServerProcess server;
    // The three limits work together: the proxy address is believed about its clients, each client
    // address has 3 failed sign-ins, and 5 connections are allowed per address.
    QVERIFY(server.start({"--trusted-proxy", "127.0.0.1", "--login-limit-address", "3",
                          "--max-per-address", "5"}));
    const QString wrong = "Invalid username or password";
    // Behind the proxy each client has its own sign-in limit.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(failed_sign_in("127.0.0.1", server.port(), "10.0.0.1",
                                QString("nobody%1").arg(i)),
                 wrong);
    // The name is new, so the refusal comes from the count of the client address and not of an
    // account. The next line uses the same name and the same peer with another client address and
    // gets the ordinary error, which shows that neither the name nor the proxy is what is blocked.
    QVERIFY(failed_sign_in("127.0.0.1", server.port(), "10.0.0.1", "nobody9").contains("Too many"));
    QCOMPARE(failed_sign_in("127.0.0.1", server.port(), "10.0.0.2", "nobody9"), wrong);
    // Any other peer is the client itself, whatever address it claims.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(failed_sign_in("127.0.0.2", server.port(), QByteArray("10.0.1.") +
                                QByteArray::number(i), QString("someone%1").arg(i)),
                 wrong);
    QVERIFY(failed_sign_in("127.0.0.2", server.port(), "10.0.1.9", "someone9").contains("Too many"));
    QVERIFY(failed_sign_in("127.0.0.2", server.port(), {}, "someone8").contains("Too many"));
    // The proxy carries many clients: the per-address cap is not for it.
    Sockets proxied;
    Sockets direct;
    for (int i = 0; i < 10; ++i) {
        proxied.push_back(connect_from("127.0.0.1", server.port()));
        direct.push_back(connect_from("127.0.0.3", server.port()));
    }
    // Opened alternately with the proxied ones, so by the time five of the direct ones are gone,
    // the server has had the same occasion to close proxied ones. That is why the next check needs
    // no retries.
    QTRY_COMPARE_WITH_TIMEOUT(still_open(direct), 5, 5000);
    QCOMPARE(still_open(proxied), 10);
    QCOMPARE(server.stop(), 0);
}

QTEST_GUILESS_MAIN(TestServerConnections)
#include "tst_server_connections.moc"
