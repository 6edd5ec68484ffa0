/*
 * Sends HTTP requests through one lazily created QNetworkAccessManager and turns each outcome into
 * an HttpResponse. The public calls differ only in verb, body and content type; send() does the
 * rest: it checks the address, starts the request, arms a timer and classifies the result when the
 * reply finishes. The timer, the requestSent handler and the finished handler share their state
 * through properties on the reply. Callers reach the client through http_client(), which prefers
 * an installed replacement.
 */
#include "platform/network_http_client.h"

#include "foundation/service_settings.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace {
HttpClient* g_client = nullptr;
} // namespace

HttpClient& http_client() {
    static NetworkHttpClient network;
    return g_client ? *g_client : network;
}

void set_http_client(HttpClient* replacement) {
    // Only the pointer is kept: the replacement must outlive its use here, and nullptr brings the
    // network client back.
    g_client = replacement;
}

NetworkHttpClient::NetworkHttpClient() = default;
NetworkHttpClient::~NetworkHttpClient() = default;

QNetworkAccessManager* NetworkHttpClient::manager() {
    // Created on first use so that it lives in the GUI thread after the application exists.
    if (!manager_) {
        // Parented to the application, which deletes it; the defaulted destructor of this static
        // client does not.
        manager_ = new QNetworkAccessManager(QCoreApplication::instance());
        manager_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return manager_;
}

void NetworkHttpClient::post_json(const QUrl& url, const HttpHeaders& headers,
                                  const QByteArray& body, int timeout_ms, QObject* context,
                                  HttpCallback done) {
    send(Verb::Post, url, headers, body, "application/json", timeout_ms, context, std::move(done));
}

void NetworkHttpClient::post_form(const QUrl& url, const HttpHeaders& headers,
                                  const QUrlQuery& fields, int timeout_ms, QObject* context,
                                  HttpCallback done) {
    send(Verb::Post, url, headers, fields.toString(QUrl::FullyEncoded).toUtf8(),
         "application/x-www-form-urlencoded", timeout_ms, context, std::move(done));
}

void NetworkHttpClient::get(const QUrl& url, const HttpHeaders& headers, int timeout_ms,
                            QObject* context, HttpCallback done) {
    // The empty content type makes send() leave that header out, and the body is not used for a
    // GET.
    send(Verb::Get, url, headers, {}, {}, timeout_ms, context, std::move(done));
}

void NetworkHttpClient::send(Verb verb, const QUrl& url, const HttpHeaders& headers,
                             const QByteArray& body, const QByteArray& content_type, int timeout_ms,
                             QObject* context, HttpCallback done) {
    QPointer<QObject> guard(context);
    // Both the refusal and the normal path end here. A null or destroyed context gets no answer,
    // though losing the context does not abort a request already under way.
    auto finish = [guard, done](const HttpResponse& response) {
        if (guard && done)
            done(response);
    };
    if (!is_allowed_service_url(url)) {
        HttpResponse refused;
        refused.failure = HttpResponse::Failure::Refused;
        refused.detail = QStringLiteral("insecure or invalid address");
        // Delivered from the event loop, so done does not run before send() has returned, just as
        // with a real reply.
        QTimer::singleShot(0, context, [finish, refused] { finish(refused); });
        return;
    }
    QNetworkRequest request(url);
    if (!content_type.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, content_type);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply* reply =
        verb == Verb::Get ? manager()->get(request) : manager()->post(request, body);

    // Our own timer, so that a time-out before the request went out reads differently from
    // one while waiting for the answer.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    reply->setProperty("quorvel_sent", false);
    reply->setProperty("quorvel_timed_out", false);
    QObject::connect(reply, &QNetworkReply::requestSent, reply,
                     [reply] { reply->setProperty("quorvel_sent", true); });
    // The flag must be set before abort(), because abort() emits finished, whose handler reads it.
    QObject::connect(timer, &QTimer::timeout, reply, [reply] {
        reply->setProperty("quorvel_timed_out", true);
        reply->abort();
    });
    // Started once and not extended by progress, so it limits the whole exchange: with 5000, a
    // body still arriving after five seconds is cut off.
    timer->start(timeout_ms);

    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, finish] {
        HttpResponse response;
        const auto error = reply->error();
        const bool timed_out = reply->property("quorvel_timed_out").toBool();
        const bool sent = reply->property("quorvel_sent").toBool();
        // Tested before the error code, since our own abort shows up as a plain cancellation. With
        // the request already sent it counts as Transfer, otherwise as ConnectTimeout.
        if (timed_out) {
            response.failure =
                sent ? HttpResponse::Failure::Transfer : HttpResponse::Failure::ConnectTimeout;
            response.detail = QStringLiteral("read timed out");
            response.timed_out = true;
        } else if (error == QNetworkReply::SslHandshakeFailedError) {
            response.failure = HttpResponse::Failure::Tls;
            response.detail = reply->errorString();
        } else if (error == QNetworkReply::ConnectionRefusedError ||
                   error == QNetworkReply::HostNotFoundError ||
                   (error == QNetworkReply::RemoteHostClosedError && !sent) ||
                   error == QNetworkReply::UnknownNetworkError) {
            response.failure = HttpResponse::Failure::ConnectionFailed;
            response.detail = reply->errorString();
        } else {
            // An HTTP error is still an answer: for a 404 Qt sets an error, but the status is 404,
            // so the body is passed on and no failure is set. A missing status attribute converts
            // to 0, which together with an error means that no response arrived.
            response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            response.body = reply->readAll();
            if (response.status == 0 && error != QNetworkReply::NoError) {
                response.failure = HttpResponse::Failure::Transfer;
                response.detail = reply->errorString();
            }
        }
        // Deferred because this runs inside the reply's own signal, possibly with abort() still on
        // the stack.
        reply->deleteLater();
        finish(response);
    });
}
