// Slow, numerous and greedy connections: each peer address gets its share, a request has one
// deadline from its first byte, bodies share one memory budget, and idle keep-alive connections
// make room when connections run short. Run against a real quorvel-server process.
#include "server_harness.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>
#include <vector>

namespace {

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

std::unique_ptr<QTcpSocket> connect_from(const QString& source, int port) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(source));
    socket->connectToHost(QHostAddress::LocalHost, quint16(port));
    socket->waitForConnected(5000);
    return socket;
}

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

} // namespace

class TestServerConnections : public QObject {
    Q_OBJECT

private slots:
    void each_address_gets_its_share();
    void a_trickled_request_has_one_deadline();
    void bodies_share_one_budget();
    void refused_bodies_are_not_held();
    void idle_connections_make_room();
};

void TestServerConnections::each_address_gets_its_share() {
    ServerProcess server;
    QVERIFY(server.start({"--max-per-address", "20"}));
    Sockets greedy;
    for (int i = 0; i < 40; ++i)
        greedy.push_back(connect_from("127.0.0.1", server.port()));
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
        socket->waitForReadyRead(100);
    }
    QVERIFY2(socket->state() != QAbstractSocket::ConnectedState,
             "the server kept a trickling request open");
    QVERIFY(sent < request.size());
    QCOMPARE(server.stop(), 0);
}

void TestServerConnections::bodies_share_one_budget() {
    ServerProcess server;
    QVERIFY(server.start({"--body-budget", "100000"}));
    QVERIFY(server.add_user("budget@example.com", "Budget", "budget-password-1") > 0);
    const QByteArray token = server.login("budget@example.com", "budget-password-1");
    QVERIFY(!token.isEmpty());
    const QByteArray body = "action=check_all_updates&x=" + QByteArray(80000 - 27, 'x');
    const QByteArray head = "POST /api.sync.php HTTP/1.1\r\nHost: x\r\nContent-Type: "
                            "application/x-www-form-urlencoded\r\nAuthorization: Bearer " +
                            token + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                            "\r\n\r\n";
    // The first body is on its way and holds 80,000 of the 100,000 bytes.
    auto first = connect_from("127.0.0.1", server.port());
    first->write(head + body.left(1000));
    first->waitForBytesWritten(1000);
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
        refused = 0;
        for (size_t i = 0; i < posts.size(); ++i) {
            QTcpSocket& s = *posts[i];
            s.waitForBytesWritten(5);
            answers[i] += s.readAll();
            if (answers[i].startsWith("HTTP/1.1 413") &&
                (s.bytesToWrite() == 0 || s.state() != QAbstractSocket::ConnectedState))
                ++refused;
        }
    }
    QCOMPARE(refused, int(posts.size()));
    const qint64 grown_kib = server.peak_memory_kib() - at_start;
    QVERIFY2(grown_kib < 64 * 1024, qPrintable(QString("the server grew by %1 MiB for 320 MiB "
                                                       "of refused bodies")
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
        QTest::qWait(30);
    }
    QTRY_VERIFY_WITH_TIMEOUT(still_open(idle) < 19, 5000);
    int served = 0;
    for (auto& s : fresh)
        if (s->state() == QAbstractSocket::ConnectedState && fetch(*s) == "HTTP/1.1 200 OK")
            ++served;
    QVERIFY2(served >= 5, qPrintable(QString("only %1 of 10 new clients served").arg(served)));
    QCOMPARE(server.stop(), 0);
}

QTEST_GUILESS_MAIN(TestServerConnections)
#include "tst_server_connections.moc"
