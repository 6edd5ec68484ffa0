/*
 * Builds the reminder window and keeps three things in step: the due time, the field that edits
 * it, and the countdown. A change by hand, by a quick button or from code updates reminder_time,
 * asks for a deferred save and counts again at once; otherwise a timer counts each second. Loading
 * a record sets the controls with their signals blocked, so that it neither saves nor counts until
 * all values are in place. The second of the last alarm is kept in the shared table under
 * widget_id, not in the window.
 */
#include "widgets/reminder/reminder_widget.h"

#include "foundation/clock.h"
#include "foundation/console.h"
#include "foundation/ids.h"
#include "platform/notifier.h"
#include "widgets/base/widget_host.h"
#include "widgets/reminder/reminder_alarm.h"

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace {

WidgetInit make_init(const QString& title, const QString& color, WidgetHost* host,
                     const std::optional<Record>& data) {
    WidgetInit init;
    init.title = title;
    init.color = color;
    init.main_app = host;
    init.initial_data = data;
    return init;
}

QDateTime now() {
    return app_clock().now();
}

// Whole seconds: the record keeps the due time to the second.
QDateTime seconds_from_now(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(app_clock().now_us() / 1000000 + seconds);
}

const std::pair<const char*, int> kQuickTimes[] = {
    {"5 m", 300}, {"15 m", 900}, {"1 h", 3600}, {"3 h", 10800}, {"+Day", 86400}};

} // namespace

ReminderWidget::ReminderWidget(const QString& id, const QString& title,
                               const std::optional<QDateTime>& when,
                               const std::optional<QPoint>& position, WidgetHost* host,
                               const QString& color, const std::optional<Record>& data)
    : BaseWidget(make_init(title, color, host, data)) {
    // The id must be set before the first count, since it is the key of the last alarm, and before
    // a save, which is skipped without one.
    widget_id = id.isEmpty() ? new_widget_id() : id;
    reminder_time = when ? *when : seconds_from_now(300);
    show_clone_menu = false;
    show_size_menu = false;
    show_audio_menu = false;
    set_header_always_visible(true);
    set_save_callback([this](BaseWidget* widget) { on_save_callback(widget); });
    resize(220, 360);
    if (position)
        move(*position);

    // The controls must exist before a record is applied or a count runs, as both write to them.
    setup_content();
    // The first count runs once the record is applied, so that a paused reminder stays silent.
    if (data)
        set_widget_data(*data);
    else
        update_countdown();

    ensure_topmost();
    show();
    raise();
}

void ReminderWidget::setup_content() {
    QVBoxLayout* layout = content_layout();
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    QWidget* area = content_area();

    countdown_ = new QLabel(area);
    countdown_->setAlignment(Qt::AlignCenter);
    countdown_->setMinimumHeight(40);
    countdown_->setTextFormat(Qt::PlainText);
    layout->addWidget(countdown_);

    auto label = [&](const QString& text) {
        auto* l = new QLabel(text, area);
        l->setTextFormat(Qt::PlainText);
        labels_ << l;
        layout->addWidget(l);
    };
    label(QStringLiteral("📅 Date and time:"));

    datetime_ = new QDateTimeEdit(area);
    datetime_->setCalendarPopup(true);
    // The 12-hour form reads AM and PM whatever the system's language.
    datetime_->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    datetime_->setDisplayFormat(QStringLiteral("dd/MM/yyyy hh:mm AP"));
    datetime_->installEventFilter(this);
    show_time_in_field();
    // Edits made in the field arrive here. Changes made by show_time_in_field do not, because it
    // blocks the signal.
    connect(datetime_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& value) {
        reminder_time = value;
        deferred_save();
        update_countdown();
    });
    layout->addWidget(datetime_);

    auto* quick = new QHBoxLayout;
    quick->setContentsMargins(0, 4, 0, 4);
    quick->setSpacing(6);
    for (const auto& [text, seconds] : kQuickTimes) {
        auto* b = new QPushButton(QString::fromUtf8(text), area);
        b->setFixedHeight(24);
        // A plain copy, because a C++17 lambda cannot capture a structured binding.
        const int s = seconds;
        connect(b, &QPushButton::clicked, this, [this, s] { set_quick_time(s); });
        quick->addWidget(b);
        quick_ << b;
    }
    layout->addLayout(quick);

    label(QStringLiteral("💬 Message:"));
    message_ = new QLineEdit(area);
    message_->setPlaceholderText(QStringLiteral("Write your reminder here..."));
    connect(message_, &QLineEdit::textChanged, this, [this] { deferred_save(); });
    connect(message_, &QLineEdit::returnPressed, message_, [this] { message_->clearFocus(); });
    layout->addWidget(message_);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 8, 0, 0);
    actions->setSpacing(8);
    test_btn_ = new QPushButton(QStringLiteral("🔔 Test alarm"), area);
    connect(test_btn_, &QPushButton::clicked, this, &ReminderWidget::test_alarm);
    actions->addWidget(test_btn_);
    pause_btn_ = new QPushButton(QStringLiteral("⏸️ Pause"), area);
    pause_btn_->setCheckable(true);
    // The toggled signal also fires when code changes the checked state, which is why
    // set_widget_data blocks it.
    connect(pause_btn_, &QPushButton::toggled, this, &ReminderWidget::on_pause_toggled);
    actions->addWidget(pause_btn_);
    layout->addLayout(actions);
    layout->addStretch();

    beeps_ = new BeepSequence(this);
    // Styles every control built above, so it has to come after the last of them.
    apply_styles();

    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &ReminderWidget::update_countdown);
    timer_->start();
}

// Rebuilds the style sheets from the current text_color. It does nothing until setup_content has
// made the date field.
void ReminderWidget::apply_styles() {
    if (!datetime_)
        return;
    const QString color = text_color;
    const QString field =
        QStringLiteral("background: rgba(255,255,255,0.1); border: 1px solid "
                       "rgba(255,255,255,0.2); border-radius: 6px; font-size: 12px; color: %1;")
            .arg(color);
    const QString focus = QStringLiteral("border: 2px solid rgba(59,130,246,0.6);");
    datetime_->setStyleSheet(
        QStringLiteral("QDateTimeEdit { %1 } QDateTimeEdit:focus { %2 }").arg(field, focus));
    message_->setStyleSheet(
        QStringLiteral("QLineEdit { %1 } QLineEdit:focus { %2 }").arg(field, focus));
    const QString bold =
        QStringLiteral("QLabel { font-weight: bold; font-size: 11px; color: %1; }").arg(color);
    for (QLabel* l : labels_)
        l->setStyleSheet(bold);
    test_btn_->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(234,179,8,0.3); border: 1px solid "
                       "rgba(234,179,8,0.5); border-radius: 6px; font-weight: bold; font-size: "
                       "11px; padding: 4px 6px; color: %1; }")
            .arg(color));
    pause_btn_->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(255,255,255,0.1); border: 1px solid "
                       "rgba(255,255,255,0.2); border-radius: 6px; font-weight: bold; font-size: "
                       "11px; padding: 4px 6px; color: %1; }"
                       "QPushButton:checked { background: rgba(239,68,68,0.3); border: 1px "
                       "solid rgba(239,68,68,0.5); }")
            .arg(color));
    const QString quick =
        QStringLiteral("QPushButton { background: rgba(255,255,255,0.1); border: 1px solid "
                       "rgba(255,255,255,0.2); border-radius: 4px; font-size: 10px; color: %1; "
                       "padding: 0 4px; }"
                       "QPushButton:hover { background: rgba(59,130,246,0.2); }")
            .arg(color);
    for (QPushButton* b : quick_)
        b->setStyleSheet(quick);
}

// The colour is written into the controls' own style sheets, so a new text colour shows there only
// once they are rebuilt.
void ReminderWidget::apply_text_colors() {
    BaseWidget::apply_text_colors();
    apply_styles();
}

void ReminderWidget::show_time_in_field() {
    if (!datetime_ || !reminder_time.isValid())
        return;
    // Without the blocker the field's signal would save and count again. While a record is
    // loading, that count would run before alarm_active is read, and a paused reminder that is due
    // could sound.
    const QSignalBlocker blocker(datetime_);
    datetime_->setDateTime(reminder_time);
}

qint64 ReminderWidget::last_alarm_time() const {
    return reminder::last_alarm(widget_id);
}

void ReminderWidget::update_countdown() {
    if (!countdown_)
        return;
    const QDateTime current = now();
    // Whole seconds, cut towards zero: 999 ms left gives 0, which is already due. An invalid time
    // gives 0 as well.
    const qint64 t = reminder_time.isValid() ? current.msecsTo(reminder_time) / 1000 : 0;
    const reminder::Countdown c = reminder::countdown(t);
    countdown_->setText(c.text);
    countdown_->setStyleSheet(c.style);
    if (!c.due) {
        // Clears the last alarm while the time lies ahead, so a reminder moved to a later time
        // sounds as soon as it falls due again, even within 300 s of its previous alarm.
        reminder::set_last_alarm(widget_id, 0);
        return;
    }
    const qint64 now_s = app_clock().now_us() / 1000000;
    // A paused reminder stores no alarm time. If it is resumed while due, it sounds on the next
    // tick, unless an alarm from the last 300 s is on record, be it from this window or from the
    // background watch.
    if (alarm_active && reminder::alarm_may_sound(now_s, last_alarm_time())) {
        reminder::set_last_alarm(widget_id, now_s);
        raise_alarm(reminder::alarm_text(message_->text()));
    }
}

void ReminderWidget::raise_alarm(const QString& message) {
    beeps_->start(3);
    raise();
    activateWindow();
    notifier().show_message(QStringLiteral("Reminder"), message, 5000);
}

void ReminderWidget::test_alarm() {
    // Goes straight to raise_alarm and leaves the last alarm time alone, so a test neither delays
    // nor replaces the real alarm. It works while paused too.
    raise_alarm(QStringLiteral("🔔 ¡Test alarm!"));
}

void ReminderWidget::set_quick_time(int seconds) {
    set_reminder_time(seconds_from_now(seconds));
}

// The due time is set first because the field is filled from it. The field's signal is blocked
// meanwhile, so the save and the count are called here.
void ReminderWidget::set_reminder_time(const QDateTime& when) {
    reminder_time = when;
    show_time_in_field();
    deferred_save();
    update_countdown();
}

// Takes effect at the next count. Beeps already under way play to their end.
void ReminderWidget::on_pause_toggled(bool paused) {
    alarm_active = !paused;
    pause_btn_->setText(paused ? QStringLiteral("▶️ Resume") : QStringLiteral("⏸️ Pause"));
    deferred_save();
}

// Enter in the date field ends the editing by dropping the focus. Returning true consumes the key,
// so it goes no further.
bool ReminderWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == datetime_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            datetime_->clearFocus();
            return true;
        }
    }
    return BaseWidget::eventFilter(watched, event);
}

// --- record and saving ---

Record ReminderWidget::get_widget_data() {
    Record r = BaseWidget::get_widget_data();
    r["type"] = "reminder";
    // Local time to the second, without a zone; set_widget_data and the background watch read it
    // back as ISO.
    r["datetime"] = rec::s(reminder_time.isValid()
                               ? reminder_time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                               : QString());
    r["message"] = rec::s(message_ ? message_->text() : QString());
    r["alarm_active"] = alarm_active;
    r["widget_id"] = rec::s(widget_id);
    // The background watch skips records marked true here, so a reminder with a live window is
    // written as not closed.
    r["user_closed"] = false;
    return r;
}

// Applies just the keys that are present; the others keep their current value. An exception is
// logged and ends the loading, and what was applied before it stays.
void ReminderWidget::set_widget_data(const Record& data) {
    try {
        BaseWidget::set_widget_data(data);
        set_header_always_visible(true);
        if (rec::has(data, "datetime")) {
            reminder_time = QDateTime::fromString(rec::str(data, "datetime"), Qt::ISODate);
            show_time_in_field();
        }
        if (rec::has(data, "message")) {
            // Filling in the stored message would otherwise count as an edit and ask for a save.
            const QSignalBlocker blocker(message_);
            message_->setText(rec::str(data, "message"));
        }
        if (rec::has(data, "alarm_active")) {
            alarm_active = rec::boolean(data, "alarm_active", true);
            // With the signal blocked, on_pause_toggled does not run, so the button's text is set
            // here by hand.
            const QSignalBlocker blocker(pause_btn_);
            pause_btn_->setChecked(!alarm_active);
            pause_btn_->setText(alarm_active ? QStringLiteral("⏸️ Pause")
                                             : QStringLiteral("▶️ Resume"));
        }
        apply_styles();
        // Comes last because a due reminder may sound right here, and by now its message and pause
        // state are the loaded ones.
        update_countdown();
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error aplicando datos del recordatorio: ") +
                QString::fromUtf8(e.what()));
    }
}

// Hands the host the values that can change in use, along with the window's current place and
// size. It does nothing without a host or an id, or when called for another widget.
void ReminderWidget::on_save_callback(BaseWidget* widget) {
    if (!main_app || widget_id.isEmpty() || widget != this)
        return;
    Record data = Record::object();
    const Record full = get_widget_data();
    data["title"] = rec::s(get_title());
    data["datetime"] = full["datetime"];
    data["message"] = full["message"];
    data["alarm_active"] = alarm_active;
    data["position"] = Record{{"x", x()}, {"y", y()}};
    // name() gives the colour as #rrggbb, so any transparency is left out.
    data["color"] = rec::s(bg_color.name());
    data["size"] = Record{{"width", width()}, {"height", height()}};
    main_app->update_widget_data(widget_id, data);
}

QString ReminderWidget::get_text_content() {
    return message_ ? message_->text() : QString();
}

// Joins with a space, since the message is a single line: "Buy milk" plus " eggs " gives "Buy milk
// eggs". Blank text is ignored. The field's change signal asks for the save.
void ReminderWidget::append_text_content(const QString& text) {
    if (!message_ || text.trimmed().isEmpty())
        return;
    const QString current = message_->text();
    message_->setText(current.isEmpty() ? text.trimmed()
                                        : current + QLatin1Char(' ') + text.trimmed());
}
