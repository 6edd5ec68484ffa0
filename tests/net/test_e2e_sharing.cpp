// Two real quorvel processes under Xvfb, each with its own HOME, against one real
// quorvel-server: a shared note travels both ways, idles without pushes and is revoked for good;
// and the same done by a person through the contacts window, the share dialog and the sharing
// center.
#include "foundation/record.h"
#include "server_harness.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {

// Every account these tests add gets this password, so sign_in needs nothing but the address.
const QString kPassword = QStringLiteral("e2e-password-1");

// An X server on a display it picks itself.
class XDisplay {
public:
    // Asks the server to end and kills it only after five seconds. The last wait collects a killed
    // process before the QProcess member is destroyed; after a normal exit it returns at once.
    ~XDisplay() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000))
                process_.kill();
            process_.waitForFinished(2000);
        }
    }
    // Xvfb picks a free display and writes its number to descriptor 3, which the shell redirects
    // into a file. The path is passed as the argument after the script, so it arrives as $0 and
    // needs no quoting inside the script. With exec the shell becomes Xvfb, so process_ is the
    // server itself and terminate reaches it.
    bool start(QString* error) {
        const QString file = dir_.filePath("display");
        process_.start("/bin/sh", {"-c",
                                   "exec Xvfb -displayfd 3 -screen 0 1920x1080x24 "
                                   "-nolisten tcp 3>\"$0\"",
                                   file});
        if (!process_.waitForStarted(5000)) {
            *error = "Xvfb did not start";
            return false;
        }
        QDeadlineTimer deadline(20000);
        // The file may be absent or still empty while Xvfb starts, so both cases mean another
        // round. Once it holds "99" and a newline, for instance, trimming gives the name ":99".
        while (!deadline.hasExpired()) {
            QFile f(file);
            if (f.open(QIODevice::ReadOnly)) {
                const QByteArray n = f.readAll().trimmed();
                if (!n.isEmpty()) {
                    name_ = ":" + QString::fromLatin1(n);
                    return true;
                }
            }
            // A server that has already ended will write no number, so the wait stops early. The
            // check follows the read, so a number that is already there still counts.
            if (process_.state() == QProcess::NotRunning)
                break;
            QTest::qWait(50);
        }
        *error = "Xvfb gave no display";
        return false;
    }
    QString name() const { return name_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString name_;
};

// One quorvel process with a HOME of its own, driven through its test control.
class Client {
public:
    // The home directory is made once per object, not once per start. Files written in one run are
    // therefore there for the next, which the restarts in both tests depend on.
    explicit Client(const QString& name) : name_(name) {
        home_ = dir_.filePath("home");
        QDir().mkpath(home_);
    }
    // The program is stopped before the members go, so the temporary directory is removed only
    // after its user has ended. This also covers a QVERIFY that leaves a test early.
    ~Client() { stop(); }

    // Success means only that the process was launched. The control socket may not answer yet, so
    // callers follow with sign_in, which polls for it. The session lives in memory, so every start
    // needs a new sign-in.
    bool start(const QString& display, const QString& server_url) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home_);
        // Inherited XDG paths would take precedence over HOME and could lead both clients to the
        // same directories. The platform and Wayland variables go too, so that the windows open on
        // the Xvfb display.
        for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                              "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"})
            env.remove(v);
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        // No credential store: the session token stays in memory for the run.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_.filePath("no-bus"));
        env.insert("QUORVEL_ACCOUNT_URL", server_url);
        env.insert("QUORVEL_SYNC_URL", server_url);
        env.insert("QUORVEL_TEST_CONTROL", socket_path());
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(home_);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // Each run gets its own output file, console-1.txt and then console-2.txt, so a restart
        // does not overwrite what the earlier run printed. Merged channels put the error output
        // there as well.
        process_.setStandardOutputFile(dir_.filePath(QString("console-%1.txt").arg(++runs_)));
        process_.start(QStringLiteral(QUORVEL_BIN_DIR "/quorvel"), {"--profile", name_});
        return process_.waitForStarted(10000);
    }
    // Quits through the control so that the program can shut down by itself, and kills it only
    // after 15 seconds. The answer is ignored because the exit code path below decides. A second
    // call finds the process not running and returns, so an explicit stop followed by the
    // destructor is fine.
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        call({{"cmd", "quit"}});
        if (!process_.waitForFinished(15000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool finished_cleanly(int ms) {
        return process_.waitForFinished(ms) && process_.exitStatus() == QProcess::NormalExit;
    }

    // One command; an empty object when the program does not answer.
    Record call(const Record& command) {
        QLocalSocket socket;
        socket.connectToServer(socket_path());
        if (!socket.waitForConnected(1000))
            return Record::object();
        socket.write(QByteArray::fromStdString(command.dump()) + '\n');
        socket.flush();
        QDeadlineTimer deadline(5000);
        // One wake-up may bring only part of the answer, so the loop goes on until a whole line is
        // there. At the deadline the incomplete text is read anyway and fails to parse.
        while (!socket.canReadLine() && !deadline.hasExpired())
            socket.waitForReadyRead(100);
        Record answer;
        if (!rec::parse(socket.readLine(), answer) || !answer.is_object())
            return Record::object();
        return answer;
    }
    // Unwraps the answer's "state" entry. No answer becomes an empty object, which wait_for does
    // not pass on to its test.
    Record state() {
        const Record answer = call({{"cmd", "state"}});
        return rec::has(answer, "state") ? answer["state"] : Record::object();
    }
    // Polls the program's state until the test holds; the last state read stays in last.
    bool wait_for(const std::function<bool(const Record&)>& test, int ms) {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            last = state();
            if (!last.empty() && test(last))
                return true;
            QTest::qWait(200);
        }
        return false;
    }
    // Goes through three stages: the state reports "login", the login command is accepted, and the
    // state reports "controller". A refused or unanswered login command is repeated for up to a
    // minute. On success, last holds the signed-in state, from which the tests take the path of
    // the templates file.
    bool sign_in(const QString& email) {
        // Generous: a loaded machine may take long to start the program; only a fault waits.
        if (!wait_for([](const Record& s) { return rec::boolean(s, "login", false); }, 60000))
            return false;
        QDeadlineTimer deadline(60000);
        while (!rec::boolean(
            call({{"cmd", "login"}, {"user", rec::s(email)}, {"password", rec::s(kPassword)}}),
            "ok", false)) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(200);
        }
        return wait_for([](const Record& s) { return rec::boolean(s, "controller", false); },
                        60000);
    }
    // Presses a button only once the modal box has exactly this title, so an unexpected box makes
    // the test fail instead of being answered by mistake. The result is false both when the box
    // does not come and when the press is refused.
    bool press_in_box(const QString& title, const QString& button, int ms = 30000) {
        if (!wait_for(
                [&](const Record& s) {
                    return s.contains("modal") && s["modal"].is_object() &&
                           rec::str(s["modal"], "title") == title;
                },
                ms))
            return false;
        return rec::boolean(call({{"cmd", "press"}, {"button", rec::s(button)}}), "ok", false);
    }

    QString home() const { return home_; }
    QString socket_path() const { return dir_.filePath("control"); }
    // Every wait_for overwrites this, including those inside sign_in and press_in_box. Pointers
    // into it do not outlast the next such call, so copy what is needed later.
    Record last;

private:
    QString name_;
    QTemporaryDir dir_;
    QString home_;
    QProcess process_;
    int runs_ = 0;
};

// Returns the first match as a pointer into the given state, so the state must outlive its use. A
// temporary state will do only when the pointer is tested within the same expression.
const Record* widget_with(const Record& state, const std::function<bool(const Record&)>& test) {
    if (!rec::has(state, "widgets") || !state["widgets"].is_array())
        return nullptr;
    for (const Record& w : state["widgets"])
        if (test(w))
            return &w;
    return nullptr;
}

// Adds a note to the basic template of a templates file written by an earlier run.
bool add_note_to_file(const QString& path, const Record& note) {
    Record data;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !rec::parse(f.readAll(), data) || !data.is_object())
        return false;
    f.close();
    data["basic"]["widgets"].push_back(note);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(QByteArray::fromStdString(rec::dump(data)));
    return true;
}

bool contains_text(const Record& list, const QString& text) {
    if (!list.is_array())
        return false;
    for (const Record& entry : list)
        if (entry.is_string() && rec::q(entry.get<std::string>()).contains(text))
            return true;
    return false;
}

// A sharing window of the state ("contacts", "share", "center"), or null.
const Record* sharing_window(const Record& state, const char* which) {
    if (!rec::has(state, "windows") || !rec::has(state["windows"], which))
        return nullptr;
    return &state["windows"][which];
}

// Gives an empty string when the share is not in the answer. A caller comparing two stamps must
// first check that one is not empty, or two failed lookups would look like an unchanged share.
QString updated_at_of(ServerProcess& server, const QByteArray& token, qint64 user, qint64 share) {
    const Reply reply = server.post_form(
        {{"action", "get_outbound_shares"}, {"user_id", QString::number(user)}}, token);
    for (const QJsonValue& v : reply.json.value("items").toArray())
        if (v.toObject().value("id").toInteger() == share)
            return v.toObject().value("updated_at").toString();
    return {};
}

} // namespace

// Both tests use the same server and display, so each adds accounts of its own and the shares of
// one do not show up for the other.
class TestE2eSharing : public QObject {
    Q_OBJECT
    ServerProcess server;
    XDisplay display;

private slots:
    // QtTest runs this before the tests and skips them if it fails, so they can rely on a running
    // display and server.
    void initTestCase() {
        QString error;
        QVERIFY2(display.start(&error), qPrintable(error));
        QVERIFY(server.start());
    }

    // The share is made by a direct request to the server, and Alice's file is then edited to
    // match. This tests syncing without the dialogs, which the second test covers.
    void a_note_shared_between_two_profiles() {
        const qint64 alice_id = server.add_user("alice@example.com", "Alice", kPassword);
        const qint64 bob_id = server.add_user("bob@example.com", "Bob", kPassword);
        QVERIFY(alice_id > 0 && bob_id > 0);
        const QString url = QString("http://127.0.0.1:%1").arg(server.port());
        Client alice("alice"), bob("bob");

        // Alice's first start makes her templates file.
        QVERIFY(alice.start(display.name(), url));
        QVERIFY(alice.sign_in("alice@example.com"));
        const QString alice_file = rec::str(alice.last, "templates_file");
        QVERIFY(!alice_file.isEmpty());
        // She must be stopped here because the test rewrites her templates file below and needs
        // the next start to read it.
        alice.stop();

        // She shares a note through the service and her file holds it as sent.
        const QByteArray token = server.login("alice@example.com", kPassword);
        const QString content = "<html><body><p>Hello from Alice</p></body></html>";
        const Record note{{"id", "note-a"},
                          {"type", "postit"},
                          {"title", "Shared note"},
                          {"content", rec::s(content)},
                          {"position", {{"x", 200}, {"y", 200}}},
                          {"size", {{"width", 300}, {"height", 240}}}};
        const Reply shared = server.post_form({{"action", "share_widget"},
                                               {"sender_id", QString::number(alice_id)},
                                               {"receiver_email", "bob@example.com"},
                                               {"widget_type", "postit"},
                                               {"title", "Shared note"},
                                               {"content", content},
                                               {"widget_data", QString::fromStdString(note.dump())},
                                               {"permission", "edit"}},
                                              token);
        QVERIFY2(shared.success(), shared.body.constData());
        const qint64 share = shared.json.value("share_id").toInteger();
        Record file_data;
        QFile f(alice_file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(rec::parse(f.readAll(), file_data));
        f.close();
        // The share id goes only into the file's copy of the note, not into the data sent to the
        // server. After the restart, the 📤 badge shows that the program took the note for a shared
        // one.
        Record sent = note;
        sent["sync_shares"] = Record::array({share});
        file_data["basic"]["widgets"].push_back(sent);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::fromStdString(rec::dump(file_data)));
        f.close();

        QVERIFY(alice.start(display.name(), url));
        QVERIFY(bob.start(display.name(), url));
        QVERIFY(alice.sign_in("alice@example.com"));
        QVERIFY(bob.sign_in("bob@example.com"));
        QVERIFY(alice.wait_for(
            [](const Record& s) {
                return widget_with(s, [](const Record& w) {
                    return rec::str(w, "id") == "note-a" && rec::str(w, "badge") == "📤";
                });
            },
            10000));

        // Bob is asked, accepts and gets an editable copy.
        QVERIFY(bob.press_in_box("New Shared Item", "Yes"));
        QVERIFY(bob.press_in_box("Success", "OK"));
        // The state gives share ids as text, so share 7 is looked for as "7".
        const QString share_text = QString::number(share);
        // Bob's copy is found by its share, since its own id is not known beforehand. That id is
        // read from the copy further down, as the type command needs it.
        auto bobs_copy = [&](const Record& s) {
            return widget_with(
                s, [&](const Record& w) { return rec::str(w, "share_id") == share_text; });
        };
        QVERIFY(bob.wait_for([&](const Record& s) { return bobs_copy(s) != nullptr; }, 10000));
        // Copied by value, because the next wait_for replaces bob.last.
        const Record copy = *bobs_copy(bob.last);
        QCOMPARE(rec::str(copy, "text"), QStringLiteral("Hello from Alice"));
        QCOMPARE(rec::str(copy, "badge"), QStringLiteral("📝"));
        // The default of true makes a missing "read_only" entry fail the check instead of passing
        // as editable.
        QVERIFY(!rec::boolean(copy, "read_only", true));
        const QString copy_id = rec::str(copy, "id");

        // Edits go both ways.
        QVERIFY(rec::boolean(alice.call({{"cmd", "type"}, {"id", "note-a"}, {"text", " +A"}}), "ok",
                             false));
        QVERIFY(bob.wait_for(
            [&](const Record& s) {
                const Record* w = bobs_copy(s);
                return w && rec::str(*w, "text") == "Hello from Alice +A";
            },
            20000));
        QVERIFY(rec::boolean(bob.call({{"cmd", "type"}, {"id", rec::s(copy_id)}, {"text", " +B"}}),
                             "ok", false));
        // Waiting for both additions shows that Bob's edit came on top of Alice's and did not
        // replace it.
        QVERIFY(alice.wait_for(
            [](const Record& s) {
                return widget_with(s, [](const Record& w) {
                    return rec::str(w, "id") == "note-a" &&
                           rec::str(w, "text") == "Hello from Alice +A +B";
                });
            },
            20000));

        // Idle: nobody pushes, so the share's stamp stays. The waiting is the behaviour here.
        QTest::qWait(3000); // the last save of each side has run
        const QString stamp = updated_at_of(server, token, alice_id, share);
        QVERIFY(!stamp.isEmpty());
        QTest::qWait(30000);
        QCOMPARE(updated_at_of(server, token, alice_id, share), stamp);

        // Alice deletes her note for everyone; Bob's copy goes at his next poll.
        QVERIFY(rec::boolean(alice.call({{"cmd", "close"}, {"id", "note-a"}}), "ok", false));
        QVERIFY(alice.press_in_box("Delete Shared Widget", "Yes"));
        // Requiring "widgets" keeps a state without a list from passing as a state without the
        // copy.
        QVERIFY(bob.wait_for(
            [&](const Record& s) { return s.contains("widgets") && !bobs_copy(s); }, 45000));

        // After a restart of both nothing comes back.
        alice.stop();
        bob.stop();
        QVERIFY(alice.start(display.name(), url));
        QVERIFY(bob.start(display.name(), url));
        QVERIFY(alice.sign_in("alice@example.com"));
        QVERIFY(bob.sign_in("bob@example.com"));
        // The absence of the note proves something only after a sync has run, so each side must
        // first have moved on from the 2000-01-01 stamp. The null modal means that no box, such as
        // a new share offer, is open.
        for (Client* c : {&alice, &bob})
            QVERIFY(c->wait_for(
                [](const Record& s) {
                    return rec::str(s, "last_sync") != "2000-01-01 00:00:00" &&
                           s["modal"].is_null();
                },
                20000));
        QTest::qWait(1000);
        QVERIFY(!bobs_copy(bob.state()));
        QVERIFY(!widget_with(alice.state(),
                             [](const Record& w) { return rec::str(w, "id") == "note-a"; }));
        QFile bobs_file(rec::str(bob.last, "templates_file"));
        QVERIFY(bobs_file.open(QIODevice::ReadOnly));
        QVERIFY(!bobs_file.readAll().contains("_sync_share_id"));
    }

    // Here the share is created, accepted and revoked through the program's own windows. Only the
    // note itself is put into the file by hand, between Carol's first and second run.
    void a_note_shared_through_the_dialogs() {
        QVERIFY(server.add_user("carol@example.com", "Carol", kPassword) > 0);
        QVERIFY(server.add_user("dave@example.com", "Dave", kPassword) > 0);
        const QString url = QString("http://127.0.0.1:%1").arg(server.port());
        Client carol("carol"), dave("dave");

        QVERIFY(carol.start(display.name(), url));
        QVERIFY(carol.sign_in("carol@example.com"));
        const QString carol_file = rec::str(carol.last, "templates_file");
        carol.stop();
        QVERIFY(add_note_to_file(
            carol_file, Record{{"id", "note-c"},
                               {"type", "postit"},
                               {"title", "Dialog note"},
                               {"content", "<html><body><p>Hello from Carol</p></body></html>"},
                               {"position", {{"x", 240}, {"y", 240}}},
                               {"size", {{"width", 300}, {"height", 240}}}}));
        QVERIFY(carol.start(display.name(), url));
        QVERIFY(dave.start(display.name(), url));
        QVERIFY(carol.sign_in("carol@example.com"));
        QVERIFY(dave.sign_in("dave@example.com"));
        auto has_note = [](const Record& s) {
            return widget_with(s, [](const Record& w) { return rec::str(w, "id") == "note-c"; });
        };
        QVERIFY(carol.wait_for([&](const Record& s) { return has_note(s) != nullptr; }, 10000));

        // Carol adds Dave in the contacts window; an unknown address is turned down first.
        QVERIFY(rec::boolean(carol.call({{"cmd", "contacts"}}), "ok", false));
        // The contacts window is itself the modal, so its title shows that no message box lies
        // over it. The same test is used again after "Not Found" has been closed, before the next
        // address is entered.
        auto contacts_ready = [](const Record& s) {
            const Record* w = sharing_window(s, "contacts");
            return w && rec::boolean(*w, "add_enabled", false) && s["modal"].is_object() &&
                   rec::str(s["modal"], "title") == "👥 Contacts Manager";
        };
        QVERIFY(carol.wait_for(contacts_ready, 10000));
        // An empty contact list shows this sentence as an entry, so it is searched for like a
        // contact.
        QVERIFY(contains_text((*sharing_window(carol.last, "contacts"))["entries"],
                              "No contacts yet."));
        // The command reports "ok" even for an unknown address, since it only says that the input
        // was taken. The outcome comes in the message box that follows.
        QVERIFY(rec::boolean(carol.call({{"cmd", "add_contact"}, {"email", "nobody@example.com"}}),
                             "ok", false));
        QVERIFY(carol.press_in_box("Not Found", "OK", 15000));
        QVERIFY(carol.wait_for(contacts_ready, 10000));
        QVERIFY(rec::boolean(carol.call({{"cmd", "add_contact"}, {"email", "DAVE@example.com"}}),
                             "ok", false));
        QVERIFY(carol.press_in_box("Success", "OK", 15000));
        QVERIFY(carol.wait_for(
            [](const Record& s) {
                const Record* w = sharing_window(s, "contacts");
                return w && contains_text((*w)["entries"], "dave@example.com");
            },
            10000));
        QVERIFY(rec::boolean(carol.call({{"cmd", "close_window"}, {"title", "👥 Contacts Manager"}}),
                             "ok", false));

        // She shares the note with him, view only, through the share dialog.
        QVERIFY(carol.wait_for([](const Record& s) { return s["modal"].is_null(); }, 10000));
        QVERIFY(rec::boolean(carol.call({{"cmd", "share_dialog"}, {"id", "note-c"}}), "ok", false));
        // The dialog can be open before it is usable, so this waits for both the contact and the
        // ready status.
        QVERIFY(carol.wait_for(
            [](const Record& s) {
                const Record* w = sharing_window(s, "share");
                return w && contains_text((*w)["contacts"], "Dave (dave@example.com)") &&
                       rec::str(*w, "status") == "Ready to share.";
            },
            10000));
        QVERIFY(rec::boolean(
            carol.call(
                {{"cmd", "share"}, {"contact", "dave@example.com"}, {"permission", "View Only"}}),
            "ok", false));
        QVERIFY(carol.press_in_box("Success", "OK", 20000));
        // The share is complete when the dialog has gone and the note carries the badge and
        // exactly one share id.
        QVERIFY(carol.wait_for(
            [&](const Record& s) {
                const Record* w = has_note(s);
                return w && !sharing_window(s, "share") && rec::str(*w, "badge") == "📤" &&
                       (*w)["shares"].is_array() && (*w)["shares"].size() == 1;
            },
            10000));
        // The command does not hand back the share id, so it is taken from Carol's note. It
        // identifies Dave's copy and is compared again at the end.
        const qint64 share = (*has_note(carol.last))["shares"][0].get<qint64>();
        QVERIFY(share > 0);

        // Dave accepts and gets a read-only copy.
        QVERIFY(dave.press_in_box("New Shared Item", "Yes", 60000));
        QVERIFY(dave.press_in_box("Success", "OK"));
        const QString share_text = QString::number(share);
        auto daves_copy = [&](const Record& s) {
            return widget_with(
                s, [&](const Record& w) { return rec::str(w, "share_id") == share_text; });
        };
        QVERIFY(dave.wait_for([&](const Record& s) { return daves_copy(s) != nullptr; }, 10000));
        const Record copy = *daves_copy(dave.last);
        QCOMPARE(rec::str(copy, "text"), QStringLiteral("Hello from Carol"));
        // The "View Only" chosen in the dialog arrives as "view", with the 🔒 badge in place of 📝.
        QCOMPARE(rec::str(copy, "permission"), QStringLiteral("view"));
        QCOMPARE(rec::str(copy, "badge"), QStringLiteral("🔒"));
        QVERIFY(rec::boolean(copy, "read_only", false));

        // Carol revokes in the sharing center; the list then has nothing left.
        QVERIFY(
            rec::boolean(carol.call({{"cmd", "sharing_center"}, {"id", "note-c"}}), "ok", false));
        const QString receiver = "Dave (dave@example.com)";
        QVERIFY(carol.wait_for(
            [&](const Record& s) {
                const Record* w = sharing_window(s, "center");
                return w && contains_text((*w)["receivers"], receiver);
            },
            15000));
        QVERIFY(rec::boolean(
            carol.call(
                {{"cmd", "revoke"}, {"receiver", rec::s(receiver)}, {"title", "Dialog note"}}),
            "ok", false));
        QVERIFY(carol.press_in_box("Revoke Access", "Yes"));
        QVERIFY(carol.press_in_box("Success", "OK", 15000));
        // Waits for the sentence that stands for an empty list. Testing only that Dave is missing
        // could also pass while the list is still being filled.
        QVERIFY(carol.wait_for(
            [](const Record& s) {
                const Record* w = sharing_window(s, "center");
                return w && contains_text((*w)["receivers"], "No active shares found.");
            },
            15000));
        QVERIFY(rec::boolean(
            carol.call({{"cmd", "close_window"}, {"title", "Sharing Center - Manage Access"}}),
            "ok", false));

        // Dave's copy goes at one of his next polls, from screen and file.
        QVERIFY(dave.wait_for(
            [&](const Record& s) { return s.contains("widgets") && !daves_copy(s); }, 60000));
        const QString daves_file = rec::str(dave.last, "templates_file");
        // The file may be written some time after the copy leaves the screen, so it gets up to ten
        // seconds. The check after the loop decides, whichever way the loop ended.
        QDeadlineTimer written(10000);
        auto file_has_copy = [&] {
            QFile f(daves_file);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("_sync_share_id");
        };
        while (file_has_copy() && !written.hasExpired())
            QTest::qWait(200);
        QVERIFY(!file_has_copy());
        // Carol's note is left as it was: still hers, still listing the share it sent.
        const Record carol_now = carol.state();
        const Record* note = has_note(carol_now);
        QVERIFY(note);
        // Revoking takes away Dave's access but does not remove the id from the sender's own list.
        QCOMPARE((*note)["shares"], Record::array({share}));
        carol.stop();
        dave.stop();
    }
};

// Supplies main with an application object, which the polling helpers need for their waits.
QTEST_MAIN(TestE2eSharing)
#include "test_e2e_sharing.moc"
