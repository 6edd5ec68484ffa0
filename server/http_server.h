#pragma once

#include "service.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace quorvel::server {

struct HttpConfig {
    QString host = "127.0.0.1";
    int port = 8731;
    QString tls_cert;
    QString tls_key;
    int threads = 0; // 0: twice the cores, at least 4
    qint64 max_body = 16LL * 1024 * 1024;
    // Bodies of calls made without a live session (sign-in, connection check) and of every
    // account-protocol call are small; their cap is checked before a byte of body is kept.
    qint64 max_anonymous_body = 8 * 1024;
    qint64 max_account_body = 64 * 1024;
    // What all bodies being received at once may declare together; beyond it, 503.
    qint64 body_budget = 128LL * 1024 * 1024;
    int max_connections = 10000;
    // Per peer address; trusted proxies are exempt and name the client in X-Real-IP.
    int max_connections_per_address = 256;
    QStringList trusted_proxies;
    // A whole request (head and body) must arrive within this; an idle keep-alive connection
    // is closed after idle_timeout_ms.
    int request_timeout_ms = 20000;
    int idle_timeout_ms = 60000;
};

// HTTP/1.1 for the two protocol paths and the small web site under /site. Connections are
// spread over worker threads, each running its own event loop and database connection, so an
// idle keep-alive connection costs a socket and nothing else. Bodies above the cap are refused
// before they are read; slow or idle peers are cut off by time-outs.
class HttpServer {
public:
    HttpServer(Service& service, HttpConfig config);
    ~HttpServer();

    // Binds the address; the bound port is port() afterwards (useful with port 0).
    bool bind(QString* error);
    int port() const;
    // Serves until stop() is called, from any thread.
    bool serve();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quorvel::server
