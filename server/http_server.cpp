#include "http_server.h"

#include "console.h"
#include "site.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <malloc.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace quorvel::server {

namespace {

constexpr qsizetype max_head = 16 * 1024;
const QByteArray account_path = "/oauth2/api.v2.php";
const QByteArray sync_path = "/api.sync.php";
// A peer that sends requests but reads no answers stops being read beyond this.
constexpr qint64 max_unsent = 8 * 1024 * 1024;
// An over-long body is drained for a while so that the peer can read the refusal.
constexpr qint64 max_drain = 64 * 1024 * 1024;
constexpr qint64 read_chunk = 256 * 1024;
// While a body is handled it is held more than once: the bytes received, the decoded fields as
// UTF-16 text (twice the bytes of plain ASCII), and the copy the database makes when the text
// is bound. An admitted body counts this many times its length against the budget.
constexpr qint64 body_cost_factor = 4;

struct HttpReply {
    int status = 200;
    QByteArray content_type = "application/json";
    QByteArray body;
};

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    // Clients go by the number, so a status without its own phrase still makes a valid status
    // line.
    default:
        return "Error";
    }
}

// The text is put into the JSON unescaped, so callers must pass literals free of quotes,
// backslashes and control characters.
HttpReply json_error(int status, const char* error) {
    return {status, "application/json",
            QByteArray(R"({"success":false,"error":")") + error + "\"}"};
}

// One parsed request head.
struct Head {
    QByteArray method;
    QByteArray path;
    QByteArray query;                      // after '?', still percent-encoded
    QHash<QByteArray, QByteArray> headers; // names in lower case
    bool keep_alive = true;
    qint64 content_length = 0;
};

// Parses "METHOD target HTTP/1.x" and the header lines; false for anything malformed.
bool parse_head(const QByteArray& text, Head* head) {
    const QList<QByteArray> lines = text.split('\n');
    const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
    if (request_line.size() != 3 || !request_line[2].startsWith("HTTP/1."))
        return false;
    head->method = request_line[0];
    const QByteArray target = request_line[1];
    if (!target.startsWith('/'))
        return false;
    const qsizetype query = target.indexOf('?');
    head->path = QUrl::fromPercentEncoding(query < 0 ? target : target.left(query)).toUtf8();
    if (query >= 0)
        head->query = target.mid(query + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return false;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Two differing lengths make the message's end ambiguous.
        if (name == "content-length" && head->headers.contains(name) &&
            head->headers.value(name) != value)
            return false;
        head->headers.insert(name, value);
    }
    const QByteArray connection = head->headers.value("connection").toLower();
    head->keep_alive = request_line[2] == "HTTP/1.1" ? !connection.contains("close")
                                                     : connection.contains("keep-alive");
    if (head->headers.contains("content-length")) {
        const QByteArray length = head->headers.value("content-length");
        bool ok = !length.isEmpty();
        for (char c : length)
            ok = ok && c >= '0' && c <= '9';
        head->content_length = ok ? length.toLongLong(&ok) : -1;
        if (!ok || head->content_length < 0)
            return false;
    }
    return true;
}

QString normalized_address(const QHostAddress& peer) {
    bool v4 = false;
    const quint32 ip4 = peer.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4).toString() : peer.toString();
}

class Router {
public:
    Router(Service& service, const HttpConfig& config) : service_(service), config_(config) {}

    void end_thread() { service_.end_thread(); }
    bool session_is_live(const QByteArray& authorization) {
        return service_.session_is_live(authorization);
    }

    // Takes the body over, so that the service can let it go once its fields are decoded.
    HttpReply handle(const Head& head, QByteArray body, const QString& peer) {
        // Behind a trusted proxy the client is the one the proxy names.
        QString remote = peer;
        if (config_.trusted_proxies.contains(peer)) {
            const QHostAddress real(QString::fromLatin1(head.headers.value("x-real-ip")));
            if (!real.isNull())
                remote = normalized_address(real);
        }
        const bool account = head.path == account_path;
        const bool sync = head.path == sync_path;
        if (account || sync) {
            if (head.method != "POST")
                return json_error(405, "Use POST");
            Request request;
            request.body = std::move(body);
            request.authorization = head.headers.value("authorization");
            request.api_key = head.headers.value("api-key");
            request.x_api_key = head.headers.value("x-api-key");
            request.remote_address = remote;
            const Answer answer =
                account ? service_.account(request) : service_.sync(std::move(request));
            return {answer.status, "application/json", answer.body};
        }
        if (head.path == "/site/register" || head.path == "/site/register/") {
            if (head.method != "GET" && head.method != "POST")
                return json_error(405, "Use GET or POST");
            QString invite;
            for (const auto& [key, value] : decode_form(head.query))
                if (key == "invite")
                    invite = value;
            const Answer answer = service_.registration(head.method, invite, body);
            return {answer.status, "text/html; charset=utf-8", answer.body};
        }
        if (head.path == "/site" || head.path.startsWith("/site/")) {
            if (head.method != "GET")
                return json_error(405, "Use GET");
            const auto page = site_page(QString::fromUtf8(head.path.mid(6)));
            if (page)
                return {200, "text/html; charset=utf-8", *page};
        }
        return json_error(404, "Not found");
    }

private:
    Service& service_;
    const HttpConfig& config_;
};

std::atomic<int> open_connections{0};
// What the bodies being received or handled now cost, across every thread.
std::atomic<qint64> bodies_in_flight{0};

// A body that costs more than the whole budget is still taken when nothing else is in flight,
// so that a small budget never refuses every large call.
bool reserve_body(qint64 cost, qint64 budget) {
    qint64 now = bodies_in_flight.load();
    do {
        if (now > 0 && now + cost > budget)
            return false;
    } while (!bodies_in_flight.compare_exchange_weak(now, now + cost));
    return true;
}

// Open connections per peer address, shared by the listener (which counts) and the clients
// (which give their place back when they end).
class AddressCounts {
public:
    bool take(const QString& address, int limit) {
        std::lock_guard lock(mutex_);
        int& count = counts_[address];
        if (count >= limit)
            return false;
        ++count;
        return true;
    }
    void give_back(const QString& address) {
        std::lock_guard lock(mutex_);
        auto it = counts_.find(address);
        if (it != counts_.end() && --it.value() <= 0)
            counts_.erase(it);
    }

private:
    std::mutex mutex_;
    QHash<QString, int> counts_;
};

AddressCounts& address_counts() {
    static AddressCounts counts;
    return counts;
}

// The state of one client connection, owned by its socket.
class Client : public QObject {
public:
    // counted_address: the address whose connection count this client holds, or empty.
    Client(QTcpSocket* socket, Router& router, const HttpConfig& config,
           const QString& counted_address, std::atomic<int>& handling)
        : QObject(socket), socket_(socket), router_(router), config_(config),
          counted_address_(counted_address), handling_(handling) {
        remote_ = normalized_address(socket->peerAddress());
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, socket, [socket] { socket->abort(); });
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { on_input(); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, this, [this] { on_input(); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        start_idle_clock();
    }
    ~Client() override {
        release_body();
        if (answer_reserved_ > 0)
            bodies_in_flight -= answer_reserved_;
        if (!counted_address_.isEmpty())
            address_counts().give_back(counted_address_);
        --open_connections;
    }

    // Between requests with nothing left to send: the first to go when connections run short.
    bool is_idle() const {
        return state_ == State::head && buffer_.isEmpty() && !request_started_ &&
               socket_->bytesToWrite() == 0;
    }

private:
    // Requests alternate between head and body. Drain and closing are one-way: no further request
    // is read after either.
    enum class State { head, body, drain, closing };

    // One deadline for the whole request, from its first byte: a peer that trickles bytes
    // does not get more time for it.
    void start_request_clock() {
        if (request_started_)
            return;
        request_started_ = true;
        timer_.start(config_.request_timeout_ms);
    }
    void start_idle_clock() {
        request_started_ = false;
        timer_.start(config_.idle_timeout_ms);
    }
    void release_body() {
        if (reserved_ > 0)
            bodies_in_flight -= reserved_;
        reserved_ = 0;
    }

    void send(const HttpReply& reply, bool keep_alive) {
        const QByteArray head =
            "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) +
            "\r\nContent-Type: " + reply.content_type +
            "\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
            "\r\nCache-Control: no-store\r\nConnection: " + (keep_alive ? "keep-alive" : "close") +
            "\r\n\r\n";
        // Head and body apart: a large answer is not copied once more to join them.
        if (reply.body.size() < 16 * 1024) {
            socket_->write(head + reply.body);
        } else {
            socket_->write(head);
            socket_->write(reply.body);
        }
    }

    // Answers and ends the connection; a body still on its way is read and dropped first.
    void refuse(const HttpReply& reply, qint64 still_coming) {
        send(reply, false);
        buffer_.clear();
        release_body();
        if (still_coming > 0 && still_coming <= max_drain) {
            state_ = State::drain;
            drain_left_ = still_coming;
            timer_.start(config_.request_timeout_ms);
            return;
        }
        state_ = State::closing;
        socket_->disconnectFromHost();
    }

    void on_input() {
        if (answer_reserved_ > 0 && socket_->bytesToWrite() == 0) {
            bodies_in_flight -= answer_reserved_;
            answer_reserved_ = 0;
        }
        if (state_ == State::closing)
            return;
        buffer_ += socket_->readAll();
        if (state_ == State::drain) {
            drain_left_ -= buffer_.size();
            buffer_.clear();
            if (drain_left_ <= 0) {
                state_ = State::closing;
                socket_->disconnectFromHost();
            }
            return;
        }
        while (state_ == State::head || state_ == State::body) {
            if (!buffer_.isEmpty())
                start_request_clock();
            if (socket_->bytesToWrite() > max_unsent)
                break; // resumed by bytesWritten
            if (state_ == State::head && !read_head())
                break;
            if (state_ == State::body && !read_body())
                break;
        }
    }

    // Refuses a body before any of it is kept: too large for a call without a session, or
    // more than the server can hold now.
    bool admit_body() {
        const qint64 length = head_.content_length;
        if (length <= config_.max_anonymous_body)
            return true;
        const bool account = head_.path == account_path;
        const bool sync = head_.path == sync_path;
        if (!sync && !(account && length <= config_.max_account_body)) {
            refuse(json_error(413, "Request body too large"), length - buffer_.size());
            return false;
        }
        if (!router_.session_is_live(head_.headers.value("authorization"))) {
            refuse(json_error(413, "Request body too large for a call without a session"),
                   length - buffer_.size());
            return false;
        }
        const qint64 cost = length * body_cost_factor;
        if (!reserve_body(cost, config_.body_budget)) {
            refuse(json_error(503, "Server busy, please try again"), length - buffer_.size());
            return false;
        }
        reserved_ = cost;
        // Room for the whole body at once: growing step by step would hold old and new copies.
        buffer_.reserve(length);
        return true;
    }

    bool read_head() {
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buffer_.size() > max_head)
                refuse(json_error(431, "Request head too large"), 0);
            return false;
        }
        if (end > max_head) {
            refuse(json_error(431, "Request head too large"), 0);
            return false;
        }
        head_ = Head();
        const bool parsed = parse_head(buffer_.left(end), &head_);
        buffer_.remove(0, end + 4);
        if (!parsed) {
            refuse(json_error(400, "Bad request"), 0);
            return false;
        }
        if (head_.headers.contains("transfer-encoding")) {
            refuse(json_error(411, "Send the body with a Content-Length"), 0);
            return false;
        }
        if (head_.content_length > config_.max_body) {
            refuse(json_error(413, "Request body too large"),
                   head_.content_length - buffer_.size());
            return false;
        }
        if (!admit_body())
            return false;
        if (head_.headers.value("expect").toLower() == "100-continue")
            socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
        state_ = State::body;
        return true;
    }

    bool read_body() {
        if (buffer_.size() < head_.content_length)
            return false;
        QByteArray body;
        if (buffer_.size() == head_.content_length) {
            body = std::move(buffer_); // no copy of a large body
            buffer_ = QByteArray();
        } else {
            body = buffer_.left(head_.content_length);
            buffer_.remove(0, head_.content_length);
        }
        ++handling_;
        HttpReply reply = router_.handle(head_, std::move(body), remote_);
        --handling_;
        release_body();
        // A large answer (a fresh poll) stays in memory until the peer has read it, so it counts
        // against the same budget; a peer that reads nothing cannot pile them up.
        if (reply.body.size() > config_.max_anonymous_body) {
            if (reserve_body(reply.body.size(), config_.body_budget))
                answer_reserved_ += reply.body.size();
            else
                reply = json_error(503, "Server busy, please try again");
        }
        send(reply, head_.keep_alive);
        if (!head_.keep_alive) {
            state_ = State::closing;
            socket_->disconnectFromHost();
            return false;
        }
        state_ = State::head;
        start_idle_clock();
        return true;
    }

    QTcpSocket* socket_;
    Router& router_;
    const HttpConfig& config_;
    QString remote_;
    QTimer timer_;
    QByteArray buffer_;
    Head head_;
    State state_ = State::head;
    qint64 drain_left_ = 0;
    QString counted_address_;
    bool request_started_ = false;
    qint64 reserved_ = 0;
    qint64 answer_reserved_ = 0; // of answers not yet handed to the kernel
    std::atomic<int>& handling_;
};

// A thread with its own event loop; connections handed to it live and die there.
class Worker {
public:
    Worker(Router& router, const HttpConfig& config, const QSslConfiguration* tls)
        : router_(router), config_(config), tls_(tls) {
        // Calls queued to context_ now run in thread_, which is also where the sockets parented to
        // it must be created.
        context_.moveToThread(&thread_);
        thread_.start();
    }

    ~Worker() {
        // Sockets are children of the context: deleting them in their own thread closes them.
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                // A copy: every deletion takes the child out of the list being walked.
                const QObjectList sockets = context_.children();
                qDeleteAll(sockets);
                // Runs as the thread's last job, after its clients are gone and while the thread
                // can still release what belongs to it. Attachments queued earlier have already
                // run by then.
                router_.end_thread();
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    // Whether the thread is handling a request now (a large one may take a while).
    bool busy() const { return handling_.load() > 0; }

    void adopt(qintptr descriptor, const QString& counted_address) {
        QMetaObject::invokeMethod(
            &context_, [this, descriptor, counted_address] { attach(descriptor, counted_address); },
            Qt::QueuedConnection);
    }

    // Closes the connections that wait between requests, so that new ones find room.
    void close_idle() {
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                const QObjectList sockets = context_.children();
                for (QObject* child : sockets) {
                    auto* socket = qobject_cast<QTcpSocket*>(child);
                    if (!socket)
                        continue;
                    for (QObject* part : socket->children())
                        if (auto* client = dynamic_cast<Client*>(part);
                            client && client->is_idle()) {
                            socket->abort();
                            break;
                        }
                }
            },
            Qt::QueuedConnection);
    }

private:
    void attach(qintptr descriptor, const QString& counted_address) {
        QTcpSocket* socket = nullptr;
        if (tls_) {
            auto* secure = new QSslSocket(&context_);
            secure->setSslConfiguration(*tls_);
            socket = secure;
        } else {
            socket = new QTcpSocket(&context_);
        }
        if (!socket->setSocketDescriptor(descriptor)) {
            --open_connections;
            if (!counted_address.isEmpty())
                address_counts().give_back(counted_address);
            delete socket;
            return;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Qt would otherwise pull all the kernel holds into memory, also for bodies it only
        // throws away; the rest waits in the kernel until it is read.
        socket->setReadBufferSize(read_chunk);
        new Client(socket, router_, config_, counted_address, handling_);
        if (auto* secure = qobject_cast<QSslSocket*>(socket))
            secure->startServerEncryption();
    }

    Router& router_;
    const HttpConfig& config_;
    const QSslConfiguration* tls_;
    QThread thread_;
    QObject context_;
    std::atomic<int> handling_{0};
};

class Listener : public QTcpServer {
public:
    std::function<void(qintptr)> on_connection;

protected:
    // Overridden to get the bare descriptor, since the socket object has to be created in the
    // worker's thread.
    void incomingConnection(qintptr descriptor) override { on_connection(descriptor); }
};

} // namespace

struct HttpServer::Impl {
    Impl(Service& service, HttpConfig c) : config(std::move(c)), router(service, config) {}

    HttpConfig config;
    Router router;
    Listener listener;
    QEventLoop loop;
    std::optional<QSslConfiguration> tls;
    // Declared after the configuration, router and TLS setup that workers refer to, so it is
    // destroyed before them.
    std::vector<std::unique_ptr<Worker>> workers;
    size_t next_worker = 0;
};

HttpServer::HttpServer(Service& service, HttpConfig config)
    : impl_(std::make_unique<Impl>(service, std::move(config))) {}

HttpServer::~HttpServer() = default;

int HttpServer::port() const {
    return impl_->listener.serverPort();
}

bool HttpServer::bind(QString* error) {
    HttpConfig& config = impl_->config;
    if (!config.tls_cert.isEmpty()) {
        if (!QSslSocket::supportsSsl()) {
            *error = "TLS is not available in this Qt installation";
            return false;
        }
        const auto chain = QSslCertificate::fromPath(config.tls_cert, QSsl::Pem);
        QFile key_file(config.tls_key);
        if (chain.isEmpty() || !key_file.open(QIODevice::ReadOnly)) {
            *error = "cannot read the TLS certificate or key";
            return false;
        }
        const QByteArray key_pem = key_file.readAll();
        // QSslKey must be told the algorithm, so RSA is tried first and elliptic curve second.
        QSslKey key(key_pem, QSsl::Rsa);
        if (key.isNull())
            key = QSslKey(key_pem, QSsl::Ec);
        if (key.isNull()) {
            *error = "cannot read the TLS key";
            return false;
        }
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(chain);
        tls.setPrivateKey(key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        impl_->tls = tls;
    }
    QHostAddress address;
    // setAddress() takes only literal addresses and looks up no names, so this one name is mapped
    // by hand.
    if (config.host == "localhost")
        address = QHostAddress::LocalHost;
    else if (!address.setAddress(config.host)) {
        *error = "not an IP address: " + config.host;
        return false;
    }
    if (!impl_->listener.listen(address, quint16(config.port))) {
        *error = QString("cannot listen on %1:%2: %3")
                     .arg(config.host)
                     .arg(config.port)
                     .arg(impl_->listener.errorString());
        return false;
    }
    return true;
}

bool HttpServer::serve() {
    Impl& impl = *impl_;
    // Bodies and answers of a MiB or more come from the system and go back to it when freed;
    // glibc would otherwise raise this threshold as they are freed and keep such blocks in each
    // thread's heap, where the budget no longer sees them.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    // Each connection is a descriptor: take what the system allows, and refuse connections
    // before accept() itself starts failing.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_NOFILE, &files);
        const auto usable = qint64(files.rlim_cur) - 128;
        if (usable > 0 && usable < impl.config.max_connections)
            impl.config.max_connections = int(usable);
    }
    int threads = impl.config.threads;
    if (threads <= 0)
        threads = std::max(4, 2 * QThread::idealThreadCount());
    for (int i = 0; i < threads; ++i)
        impl.workers.push_back(
            std::make_unique<Worker>(impl.router, impl.config, impl.tls ? &*impl.tls : nullptr));
    QElapsedTimer since_sweep; // invalid until the first sweep
    impl.listener.on_connection = [&impl, &since_sweep](qintptr descriptor) {
        const int open = ++open_connections;
        // Near the cap, idle keep-alive connections make room for new ones.
        if (open > impl.config.max_connections - impl.config.max_connections / 10 &&
            (!since_sweep.isValid() || since_sweep.elapsed() > 200)) {
            since_sweep.start();
            for (auto& worker : impl.workers)
                worker->close_idle();
        }
        if (open > impl.config.max_connections) {
            --open_connections;
            ::close(int(descriptor));
            return;
        }
        sockaddr_storage peer{};
        socklen_t peer_size = sizeof peer;
        QString address;
        if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&peer), &peer_size) == 0)
            address = normalized_address(QHostAddress(reinterpret_cast<sockaddr*>(&peer)));
        QString counted;
        if (!address.isEmpty() && !impl.config.trusted_proxies.contains(address)) {
            if (!address_counts().take(address, impl.config.max_connections_per_address)) {
                --open_connections;
                ::close(int(descriptor));
                return;
            }
            counted = address;
        }
        // Round the workers, passing over those busy with a request (a large share being
        // stored), so that a new client is not kept waiting behind it.
        const size_t count = impl.workers.size();
        size_t chosen = impl.next_worker++ % count;
        for (size_t tried = 1; tried < count && impl.workers[chosen]->busy(); ++tried)
            chosen = impl.next_worker++ % count;
        impl.workers[chosen]->adopt(descriptor, counted);
    };
    impl.loop.exec();
    impl.listener.close();
    impl.workers.clear();
    return true;
}

void HttpServer::stop() {
    // Queued, so quit() runs in the loop's own thread, and a stop requested just before exec()
    // still takes effect.
    QMetaObject::invokeMethod(&impl_->loop, &QEventLoop::quit, Qt::QueuedConnection);
}

} // namespace quorvel::server
