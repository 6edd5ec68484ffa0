// The controller's side of sharing: the sync client and the handlers of its four signals.
#include "app/main_app.h"

#include "foundation/app_logger.h"
#include "foundation/console.h"
#include "foundation/service_settings.h"
#include "menu/floating_menu.h"
#include "menu/template_store.h"
#include "platform/prompts.h"
#include "platform/secrets.h"
#include "widgets/base/base_widget.h"

#include <QPointer>

namespace {

void log_sync(const QString& message) {
    app_logger().log_warning(message, QStringLiteral("sync"));
}

// "postit" reads "Postit", "to do" reads "To Do".
QString kind_label(const QString& widget_type) {
    QStringList words = widget_type.split(QLatin1Char(' '));
    for (QString& w : words)
        if (!w.isEmpty())
            w = w.left(1).toUpper() + w.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

// Falls back to an empty object when the text is missing, does not parse, or parses to something
// else, such as the array "[1,2]". Callers can then ask for a key without checking for failure
// first.
Record parse_widget_data(const Record& share) {
    Record data;
    const QString text = rec::str(share, "widget_data");
    if (text.isEmpty() || !rec::parse(text.toUtf8(), data) || !data.is_object())
        return Record::object();
    return data;
}

// A record can hold a share in two ways: a received copy carries its id in _sync_share_id, a
// widget that was shared out lists ids in sync_shares. With sync_shares [7] and share 7 the answer
// is true if sent_too is set, false otherwise. Updates set it; revocation does not, so the
// sender's own record survives.
bool holds_share(const Record& r, qint64 share_id, bool sent_too) {
    if (!r.is_object())
        return false;
    // A record without the id gives an empty optional, which equals no number.
    if (share_ids::member(r, "_sync_share_id") == share_id)
        return true;
    return sent_too && rec::has(r, "sync_shares") &&
           share_ids::list(r["sync_shares"]).contains(share_id);
}

} // namespace

void MainApp::setup_sync_manager() {
    try {
        const ServiceSettings services = ServiceSettings::load();
        sync_manager_ = new SyncManager(this, services.sync_url, this);
        connect(sync_manager_, &SyncManager::new_share_received, this, &MainApp::on_share_received);
        connect(sync_manager_, &SyncManager::share_updated, this, &MainApp::on_share_updated);
        // A verified state goes through the same handler as an update, so that handler also
        // decides what to do when no copy exists here.
        connect(sync_manager_, &SyncManager::share_state_verified, this,
                &MainApp::on_share_updated);
        connect(sync_manager_, &SyncManager::share_revoked, this, &MainApp::on_share_revoked);
        // Copies received in earlier runs take part in revocation from the first poll on.
        for (const auto& [tid, tmpl] : store().templates_data.items()) {
            if (!rec::has(tmpl, "widgets") || !tmpl["widgets"].is_array())
                continue;
            // The fingerprint comes from the same function create_received_copy uses, so stored
            // and freshly created copies are described alike.
            for (const auto& r : tmpl["widgets"])
                if (auto id = share_ids::member(r, "_sync_share_id"))
                    sync_manager_->note_stored_copy(*id,
                                                    shared_fingerprint(rec::str(r, "content"), r));
        }
        console(QStringLiteral("✅ SyncManager iniciado"));
    } catch (const std::exception& e) {
        console(QStringLiteral("⚠️ Error iniciando SyncManager: ") +
                QString::fromUtf8(e.what()));
        // Deleting the client also drops the connections made so far. The null pointer is what the
        // share handlers test before using it.
        delete sync_manager_;
        sync_manager_ = nullptr;
    }
}

QString MainApp::sync_user_id() const {
    // The service answers nobody without the session's token.
    if (current_session_token().isEmpty())
        return {};
    return user.value(QStringLiteral("id")).toString();
}

bool MainApp::create_received_copy(Record& widget_record, qint64 share_id,
                                   const QString& permission) {
    // The cast gives null both when no widget was built and when the widget is of another class.
    auto* widget = qobject_cast<BaseWidget*>(create_widget_from_data(widget_record));
    if (!widget)
        return false;
    widget->sync_share_id = QString::number(share_id);
    widget->sync_permission = permission;
    widget->sync_sender_name = rec::str(widget_record, "_sync_sender_name");
    widget->apply_permissions();
    // Read back from the widget once its sync fields and permissions are set, so the fingerprint
    // and the saved record describe the same state, not the incoming record.
    const Record full = widget->get_widget_data();
    widget->sync_applied_state = shared_fingerprint(rec::str(full, "content"), full);
    update_widget_data(widget->widget_id, full);
    widget->show();
    return true;
}

void MainApp::on_share_received(const Record& share) {
    // The question below can run an event loop and the reply comes later still, so the client may
    // be gone by then. The guarded pointer turns null in that case and is tested again before each
    // use.
    QPointer<SyncManager> sync(sync_manager_);
    const auto id = share_ids::member(share, "id");
    if (!sync || !id)
        return;
    const QString widget_type = rec::str(share, "widget_type");
    // An unsupported type is logged and dropped before the user is asked; the share is neither
    // accepted nor rejected.
    if (!is_shareable_type(widget_type)) {
        log_sync(QStringLiteral("Share %1 de tipo no admitido: ").arg(*id) + widget_type);
        return;
    }
    const QString sender = rec::str(share, "sender_name", QStringLiteral("Unknown User"));
    const QString title = rec::str(share, "title", QStringLiteral("Untitled Widget"));
    const QString kind = kind_label(widget_type.isEmpty() ? QStringLiteral("widget") : widget_type);
    QWidget* parent = floating_menu_ && floating_menu_->isVisible() ? floating_menu_ : nullptr;
    // The message is HTML and the names come from the share, so they are escaped: a title "a<b"
    // shows as typed instead of opening a tag.
    const QString text = QStringLiteral("👤 <b>") + sender.toHtmlEscaped() +
                         QStringLiteral("</b> wants to share a ") + kind.toHtmlEscaped() +
                         QStringLiteral(":<br><br>Reference: <i>'") + title.toHtmlEscaped() +
                         QStringLiteral("'</i><br><br>Do you want to add it to your workspace?");
    QPointer<QWidget> box_parent(parent);
    if (!prompts().question(parent, QStringLiteral("New Shared Item"), text)) {
        if (sync)
            sync->reject_share(*id, this, {});
        return;
    }
    if (!sync)
        return;
    // The share is captured by value because the caller's reference may not outlive the wait for
    // the reply. The widget is created only after the service has confirmed.
    sync->accept_share(*id, this, [this, sync, share, kind, box_parent](bool ok) {
        if (!ok) {
            prompts().critical(box_parent, QStringLiteral("Error"),
                               QStringLiteral("Failed to communicate with server."));
            return;
        }
        if (sync && sync->create_local_widget(share))
            prompts().information(box_parent, QStringLiteral("Success"),
                                  QStringLiteral("The ") + kind +
                                      QStringLiteral(" has been added to your current template."));
        else
            prompts().warning(
                box_parent, QStringLiteral("Warning"),
                QStringLiteral("Share accepted but failed to create widget locally."));
    });
}

// Looks for the share in the open windows first, then in the stored templates, and creates a new
// widget only if neither has it.
void MainApp::on_share_updated(const Record& share) {
    try {
        const auto id = share_ids::member(share, "id");
        if (!id || !rec::has(share, "sender_id")) {
            log_sync(QStringLiteral("Share actualizado sin id o sender_id"));
            return;
        }
        BaseWidget* target = nullptr;
        for (QWidget* w : widgets.windows()) {
            auto* base = qobject_cast<BaseWidget*>(w);
            if (!base)
                continue;
            // Matches received copies and widgets shared out. The is_received_share test matters
            // because an empty sync_share_id converts to 0.
            if ((base->is_received_share() && base->sync_share_id.toLongLong() == *id) ||
                share_ids::list(base->sync_shares).contains(*id)) {
                target = base;
                break;
            }
        }
        if (!target) {
            // A copy kept in a template that is not on screen is updated where it lies.
            if (!update_stored_share_copy(*id, share) && sync_manager_)
                sync_manager_->create_local_widget(share);
        } else {
            target->apply_remote_update(share);
        }
        // Reached only if applying the update did not throw; after an exception the last known
        // time stays as it was.
        if (sync_manager_)
            sync_manager_->set_last_known_update(*id, rec::str(share, "updated_at"));
    } catch (const std::exception& e) {
        log_sync(QStringLiteral("Error aplicando share actualizado: ") +
                 QString::fromUtf8(e.what()));
    }
}

// Changes the first matching record, saves and stops. A record that is not a postit keeps its
// items when the share's data has none.
bool MainApp::update_stored_share_copy(qint64 share_id, const Record& share) {
    const Record data = parse_widget_data(share);
    const QString user_id = user.value(QStringLiteral("id")).toString();
    for (auto& [tid, tmpl] : store().templates_data.items()) {
        if (!rec::has(tmpl, "widgets") || !tmpl["widgets"].is_array())
            continue;
        for (auto& r : tmpl["widgets"]) {
            if (!holds_share(r, share_id, true))
                continue;
            const QString type = rec::str(r, "type").toLower();
            if (type.startsWith(QLatin1String("postit"))) {
                r["content"] = rec::s(clean_remote_note_html(rec::str(share, "content")));
            } else if (rec::has(data, "items")) {
                r["items"] = data["items"];
            }
            // A title that is present but empty still replaces the old one, whereas an empty
            // sender name or permission below leaves the stored value alone.
            if (rec::has(share, "title"))
                r["title"] = rec::s(rec::str(share, "title"));
            // Only the receiver's record takes these fields; the sender's own widget matches too
            // and must not be marked as received. A missing receiver_id becomes -1, while an empty
            // user id converts to 0, so the two do not match.
            if (share_ids::member(share, "receiver_id").value_or(-1) == user_id.toLongLong()) {
                if (!rec::str(share, "sender_name").isEmpty())
                    r["_sync_sender_name"] = rec::s(rec::str(share, "sender_name"));
                if (!rec::str(share, "permission").isEmpty())
                    r["_sync_permission"] = rec::s(rec::str(share, "permission"));
            }
            save_templates();
            return true;
        }
    }
    return false;
}

// Works in two passes: the open window goes first, with its records found by widget id, then the
// remaining copies are found by share id.
void MainApp::on_share_revoked(qint64 share_id) {
    try {
        bool removed = false;
        for (const QString& wid : widgets.ids()) {
            auto* base = qobject_cast<BaseWidget*>(widgets.value(wid));
            if (!base || !base->is_received_share() || base->sync_share_id.toLongLong() != share_id)
                continue;
            // Taken out of the registry before closing, so code that runs during the close no
            // longer finds it there.
            widgets.remove(wid);
            base->mark_system_close();
            base->close();
            base->setProperty("quorvel_deleted", true);
            // Deletion waits for the event loop, since events for the window may still be in
            // progress.
            base->deleteLater();
            for (auto& [tid, tmpl] : store().templates_data.items()) {
                if (!rec::has(tmpl, "widgets") || !tmpl["widgets"].is_array())
                    continue;
                Record kept = Record::array();
                for (auto& r : tmpl["widgets"])
                    if (!(r.is_object() && rec::matches_id_or_alias(r, wid)))
                        kept.push_back(std::move(r));
                // Moved-out entries still count in the old array, so the sizes compare correctly:
                // three records with one dropped gives 2 against 3.
                removed = removed || kept.size() != tmpl["widgets"].size();
                tmpl["widgets"] = std::move(kept);
            }
            break;
        }
        // Copies kept in other templates go too.
        for (auto& [tid, tmpl] : store().templates_data.items()) {
            if (!rec::has(tmpl, "widgets") || !tmpl["widgets"].is_array())
                continue;
            Record kept = Record::array();
            for (auto& r : tmpl["widgets"])
                if (!holds_share(r, share_id, false))
                    kept.push_back(std::move(r));
            removed = removed || kept.size() != tmpl["widgets"].size();
            tmpl["widgets"] = std::move(kept);
        }
        // One save covers both passes, and none happens when nothing was dropped.
        if (removed)
            save_templates();
    } catch (const std::exception& e) {
        log_sync(QStringLiteral("Error revocando share: ") + QString::fromUtf8(e.what()));
    }
}
