#include "http_server.h"

#include "console.h"
#include "site.h"

#include <httplib.h>

namespace quorvel::server {

struct HttpServer::Impl {
    std::unique_ptr<httplib::Server> server;
};

namespace {

Request to_request(const httplib::Request& req) {
    Request out;
    out.body = QByteArray(req.body.data(), qsizetype(req.body.size()));
    out.authorization = QByteArray::fromStdString(req.get_header_value("Authorization"));
    out.api_key = QByteArray::fromStdString(req.get_header_value("Api-Key"));
    out.x_api_key = QByteArray::fromStdString(req.get_header_value("X-API-Key"));
    out.remote_address = QString::fromStdString(req.remote_addr);
    return out;
}

void reply(httplib::Response& res, const Answer& answer) {
    res.status = answer.status;
    res.set_content(answer.body.constData(), size_t(answer.body.size()), "application/json");
}

void reply_error(httplib::Response& res, int status, const char* error) {
    res.status = status;
    const std::string body = std::string(R"({"success":false,"error":")") + error + "\"}";
    res.set_content(body, "application/json");
}

} // namespace

HttpServer::HttpServer(Service& service, HttpConfig config)
    : impl_(std::make_unique<Impl>()), config_(std::move(config)) {
    if (!config_.tls_cert.isEmpty())
        impl_->server = std::make_unique<httplib::SSLServer>(
            config_.tls_cert.toLocal8Bit().constData(), config_.tls_key.toLocal8Bit().constData());
    else
        impl_->server = std::make_unique<httplib::Server>();
    httplib::Server& s = *impl_->server;

    const int threads = std::max(2, config_.threads);
    s.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    // Small replies written in two parts would otherwise wait for the peer's delayed ack.
    s.set_tcp_nodelay(true);
    s.set_keep_alive_max_count(100000);
    s.set_keep_alive_timeout(5);
    s.set_read_timeout(20, 0);
    s.set_write_timeout(20, 0);
    s.set_payload_max_length(size_t(config_.max_body));

    s.Post("/oauth2/api.v2.php", [&service](const httplib::Request& req, httplib::Response& res) {
        reply(res, service.account(to_request(req)));
    });
    s.Post("/api.sync.php", [&service](const httplib::Request& req, httplib::Response& res) {
        reply(res, service.sync(to_request(req)));
    });
    auto wrong_method = [](const httplib::Request&, httplib::Response& res) {
        reply_error(res, 405, "Use POST");
    };
    s.Get("/oauth2/api.v2.php", wrong_method);
    s.Get("/api.sync.php", wrong_method);
    s.Get(R"(/site(/.*)?)", [](const httplib::Request& req, httplib::Response& res) {
        const QString path = QString::fromStdString(req.matches[1].str()).mid(1);
        const auto page = site_page(path);
        if (!page) {
            res.status = 404;
            res.set_content("Not found", "text/plain");
            return;
        }
        res.set_content(page->constData(), size_t(page->size()), "text/html; charset=utf-8");
    });
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty())
            return;
        if (res.status == 413)
            reply_error(res, 413, "Request body too large");
        else if (res.status == 404)
            reply_error(res, 404, "Not found");
        else if (res.status >= 400)
            reply_error(res, res.status, "Bad request");
    });
    s.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            console_error("Request failed with an unexpected error");
            reply_error(res, 500, "Internal server error");
        });
}

HttpServer::~HttpServer() = default;

bool HttpServer::bind(QString* error) {
    httplib::Server& s = *impl_->server;
    if (!s.is_valid()) {
        *error = "cannot load the TLS certificate or key";
        return false;
    }
    const std::string host = config_.host.toStdString();
    if (config_.port == 0) {
        port_ = s.bind_to_any_port(host);
        if (port_ <= 0) {
            *error = "cannot bind " + config_.host;
            return false;
        }
        return true;
    }
    if (!s.bind_to_port(host, config_.port)) {
        *error = QString("cannot bind %1:%2").arg(config_.host).arg(config_.port);
        return false;
    }
    port_ = config_.port;
    return true;
}

bool HttpServer::serve() {
    return impl_->server->listen_after_bind();
}

void HttpServer::stop() {
    impl_->server->stop();
}

} // namespace quorvel::server
