#include "menu/floating_menu.h"

#include "app/main_app.h"
#include "widgets/base/base_widget.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>

const QStringList& FloatingMenu::menu_colors() {
    static const QStringList colors = {QStringLiteral("#FFD966"), QStringLiteral("#B6D7A8"),
                                       QStringLiteral("#A2C4C9"), QStringLiteral("#F4B183"),
                                       QStringLiteral("#EAD1DC")};
    return colors;
}

FloatingMenu::FloatingMenu(MainApp* app, const QString& templates_file)
    : QWidget(nullptr), current_color(QStringLiteral("#FFD966")), main_app(app) {
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    store_ = std::make_unique<TemplateStore>(
        templates_file.isEmpty() ? TemplateStore::default_templates_file() : templates_file);
    store_->load_templates();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 6, 16, 6);
    template_label_ = new QLabel(this);
    template_label_->setStyleSheet(QStringLiteral("color: #1f2937; font-weight: bold;"));
    layout->addWidget(template_label_);
    resize(320, 40);
    _apply_template_settings(store_->current_template);
    refresh_template_ui();
}

FloatingMenu::~FloatingMenu() = default;

void FloatingMenu::_apply_template_settings(const QString& template_id) {
    const std::string id = rec::s(template_id);
    QString color = QStringLiteral("#FFD966");
    if (store_->templates_data.contains(id))
        color = rec::str(store_->templates_data[id], "color", color);
    if (menu_colors().contains(color, Qt::CaseInsensitive)) {
        current_color = QColor(color);
        update();
    }
}

void FloatingMenu::refresh_template_ui() {
    template_label_->setText(store_->current_template_name);
}

void FloatingMenu::set_template(const QString& template_id) {
    if (template_id == store_->current_template)
        return;
    const std::string id = rec::s(template_id);
    if (!store_->templates_data.contains(id))
        return;
    on_template_changed(template_id, rec::str(store_->templates_data[id], "name"));
}

void FloatingMenu::on_template_changed(const QString& template_id, const QString& template_name) {
    if (template_id == store_->current_template)
        return;
    const QString old_id = store_->current_template;
    store_->current_template = template_id;
    store_->current_template_name = template_name;
    QTimer::singleShot(100, this, &FloatingMenu::refresh_template_ui);
    refresh_template_ui();

    Record& data = store_->templates_data;
    const std::string old_key = rec::s(old_id);
    if (main_app && data.contains(old_key) && data[old_key].is_object()) {
        Record& old_tmpl = data[old_key];
        if (!rec::has(old_tmpl, "widgets") || !old_tmpl["widgets"].is_array())
            old_tmpl["widgets"] = Record::array();
        Record& list = old_tmpl["widgets"];
        int handled = 0;
        for (const QString& wid : main_app->widgets.ids()) {
            auto* base = qobject_cast<BaseWidget*>(main_app->widgets.value(wid));
            if (!base)
                continue;
            Record record = base->get_widget_data();
            bool replaced = false;
            for (auto& r : list)
                if (r.is_object() && rec::str(r, "id") == wid) {
                    r = record;
                    replaced = true;
                    break;
                }
            if (!replaced)
                list.push_back(std::move(record));
            ++handled;
        }
        if (handled > 0)
            store_->save_templates();
    }
    if (main_app)
        main_app->clear_screen();
    _apply_template_settings(template_id);
    if (main_app)
        main_app->on_template_changed(template_id, template_name, old_id);
}

void FloatingMenu::apply_menu_position(const std::optional<QString>& position,
                                       const std::optional<QRect>& geometry) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    Q_UNUSED(position);
    move(area.x() + (area.width() - width()) / 2, area.y());
    if (geometry)
        setGeometry(*geometry);
}

void FloatingMenu::ensure_topmost() {
    show();
    raise();
}

void FloatingMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(current_color);
    p.drawRoundedRect(rect(), 12, 12);
}
