// Merging by drag: the live highlight of a possible target, the drop test, the confirmation
// box and the removal of a widget that was merged away. The rules of who takes in whom live
// with the widget types (can_merge_with / merge_with).
#include "widgets/base/base_widget.h"

#include "foundation/console.h"
#include "platform/prompts.h"
#include "widgets/base/widget_host.h"
#include "widgets/base/widget_registry.h"

#include <QApplication>
#include <QCursor>
#include <QTextEdit>
#include <QTimer>

namespace {

// The target is the side that acts: its can_merge_with and merge_with are called with the dragged
// widget as argument. MergePeer gives widgets and plain windows one interface, through a direct
// call or the meta-object. During a drag the registered windows under the pointer get the
// is_merge_target mark; at the drop the top-level windows are tried in turn by a wider geometric
// test, until one takes the widget in or the user says No. A widget target then causes the dragged
// one to be removed, and the marks are cleared last.
constexpr int kHighlightInset = 10;
// The drop area is larger than the highlight area: a window spanning x 100 to 299 lights up for a
// pointer from 110 to 289 but takes a drop from 80 to 319.
constexpr int kDropMargin = 20;
constexpr int kPreviewLength = 60;

// A top-level window seen as a merge target: a widget, or a plain window that declares the
// merge operations as invokable methods.
class MergePeer {
public:
    // The cast gives null for a plain window, and that null picks the meta-object path in the
    // methods below. The window is not owned and must outlive the peer.
    explicit MergePeer(QWidget* window)
        : window_(window), base_(qobject_cast<BaseWidget*>(window)) {}

    BaseWidget* base() const { return base_; }

    // A plain window takes part only when it can both answer and take in.
    bool takes_part() const {
        return base_ ||
               (declares("can_merge_with(BaseWidget*)") && declares("merge_with(BaseWidget*)"));
    }
    bool can_merge_with(BaseWidget* dragged) const {
        if (base_)
            return base_->can_merge_with(dragged);
        return takes_part() && invoke_bool("can_merge_with", dragged);
    }
    bool merge_with(BaseWidget* dragged) const {
        if (base_)
            return base_->merge_with(dragged);
        return invoke_bool("merge_with", dragged);
    }
    // Notes ask first; every other target takes in alone.
    bool asks_first() const { return base_ && base_->is_postit; }

    bool highlighted() const {
        return base_ ? base_->is_merge_target : window_->property("is_merge_target").toBool();
    }
    void highlight() const {
        if (base_) {
            base_->highlight_as_merge_target();
            return;
        }
        if (highlighted())
            return;
        // The method is optional, and invokeMethod would print a warning for a missing one, so it
        // is looked up first.
        if (declares("highlight_as_merge_target()"))
            QMetaObject::invokeMethod(window_, "highlight_as_merge_target", Qt::DirectConnection);
        // Set even when the window has no highlight method, so that highlighted() is true and the
        // next pass returns early.
        window_->setProperty("is_merge_target", true);
    }
    void unhighlight() const {
        if (base_) {
            base_->unhighlight_as_merge_target();
            return;
        }
        // Called whether or not the window is marked, so a plain window's method has to bear
        // repeated calls.
        if (declares("unhighlight_as_merge_target()"))
            QMetaObject::invokeMethod(window_, "unhighlight_as_merge_target", Qt::DirectConnection);
        if (window_->property("is_merge_target").toBool())
            window_->setProperty("is_merge_target", false);
    }

private:
    bool declares(const char* signature) const {
        // The lookup compares normalized signatures, so the strings passed in carry no spaces or
        // parameter names. Inherited methods are found too.
        return window_->metaObject()->indexOfMethod(signature) >= 0;
    }
    bool invoke_bool(const char* method, BaseWidget* dragged) const {
        bool answer = false;
        // The direct connection runs the method before invokeMethod returns, so the answer is
        // filled in by then. A call that cannot be made counts as a refusal.
        if (!QMetaObject::invokeMethod(window_, method, Qt::DirectConnection,
                                       Q_RETURN_ARG(bool, answer), Q_ARG(BaseWidget*, dragged)))
            return false;
        return answer;
    }

    QWidget* window_;
    BaseWidget* base_;
};

// The pointer near the target, or the dragged widget mostly over it.
bool drop_hits(const QRect& target, const QRect& dragged, const QPoint& pointer) {
    if (target.adjusted(-kDropMargin, -kDropMargin, kDropMargin, kDropMargin).contains(pointer))
        return true;
    // Rectangles that do not meet give an empty one of width and height 0, so the shared area is
    // 0.
    const QRect overlap = target.intersected(dragged);
    const qint64 shared = qint64(overlap.width()) * overlap.height();
    const qint64 own = qint64(dragged.width()) * dragged.height();
    // More than three tenths of the dragged widget must lie over the target. For a 200 by 100
    // widget, an overlap of 100 by 60 gives 60000 against 60000 and misses; 100 by 61 gives 61000
    // and hits. An empty dragged rectangle never hits this way.
    return own > 0 && shared * 10 > own * 3;
}

QString preview_of(BaseWidget* widget) {
    if (widget->text_edit) {
        const QString text = widget->text_edit->toPlainText();
        // A text of exactly 60 characters is shown whole; one of 61 becomes its first 60 and three
        // dots.
        return text.size() > kPreviewLength ? text.left(kPreviewLength) + QStringLiteral("...")
                                            : text;
    }
    if (widget->has_task_list()) {
        const Record data = widget->get_widget_data();
        // A record without an "items" array counts as 0 tasks.
        const qsizetype count =
            data.is_object() && data.contains("items") && data["items"].is_array()
                ? qsizetype(data["items"].size())
                : 0;
        return QString::number(count) + QStringLiteral(" tasks");
    }
    return QStringLiteral("(unknown)");
}

QString or_empty(const QString& preview) {
    return preview.isEmpty() ? QStringLiteral("(empty)") : preview;
}

QString target_id(QWidget* window, WidgetHost* host) {
    // A widget carries its own id, while a plain window is known only to the registry; without a
    // host its id is empty in the log lines.
    if (auto* base = qobject_cast<BaseWidget*>(window))
        return base->widget_id;
    return host ? host->widget_registry().id_of(window) : QString();
}

const QString& confirmation_style() {
    static const QString style = QStringLiteral(
        "QMessageBox { background-color: white; border: 1px solid #ccc; border-radius: 8px; "
        "font-family: Arial, sans-serif; }"
        "QMessageBox QLabel { color: #333; font-size: 13px; }"
        "QMessageBox QPushButton { background-color: #f8f9fa; border: 1px solid #ddd; "
        "border-radius: 4px; padding: 6px 12px; color: #333; min-width: 70px; }"
        "QMessageBox QPushButton:hover { background-color: #e9ecef; border-color: #adb5bd; }"
        "QMessageBox QPushButton:focus { border: 2px solid #007bff; }");
    return style;
}

} // namespace

// --- the base rule ---

bool BaseWidget::can_merge_with(BaseWidget* other) {
    // This widget is the receiver, so it needs a text area. Comparing ids as well as pointers also
    // refuses another object with the same id.
    if (!is_postit || !text_edit || !other || other == this || other->widget_id == widget_id)
        return false;
    return other->is_postit && !other->has_task_list();
}

bool BaseWidget::merge_with(BaseWidget*) {
    // The base takes in nothing; a type that can receive overrides this. On false, check_for_merge
    // logs the failure and tries the next window.
    return false;
}

// --- highlight ---

void BaseWidget::highlight_as_merge_target() {
    if (is_merge_target)
        return;
    is_merge_target = true;
    update();
}

void BaseWidget::unhighlight_as_merge_target() {
    if (!is_merge_target)
        return;
    is_merge_target = false;
    update();
}

// Runs every third drag move over the whole registry: it reads flags and geometry only, and
// repaints a window only when its highlight changes.
void BaseWidget::check_real_time_merge_collision() {
    if (!main_app)
        return;
    try {
        const QPoint pointer = QCursor::pos();
        bool collision = false;
        WidgetRegistry& registry = main_app->widget_registry();
        for (const QString& id : registry.ids()) {
            if (id == widget_id)
                continue;
            QWidget* window = registry.value(id);
            if (!window || window == this || !window->isVisible())
                continue;
            const MergePeer peer(window);
            if (!peer.can_merge_with(this))
                continue;
            const QRect area = window->frameGeometry().adjusted(kHighlightInset, kHighlightInset,
                                                                -kHighlightInset, -kHighlightInset);
            // The loop goes on after a hit, so overlapping targets can be highlighted together,
            // and a target the pointer has left is reset in the same pass.
            if (area.contains(pointer)) {
                peer.highlight();
                collision = true;
            } else if (peer.highlighted()) {
                peer.unhighlight();
            }
        }
        const Qt::CursorShape shape = collision ? Qt::PointingHandCursor : Qt::OpenHandCursor;
        // The cursor is set only when its shape changes, since this runs repeatedly during a drag.
        if (cursor().shape() != shape)
            setCursor(shape);
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error resaltando destino de merge: ") +
                QString::fromUtf8(e.what()));
    }
}

void BaseWidget::cleanup_merge_highlights() {
    if (!main_app)
        return;
    try {
        // Walks the top-level windows, not the registry, so a marked window that has left the
        // registry is reset too.
        for (QWidget* window : QApplication::topLevelWidgets())
            MergePeer(window).unhighlight();
        setCursor(Qt::OpenHandCursor);
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error limpiando resaltados de merge: ") +
                QString::fromUtf8(e.what()));
    }
}

// --- the drop test ---

void BaseWidget::check_for_merge() {
    // remove_after_merge sets this property, and the object lives on until its deferred deletion;
    // a drop test in that interval must not merge it again.
    if (property("quorvel_deleted").toBool())
        return;
    if (!(is_postit || has_task_list()) || !main_app)
        return;
    // The confirmation box lets other events run, so this widget may be destroyed before the call
    // returns.
    const QPointer<BaseWidget> self(this);
    try {
        const QPoint pointer = QCursor::pos();
        // Weak pointers, because a question or a merge can destroy windows that are still waiting
        // in the list.
        QList<QPointer<QWidget>> windows;
        for (QWidget* window : QApplication::topLevelWidgets())
            windows << window;
        for (const QPointer<QWidget>& candidate : windows) {
            QWidget* window = candidate.data();
            if (!window || window == this || !window->isVisible())
                continue;
            const MergePeer peer(window);
            // Only the target's own rule counts: a list dropped on a note is not offered a merge
            // that the note would refuse anyway.
            if (!peer.takes_part() || !peer.can_merge_with(this))
                continue;
            if (!drop_hits(window->frameGeometry(), frameGeometry(), pointer))
                continue;
            if (peer.asks_first()) {
                const bool yes = show_merge_confirmation(peer.base());
                // Once this widget is gone no member may be touched, so even the final cleanup is
                // skipped.
                if (!self)
                    return;
                if (!candidate) // closed while the box was open
                    continue;
                // A No ends the whole search, so one drop does not lead to a second question about
                // another note in the same place.
                if (!yes) {
                    peer.unhighlight();
                    break;
                }
            }
            bool merged = false;
            // Caught per target, so that one failing merge does not keep the remaining windows
            // from being tried.
            try {
                merged = peer.merge_with(this);
            } catch (const std::exception& e) {
                console(QStringLiteral("❌ Error en merge con ") + target_id(window, main_app) +
                        QStringLiteral(": ") + QString::fromUtf8(e.what()));
                continue;
            }
            if (!merged) {
                console(QStringLiteral("❌ Falló el merge con ") + target_id(window, main_app));
                continue;
            }
            peer.unhighlight();
            // A plain window (the teleprompter) took the text; the dragged widget stays.
            if (BaseWidget* target = peer.base())
                remove_after_merge(target);
            break;
        }
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error comprobando merge: ") + QString::fromUtf8(e.what()));
    }
    // After a merge the widget is still alive here, as its deletion is only queued, so the cleanup
    // runs in that case too.
    if (self)
        cleanup_merge_highlights();
}

// The target's record is written first: until the dragged widget's records are gone from the
// file, a crash leaves both widgets' texts on disk, never neither.
void BaseWidget::remove_after_merge(BaseWidget* target) {
    // The pending save is dropped because the next call asks for one at once.
    if (target->save_timer()->isActive())
        target->save_timer()->stop();
    target->trigger_save();

    main_app->remove_widget_from_data(widget_id);
    main_app->widget_registry().remove(widget_id);
    // A save that fired later would come from a widget whose records have just been removed.
    save_timer_->stop();
    hide();
    // Must come before close(), which delivers the close event at once, so that the handler finds
    // the mark already set.
    mark_system_close();
    close();
    main_app->save_templates();
    // A direct delete would pull the object from under check_for_merge, which is still running on
    // it and uses it after this returns.
    deleteLater();
    setProperty("quorvel_deleted", true);
}

// --- the confirmation ---

bool BaseWidget::show_merge_confirmation(BaseWidget* other_widget) {
    QString kind = QStringLiteral("widgets");
    // The wording follows the dragged widget, not the target, and a text area takes precedence
    // over a task list, as in preview_of.
    if (text_edit)
        kind = QStringLiteral("Post-its");
    else if (has_task_list())
        kind = QStringLiteral("Todo lists");
    const QString current = preview_of(this);
    const QString target = other_widget ? preview_of(other_widget) : QStringLiteral("(unknown)");

    MessageBoxSpec box;
    box.icon = MessageBoxSpec::Icon::question;
    box.title = QStringLiteral("Merge ") + kind;
    box.text = QStringLiteral("Merge these ") + kind + QStringLiteral("?");
    box.detailed_text = QStringLiteral("Current: ") + or_empty(current) +
                        QStringLiteral("\nTarget: ") + or_empty(target);
    box.yes_no = true;
    // A Yes leads to the removal of this widget, so No is the preset answer.
    box.default_yes = false;
    box.style_sheet = confirmation_style();
    return prompts().message_box(this, box);
}
