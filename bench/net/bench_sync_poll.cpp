// One poll of the sync client after one edit on the other side, against a real quorvel-server:
// the bytes of the answer and the GUI thread's CPU time for the poll (reading the answer,
// parsing it, comparing every share). "Full" polls from the start of time, which is what every
// poll after an edit cost while the server sent every share's content.
#include "net/sync_manager.h"
#include "platform/http_client.h"
#include "platform/network_http_client.h"
#include "platform/secrets.h"
#include "server_harness.h"
#include "test_env.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>
#include <map>
#include <memory>

namespace {

// Counts the bytes of every answer that passes.
class CountingHttpClient : public HttpClient {
public:
    // Body bytes only, without headers, added up until the caller sets it back to 0.
    qint64 bytes = 0;
    void post_json(const QUrl& url, const HttpHeaders& h, const QByteArray& body, int t, QObject* c,
                   HttpCallback done) override {
        real_.post_json(url, h, body, t, c, wrap(std::move(done)));
    }
    void post_form(const QUrl& url, const HttpHeaders& h, const QUrlQuery& f, int t, QObject* c,
                   HttpCallback done) override {
        real_.post_form(url, h, f, t, c, wrap(std::move(done)));
    }
    void get(const QUrl& url, const HttpHeaders& h, int t, QObject* c, HttpCallback done) override {
        real_.get(url, h, t, c, wrap(std::move(done)));
    }

private:
    // Puts a counter in front of the caller's callback. The body is added before `done` runs, so
    // the sum is already complete if `done` is what ends the poll. The lambda keeps `this`, so
    // this client has to outlive the requests it has passed on.
    HttpCallback wrap(HttpCallback done) {
        return [this, done](const HttpResponse& r) {
            bytes += r.body.size();
            done(r);
        };
    }
    NetworkHttpClient real_;
};

// The least a SyncManager needs from its owner: the receiver's id, and a refusal of every received
// copy, so no widget is built during a poll.
struct Owner : SyncOwner {
    QString id;
    QString sync_user_id() const override { return id; }
    bool create_received_copy(Record&, qint64, const QString&) override { return false; }
};

// CPU time of the calling thread alone: time spent asleep in the event loop, in other threads or
// in the server process is not in it.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A server with a receiver and n accepted shares of about size bytes each. The server takes at
// most 60 shares a minute from one sender, so the shares come from one sender per 50.
struct World {
    static constexpr int shares_per_sender = 50;
    ServerProcess server;
    QByteArray receiver_token;
    qint64 receiver_id = 0;
    QList<qint64> sender_ids;
    QList<QByteArray> sender_tokens;
    QList<qint64> shares;
    // Stays false after any early return of the constructor; callers check it before they use the
    // ids and tokens.
    bool ready = false;

    World(int n, int size) {
        if (!server.start())
            return;
        receiver_id = server.add_user("receiver@example.com", "Receiver", "bench-password-1");
        receiver_token = server.login("receiver@example.com", "bench-password-1");
        for (int i = 0; i < n; ++i) {
            const int k = i / shares_per_sender;
            // True once per block of 50, when a new sender is due: at i = 0 k is 0 and the list is
            // empty, at i = 50 k is 1 and the list holds one. 200 shares therefore come from four
            // senders.
            if (k == sender_ids.size()) {
                const QString email = QString("sender%1@example.com").arg(k);
                sender_ids << server.add_user(email, "Sender", "bench-password-1");
                sender_tokens << server.login(email, "bench-password-1");
            }
            const QString html = note_html(i, size, 0);
            const Record data{{"id", rec::s(QString("w-%1").arg(i))},
                              {"type", "postit"},
                              {"title", "Note"},
                              {"content", rec::s(html)}};
            const Reply r = server.post_form({{"action", "share_widget"},
                                              {"sender_id", QString::number(sender_ids[k])},
                                              {"receiver_email", "receiver@example.com"},
                                              {"widget_type", "postit"},
                                              {"title", "Note"},
                                              {"content", html},
                                              {"widget_data", rec::q(data.dump())},
                                              {"permission", "edit"}},
                                             sender_tokens[k]);
            // An answer without a share_id gives 0 here and ends the set-up like a refusal.
            const qint64 id = r.json.value("share_id").toInteger();
            if (id <= 0)
                return; // a refused share would make the figures those of fewer shares
            server.post_form({{"action", "respond_to_share"},
                              {"user_id", QString::number(receiver_id)},
                              {"share_id", QString::number(id)},
                              {"status", "accepted"}},
                             receiver_token);
            shares << id;
        }
        ready = shares.size() == n;
    }
    // Appends whole 59-character paragraphs until `size` is reached, then the closing tags, so the
    // result is a little longer than asked. For i = 0, round = 0 and size = 1000: 33 characters of
    // opening, 17 paragraphs make 1036, and the end makes 1050.
    static QString note_html(int i, int size, int round) {
        QString html = QString("<html><body><p>Note %1, edit %2</p>").arg(i).arg(round);
        while (html.size() < size)
            html += QStringLiteral("<p>Remember to call the plumber about the kitchen sink.</p>");
        return html + QStringLiteral("</body></html>");
    }
    // Changes the first share only, as its sender. The round number goes into the text, so each
    // round gives different content. Needs a ready world, since it takes element 0 of the lists.
    void edit(int round, int size) {
        const QString html = note_html(0, size, round);
        server.post_form(
            {{"action", "update_shared_widget"},
             {"user_id", QString::number(sender_ids[0])},
             {"share_id", QString::number(shares[0])},
             {"content", html},
             {"widget_data", rec::q(Record{{"title", "Note"}, {"content", rec::s(html)}}.dump())}},
            sender_tokens[0]);
    }
};

// Keeps the world of the last shape asked for. The reference holds until a call with another
// shape, which destroys that world and its server. A world whose set-up failed is kept too and is
// not tried again.
World& world(int n, int size) {
    static std::map<std::pair<int, int>, std::unique_ptr<World>> worlds;
    auto& w = worlds[{n, size}];
    if (!w) {
        worlds.clear(); // one server at a time
        // `w` pointed into the map and died with clear(), so the entry is looked up anew.
        auto& fresh = worlds[{n, size}];
        fresh = std::make_unique<World>(n, size);
        return *fresh;
    }
    return *w;
}

void poll_after_one_edit(benchmark::State& state, bool full) {
    const int n = int(state.range(0));
    const int size = int(state.range(1));
    World& w = world(n, size);
    // Checked before the client is installed, so this return leaves no global pointer to a local
    // object.
    if (!w.ready) {
        state.SkipWithError("server set-up failed");
        return;
    }
    CountingHttpClient counting;
    set_http_client(&counting);
    set_current_session_token(QString::fromUtf8(w.receiver_token));
    Owner owner;
    owner.id = QString::number(w.receiver_id);
    SyncManager sync(&owner, QString("http://127.0.0.1:%1").arg(w.server.port()));
    // Only the explicit polls below may run; one started by a timer would add its bytes and CPU
    // time to the figures.
    sync.poll_timer()->stop();
    sync.first_poll_timer()->stop();
    // Waits in an event loop that sleeps between events, so that waiting costs no CPU.
    auto poll = [&] {
        // The 1 ms timer starts only after the poll, and its first tick also ends the loop for a
        // poll that is already over. Wall time can thus include up to about a millisecond of
        // waiting.
        sync.poll();
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (!sync.poll_running())
                loop.quit();
        });
        check.start(1);
        loop.exec();
    };
    poll(); // the first poll learns every share
    int round = 0;
    qint64 bytes = 0;
    double cpu_total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.edit(++round, size);
        // Set again in every iteration, as a poll may move it on.
        if (full)
            sync.last_sync_time = QStringLiteral("2000-01-01 00:00:00");
        counting.bytes = 0;
        state.ResumeTiming();
        const double cpu = thread_cpu_seconds();
        poll();
        cpu_total += thread_cpu_seconds() - cpu;
        // Overwritten each time: the counter reports the last poll, not a sum.
        bytes = counting.bytes;
    }
    state.counters["answer_bytes"] = double(bytes);
    // The library divides by the iterations: 0.06 s over 20 polls is shown as 3 ms.
    state.counters["gui_cpu_ms"] =
        benchmark::Counter(cpu_total * 1000, benchmark::Counter::kAvgIterations);
    // `counting` is about to go out of scope, so the global pointer to it must go first.
    set_http_client(nullptr);
}

void BM_PollAfterOneEdit(benchmark::State& state) {
    poll_after_one_edit(state, false);
}
void BM_PollFullList(benchmark::State& state) {
    poll_after_one_edit(state, true);
}

// Six shapes, number of shares by characters per note. The count is fixed at 20 because every
// iteration also makes a real, untimed edit on the server.
void shapes(benchmark::internal::Benchmark* b) {
    for (int n : {10, 50, 200})
        for (int size : {1000, 100000})
            b->Args({n, size});
    b->Unit(benchmark::kMillisecond)->Iterations(20);
}
BENCHMARK(BM_PollAfterOneEdit)->Apply(shapes);
BENCHMARK(BM_PollFullList)->Apply(shapes);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    TestEnvironment env;
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
