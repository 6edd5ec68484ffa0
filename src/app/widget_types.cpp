/*
 * Describes each built-in widget type as a WidgetType entry and hands the entries to
 * WidgetFactory. An entry carries names, switches, a default colour and builder lambdas:
 * from_record rebuilds a widget from a stored record, while from_menu, where set, makes one for a
 * new record. The builders read the JSON through the rec helpers, so a missing or mistyped member
 * usually gives way to a default written here. None of these types is in the table until
 * register_builtin_widget_types has run.
 */
#include "app/main_app.h"
#include "app/widget_factory.h"
#include "widgets/assistant/chat_ai_widget.h"
#include "widgets/assistant/translator_widget.h"
#include "widgets/note/post_it_widget.h"
#include "widgets/todo/todo_widget.h"

#include "widgets/games/memory_widget.h"
#include "widgets/games/tictactoe_widget.h"
#include "widgets/prompter/prompter_widget.h"

#include "foundation/clock.h"
#include "foundation/console.h"
#include "widgets/calendar/calendar_widget.h"
#include "widgets/reminder/reminder_widget.h"

#include <QDateTime>

namespace {

// Each coordinate falls back on its own: with defaults 150, 150 a position of {"x": 40} gives (40,
// 150). A position that is missing or is not an object gives both defaults.
QPoint position_of(const Record& data, int x, int y) {
    // The presence test has to come first, because operator[] on a const record must not be given
    // a key that is absent.
    if (!rec::has(data, "position") || !data["position"].is_object())
        return {x, y};
    return {rec::integer(data["position"], "x", x), rec::integer(data["position"], "y", y)};
}

// The two builders differ in their fallbacks: a stored record gets a default title, colour and
// sample tasks, while the menu path starts with an empty list and takes title and colour as they
// stand in the record.
WidgetType todo_type() {
    WidgetType type;
    type.type = QStringLiteral("todo");
    type.aliases = {QStringLiteral("todowidget")};
    type.class_name = QStringLiteral("TodoWidget");
    type.default_color = QStringLiteral("#dcfce7");
    type.from_record = [](Record& data, MainApp* app) -> QWidget* {
        // Only a missing "items" brings in the two sample tasks. A stored empty list stays empty,
        // so a list the user has cleared does not fill up again.
        const Record items =
            rec::has(data, "items") ? data["items"] : Record::array({"Task 1", "Task 2"});
        auto* w = new TodoWidget(rec::id_of(data),
                                 rec::str(data, "title", QStringLiteral("✅ To-Do List")), items,
                                 position_of(data, 150, 150), app,
                                 rec::str(data, "color", QStringLiteral("#dcfce7")), data);
        // The record is not const here, so data["size"] on a missing key would add a null member
        // to it; testing with has first keeps the record unchanged. Width and height then fall
        // back separately, so {"width": 300} gives 300 by 200.
        if (rec::has(data, "size") && data["size"].is_object())
            w->resize(rec::integer(data["size"], "width", 250),
                      rec::integer(data["size"], "height", 200));
        w->set_widget_data(data);
        return w;
    };
    // No fallback is passed for title or colour, so a record that lacks them yields empty strings.
    // Unlike from_record, this path does not hand the record itself to the widget.
    type.from_menu = [](Record& data, MainApp* app) -> QWidget* {
        auto* w = new TodoWidget(rec::id_of(data), rec::str(data, "title"), Record::array(),
                                 position_of(data, 150, 150), app, rec::str(data, "color"));
        // The record made from the menu carries the size the window opens with.
        if (rec::has(data, "size") && data["size"].is_object())
            w->resize(rec::integer(data["size"], "width", 250),
                      rec::integer(data["size"], "height", 200));
        return w;
    };
    return type;
}

// Shared by both post-it builders. With restore set, the record goes in as initial data and the
// widget is told not to show itself, which leaves the caller to size it and then call show().
PostItWidget* build_postit(Record& data, MainApp* app, bool restore) {
    WidgetInit init = PostItWidget::default_init();
    init.title = rec::str(data, "title", QStringLiteral("📝 Post-It"));
    init.color = rec::str(data, "color", QStringLiteral("#fef08a"));
    // The menu path keeps the show_at_once value that default_init() supplies, and leaves
    // initial_data as it came from there too.
    if (restore) {
        init.initial_data = data;
        init.show_at_once = false;
    }
    return new PostItWidget(rec::id_of(data), rec::str(data, "content"),
                            position_of(data, 100, 100), app, init);
}

// There are no aliases here, so "postit" is the only type name this entry supplies for a lookup.
WidgetType postit_type() {
    WidgetType t;
    t.type = QStringLiteral("postit");
    t.class_name = QStringLiteral("PostItWidget");
    t.default_color = QStringLiteral("#fef08a");
    t.from_record = [](Record& data, MainApp* app) -> QWidget* {
        PostItWidget* w = build_postit(data, app, true);
        w->set_widget_data(data);
        const bool sized = rec::has(data, "size") && data["size"].is_object();
        // The resize happens for every restored note: without a size object it becomes 200 by 150,
        // and with {"width": 300} alone it becomes 300 by 150.
        w->resize(sized ? rec::integer(data["size"], "width", 200) : 200,
                  sized ? rec::integer(data["size"], "height", 150) : 150);
        // Needed because build_postit turned show_at_once off; showing after the resize means the
        // note appears at its stored size.
        w->show();
        return w;
    };
    // The menu's note keeps the size its layout gives it until it saves itself.
    t.from_menu = [](Record& data, MainApp* app) -> QWidget* {
        return build_postit(data, app, false);
    };
    return t;
}

// The chat and the translator place themselves; a record without a position gets the one they
// chose written back.
void write_back_placement(QWidget* w, const Record& data, MainApp* app) {
    // Only presence counts: a position of whatever JSON type stops the write-back. Size is not
    // looked at, so a record with a size but no position gets both replaced by the widget's own.
    if (rec::has(data, "position"))
        return;
    // The values come from the widget's geometry, so this must run after the constructor has
    // placed it. The update is addressed by the record's id, not by the widget pointer.
    app->update_widget_data(rec::id_of(data),
                            Record{{"position", {{"x", w->x()}, {"y", w->y()}}},
                                   {"size", {{"width", w->width()}, {"height", w->height()}}}});
}

// Both builders pass the same arguments to the constructor; they differ only in the write-back
// that follows a restore.
WidgetType chat_ai_type() {
    WidgetType t;
    t.type = QStringLiteral("chat_ai");
    t.aliases = {QStringLiteral("chataiwidget")};
    t.class_name = QStringLiteral("ChatAIWidget");
    t.tool = true;
    t.default_color = QStringLiteral("#ffffff");
    t.from_record = [](Record& data, MainApp* app) -> QWidget* {
        auto* w = new ChatAIWidget(app, rec::id_of(data), data);
        write_back_placement(w, data, app);
        return w;
    };
    // No placement is sent to the app from here, even when the new record has no position.
    t.from_menu = [](Record& data, MainApp* app) -> QWidget* {
        return new ChatAIWidget(app, rec::id_of(data), data);
    };
    return t;
}

// Follows the chat entry, with the addition that one_per_template is set, so a label is needed for
// the message that names the type.
WidgetType translator_type() {
    WidgetType t;
    t.type = QStringLiteral("translator");
    t.aliases = {QStringLiteral("translatorwidget")};
    t.class_name = QStringLiteral("TranslatorWidget");
    t.tool = true;
    t.one_per_template = true;
    t.label = QStringLiteral("Traductor");
    t.default_color = QStringLiteral("#ffffff");
    t.from_record = [](Record& data, MainApp* app) -> QWidget* {
        auto* w = new TranslatorWidget(rec::id_of(data), data, app);
        write_back_placement(w, data, app);
        return w;
    };
    t.from_menu = [](Record& data, MainApp* app) -> QWidget* {
        return new TranslatorWidget(rec::id_of(data), data, app);
    };
    return t;
}

// from_menu and default_color stay unset. An empty std::function throws std::bad_function_call
// when called, so a caller has to test from_menu before using it.
WidgetType prompter_type() {
    WidgetType t;
    t.type = QStringLiteral("prompter");
    t.aliases = {QStringLiteral("prompterwidget")};
    t.class_name = QStringLiteral("PrompterWidget");
    t.tool = true;
    // The teleprompter places itself.
    t.from_record = [](Record& data, MainApp* app) -> QWidget* {
        return new PrompterWidget(rec::str(data, "title", QStringLiteral("📺 Teleprompter")), data,
                                  app, rec::id_of(data));
    };
    return t;
}

// A game placed by its record, or centred when made from the menu.
template <typename Game>
WidgetType game_type(const char* type, const char* alias, const char* class_name, const char* label,
                     const char* title, const char* color) {
    // The type, alias, class name and colour are plain ASCII and can be read as Latin-1. Titles
    // hold emoji, so they go through fromUtf8; Latin-1 would split each emoji into several wrong
    // characters.
    WidgetType t;
    t.type = QString::fromLatin1(type);
    t.aliases = {QString::fromLatin1(alias)};
    t.class_name = QString::fromLatin1(class_name);
    t.tool = true;
    t.one_per_template = true;
    t.label = QString::fromUtf8(label);
    t.default_color = QString::fromLatin1(color);
    // The lambda keeps the title and colour as bare pointers and makes the strings at each call.
    // The arguments of game_type must therefore outlive the registered entry, as string literals
    // do.
    t.from_record = [title, color](Record& data, MainApp* app) -> QWidget* {
        return new Game(rec::id_of(data), position_of(data, 100, 100), app,
                        rec::str(data, "title", QString::fromUtf8(title)),
                        rec::str(data, "color", QString::fromLatin1(color)), data);
    };
    // std::nullopt stands where the position would go, so a position in the new record is not read
    // here. The record is not passed on either.
    t.from_menu = [title, color](Record& data, MainApp* app) -> QWidget* {
        return new Game(rec::id_of(data), std::nullopt, app,
                        rec::str(data, "title", QString::fromUtf8(title)),
                        rec::str(data, "color", QString::fromLatin1(color)));
    };
    return t;
}

WidgetType reminder_type() {
    WidgetType t;
    t.type = QStringLiteral("reminder");
    t.aliases = {QStringLiteral("reminderwidget")};
    t.class_name = QStringLiteral("ReminderWidget");
    t.default_color = QStringLiteral("#dbeafe");
    // One lambda serves both builders, with restore telling them apart. It captures nothing, so
    // the copies held by from_record and from_menu share no state.
    auto build = [](Record& data, MainApp* app, bool restore) -> QWidget* {
        // A stored time that cannot be read stays unreadable: the reminder then counts as due.
        QDateTime when = app_clock().now().addSecs(300);
        // A "datetime" that is present replaces the default of five minutes from now, even when it
        // is not a string: a number reads as empty text and gives an invalid date. Only a record
        // without the member gets the default, so 10:00:00 becomes 10:05:00.
        if (rec::has(data, "datetime"))
            when = QDateTime::fromString(rec::str(data, "datetime"), Qt::ISODate);
        auto* w = new ReminderWidget(
            rec::id_of(data), rec::str(data, "title", QStringLiteral("⏰ Reminder")), when,
            position_of(data, 200, 200), app, rec::str(data, "color", QStringLiteral("#dbeafe")),
            restore ? std::optional<Record>(data) : std::nullopt);
        // The menu path ends here, so a size in a new record is not applied and nothing is
        // printed.
        if (!restore)
            return w;
        if (rec::has(data, "size") && data["size"].is_object())
            w->resize(rec::integer(data["size"], "width", 220),
                      rec::integer(data["size"], "height", 180));
        // An invalid time formats as empty text, so the line then ends after its fixed words.
        console(QStringLiteral("⏰ Reminder creado para ") +
                when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
        return w;
    };
    t.from_record = [build](Record& data, MainApp* app) { return build(data, app, true); };
    t.from_menu = [build](Record& data, MainApp* app) { return build(data, app, false); };
    return t;
}

// No aliases are given, and one_per_template is set together with the label its message needs.
WidgetType calendar_type() {
    WidgetType t;
    t.type = QStringLiteral("calendar");
    t.class_name = QStringLiteral("CalendarWidget");
    t.tool = true;
    t.one_per_template = true;
    t.label = QStringLiteral("Agenda");
    t.default_color = QStringLiteral("#fef3c7");
    t.from_record = [](Record& data, MainApp* app) -> QWidget* {
        auto* w = new CalendarWidget(rec::id_of(data), position_of(data, 200, 200), app,
                                     rec::str(data, "title", QStringLiteral("📅 Agenda")),
                                     rec::str(data, "color", QStringLiteral("#fef3c7")), data);
        console(QStringLiteral("📅 Calendar loaded from data with ID: ") + w->widget_id);
        return w;
    };
    // Title and colour have no fallback on this path, unlike the restore above, so the new record
    // should already carry both.
    t.from_menu = [](Record& data, MainApp* app) -> QWidget* {
        return new CalendarWidget(rec::id_of(data), position_of(data, 200, 200), app,
                                  rec::str(data, "title"), rec::str(data, "color"));
    };
    return t;
}

} // namespace

// The program's widget types register here as they are built.
void register_builtin_widget_types() {
    // The table entries are built at this point, but no widget is: the constructors run only when
    // a builder is called.
    WidgetFactory::register_type(todo_type());
    WidgetFactory::register_type(postit_type());
    WidgetFactory::register_type(chat_ai_type());
    WidgetFactory::register_type(translator_type());
    WidgetFactory::register_type(prompter_type());
    // These literals last as long as the program, which the game builders rely on because they
    // keep the pointers.
    WidgetFactory::register_type(game_type<TicTacToeWidget>("tictactoe", "tictactoewidget",
                                                            "TicTacToeWidget", "Tic Tac Toe",
                                                            "🎮 Tic Tac Toe", "#0f1720"));
    WidgetFactory::register_type(game_type<MemoryWidget>(
        "memory", "memorywidget", "MemoryWidget", "Memory Match", "🧠 Memory Match", "#0f172a"));
    WidgetFactory::register_type(reminder_type());
    WidgetFactory::register_type(calendar_type());
}
