// The bar's menus: building, styling, and what their entries do.
#include "menu/floating_menu.h"

#include "foundation/config_manager.h"
#include "foundation/console.h"
#include "foundation/service_settings.h"
#include "menu/menu_host.h"
#include "menu/template_tab.h"
#include "platform/autostart.h"
#include "platform/desktop.h"
#include "platform/rounded_popup.h"
#include "widgets/base/widget_registry.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

// Builds the bar's menus, derives their look from one colour and carries out their entries.
// build_menus fills one MenuSet at a time, and its entries call this class or, for new widgets,
// the host's create methods. Menus that depend on changing state are brought up to date as they
// open: the template list, the reopen entry and the login tick. The help and update entries open
// web pages through page_url, which joins the service's base address, a path and the session's
// query.
QString FloatingMenu::menu_style_sheet(const QColor& color, int item_font_px) {
    const QString border = color.darker(140).name();
    return QStringLiteral("QMenu { background-color: %1; border: 1px solid %2; "
                          "border-radius: 8px; padding: 6px; margin: 0px; }"
                          "QMenu::item { padding: 8px 12px; border-radius: 4px; color: #333333; "
                          "font-weight: 500; font-size: %4px; margin: 2px 0px; }"
                          "QMenu::item:selected { background-color: %3; color: #333333; }"
                          "QMenu::separator { height: 1px; background: %2; margin: 4px 8px; }")
        .arg(color.name(), border, color.lighter(120).name())
        .arg(item_font_px);
}

void FloatingMenu::style_menu(QMenu* menu, const QColor& color, bool fixed_width,
                              int item_font_px) {
    // Without a fixed width the menu goes on sizing itself to its entries.
    if (fixed_width)
        menu->setFixedWidth(195);
    menu->setStyleSheet(menu_style_sheet(color, item_font_px));
    make_rounded_popup(menu);
}

void FloatingMenu::build_menus(MenuSet& set) {
    // The parent owns the menu: the four top menus belong to the bar, and each submenu to the menu
    // it opens from.
    auto new_menu = [this](QWidget* parent) {
        auto* menu = new QMenu(parent);
        style_menu(menu, current_color);
        return menu;
    };
    // The menu is also the context of the connection, so the action is dropped when the menu is
    // destroyed.
    auto add = [](QMenu* menu, const QString& text, auto&& action) {
        QObject::connect(menu->addAction(text), &QAction::triggered, menu, action);
    };
    // host_app is read when the entry is chosen, not when the menu is built, so the host may be
    // set later. Until then the entry does nothing.
    auto app_call = [this](QWidget* (MenuHost::*create)()) {
        return [this, create] {
            if (host_app)
                (host_app->*create)();
        };
    };

    set.file = new_menu(this);
    add(set.file, QStringLiteral("🔍 Search..."), [this] { show_search_dialog(); });
    set.file->addSeparator();
    add(set.file, QStringLiteral("Import..."), [this] { _import_data(); });
    set.file->addSeparator();
    add(set.file, QStringLiteral("👥 Contacts..."), [this] { _show_contacts(); });
    set.file->addSeparator();
    add(set.file, QStringLiteral("Save"), [this] { _save(); });
    add(set.file, QStringLiteral("Save As..."), [this] { _save_as(); });
    set.file->addSeparator();
    // The desktop's keys for these two also work while the bar has the focus; both menu sets
    // have the entries, the bar takes the keys once.
    auto take_keys = [this](QAction* action) {
        // Two actions with the same keys on one widget are ambiguous to Qt, which then triggers
        // neither. The set built first therefore supplies the bar's actions, and the second set's
        // are turned away here.
        for (QAction* held : actions())
            if (held->shortcut() == action->shortcut())
                return;
        addAction(action);
    };
    QAction* reopen = set.file->addAction(QStringLiteral("Reopen Closed Widget"));
    reopen->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+T")));
    connect(reopen, &QAction::triggered, this, [this] {
        if (host_app)
            host_app->reopen_closed_widget();
    });
    QMenu* file = set.file;
    // The entry is greyed out while the menu is open and there is nothing to reopen.
    connect(file, &QMenu::aboutToShow, reopen,
            [this, reopen] { reopen->setEnabled(host_app && host_app->has_closed_widgets()); });
    // A disabled action ignores its shortcut. Without this, Ctrl+Shift+T would stay dead after the
    // menu was once opened with nothing closed, even if a widget were closed later.
    connect(file, &QMenu::aboutToHide, reopen, [reopen] { reopen->setEnabled(true); });
    take_keys(reopen);
    set.file->addSeparator();
    QAction* exit = set.file->addAction(QStringLiteral("Exit"));
    exit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(exit, &QAction::triggered, this, [this] { _exit_application(); });
    take_keys(exit);

    set.toolbox = new_menu(this);
    add(set.toolbox, QStringLiteral("📝 Post It"), app_call(&MenuHost::create_postit));
    add(set.toolbox, QStringLiteral("✅ To Do List"), app_call(&MenuHost::create_todo));
    add(set.toolbox, QStringLiteral("⏰ Reminder"), app_call(&MenuHost::create_reminder));
    add(set.toolbox, QStringLiteral("📅 Agenda"), app_call(&MenuHost::create_calendar));
    add(set.toolbox, QStringLiteral("📺 Prompter"), app_call(&MenuHost::create_prompter));
    add(set.toolbox, QStringLiteral("🤖 AI Chat"), app_call(&MenuHost::create_chat_ai));
    add(set.toolbox, QStringLiteral("🌐 Translator"), app_call(&MenuHost::create_translator));
    set.toolbox->addSeparator();
    set.games = new_menu(set.toolbox);
    set.games->setTitle(QStringLiteral("🎮 Games"));
    add(set.games, QStringLiteral("❌⭕ Tic Tac Toe"), app_call(&MenuHost::create_tictactoe));
    add(set.games, QStringLiteral("🧠 Memory Match"), app_call(&MenuHost::create_memory));
    set.toolbox->addMenu(set.games);

    set.template_menu = new_menu(this);
    set.position = new_menu(set.template_menu);
    set.position->setTitle(QStringLiteral("Menu Position"));
    for (const char* choice : {"Center", "Top", "Bottom", "Left", "Right"}) {
        const QString text = QString::fromLatin1(choice);
        // text is captured by value because the loop variable is gone by the time the entry is
        // chosen. "Top" reaches set_menu_position as "top".
        add(set.position, text, [this, text] { set_menu_position(text.toLower(), true); });
    }
    set.template_menu->addMenu(set.position);
    set.template_menu->addSeparator();
    set.templates = new_menu(set.template_menu);
    set.templates->setTitle(QStringLiteral("📋 Templates"));
    // This entry and the separator after it are the two that rebuild_templates_submenu leaves in
    // place. A further fixed entry here needs its starting index raised as well.
    add(set.templates, QStringLiteral("➕ New Template"), [this] { _create_new_template(); });
    set.templates->addSeparator();
    QMenu* templates = set.templates;
    // Filled on each opening, so that templates added, renamed or removed need not be reported to
    // the menu.
    connect(templates, &QMenu::aboutToShow, this,
            [this, templates] { rebuild_templates_submenu(templates); });
    set.template_menu->addMenu(set.templates);
    set.template_menu->addSeparator();
    set.align = new_menu(set.template_menu);
    set.align->setTitle(QStringLiteral("📐 Align Widgets"));
    add(set.align, QStringLiteral("➡️ Right"), [this] { _sort_widgets_right(); });
    add(set.align, QStringLiteral("⬅️ Left"), [this] { _sort_widgets_left(); });
    add(set.align, QStringLiteral("⬆️ Above"), [this] { _sort_widgets_top(); });
    add(set.align, QStringLiteral("⬇️ Below"), [this] { _sort_widgets_bottom(); });
    set.template_menu->addMenu(set.align);
    set.template_menu->addSeparator();
    set.manage = new_menu(set.template_menu);
    set.manage->setTitle(QStringLiteral("🛠️ Manage"));
    add(set.manage, QStringLiteral("🔄 Reset Templates"), [this] { _reset_templates(); });
    add(set.manage, QStringLiteral("💾 Backup"), [this] { _backup_templates(); });
    add(set.manage, QStringLiteral("📥 Restore"), [this] { _restore_templates(); });
    set.template_menu->addMenu(set.manage);

    set.help = new_menu(this);
    add(set.help, QStringLiteral("❓ Help"), [this] { _open_help_page(); });
    add(set.help, QStringLiteral("🔄 Check Updates"), [this] { _open_check_updates(); });
    // Whether the desktop starts this profile at login; the entry file is the setting.
    QAction* autostart = set.help->addAction(QStringLiteral("🚀 Start at Login"));
    autostart->setCheckable(true);
    QMenu* help = set.help;
    // Read again on each opening, since the entry file can change outside this menu and each menu
    // set has its own tick.
    connect(help, &QMenu::aboutToShow, autostart, [autostart] {
        autostart->setChecked(Autostart(ConfigManager::instance().get_organization()).is_enabled());
    });
    // triggered comes only from the user's choice, not from setChecked, so neither refreshing the
    // tick above nor putting it back below writes the entry.
    connect(autostart, &QAction::triggered, this, [autostart](bool on) {
        Autostart entry(ConfigManager::instance().get_organization());
        // Qt has already flipped the tick by now; if the change failed, it goes back to what the
        // entry file says.
        if (!entry.set_enabled(on))
            autostart->setChecked(entry.is_enabled());
    });
    set.help->addSeparator();
    add(set.help, QStringLiteral("ℹ️ About"), [this] { _about(); });

    // popup(), not the button's own menu, which would spin a nested event loop.
    const std::pair<QPushButton*, QMenu*> pairs[] = {{set.file_button, set.file},
                                                     {set.toolbox_button, set.toolbox},
                                                     {set.template_button, set.template_menu},
                                                     {set.help_button, set.help}};
    for (const auto& [button, menu] : pairs) {
        // Plain pointers are made for the lambda, as C++17 does not let it capture structured
        // bindings.
        QPushButton* b = button;
        QMenu* m = menu;
        connect(b, &QPushButton::clicked, this, [b, m] {
            // Below the button, or above it when the menu would not fit (docked at the bottom).
            QPoint at = b->mapToGlobal(QPoint(0, b->height()));
            // The size hint is used because a menu that has not been shown yet has no settled
            // height.
            const int h = m->sizeHint().height();
            if (QScreen* screen = b->screen()) {
                const QRect area = screen->availableGeometry();
                const QPoint above = b->mapToGlobal(QPoint(0, 0)) - QPoint(0, h);
                // With an area from 0 to 1039, a button at y 1000 that is 40 high and a menu of
                // 200, below would reach 1240, so the menu opens at 800. If it does not fit above
                // either, it stays below.
                if (at.y() + h > area.bottom() && above.y() >= area.top())
                    at = above;
            }
            m->popup(at);
        });
    }
}

void FloatingMenu::rebuild_templates_submenu(QMenu* menu) {
    // A copy of the list, so removing actions does not shift the indexes of the loop.
    const QList<QAction*> actions = menu->actions();
    for (int i = 2; i < actions.size(); ++i) {
        menu->removeAction(actions[i]);
        // removeAction does not delete the action; without this every opening would leave the old
        // entries behind in memory.
        actions[i]->deleteLater();
    }
    for (const auto& [id, tmpl] : store_->templates_data.items()) {
        const QString template_id = rec::q(id);
        // A single ampersand marks a keyboard mnemonic in a menu, so the name "R&D" is passed as
        // "R&&D" to be shown as written.
        QAction* action =
            menu->addAction(QStringLiteral("📄 ") +
                            rec::str(tmpl, "name").replace(QLatin1Char('&'), QStringLiteral("&&")));
        // The entry keeps the id and not the name, so two templates with the same name still open
        // the right one.
        connect(action, &QAction::triggered, this,
                [this, template_id] { template_tab_->set_template(template_id); });
    }
}

// Applies current_color to three menus of both sets; a menu that is still null is passed over.
void FloatingMenu::restyle_menus() {
    // The Help menu and the submenus keep the colour they were built with.
    for (const MenuSet* set : {&horizontal_, &vertical_})
        for (QMenu* menu : {set->file, set->toolbox, set->template_menu})
            if (menu)
                style_menu(menu, current_color);
}

// --- entries ---

QString FloatingMenu::session_query() {
    auto session = get_settings();
    const QString user_id = session->value(QStringLiteral("user_id")).toString();
    const QString email = session->value(QStringLiteral("user_email")).toString();
    // Form encoding: "x y" becomes "x+y", while a real plus sign becomes %2B, so the two cannot be
    // confused.
    auto encode = [](const QString& value) {
        return QString::fromLatin1(QUrl::toPercentEncoding(value, {}, " ").replace("%20", "+"));
    };
    QStringList members;
    if (!user_id.isEmpty())
        members << QStringLiteral("user_id=") + encode(user_id);
    if (!email.isEmpty())
        members << QStringLiteral("email=") + encode(email);
    // With neither value there is no question mark either, and the page address stays bare, as
    // after _logout has cleared the session.
    return members.isEmpty() ? QString() : QStringLiteral("?") + members.join(QLatin1Char('&'));
}

QUrl FloatingMenu::page_url(const QString& path) {
    QString base = ServiceSettings::load().web_url;
    // The paths passed in begin with a slash, so all trailing ones are cut from the base to leave
    // exactly one between them.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The query is already percent-encoded and must not be encoded again. In strict mode a
    // malformed address gives an invalid QUrl instead of being silently mended.
    return QUrl::fromEncoded((base + path + session_query()).toUtf8(), QUrl::StrictMode);
}

void FloatingMenu::_open_help_page() {
    const QUrl url = page_url(QStringLiteral("/help"));
    console(QStringLiteral("🌐 Opening help page: ") + QString::fromUtf8(url.toEncoded()));
    desktop().open_url(url);
}

void FloatingMenu::_open_check_updates() {
    const QUrl url = page_url(QStringLiteral("/check_updates"));
    console(QStringLiteral("🌐 Opening check updates page: ") + QString::fromUtf8(url.toEncoded()));
    desktop().open_url(url);
}

void FloatingMenu::_exit_application() {
    // Pending deferred saves run first, so that quitting loses no edit.
    if (host_app)
        host_app->prepare_shutdown();
    QApplication::quit();
}

void FloatingMenu::_show_contacts() {
    if (!host_app) {
        console(QStringLiteral("⚠️ show_contacts_window not available in parent_app"));
        return;
    }
    host_app->show_contacts_window();
}

// Entries whose features join later.
