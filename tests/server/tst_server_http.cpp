// The HTTP layer seen from a raw socket: framing, keep-alive, pipelining and refusals that a
// well-behaved client never shows.
#include "server_harness.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Everything the server sends until it closes the connection or the wait ends.
QByteArray exchange(int port, const QByteArray& bytes, int wait_ms = 3000) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    // A failed connection yields an empty array, the same as a server that sends nothing, so
    // callers must check for text they expect and not only for text that is absent.
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(bytes);
    QByteArray received;
    // Reading in slices of at most 100 ms lets the loop notice both the server's close and the
    // deadline. When the server keeps the connection open, the call lasts the whole wait_ms.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < wait_ms && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(100);
        received += socket.readAll();
    }
    received += socket.readAll();
    return received;
}

// Content-Length is counted in bytes from the body, which lets several results be joined for
// pipelining: for "a=b" it is 3, and the next request starts right after. Lines in extra must each
// end in CRLF, because the blank line that ends the head follows directly.
QByteArray post(const QByteArray& path, const QByteArray& body, const QByteArray& extra = {}) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
           extra + "\r\n" + body;
}

} // namespace

class TestServerHttp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pipelined_requests_are_answered_in_order();
    // QtTest pairs this with refusals() by name and runs that test once for each row added here.
    void refusals_data();
    void refusals();
    void connection_close_is_honoured();
    void expect_continue_is_answered();
    void tls_with_a_verified_certificate();

private:
    ServerProcess server_;
};

void TestServerHttp::initTestCase() {
    // The small cap makes the 4096-byte body in the refusal rows too large without sending much
    // data. If this check fails, QtTest runs none of the tests.
    QVERIFY(server_.start({"--max-body", "2048"}));
}

void TestServerHttp::pipelined_requests_are_answered_in_order() {
    const QByteArray check = R"({"action":"check_connection"})";
    const QByteArray bad = R"({"action":"nope"})";
    // All three requests leave in one write. Only the last asks for a close, which lets exchange()
    // return without waiting out its time.
    const QByteArray reply = exchange(
        server_.port(), post("/oauth2/api.v2.php", check) + post("/oauth2/api.v2.php", bad) +
                            post("/oauth2/api.v2.php", check, "Connection: close\r\n"));
    // The unknown action counts among the three 200 answers: its failure is told in the JSON body,
    // not in the HTTP status.
    QCOMPARE(reply.count("HTTP/1.1 200 OK"), 3);
    const qsizetype first = reply.indexOf("\"success\":true");
    const qsizetype second = reply.indexOf("Unknown action");
    // Two answers carry the success text, so the first and the last match are requests one and
    // three, and the error must lie between them.
    const qsizetype third = reply.lastIndexOf("\"success\":true");
    QVERIFY(first >= 0 && first < second && second < third);
    QVERIFY(reply.contains("Connection: close"));
}

void TestServerHttp::refusals_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    QTest::newRow("not HTTP") << QByteArray("HELLO\r\n\r\n") << QByteArray("400");
    QTest::newRow("length not a number")
        << QByteArray("POST /api.sync.php HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n")
        << QByteArray("400");
    // The two lengths disagree about where the body ends; the two bytes sent fit the first one.
    QTest::newRow("two lengths")
        << QByteArray(
               "POST /api.sync.php HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nab")
        << QByteArray("400");
    // The chunks are well formed, so the refusal is about the missing length and not about a
    // broken body.
    QTest::newRow("chunked") << QByteArray("POST /api.sync.php HTTP/1.1\r\nTransfer-Encoding: "
                                           "chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
                             << QByteArray("411");
    QTest::newRow("body over the cap")
        << post("/oauth2/api.v2.php", QByteArray(4096, 'x')) << QByteArray("413");
    // No body follows, so the answer has to come from the announced number alone, which also
    // exceeds 32 bits.
    QTest::newRow("announced body over the cap")
        << QByteArray("POST /api.sync.php HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n")
        << QByteArray("413");
    QTest::newRow("head too large")
        << QByteArray("GET /site/help HTTP/1.1\r\nX-Long: " + QByteArray(20000, 'a') + "\r\n\r\n")
        << QByteArray("431");
    QTest::newRow("unknown path") << post("/admin.php", "a=b") << QByteArray("404");
    QTest::newRow("GET on the protocol")
        << QByteArray("GET /api.sync.php HTTP/1.1\r\n\r\n") << QByteArray("405");
}

void TestServerHttp::refusals() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    const QByteArray reply = exchange(server_.port(), request);
    QVERIFY2(reply.startsWith("HTTP/1.1 " + status), reply.left(200).constData());
    QVERIFY(reply.contains("\"success\":false"));
    // The server is still there for everybody else.
    QVERIFY(server_.post_json({{"action", "check_connection"}}).success());
}

void TestServerHttp::connection_close_is_honoured() {
    // HTTP/1.0 without a Connection header means close after the answer. The wait of 10 seconds is
    // twice the limit checked below, so a connection left open shows up as a slow test.
    const QByteArray old = "GET /site/help HTTP/1.0\r\n\r\n";
    QElapsedTimer timer;
    timer.start();
    const QByteArray reply = exchange(server_.port(), old, 10000);
    QVERIFY(reply.startsWith("HTTP/1.1 200"));
    QVERIFY(reply.contains("</html>"));
    QVERIFY2(timer.elapsed() < 5000, "an HTTP/1.0 connection was kept open");
}

void TestServerHttp::expect_continue_is_answered() {
    const QByteArray body = R"({"action":"check_connection"})";
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(server_.port()));
    QVERIFY(socket.waitForConnected(5000));
    // Only the head is sent. The body stays back until the interim answer has arrived and been
    // read, so the next bytes must begin the final reply.
    socket.write("POST /oauth2/api.v2.php HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n");
    QVERIFY(socket.waitForReadyRead(5000));
    QVERIFY(socket.readAll().startsWith("HTTP/1.1 100 Continue"));
    socket.write(body);
    QByteArray reply;
    while (!reply.contains("\"success\":true") && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    QVERIFY(reply.startsWith("HTTP/1.1 200 OK"));
}

void TestServerHttp::tls_with_a_verified_certificate() {
    QTemporaryDir dir;
    const QString cert = dir.filePath("cert.pem");
    const QString key = dir.filePath("key.pem");
    QProcess openssl;
    // The client connects by IP address, so the certificate has to name that address in
    // subjectAltName to pass host verification. The key is written without a passphrase, as nobody
    // is there to type one.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                              "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                              "-keyout", key, "-out", cert});
    QVERIFY2(openssl.waitForFinished(60000) && openssl.exitCode() == 0,
             "openssl is needed to make a test certificate (./test installs it)");
    ServerProcess server;
    QVERIFY(server.start({"--tls-cert", cert, "--tls-key", key}));

    // The client trusts exactly this certificate and verifies it as usual.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(cert));
    QNetworkRequest request(
        QUrl(QString("https://127.0.0.1:%1/oauth2/api.v2.php").arg(server.port())));
    request.setSslConfiguration(tls);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkAccessManager network;
    QNetworkReply* reply = network.post(request, R"({"action":"check_connection"})");
    // The reply finishes through the event loop, which runs only inside wait(), so a spy made
    // after post() still sees the signal.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(20000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QVERIFY(reply->readAll().contains("\"success\":true"));
    reply->deleteLater();
    // Plain HTTP on the TLS port gets no answer.
    QVERIFY(!exchange(server.port(), "GET /site/help HTTP/1.1\r\n\r\n", 1500).contains("200 OK"));
    QCOMPARE(server.stop(), 0);
}

QTEST_GUILESS_MAIN(TestServerHttp)
#include "tst_server_http.moc"
