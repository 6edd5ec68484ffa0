/*
 * Parses requests that reach a loopback port, records them, and sends back what the handler
 * returns. This runs from the event loop: a connection gets its own buffer, which grows with each
 * read until headers and body are complete, then the reply is written at once, after a delay, or
 * not at all. The second class makes a port on which connecting stalls, by filling the accept
 * queue with connections it does not accept.
 */
#include "scripted_http_server.h"

#include <QTcpSocket>
#include <QTimer>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

ScriptedHttpServer::ScriptedHttpServer(Handler handler) : handler_(std::move(handler)) {
    // Port 0 lets the system choose a free port, which base_url() then reports.
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, &ScriptedHttpServer::on_connection);
}

QString ScriptedHttpServer::base_url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(serverPort());
}

void ScriptedHttpServer::on_connection() {
    while (QTcpSocket* socket = nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const int end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request request;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines[i].indexOf(':');
                // Splits at the first colon, so a value may hold more of them; a line without a
                // name is skipped.
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                           lines[i].mid(colon + 1).trimmed());
            }
            const int length = request.headers.value("content-length").toInt();
            // With the blank line found at 80 and a length of 10, the request is complete at 94
            // bytes; without a length header the body counts as empty.
            if (buffer->size() < end + 4 + length)
                return;
            request.body = buffer->mid(end + 4, length);
            buffer->clear();
            // Recorded before the handler runs, so unanswered requests are listed too.
            requests.append(request);
            const Reply reply = handler_(request);
            if (reply.never_answer)
                return;
            QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) +
                             " Scripted\r\nContent-Type: application/json\r\nContent-Length: " +
                             QByteArray::number(reply.body.size()) +
                             "\r\nConnection: close\r\n\r\n" + reply.body;
            if (reply.delay_ms > 0) {
                // With the socket as context, the reply is dropped if the socket has been deleted
                // by then.
                QTimer::singleShot(reply.delay_ms, socket, [socket, out] {
                    socket->write(out);
                    socket->disconnectFromHost();
                });
                return;
            }
            socket->write(out);
            socket->disconnectFromHost();
        });
    }
}

BlackholePort::BlackholePort() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 0);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Fill the accept queue; later connection attempts get no answer to their SYN.
    for (int i = 0; i < 4; ++i) {
        // Made non-blocking, so a connect that finds the queue full does not hold up the
        // constructor.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers_.append(fd);
    }
    ::usleep(50000);
}

BlackholePort::~BlackholePort() {
    for (int fd : fillers_)
        ::close(fd);
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
}
