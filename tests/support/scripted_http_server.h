#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <functional>

// A tiny HTTP server on 127.0.0.1 whose answers a test scripts: each request goes to the
// handler, which returns the status and body, or tells the server to never answer.
class ScriptedHttpServer : public QTcpServer {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        bool never_answer = false;
        int delay_ms = 0; // answers this much later
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit ScriptedHttpServer(Handler handler);
    QString base_url() const;
    QList<Request> requests;

private:
    void on_connection();
    Handler handler_;
};

// A loopback port whose accept queue is full, so that connecting hangs until the caller's
// time-out: nothing is ever sent.
class BlackholePort {
public:
    BlackholePort();
    ~BlackholePort();
    int port() const { return port_; }

private:
    int listen_fd_ = -1;
    QList<int> fillers_;
    int port_ = 0;
};
