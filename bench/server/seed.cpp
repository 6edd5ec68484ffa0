// Fills a quorvel-server database for the benchmark: users, shares and one session per user,
// and writes "user_id<TAB>token<TAB>share_id" lines (a share the user sent) for the load scripts.
#include "crypto.h"
#include "database.h"
#include "stamps.h"
#include "store.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

using namespace quorvel::server;

namespace {

void say(const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString& name, const QString& fallback) {
        const qsizetype at = args.indexOf(name);
        return at > 0 && at + 1 < args.size() ? args[at + 1] : fallback;
    };
    const QString db_text = option("--db", "");
    const QString out_path = option("--out", "");
    const int user_count = option("--users", "1000").toInt();
    const int share_count = option("--shares", "10000").toInt();
    if (db_text.isEmpty() || out_path.isEmpty() || user_count < 20 || share_count < user_count) {
        say("usage: quorvel-server-seed --db PATH|postgresql://... --out FILE [--users N] "
            "[--shares N]");
        return 2;
    }
    if (!crypto_init())
        return 1;
    QString error;
    const auto target = DbTarget::parse(db_text, &error);
    if (!target) {
        say(error);
        return 1;
    }
    Database db(*target);
    if (!db.migrate(&error)) {
        say(error);
        return 1;
    }
    Connection* conn = db.connection();
    if (!conn)
        return 1;
    Store store(*conn);
    // One hash for everybody: a thousand argon2 runs would only slow the seeding down.
    const QString hash = hash_password("benchmark-password").value_or(QString());

    if (!conn->begin_write()) {
        say(conn->last_error());
        return 1;
    }
    std::vector<qint64> users;
    for (int i = 0; i < user_count; ++i) {
        NewUser user;
        user.email = QString("user%1@bench.example").arg(i);
        user.nombre = QString("Bench User %1").arg(i);
        user.password_hash = hash;
        bool conflict = false;
        const auto id = store.add_user(user, &conflict);
        if (!id) {
            say("cannot add users: " + store.error());
            return 1;
        }
        users.push_back(*id);
    }
    // Half the shares are live and accepted, five sent and five received by every user, so a
    // full poll lists ten; the other half ended long ago and stays in the table as history.
    const QString body = QString("<p>%1</p>").arg(QString("Benchmark note text. ").repeated(30));
    const qint64 now = now_us();
    const qint64 long_ago = now - 30LL * 24 * 3600 * 1000000;
    std::vector<qint64> sent_by(size_t(user_count), 0);
    const int live_per_user = 5;
    int made = 0;
    for (int round = 0; made < share_count; ++round) {
        for (int i = 0; i < user_count && made < share_count; ++i, ++made) {
            const bool live = round < live_per_user;
            const int receiver = (i + 1 + round) % user_count;
            Share share;
            share.sender_id = users[size_t(i)];
            share.receiver_id = users[size_t(receiver)];
            share.widget_type = "postit";
            share.title = QString("Note %1").arg(made);
            share.content = body;
            share.widget_data = QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "postit"},
                                                                            {"title", share.title},
                                                                            {"content", body},
                                                                            {"color", "#fef08a"}})
                                                      .toJson(QJsonDocument::Compact));
            share.permission = "edit";
            share.status = live ? "accepted" : (round % 2 ? "revoked" : "rejected");
            share.created_at = live ? now : long_ago;
            // Ended shares keep their old stamps; the clock only has to stay ahead of them.
            share.updated_at = live ? *store.advance_clock(now) : long_ago + made;
            const auto id = store.add_share(share);
            if (!id) {
                say("cannot add shares: " + store.error());
                return 1;
            }
            if (live && sent_by[size_t(i)] == 0)
                sent_by[size_t(i)] = *id;
        }
    }
    QFile out(out_path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        say("cannot write " + out_path);
        return 1;
    }
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    for (int i = 0; i < user_count; ++i) {
        const QString token = random_token();
        if (!store.add_session(sha256_hex(token.toLatin1()), users[size_t(i)], now,
                               now + 24LL * 3600 * 1000000)) {
            say("cannot add sessions: " + store.error());
            return 1;
        }
        out.write(QString("%1\t%2\t%3\n")
                      .arg(users[size_t(i)])
                      .arg(token)
                      .arg(sent_by[size_t(i)])
                      .toUtf8());
    }
    if (!conn->commit()) {
        say(conn->last_error());
        return 1;
    }
    say(QString("seeded %1 users and %2 shares").arg(user_count).arg(made));
    // A last sync after the ended shares and before the live ones: a poll from it lists the
    // user's live shares only.
    std::printf("%s\n", qPrintable(format_stamp(now - 24LL * 3600 * 1000000)));
    return 0;
}
