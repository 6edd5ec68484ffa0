/*
 * Registers two widget types with the factory, each with one builder for stored records and one
 * for the menu. Both builders run the same template, which turns a record into a placed and shown
 * widget; a flag decides whether the record is also applied as saved data.
 */
#include "test_widget.h"

#include "app/main_app.h"

namespace {

template <typename W> QWidget* build_test_widget(Record& data, MainApp* app, bool restore) {
    WidgetInit init;
    init.title = rec::str(data, "title", QStringLiteral("🧪 Test"));
    init.color = rec::str(data, "color");
    init.main_app = app;
    if (restore)
        init.initial_data = data;
    auto* w = new W(init);
    w->widget_id = rec::id_of(data);
    if (rec::has(data, "position"))
        w->move(rec::integer(data["position"], "x", 0), rec::integer(data["position"], "y", 0));
    // Position and size are optional, and so are their parts: a size holding only a width of 320
    // gives 320 by 150, while no size at all leaves the widget's own.
    if (rec::has(data, "size"))
        w->resize(rec::integer(data["size"], "width", 200),
                  rec::integer(data["size"], "height", 150));
    w->ensure_topmost();
    w->show();
    // Applied last, so whatever it restores overrides the steps above.
    if (restore)
        w->set_widget_data(data);
    return w;
}

} // namespace

void register_test_widget_types() {
    WidgetType plain;
    plain.type = QStringLiteral("testwidget");
    plain.aliases = {QStringLiteral("testwidgetalias")};
    plain.class_name = QStringLiteral("TestWidget");
    plain.default_color = QStringLiteral("#dbeafe");
    plain.from_record = [](Record& d, MainApp* a) {
        return build_test_widget<TestWidget>(d, a, true);
    };
    plain.from_menu = [](Record& d, MainApp* a) {
        return build_test_widget<TestWidget>(d, a, false);
    };
    WidgetFactory::register_type(plain);

    WidgetType tool;
    tool.type = QStringLiteral("testtool");
    tool.class_name = QStringLiteral("TestToolWidget");
    tool.tool = true;
    // The plain type leaves this and the tool flag at their defaults, so the pair covers both
    // kinds.
    tool.one_per_template = true;
    tool.label = QStringLiteral("Test Tool");
    tool.default_color = QStringLiteral("#ffffff");
    tool.from_record = [](Record& d, MainApp* a) {
        return build_test_widget<TestToolWidget>(d, a, true);
    };
    tool.from_menu = [](Record& d, MainApp* a) {
        return build_test_widget<TestToolWidget>(d, a, false);
    };
    WidgetFactory::register_type(tool);
}
