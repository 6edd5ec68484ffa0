#pragma once

#include "service.h"

#include <QString>
#include <memory>

namespace quorvel::server {

struct HttpConfig {
    QString host = "127.0.0.1";
    int port = 8731;
    QString tls_cert;
    QString tls_key;
    int threads = 32;
    qint64 max_body = 16LL * 1024 * 1024;
};

// The HTTP side: the two protocol paths, the small web site under /site, body caps and
// time-outs. Requests are served by a pool of threads, each with its own database connection.
class HttpServer {
public:
    HttpServer(Service& service, HttpConfig config);
    ~HttpServer();

    // Binds the address; the bound port is port() afterwards (useful with port 0).
    bool bind(QString* error);
    int port() const { return port_; }
    // Serves until stop() is called from another thread.
    bool serve();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    HttpConfig config_;
    int port_ = 0;
};

} // namespace quorvel::server
