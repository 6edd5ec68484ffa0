/*
 * Shows a list of tasks in a widget where they can be added, edited, completed, searched, deleted
 * and merged. The records in items are the data; update_items_display builds list entries that
 * carry an index into items, and place_rows lays a small pool of row widgets over the entries in
 * view. Handlers that change tasks check for read-only access, alter items, rebuild the display
 * and then ask for a deferred save; on_save_callback hands the full record to the host. A task
 * that must be found again later is held as a TaskRef and resolved with find_task, because indexes
 * shift.
 */
#include "widgets/todo/todo_widget.h"

#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/ids.h"
#include "net/contacts_manager.h"
#include "platform/prompts.h"
#include "platform/rounded_popup.h"
#include "widgets/base/merged_text.h"
#include "widgets/base/title_line_edit.h"
#include "widgets/base/widget_host.h"
#include "widgets/base/elided_label.h"
#include "widgets/todo/todo_tasks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHash>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char* const kMenuStyle =
    "QMenu { background-color: white; border: 1px solid #d1d5db; border-radius: 8px; padding: "
    "4px; font-family: 'Segoe UI', system-ui; font-size: 11px; }"
    "QMenu::item { padding: 6px 16px; border-radius: 4px; margin: 2px; }"
    "QMenu::item:selected { background-color: #3b82f6; color: white; }"
    "QMenu::item:disabled { color: #9ca3af; }"
    "QMenu::separator { height: 1px; background: #e5e7eb; margin: 4px 8px; }";

const std::pair<const char*, const char*> kPriorities[] = {
    {"🔴", "High"}, {"🟡", "Medium"}, {"🟢", "Low"}, {"⚪", "None"}};

WidgetInit make_init(const QString& title, const QString& color, WidgetHost* host,
                     const std::optional<Record>& data) {
    WidgetInit init;
    init.title = title;
    init.color = color;
    init.main_app = host;
    init.initial_data = data;
    return init;
}

// Task texts and names come from other users: a tooltip that Qt would read as markup is
// escaped so that it shows exactly what was typed.
QString plain_tooltip(const QString& text) {
    if (!Qt::mightBeRichText(text))
        return text;
    // Escaping comes before the line breaks are replaced; the other way round, the inserted break
    // tags would themselves be escaped and shown as text.
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QStringLiteral("<p style='white-space:pre-wrap'>") + html + QStringLiteral("</p>");
}

// Ids of people may be texts or numbers; the combo box keeps them as variants.
QVariant id_to_variant(const Record& id) {
    // Keeping numbers as numbers lets id_to_record store the same kind of id again: 42 goes
    // through as 42 and not as "42". A null id gives an invalid variant, which has_id rejects;
    // other kinds fall back to their dumped text.
    if (id.is_string())
        return rec::q(id.get<std::string>());
    if (id.is_number_integer())
        return QVariant::fromValue(id.get<qlonglong>());
    if (id.is_number_float())
        return id.get<double>();
    if (id.is_null())
        return {};
    return rec::q(id.dump());
}

Record id_to_record(const QVariant& id) {
    switch (id.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return id.toLongLong();
    case QMetaType::Double:
        return id.toDouble();
    default:
        return rec::s(id.toString());
    }
}

// False for the "Select User" entry, which is added without data, and for an id that is an empty
// text. add_item and the selection loops rely on this to tell real people from placeholders.
bool has_id(const QVariant& id) {
    return id.isValid() && !id.isNull() && !id.toString().isEmpty();
}

QString id_text(const Record& id) {
    if (id.is_string())
        return rec::q(id.get<std::string>());
    return id.is_null() ? QString() : rec::q(id.dump());
}

// The first usable name of a person record, in the order of the given keys.
QString display_name(const std::function<QString(const char*)>& field,
                     std::initializer_list<const char*> named_keys, const QString& fallback) {
    // "Unknown" is passed over for the named keys, so a record with that name and a username shows
    // the username. After that comes the part of the e-mail before "@", and the fallback when
    // nothing is left.
    for (const char* key : named_keys) {
        const QString value = field(key);
        if (!value.isEmpty() && value != QLatin1String("Unknown"))
            return value;
    }
    if (const QString username = field("username"); !username.isEmpty())
        return username;
    if (const QString email = field("email"); !email.isEmpty()) {
        const QString local = email.section(QLatin1Char('@'), 0, 0);
        if (!local.isEmpty())
            return local;
    }
    return fallback;
}

QPixmap warning_icon() {
    const QStringList candidates = {
        QDir::current().filePath(QStringLiteral("img/warning.png")),
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("img/warning.png"))};
    for (const QString& path : candidates) {
        QPixmap pixmap(path);
        if (!pixmap.isNull())
            return pixmap.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return {};
}

// The marks alone: a colour emoji font first, since the default font draws some of them in
// black and white.
QFont mark_font(QFont font) {
    font.setFamilies({QStringLiteral("Noto Color Emoji"), font.family()});
    return font;
}

// A label of one fixed size. Its size hint needs no text measuring, which for colour emoji
// means decoding the glyph's picture again for every row.
class FixedLabel : public QLabel {
public:
    FixedLabel(const QString& text, QSize size, QWidget* parent) : QLabel(parent), size_(size) {
        setTextFormat(Qt::PlainText);
        setFixedSize(size);
        setText(text);
    }
    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return size_; }

private:
    QSize size_;
};

// The priority mark in its round label. Colour emoji are costly to draw (each glyph is a
// picture decoded again), so every mark is drawn once and its picture reused.
class MarkLabel : public FixedLabel {
public:
    MarkLabel(QWidget* parent) : FixedLabel(QString(), QSize(20, 20), parent) {
        setFont(mark_font(font()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 178));
        painter.drawEllipse(rect());
        painter.drawPixmap(0, 0, picture());
    }

private:
    QPixmap picture() const {
        // The cache is shared by the mark labels of every list in the process. The key joins mark
        // and pixel ratio, such as "🔴@1.5", because a 20 by 20 label needs a 30 by 30 picture
        // there; moving to a screen with another ratio adds an entry and does not stretch the old
        // one.
        static QHash<QString, QPixmap> cache;
        const qreal dpr = devicePixelRatioF();
        const QString key = text() + QLatin1Char('@') + QString::number(dpr);
        if (auto it = cache.constFind(key); it != cache.constEnd())
            return *it;
        QPixmap pixmap(size() * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(QPoint(0, 0), size()), Qt::AlignCenter, text());
        painter.end();
        cache.insert(key, pixmap);
        return pixmap;
    }
};

// The list view, telling its owner whenever its rows may have moved.
class TaskList : public QListWidget {
public:
    using QListWidget::QListWidget;
    std::function<void()> geometry_changed;
    void layout_now() { executeDelayedItemsLayout(); }

protected:
    // The base class goes first here and in scrollContentsBy, so that the callback, which reads
    // visualItemRect, sees the new positions.
    void updateGeometries() override {
        QListWidget::updateGeometries();
        if (geometry_changed)
            geometry_changed();
    }
    void scrollContentsBy(int dx, int dy) override {
        QListWidget::scrollContentsBy(dx, dy);
        if (geometry_changed)
            geometry_changed();
    }
};

QDate today() {
    return app_clock().now().date();
}

} // namespace

TodoWidget::TodoWidget(const QString& id, const QString& title,
                       const std::optional<Record>& legacy_items,
                       const std::optional<QPoint>& position, WidgetHost* host,
                       const QString& color, const std::optional<Record>& data)
    : BaseWidget(make_init(title, color, host, data)) {
    widget_id = id.isEmpty() ? new_widget_id() : id;
    show_clone_menu = false;
    show_size_menu = false;
    set_header_always_visible(true);
    set_save_callback([this](BaseWidget* widget) { on_save_callback(widget); });

    // The controls have to exist before tasks are loaded, since update_items_display uses the
    // list, the search line and the progress label.
    setup_content();
    if (position)
        move(*position);
    if (legacy_items) {
        try {
            items = todo::migrate_items(*legacy_items);
        } catch (const std::exception& e) {
            console(QStringLiteral("❌ Error cargando tareas: ") + QString::fromUtf8(e.what()));
        }
        update_items_display();
    }
    if (data)
        set_widget_data(*data);

    ensure_topmost();
    apply_permission();
    show();
    // eventFilter must see keys pressed in the list and double clicks on the title, so the filter
    // is put on the children. This loop reaches those that exist now; row widgets that make_row
    // creates later are not covered by it.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

    focus_input();
    // The focus is asked for again after 200 and 500 ms, so that focus which moves elsewhere while
    // the window opens comes back to the input. With this as context, the timers do nothing once
    // the widget is gone.
    QTimer::singleShot(200, this, &TodoWidget::focus_input);
    QTimer::singleShot(500, this, &TodoWidget::focus_input);
}

// --- the content area ---

void TodoWidget::setup_content() {
    QVBoxLayout* layout = content_layout();
    // Clear of the window's rounded corners, which would cut "+" and "Clear Completed".
    layout->setContentsMargins(8, 0, 8, 8);
    layout->setSpacing(4);
    QWidget* area = content_area();
    QFont area_font = area->font();
    area_font.setPixelSize(12);
    area->setFont(area_font);

    auto* first = new QHBoxLayout;
    assignee_combo_ = new QComboBox(area);
    assignee_combo_->setToolTip(QStringLiteral("Assign to..."));
    first->addWidget(assignee_combo_, 1);

    priority_btn_ = new QPushButton(selected_priority_, area);
    priority_btn_->setFixedSize(28, 28);
    priority_btn_->setToolTip(QStringLiteral("Select Priority"));
    priority_btn_->setFont(mark_font(priority_btn_->font()));
    priority_btn_->setStyleSheet(
        QStringLiteral("QPushButton { background-color: rgba(255,255,255,0.7); border: 1px solid "
                       "rgba(0,0,0,0.1); border-radius: 14px; }"
                       "QPushButton:hover { background-color: white; }"));
    priority_menu_ = new QMenu(this);
    priority_menu_->setStyleSheet(QString::fromLatin1(kMenuStyle));
    make_rounded_popup(priority_menu_);
    for (const auto& [mark, word] : kPriorities) {
        const QString m = QString::fromUtf8(mark);
        connect(priority_menu_->addAction(m + QLatin1Char(' ') + QLatin1String(word)),
                &QAction::triggered, this, [this, m] { set_priority(m); });
    }
    connect(priority_btn_, &QPushButton::clicked, this, [this] {
        priority_menu_->popup(priority_btn_->mapToGlobal(priority_btn_->rect().bottomLeft()));
    });
    first->addWidget(priority_btn_);

    due_date_ = new QDateEdit(today(), area);
    due_date_->setCalendarPopup(true);
    due_date_->setDisplayFormat(QStringLiteral("MM/dd/yy"));
    due_date_->setToolTip(QStringLiteral("Due Date"));
    first->addWidget(due_date_);
    layout->addLayout(first);

    auto* second = new QHBoxLayout;
    task_input_ = new QLineEdit(area);
    task_input_->setPlaceholderText(QStringLiteral("Add items..."));
    connect(task_input_, &QLineEdit::returnPressed, this, &TodoWidget::add_item);
    second->addWidget(task_input_, 1);
    add_btn_ = new QPushButton(QStringLiteral("+"), area);
    add_btn_->setFixedSize(24, 24);
    add_btn_->setCursor(Qt::PointingHandCursor);
    add_btn_->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #3b82f6; color: white; font-weight: bold; border: "
        "none; border-radius: 12px; }"
        "QPushButton:hover { background-color: #2563eb; }"));
    connect(add_btn_, &QPushButton::clicked, this, &TodoWidget::add_item);
    second->addWidget(add_btn_);
    layout->addLayout(second);

    // The object must really be a TaskList, because update_items_display and filter_items cast
    // task_list_ back to one to force the layout. Its callback is what keeps the row widgets on
    // top of their entries after a resize, a scroll or a rebuild.
    auto* list = new TaskList(area);
    list->geometry_changed = [this] { place_rows(); };
    task_list_ = list;
    task_list_->setStyleSheet(list_style());
    task_list_->setContextMenuPolicy(Qt::CustomContextMenu);
    task_list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    task_list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Valid because update_items_display gives each entry the same height hint, kRowHeight. The
    // view may then measure one row and use the result for the others; entries of differing height
    // would be misplaced.
    task_list_->setUniformItemSizes(true);
    connect(task_list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = build_list_context_menu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        make_rounded_menus(menu);
        menu->popup(task_list_->viewport()->mapToGlobal(pos));
    });
    connect(task_list_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { enter_edit_mode(task_index_of(item)); });
    layout->addWidget(task_list_, 1);

    search_ = new QLineEdit(area);
    search_->setPlaceholderText(QStringLiteral("🔍 Search tasks..."));
    connect(search_, &QLineEdit::textChanged, this, &TodoWidget::filter_items);
    layout->addWidget(search_);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(10);
    progress_label_ = new QLabel(QStringLiteral("📊 No tasks"), area);
    progress_label_->setTextFormat(Qt::PlainText);
    progress_label_->setStyleSheet(QStringLiteral("font-size: 10px; font-weight: bold;"));
    // Beside "Clear Completed" a narrow list has no room for the whole line: it goes on two.
    // The room left of the button is the line's, so that it wraps only when it must.
    progress_label_->setWordWrap(true);
    footer->addWidget(progress_label_, 1);
    footer->addStretch();
    clear_btn_ = new QPushButton(QStringLiteral("Clear Completed"), area);
    connect(clear_btn_, &QPushButton::clicked, this, &TodoWidget::clear_completed);
    footer->addWidget(clear_btn_);
    layout->addLayout(footer);

    // Makes a stopped timer that this widget owns. Calling start() on a running one begins its
    // interval again, so repeated warnings extend the flash and do not stack up.
    auto single_shot = [this](int ms, auto slot) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(ms);
        connect(timer, &QTimer::timeout, this, slot);
        return timer;
    };
    assignee_tip_timer_ =
        single_shot(2000, [this] { assignee_combo_->setToolTip(QStringLiteral("Assign to...")); });
    assignee_flash_timer_ = single_shot(1000, [this] { assignee_combo_->setStyleSheet({}); });
    date_flash_timer_ = single_shot(1000, [this] { due_date_->setStyleSheet({}); });

    populate_assignees();
    // An open list offers a contact added later.
    if (main_app)
        if (ContactsManager* contacts = main_app->contacts_manager())
            connect(contacts, &ContactsManager::contacts_changed, this,
                    &TodoWidget::populate_assignees, Qt::UniqueConnection);
}

QString TodoWidget::list_style() const {
    // A colour Qt cannot parse falls back to dark grey, as in bind_row. The selectors with "#"
    // match the object names that make_row sets, so renaming one side alone drops the style of the
    // initials or the delete button.
    const QString color = QColor(text_color).isValid() ? text_color : QStringLiteral("#1f2937");
    return QStringLiteral(
               "QListWidget { background-color: rgba(255,255,255,0.35); border: none; "
               "border-radius: 6px; font-size: 12px; color: %1; outline: none; }"
               "QListWidget::item { background-color: rgba(255,255,255,0.45); border-radius: "
               "4px; margin: 1px 2px; }"
               "QListWidget::item:hover { background-color: rgba(255,255,255,0.8); }"
               "QListWidget::item:selected { background-color: rgba(191,219,254,0.9); }"
               "QLabel#task_initials { background-color: #3b82f6; color: white; border-radius: "
               "9px; font-size: 8px; font-weight: bold; }"
               "QPushButton#task_delete { background-color: rgba(239,68,68,0.15); color: "
               "#dc2626; border: none; border-radius: 9px; font-weight: bold; }"
               "QPushButton#task_delete:hover { background-color: rgba(239,68,68,0.35); }")
        .arg(color);
}

void TodoWidget::apply_text_colors() {
    BaseWidget::apply_text_colors();
    // Before setup_content has made the list there is nothing to recolour. While a record is being
    // applied the rebuild is skipped too, since set_widget_data does it once the new tasks are in
    // place.
    if (!task_list_)
        return;
    task_list_->setStyleSheet(list_style());
    if (!applying_record_)
        update_items_display();
}

// Locks the input line alone; the other controls stay clickable, and the methods behind them that
// change tasks check is_read_only themselves.
void TodoWidget::apply_permission() {
    const bool read_only = is_read_only();
    task_input_->setEnabled(!read_only);
    task_input_->setPlaceholderText(read_only ? QStringLiteral("🔒 Read Only")
                                              : QStringLiteral("Add items..."));
}

void TodoWidget::focus_input() {
    if (task_input_->isEnabled())
        task_input_->setFocus();
}

void TodoWidget::populate_assignees() {
    const QString before = has_id(assignee_combo_->currentData())
                               ? assignee_combo_->currentData().toString()
                               : QString();
    const QSignalBlocker blocker(assignee_combo_);
    assignee_combo_->clear();
    assignee_combo_->addItem(QStringLiteral("Select User"));
    try {
        if (main_app) {
            const QVariantMap user = main_app->user_record();
            const QString name = display_name(
                [&](const char* key) { return user.value(QLatin1String(key)).toString(); },
                {"nombre"}, QStringLiteral("Me"));
            const QVariant id = user.value(QStringLiteral("id"));
            // A user without an id is left out. A contact without one is still listed below, but
            // with no data, so add_item treats choosing it as no assignment.
            if (has_id(id))
                assignee_combo_->addItem(QStringLiteral("👤 ") + name + QStringLiteral(" (Me)"), id);
            const Record contacts = main_app->contacts();
            if (contacts.is_array()) {
                for (const Record& contact : contacts) {
                    const QString contact_name =
                        display_name([&](const char* key) { return rec::str(contact, key); },
                                     {"nombre", "name"}, QStringLiteral("User"));
                    const Record id_field = rec::has(contact, "id") ? contact["id"] : Record();
                    assignee_combo_->addItem(QStringLiteral("👤 ") + contact_name,
                                             id_to_variant(id_field));
                }
            }
        }
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error cargando usuarios: ") + QString::fromUtf8(e.what()));
    }
    // Starts at 1 to pass over "Select User". If the person is no longer listed, the box stays on
    // that entry.
    if (!before.isEmpty())
        for (int i = 1; i < assignee_combo_->count(); ++i)
            if (has_id(assignee_combo_->itemData(i)) &&
                assignee_combo_->itemData(i).toString() == before) {
                assignee_combo_->setCurrentIndex(i);
                break;
            }
}

// Undoes the decoration of populate_assignees: "👤 Me (Me)" becomes "Me". The 5 is the length of "
// (Me)" with its space. The two methods have to change together, or the stored names would carry
// the decoration.
QString TodoWidget::selected_assignee_name() const {
    QString name = assignee_combo_->currentText();
    if (name.startsWith(QStringLiteral("👤 ")))
        name = name.mid(QStringLiteral("👤 ").size());
    if (name.endsWith(QStringLiteral(" (Me)")))
        name.chop(5);
    return name;
}

void TodoWidget::set_priority(const QString& mark) {
    selected_priority_ = mark.isEmpty() ? todo::kNoPriority : mark;
    priority_btn_->setText(selected_priority_);
}

// --- rows ---

int TodoWidget::task_index_of(QListWidgetItem* item) const {
    if (!item)
        return -1;
    bool ok = false;
    // The entry's data is an index into items, not its own row: with a filter, row 1 may stand for
    // task 3. The range check turns an entry left over from before items shrank into -1, which
    // enter_edit_mode and delete_task refuse.
    const int index = item->data(Qt::UserRole).toInt(&ok);
    return ok && index >= 0 && index < static_cast<int>(items.size()) ? index : -1;
}

// The index must be valid; it is not checked here. Take the reference before a prompt, dialog or
// menu opens, and turn it back into an index with find_task when that is over.
TodoWidget::TaskRef TodoWidget::ref_of(int index) const {
    return TaskRef{index, items[static_cast<size_t>(index)]};
}

// Finds where a referenced task is now, or returns -1. With an id, the old position is tried first
// and then the whole list, so a task taken at index 4 is found at 3 after an earlier one was
// deleted. Without an id, only an equal record at the same index will do, since there is no key to
// search for.
int TodoWidget::find_task(const TaskRef& ref) const {
    const int count = static_cast<int>(items.size());
    const QString id = rec::str(ref.snapshot, "id");
    if (id.isEmpty())
        return ref.index >= 0 && ref.index < count &&
                       items[static_cast<size_t>(ref.index)] == ref.snapshot
                   ? ref.index
                   : -1;
    if (ref.index >= 0 && ref.index < count &&
        rec::str(items[static_cast<size_t>(ref.index)], "id") == id)
        return ref.index;
    for (int i = 0; i < count; ++i)
        if (rec::str(items[static_cast<size_t>(i)], "id") == id)
            return i;
    return -1;
}

void TodoWidget::update_items_display() {
    task_list_->clear();
    // A new generation marks the bindings of the pooled rows as stale. Without it place_rows would
    // keep a row that still has the same list position, and show the old task there.
    ++generation_;
    const QString needle = search_->text().trimmed().toLower();
    QList<int> shown;
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
        if (needle.isEmpty() ||
            rec::str(items[static_cast<size_t>(i)], "text").toLower().contains(needle))
            shown << i;
    task_list_->addItems(QStringList(shown.size(), QString()));
    for (int r = 0; r < shown.size(); ++r) {
        QListWidgetItem* item = task_list_->item(r);
        const Record& task = items[static_cast<size_t>(shown[r])];
        item->setData(Qt::UserRole, shown[r]);
        item->setSizeHint(QSize(0, kRowHeight));
        // What the search line is matched against: the texts of the row's labels.
        QStringList labels{rec::str(task, "priority", todo::kNoPriority), todo::shown_text(task)};
        if (const QString name = rec::str(task, "assignee_name"); !name.isEmpty())
            labels << todo::initials(name);
        item->setData(Qt::UserRole + 1, labels.join(QLatin1Char(' ')).toLower());
    }
    // Doing the pending layout now leads through updateGeometries to place_rows, so the visible
    // rows are bound to the new entries before control returns to the event loop.
    static_cast<TaskList*>(task_list_)->layout_now();
    update_progress();
}

void TodoWidget::place_rows() {
    // Row widgets exist only for the rows in view and are bound to another row as the list
    // scrolls or is filtered: a thousand tasks would otherwise mean a thousand row widgets
    // created, moved, shown and hidden for every keystroke.
    const QRect area = task_list_->viewport()->rect();
    size_t used = 0;
    for (int r = 0; r < task_list_->count(); ++r) {
        QListWidgetItem* item = task_list_->item(r);
        if (item->isHidden())
            continue;
        const QRect rect = task_list_->visualItemRect(item);
        if (rect.bottom() < area.top())
            continue;
        // Entries lie from top to bottom, so the first one below the view ends the walk.
        if (rect.top() > area.bottom())
            break;
        if (used == rows_.size())
            rows_.push_back(make_row());
        TaskRow* row = rows_[used++];
        // A row is filled again only when it is to show another entry or the display was rebuilt;
        // otherwise it is just moved.
        if (row->list_row != r || row->generation != generation_)
            bind_row(row, r);
        row->setGeometry(rect);
        row->show();
    }
    // Surplus widgets are hidden, not deleted. Setting list_row to -1, which no entry has, forces
    // a new binding when they are next used and keeps row_widget from returning them.
    for (size_t i = used; i < rows_.size(); ++i) {
        rows_[i]->hide();
        rows_[i]->list_row = -1;
    }
}

// Builds one pool widget without a task. Its connections capture the row and read task_index when
// the signal arrives, so bind_row can give it another task without connecting anew.
TodoWidget::TaskRow* TodoWidget::make_row() {
    auto* row = new TaskRow(task_list_->viewport());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(6);

    auto* cell = new QWidget(row);
    cell->setFixedWidth(24);
    auto* cell_layout = new QHBoxLayout(cell);
    cell_layout->setContentsMargins(0, 0, 0, 0);
    row->check = new QCheckBox(cell);
    row->check->setObjectName(QStringLiteral("task_check"));
    row->check->setFixedSize(16, 16);
    cell_layout->addWidget(row->check, 0, Qt::AlignCenter);
    connect(row->check, &QCheckBox::toggled, this, [this, row](bool on) {
        // The box has already flipped when toggled arrives, so a read-only list sets it back. The
        // blocker is needed because setChecked would emit toggled again and run this handler once
        // more.
        if (is_read_only()) {
            const QSignalBlocker blocker(row->check);
            row->check->setChecked(!on);
            return;
        }
        // set_completed rebuilds the display, which may bind this very row to another task. The
        // row itself survives, as the pool does not delete rows, and the push comes after the
        // change is in items.
        set_completed(row->task_index, on);
        trigger_sync_push();
    });
    layout->addWidget(cell);

    row->mark = new MarkLabel(row);
    row->mark->setObjectName(QStringLiteral("task_priority"));
    layout->addWidget(row->mark);

    row->text = new ElidedLabel(QString(), row);
    row->text->setObjectName(QStringLiteral("task_text"));
    layout->addWidget(row->text, 1);

    row->initials = new FixedLabel(QString(), QSize(18, 18), row);
    row->initials->setObjectName(QStringLiteral("task_initials"));
    row->initials->setAlignment(Qt::AlignCenter);
    layout->addWidget(row->initials);

    row->remove = new QPushButton(QStringLiteral("×"), row);
    row->remove->setObjectName(QStringLiteral("task_delete"));
    row->remove->setFixedSize(18, 18);
    row->remove->setCursor(Qt::PointingHandCursor);
    connect(row->remove, &QPushButton::clicked, this,
            [this, row] { delete_task(row->task_index); });
    layout->addWidget(row->remove);
    return row;
}

// Precondition: the entry's index is valid for items. Code that changes items therefore calls
// update_items_display straight after, before the list can scroll or lay itself out with the old
// entries.
void TodoWidget::bind_row(TaskRow* row, int list_row) {
    row->list_row = list_row;
    row->generation = generation_;
    row->task_index = task_index_of(task_list_->item(list_row));
    const Record& task = items[static_cast<size_t>(row->task_index)];

    {
        // Without the blocker, binding a finished task to a row whose box was empty would emit
        // toggled and be handled as a click, with another rebuild and save.
        const QSignalBlocker blocker(row->check);
        row->check->setChecked(todo::is_completed(task));
    }
    row->mark->setText(rec::str(task, "priority", todo::kNoPriority));

    const QString shown = todo::shown_text(task);
    row->text->setText(shown);
    row->text->setToolTip(plain_tooltip(shown));
    // A reused row keeps the look of its former task, so bold and strike-out are reset first. The
    // order of the two tests matters: for a finished calendar task the later one replaces orange
    // with grey, while bold stays.
    QFont font = row->text->font();
    font.setPixelSize(12);
    font.setBold(false);
    font.setStrikeOut(false);
    QColor color = QColor(text_color).isValid() ? QColor(text_color) : QColor(0x1f2937);
    if (todo::is_calendar_task(task)) {
        font.setBold(true);
        color = QColor(QStringLiteral("#ea580c"));
    }
    if (todo::is_completed(task)) {
        font.setStrikeOut(true);
        color = QColor(QStringLiteral("#6b7280"));
    }
    row->text->setFont(font);
    // Inside the list's viewport a label paints with the Text role, not WindowText.
    QPalette palette = row->text->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    row->text->setPalette(palette);

    const QString assignee = rec::str(task, "assignee_name");
    row->initials->setVisible(!assignee.isEmpty());
    row->initials->setText(todo::initials(assignee));
    row->initials->setToolTip(
        assignee.isEmpty() ? QString() : plain_tooltip(QStringLiteral("Assigned to: ") + assignee));

    row->setToolTip(plain_tooltip(todo::task_tooltip(task, today())));
}

// Gives the row widget now showing an entry, or null when the entry is scrolled out of view,
// hidden by the search or not yet bound since the last rebuild.
QWidget* TodoWidget::row_widget(int list_row) const {
    for (TaskRow* row : rows_)
        if (row->list_row == list_row && row->generation == generation_ && !row->isHidden())
            return row;
    return nullptr;
}

// Hides entries without rebuilding them. The text compared was put together by
// update_items_display in lower case from the mark, the shown text and the initials, so typing a
// priority mark or "📅" also finds rows.
void TodoWidget::filter_items(const QString& text) {
    const QString needle = text.trimmed().toLower();
    for (int i = 0; i < task_list_->count(); ++i) {
        QListWidgetItem* item = task_list_->item(i);
        const bool hide =
            !needle.isEmpty() && !item->data(Qt::UserRole + 1).toString().contains(needle);
        if (item->isHidden() != hide)
            item->setHidden(hide);
    }
    static_cast<TaskList*>(task_list_)->layout_now();
}

void TodoWidget::update_progress() {
    progress_label_->setText(todo::progress_text(items));
}

// --- adding and editing ---

void TodoWidget::flash_assignment_required() {
    assignee_combo_->setToolTip(QStringLiteral("⚠️ Assignment Required!"));
    assignee_tip_timer_->start();
    assignee_combo_->setStyleSheet(
        QStringLiteral("QComboBox { background-color: rgba(255,0,0,0.3); }"));
    assignee_flash_timer_->start();
}

void TodoWidget::flash_past_date() {
    due_date_->setStyleSheet(QStringLiteral("QDateEdit { background-color: rgba(255,0,0,0.3); }"));
    date_flash_timer_->start();
}

void TodoWidget::reset_creation_row() {
    task_input_->clear();
    due_date_->setDate(today());
    set_priority(todo::kNoPriority);
    if (QItemSelectionModel* selection = task_list_->selectionModel()) {
        const QSignalBlocker blocker(selection);
        selection->clearSelection();
    }
}

// Serves the input line and the "+" button, both for adding and for finishing an edit; edit_ tells
// which. The checks run before anything changes, so a refusal leaves the typed text and the edit
// in place.
void TodoWidget::add_item() {
    if (is_read_only())
        return;
    const QString text = task_input_->text().trimmed();
    if (text.isEmpty())
        return;
    const QVariant assignee = assignee_combo_->currentData();
    if (!has_id(assignee)) {
        flash_assignment_required();
        return;
    }
    const QDate day = due_date_->date();
    // A day before today is refused for a new task, though today itself is accepted. An edit skips
    // the test, so that an overdue task can be reworded without moving its date.
    if (!edit_ && day < today()) {
        flash_past_date();
        return;
    }
    const QString name = selected_assignee_name();
    if (edit_) {
        // The index is looked up anew, since tasks may have come or gone while the edit was open.
        // edit_ is cleared whether or not the task is found, so the next Enter adds a task.
        const int index = find_task(*edit_);
        edit_.reset();
        if (index < 0)
            return; // the task went away meanwhile; what was typed stays in the input
        Record& task = items[static_cast<size_t>(index)];
        task["text"] = rec::s(text);
        task["priority"] = rec::s(selected_priority_);
        task["due_date"] = rec::s(todo::format_due_date(day));
        task["assignee_id"] = id_to_record(assignee);
        task["assignee_name"] = rec::s(name);
        reset_creation_row();
    } else {
        items.push_back(todo::make_task(text, selected_priority_, todo::format_due_date(day),
                                        id_to_record(assignee), name));
        // Priority, date and assignee keep their values here, so several tasks can be entered in a
        // row with the same settings.
        task_input_->clear();
    }
    update_items_display();
    deferred_save();
}

void TodoWidget::enter_edit_mode(int index) {
    if (is_read_only() || index < 0 || index >= static_cast<int>(items.size()))
        return;
    const Record& task = items[static_cast<size_t>(index)];
    edit_ = ref_of(index);
    task_input_->setText(rec::str(task, "text"));
    task_input_->setFocus();
    task_input_->selectAll();
    set_priority(rec::str(task, "priority", todo::kNoPriority));
    if (const auto day = todo::parse_due_date(rec::str(task, "due_date")))
        due_date_->setDate(*day);
    const Record assignee = rec::has(task, "assignee_id") ? task["assignee_id"] : Record();
    if (assignee.is_null()) {
        assignee_combo_->setCurrentIndex(0);
        return;
    }
    const QString wanted = id_text(assignee);
    for (int i = 1; i < assignee_combo_->count(); ++i)
        if (has_id(assignee_combo_->itemData(i)) &&
            assignee_combo_->itemData(i).toString() == wanted) {
            assignee_combo_->setCurrentIndex(i);
            break;
        }
}

void TodoWidget::on_dictation_text(const QString& text) {
    const QString trimmed = text.trimmed();
    if (is_read_only() || trimmed.isEmpty())
        return;
    // Unlike add_item, dictation asks for no assignee and stores no due date; the chosen priority
    // is used and then reset. The task goes to the end, hence the scroll to the bottom, which has
    // to follow the rebuild.
    items.push_back(todo::make_task(trimmed, selected_priority_, QString()));
    task_input_->clear();
    set_priority(todo::kNoPriority);
    update_items_display();
    deferred_save();
    task_list_->scrollToBottom();
}

// --- completing and deleting ---

void TodoWidget::set_completed(int index, bool completed) {
    if (is_read_only() || index < 0 || index >= static_cast<int>(items.size()))
        return;
    items[static_cast<size_t>(index)]["completed"] = completed;
    update_items_display();
    deferred_save();
}

void TodoWidget::delete_task(int index) {
    if (is_read_only() || index < 0 || index >= static_cast<int>(items.size()))
        return;
    // Other changes can reach items while the question is open, so the task is remembered by
    // reference and looked up again after the answer. Had an earlier task gone meanwhile, erasing
    // at the old index would remove its neighbour.
    const TaskRef ref = ref_of(index);
    const QString text = rec::str(ref.snapshot, "text");
    if (!prompts().question_with_icon(this, QStringLiteral("Delete Task"),
                                      QStringLiteral("Delete: '") + text + QStringLiteral("'?"),
                                      warning_icon(), false))
        return;
    const int now = find_task(ref);
    if (now < 0)
        return;
    items.erase(items.begin() + now);
    update_items_display();
    deferred_save();
}

// Deletes without asking. True means a task was removed and a save requested; a read-only list or
// an unknown id gives false. At most one task goes, the first with that id.
bool TodoWidget::delete_item_by_id(const QString& id) {
    if (is_read_only())
        return false;
    for (size_t i = 0; i < items.size(); ++i) {
        if (rec::str(items[i], "id") != id)
            continue;
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        update_items_display();
        deferred_save();
        return true;
    }
    return false;
}

void TodoWidget::clear_completed() {
    if (is_read_only())
        return;
    int count = 0;
    for (const Record& task : items)
        if (todo::is_completed(task))
            ++count;
    if (count == 0) {
        prompts().information(this, QStringLiteral("Information"),
                              QStringLiteral("No completed tasks."));
        return;
    }
    if (!prompts().question(this, QStringLiteral("Clear Completed"),
                            QStringLiteral("Delete %1 completed task(s)?").arg(count)))
        return;
    Record kept = Record::array();
    for (const Record& task : items)
        if (!todo::is_completed(task))
            kept.push_back(task);
    items = std::move(kept);
    update_items_display();
    deferred_save();
}

// --- the list's menu and the task editor ---

QMenu* TodoWidget::build_list_context_menu() {
    auto* menu = new QMenu(this);
    menu->setStyleSheet(QString::fromLatin1(kMenuStyle));
    // The task comes from the list's current entry, not from the point that was clicked. With no
    // current entry the four task actions are disabled below, while reading aloud and dictation
    // stay enabled.
    const int index = task_index_of(task_list_->currentItem());
    const std::optional<TaskRef> ref = index >= 0 ? std::optional(ref_of(index)) : std::nullopt;
    // The entries act on the task of the current row, wherever it is when they are chosen.
    auto on_task = [this, ref](auto action) {
        // The returned function keeps its own copies, because it runs after this method has
        // returned. If the task is gone by then, find_task gives -1 and the choice does nothing.
        return [this, ref, action] {
            if (!ref)
                return;
            if (const int i = find_task(*ref); i >= 0)
                action(i);
        };
    };
    QAction* edit = menu->addAction(QStringLiteral("✏️ Edit"));
    connect(edit, &QAction::triggered, this, on_task([this](int i) { open_task_editor(i); }));
    QAction* remove = menu->addAction(QStringLiteral("🗑️ Delete"));
    connect(remove, &QAction::triggered, this, on_task([this](int i) { delete_task(i); }));
    menu->addSeparator();
    QAction* complete = menu->addAction(QStringLiteral("✅ Complete"));
    connect(complete, &QAction::triggered, this,
            on_task([this](int i) { set_completed(i, true); }));
    QAction* pending = menu->addAction(QStringLiteral("⏳ Pending"));
    connect(pending, &QAction::triggered, this,
            on_task([this](int i) { set_completed(i, false); }));
    for (QAction* action : {edit, remove, complete, pending})
        action->setEnabled(ref.has_value());
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("🔊 Read Aloud")), &QAction::triggered, this,
            &BaseWidget::read_aloud);
    connect(menu->addAction(QStringLiteral("🎤 Voice Dictation")), &QAction::triggered, this,
            &BaseWidget::start_dictation);
    return menu;
}

void TodoWidget::open_task_editor(int index) {
    if (is_read_only() || index < 0 || index >= static_cast<int>(items.size()))
        return;
    const TaskRef ref = ref_of(index);
    auto* dialog = new QDialog(this);
    dialog->setWindowTitle(QStringLiteral("✏️ Edit Task"));
    dialog->setFixedSize(400, 300);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QStringLiteral("Task:"), dialog));
    auto* text = new QLineEdit(rec::str(ref.snapshot, "text"), dialog);
    text->setObjectName(QStringLiteral("task_text_field"));
    layout->addWidget(text);
    layout->addWidget(new QLabel(QStringLiteral("Notes:"), dialog));
    auto* notes = new QPlainTextEdit(rec::str(ref.snapshot, "notes"), dialog);
    notes->setObjectName(QStringLiteral("task_notes_field"));
    layout->addWidget(notes, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Runs when OK is pressed, possibly much later, so the task is looked up again and the
    // permission checked again. text and notes belong to the dialog, whose deletion on close is
    // deferred, so both can still be read here.
    connect(dialog, &QDialog::accepted, this, [this, ref, text, notes] {
        const int i = find_task(ref);
        if (i < 0 || is_read_only())
            return;
        Record& task = items[static_cast<size_t>(i)];
        task["text"] = rec::s(text->text().trimmed());
        // The calendar marker lives in the notes, so deleting it in the editor turns the task into
        // an ordinary one for is_calendar_task.
        task["notes"] = rec::s(notes->toPlainText().trimmed());
        update_items_display();
        deferred_save();
    });
    editor_ = dialog;
    // Modal, yet opened without a nested event loop.
    dialog->show();
}

// --- record and saving ---

Record TodoWidget::get_widget_data() {
    Record r = BaseWidget::get_widget_data();
    r["type"] = "todo";
    r["items"] = items;
    return r;
}

void TodoWidget::set_widget_data(const Record& data) {
    try {
        // Migration runs before anything is applied: if "items" is not a list it throws, and both
        // the widget and its tasks stay as they were.
        std::optional<Record> migrated;
        if (rec::has(data, "items"))
            migrated = todo::migrate_items(data["items"]);
        // Raised while the base class applies the record, so that apply_text_colors does not
        // rebuild the display from the old tasks. The catch lowers it as well, or later colour
        // changes would no longer redraw the rows.
        applying_record_ = true;
        BaseWidget::set_widget_data(data);
        applying_record_ = false;
        // A record without "items" keeps the current tasks; an empty list clears them.
        if (migrated)
            items = std::move(*migrated);
        update_items_display();
        apply_permission();
    } catch (const std::exception& e) {
        applying_record_ = false;
        console(QStringLiteral("❌ Error aplicando datos de la lista: ") +
                QString::fromUtf8(e.what()));
    }
}

// Installed by the constructor as the save callback. It passes the complete record, not just the
// change, and does nothing without a host or an id, or when called for another widget.
void TodoWidget::on_save_callback(BaseWidget* widget) {
    if (!main_app || widget_id.isEmpty() || widget != this)
        return;
    main_app->update_widget_data(widget_id, get_widget_data());
}

QString TodoWidget::get_text_content() {
    if (items.empty())
        return QStringLiteral("No tasks in the list");
    QStringList parts;
    for (const Record& task : items)
        parts << rec::str(task, "text") + QStringLiteral(", ") +
                     (todo::is_completed(task) ? QStringLiteral("completed")
                                               : QStringLiteral("pending"));
    return parts.join(QStringLiteral(". "));
}

// --- merging ---

bool TodoWidget::can_merge_with(BaseWidget* other) {
    if (!other || other == this || !has_task_list() || other->widget_id == widget_id)
        return false;
    return other->has_task_list() || other->is_postit;
}

// True is returned only when another list was taken into this one. For a note the text goes the
// other way, from this list into source, and the result is false even though the note has been
// changed.
bool TodoWidget::merge_with(BaseWidget* source) {
    try {
        if (source && source != this && source->widget_id != widget_id) {
            if (auto* list = qobject_cast<TodoWidget*>(source))
                return merge_todo(list);
            if (source->is_postit && source->text_edit)
                return merge_into_note(source);
        }
        console(QStringLiteral("❌ Widgets no compatibles para merge"));
        return false;
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error en merge: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool TodoWidget::merge_todo(TodoWidget* source) {
    if (is_read_only())
        return false;
    auto copied = [](const Record& task, const char* key, Record fallback) {
        return rec::has(task, key) ? task[key] : fallback;
    };
    // The result is built apart from items, so an exception on the way leaves the list as it was.
    Record merged = items;
    for (const Record& task : source->items) {
        if (!task.is_object())
            continue;
        Record copy = Record::object();
        // New ids keep a merged task distinct from its original, since find_task and
        // delete_item_by_id go by id. The copy has just the keys written here, so assignee keys
        // are not carried over.
        copy["id"] = rec::s(todo::new_task_id(QStringLiteral("merged_")));
        copy["text"] = copied(task, "text", "");
        copy["created"] = copied(task, "created", rec::s(todo::created_now()));
        copy["completed"] = copied(task, "completed", false);
        copy["priority"] = copied(task, "priority", rec::s(todo::kNoPriority));
        copy["due_date"] = copied(task, "due_date", "");
        copy["notes"] = copied(task, "notes", "");
        merged.push_back(std::move(copy));
    }
    items = std::move(merged);
    update_items_display();
    update_progress();
    deferred_save();
    return true;
}

bool TodoWidget::merge_into_note(BaseWidget* note) {
    QStringList lines;
    int number = 1;
    for (const Record& task : items) {
        if (!task.is_object())
            continue;
        // Numbers count the tasks written, so skipped entries leave no gap. A finished second task
        // reads "2. ✓ " and then its text.
        lines << QString::number(number++) + QStringLiteral(". ") +
                     (todo::is_completed(task) ? QStringLiteral("✓ ") : QString()) +
                     rec::str(task, "text");
    }
    QTextEdit* edit = note->text_edit;
    int merged_from = 0;
    if (note->get_text_content().trimmed().isEmpty()) {
        edit->setPlainText(lines.join(QLatin1Char('\n')));
    } else {
        QTextCursor cursor(edit->document());
        cursor.movePosition(QTextCursor::End);
        merged_from = cursor.position();
        // Plain blocks and characters: the list must not become part of a picture, a link or
        // a bulleted list that happens to end the note.
        QTextCharFormat format = cursor.charFormat();
        if (format.isImageFormat())
            format = QTextCharFormat();
        format.setAnchor(false);
        format.clearProperty(QTextFormat::AnchorHref);
        format.clearProperty(QTextFormat::AnchorName);
        const QTextBlockFormat block;
        cursor.beginEditBlock();
        // The first block ends the note's last line and stays empty, the second takes the heading,
        // and the one after the heading stays empty too. Each task line then opens its own block,
        // so one blank line separates the heading from the text on either side.
        cursor.insertBlock(block, format);
        cursor.insertBlock(block, format);
        cursor.insertText(QStringLiteral("--- Todo List ---"), format);
        cursor.insertBlock(block, format);
        for (const QString& line : lines) {
            cursor.insertBlock(block, format);
            cursor.insertText(line, format);
        }
        cursor.endEditBlock();
    }
    show_merged_text(edit, merged_from);
    // The note is what changed, so the note is saved and not this list.
    note->deferred_save();
    return false;
}

// --- keys and the title ---

bool TodoWidget::eventFilter(QObject* watched, QEvent* event) {
    // A double click on a title that is not being edited starts the editing and goes no further.
    // Once the title is editable, the event is left to the base class.
    if (watched == title_edit() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        title_edit()->isReadOnly()) {
        title_edit()->start_editing();
        return true;
    }
    if (watched == task_list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            if (QListWidgetItem* current = task_list_->currentItem())
                delete_task(task_index_of(current));
            // The key is consumed even when no entry is current. Passed on, Delete could climb
            // from the list to keyPressEvent and ask the question a second time.
            return true;
        }
    }
    return BaseWidget::eventFilter(watched, event);
}

void TodoWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && task_list_->currentItem()) {
        delete_task(task_index_of(task_list_->currentItem()));
        return;
    }
    BaseWidget::keyPressEvent(event);
}
