// The widget menu's "📤 Share" entries: the share dialog and the sharing center.
#include "widgets/base/base_widget.h"

#include "net/dialog_boxes.h"
#include "net/share_dialog.h"
#include "net/sharing_center.h"
#include "widgets/base/title_line_edit.h"
#include "widgets/base/widget_host.h"

namespace {

// Opens the two sharing dialogs for a logged-in user; without a user id each entry shows a warning
// and stops. Both dialogs go through open_modal, which returns at once, so they live on the heap
// and delete themselves when closed. The share dialog reports back through its add_share hook,
// which ends in add_sync_share.
void open_modal(QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace

void BaseWidget::open_share_dialog() {
    const QString user_id = get_current_user_id();
    if (user_id.isEmpty()) {
        boxes::warning(this, QStringLiteral("Login Required"),
                       QStringLiteral("You must be logged in to share widgets."));
        return;
    }
    Record data = get_widget_data();
    if (!rec::has(data, "type")) {
        if (is_postit || class_name() == QLatin1String("PostItWidget"))
            data["type"] = "postit";
        else if (class_name() == QLatin1String("TodoWidget"))
            data["type"] = "todo";
    }
    if (!rec::has(data, "title"))
        data["title"] = rec::s(title_edit() ? title_edit()->text() : QStringLiteral("Untitled"));

    ShareDialog::Hooks hooks;
    if (main_app) {
        WidgetHost* host = main_app;
        hooks.open_contacts = [host] { host->show_contacts_window(); };
        // The hook can run long after this method has returned, so it holds a guarded pointer and
        // does nothing once the widget is gone.
        const QPointer<BaseWidget> self(this);
        hooks.add_share = [self](qint64 share_id) {
            if (self)
                self->add_sync_share(share_id);
        };
    }
    open_modal(new ShareDialog(
        this, data, user_id, main_app ? main_app->contacts_manager() : nullptr, std::move(hooks)));
}

void BaseWidget::open_sharing_center() {
    const QString user_id = get_current_user_id();
    if (user_id.isEmpty()) {
        boxes::warning(this, QStringLiteral("Login Required"),
                       QStringLiteral("You must be logged in to manage sharing."));
        return;
    }
    open_modal(new SharingCenter(this, user_id));
}
