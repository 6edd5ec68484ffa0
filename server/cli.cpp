/*
 * Turns the server program's arguments into one action: running the HTTP server, adding or listing
 * users, or adding an organization. The arguments are first sorted into options, flags and words;
 * the words choose the command, then the database target is opened and migrated before a handler
 * gets it. Handlers reach the data through a Store over a Connection taken from the Database,
 * while serving builds a Service and an HttpServer on the same Database. Exit codes are shared: 0
 * for success, 2 for a mistake in the arguments or the password given, 1 for a failure while
 * carrying out the command.
 */
#include "cli.h"

#include <QHostAddress>

#include "console.h"
#include "crypto.h"
#include "database.h"
#include "http_server.h"
#include "service.h"
#include "store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <csignal>
#include <iostream>
#include <pthread.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace quorvel::server {

namespace {

const char* const usage = R"(Usage:
  quorvel-server [--listen HOST:PORT] [--db PATH | --db postgresql://...] [--tls-cert F --tls-key F]
                 [--threads N] [--max-body BYTES] [--site-url URL]
                 [--login-limit-account N] [--login-limit-address N]
                 [--max-per-address N] [--trusted-proxy ADDR[,ADDR...]] [--request-timeout-ms N]
                 [--max-connections N] [--body-budget BYTES]
  quorvel-server --db ... user add EMAIL --name NAME [--username U] [--admin] [--org NAME]
                 [--inactive]
  quorvel-server --db ... user list
  quorvel-server --db ... org add NAME --admin EMAIL

user add reads the password from standard input (one line).
QUORVEL_CLIENT_KEY and QUORVEL_TEAM_KEY, when set, are the keys the clients must send.)";

// Used both by the check in user_add and in its error text, so the two cannot drift apart. Users
// already stored are not measured against it here.
constexpr int min_password_length = 8;

// The arguments after sorting, still as raw text: parse checks names and missing values, while
// each command checks the contents and the number of words.
struct CommandLine {
    // Keyed by the full name with its dashes, such as "--db". A repeated option overwrites the
    // earlier value, so the last one wins.
    QMap<QString, QString> options;
    // Duplicates may collect here; the commands only ask whether a flag is present.
    QStringList flags;
    // Positional arguments in their order. For "user add EMAIL" words 0 and 1 are the command and
    // word 2 is its operand, hence the checks for a size of 3.
    QStringList words;
};

// Options that take a value; every other "--x" is a flag.
const QStringList valued_options = {"--listen",
                                    "--db",
                                    "--tls-cert",
                                    "--tls-key",
                                    "--threads",
                                    "--max-body",
                                    "--site-url",
                                    "--name",
                                    "--username",
                                    "--org",
                                    "--login-limit-account",
                                    "--login-limit-address",
                                    "--max-per-address",
                                    "--trusted-proxy",
                                    "--request-timeout-ms",
                                    "--body-budget",
                                    "--max-connections"};
// A name belongs either here or in valued_options. One found in neither is refused as unknown, so
// a new option has to be listed before any command can read it.
const QStringList known_flags = {"--help", "--admin", "--inactive"};

// Goes through the arguments once, from left to right, and on failure returns nothing with the
// reason in error. The order matters for "--admin": it takes a value only when "org" has already
// been seen as the first word; otherwise it is a plain flag.
std::optional<CommandLine> parse(const QStringList& args, QString* error) {
    CommandLine line;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // "--admin" marks a user as administrator, but names the administrator in "org add".
        const bool org_admin = arg == "--admin" && !line.words.isEmpty() && line.words[0] == "org";
        // This test comes before the flag test, or the "--admin" of "org add" would be stored as a
        // flag and the address after it would become an extra word.
        if (valued_options.contains(arg) || org_admin) {
            if (i + 1 >= args.size()) {
                *error = arg + " needs a value";
                return std::nullopt;
            }
            // Takes the next argument whatever it looks like and steps over it, so a value
            // starting with "--" is not read as an option.
            line.options[arg] = args[++i];
        } else if (arg.startsWith("--") && arg.contains('=') &&
                   valued_options.contains(arg.section('=', 0, 0))) {
            line.options[arg.section('=', 0, 0)] = arg.section('=', 1);
        } else if (known_flags.contains(arg)) {
            line.flags << arg;
        } else if (arg.startsWith("--")) {
            *error = "unknown option " + arg;
            return std::nullopt;
        } else {
            line.words << arg;
        }
    }
    return line;
}

QString default_db_path() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/quorvel-server.db";
}

// Resolves the database target and, for SQLite, prepares the directory and file before anything
// connects. Other dialects are returned as parsed, with nothing touched on disk.
std::optional<DbTarget> open_target(const CommandLine& line, QString* error) {
    const QString text = line.options.value("--db", default_db_path());
    auto target = DbTarget::parse(text, error);
    if (!target)
        return std::nullopt;
    if (target->dialect == Dialect::sqlite) {
        const QFileInfo info(target->sqlite_path);
        QDir dir = info.absoluteDir();
        if (!dir.exists()) {
            if (!dir.mkpath(".")) {
                *error = "cannot create " + dir.absolutePath();
                return std::nullopt;
            }
            // Narrowed only when the directory was created just now; an existing one may serve
            // other programs and keeps its permissions.
            QFile::setPermissions(dir.absolutePath(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // The file holds password and session hashes: only its owner reads it.
        if (!info.exists()) {
            // The empty file is made here so that its permissions are set before any data goes in.
            // Opening with WriteOnly truncates, so without the exists() test each start would wipe
            // the database.
            QFile file(info.absoluteFilePath());
            if (file.open(QIODevice::WriteOnly))
                file.close();
        }
        // Also runs for a file that was already there, so wider permissions are narrowed again at
        // each start.
        QFile::setPermissions(info.absoluteFilePath(), QFile::ReadOwner | QFile::WriteOwner);
    }
    return target;
}

// One line from standard input, without echo when a person types it.
std::optional<QByteArray> read_password() {
    const bool tty = isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        console_line(ConsoleLevel::error, "Password:");
        tcgetattr(STDIN_FILENO, &saved);
        // Only the echo bit changes in this copy; the saved settings are put back after the read,
        // whether or not a line arrived, or the shell would stay without echo.
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool got = bool(std::getline(std::cin, line));
    if (tty)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // End of input with nothing typed gives no password. An empty line gives an empty one instead,
    // which the caller refuses for its length.
    if (!got && line.empty())
        return std::nullopt;
    // getline drops the "\n" but keeps a "\r" before it, so a line piped in with Windows line ends
    // would otherwise yield a different password.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return QByteArray::fromStdString(line);
}

// Checks the words, the name and the password before taking a connection, so a refused input
// writes no user. Exactly three words are needed: a name with a space must be quoted, or its
// second part counts as a fourth word.
int user_add(Database& db, const CommandLine& line) {
    if (line.words.size() != 3 || !line.options.contains("--name")) {
        console_error("user add needs EMAIL and --name NAME");
        return 2;
    }
    const QString email = line.words[2].trimmed();
    const QString name = line.options.value("--name").trimmed();
    if (!email.contains('@') || name.isEmpty()) {
        console_error("user add needs a valid e-mail address and a name");
        return 2;
    }
    const auto password = read_password();
    if (!password || password->size() < min_password_length) {
        console_error(QString("The password (one line on standard input) must have at least "
                              "%1 characters")
                          .arg(min_password_length));
        return 2;
    }
    const auto hash = hash_password(*password);
    if (!hash) {
        console_error("Cannot hash the password");
        return 1;
    }
    Connection* conn = db.connection();
    if (!conn)
        return 1;
    Store store(*conn);
    NewUser user;
    user.email = email;
    user.nombre = name;
    user.username = line.options.value("--username");
    user.password_hash = *hash;
    user.es_admin = line.flags.contains("--admin");
    user.activo = !line.flags.contains("--inactive");
    if (line.options.contains("--org")) {
        // An empty result means either no such organization or a failed query; store.failed()
        // tells them apart for the message. The user is not added in either case.
        user.organization_id = store.organization_by_name(line.options.value("--org"));
        if (!user.organization_id) {
            console_error(store.failed() ? "Database error: " + store.error()
                                         : "No organization named " + line.options.value("--org"));
            return 1;
        }
    }
    bool conflict = false;
    // The conflict flag separates a duplicate e-mail address or user name from other database
    // failures, which also return no id.
    const auto id = store.add_user(user, &conflict);
    if (!id) {
        console_error(conflict ? "A user with this e-mail address or user name already exists"
                               : "Database error: " + store.error());
        return 1;
    }
    console_info(QString("Created user %1 <%2>").arg(*id).arg(email));
    return 0;
}

int user_list(Database& db) {
    Connection* conn = db.connection();
    if (!conn)
        return 1;
    Store store(*conn);
    const auto users = store.users();
    // An empty list alone is no proof of failure, so the store is asked before the header is
    // printed.
    if (store.failed()) {
        console_error("Database error: " + store.error());
        return 1;
    }
    console_info("id\temail\tname\tusername\tactive\tadmin\torganization");
    for (const User& u : users)
        console_info(QString("%1\t%2\t%3\t%4\t%5\t%6\t%7")
                         .arg(u.id)
                         .arg(u.email, u.nombre, u.username, u.activo ? "yes" : "no",
                              u.es_admin ? "yes" : "no", u.organization_name));
    return 0;
}

// Creates an organization and attaches an existing user to it as one unit. The user is looked up
// first, so an unknown address ends the command before a write transaction begins.
int org_add(Database& db, const CommandLine& line) {
    const QString admin_email = line.options.value("--admin");
    if (line.words.size() != 3 || admin_email.isEmpty()) {
        console_error("org add needs --admin EMAIL");
        return 2;
    }
    Connection* conn = db.connection();
    if (!conn)
        return 1;
    Store store(*conn);
    const auto admin = store.user_by_email(admin_email);
    if (!admin) {
        console_error(store.failed() ? "Database error: " + store.error()
                                     : "No user with the e-mail address " + admin_email);
        return 1;
    }
    if (!conn->begin_write()) {
        console_error("Database error: " + conn->last_error());
        return 1;
    }
    bool conflict = false;
    const auto id = store.add_organization(line.words[2], &conflict);
    // The steps run left to right and stop at the first failure, so *id is read only when it
    // exists. Without the shared transaction, a failure in the second step would leave an
    // organization with no administrator.
    if (!id || !store.set_user_organization(admin->id, *id, true) || !conn->commit()) {
        conn->rollback();
        console_error(conflict ? "An organization with this name already exists"
                               : "Database error: " + store.error());
        return 1;
    }
    console_info(QString("Created organization %1 \"%2\" administered by %3")
                     .arg(*id)
                     .arg(line.words[2].trimmed(), admin->email));
    return 0;
}

// Returns the fallback unchecked when the option is absent, so a fallback may lie below the
// minimum: "--threads" defaults to 0, yet a typed 0 is refused. Text such as "1k", or a number
// above the int range, fails the conversion and is reported.
std::optional<int> int_option(const CommandLine& line, const QString& name, int fallback,
                              int minimum) {
    if (!line.options.contains(name))
        return fallback;
    bool ok = false;
    const int value = line.options.value(name).toInt(&ok);
    if (!ok || value < minimum) {
        console_error(QString("%1 must be a whole number of at least %2").arg(name).arg(minimum));
        return std::nullopt;
    }
    return value;
}

// Validates all settings, binds the port, then blocks until the server stops. Bind failures return
// before the signal thread exists; leaving with an unjoined std::thread would terminate the
// process.
int serve(Database& db, const CommandLine& line) {
    HttpConfig http;
    const QString listen = line.options.value("--listen", "127.0.0.1:8731");
    // The last colon is the separator because IPv6 hosts contain colons: "[::1]:8731" splits into
    // "[::1]" and "8731", and the brackets are then removed. A missing colon or an empty host is
    // refused below.
    const qsizetype colon = listen.lastIndexOf(':');
    bool port_ok = false;
    http.host = listen.left(colon).remove('[').remove(']');
    http.port = listen.mid(colon + 1).toInt(&port_ok);
    if (colon <= 0 || !port_ok || http.port < 0 || http.port > 65535) {
        console_error("--listen needs HOST:PORT");
        return 2;
    }
    http.tls_cert = line.options.value("--tls-cert");
    http.tls_key = line.options.value("--tls-key");
    if (http.tls_cert.isEmpty() != http.tls_key.isEmpty()) {
        console_error("--tls-cert and --tls-key go together");
        return 2;
    }
    const auto threads = int_option(line, "--threads", 0, 1);
    const auto max_body = int_option(line, "--max-body", 16 * 1024 * 1024, 1024);
    ServiceConfig service_config;
    // Below ten a minute the desktop's own countdown of ten attempts would never show.
    const auto account_limit = int_option(line, "--login-limit-account", 10, 10);
    const auto address_limit = int_option(line, "--login-limit-address", 50, 1);
    const auto per_address = int_option(line, "--max-per-address", 256, 1);
    const auto request_timeout = int_option(line, "--request-timeout-ms", 20000, 100);
    const auto max_connections = int_option(line, "--max-connections", 10000, 4);
    const auto body_budget = int_option(line, "--body-budget", 128 * 1024 * 1024, 16 * 1024);
    // Tested only after all the options were read, so one run reports each bad number rather than
    // just the first.
    if (!threads || !max_body || !account_limit || !address_limit || !per_address ||
        !request_timeout || !max_connections || !body_budget)
        return 2;
    http.max_connections = *max_connections;
    http.body_budget = *body_budget;
    http.max_connections_per_address = *per_address;
    http.request_timeout_ms = *request_timeout;
    for (const QString& proxy :
         line.options.value("--trusted-proxy").split(',', Qt::SkipEmptyParts)) {
        const QHostAddress address(proxy.trimmed());
        if (address.isNull()) {
            console_error("--trusted-proxy: not an IP address: " + proxy);
            return 2;
        }
        bool v4 = false;
        const quint32 ip4 = address.toIPv4Address(&v4);
        http.trusted_proxies << (v4 ? QHostAddress(ip4).toString() : address.toString());
    }
    http.threads = *threads;
    http.max_body = *max_body;
    service_config.account_attempts_per_minute = *account_limit;
    service_config.address_attempts_per_minute = *address_limit;
    service_config.client_key = qgetenv("QUORVEL_CLIENT_KEY");
    service_config.team_key = qgetenv("QUORVEL_TEAM_KEY");

    // Declared before the server that is built on it, so it is destroyed after it.
    Service service(db, service_config);
    HttpServer server(service, http);
    QString error;
    if (!server.bind(&error)) {
        console_error("Cannot listen: " + error);
        return 1;
    }
    const QString scheme = http.tls_cert.isEmpty() ? "http" : "https";
    const QString host = http.host.contains(':') ? '[' + http.host + ']' : http.host;
    const QString base = QString("%1://%2:%3").arg(scheme, host).arg(server.port());
    // The invitation links need the site's address; it is only known once the port is bound.
    service.set_site_url(line.options.value("--site-url", base + "/site"));

    // SIGTERM and SIGINT are taken by one thread that stops the server; the pool threads,
    // started later, inherit the blocked mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Must come before any thread starts: sigwait needs the signals blocked, and a thread with
    // them unblocked could receive one and end the process by default action.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Tells the signal thread whether it woke for a real request to stop or for the wake-up sent
    // below; atomic because two threads use it.
    std::atomic<bool> serving{true};
    std::thread signal_thread([&] {
        int signal_number = 0;
        sigwait(&stop_signals, &signal_number);
        if (serving)
            server.stop();
    });

    console_info("quorvel-server listening on " + base + " (" + db.target().describe() + ")");
    const bool served = server.serve();
    // Cleared before the wake-up signal, so that the thread does not stop a server that has
    // already returned.
    serving = false;
    // When serve() ends by itself the thread still waits in sigwait, and join would hang without
    // this. It must precede the join, after which the handle is no longer valid.
    pthread_kill(signal_thread.native_handle(), SIGTERM);
    signal_thread.join();
    if (!served) {
        console_error("The server stopped with an error");
        return 1;
    }
    console_info("quorvel-server stopped");
    return 0;
}

} // namespace

// The order keeps mistakes free of side effects: help and unknown commands end before open_target,
// which may create a directory and a file. The dispatch at the end relies on the earlier check of
// the words.
int run_command_line(const QStringList& args) {
    QString error;
    const auto line = parse(args, &error);
    if (!line) {
        console_error(error);
        console_error(usage);
        return 2;
    }
    if (line->flags.contains("--help")) {
        console_info(usage);
        return 0;
    }
    // Comes before any command because user_add hashes a password, and libsodium has to be
    // initialised before use.
    if (!crypto_init()) {
        console_error("Cannot initialise libsodium");
        return 1;
    }
    const QStringList& words = line->words;
    const QString command = words.isEmpty() ? QString("serve") : words.join(' ');
    const bool serving = words.isEmpty() || words == QStringList{"serve"};
    // Extra words pass for "user add" and "org add", whose handlers count them and explain what is
    // needed. "user list" must match exactly, so "user list x" is an unknown command.
    const bool known = serving ||
                       (words.size() >= 2 && ((words[0] == "user" && words[1] == "add") ||
                                              (words[0] == "org" && words[1] == "add"))) ||
                       words == QStringList{"user", "list"};
    if (!known) {
        console_error("Unknown command: " + command);
        console_error(usage);
        return 2;
    }
    const auto target = open_target(*line, &error);
    if (!target) {
        console_error("Database: " + error);
        return 1;
    }
    Database db(*target);
    // Runs for each command, so even the first "user add" on a new file finds its tables.
    if (!db.migrate(&error)) {
        console_error("Cannot prepare the database: " + error);
        return 1;
    }
    if (serving)
        return serve(db, *line);
    if (words[0] == "user" && words[1] == "list")
        return user_list(db);
    if (words[0] == "user")
        return user_add(db, *line);
    return org_add(db, *line);
}

} // namespace quorvel::server
