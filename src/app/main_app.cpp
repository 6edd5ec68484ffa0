/*
 * Puts the widgets of the current template on screen and keeps their stored records in step with
 * them. A menu command stores a record and then builds a window from it; a template load reads
 * stored records, leaves out those marked as closed and builds the rest, a few at once and a
 * larger number in batches from the event loop. Both paths go through the widget factory and enter
 * the window in `widgets` under its record's id. The store is reached through the floating menu,
 * so the menu has to be created before anything here calls store(). Clearing the screen raises a
 * generation number that stops a batch load still under way. Shutdown saves pending edits, waits
 * for sync and then writes the store.
 */
#include "app/main_app.h"

#include "app/widget_factory.h"
#include "foundation/app_logger.h"
#include "foundation/clock.h"
#include "foundation/config_manager.h"
#include "foundation/console.h"
#include "foundation/ids.h"
#include "menu/floating_menu.h"
#include "menu/template_store.h"
#include "net/contacts_manager.h"
#include "net/contacts_window.h"
#include "net/sync_call.h"
#include "widgets/base/base_widget.h"
#include "widgets/reminder/reminder_watch.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

// An exact match on three spellings after lower-casing, not a test of brightness: "#0B1220" counts
// as dark, while "#0f172a", the colour create_memory uses, does not.
bool is_dark_color(const QString& c) {
    const QString l = c.toLower();
    return l == QLatin1String("#000000") || l == QLatin1String("#0b1220") ||
           l == QLatin1String("#000");
}

Record xy(int x, int y) {
    return Record{{"x", x}, {"y", y}};
}
Record wh(int w, int h) {
    return Record{{"width", w}, {"height", h}};
}

// Tools stay on screen when clear_screen empties it. is_tool_widget lower-cases a record's type
// before comparing it with these, so an entry with a capital letter would never match.
const char* const kToolTypes[] = {"calendar", "tictactoe",  "memory",
                                  "chat_ai",  "translator", "prompter"};
// Compared letter for letter with metaObject()->className(), so a renamed class stops matching
// here. The order need not follow kToolTypes, since each list is searched on its own.
const char* const kToolClasses[] = {"CalendarWidget", "TicTacToeWidget",  "MemoryWidget",
                                    "ChatAIWidget",   "TranslatorWidget", "PrompterWidget"};

// The widget's record in one template, or null.
Record* record_in(Record& templates, const std::string& template_id, const QString& widget_id) {
    // The contains test comes first because operator[] on a record that can be changed adds a
    // missing key, and a mere lookup would then leave an empty template in the store.
    if (!templates.contains(template_id) || !rec::has(templates[template_id], "widgets") ||
        !templates[template_id]["widgets"].is_array())
        return nullptr;
    // The pointer returned leads into the store's own array, so writing through it changes the
    // stored record. It holds only until that array is altered or replaced, as remove_widget_by_id
    // does.
    for (auto& r : templates[template_id]["widgets"])
        if (r.is_object() && rec::matches_id_or_alias(r, widget_id))
            return &r;
    return nullptr;
}

// Marks the controller as clearing or loading, so that closes inside read as "hiding".
// Up to this many widgets are built before the load returns; more are built in batches from
// the event loop so that the menu and the first notes paint at once.
constexpr std::size_t build_at_once = 8;
// A batch stops after this long or this many widgets, whichever comes first, so input waits
// well under a frame.
constexpr qint64 batch_budget_ms = 5;
constexpr int batch_widgets = 12;

// A counter rather than a flag because phases nest: load_widgets_from_data opens one and calls
// clear_screen, which opens another, so the depth goes 1, 2, 1, 0. The destructor lowers it on
// early returns and exceptions too.
struct HidingPhase {
    explicit HidingPhase(int& depth) : depth_(depth) { ++depth_; }
    ~HidingPhase() { --depth_; }
    int& depth_;
};

// A stored record without an id gets one in the store itself: given only to the copy the
// factory builds from, it would be copied again at every start.
const Record& named_records(Record& tmpl) {
    // One shared empty array lets the function return a reference for a template without a widget
    // list, and without adding a "widgets" key to that template.
    static const Record none = Record::array();
    if (!rec::has(tmpl, "widgets") || !tmpl["widgets"].is_array())
        return none;
    for (Record& r : tmpl["widgets"]) {
        if (!r.is_object() || !rec::id_of(r).isEmpty())
            continue;
        // Both keys get the same new id, the pair that create_widget also writes to a record
        // without one. Entries that are not objects are passed over here and again when the load
        // collects its records.
        const std::string id = rec::s(new_widget_id());
        r["id"] = id;
        r["widget_id"] = id;
    }
    return tmpl["widgets"];
}

} // namespace

// The order of the steps matters: widget types are registered before anything is built, the menu
// exists before the contacts manager asks the store for its folder, and the first widgets are
// loaded once sync and contacts have been set up.
MainApp::MainApp(const QVariantMap& user_record, const QString& templates_file)
    : QMainWindow(nullptr), user(user_record) {
    // A static local is initialised once per process, so a second MainApp would not register the
    // types again. The comma expression runs the registration and yields true as the value to
    // keep.
    static const bool types_registered = (register_builtin_widget_types(), true);
    Q_UNUSED(types_registered);

    // This window is not what the user looks at: it is one pixel in size, translucent and hidden,
    // and serves as the controller behind the menu and the widgets.
    setWindowFlags(Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(0, 0, 1, 1);
    hide();

    floating_menu_ = new FloatingMenu(this, templates_file);
    const auto [position, geometry] = load_menu_position();
    floating_menu_->apply_menu_position(position, geometry);
    floating_menu_->show();
    const auto [id, name] = floating_menu_->get_current_template();
    console(QStringLiteral("Template inicial: ") + name + QStringLiteral(" (") + id +
            QStringLiteral(")"));
    // prepare_shutdown returns at once while this is true, so it has to be false before
    // aboutToQuit is connected.
    closing = false;
    setup_sync_manager();
    setup_contacts_manager();
    // Covers a quit that passes through neither quit_program nor closeEvent. When one of them has
    // already run the shutdown, the closing flag turns this call into a no-op.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainApp::prepare_shutdown);
    load_initial_widgets();
    // Reminders of templates that are not on screen still fall due.
    new ReminderWatch([this] { return &store().templates_data; },
                      [this](const QString& id) { return widgets.contains(id); }, this);
}

// Widgets taken out of `widgets` may still be waiting for deleteLater, so the first loop goes over
// the top-level windows instead of the registry. Clearing main_app before anything is deleted
// keeps a dying window from calling back into a controller that is being torn down.
MainApp::~MainApp() {
    // Widgets are top-level windows without a parent: detach every one that still points here.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* base = qobject_cast<BaseWidget*>(top); base && base->main_app == this)
            base->main_app = nullptr;
    for (QWidget* w : widgets.windows())
        delete w;
    // Null if the contacts window was never opened, which delete accepts. The menu goes last
    // because store() leads through it.
    delete contacts_window_;
    delete floating_menu_;
}

// Follows the menu pointer without a test, so it may be called only once the constructor has
// created the menu.
TemplateStore& MainApp::store() const {
    return floating_menu_->store();
}

// The id is set before the load because the load uses it to look up the remembered stacking and to
// decide which owned windows to show. A template missing from the store is only logged, and no
// widget is built.
void MainApp::load_initial_widgets() {
    current_template_id = floating_menu_->get_current_template().first;
    const std::string id = rec::s(current_template_id);
    if (store().templates_data.contains(id)) {
        load_widgets_from_data(named_records(store().templates_data[id]));
    } else {
        app_logger().log_warning(QStringLiteral("Template '") + current_template_id +
                                 QStringLiteral("' no encontrado en templates_data"));
    }
}

// --- the factory ---

void MainApp::correct_dark_colors(Record& data, const QString& default_color) {
    // create_widget passes in the copy it builds from, so the stored record keeps its own colours
    // here. The body is corrected first and the text judged against the result: a postit with
    // colour "#000" becomes "#fef08a", and its title "#000000" then becomes "#1f2937". On a body
    // of "#0f172a" the same title would become "#e6eef8".
    const QString type = rec::str(data, "type");
    if (rec::has(data, "color") && is_dark_color(rec::str(data, "color")))
        data["color"] = type == QLatin1String("postit") ? "#fef08a" : "#dbeafe";
    // A dark title on a record without colour is judged against its type's default colour.
    QString body = rec::str(data, "color");
    if (!rec::has(data, "color"))
        body = default_color;
    const QString l = body.toLower();
    const bool pastel = l == QLatin1String("#fef08a") || l == QLatin1String("#dbeafe") ||
                        l == QLatin1String("#dcfce7");
    for (const char* key : {"title_color", "text_color"})
        if (rec::has(data, key) && is_dark_color(rec::str(data, key)))
            data[key] = pastel ? "#1f2937" : "#e6eef8";
}

// A type may lack a menu builder, in which case its record builder serves both paths; with
// neither, the result is null. Exceptions from a builder pass through to create_widget and
// create_from_menu, which both catch them.
QWidget* MainApp::build(const WidgetType& type, Record& data, bool from_menu) {
    const auto& builder = from_menu && type.from_menu ? type.from_menu : type.from_record;
    QWidget* widget = builder ? builder(data, this) : nullptr;
    // Filled in only where the builder left it empty. The callers register the window under the
    // record's id, and a window without that id could not be matched to its record afterwards.
    if (auto* base = qobject_cast<BaseWidget*>(widget))
        if (base->widget_id.isEmpty())
            base->widget_id = rec::id_of(data);
    return widget;
}

// May write a new id into the record passed in, and may return a window that was already open
// instead of a new one; restore_widget is the variant that tells the two apart.
QWidget* MainApp::create_widget_from_data(Record& widget_data) {
    return create_widget(widget_data, nullptr);
}

QWidget* MainApp::restore_widget(Record& widget_data) {
    bool built = false;
    QWidget* widget = create_widget(widget_data, &built);
    // Only a window built by this call is settled. One that was already open under the same id
    // comes back from create_widget as it is and must not be treated as freshly restored.
    if (auto* base = qobject_cast<BaseWidget*>(widget); base && built)
        base->settle_restored();
    return widget;
}

// Settles the id first, then looks for a window that already has it, and builds only when there is
// none. Returns null for an unknown type, a builder that gives nothing or one that throws.
// `built`, where given, turns true only for a window made in this call.
QWidget* MainApp::create_widget(Record& widget_data, bool* built) {
    if (built)
        *built = false;
    QString id = rec::id_of(widget_data);
    if (id.isEmpty()) {
        id = new_widget_id();
        console(QStringLiteral("🆕 Generando nuevo widget_id para clonación: ") + id);
        widget_data["id"] = rec::s(id);
        widget_data["widget_id"] = rec::s(id);
    }
    if (QWidget* existing = widgets.value(id)) {
        console(QStringLiteral("⚠️ INTENTO DE DUPLICADO: Widget ") + id +
                QStringLiteral(" ya existe en _widgets. Ignorando creación."));
        return existing;
    }
    // A window that is a child of the controller but has dropped out of the registry is entered
    // again instead of being built twice. The property marks windows waiting for deleteLater,
    // which must not be brought back.
    for (BaseWidget* child : findChildren<BaseWidget*>()) {
        if (child->widget_id == id && !child->property("quorvel_deleted").toBool()) {
            console(QStringLiteral("⚠️ FANTASMA DETECTADO: Widget ") + id +
                    QStringLiteral(" existe visualmente pero no en _widgets. Recuperando."));
            widgets.insert(id, child);
            child->show();
            return child;
        }
    }
    const QString type_name = rec::str(widget_data, "type");
    console(QStringLiteral("✨ Creando widget ") + type_name + QStringLiteral(" - ") + id);
    // From here on changes go to the copy: corrected colours and a default place shape the window
    // but do not reach the caller's record, unlike the id generated above.
    Record copy = widget_data;
    const WidgetType* type = WidgetFactory::find(type_name);
    correct_dark_colors(copy, type ? type->default_color : QString());
    const bool placed = rec::has(copy, "position") && copy["position"].is_object() &&
                        copy["position"].contains("x") && copy["position"].contains("y");
    if (!placed) {
        const int n = widgets.size();
        // Steps 30 pixels per open widget and wraps sooner downwards than across, so that windows
        // do not run off in one long diagonal. With 3 open the place is (190, 190); with 14 it is
        // 420 % 500 and 420 % 400, giving (520, 120).
        copy["position"] = xy(100 + (n * 30) % 500, 100 + (n * 30) % 400);
    }
    if (!type) {
        console(QStringLiteral("⚠️ Tipo de widget desconocido: ") + type_name);
        return nullptr;
    }
    // One record that a builder cannot digest costs only its own widget: the load goes on with the
    // next. The window is registered after the build succeeds, so a failure leaves no entry
    // behind.
    try {
        QWidget* widget = build(*type, copy, false);
        if (!widget)
            return nullptr;
        widgets.insert(id, widget);
        if (built)
            *built = true;
        return widget;
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error creando widget ") + type_name + QStringLiteral(": ") +
                QString::fromUtf8(e.what()));
        return nullptr;
    }
}

// --- creating from the menu ---

QWidget* MainApp::create_from_menu(const QString& type_name, Record data) {
    const WidgetType* type = WidgetFactory::find(type_name);
    if (!type) {
        console(QStringLiteral("⚠️ Tipo de widget desconocido: ") + type_name);
        return nullptr;
    }
    // For such a type the current template's existing window is shown, raised and shaken, and the
    // data passed in is dropped. Callers that must know whether a widget is new therefore compare
    // widgets.size() before and after.
    if (type->one_per_template) {
        for (QWidget* w : widgets.windows()) {
            auto* base = qobject_cast<BaseWidget*>(w);
            if (base && base->class_name() == type->class_name &&
                base->owner_template == current_template_id) {
                console(QStringLiteral("⚠️ ") + type->label +
                        QStringLiteral(" ya existe en este template (") + current_template_id +
                        QStringLiteral("). Mostrando existente."));
                base->show();
                base->raise();
                base->activateWindow();
                shake(base);
                return base;
            }
        }
    }
    // The record is stored before the window exists, and the id it receives ties the two together.
    // `full` repeats it for the builder without the creation time; keys in `data` would win over
    // the id and type set here.
    const QString id = save_widget_data(type_name, data);
    Record full = Record::object();
    full["id"] = rec::s(id);
    full["type"] = rec::s(type_name);
    for (auto& [key, value] : data.items())
        full[key] = value;
    QWidget* widget = nullptr;
    try {
        widget = build(*type, full, true);
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error creando widget ") + type_name + QStringLiteral(": ") +
                QString::fromUtf8(e.what()));
    }
    if (!widget)
        return nullptr;
    widgets.insert(id, widget);
    // show_as_loaded reads the owner: a window that has one is shown in that template and hidden
    // in others, while a window without an owner is left as it is.
    if (auto* base = qobject_cast<BaseWidget*>(widget); base && type->one_per_template)
        base->owner_template = current_template_id;
    return widget;
}

// Moves the window 5 pixels right, then 5 left of its place, then back: from x = 200 it goes 205,
// 195, 200. Both later steps count from the place taken at the start, so no offset builds up. The
// widget is the timers' context, so they do not fire once it is gone.
void MainApp::shake(QWidget* widget) {
    QPointer<QWidget> w(widget);
    const QPoint origin = widget->pos();
    widget->move(origin + QPoint(5, 0));
    QTimer::singleShot(50, widget, [w, origin] {
        if (w)
            w->move(origin - QPoint(5, 0));
    });
    QTimer::singleShot(100, widget, [w, origin] {
        if (w)
            w->move(origin);
    });
}

// The offset grows with the number of open widgets, so that new notes do not cover each other:
// with three open, this one lands at (160, 160).
QWidget* MainApp::create_postit() {
    const int n = widgets.size();
    QWidget* w = create_from_menu(QStringLiteral("postit"),
                                  Record{{"title", "📝 Post-It"},
                                         {"content", ""},
                                         {"position", xy(100 + 20 * n, 100 + 20 * n)},
                                         {"color", "#fef08a"},
                                         {"size", wh(260, 240)}});
    if (auto* base = qobject_cast<BaseWidget*>(w))
        app_logger().log_success(QStringLiteral("Post-it creado con ID: ") + base->widget_id,
                                 QStringLiteral("widget_creation"));
    return w;
}

QWidget* MainApp::create_todo() {
    const int n = widgets.size();
    QWidget* w = create_from_menu(QStringLiteral("todo"),
                                  Record{{"title", "✅ To-Do List"},
                                         {"items", Record::array()},
                                         {"position", xy(150 + 20 * n, 150 + 20 * n)},
                                         {"color", "#dcfce7"},
                                         {"size", wh(250, 200)}});
    if (auto* base = qobject_cast<BaseWidget*>(w))
        app_logger().log_success(QStringLiteral("Todo list creada con ID: ") + base->widget_id,
                                 QStringLiteral("widget_creation"));
    return w;
}

QWidget* MainApp::create_reminder() {
    const int n = widgets.size();
    // Due five minutes from now, so a reminder created at 10:58:30 starts out set to 11:03:30. The
    // text carries no time zone.
    const QString when =
        app_clock().now().addSecs(300).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    QWidget* w = create_from_menu(QStringLiteral("reminder"),
                                  Record{{"title", "⏰ Reminder"},
                                         {"datetime", rec::s(when)},
                                         {"position", xy(200 + 20 * n, 200 + 20 * n)},
                                         {"color", "#dbeafe"},
                                         {"size", wh(220, 180)}});
    if (auto* base = qobject_cast<BaseWidget*>(w))
        console(QStringLiteral("⏰ Reminder creado con ID: ") + base->widget_id);
    return w;
}

QWidget* MainApp::create_calendar() {
    const int n = widgets.size();
    const int before = widgets.size();
    QWidget* w = create_from_menu(QStringLiteral("calendar"),
                                  Record{{"title", "📅 Agenda"},
                                         {"position", xy(200 + 20 * n, 200 + 20 * n)},
                                         {"color", "#fef3c7"},
                                         {"size", wh(250, 480)},
                                         {"events", Record::object()},
                                         {"selected_date", rec::s(app_clock().now().toString(
                                                               QStringLiteral("yyyy-MM-dd")))}});
    // create_from_menu can return a calendar that was already open. The count has then not grown
    // and there is nothing new to save.
    if (w && widgets.size() > before)
        QTimer::singleShot(1000, this, &MainApp::save_current_template);
    return w;
}

QWidget* MainApp::create_prompter() {
    return create_from_menu(QStringLiteral("prompter"), Record{{"title", "📺 Teleprompter"},
                                                               {"prompter_text", ""},
                                                               {"font_size", 32},
                                                               {"scroll_speed", 50}});
}

QWidget* MainApp::create_chat_ai() {
    QWidget* w = create_from_menu(QStringLiteral("chat_ai"),
                                  Record{{"title", "🤖 AI Assistant"}, {"color", "#ffffff"}});
    // The record was stored before the window existed and without a place or size, so what the
    // builder settled on is written back now.
    if (auto* base = qobject_cast<BaseWidget*>(w))
        update_widget_data(base->widget_id, Record{{"position", xy(w->x(), w->y())},
                                                   {"size", wh(w->width(), w->height())}});
    return w;
}

QWidget* MainApp::create_translator() {
    const int before = widgets.size();
    QWidget* w = create_from_menu(QStringLiteral("translator"),
                                  Record{{"title", "🌐 Translator"}, {"color", "#ffffff"}});
    // Same write-back as for the chat, but skipped when the window returned was already open,
    // since the count is then unchanged.
    if (auto* base = qobject_cast<BaseWidget*>(w); base && widgets.size() > before)
        update_widget_data(base->widget_id, Record{{"position", xy(w->x(), w->y())},
                                                   {"size", wh(w->width(), w->height())}});
    return w;
}

QWidget* MainApp::create_tictactoe() {
    return create_from_menu(QStringLiteral("tictactoe"),
                            Record{{"title", "🎮 Tic Tac Toe"}, {"color", "#0f1720"}});
}

QWidget* MainApp::create_memory() {
    return create_from_menu(QStringLiteral("memory"),
                            Record{{"title", "🧠 Memory Match"}, {"color", "#0f172a"}});
}

// Returns the id under which the record was stored; the caller builds and registers the window
// with it. Entries in `data` are laid over the defaults, so a "created" value among them would
// replace the current time.
QString MainApp::save_widget_data(const QString& type, const Record& data) {
    const QString id = new_widget_id();
    Record record = Record::object();
    record["id"] = rec::s(id);
    record["type"] = rec::s(type);
    record["created"] = rec::s(app_clock().now_iso());
    for (auto& [key, value] : data.items())
        record[key] = value;
    app_logger().log_success(QStringLiteral("Guardando widget '") + type +
                                 QStringLiteral("' con ID: ") + id,
                             QStringLiteral("widget_save"));
    floating_menu_->save_widget_to_template(record);
    return id;
}

// Goes by the window's class as registered with the factory. A null window or an unregistered
// class gives an empty string, which update_widget_data takes as a cue to look in the store.
QString MainApp::type_of(QWidget* widget) const {
    if (!widget)
        return {};
    const WidgetType* type =
        WidgetFactory::find_by_class(QString::fromLatin1(widget->metaObject()->className()));
    return type ? type->type : QString();
}

// Builds a complete record from what the widget reports, the caller's data laid over that, and the
// window's real position over both. The result replaces the stored record in the template that
// holds it. Errors are logged and not passed on, so a failed save does not reach the caller.
void MainApp::update_widget_data(const QString& widget_id, const Record& data) {
    try {
        QWidget* widget = widgets.value(widget_id);
        QString type = type_of(widget);
        if (type.isEmpty()) {
            // Without a window of a known type, the type comes from the first stored record that
            // matches the id, in whichever template it lies. The outer break ends the search once
            // a type has been found.
            for (const auto& [tid, tmpl] : store().templates_data.items()) {
                if (!rec::has(tmpl, "widgets") || !tmpl["widgets"].is_array())
                    continue;
                for (const auto& r : tmpl["widgets"])
                    if (r.is_object() && rec::matches_id_or_alias(r, widget_id)) {
                        type = rec::str(r, "type");
                        break;
                    }
                if (!type.isEmpty())
                    break;
            }
        }
        if (type.isEmpty()) {
            console(QStringLiteral("⚠️ No se pudo determinar el tipo del widget ") + widget_id);
            return;
        }
        Record merged = data.is_object() ? data : Record::object();
        if (widget) {
            // The window's place wins over a position in `data`. Without a window, the caller's
            // position stands.
            merged["position"] = xy(widget->x(), widget->y());
            if (auto* base = qobject_cast<BaseWidget*>(widget)) {
                Record full = base->get_widget_data();
                for (auto& [key, value] : merged.items())
                    full[key] = value;
                merged = std::move(full);
            }
        }
        // The id and the current time go in first so that the merged data can replace them: a
        // "created" reported by the widget or the caller survives, and the current time fills in
        // only when there is none. The type goes in last, so nothing in the data can change it.
        Record record = Record::object();
        record["id"] = rec::s(widget_id);
        record["created"] = rec::s(app_clock().now_iso());
        for (auto& [key, value] : merged.items())
            record[key] = std::move(value);
        record["type"] = rec::s(type);
        // A save goes to the template holding the widget's record: the current one when it
        // does, else the first that does, so that a hidden widget saving late (an answer after
        // a template switch) is never copied into the template shown.
        Record& templates = store().templates_data;
        const std::string current = rec::s(store().current_template);
        Record* held_elsewhere = nullptr;
        if (!record_in(templates, current, widget_id))
            for (auto& [tid, tmpl] : templates.items())
                if (tid != current)
                    if ((held_elsewhere = record_in(templates, tid, widget_id)))
                        break;
        if (held_elsewhere) {
            *held_elsewhere = std::move(record);
            // The record was replaced directly in the store, without the menu, so the store has to
            // be told that it needs saving.
            store().save_later();
        } else {
            // Reached when the current template holds the record, and also when no template does.
            floating_menu_->update_widget_in_template(widget_id, record);
        }
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error actualizando widget ") + widget_id + QStringLiteral(": ") +
                QString::fromUtf8(e.what()));
    }
}

// --- closing and removing ---

void MainApp::on_widget_closed(const QString& widget_id, const QString& close_reason) {
    // Any other reason leaves the record in its template, so that the widget is built again when
    // the template is next loaded.
    if (close_reason != QLatin1String("manual"))
        return;
    console(QStringLiteral("🗑️ Eliminando widget ") + widget_id +
            QStringLiteral(" por cierre manual"));
    // Has to come before the removal, which erases the stored record that is copied here.
    remember_closed(widget_id);
    remove_widget_by_id(widget_id);
}

void MainApp::remember_closed(const QString& widget_id) {
    try {
        // Left without a value until a stored record is found: the is_object tests further down
        // tell "not found" from "found" by it. If several templates hold the id, the last one read
        // wins.
        Record record;
        for (const auto& [tid, tmpl] : store().templates_data.items()) {
            if (!rec::has(tmpl, "widgets") || !tmpl["widgets"].is_array())
                continue;
            for (const auto& r : tmpl["widgets"])
                if (r.is_object() && rec::matches_id_or_alias(r, widget_id))
                    record = r;
        }
        // The closing window still lives; its state is newer than a save still pending.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Windows marked as deleted are passed over, because an older window with the same id
            // may still be waiting for deleteLater and would supply outdated contents.
            auto* base = qobject_cast<BaseWidget*>(w);
            if (!base || base->widget_id != widget_id || base->property("quorvel_deleted").toBool())
                continue;
            if (!record.is_object()) {
                record = Record::object();
                record["id"] = rec::s(widget_id);
                record["type"] = rec::s(type_of(base));
            }
            // Live values replace stored ones key by key, so a key that only the store has, such
            // as a creation time the widget does not report, is kept.
            const Record live = base->get_widget_data();
            for (const auto& [key, value] : live.items())
                record[key] = value;
            record["position"] = xy(base->x(), base->y());
            break;
        }
        if (!record.is_object() || rec::str(record, "type").isEmpty())
            return;
        // load_widgets_from_data leaves out records with this mark, so a reopened widget that
        // still carried it would be missing after the next template load.
        record.erase("user_closed");
        closed_records_.push_back(std::move(record));
        // A long session should not keep every note it ever closed.
        constexpr size_t kept = 50;
        // New entries go to the back and reopening takes from the back, so the front is the
        // oldest: the 51st closed widget pushes out the first.
        if (closed_records_.size() > kept)
            closed_records_.erase(closed_records_.begin());
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error recordando widget cerrado ") + widget_id +
                QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}

// Takes the most recently closed record that can still be brought back. Records without an id,
// already on screen again or failing to build are dropped from the list and the next older one is
// tried, so one call reopens at most one widget.
void MainApp::reopen_closed_widget() {
    while (!closed_records_.empty()) {
        Record record = std::move(closed_records_.back());
        closed_records_.pop_back();
        const QString id = rec::id_of(record);
        if (id.isEmpty() || widgets.value(id))
            continue;
        // create_widget_from_data may change the record it is given, so it gets a copy and the
        // remembered record goes into the template as it was.
        Record copy = record;
        QWidget* widget = create_widget_from_data(copy);
        if (!widget)
            continue;
        // A tool now belongs to the template it is reopened in, which may not be the one it was
        // closed in; show_as_loaded goes by this when templates are switched.
        if (auto* base = qobject_cast<BaseWidget*>(widget))
            if (is_tool_widget(base))
                base->owner_template = current_template_id;
        // The record keeps its id and creation time.
        add_widget_to_template(current_template_name(), id, record);
        widget->show();
        widget->raise();
        widget->activateWindow();
        console(QStringLiteral("♻️ Widget reabierto: ") + id);
        return;
    }
}

// Saves while the event loop still runs. The aboutToQuit signal that follows calls
// prepare_shutdown again, which then returns at once.
void MainApp::quit_program() {
    prepare_shutdown();
    QApplication::quit();
}

// Closes the window if there is one and erases the matching records from all templates. The result
// tells whether a record was erased, not whether a window was closed.
bool MainApp::remove_widget_by_id(const QString& widget_id) {
    console(QStringLiteral("🗑️ MainApp: ELIMINANDO WIDGET ") + widget_id +
            QStringLiteral(" COMPLETAMENTE"));
    try {
        if (QWidget* widget = widgets.value(widget_id)) {
            // Leaves the registry before it is closed, so that code run by the close no longer
            // finds this id. The quorvel_closing property keeps close() from being called on a
            // window already marked as closing.
            widgets.remove(widget_id);
            if (auto* base = qobject_cast<BaseWidget*>(widget))
                base->mark_system_close();
            if (!widget->property("quorvel_closing").toBool()) {
                widget->setProperty("quorvel_closing", true);
                widget->close();
            }
            // The object outlives this call, since it may be the very window whose close led here.
            // Until it is destroyed, the property tells create_widget and remember_closed to
            // ignore it.
            widget->setProperty("quorvel_deleted", true);
            widget->deleteLater();
        }
        bool removed = false;
        for (auto& [tid, tmpl] : store().templates_data.items()) {
            if (!rec::has(tmpl, "widgets") || !tmpl["widgets"].is_array())
                continue;
            Record kept = Record::array();
            for (auto& r : tmpl["widgets"])
                if (!(r.is_object() && rec::matches_id_or_alias(r, widget_id)))
                    kept.push_back(std::move(r));
            // Moving elements out does not shorten the old array, so its size is still the
            // original count. Five records with one match leave four in `kept`, and the difference
            // marks a removal.
            removed = removed || kept.size() != tmpl["widgets"].size();
            tmpl["widgets"] = std::move(kept);
        }
        // The store is saved only when a record really went, so an unknown id causes no write.
        if (removed)
            save_templates();
        return removed;
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error eliminando widget ") + widget_id + QStringLiteral(": ") +
                QString::fromUtf8(e.what()));
        return false;
    }
}

// Needs a window that is not null. The class name and the factory's flag are tried first because
// they need no record; only then is the widget asked for its full data to compare the type.
bool MainApp::is_tool_widget(QWidget* widget) const {
    const QString cls = QString::fromLatin1(widget->metaObject()->className());
    for (const char* c : kToolClasses)
        if (cls == QLatin1String(c))
            return true;
    if (const WidgetType* type = WidgetFactory::find_by_class(cls); type && type->tool)
        return true;
    if (auto* base = qobject_cast<BaseWidget*>(widget)) {
        const QString type = rec::str(base->get_widget_data(), "type").toLower();
        for (const char* t : kToolTypes)
            if (type == QLatin1String(t))
                return true;
    }
    return false;
}

// Stores the ids of the visible widgets from the lowest stamp to the highest: stamps a = 7, b = 3,
// c = 9 give the order b, a, c. Filed under current_template_id, so it has to run before that
// changes and while the windows are still visible.
void MainApp::remember_stacking() {
    std::vector<std::pair<quint64, QString>> shown;
    for (const QString& id : widgets.ids())
        if (auto* base = qobject_cast<BaseWidget*>(widgets.value(id)); base && base->isVisible())
            shown.emplace_back(base->stacking_stamp(), id);
    // Cleared a second time during one switch, the screen is already empty.
    if (shown.empty())
        return;
    std::sort(shown.begin(), shown.end());
    QStringList order;
    for (const auto& entry : shown)
        order << entry.second;
    stacking_.insert(current_template_id, order);
}

void MainApp::restore_stacking() {
    const QStringList& order = stacking_.value(current_template_id);
    std::vector<BaseWidget*> shown;
    shown.reserve(std::size_t(order.size()));
    for (const QString& id : order)
        if (auto* base = qobject_cast<BaseWidget*>(widgets.value(id)); base && base->isVisible())
            shown.push_back(base);
    // Windows already lying in the remembered order (a large template is built back to front)
    // are not raised again: every raise uncovers parts of others, which then repaint at once,
    // and a thousand of them froze the screen for seconds. Those shown meanwhile that were not
    // remembered stay under the remembered ones.
    const QSet<QString> remembered(order.begin(), order.end());
    // The highest stamp among visible windows that were not remembered. A remembered window counts
    // as in place only if it lies above this.
    quint64 floor = 0;
    for (QWidget* w : widgets.windows())
        if (auto* base = qobject_cast<BaseWidget*>(w);
            base && base->isVisible() && !remembered.contains(base->widget_id))
            floor = std::max(floor, base->stacking_stamp());
    std::size_t in_place = 0;
    // Counts the leading windows that already lie in rising order above the floor. With a floor of
    // 4 and stamps 6, 9, 8, 12, the first two are in place and the third breaks the order.
    for (quint64 below = floor;
         in_place < shown.size() && shown[in_place]->stacking_stamp() > below; ++in_place)
        below = shown[in_place]->stacking_stamp();
    // Everything from the first misplaced window on is raised, even one whose stamp is high
    // already, since each raise puts a window on top of those after it. In the example the third
    // and then the fourth are raised, which restores the order.
    for (std::size_t i = in_place; i < shown.size(); ++i)
        shown[i]->raise();
}

// Takes away everything but the tools, and the records stay in the store. The stacking is noted
// first because it can only be read from windows that are still visible.
void MainApp::clear_screen() {
    HidingPhase phase(hiding_phase_);
    remember_stacking();
    // Widgets of a load still under way are not built any more.
    pending_records_.clear();
    pending_next_ = 0;
    // Batches already queued in the event loop carry the old number and return without building. A
    // batch that is running checks it after each widget.
    ++load_generation_;
    for (const QString& id : widgets.ids()) {
        QWidget* widget = widgets.value(id);
        // Tools remain open and registered across a switch; the load that follows decides through
        // show_as_loaded and the active ids whether they are visible.
        if (is_tool_widget(widget))
            continue;
        if (auto* base = qobject_cast<BaseWidget*>(widget))
            base->mark_system_close();
        widget->close();
        widget->setProperty("quorvel_deleted", true);
        widget->deleteLater();
        widgets.remove(id);
    }
}

// Replaces what is on screen with the active records of one template. Up to build_at_once widgets
// are ready on return; with more, the method returns after queuing the first batch and
// build_pending finishes the load.
void MainApp::load_widgets_from_data(const Record& records) {
    HidingPhase phase(hiding_phase_);
    const int count = records.is_array() ? static_cast<int>(records.size()) : 0;
    app_logger().log_info(QStringLiteral("Cargando %1 widgets...").arg(count),
                          QStringLiteral("widget_load"));
    clear_screen();
    std::vector<const Record*> active;
    int closed = 0;
    if (records.is_array())
        for (const auto& r : records) {
            if (!r.is_object())
                continue;
            if (rec::boolean(r, "user_closed", false))
                ++closed;
            else
                active.push_back(&r);
        }
    app_logger().log_info(QStringLiteral("Widgets activos: %1, cerrados manualmente: %2")
                              .arg(active.size())
                              .arg(closed),
                          QStringLiteral("widget_load"));
    QSet<QString> active_ids;
    for (const Record* r : active)
        active_ids.insert(rec::id_of(*r));
    // What is left after clearing are tools. Each is hidden unless the new template has an active
    // record with its id; show_as_loaded then shows those that the template owns.
    for (const QString& id : widgets.ids()) {
        QWidget* w = widgets.value(id);
        w->hide();
        if (active_ids.contains(id))
            w->show();
    }
    // Copies rather than pointers into the store: default places are written into them below, and
    // a batch may run after the stored array has been replaced. Records whose window is still open
    // are left out.
    std::vector<Record> to_build;
    for (const Record* r : active) {
        const QString id = rec::id_of(*r);
        if (id.isEmpty() || !widgets.contains(id))
            to_build.push_back(*r);
    }
    if (to_build.size() > build_at_once) {
        // Records without a place get the one they would get built in file order, so that
        // building nearest first does not move them.
        const int before = widgets.size();
        auto placed = [](const Record& r) {
            return rec::has(r, "position") && r["position"].is_object() &&
                   r["position"].contains("x") && r["position"].contains("y");
        };
        for (std::size_t i = 0; i < to_build.size(); ++i) {
            if (placed(to_build[i]))
                continue;
            // Gives the number create_widget would have counted at this point in file order. With
            // 2 windows open, the record at index 5 gets n = 7 and the place (310, 310).
            const int n = before + int(i);
            to_build[i]["position"] = xy(100 + (n * 30) % 500, 100 + (n * 30) % 400);
        }
        const QPoint from = QCursor::pos();
        // The squared distance sorts the same way as the real one and needs no root. The 64-bit
        // type keeps the squares from overflowing, and a coordinate that is not a number counts as
        // 0.
        auto distance = [&](const Record& r) {
            const Record& at = r["position"];
            const qint64 dx = (at["x"].is_number() ? at["x"].get<qint64>() : 0) - from.x();
            const qint64 dy = (at["y"].is_number() ? at["y"].get<qint64>() : 0) - from.y();
            return dx * dx + dy * dy;
        };
        std::stable_sort(to_build.begin(), to_build.end(), [&](const Record& a, const Record& b) {
            return distance(a) < distance(b);
        });
        // A template shown again is built back to front as its windows lay, each new window
        // mapped above the ones under it, so that none has to be raised afterwards; those
        // not remembered come first, nearest first, under the rest.
        if (const auto remembered = stacking_.constFind(current_template_id);
            remembered != stacking_.constEnd() && !remembered->isEmpty()) {
            QHash<QString, int> depth;
            for (int i = 0; i < remembered->size(); ++i)
                depth.insert(remembered->at(i), i);
            // Being stable, this second sort keeps nearest-first order among records of equal
            // rank. With b, a remembered, the records a, x, b come out as x (-1), b (0), a (1).
            auto rank = [&](const Record& r) { return depth.value(rec::id_of(r), -1); };
            std::stable_sort(to_build.begin(), to_build.end(),
                             [&](const Record& a, const Record& b) { return rank(a) < rank(b); });
        }
        // The surviving tools are shown and raised before the first batch, so the windows built
        // afterwards open above them.
        for (QWidget* w : widgets.windows())
            show_as_loaded(w);
        pending_records_ = std::move(to_build);
        pending_next_ = 0;
        // Read after clear_screen has raised it, so it names this load; any later clearing makes
        // it outdated. The zero timer gives control back to the event loop before the first widget
        // is built.
        const int generation = load_generation_;
        QTimer::singleShot(0, this, [this, generation] { build_pending(generation); });
        return;
    }
    for (Record& copy : to_build)
        restore_widget(copy);
    for (QWidget* w : widgets.windows())
        show_as_loaded(w);
    restore_stacking();
    app_logger().log_success(
        QStringLiteral("Carga completada. Total widgets: %1").arg(widgets.size()),
        QStringLiteral("widget_load"));
}

// Applies only to widgets with an owner template: raised in their own, hidden elsewhere. Ordinary
// notes have no owner and keep whatever visibility they have.
void MainApp::show_as_loaded(QWidget* widget) {
    auto* base = qobject_cast<BaseWidget*>(widget);
    if (!base || base->owner_template.isEmpty())
        return;
    if (base->owner_template == current_template_id) {
        base->show();
        base->raise();
    } else {
        base->hide();
    }
}

// Builds one slice of a large load and queues itself again until nothing is left. A call whose
// generation is outdated leaves at once, since the pending list may by then belong to another
// load.
void MainApp::build_pending(int generation) {
    if (generation != load_generation_)
        return;
    HidingPhase phase(hiding_phase_);
    QElapsedTimer spent;
    spent.start();
    int built = 0;
    // The first widget of a batch is built whatever the time spent, so the load moves forward even
    // if each takes longer than the budget. Twenty quick widgets make batches of 12 and 8; one
    // that takes 20 ms fills a batch alone.
    while (pending_next_ < pending_records_.size() && built < batch_widgets &&
           (built == 0 || spent.elapsed() < batch_budget_ms)) {
        // The record is moved out and the index advanced before building, because code run by the
        // new widget may clear the pending list while this record is still in use.
        Record copy = std::move(pending_records_[pending_next_++]);
        if (QWidget* w = restore_widget(copy))
            show_as_loaded(w);
        ++built;
        if (generation != load_generation_)
            return; // a widget's start-up switched templates
    }
    if (pending_next_ < pending_records_.size()) {
        QTimer::singleShot(0, this, [this, generation] { build_pending(generation); });
        return;
    }
    pending_records_.clear();
    pending_next_ = 0;
    // Waits for the last batch: before that, some of the remembered windows do not exist yet and
    // could not be put in order.
    restore_stacking();
    app_logger().log_success(
        QStringLiteral("Carga completada. Total widgets: %1").arg(widgets.size()),
        QStringLiteral("widget_load"));
}

void MainApp::on_template_changed(const QString& template_id, const QString& template_name,
                                  const QString& old_template_id) {
    Q_UNUSED(old_template_id);
    // Choosing the template already shown changes nothing, so its windows are not closed and built
    // again.
    if (template_id == current_template_id)
        return;
    app_logger().log_info(QStringLiteral("Aplicación: Template cambiado a '") + template_name +
                          QStringLiteral("'"));
    // Runs before current_template_id changes so that the stacking is remembered under the
    // template being left. A new id missing from the store still becomes current, with only the
    // tools left open.
    clear_screen();
    current_template_id = template_id;
    const std::string id = rec::s(template_id);
    if (store().templates_data.contains(id)) {
        load_widgets_from_data(named_records(store().templates_data[id]));
    } else {
        console(QStringLiteral("⚠️ Template '") + template_id +
                QStringLiteral("' no encontrado"));
    }
}

void MainApp::collapse_all_widgets() {
    console(QStringLiteral("Collapsing all widgets"));
    for (QWidget* w : widgets.windows())
        if (auto* base = qobject_cast<BaseWidget*>(w))
            base->collapse();
}

void MainApp::expand_all_widgets() {
    console(QStringLiteral("Expanding all widgets"));
    for (QWidget* w : widgets.windows())
        if (auto* base = qobject_cast<BaseWidget*>(w))
            base->expand();
}

// A failure is logged and leaves the pointer null. The program goes on: contacts() then returns an
// empty list, and show_contacts_window reports that contacts are unavailable and opens nothing.
void MainApp::setup_contacts_manager() {
    try {
        // Beside the templates file: the same list whatever folder the program starts in.
        contacts_manager_ =
            new ContactsManager(user, QFileInfo(store().templates_file()).absolutePath(), this);
        console(QStringLiteral("👥 Contactos: ") + contacts_manager_->file_path());
    } catch (const std::exception& e) {
        app_logger().log_error(QStringLiteral("Error creando el gestor de contactos: ") +
                               QString::fromUtf8(e.what()));
        contacts_manager_ = nullptr;
    }
}

Record MainApp::contacts() const {
    return contacts_manager_ ? contacts_manager_->get_contacts() : Record::array();
}

void MainApp::show_contacts_window() {
    if (!contacts_manager_) {
        console(QStringLiteral("⚠️ Gestor de contactos no disponible"));
        return;
    }
    if (!contacts_window_) {
        // Kept for the run. Without a sync client there is nobody to ask, which the window
        // reports when the user adds a contact.
        UserLookup lookup;
        // Decided when the window is first opened, since the lookup is handed over only once, at
        // creation.
        if (sync_manager_) {
            // The lookup lives as long as the contacts window and may outlive the sync manager, so
            // it holds a guarded pointer. If the manager has gone, the caller gets a failure
            // result instead of waiting for an answer that would not come.
            const QPointer<SyncManager> sync(sync_manager_);
            lookup = [sync](const QString& email, QObject* context, UserLookupCallback done) {
                if (sync) {
                    sync->check_user_exists(email, context, std::move(done));
                } else if (done) {
                    UserLookupResult gone;
                    gone.failure = QStringLiteral("SyncManager is not initialized.");
                    done(gone);
                }
            };
        }
        contacts_window_ = new ContactsWindow(contacts_manager_, std::move(lookup));
        contacts_window_->setWindowModality(Qt::ApplicationModal);
    }
    contacts_window_->show();
    contacts_window_->raise();
    contacts_window_->activateWindow();
}

// Turns edits still waiting on a timer into saves now, since after shutdown those timers would no
// longer fire.
void MainApp::flush_pending_saves() {
    for (QWidget* w : widgets.windows()) {
        auto* base = qobject_cast<BaseWidget*>(w);
        if (!base)
            continue;
        base->force_close_context_menus();
        // Running the timeout by hand does what the timer would have done later. It comes before
        // the save timer is checked, so a save that the resize handler schedules is still caught
        // below.
        if (base->resize_save_timer() && base->resize_save_timer()->isActive()) {
            base->resize_save_timer()->stop();
            QMetaObject::invokeMethod(base->resize_save_timer(), "timeout");
        }
        if (base->save_timer()->isActive()) {
            base->save_timer()->stop();
            base->trigger_save();
        }
    }
}

// Runs once, whichever of quit_program, closeEvent or aboutToQuit gets here first. Pending edits
// are flushed first, so that both the wait for sync and the final write include them.
void MainApp::prepare_shutdown() {
    if (closing)
        return;
    flush_pending_saves();
    // The edits just saved reach the service before the program goes.
    if (sync_manager_) {
        // Both poll timers are stopped before the wait for the outgoing changes, which is given
        // push_timeout_ms as its limit.
        sync_manager_->poll_timer()->stop();
        sync_manager_->first_poll_timer()->stop();
        sync_manager_->wait_for_pushes(SyncManager::push_timeout_ms);
    }
    closing = true;
    qApp->setProperty("quorvel_closing", true);
    for (QWidget* w : widgets.windows())
        if (auto* base = qobject_cast<BaseWidget*>(w))
            base->mark_system_close();
    // Saved first and flushed after, so that a write the save has only queued is carried out
    // before the program ends.
    save_templates();
    store().flush_writes();
}

void MainApp::closeEvent(QCloseEvent* event) {
    prepare_shutdown();
    event->accept();
}

// --- the store, seen from the controller ---

QString MainApp::current_template_name() const {
    // Gives "Default" both for an id missing from the store and for a template with an empty name.
    // The contains test has to come first, because a lookup in a const record cannot add a missing
    // key.
    const std::string id = rec::s(current_template_id);
    const Record& data = store().templates_data;
    if (!data.contains(id))
        return QStringLiteral("Default");
    const QString name = rec::str(data[id], "name");
    return name.isEmpty() ? QStringLiteral("Default") : name;
}

QStringList MainApp::list_templates() const {
    QStringList names;
    // Unlike store(), this may be called while there is no menu yet; the list is then empty.
    if (!floating_menu_)
        return names;
    for (const auto& [id, tmpl] : store().templates_data.items())
        names << rec::str(tmpl, "name", QStringLiteral("Untitled"));
    return names;
}

namespace {

// A template given by id or, failing that, by the first matching name.
Record* resolve_template(Record& data, const QString& tmpl) {
    // The pointer leads into the store's data, so callers edit the template in place. It must not
    // be kept across a change that could move or remove the template.
    const std::string id = rec::s(tmpl);
    if (data.contains(id))
        return &data[id];
    for (auto& [tid, t] : data.items())
        if (rec::str(t, "name") == tmpl)
            return &t;
    return nullptr;
}

} // namespace

bool MainApp::add_widget_to_template(const QString& tmpl, const QString& widget_id,
                                     const Record& widget_data) {
    try {
        Record* target = resolve_template(store().templates_data, tmpl);
        if (!target) {
            console(QStringLiteral("❌ Template '") + tmpl + QStringLiteral("' not found"));
            return false;
        }
        // The current time stands as creation time only if the data brings none, which is how a
        // reopened widget keeps its original one.
        Record record = Record::object();
        record["id"] = rec::s(widget_id);
        record["created"] = rec::s(app_clock().now_iso());
        for (auto& [key, value] : widget_data.items())
            record[key] = value;
        // A template whose list is missing or of another kind gets an empty one. The record is
        // then appended without a search for its id, so calling this twice with one id leaves two
        // records.
        if (!rec::has(*target, "widgets") || !(*target)["widgets"].is_array())
            (*target)["widgets"] = Record::array();
        (*target)["widgets"].push_back(std::move(record));
        save_templates();
        return true;
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error adding widget to template: ") +
                QString::fromUtf8(e.what()));
        return false;
    }
}

bool MainApp::remove_widget_from_template(const QString& tmpl, const QString& widget_id) {
    try {
        // The current template may be named by id or by name and is handled by the menu. True
        // means that the template was dealt with: for the other templates too, a widget id that
        // matches nothing still gives true.
        if (tmpl == current_template_name() || tmpl == current_template_id) {
            floating_menu_->remove_widget_from_template(widget_id);
            return true;
        }
        Record* target = resolve_template(store().templates_data, tmpl);
        if (!target)
            return false;
        if (rec::has(*target, "widgets") && (*target)["widgets"].is_array()) {
            Record kept = Record::array();
            for (auto& r : (*target)["widgets"])
                if (!(r.is_object() && rec::matches_id_or_alias(r, widget_id)))
                    kept.push_back(std::move(r));
            (*target)["widgets"] = std::move(kept);
        }
        save_templates();
        return true;
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error removing widget from template: ") +
                QString::fromUtf8(e.what()));
        return false;
    }
}

bool MainApp::remove_widget_from_data(const QString& widget_id) {
    return floating_menu_->remove_widget_from_data(widget_id);
}

bool MainApp::save_templates() {
    return floating_menu_->save_templates();
}

// Writes the state of all registered widgets, open tools included. Each has its own try block, so
// one that fails to report its data does not keep the rest from being saved.
void MainApp::save_current_template() {
    for (const QString& id : widgets.ids()) {
        auto* base = qobject_cast<BaseWidget*>(widgets.value(id));
        if (!base)
            continue;
        try {
            floating_menu_->update_widget_in_template(id, base->get_widget_data());
        } catch (const std::exception& e) {
            app_logger().log_info(QStringLiteral("Error guardando widget ") + id +
                                      QStringLiteral(": ") + QString::fromUtf8(e.what()),
                                  QStringLiteral("template_save"));
        }
    }
}

// Part of the settings keys, so each user has a menu place of their own: id "7" gives
// "menu_position_7", and without an id it is "menu_position_guest".
QString MainApp::user_key() const {
    const QString id = user.value(QStringLiteral("id")).toString();
    return id.isEmpty() ? QStringLiteral("guest") : id;
}

void MainApp::save_menu_position(const QString& position, const QRect& geometry) {
    console(QStringLiteral("Saving menu position: ") + position);
    auto settings = menu_position_settings();
    settings->setValue(QStringLiteral("menu_position_") + user_key(), position);
    settings->setValue(QStringLiteral("menu_geometry_") + user_key(), geometry);
}

// An empty position or an invalid rectangle counts as nothing stored and stays nullopt. The two
// are judged separately, so either can be present without the other.
std::pair<std::optional<QString>, std::optional<QRect>> MainApp::load_menu_position() {
    console(QStringLiteral("Loading menu position"));
    auto settings = menu_position_settings();
    std::optional<QString> position;
    std::optional<QRect> geometry;
    const QVariant p = settings->value(QStringLiteral("menu_position_") + user_key());
    if (p.isValid() && !p.toString().isEmpty())
        position = p.toString();
    const QVariant g = settings->value(QStringLiteral("menu_geometry_") + user_key());
    if (g.isValid() && g.toRect().isValid())
        geometry = g.toRect();
    return {position, geometry};
}
