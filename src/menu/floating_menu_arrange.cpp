// Lining the visible widgets up along a screen edge, and their glide there.
#include "foundation/console.h"
#include "menu/arrangement.h"
#include "menu/floating_menu.h"
#include "menu/menu_host.h"
#include "widgets/base/base_widget.h"
#include "widgets/base/widget_registry.h"

#include <QGuiApplication>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>

using arrangement::Edge;

namespace {

// Gathers the widgets on screen, works out a place for each along one edge and moves them there in
// a single animation. The four edge methods lead to arrange_along, which stops older glides, has
// the targets computed and lets _animate_widget_move fill one group before starting it. When a
// group ends, finish_glide saves the new positions, provided the template is still the one the
// group was started for. glide_ points to the arrangement's group while it is set up or running,
// and that state decides whether a moved widget joins it or gets its own group.
constexpr int GLIDE_MS = 400;
const char* const GLIDE_NAME = "widget_glide";

// The QPointer turns null if a window is destroyed while earlier ones in the list are being saved.
struct Glided {
    QPointer<QWidget> window;
    QString widget_id;
};

// The record type of a live widget, as its template holds it.
QString stored_type(const Record& templates, const QString& template_id, const QString& id) {
    const std::string key = rec::s(template_id);
    // Each level is checked before it is indexed. A missing template or widget gives an empty
    // type, which finish_glide does not take for a prompter.
    if (!templates.is_object() || !templates.contains(key))
        return {};
    const Record& tmpl = templates[key];
    if (!tmpl.is_object() || !tmpl.contains("widgets") || !tmpl["widgets"].is_array())
        return {};
    for (const auto& r : tmpl["widgets"])
        if (r.is_object() && rec::matches_id_or_alias(r, id))
            return rec::str(r, "type");
    return {};
}

} // namespace

void FloatingMenu::_sort_widgets_right() {
    arrange_along(Edge::Right);
}
void FloatingMenu::_sort_widgets_left() {
    arrange_along(Edge::Left);
}
void FloatingMenu::_sort_widgets_top() {
    arrange_along(Edge::Top);
}
void FloatingMenu::_sort_widgets_bottom() {
    arrange_along(Edge::Bottom);
}

void FloatingMenu::arrange_along(Edge edge) {
    if (!host_app)
        return;
    // Glides under way stop where they are; this arrangement saves every place it sets.
    for (auto* running : findChildren<QParallelAnimationGroup*>(QLatin1String(GLIDE_NAME),
                                                                Qt::FindDirectChildrenOnly)) {
        // An animation stopped before its end does not emit finished, so finish_glide does not run
        // for it and no halfway position is saved.
        running->stop();
        running->deleteLater();
    }
    // deleteLater acts only later. Left as it was, the pointer would name a stopped group, which
    // _animate_widget_move takes for one being set up.
    glide_ = nullptr;

    QList<QWidget*> visible;
    for (QWidget* w : host_app->widget_registry().windows())
        if (w->isVisible())
            visible << w;
    if (visible.isEmpty())
        return;

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    std::vector<QRect> geometries;
    geometries.reserve(visible.size());
    // Same order as visible, because targets[i] is later applied to visible[i].
    for (QWidget* w : visible)
        geometries.emplace_back(w->pos(), w->size());
    const arrangement::MenuBand band{position, orientation == Qt::Horizontal, size()};
    const std::vector<QPoint> targets = arrangement::arrange(edge, geometries, area.size(), band);

    // The group stays stopped until every widget has joined it; starting it earlier would give the
    // remaining widgets groups of their own.
    glide_ = new QParallelAnimationGroup(this);
    glide_->setObjectName(QLatin1String(GLIDE_NAME));
    glide_->setProperty("glide_template", store_->current_template);
    for (qsizetype i = 0; i < visible.size(); ++i)
        _animate_widget_move(visible[i], targets[size_t(i)].x(), targets[size_t(i)].y());
    glide_->start();
}

void FloatingMenu::_animate_widget_move(QWidget* widget, int x, int y) {
    if (!widget)
        return;
    // Outside an arrangement being set up, the widget glides on its own.
    const bool own = !glide_ || glide_->state() != QAbstractAnimation::Stopped;
    QParallelAnimationGroup* glide = glide_;
    if (own) {
        glide = new QParallelAnimationGroup(this);
        glide->setObjectName(QLatin1String(GLIDE_NAME));
        glide->setProperty("glide_template", store_->current_template);
    }
    auto* move = new QPropertyAnimation(widget, "pos");
    move->setDuration(GLIDE_MS);
    move->setStartValue(widget->pos());
    move->setEndValue(QPoint(x, y));
    move->setEasingCurve(QEasingCurve::OutCubic);
    // The id is noted now, so that finish_glide can tell whether the registry still has this
    // window under it.
    const QString id = host_app ? host_app->widget_registry().id_of(widget) : QString();
    move->setProperty("glided_id", id);
    // The group takes ownership of the animation and deletes it along with itself.
    glide->addAnimation(move);
    // Connected with the first animation only; five widgets would otherwise save everything five
    // times.
    if (glide->animationCount() == 1)
        connect(glide, &QAbstractAnimation::finished, this, [this, glide] { finish_glide(glide); });
    if (own)
        glide->start();
}

void FloatingMenu::finish_glide(QParallelAnimationGroup* glide) {
    // Deletion waits for the event loop, so the group can still be read below.
    glide->deleteLater();
    // A widget's own group must not clear the pointer to a running arrangement.
    if (glide == glide_)
        glide_ = nullptr;
    std::vector<Glided> moved;
    for (int i = 0; i < glide->animationCount(); ++i)
        if (auto* move = qobject_cast<QPropertyAnimation*>(glide->animationAt(i)))
            moved.push_back({qobject_cast<QWidget*>(move->targetObject()),
                             move->property("glided_id").toString()});
    if (!host_app)
        return;
    // Widgets of a template left meanwhile are no longer the current template's: their
    // records there must not be written again.
    if (glide->property("glide_template").toString() != store_->current_template) {
        console(QStringLiteral("⚠️ Template cambiado durante la alineación: posiciones no "
                               "guardadas"));
        return;
    }
    WidgetRegistry& registry = host_app->widget_registry();
    // Every record first, then the file once.
    store_->hold_saves();
    for (const Glided& g : moved) {
        // Skips windows destroyed or closing, those that had no id, and ids that by now belong to
        // another window.
        if (!g.window || g.widget_id.isEmpty() || registry.value(g.widget_id) != g.window ||
            g.window->property("quorvel_closing").toBool())
            continue;
        // The teleprompter keeps no position of its own.
        if (stored_type(store_->templates_data, store_->current_template, g.widget_id) ==
            QLatin1String("prompter"))
            continue;
        if (auto* base = qobject_cast<BaseWidget*>(g.window.data()))
            base->force_save_position();
    }
    store_->release_saves();
}

// Null when no arrangement is under way; a widget gliding in its own group does not show here.
QParallelAnimationGroup* FloatingMenu::running_glide() const {
    return glide_.data();
}
