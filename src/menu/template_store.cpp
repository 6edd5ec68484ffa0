#include "menu/template_store.h"

#include "menu/file_writer.h"
#include "menu/json_file.h"

#include "foundation/clock.h"
#include "foundation/config_manager.h"
#include "foundation/console.h"
#include "foundation/ids.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

namespace {

using Serializer = nlohmann::detail::serializer<Record>;

// n must not be negative: the cast to size_t would turn it into a huge length.
std::string indent(int n) {
    return std::string(static_cast<size_t>(n), ' ');
}

// Decides whether a record reaches the file. One that is not an object, or has no string "type",
// is dropped just like one of a type that isn't kept.
bool is_kept(const Record& widget) {
    return widget.is_object() && widget.contains("type") && widget["type"].is_string() &&
           TemplateStore::is_kept_type(rec::q(widget["type"].get<std::string>()));
}

// True as soon as one record would be dropped. It also vouches for "widgets" being an array, which
// report_filtered relies on when it loops over it.
bool needs_filtering(const Record& tmpl) {
    if (!tmpl.is_object() || !tmpl.contains("widgets") || !tmpl["widgets"].is_array())
        return false;
    for (const auto& widget : tmpl["widgets"])
        if (!is_kept(widget))
            return true;
    return false;
}

// Equal and written the same: unlike ==, 1 and 1.0 differ here.
bool same_text(const Record& a, const Record& b) {
    // A signed 1 and an unsigned 1 also have different types here, though they print alike; that
    // merely costs one needless rewrite of the text.
    if (a.type() != b.type())
        return false;
    if (a.is_object()) {
        if (a.size() != b.size())
            return false;
        // Walks both objects in the order they would be written, comparing keys as well as values.
        // Equal sizes were checked first, so ib can't run past its end.
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !same_text(*ia, *ib))
                return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!same_text(a[i], b[i]))
                return false;
        return true;
    }
    return a == b;
}

QString type_text(const Record& widget) {
    if (widget.is_object() && widget.contains("type") && widget["type"].is_string())
        return rec::q(widget["type"].get<std::string>());
    return QStringLiteral("unknown");
}

} // namespace

TemplateStore::TemplateStore(const QString& templates_file) : templates_file_(templates_file) {}

TemplateStore::~TemplateStore() {
    // An update still waiting for its delayed write is not lost with the store.
    if (delayed_due_)
        save_templates();
}

bool TemplateStore::is_kept_type(const QString& type) {
    const QString t = type.toLower();
    // Reminders and calendars are kept too: a reminder set for tomorrow and a calendar's
    // events must survive a restart.
    return t == QLatin1String("postit") || t == QLatin1String("postitwidget") ||
           t == QLatin1String("todo") || t == QLatin1String("todowidget") ||
           t == QLatin1String("reminder") || t == QLatin1String("reminderwidget") ||
           t == QLatin1String("calendar");
}

QString TemplateStore::default_templates_file() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir dir(folder);
    if (!dir.exists()) {
        if (QDir().mkpath(folder)) {
            console(QStringLiteral("📁 Directorio de datos creado: ") + folder);
        } else {
            console(QStringLiteral("❌ Error creando directorio de datos: ") + folder);
            folder = QCoreApplication::applicationDirPath();
        }
    }
    const QString user_id = get_settings()->value(QStringLiteral("user_id")).toString();
    if (user_id.isEmpty()) {
        const QString path = QDir(folder).filePath(QStringLiteral("templates_guest.json"));
        console(QStringLiteral("👤 Modo invitado - Usando archivo: ") + path);
        return path;
    }
    // An id with other characters is encoded, never a path of its own nor the guest's file.
    const QString path = QDir(folder).filePath(QStringLiteral("templates_") +
                                               file_safe_id(user_id) + QStringLiteral(".json"));
    console(QStringLiteral("👤 Usuario detectado (ID: ") + user_id +
            QStringLiteral(") - Usando archivo: ") + path);
    return path;
}

// The smallest usable store: one empty template under "basic", the id that the menu refuses to
// delete and falls back to.
Record TemplateStore::fresh_templates() {
    Record basic = Record::object();
    basic["name"] = "Default";
    basic["created"] = rec::s(app_clock().now_iso());
    basic["widgets"] = Record::array();
    basic["color"] = "#FFD966";
    Record templates = Record::object();
    templates["basic"] = std::move(basic);
    return templates;
}

namespace {

// Puts a parsed file into the shape the program writes: every template an object with a
// "widgets" array of objects whose ids are texts. Returns what was changed, for the log.
QStringList repair_shape(Record& templates) {
    QStringList repairs;
    for (auto& [id, tmpl] : templates.items()) {
        const QString qid = rec::q(id);
        if (!tmpl.is_object()) {
            tmpl = Record{{"created", rec::s(app_clock().now_iso())}, {"widgets", Record::array()}};
            repairs << QStringLiteral("template '%1' was not an object").arg(qid);
            continue;
        }
        if (!tmpl.contains("widgets") || !tmpl["widgets"].is_array()) {
            if (tmpl.contains("widgets"))
                repairs << QStringLiteral("the widgets of template '%1' were not a list").arg(qid);
            tmpl["widgets"] = Record::array();
            continue;
        }
        Record& widgets = tmpl["widgets"];
        Record kept = Record::array();
        for (auto& widget : widgets) {
            if (!widget.is_object()) {
                repairs << QStringLiteral("a widget of template '%1' was not an object").arg(qid);
                continue;
            }
            const bool bad_id = widget.contains("id") && !widget["id"].is_string();
            const bool bad_alias = widget.contains("widget_id") && !widget["widget_id"].is_string();
            if (bad_id || bad_alias) {
                // A number as id never matches the live widget's text id, so the record would
                // be copied again at every start.
                const std::string fresh = rec::s(new_widget_id());
                if (bad_id)
                    widget["id"] = fresh;
                if (bad_alias)
                    widget["widget_id"] =
                        bad_id || !widget.contains("id") ? Record(fresh) : widget["id"];
                repairs << QStringLiteral("a widget of template '%1' had an id that was not a "
                                          "text; it now has %2")
                               .arg(qid, rec::q(fresh));
            }
            kept.push_back(std::move(widget));
        }
        widgets = std::move(kept);
    }
    return repairs;
}

} // namespace

Record TemplateStore::load_templates() {
    ++revision_;
    if (!QFileInfo::exists(templates_file_) && !QFileInfo(templates_file_).isSymLink()) {
        templates_data = fresh_templates();
        save_templates();
    } else {
        Record parsed;
        QString error;
        // Too deep, too big or not a regular file counts as unreadable: it is moved aside.
        if (read_json_file_limited(templates_file_, parsed, &error) != JsonFileStatus::ok) {
            if (error.isEmpty())
                error = QStringLiteral("the file cannot be read");
        } else if (!parsed.is_object()) {
            error = QStringLiteral("the file does not hold an object");
        }
        if (!error.isEmpty()) {
            console(QStringLiteral("Error cargando templates: ") + error);
            file_unreadable_ = true;
            templates_data = fresh_templates();
            return templates_data;
        }
        templates_data = std::move(parsed);
    }
    const QStringList repairs = repair_shape(templates_data);
    for (const QString& repair : repairs)
        console(QStringLiteral("⚠️ Archivo de templates reparado: ") + repair);
    // The original stays beside the repaired file, which is written at once so that nothing
    // made from now on is lost.
    if (!repairs.isEmpty())
        file_unreadable_ = true;
    bool named = !repairs.isEmpty();
    for (auto& [id, tmpl] : templates_data.items()) {
        if (!tmpl.is_object() || tmpl.contains("name"))
            continue;
        const QString qid = rec::q(id);
        tmpl["name"] =
            rec::s(qid == QLatin1String("basic") ? QStringLiteral("Default")
                                                 : qid.left(1).toUpper() + qid.mid(1).toLower());
        named = true;
    }
    if (named)
        save_templates();
    else
        serialize_reusing(templates_data); // primes the text cache at start, not mid-drag
    return templates_data;
}

// Only logs; it neither changes the records nor decides what is written. A template with 5 records
// of which 2 are dropped is reported as "5 widgets -> 3 saved", and templates that lose nothing
// are passed over in silence.
void TemplateStore::report_filtered(const Record& templates) const {
    for (const auto& [id, tmpl] : templates.items()) {
        if (!needs_filtering(tmpl))
            continue;
        int kept = 0;
        for (const auto& widget : tmpl["widgets"]) {
            if (is_kept(widget)) {
                ++kept;
                continue;
            }
            QString widget_id = widget.is_object() ? rec::str(widget, "id") : QString();
            if (widget_id.isEmpty())
                widget_id = QStringLiteral("unknown");
            console(QStringLiteral("🗑️ No guardando widget temporal: ") + type_text(widget) +
                    QStringLiteral(" (ID: ") + widget_id + QStringLiteral(")"));
        }
        console(QStringLiteral("⚠️ Template '") + rec::str(tmpl, "name") +
                QStringLiteral("': ") + QString::number(tmpl["widgets"].size()) +
                QStringLiteral(" widgets -> ") + QString::number(kept) +
                QStringLiteral(" saved (some filtered out)"));
    }
}

std::string TemplateStore::serialize(const Record& templates) {
    // A store with an empty text cache writes every record afresh.
    TemplateStore scratch{QString()};
    return scratch.serialize_reusing(templates);
}

// Builds the whole file text but formats only the widget records that changed since the last call.
// The result refers to file_text_, so it holds only until the next call on this store.
const std::string& TemplateStore::serialize_reusing(const Record& templates) {
    file_text_.clear(); // keeps its capacity: the file is about as long as last time
    if (!templates.is_object()) {
        file_text_ = serialize(templates);
        record_texts_.clear();
        return file_text_;
    }
    std::string& out = file_text_;
    // With the replace handler, invalid UTF-8 in a string becomes the replacement character
    // instead of throwing and stopping the save.
    Serializer writer(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                      nlohmann::ordered_json::error_handler_t::replace);
    // The name goes through the JSON writer too, so that quotes and backslashes in an id are
    // escaped.
    auto key = [&](const std::string& name, int level) {
        out += indent(level);
        writer.dump(Record(name), false, false, 0, 0);
        out += ": ";
    };
    // The layout serialize() gives, written member by member down to the widget records.
    out += templates.empty() ? "{" : "{\n";
    size_t t_index = 0;
    for (const auto& [id, tmpl] : templates.items()) {
        key(id, 2);
        // Without a widget array there is nothing to filter or cache, so the library writes the
        // value whole. The last two arguments are the indent step and the current depth, which
        // line nested members up at column 4.
        if (!tmpl.is_object() || !tmpl.contains("widgets") || !tmpl["widgets"].is_array()) {
            writer.dump(tmpl, true, false, 2, 2);
        } else {
            out += "{\n";
            size_t m_index = 0;
            for (const auto& [member, value] : tmpl.items()) {
                key(member, 4);
                if (member != "widgets") {
                    writer.dump(value, true, false, 2, 4);
                } else {
                    // The kept records of this template, in order, with the text each had.
                    std::vector<RecordText>& texts = record_texts_[id];
                    // k counts kept records and is also the position in the cache; dropped ones
                    // don't advance it, so they never shift the texts of the others.
                    size_t k = 0;
                    for (const auto& widget : value) {
                        if (!is_kept(widget))
                            continue;
                        if (k == texts.size())
                            texts.emplace_back();
                        RecordText& entry = texts[k];
                        // The cache goes by position. If A, B, C were cached and B is removed, A
                        // is reused, while C now meets B's entry, differs and is formatted again.
                        // A new entry has an empty text and is always filled.
                        if (entry.text.empty() || !same_text(entry.record, widget)) {
                            // The adapter appends to the string, so the old text must go first.
                            entry.text.clear();
                            Serializer record_writer(
                                nlohmann::detail::output_adapter<char, std::string>(entry.text),
                                ' ', nlohmann::ordered_json::error_handler_t::replace);
                            record_writer.dump(widget, true, false, 2, 6);
                            // Keeps a copy to compare with next time; later edits in
                            // templates_data then show up as a difference.
                            entry.record = widget;
                        }
                        out += k == 0 ? "[\n" : ",\n";
                        out += indent(6);
                        out += entry.text;
                        ++k;
                    }
                    // Cuts entries left from a longer list: with 5 cached and 3 kept now, the last
                    // 2 go.
                    texts.resize(k);
                    // The opening bracket is written only with the first kept record, so a list
                    // with none, even if all were filtered out, needs its own "[]".
                    out += k == 0 ? std::string("[]") : "\n" + indent(4) + "]";
                }
                // The counter rises before the comparison, so of 3 members the first two get a
                // comma and the last doesn't.
                out += ++m_index < tmpl.size() ? ",\n" : "\n";
            }
            out += indent(2) + "}";
        }
        out += ++t_index < templates.size() ? ",\n" : "\n";
    }
    out += "}";
    // Templates that are gone are forgotten.
    std::erase_if(record_texts_, [&](const auto& entry) {
        // contains must be tested first, as the const operator[] requires the key to exist.
        return !templates.contains(entry.first) || !templates[entry.first].is_object();
    });
    return out;
}

// Keeps the content of a file that failed to load from being overwritten by the first save. The
// flag is cleared before anything else, so later saves return at once.
void TemplateStore::move_corrupt_file_aside() {
    if (!file_unreadable_)
        return;
    file_unreadable_ = false;
    if (!QFile::exists(templates_file_))
        return;
    const QString aside = templates_file_ + QStringLiteral(".corrupt-") +
                          app_clock().now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    if (QFile::rename(templates_file_, aside))
        console(QStringLiteral("⚠️ Archivo de templates ilegible guardado como: ") + aside);
    else
        console(QStringLiteral("❌ Error guardando templates: no se pudo apartar ") +
                templates_file_);
}

bool TemplateStore::save_templates() {
    return save_templates(templates_data);
}

bool TemplateStore::save_templates(const Record& templates) {
    // The file was replaced on purpose and the program is about to restart.
    if (writes_stopped_)
        return true;
    ++revision_;
    if (held_saves_ > 0 && &templates == &templates_data) {
        save_due_ = true;
        return true;
    }
    if (&templates == &templates_data && delayed_due_) {
        // This write takes the delayed updates too.
        delayed_due_ = false;
        if (delay_timer_)
            delay_timer_->stop();
    }
    try {
        report_filtered(templates);
        const std::string& text = serialize_reusing(templates);
        move_corrupt_file_aside();
        ++write_count_;
        if (writer_) {
            // The outcome arrives later, through note_write_result.
            writer_->write(text);
            return true;
        }
        QString error;
        if (!write_file_atomically(templates_file_, text, &error)) {
            console(QStringLiteral("❌ Error guardando templates: ") + error);
            last_error_ = error;
            note_write_result(false, error, !caller_tells_);
            return false;
        }
        note_write_result(true, {}, false);
        return true;
    } catch (const std::exception& e) {
        const QString error = QString::fromUtf8(e.what());
        console(QStringLiteral("❌ Error guardando templates: ") + error);
        last_error_ = error;
        note_write_result(false, error, !caller_tells_);
        return false;
    }
}

void TemplateStore::note_write_result(bool ok, const QString& error, bool tell) {
    if (ok) {
        failing_ = false;
        return;
    }
    if (failing_)
        return;
    failing_ = true;
    if (tell && on_write_failure_)
        on_write_failure_(error);
}

void TemplateStore::set_background_writes(bool on) {
    if (on && !writer_) {
        result_context_ = std::make_unique<QObject>();
        writer_ = std::make_unique<BackgroundFileWriter>(templates_file_);
        QObject* context = result_context_.get();
        writer_->set_result_handler(
            [this, context](std::uint64_t number, bool ok, const QString& error) {
                // Runs on the writer's thread: the outcome is handled in the store's thread.
                QMetaObject::invokeMethod(
                    context,
                    [this, number, ok, error] {
                        if (number > answered_write_)
                            note_write_result(ok, error, true);
                    },
                    Qt::QueuedConnection);
            });
    } else if (!on) {
        writer_.reset();
        result_context_.reset();
    }
}

bool TemplateStore::flush_writes(QString* error) {
    if (delayed_due_)
        save_templates();
    return writer_ ? writer_->flush(error) : true;
}

void TemplateStore::set_save_delay(int ms) {
    save_delay_ms_ = std::max(0, ms);
    if (save_delay_ms_ > 0 && !delay_timer_) {
        delay_timer_ = std::make_unique<QTimer>();
        delay_timer_->setSingleShot(true);
        QObject::connect(delay_timer_.get(), &QTimer::timeout, [this] {
            if (delayed_due_)
                save_templates();
        });
    }
    if (delay_timer_)
        delay_timer_->setInterval(save_delay_ms_);
    if (save_delay_ms_ == 0 && delayed_due_)
        save_templates();
}

void TemplateStore::save_later() {
    if (save_delay_ms_ == 0 || writes_stopped_) {
        save_templates();
        return;
    }
    ++revision_;
    delayed_due_ = true;
    // Not restarted by later updates: a steady stream of changes is still written every
    // delay.
    if (!delay_timer_->isActive())
        delay_timer_->start();
}

bool TemplateStore::save_and_wait(QString* error) {
    caller_tells_ = true;
    last_error_.clear();
    bool ok = save_templates();
    caller_tells_ = false;
    if (writer_) {
        std::uint64_t done = 0;
        QString message;
        ok = writer_->flush(&message, &done);
        answered_write_ = std::max(answered_write_, done);
        if (!ok)
            last_error_ = message;
        // The user hears of this outcome from the caller.
        failing_ = !ok;
    }
    if (!ok && error)
        *error = last_error_.isEmpty() ? QStringLiteral("unknown error") : last_error_;
    return ok;
}

bool TemplateStore::replace_file_and_stop_writing(const QByteArray& bytes, QString* error) {
    QString message;
    if (writer_) {
        std::uint64_t done = 0;
        writer_->flush(&message, &done);
        answered_write_ = std::max(answered_write_, done);
    }
    // An unreadable file from the start is kept aside, not replaced.
    move_corrupt_file_aside();
    if (!write_file_atomically(templates_file_,
                               std::string(bytes.constData(), static_cast<size_t>(bytes.size())),
                               &message)) {
        if (error)
            *error = message;
        return false;
    }
    writes_stopped_ = true;
    delayed_due_ = false;
    if (delay_timer_)
        delay_timer_->stop();
    return true;
}

void TemplateStore::hold_saves() {
    ++held_saves_;
}

bool TemplateStore::release_saves() {
    if (held_saves_ == 0 || --held_saves_ > 0 || !save_due_)
        return true;
    save_due_ = false;
    return save_templates();
}

// Gives a pointer into templates_data, to be used at once, or null when the current template is
// missing or not an object. A missing or malformed list is replaced by an empty one, so callers
// can push to it.
Record* TemplateStore::current_widgets() {
    const std::string id = rec::s(current_template);
    if (!templates_data.contains(id) || !templates_data[id].is_object())
        return nullptr;
    Record& tmpl = templates_data[id];
    if (!tmpl.contains("widgets") || !tmpl["widgets"].is_array())
        tmpl["widgets"] = Record::array();
    return &tmpl["widgets"];
}

// Appends without looking for an existing record; update_widget_in_template is the one that
// replaces.
void TemplateStore::save_widget_to_template(const Record& record) {
    Record* widgets = current_widgets();
    if (!widgets)
        return;
    widgets->push_back(record);
    save_templates();
}

void TemplateStore::update_widget_in_template(const QString& widget_id, const Record& record) {
    Record* widgets = current_widgets();
    if (!widgets)
        return;
    bool replaced = false;
    for (auto& widget : *widgets) {
        if (widget.is_object() && rec::matches_id_or_alias(widget, widget_id)) {
            widget = record;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        widgets->push_back(record);
    save_later();
}

bool TemplateStore::remove_widget_from_template(const QString& widget_id) {
    Record* widgets = current_widgets();
    if (!widgets)
        return false;
    // Taken before the loop, and compared with the size of the rebuilt list to tell whether
    // anything matched. Without a match the same records are put back and nothing is saved.
    const size_t before = widgets->size();
    Record kept = Record::array();
    for (auto& widget : *widgets)
        if (!(widget.is_object() && rec::str(widget, "id") == widget_id))
            kept.push_back(std::move(widget));
    *widgets = std::move(kept);
    if (widgets->size() == before)
        return false;
    console(QStringLiteral("🗑️ Widget ") + widget_id +
            QStringLiteral(" eliminado del template '") + current_template + QStringLiteral("'"));
    save_templates();
    return true;
}

bool TemplateStore::remove_widget_from_data(const QString& widget_id) {
    ++revision_;
    bool removed = false;
    for (auto& [id, tmpl] : templates_data.items()) {
        if (!tmpl.is_object() || !tmpl.contains("widgets") || !tmpl["widgets"].is_array())
            continue;
        Record& widgets = tmpl["widgets"];
        Record kept = Record::array();
        for (auto& widget : widgets)
            if (!(widget.is_object() && rec::str(widget, "id") == widget_id))
                kept.push_back(std::move(widget));
        removed = removed || kept.size() != widgets.size();
        widgets = std::move(kept);
    }
    return removed;
}
