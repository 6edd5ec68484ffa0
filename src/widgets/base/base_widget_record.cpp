// Record and saving: the common record, the coalesced save, close reasons, clone and move.
#include "widgets/base/base_widget.h"

#include "foundation/clock.h"
#include "foundation/console.h"
#include "net/sync_manager.h"
#include "platform/prompts.h"
#include "widgets/base/title_line_edit.h"
#include "widgets/base/widget_host.h"
#include "widgets/base/widget_registry.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QTextEdit>
#include <QTimer>

namespace {

// Compares exact lower-case text, so callers that may hold upper-case colours must lower them
// first or use is_dark_ci.
bool is_dark(const QString& c) {
    return c == QLatin1String("#000000") || c == QLatin1String("#0b1220") ||
           c == QLatin1String("#000");
}

// Ignores case and also accepts one dark colour written with a trailing ff, so "#0B1220FF" counts
// as dark here but not in is_dark.
bool is_dark_ci(const QString& c) {
    const QString l = c.toLower();
    return is_dark(l) || l == QLatin1String("#0b1220ff");
}

// Tells the ink correction which bodies need dark text. Other bodies get the light ink.
bool is_pastel(const QString& c) {
    const QString l = c.toLower();
    return l == QLatin1String("#fef08a") || l == QLatin1String("#dbeafe") ||
           l == QLatin1String("#dcfce7");
}

// The title and text colours meant for dark bodies.
bool is_light_ink(const QString& c) {
    const QString l = c.toLower();
    return l == QLatin1String("#e6eef8") || l == QLatin1String("#ffffff") ||
           l == QLatin1String("#f8fafc");
}

Record point(int x, int y) {
    return Record{{"x", x}, {"y", y}};
}
Record size_of(int w, int h) {
    return Record{{"width", w}, {"height", h}};
}

} // namespace

// --- the common record ---

Record BaseWidget::build_common_record() {
    // Changes the members, not just the record, so building a record can alter the widget's
    // colours. The title decides for both inks. Body #fef08a has lightness (254 + 138) / 2 = 196,
    // above 150, so a white title turns both to #1f2937.
    if (bg_color.lightness() > 150 && is_light_ink(title_color)) {
        title_color = QStringLiteral("#1f2937");
        text_color = QStringLiteral("#1f2937");
    }
    // name() yields lower-case #rrggbb without alpha. A dark body is stored as a pastel, yellow
    // for a note and blue otherwise, while bg_color itself keeps its value.
    QString color = bg_color.name();
    if (is_dark(color.toLower()))
        color = is_postit ? QStringLiteral("#fef08a") : QStringLiteral("#dbeafe");
    // Relies on color after the replacement above. A body of #0b1220 on a widget that isn't a note
    // is stored as #dbeafe, so a title of #000000 is written as #1f2937 and not as the light ink.
    auto written = [&](const QString& c) {
        if (!is_dark(c))
            return c;
        return is_pastel(color) ? QStringLiteral("#1f2937") : QStringLiteral("#e6eef8");
    };
    const QRect g = geometry();
    Record r = Record::object();
    r["is_widget"] = true;
    r["widget_type"] = rec::s(class_name());
    r["type"] = has_task_list() ? "todo" : "unknown";
    r["title"] = rec::s(get_title());
    r["color"] = rec::s(color);
    r["geom"] = Record::array({g.x(), g.y(), g.width(), g.height()});
    r["tags"] = rec::from_list(tags);
    r["created_date"] = rec::s(iso_local_us(created_date_us));
    r["is_pinned"] = is_pinned;
    r["is_always_on_top"] = is_always_on_top;
    r["is_collapsed"] = is_collapsed;
    // While a blink draws attention to the widget, its own opacity is the one to keep.
    const QVariant resting = property("quorvel_resting_opacity");
    r["window_opacity"] = resting.isValid() ? resting.toDouble() : windowOpacity();
    r["is_day_mode"] = is_day_mode;
    r["original_color"] = rec::s(color);
    r["current_theme"] = rec::s(current_theme);
    r["is_minimized"] = false;
    r["title_color"] = rec::s(written(title_color));
    r["text_color"] = rec::s(written(text_color));
    r["auto_hide_header"] = auto_hide_header;
    r["header_visible"] = header_visible;
    r["enable_minimize"] = enable_minimize;
    r["is_postit"] = false;
    r["text_content_html"] = "";
    r["text_content_plain"] = "";
    r["images_data"] = Record::object();
    // Anything but an object is written as an empty object, the one form set_widget_data accepts
    // for this key.
    r["image_sizes"] = image_sizes.is_object() ? image_sizes : Record::object();
    r["text_bold"] = false;
    r["text_italic"] = false;
    r["text_underline"] = false;
    r["font_size"] = 12;
    r["text_color_postit"] = rec::s(QColor(text_color).name());
    r["text_alignment"] = 0;
    // The word "unknown" stands in for a missing id, so a reader can't take a non-empty value here
    // as proof of a real one.
    r["widget_id"] = rec::s(widget_id.isEmpty() ? QStringLiteral("unknown") : widget_id);
    r["position"] = point(x(), y());
    r["size"] = size_of(width(), height());
    r["sync_shares"] = share_ids::to_list(share_ids::list(sync_shares));
    // An unset share id is written as null, a set one as a number. toLongLong gives 0 for text
    // that isn't a number.
    r["_sync_share_id"] = sync_share_id.isEmpty() ? Record() : Record(sync_share_id.toLongLong());
    r["_sync_permission"] =
        rec::s(sync_permission.isEmpty() ? QStringLiteral("edit") : sync_permission);
    r["_sync_sender_name"] =
        sync_sender_name.isEmpty() ? Record() : Record(rec::s(sync_sender_name));
    r["content"] = "";
    return r;
}

// If building the record throws, callers still get a short one with title, colour and geometry. It
// has no "type", "position" or "size" key, so code using the result must test for them, as
// clone_widget does for the position.
Record BaseWidget::get_widget_data() {
    try {
        return build_common_record();
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error obteniendo datos del widget: ") +
                QString::fromUtf8(e.what()));
        const QRect g = geometry();
        const QString title = get_title().isEmpty() ? QStringLiteral("🌐 Widget") : get_title();
        return Record{
            {"is_widget", true},
            {"widget_type", rec::s(class_name())},
            {"title", rec::s(title)},
            {"color", rec::s(bg_color.isValid() ? bg_color.name() : QStringLiteral("#dbeafe"))},
            {"geom", Record::array({g.x(), g.y(), g.width(), g.height()})},
            {"is_postit", is_postit},
            {"images_data", Record::object()}};
    }
}

// Applies a record in an order that matters: sharing fields, then body colour, flags and inks, and
// last the header, pin and share state that depend on them. An exception stops it midway, and what
// was already applied stays.
void BaseWidget::set_widget_data(const Record& data) {
    try {
        if (!data.is_object())
            return;
        if (rec::has(data, "image_sizes") && data["image_sizes"].is_object())
            image_sizes = data["image_sizes"];
        // A missing list is treated as null, so the shares are replaced on each call. The share id
        // below is likewise cleared when absent, whereas the permission and sender name keep their
        // values if their keys are missing.
        sync_shares = share_ids::to_list(
            share_ids::list(rec::has(data, "sync_shares") ? data["sync_shares"] : Record()));
        const auto received = share_ids::member(data, "_sync_share_id");
        sync_share_id = received ? QString::number(*received) : QString();
        if (rec::has(data, "_sync_permission"))
            sync_permission = rec::str(data, "_sync_permission", QStringLiteral("edit"));
        // The note shows its sender only once a reported change names it.
        if (!is_postit && rec::has(data, "_sync_sender_name"))
            sync_sender_name = rec::str(data, "_sync_sender_name");
        // A record not marked as a widget updates just the picture sizes and sharing fields above;
        // title, colours and flags stay as they are.
        if (!rec::boolean(data, "is_widget", false)) {
            apply_share_state();
            return;
        }

        if (rec::has(data, "color")) {
            // The note flag is read from the record because the member is set further down and may
            // still hold the old value. A name that QColor can't parse leaves the present body
            // colour.
            const QString c = rec::str(data, "color");
            if (is_dark_ci(c))
                bg_color =
                    QColor(rec::boolean(data, "is_postit", false) ? QStringLiteral("#fef08a")
                                                                  : QStringLiteral("#dbeafe"));
            else if (QColor(c).isValid())
                bg_color = QColor(c);
        }
        // From here to the is_postit flag, a missing key means the default given and not the
        // current value. A partial record marked as a widget therefore resets the title and makes
        // the widget pinned and on top.
        set_title(rec::str(data, "title", QStringLiteral("🌐 Widget")));
        tags = rec::string_list(data, "tags");
        is_pinned = rec::boolean(data, "is_pinned", true);
        is_always_on_top = rec::boolean(data, "is_always_on_top", true);
        is_collapsed = rec::boolean(data, "is_collapsed", false);
        auto_hide_header = rec::boolean(data, "auto_hide_header", false);
        is_postit = rec::boolean(data, "is_postit", false);

        // Must follow the colour step: the replacement ink is chosen for the body now in force.
        const QString body = bg_color.name();
        auto corrected = [&](const QString& c) {
            if (!is_dark_ci(c))
                return c;
            return is_pastel(body) ? QStringLiteral("#1f2937") : QStringLiteral("#e6eef8");
        };
        if (rec::has(data, "title_color"))
            title_color = corrected(rec::str(data, "title_color"));
        if (rec::has(data, "text_color"))
            text_color = corrected(rec::str(data, "text_color"));
        // A dark-themed widget is stored with a pastel body but its light text colours: shown
        // as they are, its text would be near-white on that body. A colour of its own stays.
        if (bg_color.lightness() > 150) {
            // Each ink is tested separately, unlike in build_common_record, so a light title can
            // be darkened while a text colour of its own is kept.
            if (is_light_ink(title_color))
                title_color = QStringLiteral("#1f2937");
            if (is_light_ink(text_color))
                text_color = QStringLiteral("#1f2937");
        }

        if (rec::is_number(data, "window_opacity")) {
            const double opacity = rec::number(data, "window_opacity", 1.0);
            // Values outside 0.1 to 1.0 are ignored rather than clamped: 0.05 leaves the window at
            // its present opacity, so a record can't make it all but invisible.
            if (opacity >= 0.1 && opacity <= 1.0)
                setWindowOpacity(opacity);
        }
        is_day_mode = rec::boolean(data, "is_day_mode", false);
        enable_minimize = rec::boolean(data, "enable_minimize", false);

        apply_text_colors();
        update();

        // A missing "header_visible" counts as hidden, but a widget with focus keeps its header.
        // Both branches also stop pending header timers.
        if (auto_hide_header && !rec::boolean(data, "header_visible", false) && !hasFocus())
            hide_header_immediately();
        else
            show_header_immediately();
        toggle_pin(is_pinned);

        // Falls back to "edit" when neither the record nor the widget has a permission, and so
        // doesn't overwrite one set earlier.
        if (!rec::has(data, "_sync_permission") && sync_permission.isEmpty())
            sync_permission = QStringLiteral("edit");
        if (!is_postit && rec::has(data, "_sync_sender_name"))
            sync_sender_name = rec::str(data, "_sync_sender_name");
        apply_share_state();
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error aplicando datos del widget: ") +
                QString::fromUtf8(e.what()));
    }
}

// --- saving ---

void BaseWidget::set_save_callback(std::function<void(BaseWidget*)> callback) {
    save_callback_ = std::move(callback);
}

void BaseWidget::on_save_callback(BaseWidget* widget) {
    // Calls made for another widget are ignored, so one widget can't write its title and geometry
    // under a different id.
    if (!main_app || widget_id.isEmpty() || widget != this)
        return;
    Record data = Record::object();
    data["title"] = rec::s(get_title());
    data["position"] = point(x(), y());
    data["size"] = size_of(width(), height());
    main_app->update_widget_data(widget_id, data);
}

// Gathers many requests into one save. A first call at 0 s sets saving_ and starts a 2 s timer;
// calls at 0.5 s and 1.5 s return at once, and their changes go out with that save because the
// data is read when it runs.
void BaseWidget::deferred_save() {
    try {
        if (saving_)
            return;
        const qint64 now = app_clock().now_us();
        // Reached when saving_ was cleared within a second of the last scheduling, for example by
        // settle_restored. A running timer is left alone, so repeated calls can't keep pushing the
        // save back.
        if (now - last_schedule_us_ < 1000000) {
            if (!save_timer_->isActive())
                save_timer_->start(1500);
            return;
        }
        last_schedule_us_ = now;
        saving_ = true;
        save_timer_->start(2000);
    } catch (...) {
        // Without this a failure here would leave the flag set, and later calls would return at
        // the top.
        saving_ = false;
    }
}

void BaseWidget::trigger_save() {
    // An open context menu puts the save off by 2 s at a time. The flag is dropped meanwhile, so
    // deferred_save keeps accepting requests.
    if (context_menu_active_) {
        console(QStringLiteral("⏳ Guardado pospuesto - Menú activo"));
        save_timer_->start(2000);
        saving_ = false;
        return;
    }
    // Held during the callback and the push, so a deferred_save they cause returns at once and
    // doesn't schedule another round.
    saving_ = true;
    try {
        if (save_callback_)
            save_callback_(this);
        // Runs even when no callback is set, but is skipped if the callback throws.
        trigger_sync_push();
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error en guardado diferido: ") + QString::fromUtf8(e.what()));
    }
    // Comes after the catch so that a failed save doesn't block the next one.
    saving_ = false;
}

// Call once a restored widget has its final size: it drops the saves that restoring queued, so
// loading doesn't write the same data back, and notes the size for resizeEvent.
void BaseWidget::settle_restored() {
    save_timer_->stop();
    if (resize_save_timer_)
        resize_save_timer_->stop();
    saving_ = false;
    restored_size_ = size();
}

void BaseWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // After a restore to 300x200, events reporting 300x200 are ignored. The first different size,
    // say 320x200, drops the mark, and from then on a return to 300x200 is saved too.
    if (restored_size_) {
        if (*restored_size_ == event->size())
            return;
        restored_size_.reset();
    }
    // Created on the first resize that counts, which is why settle_restored tests it for null.
    if (!resize_save_timer_) {
        resize_save_timer_ = new QTimer(this);
        resize_save_timer_->setSingleShot(true);
        resize_save_timer_->setInterval(500);
        connect(resize_save_timer_, &QTimer::timeout, this, &BaseWidget::send_size_save);
    }
    // start() restarts a running timer, so the save comes 500 ms after the last resize event and
    // not once for each.
    resize_save_timer_->start();
}

void BaseWidget::send_size_save() {
    if (!main_app || widget_id.isEmpty())
        return;
    // Sends the size alone, which leaves position and content out of a save caused by layout or
    // resizing.
    main_app->update_widget_data(widget_id, Record{{"size", size_of(width(), height())}});
}

// Writes at once, without the timers, and sends the whole record plus flat "width" and "height"
// keys next to the nested "size". resize_to_pointer limits how often it runs.
void BaseWidget::force_save_size() {
    if (!main_app || widget_id.isEmpty())
        return;
    Record data = get_widget_data();
    data["width"] = width();
    data["height"] = height();
    main_app->update_widget_data(widget_id, data);
}

// Adds flat "x" and "y" keys as well. drag_to_pointer calls it at intervals, and finish_drag once
// more so the final place is stored.
void BaseWidget::force_save_position() {
    if (!main_app || widget_id.isEmpty())
        return;
    Record data = get_widget_data();
    data["x"] = x();
    data["y"] = y();
    data["width"] = width();
    data["height"] = height();
    main_app->update_widget_data(widget_id, data);
}

// --- closing ---

QString BaseWidget::close_reason() const {
    // The first match wins, so the order is part of the result: a widget closed by the user while
    // the application shuts down reports "app_shutdown", not "manual".
    if (QCoreApplication::instance() &&
        QCoreApplication::instance()->property("quorvel_closing").toBool())
        return QStringLiteral("app_shutdown");
    if (main_app && main_app->is_closing())
        return QStringLiteral("app_shutdown");
    if (user_closed_mark)
        return QStringLiteral("manual");
    if (system_close_mark)
        return QStringLiteral("system");
    if (main_app && main_app->is_hiding_phase())
        return QStringLiteral("hiding");
    console(QStringLiteral("⚠️ No se pudo determinar razón de cierre para ") + widget_id +
            QStringLiteral(" - PRESERVANDO"));
    // Kept apart from "manual" so that a close nobody marked isn't mistaken for the user's wish to
    // remove the widget.
    return QStringLiteral("unknown_preserve");
}

void BaseWidget::closeEvent(QCloseEvent* event) {
    // Worked out from marks on the widget, so code that calls close() must set its mark
    // beforehand. The host hears the reason; the signal carries just the id.
    const QString reason = close_reason();
    if (main_app)
        main_app->on_widget_closed(widget_id, reason);
    emit widget_closed(widget_id);
    event->accept();
}

void BaseWidget::close_widget() {
    // The widget may be destroyed while the confirmation is open. The guarded pointer then becomes
    // null, and testing it after the answer avoids touching members of a deleted object.
    QPointer<BaseWidget> self(this);
    if (!confirm_shared_close() || !self)
        return;
    // Set before close(), because closeEvent reads it during that call to report "manual".
    user_closed_mark = true;
    if (main_app)
        main_app->widget_registry().remove(widget_id);
    close();
    // Deletion waits for the event loop, since this may be running inside a signal or event
    // handler of the widget itself.
    deleteLater();
}

// --- clone and move ---

void BaseWidget::clone_widget() {
    if (!main_app) {
        console(QStringLiteral("❌ No se puede clonar: falta referencia a main_app"));
        return;
    }
    try {
        Record data = get_widget_data();
        // Both ids go, so the copy isn't created under the id of the original.
        data.erase("id");
        data.erase("widget_id");
        if (rec::has(data, "position") && data["position"].is_object()) {
            // A reference, so the shift lands in the record itself. A widget at (100, 80) gives a
            // copy at (130, 110), which keeps the original in sight.
            Record& pos = data["position"];
            pos["x"] = rec::integer(pos, "x", 0) + 30;
            pos["y"] = rec::integer(pos, "y", 0) + 30;
        }
        QWidget* copy = main_app->create_widget_from_data(data);
        // qobject_cast turns a null or unrelated result into null, and the update is skipped.
        // Otherwise the copy's own data is stored under its new id.
        if (auto* widget = qobject_cast<BaseWidget*>(copy))
            main_app->update_widget_data(widget->widget_id, widget->get_widget_data());
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error al clonar widget: ") + QString::fromUtf8(e.what()));
    }
}

void BaseWidget::move_to_template_dialog() {
    if (!main_app)
        return;
    QStringList choices;
    try {
        const QString current = main_app->current_template_name();
        // The current template is left out because perform_move_to_template adds to the target and
        // then removes from the current one; with both the same, the entry just added would be
        // removed.
        for (const QString& name : main_app->list_templates())
            if (name != current)
                choices << name;
    } catch (const std::exception& e) {
        prompts().critical(this, QStringLiteral("Error"),
                           QStringLiteral("Failed to open move dialog: ") +
                               QString::fromUtf8(e.what()));
        return;
    }
    if (choices.isEmpty()) {
        prompts().information(this, QStringLiteral("Move to Template"),
                              QStringLiteral("No other templates available.\n\nYou can create "
                                             "new templates using the floating menu (+) button."));
        return;
    }
    QString chosen;
    // A cancelled dialog leaves without changing anything.
    if (!prompts().get_item(this, QStringLiteral("Move Widget"),
                            QStringLiteral("Select destination template:"), choices, 0, false,
                            &chosen))
        return;
    perform_move_to_template(chosen);
}

void BaseWidget::perform_move_to_template(const QString& target_template_name) {
    if (!main_app)
        return;
    if (widget_id.isEmpty()) {
        console(QStringLiteral("❌ Cannot move widget without ID"));
        return;
    }
    try {
        Record data = get_widget_data();
        // Covers records without a type, such as the short one get_widget_data returns after an
        // error.
        if (rec::str(data, "type").isEmpty())
            data["type"] = rec::s(is_postit ? QStringLiteral("postit") : class_name().toLower());
        // The target gets its copy before anything is removed, so a failure here leaves the widget
        // open and in its present template.
        if (!main_app->add_widget_to_template(target_template_name, widget_id, data)) {
            prompts().critical(this, QStringLiteral("Error"),
                               QStringLiteral("Failed to move widget to '") + target_template_name +
                                   QStringLiteral("'."));
            return;
        }
        // Makes close_reason report "system" for the close() below, unless an earlier test there
        // matches first. It has to be set before that call and is cleared right after it.
        system_close_mark = true;
        main_app->widget_registry().remove(widget_id);
        main_app->remove_widget_from_template(main_app->current_template_name(), widget_id);
        close();
        system_close_mark = false;
        // The entry now lives in the target template, so this window is no longer needed.
        deleteLater();
    } catch (const std::exception& e) {
        prompts().critical(this, QStringLiteral("Error"),
                           QStringLiteral("An error occurred while moving the widget:\n") +
                               QString::fromUtf8(e.what()));
    }
}

// A widget without a text editor gives an empty string, which callers can't tell from an empty
// editor.
QString BaseWidget::get_text_content() {
    return text_edit ? text_edit->toPlainText() : QString();
}

void BaseWidget::append_text_content(const QString& text) {
    // Without an editor the text is dropped silently. QTextEdit::append puts it in a new paragraph
    // at the end, not on the last line.
    if (text_edit)
        text_edit->append(text);
}
