/*
 * Builds the HTML pages of the web site as finished UTF-8 byte arrays, without touching the
 * database or the request. One template function wraps a title and a body fragment, and both the
 * registration pages and the fixed pages go through it. The template takes its arguments as ready
 * HTML, so text from outside has to be escaped while the fragment is put together. The fixed pages
 * are built at the first lookup and served from a map after that.
 */
#include "site.h"

#include <QMap>

namespace quorvel::server {

namespace {

// Neither argument is escaped here. Both go in through one arg() call, which replaces the markers
// in a single pass: a "%2" that happens to stand in the title stays text, where chained calls
// would put the body there.
QByteArray page(const QString& title, const QString& body) {
    return QString(R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>%1 - Quorvel</title>
<style>body{font-family:sans-serif;max-width:40em;margin:3em auto;color:#1f2937}
h1{color:#2c3e50}code{background:#f1f5f9;padding:0 .3em}</style></head>
<body><h1>%1</h1>%2<p><a href="/site/">Quorvel on this server</a></p></body></html>
)")
        .arg(title, body)
        .toUtf8();
}

} // namespace

// Serves the first display (empty error) and the return after a refused entry, when name and user
// name are filled in again but the passwords are not. Escaping covers double quotes too, so a name
// like A "B" stays inside its value attribute. The e-mail is only shown, not a field: the POST
// carries the invite instead. The length limits are applied by the browser alone.
QByteArray registration_form_page(const QString& email, const QString& invite, const QString& name,
                                  const QString& username, const QString& error) {
    const QString message = error.isEmpty()
                                ? QString()
                                : "<p style=\"color:#b91c1c\">" + error.toHtmlEscaped() + "</p>";
    return page("Create your account",
                message + "<p>You were invited to join a team on this Quorvel server as <b>" +
                    email.toHtmlEscaped() +
                    "</b>.</p><form method=\"post\" action=\"/site/register\">"
                    "<input type=\"hidden\" name=\"invite\" value=\"" +
                    invite.toHtmlEscaped() +
                    "\"><p><label>Name<br><input name=\"name\" required maxlength=\"200\" "
                    "value=\"" +
                    name.toHtmlEscaped() +
                    "\"></label></p><p><label>User name (optional)<br><input "
                    "name=\"username\" maxlength=\"64\" value=\"" +
                    username.toHtmlEscaped() +
                    "\"></label></p><p><label>Password (at least 8 characters)<br><input "
                    "type=\"password\" name=\"password\" required minlength=\"8\"></label>"
                    "</p><p><label>Password again<br><input type=\"password\" "
                    "name=\"password2\" required minlength=\"8\"></label></p><p><button "
                    "type=\"submit\">Create account</button></p></form>");
}

QByteArray registration_done_page(const QString& name) {
    return page("Account created",
                "<p>Welcome, " + name.toHtmlEscaped() +
                    ". Your account is ready: sign in from the Quorvel desktop program with "
                    "your e-mail address (or user name) and your password.</p>");
}

// The flag only adds the red notice; the advice below it is the same in both cases.
QByteArray registration_page_without_invitation(bool invalid_link) {
    const QString notice =
        invalid_link ? QStringLiteral("<p style=\"color:#b91c1c\">This invitation link is invalid, "
                                      "has expired or was already used.</p>")
                     : QString();
    return page("Create an account",
                notice + "<p>Accounts on this server are created by its administrator:</p>"
                         "<p><code>quorvel-server user add EMAIL --name NAME</code></p>"
                         "<p>A team administrator can also invite you from Quorvel's team dialog; "
                         "the invitation link opens a form here.</p>");
}

QByteArray registration_page_unavailable() {
    return page("Create an account",
                "<p>The server cannot create accounts right now. Please try again later.</p>");
}

// The map is filled once, even when several threads make the first call together, and is only read
// afterwards. "register" has no entry, although the front page links to it, so that path gives
// nullopt here.
std::optional<QByteArray> site_page(const QString& path) {
    static const QMap<QString, QByteArray> pages = {
        {"",
         page("Quorvel", "<p>This is a Quorvel account and sync server. Sign in from the Quorvel "
                         "desktop program.</p><ul><li><a href=\"/site/help\">Help</a></li>"
                         "<li><a href=\"/site/check_updates\">Updates</a></li>"
                         "<li><a href=\"/site/register\">Create an account</a></li>"
                         "<li><a href=\"/site/password-reset\">Forgotten password</a></li></ul>")},
        {"help", page("Help", "<p>Quorvel keeps sticky notes, to-do lists, reminders and more on "
                              "your desktop. Use the floating menu to create widgets and switch "
                              "templates; share a note or a to-do list from its menu.</p>")},
        {"check_updates",
         page("Updates", "<p>You are using the Quorvel build that came with this server. Updates "
                         "arrive with the server's own updates.</p>")},
        {"password-reset",
         page("Forgotten password",
              "<p>Ask the administrator of this server to set a new password for your account. "
              "No password is ever sent by e-mail.</p>")},
        {"login", page("Sign in", "<p>Sign in from the Quorvel desktop program with your user "
                                  "name or e-mail address and your password.</p>")},
    };
    // "help/" is looked up as "help", and "/" becomes the empty key of the front page. A leading
    // slash before a name is kept, so "/help" is not found.
    QString key = path;
    while (key.endsWith('/'))
        key.chop(1);
    const auto found = pages.find(key);
    if (found == pages.end())
        return std::nullopt;
    return found.value();
}

} // namespace quorvel::server
