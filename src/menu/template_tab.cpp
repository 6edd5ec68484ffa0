/*
 * Draws the strip that names the current template and turns presses on it into template changes.
 * The arrows and the pop-up list both end in set_template, which updates the label, tells the
 * floating menu and starts a short timer that brings the delete button in line with the new
 * template. The tab holds no template data of its own: the list comes from the menu's store and
 * the current id from the menu, read anew when needed. The corner style set from outside decides
 * both the painted shape and the side on which the list opens.
 */
#include "menu/template_tab.h"

#include "foundation/clock.h"
#include "menu/floating_menu.h"
#include "widgets/base/elided_label.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace {

// A plain QLabel ignores mouse presses, so a press on an arrow travels up to the tab, whose
// mousePressEvent compares it with the arrow's geometry. The 12 by 12 size is therefore also the
// clickable area.
QLabel* make_arrow(const QString& text, QWidget* parent) {
    auto* arrow = new QLabel(text, parent);
    arrow->setFixedSize(12, 12);
    arrow->setAlignment(Qt::AlignCenter);
    arrow->setStyleSheet(
        QStringLiteral("color: #333333; font-size: 10px; background: transparent;"));
    return arrow;
}

} // namespace

// The menu pointer is used without a check throughout, so it must not be null. It is also the Qt
// parent, and the child widgets and the timer are parented to the tab, so none of them is deleted
// by hand.
TemplateTab::TemplateTab(FloatingMenu* menu) : QWidget(menu), menu_(menu) {
    setFixedHeight(28);
    setMinimumWidth(140);
    setMaximumWidth(200);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(6);

    left_arrow_ = make_arrow(QStringLiteral("◀"), this);
    // Names come from files the user imports: never read as markup. A name longer than the
    // tab (124 px when docked at a side) ends in an ellipsis instead of being cut off.
    name_label_ = new ElidedLabel(QStringLiteral("Default"), this);
    name_label_->setAlignment(Qt::AlignCenter);
    // Lets a press on the name reach the tab itself, which opens the template list.
    name_label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    name_label_->setStyleSheet(QStringLiteral(
        "color: #333333; font-size: 12px; font-weight: 600; background: transparent;"));

    delete_button_ = new QPushButton(QStringLiteral("✕"), this);
    delete_button_->setFixedSize(16, 16);
    delete_button_->setToolTip(QStringLiteral("Delete current template"));
    delete_button_->setStyleSheet(QStringLiteral(
        "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ef4444, "
        "stop:1 #dc2626); color: white; border: 2px solid #dc2626; border-radius: 5px; "
        "font-weight: 900; font-size: 12px; padding: 0px; margin: 0px; }"
        "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #dc2626, "
        "stop:1 #b91c1c); border: 1px solid rgba(0, 0, 0, 0.2); }"
        "QPushButton:pressed { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
        "stop:0 #b91c1c, stop:1 #991b1b); border: 1px solid rgba(0, 0, 0, 0.1); }"));
    delete_button_->hide();
    // A push button accepts mouse presses, so the tab's own mousePressEvent would not get them;
    // the filter catches them first. The button starts hidden until update_close_button_visibility
    // has looked at the current template.
    delete_button_->installEventFilter(this);

    right_arrow_ = make_arrow(QStringLiteral("▶"), this);

    layout->addWidget(left_arrow_);
    // The stretch gives the name whatever width is left. In a tab 140 px wide that is 88 px (140
    // less 16 of margins, 24 of arrows and 12 of gaps); once the delete button shows, it and its
    // gap take 22 more and leave 66.
    layout->addWidget(name_label_, 1);
    layout->addWidget(delete_button_);
    layout->addWidget(right_arrow_);

    close_button_timer_ = new QTimer(this);
    // Starting a running single-shot timer restarts it, so quick steps through the templates end
    // in one refresh, 50 ms after the last.
    close_button_timer_->setSingleShot(true);
    close_button_timer_->setInterval(50);
    connect(close_button_timer_, &QTimer::timeout, this,
            &TemplateTab::update_close_button_visibility);
}

void TemplateTab::set_corner_style(const QString& style) {
    corner_style_ = style;
    update();
}

// Goes by the id "basic", not by the shown name, so the name has no say in whether the button
// appears.
void TemplateTab::update_close_button_visibility() {
    const bool deletable = menu_->get_current_template().first != QLatin1String("basic");
    delete_button_->setVisible(deletable);
    delete_button_->setEnabled(deletable);
}

// With a height of 28 the rectangle is 40 high. For "top" it spans 0 to 40, and the lower round
// corners, from 28 on, are clipped away; otherwise it starts at -12 and the upper ones are lost.
// The extra 12 must not be less than the radius, or a trace of the hidden corners would show.
void TemplateTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(menu_->current_color);
    // Half the rounded rectangle lies outside, so only one pair of corners is round.
    if (corner_style_ == QLatin1String("top"))
        p.drawRoundedRect(QRect(0, 0, width(), height() + 12), 12, 12);
    else
        p.drawRoundedRect(QRect(0, -12, width(), height() + 12), 12, 12);
}

void TemplateTab::enterEvent(QEnterEvent* event) {
    setCursor(Qt::PointingHandCursor);
    QWidget::enterEvent(event);
}

void TemplateTab::leaveEvent(QEvent* event) {
    unsetCursor();
    QWidget::leaveEvent(event);
}

bool TemplateTab::eventFilter(QObject* watched, QEvent* event) {
    // The delete button acts on the press, like the rest of the tab.
    if (watched == delete_button_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        delete_button_->isVisible()) {
        delete_current_template();
        // Swallowing the press keeps the button from starting a click of its own.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TemplateTab::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        // Child geometries are in the tab's coordinates, as is pos. The visibility test is needed
        // because a hidden button still has a geometry, which could cover another part of the tab.
        if (delete_button_->isVisible() && delete_button_->geometry().contains(pos))
            delete_current_template();
        else if (left_arrow_->geometry().contains(pos))
            navigate_templates(-1);
        else if (right_arrow_->geometry().contains(pos))
            navigate_templates(+1);
        else
            show_template_menu();
    }
    // Handed on: the floating menu starts its drag from here.
    QWidget::mousePressEvent(event);
}

void TemplateTab::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    FloatingMenu::style_menu(menu, menu_->current_color, false, 12);
    connect(menu->addAction(QStringLiteral("✏️ Rename Template")), &QAction::triggered, this,
            &TemplateTab::rename_current_template);
    connect(menu->addAction(QStringLiteral("🐑 Clone Template")), &QAction::triggered, this,
            &TemplateTab::clone_current_template);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("🧹 Clean Template")), &QAction::triggered, this,
            &TemplateTab::clean_current_template);
    // popup() returns at once and the menu deletes itself on closing; the QPointer then turns null
    // by itself.
    context_menu_ = menu;
    menu->popup(event->globalPos());
    event->accept();
}

void TemplateTab::navigate_templates(int direction) {
    QStringList ids;
    for (const auto& [id, tmpl] : menu_->store().templates_data.items())
        ids << rec::q(id);
    if (ids.isEmpty())
        return;
    // indexOf gives -1 for an id that is not in the store; the step then counts from the first
    // template.
    const int index =
        std::max(0, static_cast<int>(ids.indexOf(menu_->get_current_template().first)));
    const int n = static_cast<int>(ids.size());
    // Wraps at both ends. In C++ the remainder of a negative number is negative, hence the added
    // n: with 3 templates, going back from index 0 gives (-1 + 3) % 3 = 2, the last one.
    set_template(ids[((index + direction) % n + n) % n]);
}

// A trailing "Z" is read as UTC and the day is printed in UTC too: "2025-03-07T23:30:00.000Z"
// gives Mar 07 even where the local date is already Mar 08. The English locale keeps month names
// the same on every system.
QString TemplateTab::template_tool_tip(const QString& created, int widget_count) {
    QDateTime when;
    if (created.endsWith(QLatin1Char('Z')))
        when = QDateTime::fromString(created, Qt::ISODateWithMs);
    else
        when = parse_iso_local(created);
    if (!when.isValid())
        return {};
    return QStringLiteral("Created: ") +
           QLocale(QLocale::English).toString(when.date(), QStringLiteral("MMM dd, yyyy")) +
           QStringLiteral("\nWidgets: ") + QString::number(widget_count);
}

void TemplateTab::show_template_menu() {
    if (template_menu_)
        template_menu_->close();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // QMenu does not show the tool tips of its actions unless told to.
    menu->setToolTipsVisible(true);
    FloatingMenu::style_menu(menu, menu_->current_color, false, 12);
    menu->setFixedWidth(width());
    connect(menu->addAction(QStringLiteral("➕ New Template")), &QAction::triggered, menu_,
            &FloatingMenu::_create_new_template);
    menu->addSeparator();
    const QString current = menu_->get_current_template().first;
    for (const auto& [id, tmpl] : menu_->store().templates_data.items()) {
        const QString template_id = rec::q(id);
        // "&" would otherwise mark a shortcut and vanish from the name.
        const QString name = rec::str(tmpl, "name").replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action =
            menu->addAction(template_id == current ? QStringLiteral("✓ ") + name : name);
        // A template whose "widgets" is missing or not an array counts as having none.
        const int count = rec::has(tmpl, "widgets") && tmpl["widgets"].is_array()
                              ? static_cast<int>(tmpl["widgets"].size())
                              : 0;
        const QString tip = template_tool_tip(rec::str(tmpl, "created"), count);
        if (!tip.isEmpty())
            action->setToolTip(tip);
        // The id is captured by value because the menu stays open after this function has
        // returned. set_template looks it up again, so an id gone from the store by then selects
        // nothing.
        connect(action, &QAction::triggered, this,
                [this, template_id] { set_template(template_id); });
    }
    template_menu_ = menu;
    // Docked at the bottom, the tab sits on the bar: the list opens upwards, off the bar.
    if (corner_style_ == QLatin1String("top"))
        menu->popup(mapToGlobal(rect().topLeft()) - QPoint(0, menu->sizeHint().height()));
    else
        menu->popup(mapToGlobal(rect().bottomLeft()));
}

// Choosing the current template again does nothing at all. For an unknown id the label and the
// menu stay as they are, though the timer still starts.
void TemplateTab::set_template(const QString& template_id) {
    if (template_id == menu_->get_current_template().first)
        return;
    const std::string id = rec::s(template_id);
    // The test must come before operator[], which is not meant for looking up a key that may be
    // absent.
    if (menu_->store().templates_data.contains(id)) {
        const QString name = rec::str(menu_->store().templates_data[id], "name");
        name_label_->setText(name);
        menu_->on_template_changed(template_id, name);
    }
    // The button is refreshed after the menu was told, since the refresh asks the menu for the
    // current id.
    close_button_timer_->start();
}

void TemplateTab::delete_current_template() {
    menu_->delete_current_template();
}
