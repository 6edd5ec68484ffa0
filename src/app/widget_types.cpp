#include "app/main_app.h"
#include "app/widget_factory.h"
#include "widgets/note/post_it_widget.h"

namespace {

QPoint position_of(const Record& data, int x, int y) {
    if (!rec::has(data, "position") || !data["position"].is_object())
        return {x, y};
    return {rec::integer(data["position"], "x", x), rec::integer(data["position"], "y", y)};
}

PostItWidget* build_postit(Record& data, MainApp* app, bool restore) {
    WidgetInit init = PostItWidget::default_init();
    init.title = rec::str(data, "title", QStringLiteral("📝 Post-It"));
    init.color = rec::str(data, "color", QStringLiteral("#fef08a"));
    if (restore)
        init.initial_data = data;
    return new PostItWidget(rec::id_of(data), rec::str(data, "content"),
                            position_of(data, 100, 100), app, init);
}

WidgetType postit_type() {
    WidgetType t;
    t.type = QStringLiteral("postit");
    t.class_name = QStringLiteral("PostItWidget");
    t.default_color = QStringLiteral("#fef08a");
    t.from_record = [](Record& data, MainApp* app) -> QWidget* {
        PostItWidget* w = build_postit(data, app, true);
        w->set_widget_data(data);
        const bool sized = rec::has(data, "size") && data["size"].is_object();
        w->resize(sized ? rec::integer(data["size"], "width", 200) : 200,
                  sized ? rec::integer(data["size"], "height", 150) : 150);
        return w;
    };
    // The menu's note keeps the size its layout gives it until it saves itself.
    t.from_menu = [](Record& data, MainApp* app) -> QWidget* {
        return build_postit(data, app, false);
    };
    return t;
}

} // namespace

// The program's widget types register here as they are built.
void register_builtin_widget_types() {
    WidgetFactory::register_type(postit_type());
}
