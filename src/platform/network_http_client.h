/*
 * Funnels three public request calls into one private send(), so that address checks, time-outs
 * and error mapping exist once. The object's only state is the lazily created manager.
 */
#pragma once

#include "platform/http_client.h"

class QNetworkAccessManager;
class QNetworkRequest;

// HttpClient over QNetworkAccessManager: certificate verification on, plain http only for
// loopback hosts.
class NetworkHttpClient : public HttpClient {
public:
    NetworkHttpClient();
    ~NetworkHttpClient() override;
    void post_json(const QUrl& url, const HttpHeaders& headers, const QByteArray& body,
                   int timeout_ms, QObject* context, HttpCallback done) override;
    void post_form(const QUrl& url, const HttpHeaders& headers, const QUrlQuery& fields,
                   int timeout_ms, QObject* context, HttpCallback done) override;
    void get(const QUrl& url, const HttpHeaders& headers, int timeout_ms, QObject* context,
             HttpCallback done) override;

private:
    enum class Verb { Get, Post };
    // An empty content_type leaves that header unset, and body is used for Post only.
    void send(Verb verb, const QUrl& url, const HttpHeaders& headers, const QByteArray& body,
              const QByteArray& content_type, int timeout_ms, QObject* context, HttpCallback done);
    QNetworkAccessManager* manager();
    // Null until the first call of manager(); code should go through that method rather than read
    // the pointer.
    QNetworkAccessManager* manager_ = nullptr;
};
