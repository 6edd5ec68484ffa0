#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <functional>

// One finished request: an HTTP status with its body, or the way the transfer failed.
struct HttpResponse {
    enum class Failure {
        None,
        Tls,            // certificate or handshake failure
        ConnectTimeout, // nothing was sent before the time-out
        ConnectionFailed,
        Transfer, // any other transfer failure, a read time-out included
        Refused,  // the address is not allowed (plain http to a remote host)
    };
    int status = 0;
    QByteArray body;
    Failure failure = Failure::None;
    QString detail;
    bool timed_out = false; // the call's own time-out ended it
    bool ok() const { return failure == Failure::None; }
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;
using HttpCallback = std::function<void(const HttpResponse&)>;

// Asynchronous HTTP with one time-out per call; callbacks run in the GUI thread, and not at
// all once the context object is gone.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual void post_json(const QUrl& url, const HttpHeaders& headers, const QByteArray& body,
                           int timeout_ms, QObject* context, HttpCallback done) = 0;
    virtual void post_form(const QUrl& url, const HttpHeaders& headers, const QUrlQuery& fields,
                           int timeout_ms, QObject* context, HttpCallback done) = 0;
    virtual void get(const QUrl& url, const HttpHeaders& headers, int timeout_ms, QObject* context,
                     HttpCallback done) = 0;
};

// The process-wide client (QNetworkAccessManager unless replaced).
HttpClient& http_client();
void set_http_client(HttpClient* replacement);
