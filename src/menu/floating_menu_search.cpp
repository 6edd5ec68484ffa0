// The search window's entry, and taking the user to the widget found.
#include "foundation/console.h"
#include "menu/floating_menu.h"
#include "menu/menu_host.h"
#include "menu/search_dialog.h"
#include "widgets/base/widget_registry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

namespace {

const char* const SHAKE_NAME = "focus_shake";
const char* const BLINK_NAME = "focus_blink";
// While a blink runs, the opacity the widget returns to (and saves).
const char* const RESTING_OPACITY = "quorvel_resting_opacity";

} // namespace

void FloatingMenu::show_search_dialog() {
    if (!host_app)
        return;
    SearchDialog dialog(*store_, this);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect full = screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
    dialog.move((full.width() - SearchDialog::WIDTH) / 2,
                (full.height() - SearchDialog::HEIGHT) / 2);
    if (dialog.exec() != QDialog::Accepted || !dialog.selected_result())
        return;
    const auto [template_id, widget_id] = *dialog.selected_result();
    open_search_result(template_id, widget_id);
}

void FloatingMenu::open_search_result(const QString& template_id, const QString& widget_id) {
    if (template_id == store_->current_template) {
        _focus_widget(widget_id);
        return;
    }
    set_template(template_id);
    QCoreApplication::processEvents();
    // The new template's widgets settle on screen first.
    QTimer::singleShot(100, this, [this, widget_id] { _focus_widget(widget_id); });
}

void FloatingMenu::_focus_widget(const QString& widget_id) {
    QWidget* widget = host_app ? host_app->widget_registry().value(widget_id) : nullptr;
    // A widget of the registry that is not on screen (hidden, or a record never loaded) is
    // not brought up either.
    if (!widget || !widget->isVisible()) {
        console(QStringLiteral("⚠️ Widget ") + widget_id +
                QStringLiteral(" no encontrado en memoria activa"));
        return;
    }
    // The previous focus's animations end first; a blink cut short leaves the widget's own
    // opacity.
    const QVariant resting = widget->property(RESTING_OPACITY);
    const qreal opacity = resting.isValid() ? resting.toDouble() : widget->windowOpacity();
    for (auto* old :
         widget->findChildren<QPropertyAnimation*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (old->objectName() != QLatin1String(SHAKE_NAME) &&
            old->objectName() != QLatin1String(BLINK_NAME))
            continue;
        old->stop();
        if (old->objectName() == QLatin1String(SHAKE_NAME))
            widget->move(old->endValue().toPoint()); // where the shake would have ended
        delete old;
    }
    widget->setWindowOpacity(opacity);

    widget->showNormal();
    widget->raise();
    widget->activateWindow();
    widget->setFocus();

    const QPoint p = widget->pos();
    auto* shake = new QPropertyAnimation(widget, "pos", widget);
    shake->setObjectName(QLatin1String(SHAKE_NAME));
    shake->setDuration(800);
    shake->setEasingCurve(QEasingCurve::OutElastic);
    shake->setKeyValueAt(0, p);
    shake->setKeyValueAt(0.1, p + QPoint(15, 0));
    shake->setKeyValueAt(0.2, p - QPoint(15, 0));
    shake->setKeyValueAt(0.3, p + QPoint(15, 0));
    shake->setKeyValueAt(0.4, p - QPoint(15, 0));
    shake->setKeyValueAt(0.5, p + QPoint(10, 0));
    shake->setKeyValueAt(0.6, p - QPoint(10, 0));
    shake->setKeyValueAt(1, p);

    // The blink dims to 30 % of the widget's own opacity and ends at it.
    auto* blink = new QPropertyAnimation(widget, "windowOpacity", widget);
    blink->setObjectName(QLatin1String(BLINK_NAME));
    blink->setDuration(1200);
    blink->setEasingCurve(QEasingCurve::Linear);
    const qreal low = 0.3 * opacity;
    blink->setKeyValueAt(0, opacity);
    blink->setKeyValueAt(0.2, low);
    blink->setKeyValueAt(0.4, opacity);
    blink->setKeyValueAt(0.6, low);
    blink->setKeyValueAt(0.8, opacity);
    blink->setKeyValueAt(1, opacity);
    widget->setProperty(RESTING_OPACITY, opacity);
    QPointer<QWidget> target = widget;
    connect(blink, &QAbstractAnimation::finished, widget, [target, opacity] {
        if (!target)
            return;
        target->setWindowOpacity(opacity);
        target->setProperty(RESTING_OPACITY, QVariant());
    });

    shake->start();
    blink->start();
}
