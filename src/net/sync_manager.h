#pragma once

#include "foundation/record.h"
#include "net/sync_call.h"

#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

class QTimer;

Q_DECLARE_METATYPE(Record)

// What the sync client needs of the controller.
class SyncOwner {
public:
    virtual ~SyncOwner() = default;
    // The "id" of the signed-in user's record; empty when nobody is signed in.
    virtual QString sync_user_id() const = 0;
    // Builds the widget of a received copy in the current template, gives it its share state and
    // stores its record. True when a widget resulted.
    virtual bool create_received_copy(Record& widget_record, qint64 share_id,
                                      const QString& permission) = 0;
};

// The widget types a share may carry.
bool is_shareable_type(const QString& widget_type);
// What two copies of a shared widget have in common (content and record without each copy's
// own keys), as comparable bytes.
QByteArray shared_fingerprint(const QString& content, const Record& widget_record);
// Note HTML from the service, cleaned before it is shown or stored: pictures other than
// embedded data and the note's own picture resources are dropped.
QString clean_remote_note_html(const QString& html);

// The client of the sync service: polls for the user's shares, keeps what it has seen and
// reports invitations, remote changes and shares that are gone. Every request is asynchronous;
// one poll runs at a time.
class SyncManager : public QObject {
    Q_OBJECT
public:
    static constexpr int base_interval_ms = 5000;
    static constexpr int max_interval_ms = 30000;
    static constexpr int first_poll_ms = 2000;
    static constexpr int poll_timeout_ms = 3000;
    static constexpr int push_timeout_ms = 2000;
    static constexpr int call_timeout_ms = 5000;

    // base_url: the sync service's address (scheme, host, port).
    SyncManager(SyncOwner* owner, const QString& base_url, QObject* parent = nullptr);
    ~SyncManager() override;

    // One poll cycle; skipped while another poll, its handlers, an answer to an invitation or
    // a held question is under way.
    void poll();
    bool poll_running() const { return polling_; }

    void push_update(qint64 share_id, const Record& widget_record, const QString& content);
    // The answer's "success"; false when nobody is signed in or the request failed.
    void accept_share(qint64 share_id, QObject* context, std::function<void(bool)> done);
    void reject_share(qint64 share_id, QObject* context, std::function<void(bool)> done);
    // True when the service answered.
    void revoke_share(qint64 share_id, QObject* context = nullptr,
                      std::function<void(bool)> done = {});
    // The "user" object ({"id", "email", "nombre"}) or none.
    void check_user_exists(const QString& email, QObject* context,
                           std::function<void(std::optional<Record>)> done);
    // The same look-up telling "no such user" from a failed call.
    void check_user_exists(const QString& email, QObject* context, UserLookupCallback done);
    bool create_local_widget(const Record& share);
    QString get_user_id() const;

    // A stored received copy: its share counts as known, and its content as what the copy
    // holds, so that a revoke or an edit made while the program was not running is found.
    void note_stored_copy(qint64 share_id, const QByteArray& fingerprint);
    void set_last_known_update(qint64 share_id, const QString& updated_at);
    bool push_in_flight(qint64 share_id) const;
    bool pushes_in_flight() const;
    // Waits (at quit) until every push has its answer or the time is up.
    void wait_for_pushes(int timeout_ms);

    // Keeps polls from running while a question that a poll could invalidate is open.
    void hold() { ++holds_; }
    void release() {
        if (holds_ > 0)
            --holds_;
    }

    QTimer* poll_timer() const { return timer_; }
    QTimer* first_poll_timer() const { return first_poll_; }
    int current_interval() const { return current_interval_; }
    int empty_poll_count() const { return empty_polls_; }
    QString sync_url() const;

    QSet<qint64> known_shares;
    QHash<qint64, QString> last_known_updates;
    QHash<qint64, Record> share_cache;
    QString last_sync_time = QStringLiteral("2000-01-01 00:00:00");

    // Appends one line to "debug_sync.log" in the working folder.
    static void debug_log(const QString& message);

signals:
    void new_share_received(const Record& share);
    void share_updated(const Record& share);
    void share_state_verified(const Record& share);
    void share_revoked(qint64 share_id);
    void pushes_finished();

private:
    struct PushSlot {
        bool in_flight = false;
        std::optional<std::pair<Record, QString>> waiting;
    };
    void on_poll_answer(const std::optional<Record>& answer);
    // False when an item had to be left for the next poll.
    bool process_items(const Record& items);
    void send_push(qint64 share_id, const Record& widget_record, const QString& content);
    void respond(qint64 share_id, const QString& status, QObject* context,
                 std::function<void(bool)> done);
    void post(const QString& action, const SyncFields& fields, int timeout_ms, QObject* context,
              SyncCallback done);

    SyncOwner* owner_;
    QString base_url_;
    QTimer* timer_ = nullptr;
    QTimer* first_poll_ = nullptr;
    int current_interval_ = base_interval_ms;
    int empty_polls_ = 0;
    bool polling_ = false;
    int answers_in_flight_ = 0;
    int holds_ = 0;
    QHash<qint64, PushSlot> pushes_;
    // What the local copy of a share holds, for shares whose first accepted sighting is still
    // to come (accepted here, or stored from an earlier run).
    QHash<qint64, QByteArray> copy_baselines_;
};
