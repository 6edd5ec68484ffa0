// Sharing on the widget side: the badge and its details, the view-only rules, pushing edits,
// the close questions and laying a remote change over the widget.
#include "widgets/base/base_widget.h"

#include "foundation/app_logger.h"
#include "foundation/console.h"
#include "net/sync_manager.h"
#include "platform/prompts.h"
#include "widgets/base/title_line_edit.h"
#include "widgets/base/widget_host.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// Ties a widget to its shares in both directions. Local edits leave through trigger_sync_push and
// changes from the service arrive through apply_remote_update; sync_applied_state, the fingerprint
// of what was last pushed or applied, keeps the one from echoing as the other. A change that
// arrives while the user is in an editable note waits in held_remote_update_ until the text area
// loses the focus. The permission decides what may be edited, so apply_permissions runs again
// after a remote change may have altered it. Closing a shared widget asks the user first and
// revokes its shares only after a yes.
const QString kTint = BaseWidget::read_only_tint();

QLabel* popup_label(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

} // namespace

bool BaseWidget::is_sent_share() const {
    return !share_ids::list(sync_shares).isEmpty();
}

// Lists the received share first, then the sent ones, without repeats, so that a push goes once to
// each. With a received share 7 and sent shares 7 and 9, the result is 7, 9.
QList<qint64> BaseWidget::widget_share_ids() const {
    QList<qint64> ids;
    if (is_received_share())
        ids << sync_share_id.toLongLong();
    for (qint64 id : share_ids::list(sync_shares))
        if (!ids.contains(id))
            ids << id;
    return ids;
}

// Empty without a host or when the host's user record has no id; the callers take empty as not
// logged in.
QString BaseWidget::get_current_user_id() const {
    return main_app ? main_app->user_record().value(QStringLiteral("id")).toString() : QString();
}

// The leading comment in the sheet sets this text apart from other rules. apply_permissions
// removes it and style_text_area looks for it as an exact substring, so both must work with this
// very string.
QString BaseWidget::read_only_tint() {
    return QStringLiteral("/*read-only*/QTextEdit { background: rgba(0, 0, 0, 2%); }");
}

void BaseWidget::apply_share_state() {
    apply_permissions();
}

void BaseWidget::apply_permissions() {
    const bool read_only = is_read_only_share();
    update_share_display();
    if (is_postit && text_edit) {
        text_edit->setReadOnly(read_only);
        QString style = text_edit->styleSheet();
        // Removing the tint before adding it keeps a single copy however often this runs, and
        // leaves the sheet's other rules alone. The comparison below then spares Qt a restyle when
        // nothing has changed.
        style.remove(kTint);
        if (read_only)
            style += kTint;
        if (style != text_edit->styleSheet())
            text_edit->setStyleSheet(style);
    }
    if (read_only && title_edit_) {
        title_edit_->setReadOnly(true);
        title_edit_->setFocusPolicy(Qt::NoFocus);
        title_edit_->clearFocus();
    }
}

void BaseWidget::update_share_display() {
    if (!header_layout_)
        return;
    // A widget that is not shared only hides a badge it already has; going through share_badge()
    // would create one just to hide it.
    if (!is_received_share() && !is_sent_share()) {
        if (share_badge_)
            share_badge_->hide();
        return;
    }
    share_badge();
    // Being received comes first here, as in the popup and the close question, so a widget that is
    // both received and sent on shows as received.
    if (is_received_share()) {
        const bool read_only = is_read_only_share();
        share_badge_->setText(read_only ? QStringLiteral("🔒") : QStringLiteral("📝"));
        share_badge_->setToolTip(
            read_only ? QStringLiteral("Shared with you (Read Only) - Click for details")
                      : QStringLiteral("Shared with you (Editable) - Click for details"));
        share_badge_->setStyleSheet(QStringLiteral("color: #ef4444; font-size: 14px;"));
        share_badge_->show();
    } else if (is_sent_share()) {
        share_badge_->setText(QStringLiteral("📤"));
        share_badge_->setToolTip(QStringLiteral("Shared with %1 users - Click for details")
                                     .arg(share_ids::list(sync_shares).size()));
        share_badge_->setStyleSheet(QStringLiteral("color: #3b82f6; font-size: 14px;"));
        share_badge_->show();
    } else {
        share_badge_->hide();
    }
}

void BaseWidget::add_sync_share(qint64 share_id) {
    QList<qint64> ids = share_ids::list(sync_shares);
    if (!ids.contains(share_id))
        ids << share_id;
    sync_shares = share_ids::to_list(ids);
    apply_share_state();
    if (main_app)
        trigger_save();
}

void BaseWidget::show_share_popup() {
    if (!is_received_share() && !is_sent_share())
        return;
    if (share_popup_)
        share_popup_->deleteLater();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("share_popup"));
    menu->setStyleSheet(QStringLiteral("QMenu { background: #2b2b2b; color: white; border: 1px "
                                       "solid #555; border-radius: 6px; }"));
    menu->setMinimumWidth(200);
    auto* panel = new QWidget(menu);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    if (is_received_share()) {
        layout->addWidget(
            popup_label(QStringLiteral("SHARED BY"),
                        QStringLiteral("color: #aaa; font-size: 10px; font-weight: bold;"), panel));
        layout->addWidget(popup_label(
            sync_sender_name.isEmpty() ? QStringLiteral("Unknown") : sync_sender_name,
            QStringLiteral("color: white; font-size: 14px; font-weight: bold;"), panel));
        const bool read_only = is_read_only_share();
        layout->addWidget(popup_label(
            QStringLiteral("● ") +
                (read_only ? QStringLiteral("READ ONLY") : QStringLiteral("EDITABLE")),
            read_only ? QStringLiteral("color: #ef4444;") : QStringLiteral("color: #f59e0b;"),
            panel));
    } else {
        const QList<qint64> ids = share_ids::list(sync_shares);
        layout->addWidget(
            popup_label(QStringLiteral("SHARED WITH (%1)").arg(ids.size()),
                        QStringLiteral("color: #aaa; font-size: 10px; font-weight: bold;"), panel));
        SyncManager* sync = main_app ? main_app->sync_manager() : nullptr;
        // At most eight rows, so that the popup keeps a bounded height. With 11 shares the heading
        // says 11, eight rows follow and the line after the loop stands for the other three.
        for (int i = 0; i < ids.size() && i < 8; ++i) {
            QString row;
            // The details come from what the sync manager already has in its cache; a share
            // missing there is shown by its number as still syncing.
            if (sync && sync->share_cache.contains(ids[i])) {
                const Record& share = sync->share_cache[ids[i]];
                row =
                    (rec::str(share, "status") == QLatin1String("accepted") ? QStringLiteral("✅")
                                                                            : QStringLiteral("⏳")) +
                    QStringLiteral(" ") + rec::str(share, "receiver_name", QStringLiteral("User")) +
                    QStringLiteral("  (") + rec::str(share, "permission", QStringLiteral("view")) +
                    QStringLiteral(")");
            } else {
                row = QStringLiteral("⏳ Syncing ID %1...").arg(ids[i]);
            }
            layout->addWidget(popup_label(row, QStringLiteral("color: #ddd;"), panel));
        }
        if (ids.size() > 8)
            layout->addWidget(popup_label(QStringLiteral("... and others"),
                                          QStringLiteral("color: #ddd;"), panel));
    }
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(panel);
    menu->addAction(action);
    share_popup_ = menu;
    // popup() returns at once, so the menu outlives this call; WA_DeleteOnClose frees it, together
    // with its panel, when it closes.
    menu->popup(QCursor::pos());
}

// --- pushing ---

void BaseWidget::trigger_sync_push() {
    // A std::exception thrown while the data is read or sent ends as a warning in the log and does
    // not reach the caller.
    try {
        SyncManager* sync = main_app ? main_app->sync_manager() : nullptr;
        const QList<qint64> ids = widget_share_ids();
        if (!sync || ids.isEmpty())
            return;
        // The service refuses edits of a view-only copy.
        if (is_received_share() && is_read_only_share())
            return;
        const Record record = get_widget_data();
        const QString content = rec::str(record, "content");
        // Built from the same two inputs as at the end of apply_remote_update. The two must stay
        // alike, or a change just applied would look like a local edit and be sent back.
        const QByteArray state = shared_fingerprint(content, record);
        // What the service already holds (just applied from it, or just pushed) goes nowhere.
        if (state == sync_applied_state)
            return;
        sync_applied_state = state;
        for (qint64 id : ids)
            sync->push_update(id, record, content);
    } catch (const std::exception& e) {
        app_logger().log_warning(QStringLiteral("Error enviando cambios compartidos: ") +
                                     QString::fromUtf8(e.what()),
                                 QStringLiteral("sync"));
    }
}

// --- closing ---

bool BaseWidget::confirm_shared_close() {
    // True means that the closing may go on: at once when there is no sync manager or no share,
    // otherwise only after the user's yes.
    SyncManager* sync = main_app ? main_app->sync_manager() : nullptr;
    if (!sync || (!is_received_share() && !is_sent_share()))
        return true;
    // The event loop can run while the question is open, so the widget and the sync manager may
    // both be gone when it returns; these pointers turn null in that case.
    QPointer<BaseWidget> self(this);
    QPointer<SyncManager> client(sync);
    // A poll while the question is open could remove this widget under it.
    sync->hold();
    bool yes = false;
    QList<qint64> to_revoke;
    if (is_received_share()) {
        yes = prompts().question(this, QStringLiteral("Remove Shared Widget"),
                                 QStringLiteral("This widget is shared with you. Removing it will "
                                                "stop synchronization.\nDo you want to continue?"));
        to_revoke << sync_share_id.toLongLong();
    } else {
        const QList<qint64> ids = share_ids::list(sync_shares);
        yes = prompts().question(
            this, QStringLiteral("Delete Shared Widget"),
            QStringLiteral("This widget is shared with %1 users.\nDeleting it will remove it for "
                           "everyone.\nDo you want to continue?")
                .arg(ids.size()));
        // Deleting a widget that was sent out gives up each of its shares, while removing a
        // received copy gives up only the one it came through.
        to_revoke = ids;
    }
    // The hold is given back before the answer is looked at, so that neither a no nor a widget
    // that has vanished leaves the manager held.
    if (client)
        client->release();
    if (!self || !client || !yes)
        return false;
    for (qint64 id : to_revoke)
        client->revoke_share(id);
    return true;
}

// --- a change from the service ---

void BaseWidget::hold_remote_update(const Record& share) {
    // Only the latest change is kept: a newer one replaces the one still waiting.
    held_remote_update_ = share;
    // The two connections below are made once and stay; a second set would run both handlers twice
    // for each signal.
    if (held_update_watch_)
        return;
    held_update_watch_ = true;
    // Typing after the change came means the user's text wins, as when the change is dropped.
    connect(text_edit, &QTextEdit::textChanged, this, [this] { held_remote_update_.reset(); });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget*) {
        if (old != text_edit || !held_remote_update_)
            return;
        // The check waits for the next turn of the event loop, when the focus has settled. If it
        // is back in the text area by then, the change stays held and the next loss of focus tries
        // again.
        QTimer::singleShot(0, this, [this] {
            if (!held_remote_update_ || !text_edit || text_edit->hasFocus())
                return;
            // Copied out first, because apply_remote_update resets held_remote_update_ and would
            // otherwise destroy the record it is reading.
            const Record share = *held_remote_update_;
            held_remote_update_.reset();
            apply_remote_update(share);
        });
    });
}

// False means that the change was put aside because the user is in the note; it comes through here
// again when the focus leaves, unless typing has dropped it.
bool BaseWidget::apply_remote_update(const Record& share) {
    Record data = Record::object();
    const QString widget_data = rec::str(share, "widget_data");
    // Text that does not parse, or parses to something other than an object, counts as an empty
    // object; the list branch then finds no items and does not call set_widget_data.
    if (!widget_data.isEmpty() && (!rec::parse(widget_data.toUtf8(), data) || !data.is_object()))
        data = Record::object();

    if (is_postit && text_edit) {
        // A read-only text area can have the focus too, but there is no typing in it to lose, so
        // the change is applied at once.
        if (text_edit->hasFocus() && !text_edit->isReadOnly()) {
            hold_remote_update(share);
            return false;
        }
        held_remote_update_.reset();
        // setHtml replaces the whole document and with it the caret and scroll positions, so both
        // are noted first.
        const int position = text_edit->textCursor().position();
        const int scroll = text_edit->verticalScrollBar()->value();
        text_edit->setHtml(clean_remote_note_html(rec::str(share, "content")));
        QTextCursor cursor = text_edit->textCursor();
        // The document counts its final paragraph mark as a character, so the last caret position
        // is one less. For the text hello the count is 6 and the end 5; a caret that stood at 9
        // lands on 5.
        const int end = text_edit->document()->characterCount() - 1;
        cursor.setPosition(std::min(position, std::max(0, end)));
        text_edit->setTextCursor(cursor);
        // Set after the cursor, because placing the cursor can itself scroll the view.
        text_edit->verticalScrollBar()->setValue(scroll);
        if (rec::has(share, "title"))
            set_title(rec::str(share, "title"));
    } else if (has_task_list()) {
        if (!rec::has(data, "items")) {
            app_logger().log_warning(QStringLiteral("Cambio compartido sin items para ") +
                                         widget_id,
                                     QStringLiteral("sync"));
        } else {
            // The identity, place and size in the incoming record belong to another copy and must
            // not replace those of this one.
            for (const char* key :
                 {"id", "widget_id", "position", "size", "x", "y", "width", "height"})
                data.erase(key);
            // The share fields are filled from this widget, so that the record given to
            // set_widget_data carries nobody else's share list, share number or permission.
            data["sync_shares"] = share_ids::to_list(share_ids::list(sync_shares));
            if (is_received_share())
                data["_sync_share_id"] = sync_share_id.toLongLong();
            else
                data.erase("_sync_share_id");
            data["_sync_permission"] = rec::s(sync_permission);
            data["_sync_sender_name"] = rec::s(sync_sender_name);
            set_widget_data(data);
            if (rec::has(share, "title"))
                set_title(rec::str(share, "title"));
        }
    }

    const QString user = get_current_user_id();
    const auto receiver = share_ids::member(share, "receiver_id");
    const auto sender = share_ids::member(share, "sender_id");
    // The user's id is text and the share's ids are integers, so they are compared as text. A
    // receiver takes over the name and permission the share states, empty ones being ignored; the
    // sender always ends up with edit.
    if (!user.isEmpty() && receiver && QString::number(*receiver) == user) {
        const QString name = rec::str(share, "sender_name");
        if (!name.isEmpty())
            sync_sender_name = name;
        const QString permission = rec::str(share, "permission");
        if (!permission.isEmpty() && permission != sync_permission)
            sync_permission = permission;
    } else if (!user.isEmpty() && sender && QString::number(*sender) == user) {
        if (sync_permission != QLatin1String("edit"))
            sync_permission = QStringLiteral("edit");
    }
    // Has to follow the branches above, which may have changed sync_permission: a share turned
    // from edit to view locks the note and changes the badge here.
    apply_permissions();

    const Record now = get_widget_data();
    // Taken from the widget and not from the share, because loading can change the form of the
    // content. trigger_sync_push compares with this value and sends nothing while the widget stays
    // as applied.
    sync_applied_state = shared_fingerprint(rec::str(now, "content"), now);
    // The note saves through its text change; a list is stored here.
    if (!is_postit && main_app && !widget_id.isEmpty())
        main_app->update_widget_data(widget_id, now);
    return true;
}
