#include "net/sync_manager.h"

#include "foundation/app_logger.h"
#include "foundation/clock.h"
#include "foundation/console.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace {

// Keys that each copy of a shared widget keeps for itself.
const char* const kLocalKeys[] = {"id",
                                  "widget_id",
                                  "created",
                                  "created_date",
                                  "geom",
                                  "position",
                                  "size",
                                  "x",
                                  "y",
                                  "width",
                                  "height",
                                  "sync_shares",
                                  "_sync_share_id",
                                  "_sync_permission",
                                  "_sync_sender_name",
                                  "user_closed",
                                  "is_pinned",
                                  "is_always_on_top",
                                  "is_collapsed",
                                  "is_minimized",
                                  "window_opacity",
                                  "header_visible",
                                  "auto_hide_header",
                                  "content",
                                  "content_plain",
                                  "format_version"};

void log_sync(const QString& message) {
    app_logger().log_warning(message, QStringLiteral("sync"));
}

Record parse_object(const QString& text) {
    Record r;
    if (text.isEmpty() || !rec::parse(text.toUtf8(), r) || !r.is_object())
        return Record::object();
    return r;
}

} // namespace

// --- share identifiers and shared content ---

bool is_shareable_type(const QString& widget_type) {
    const QString t = widget_type.trimmed().toLower();
    return t == QLatin1String("postit") || t == QLatin1String("postitwidget") ||
           t == QLatin1String("todo") || t == QLatin1String("todowidget");
}

QByteArray shared_fingerprint(const QString& content, const Record& widget_record) {
    Record r = widget_record.is_object() ? widget_record : Record::object();
    for (const char* key : kLocalKeys)
        r.erase(key);
    nlohmann::json sorted = nlohmann::json::parse(r.dump());
    return content.toUtf8() + '\0' + QByteArray::fromStdString(sorted.dump());
}

QString clean_remote_note_html(const QString& html) {
    static const QRegularExpression img(QStringLiteral("<img\\b[^>]*>"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression src(
        QStringLiteral("\\bsrc\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression own(
        QStringLiteral("^image_[0-9]{8}_[0-9]{6}_[0-9]{6}(_[0-9]+)?$"));
    QString out;
    qsizetype last = 0;
    auto it = img.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString tag = m.captured(0);
        const auto s = src.match(tag);
        QString value;
        if (s.hasMatch())
            value = !s.captured(1).isNull()   ? s.captured(1)
                    : !s.captured(2).isNull() ? s.captured(2)
                                              : s.captured(3);
        const QString v = value.trimmed();
        const bool allowed = v.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive) ||
                             own.match(v).hasMatch();
        out += html.mid(last, m.capturedStart() - last);
        if (allowed)
            out += tag;
        last = m.capturedEnd();
    }
    out += html.mid(last);
    return out;
}

// --- the manager ---

SyncManager::SyncManager(SyncOwner* owner, const QString& base_url, QObject* parent)
    : QObject(parent), owner_(owner), base_url_(base_url) {
    timer_ = new QTimer(this);
    timer_->setInterval(base_interval_ms);
    connect(timer_, &QTimer::timeout, this, &SyncManager::poll);
    timer_->start();
    first_poll_ = new QTimer(this);
    first_poll_->setSingleShot(true);
    connect(first_poll_, &QTimer::timeout, this, &SyncManager::poll);
    first_poll_->start(first_poll_ms);
}

SyncManager::~SyncManager() = default;

QString SyncManager::sync_url() const {
    return sync_endpoint_at(base_url_).toString();
}

QString SyncManager::get_user_id() const {
    return owner_ ? owner_->sync_user_id() : QString();
}

void SyncManager::debug_log(const QString& message) {
    QFile file(QStringLiteral("debug_sync.log"));
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    const qint64 us = app_clock().now_us();
    const qint64 micro = ((us % 1000000) + 1000000) % 1000000;
    const QString stamp = QDateTime::fromMSecsSinceEpoch((us - micro) / 1000)
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                          QStringLiteral(".%1").arg(micro, 6, 10, QLatin1Char('0'));
    file.write((stamp + QStringLiteral(": ") + message + QLatin1Char('\n')).toUtf8());
}

void SyncManager::post(const QString& action, const SyncFields& fields, int timeout_ms,
                       QObject* context, SyncCallback done) {
    post_sync_request(sync_endpoint_at(base_url_), action, fields, timeout_ms,
                      context ? context : this, std::move(done));
}

// An answer's JSON object when it is one; an empty optional otherwise.
static std::optional<Record> answer_of(const SyncResult& result) {
    if (!result.answered)
        return std::nullopt;
    return result.answer;
}

void SyncManager::poll() {
    const QString user = get_user_id();
    if (user.isEmpty())
        return;
    if (polling_ || answers_in_flight_ > 0 || holds_ > 0)
        return;
    polling_ = true;
    QPointer<SyncManager> self(this);
    post(QStringLiteral("check_all_updates"),
         {{QStringLiteral("user_id"), user}, {QStringLiteral("last_sync"), last_sync_time}},
         poll_timeout_ms, this, [self](const SyncResult& result) {
             if (self)
                 self->on_poll_answer(answer_of(result));
         });
}

void SyncManager::on_poll_answer(const std::optional<Record>& reply) {
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{polling_};
    if (!reply || !rec::boolean(*reply, "success", false))
        return;
    const Record& answer = *reply;
    const QString server_time = rec::str(answer, "server_time");
    static const Record no_items = Record::array();
    const Record& items =
        rec::has(answer, "items") && answer["items"].is_array() ? answer["items"] : no_items;
    if (!items.empty()) {
        const bool complete = process_items(items);
        // An item left for later is asked for again from the same point.
        if (complete && !server_time.isEmpty())
            last_sync_time = server_time;
        empty_polls_ = 0;
        if (current_interval_ > base_interval_ms) {
            current_interval_ = base_interval_ms;
            timer_->setInterval(current_interval_);
        }
        return;
    }
    if (!server_time.isEmpty())
        last_sync_time = server_time;
    ++empty_polls_;
    if (empty_polls_ > 5 && current_interval_ < max_interval_ms) {
        current_interval_ = std::min(current_interval_ + base_interval_ms, max_interval_ms);
        timer_->setInterval(current_interval_);
    }
}

bool SyncManager::process_items(const Record& items) {
    QSet<qint64> present;
    bool whole = true;    // every item could be read: absence means deletion
    bool complete = true; // nothing left for the next poll
    for (const Record& item : items) {
        const auto id = share_ids::member(item, "id");
        const QString status = rec::str(item, "status");
        if (!id || status.isEmpty()) {
            log_sync(QStringLiteral("Elemento de sincronización sin id o estado; ignorado"));
            whole = false;
            continue;
        }
        present.insert(*id);
        // An answer that leaves content out has it unchanged: the cached one stays, uncopied.
        Record& entry = share_cache[*id];
        if (!entry.is_object())
            entry = Record::object();
        for (const auto& [key, value] : item.items())
            entry[key] = value;
        const Record& cached = entry;

        if (status == QLatin1String("pending")) {
            if (!known_shares.contains(*id)) {
                known_shares.insert(*id);
                emit new_share_received(Record(cached));
            }
        } else if (status == QLatin1String("accepted")) {
            const QString updated = rec::str(item, "updated_at");
            if (push_in_flight(*id)) {
                // Our own newer edit is on its way; look again once it has landed.
                complete = false;
                continue;
            }
            if (known_shares.contains(*id)) {
                const bool had_time = last_known_updates.contains(*id);
                if (!had_time || last_known_updates.value(*id) != updated) {
                    last_known_updates.insert(*id, updated);
                    if (had_time) {
                        emit share_updated(Record(cached));
                    } else if (copy_baselines_.contains(*id)) {
                        const QByteArray baseline = copy_baselines_.take(*id);
                        const bool has_data =
                            item.contains("content") || item.contains("widget_data");
                        const Record data = parse_object(rec::str(cached, "widget_data"));
                        if (has_data &&
                            shared_fingerprint(rec::str(cached, "content"), data) != baseline)
                            emit share_updated(Record(cached));
                    }
                }
            } else {
                known_shares.insert(*id);
                last_known_updates.insert(*id, updated);
                emit share_state_verified(Record(cached));
            }
        } else if (status == QLatin1String("revoked")) {
            if (known_shares.contains(*id))
                emit share_revoked(*id);
        }
    }
    if (whole) {
        const QSet<qint64> known = known_shares;
        for (qint64 id : known) {
            if (present.contains(id) || !known_shares.contains(id))
                continue;
            known_shares.remove(id);
            last_known_updates.remove(id);
            copy_baselines_.remove(id);
            emit share_revoked(id);
        }
    }
    return complete;
}

void SyncManager::note_stored_copy(qint64 share_id, const QByteArray& fingerprint) {
    known_shares.insert(share_id);
    if (!last_known_updates.contains(share_id))
        copy_baselines_.insert(share_id, fingerprint);
}

void SyncManager::set_last_known_update(qint64 share_id, const QString& updated_at) {
    if (!updated_at.isEmpty())
        last_known_updates.insert(share_id, updated_at);
}

// --- pushing ---

bool SyncManager::push_in_flight(qint64 share_id) const {
    return pushes_.contains(share_id) && pushes_.value(share_id).in_flight;
}

bool SyncManager::pushes_in_flight() const {
    for (const PushSlot& slot : pushes_)
        if (slot.in_flight)
            return true;
    return false;
}

void SyncManager::push_update(qint64 share_id, const Record& widget_record,
                              const QString& content) {
    if (get_user_id().isEmpty())
        return;
    PushSlot& slot = pushes_[share_id];
    if (slot.in_flight) {
        slot.waiting = std::make_pair(widget_record, content);
        return;
    }
    send_push(share_id, widget_record, content);
}

void SyncManager::send_push(qint64 share_id, const Record& widget_record, const QString& content) {
    pushes_[share_id].in_flight = true;
    QPointer<SyncManager> self(this);
    post(QStringLiteral("update_shared_widget"),
         {{QStringLiteral("user_id"), get_user_id()},
          {QStringLiteral("share_id"), QString::number(share_id)},
          {QStringLiteral("content"), content},
          {QStringLiteral("widget_data"), rec::q(widget_record.dump())}},
         push_timeout_ms, this, [self, share_id](const SyncResult& result) {
             if (!self)
                 return;
             const auto answer = answer_of(result);
             if (answer && rec::boolean(*answer, "success", false)) {
                 const QString updated = rec::str(*answer, "updated_at");
                 if (!updated.isEmpty())
                     self->last_known_updates.insert(share_id, updated);
             } else {
                 log_sync(QStringLiteral("Error enviando cambios del share %1").arg(share_id) +
                          (answer ? QStringLiteral(": ") + rec::str(*answer, "error") : QString()));
             }
             PushSlot& slot = self->pushes_[share_id];
             slot.in_flight = false;
             if (slot.waiting) {
                 auto next = std::move(*slot.waiting);
                 slot.waiting.reset();
                 self->send_push(share_id, next.first, next.second);
                 return;
             }
             self->pushes_.remove(share_id);
             if (!self->pushes_in_flight())
                 emit self->pushes_finished();
         });
}

void SyncManager::wait_for_pushes(int timeout_ms) {
    if (!pushes_in_flight())
        return;
    QEventLoop loop;
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    connect(this, &SyncManager::pushes_finished, &loop, &QEventLoop::quit);
    loop.exec();
}

// --- one-shot calls ---

void SyncManager::respond(qint64 share_id, const QString& status, QObject* context,
                          std::function<void(bool)> done) {
    const QString user = get_user_id();
    QPointer<QObject> guard(context);
    if (user.isEmpty()) {
        QTimer::singleShot(0, context ? context : this, [guard, context, done] {
            if ((guard || !context) && done)
                done(false);
        });
        return;
    }
    ++answers_in_flight_;
    QPointer<SyncManager> self(this);
    post(QStringLiteral("respond_to_share"),
         {{QStringLiteral("user_id"), user},
          {QStringLiteral("share_id"), QString::number(share_id)},
          {QStringLiteral("status"), status}},
         call_timeout_ms, this, [self, guard, context, done](const SyncResult& result) {
             const bool success = result.success();
             // Polls wait until the caller has dealt with the answer.
             if ((guard || !context) && done)
                 done(success);
             if (self)
                 --self->answers_in_flight_;
         });
}

void SyncManager::accept_share(qint64 share_id, QObject* context, std::function<void(bool)> done) {
    respond(share_id, QStringLiteral("accepted"), context, std::move(done));
}

void SyncManager::reject_share(qint64 share_id, QObject* context, std::function<void(bool)> done) {
    respond(share_id, QStringLiteral("rejected"), context, std::move(done));
}

void SyncManager::revoke_share(qint64 share_id, QObject* context, std::function<void(bool)> done) {
    const QString user = get_user_id();
    QPointer<QObject> guard(context);
    if (user.isEmpty()) {
        if (done)
            QTimer::singleShot(0, context ? context : this, [guard, context, done] {
                if (guard || !context)
                    done(false);
            });
        return;
    }
    debug_log(QStringLiteral("Attempting revoke share %1 for user ").arg(share_id) + user);
    post(QStringLiteral("revoke_share"),
         {{QStringLiteral("user_id"), user},
          {QStringLiteral("share_id"), QString::number(share_id)}},
         call_timeout_ms, this, [guard, context, done](const SyncResult& result) {
             if (!result.reached) {
                 log_sync(QStringLiteral("Error revocando share: sin respuesta"));
             } else {
                 debug_log(QStringLiteral("Revoke response: %1, Body: ").arg(result.status) +
                           QString::fromUtf8(result.body));
                 if (result.status != 200)
                     debug_log(QStringLiteral("HTTP Error: %1").arg(result.status));
                 else if (result.answered && !result.success())
                     debug_log(QStringLiteral("Server error: ") + result.error());
             }
             if ((guard || !context) && done)
                 done(result.reached);
         });
}

void SyncManager::check_user_exists(const QString& email, QObject* context,
                                    std::function<void(std::optional<Record>)> done) {
    check_user_exists(email, context, UserLookupCallback([done](const UserLookupResult& found) {
                          if (!done)
                              return;
                          if (found.outcome == UserLookupResult::Outcome::Found)
                              done(found.user);
                          else
                              done(std::nullopt);
                      }));
}

void SyncManager::check_user_exists(const QString& email, QObject* context,
                                    UserLookupCallback done) {
    QPointer<QObject> guard(context);
    if (get_user_id().isEmpty()) {
        QTimer::singleShot(0, context ? context : this, [guard, context, done] {
            if ((guard || !context) && done) {
                UserLookupResult none;
                none.failure = QStringLiteral("Not signed in.");
                done(none);
            }
        });
        return;
    }
    post(QStringLiteral("search_user"), {{QStringLiteral("email"), email}},
         sync_timeout::search_user_ms, context ? context : this,
         [guard, context, done](const SyncResult& result) {
             if ((guard || !context) && done)
                 done(read_user_lookup(result));
         });
}

// --- the local copy of a received widget ---

bool SyncManager::create_local_widget(const Record& share) {
    try {
        const QString user = get_user_id();
        if (user.isEmpty() || !owner_)
            return false;
        const auto id = share_ids::member(share, "id");
        if (!id)
            return false;
        const QString widget_type = rec::str(share, "widget_type");
        Record data = parse_object(rec::str(share, "widget_data"));
        QString type = rec::str(data, "type");
        if (type.isEmpty())
            type = widget_type;
        if (!is_shareable_type(type) ||
            (!widget_type.isEmpty() && !is_shareable_type(widget_type))) {
            log_sync(QStringLiteral("Tipo de widget compartido no admitido: ") + type);
            return false;
        }
        // The owner of a share never gets a received copy of its own widget.
        const auto receiver = share_ids::member(share, "receiver_id");
        if (!receiver || QString::number(*receiver) != user) {
            log_sync(QStringLiteral("Share %1 no es para este usuario; sin copia local").arg(*id));
            return false;
        }
        data.erase("id");
        data.erase("widget_id");
        data.erase("sync_shares");
        data["type"] = rec::s(type);
        if (rec::has(share, "content") && share["content"].is_string())
            data["content"] = share["content"];
        if (type.toLower().startsWith(QLatin1String("postit")))
            data["content"] = rec::s(clean_remote_note_html(rec::str(data, "content")));

        QString sender = rec::str(share, "sender_name");
        if (sender.isEmpty()) {
            QStringList names;
            for (const auto& [key, value] : share.items())
                names << rec::q(key);
            log_sync(QStringLiteral("Share sin sender_name; campos: ") +
                     names.join(QStringLiteral(", ")));
            sender = QStringLiteral("Unknown");
        }
        const QString permission = rec::str(share, "permission", QStringLiteral("view"));
        data["_sync_share_id"] = *id;
        data["_sync_permission"] = rec::s(permission);
        data["_sync_sender_name"] = rec::s(sender);
        const QByteArray baseline = shared_fingerprint(
            rec::str(share, "content"), parse_object(rec::str(share, "widget_data")));
        if (!owner_->create_received_copy(data, *id, permission))
            return false;
        if (!last_known_updates.contains(*id))
            copy_baselines_.insert(*id, baseline);
        return true;
    } catch (const std::exception& e) {
        log_sync(QStringLiteral("Error creando widget local: ") + QString::fromUtf8(e.what()));
        return false;
    }
}
