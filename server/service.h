#pragma once

#include "database.h"

#include <QByteArray>
#include <QString>
#include <limits>

namespace quorvel::server {

struct ServiceConfig {
    // Checked only when set: the key the program sends on sign-in and user details, and the
    // key of the team dialog.
    QByteArray client_key;
    QByteArray team_key;
    // Base of the small web site, used for invitation links.
    QString site_url;
    int account_attempts_per_minute = 10;
    int address_attempts_per_minute = 50;
    qint64 session_lifetime_us = 30LL * 24 * 3600 * 1000000;
};

// What the HTTP layer hands over: the body and the few headers the protocols use.
struct Request {
    QByteArray body;
    QByteArray authorization;
    QByteArray api_key;   // "Api-Key", sent on sign-in and the connection check
    QByteArray x_api_key; // "X-API-Key", sent with user details and team calls
    QString remote_address;
};

struct Answer {
    int status = 200;
    QByteArray body;
};

// The two protocols: the account service (a JSON body) and the sync service (form fields).
// Every answer is one JSON object with "success" and, on failure, "error".
class Service {
public:
    Service(Database& db, ServiceConfig config) : db_(db), config_(std::move(config)) {}

    // Set before serving starts: the address is known only once the port is bound.
    void set_site_url(const QString& url) { config_.site_url = url; }

    Answer account(const Request& request);
    // Called by each serving thread as it ends.
    void end_thread() { db_.close_connection(); }
    // Takes the request by value: its body is let go once the fields are decoded.
    Answer sync(Request request);
    // Whether the Authorization header carries the token of a live session.
    bool session_is_live(const QByteArray& authorization);
    // The registration page of an invitation link: the form (GET) and the account it makes
    // (POST, form fields). The body of the answer is HTML.
    Answer registration(const QByteArray& method, const QString& invite, const QByteArray& body);

private:
    Database& db_;
    ServiceConfig config_;
};

// Form decoding as browsers and Qt send it: '+' is a blank, %XX a byte.
QList<std::pair<QString, QString>> decode_form(const QByteArray& body);
// Rejects JSON nested deeper than max_depth, or with more than about max_values values, before
// a recursive reader sees it.
bool json_depth_within(const QByteArray& text, int max_depth,
                       qsizetype max_values = std::numeric_limits<qsizetype>::max());

} // namespace quorvel::server
