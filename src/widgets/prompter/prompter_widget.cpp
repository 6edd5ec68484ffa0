/*
 * Runs a frameless teleprompter window: an editable text area above a control bar, with a timer
 * that moves the vertical scroll bar one step per tick. The controls' signals lead to methods that
 * keep interval, colour and opacity in members, then retune the timer or rebuild the style sheet
 * from them. A record, a text file or a dropped note replaces the whole text through set_text. The
 * timer and the controls must exist before a record is loaded, because loading sets the controls
 * and so fires their signals. Closing stops the scrolling and tells the host, unless a shutdown or
 * a close begun elsewhere is under way.
 */
#include "widgets/prompter/prompter_widget.h"

#include "foundation/console.h"
#include "platform/prompts.h"
#include "widgets/base/base_widget.h"
#include "widgets/base/widget_host.h"
#include "widgets/prompter/prompter_rules.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 540;
// Pixels added on each side of the window's frame when a drop's pointer position is tested.
constexpr int kDropMargin = 20;
const char* const kFileFilter = "Text Files (*.txt);;All Files (*)";

// The drop-target border, drawn over the text area and the controls; it lets the pointer through.
class DropBorder : public QWidget {
public:
    explicit DropBorder(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // A child hidden explicitly stays hidden when its parent is shown, so the border waits for
        // set_merge_target.
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(QStringLiteral("#EF4444")), 4));
        painter.setBrush(Qt::NoBrush);
        // The pen is 4 wide and centred on the path, so an inset of 2 keeps the whole stroke
        // inside: the left edge covers x from 0 to 4.
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 10, 10);
    }
};

QPushButton* icon_button(const QString& text, const QString& tip, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFixedSize(35, 32);
    b->setToolTip(tip);
    return b;
}

// Gives the complete set of flags, since setWindowFlags replaces the old ones. Qt::Window keeps
// the prompter a window of its own even when it has a parent.
Qt::WindowFlags window_flags(bool on_top) {
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    if (on_top)
        flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

} // namespace

QString PrompterWidget::example_text() {
    return QStringLiteral("WELCOME TO TELEPROMPTER\n\nType your text here or use this example.\n\n"
                          "• Click on the text area to edit\n• Use the controls below to adjust\n"
                          "• The prompter is always visible but allows working with other apps");
}

PrompterWidget::PrompterWidget(const QString& title, const std::optional<Record>& data,
                               WidgetHost* host, const QString& id, QWidget* parent)
    : QWidget(parent), widget_id(id), host_(host) {
    // Starts on top, in step with the "On Top" box, which build_control_bar checks without firing
    // its signal.
    setWindowFlags(window_flags(true));
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(title);
    setFocusPolicy(Qt::StrongFocus);

    // Must exist before load_data: a changed speed runs on_speed_changed, which asks the timer
    // whether it is active.
    scroll_timer_ = new QTimer(this);
    connect(scroll_timer_, &QTimer::timeout, this, &PrompterWidget::scroll_step);

    setup_ui();
    if (data && data->is_object())
        load_data(*data);
    else
        set_text(example_text());

    resize(kWidth, kHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Adding the screen's origin keeps the window centred on a screen that does not start at
        // 0,0. On a 1920x1080 screen at the origin the window lands at 600,270.
        const QRect g = screen->geometry();
        move(g.x() + (g.width() - kWidth) / 2, g.y() + (g.height() - kHeight) / 2);
    }
    show();
}

PrompterWidget::~PrompterWidget() = default;

// --- building ---

void PrompterWidget::setup_ui() {
    auto* layout = new QVBoxLayout(this);
    // The controls may be squeezed by a pixel or two: the window keeps its own size.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    text_area_ = new QPlainTextEdit(this);
    text_area_->setFrameStyle(QFrame::NoFrame);
    text_area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets the text scroll past its end, so the last lines can move up the window instead of
    // stopping at the bottom edge.
    text_area_->setCenterOnScroll(true);
    text_area_->setMouseTracking(true);
    text_area_->setPlaceholderText(QStringLiteral("CLICK HERE AND TYPE YOUR TEXT..."));
    QFont font(QStringLiteral("Arial"), prompter::kDefaultFont);
    font.setBold(true);
    text_area_->setFont(font);
    layout->addWidget(text_area_, 4);

    control_bar_ = build_control_bar();
    // The bar's fixed height wins over the 4:1 stretch: of the initial 540 pixels the bar takes 45
    // and the text area 495.
    layout->addWidget(control_bar_, 1);
    // Kept out of the layout so that it can cover both areas; resizeEvent sizes it by hand and
    // therefore needs it to exist before the first resize event.
    drop_border_ = new DropBorder(this);
    rebuild_text_style();
}

QWidget* PrompterWidget::build_control_bar() {
    auto* bar = new QWidget(this);
    // Ties the bar to the #prompter_controls rule in control_bar_style, so that the panel's
    // background and border do not spread to its child widgets.
    bar->setObjectName(QStringLiteral("prompter_controls"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(45);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);

    start_btn_ = new QPushButton(QStringLiteral("▶ START"), bar);
    // The checked state stands for "scrolling"; set_auto_scroll keeps the button and the timer in
    // agreement.
    start_btn_->setCheckable(true);
    start_btn_->setFixedSize(70, 32);
    connect(start_btn_, &QPushButton::toggled, this, &PrompterWidget::set_auto_scroll);
    row->addWidget(start_btn_);

    row->addWidget(new QLabel(QStringLiteral("Spd:"), bar));
    speed_slider_ = new QSlider(Qt::Horizontal, bar);
    speed_slider_->setFixedSize(70, 20);
    speed_slider_->setRange(prompter::kMinSpeed, prompter::kMaxSpeed);
    // Set before connecting, because on_speed_changed writes to speed_label_, which is created
    // further down. The label's word and scroll_interval_ are therefore filled in directly below.
    speed_slider_->setValue(prompter::kDefaultSpeed);
    connect(speed_slider_, &QSlider::valueChanged, this, &PrompterWidget::on_speed_changed);
    row->addWidget(speed_slider_);
    speed_label_ = new QLabel(prompter::speed_word(prompter::kDefaultSpeed), bar);
    speed_label_->setFixedWidth(45);
    row->addWidget(speed_label_);
    scroll_interval_ = prompter::step_interval_ms(prompter::kDefaultSpeed);

    row->addWidget(new QLabel(QStringLiteral("Txt:"), bar));
    size_field_ = new QSpinBox(bar);
    size_field_->setFixedSize(45, 25);
    size_field_->setRange(prompter::kMinFont, prompter::kMaxFont);
    // The same default that setup_ui gives the font. No signal is connected yet, so the two places
    // must agree.
    size_field_->setValue(prompter::kDefaultFont);
    connect(size_field_, &QSpinBox::valueChanged, this, [this](int pt) {
        QFont f = text_area_->font();
        f.setPointSize(pt);
        text_area_->setFont(f);
    });
    row->addWidget(size_field_);

    color_btn_ = icon_button(QStringLiteral("🎨"), QStringLiteral("Text color"), bar);
    connect(color_btn_, &QPushButton::clicked, this, &PrompterWidget::choose_text_color);
    row->addWidget(color_btn_);

    row->addWidget(new QLabel(QStringLiteral("Opac:"), bar));
    opacity_slider_ = new QSlider(Qt::Horizontal, bar);
    opacity_slider_->setFixedSize(70, 20);
    opacity_slider_->setRange(0, 100);
    opacity_slider_->setValue(prompter::kDefaultOpacity);
    connect(opacity_slider_, &QSlider::valueChanged, this, &PrompterWidget::set_opacity);
    row->addWidget(opacity_slider_);

    on_top_check_ = new QCheckBox(QStringLiteral("On Top"), bar);
    // Checked before connecting: the slot calls show(), which would bring the window up half
    // built.
    on_top_check_->setChecked(true);
    connect(on_top_check_, &QCheckBox::toggled, this, &PrompterWidget::set_always_on_top);
    row->addWidget(on_top_check_);

    load_btn_ = icon_button(QStringLiteral("📂"), QStringLiteral("Load text"), bar);
    connect(load_btn_, &QPushButton::clicked, this, &PrompterWidget::load_text_file);
    row->addWidget(load_btn_);
    save_btn_ = icon_button(QStringLiteral("💾"), QStringLiteral("Save text"), bar);
    connect(save_btn_, &QPushButton::clicked, this, &PrompterWidget::save_text_file);
    row->addWidget(save_btn_);
    row->addStretch();
    reset_btn_ = icon_button(QStringLiteral("↻"), QStringLiteral("Reset scroll"), bar);
    connect(reset_btn_, &QPushButton::clicked, this, &PrompterWidget::reset_scroll);
    row->addWidget(reset_btn_);
    close_btn_ = icon_button(QStringLiteral("❌"), QStringLiteral("Close prompter"), bar);
    connect(close_btn_, &QPushButton::clicked, this, &QWidget::close);
    row->addWidget(close_btn_);

    bar->setStyleSheet(control_bar_style());
    return bar;
}

QString PrompterWidget::control_bar_style() const {
    return QStringLiteral(
        "#prompter_controls { background-color: rgba(30, 30, 30, 220); border-radius: 6px; "
        "border: 1px solid rgba(255, 255, 255, 100); }"
        "QPushButton { background-color: rgba(59, 130, 246, 220); color: white; font-weight: "
        "bold; font-size: 11px; border-radius: 4px; padding: 4px 8px; border: none; }"
        "QPushButton:hover { background-color: rgba(37, 99, 235, 255); }"
        "QPushButton:pressed, QPushButton:checked { background-color: rgba(29, 78, 216, 255); }"
        "QLabel, QCheckBox { color: white; font-weight: bold; font-size: 11px; background: "
        "transparent; }"
        "QSpinBox { background-color: rgba(255, 255, 255, 220); color: black; font-size: 11px; }"
        "QCheckBox::indicator { width: 12px; height: 12px; }"
        "QSlider::groove:horizontal { height: 4px; background: rgba(255, 255, 255, 120); border: "
        "1px solid #999999; border-radius: 2px; }"
        "QSlider::handle:horizontal { width: 12px; height: 12px; margin: -5px 0; border-radius: "
        "6px; background: #3B82F6; border: 1px solid #1E40AF; }");
}

// Builds the whole sheet anew from opacity_ and text_color_, so either may change alone. %2 occurs
// twice: selected text turns white on a background of the text colour.
void PrompterWidget::rebuild_text_style() {
    // The colour went through is_hex_color before it reaches the style sheet.
    text_area_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background-color: rgba(255, 255, 255, %1); color: %2; "
                       "font-weight: bold; border: none; padding: 40px; "
                       "selection-background-color: %2; selection-color: white; }"
                       "QPlainTextEdit:focus { border: 2px solid #3B82F6; }")
            .arg(prompter::background_alpha(opacity_))
            .arg(text_color_));
}

// --- the record ---

void PrompterWidget::load_data(const Record& data) {
    const QString text = rec::str(data, "prompter_text");
    // Text of nothing but whitespace counts as empty and gives the example. Trimming serves the
    // test alone; other text keeps its outer spaces and blank lines.
    set_text(text.trimmed().isEmpty() ? example_text() : text);
    // The fields clamp values outside their ranges.
    size_field_->setValue(rec::integer(data, "font_size", prompter::kDefaultFont));
    // A changed value reaches the label and the interval through on_speed_changed. An unchanged
    // one emits nothing, and both already match it.
    speed_slider_->setValue(rec::integer(data, "scroll_speed", prompter::kDefaultSpeed));
    // An invalid colour leaves the current one in place and prints a warning; a record without the
    // key keeps it silently.
    const QString color = rec::str(data, "text_color");
    if (prompter::is_hex_color(color))
        text_color_ = color;
    else if (rec::has(data, "text_color"))
        console(QStringLiteral("⚠️ Color de texto no válido en el prompter: ") + color);
    rebuild_text_style();
}

QString PrompterWidget::text() const {
    return text_area_->toPlainText();
}

void PrompterWidget::set_text(const QString& text) {
    // Replaces the whole document, which also clears the editor's undo history.
    text_area_->setPlainText(text);
}

// --- scrolling ---

void PrompterWidget::set_auto_scroll(bool on) {
    // Brings the button into line first when the call comes from code. With scrolling on,
    // set_auto_scroll(false) unchecks the button, toggled calls this method again, that inner call
    // finds both equal and stops the timer, and the outer call returns. A click arrives with the
    // button already changed and goes straight on.
    if (start_btn_->isChecked() != on) {
        start_btn_->setChecked(on); // comes back here through toggled
        return;
    }
    auto_scroll_ = on;
    start_btn_->setText(on ? QStringLiteral("⏸ PAUSE") : QStringLiteral("▶ START"));
    if (on)
        scroll_timer_->start(scroll_interval_);
    else
        scroll_timer_->stop();
}

void PrompterWidget::on_speed_changed(int value) {
    scroll_interval_ = prompter::step_interval_ms(value);
    speed_label_->setText(prompter::speed_word(value));
    // An idle timer needs no update, since set_auto_scroll passes scroll_interval_ to start().
    if (scroll_timer_->isActive())
        scroll_timer_->setInterval(scroll_interval_);
}

// Moves the text by one scroll bar unit, which in a QPlainTextEdit is a line and not a pixel. At
// speed 50 that is one line every 525 ms.
void PrompterWidget::scroll_step() {
    // While the window is hidden the timer keeps ticking but the position stays, so the text goes
    // on from the same place when shown again.
    if (!isVisible() || !auto_scroll_)
        return;
    try {
        QScrollBar* bar = text_area_->verticalScrollBar();
        const int p = bar->value();
        const int m = bar->maximum();
        if (m > 0 && p < m) {
            const int next = std::min(p + 1, m);
            bar->setValue(next);
            // Clears traces of earlier frames on the translucent window.
            if (next % 5 == 0) {
                text_area_->viewport()->update();
                text_area_->update();
                update();
            }
        } else {
            // The tick after the last position goes back to the top and scrolling continues, so
            // the text loops: with a maximum of 10 the values run 9, 10, 0, 1. Text that fits has
            // a maximum of 0 and stays at the top.
            bar->setValue(0);
        }
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error en auto-scroll: ") + QString::fromUtf8(e.what()));
    }
}

// Leaves the timer alone: a running prompter goes on from the top.
void PrompterWidget::reset_scroll() {
    text_area_->verticalScrollBar()->setValue(0);
}

// --- looks ---

void PrompterWidget::set_opacity(int percent) {
    // Affects the text area's background; the letters and the control bar stay as they are. The
    // slider is already limited to 0..100, so the clamp matters to other callers.
    opacity_ = std::clamp(percent, 0, 100);
    rebuild_text_style();
}

void PrompterWidget::choose_text_color() {
    const QColor chosen =
        prompts().get_color(this, QColor(text_color_), QStringLiteral("Select text color"));
    // name() gives the "#rrggbb" form, without alpha, that set_text_color accepts.
    if (chosen.isValid())
        set_text_color(chosen.name());
}

void PrompterWidget::set_text_color(const QString& color) {
    // Other text is ignored without a message. The check keeps the string that goes into the style
    // sheet to a plain colour.
    if (!prompter::is_hex_color(color))
        return;
    text_color_ = color;
    rebuild_text_style();
}

void PrompterWidget::set_always_on_top(bool on) {
    // Changing the flags hides a visible widget, hence the show() at the end. That show also runs
    // showEvent, which schedules another style rebuild.
    setWindowFlags(window_flags(on));
    setAttribute(Qt::WA_TranslucentBackground);
    show();
}

// --- text files ---

void PrompterWidget::load_text_file() {
    const QString path = prompts().get_open_file_name(this, QStringLiteral("Load text"), QString(),
                                                      QString::fromLatin1(kFileFilter));
    if (path.isEmpty())
        return;
    QString text;
    QString error;
    // Reads into a local string first, so a refused or unreadable file leaves the prompter's text
    // as it was.
    if (!prompter::read_text_file(path, &text, &error)) {
        console(QStringLiteral("❌ Error cargando texto: ") + error);
        return;
    }
    set_text(text);
    console(QStringLiteral("✅ Texto cargado: ") + path);
}

void PrompterWidget::save_text_file() {
    const QString chosen = prompts().get_save_file_name(
        this, QStringLiteral("Save text"), QString(), QString::fromLatin1(kFileFilter));
    if (chosen.isEmpty())
        return;
    const QString path = prompter::with_txt_suffix(chosen);
    QString error;
    if (!prompter::write_text_file(path, text(), &error)) {
        console(QStringLiteral("❌ Error guardando texto: ") + error);
        return;
    }
    console(QStringLiteral("✅ Texto guardado: ") + path);
}

// --- a dropped note ---

bool PrompterWidget::can_merge_with(BaseWidget* other) {
    return other && other->is_postit && !other->has_task_list();
}

bool PrompterWidget::merge_with(BaseWidget* note) {
    try {
        if (!note || !note->is_postit || !take_note_text(note))
            return false;
        // The drop hook runs right after the merge in the same drop.
        just_taken_ = note;
        // Runs once control is back in the event loop, so the mark covers just the current drop
        // and a later drop of the same note is taken afresh.
        QTimer::singleShot(0, this, [this] { just_taken_.clear(); });
        return true;
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error tomando el post-it: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Takes the note's text when the pointer lies within the enlarged frame or, failing that, when
// enough of the note covers the prompter. True means that the text was taken, now or by merge_with
// in the same drop.
bool PrompterWidget::check_for_postit_drop(const QPoint& global_pos, BaseWidget* note) {
    if (!note)
        return false;
    // Reports the drop as handled without copying the text a second time. It comes before the
    // geometry tests because take_note_text may already have moved the note back.
    if (just_taken_ && just_taken_ == note)
        return true;
    const QRect frame = frameGeometry();
    bool hit =
        frame.adjusted(-kDropMargin, -kDropMargin, kDropMargin, kDropMargin).contains(global_pos);
    if (!hit) {
        const QRect dragged = note->frameGeometry();
        const QRect overlap = frame.intersected(dragged);
        // The product is taken in 64 bits so that large frames cannot overflow an int. Frames that
        // do not meet give an empty rectangle and a shared area of 0.
        const qint64 shared = qint64(overlap.width()) * overlap.height();
        const qint64 own = qint64(dragged.width()) * dragged.height();
        // More than 30 percent of the note's own area must overlap, tested in whole numbers. For a
        // 200x200 note, 60x200 shared gives 120000 against 120000 and misses; 61x200 gives 122000
        // and hits.
        hit = own > 0 && shared * 10 > own * 3;
    }
    if (!hit || !note->is_postit)
        return false;
    return take_note_text(note);
}

// Replaces the prompter's text rather than adding to it, then sends the note back to where its
// drag began; the note's own text is not changed. On false nothing has been changed.
bool PrompterWidget::take_note_text(BaseWidget* note) {
    if (!note->text_edit)
        return false;
    const QString text = note->text_edit->toPlainText();
    // An empty or blank note is refused here, before set_text, so it cannot wipe the prompter's
    // text.
    if (text.trimmed().isEmpty()) {
        console(
            QStringLiteral("⚠️ El post-it está vacío: no hay texto que pasar al prompter"));
        return false;
    }
    set_text(text);
    // A null start position means there is no place to return to, and the note stays where it is.
    note->move(note->drag_start_position.isNull() ? note->pos() : note->drag_start_position);
    raise();
    activateWindow();
    text_area_->setFocus();
    unhighlight_as_merge_target();
    console(QStringLiteral("📺 Texto del post-it pasado al prompter"));
    return true;
}

void PrompterWidget::highlight_as_merge_target() {
    set_merge_target(true);
}

void PrompterWidget::unhighlight_as_merge_target() {
    set_merge_target(false);
}

void PrompterWidget::set_merge_target(bool on) {
    // Repeating the current state costs nothing, so a caller may highlight again and again during
    // a drag.
    if (merge_target_ == on)
        return;
    merge_target_ = on;
    drop_border_->setGeometry(rect());
    drop_border_->setVisible(on);
    if (on)
        drop_border_->raise();
}

// --- events ---

void PrompterWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    drop_border_->setGeometry(rect());
}

void PrompterWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The rebuild follows each show, including the one in set_always_on_top. With this window as
    // the timer's context, the call is dropped if the window is destroyed within the 100 ms.
    QTimer::singleShot(100, this, &PrompterWidget::rebuild_text_style);
}

void PrompterWidget::closeEvent(QCloseEvent* event) {
    // Comes first, so the timer is stopped and the button reads START whichever way the close goes
    // on.
    set_auto_scroll(false);
    // The application's property marks a shutdown of the whole program; the property of the same
    // name on this window, tested below, marks a close of this window alone.
    const bool shutting_down = (host_ && host_->is_closing()) ||
                               (QCoreApplication::instance() &&
                                QCoreApplication::instance()->property("quorvel_closing").toBool());
    // A close that the controller started itself is not reported back to it.
    if (host_ && !shutting_down && !property("quorvel_closing").toBool()) {
        // Set before the call, so a close() made from inside on_widget_closed is not reported a
        // second time.
        setProperty("quorvel_closing", true);
        host_->on_widget_closed(widget_id, QStringLiteral("manual"));
    }
    event->accept();
}

void PrompterWidget::keyPressEvent(QKeyEvent* event) {
    // F5 and F6 go through the slider, so its handle, opacity_ and the style sheet stay in step:
    // F5 gives an alpha of 254, F6 one of 0. Keys that the focused child leaves unhandled arrive
    // here too.
    if (event->key() == Qt::Key_F5) {
        opacity_slider_->setValue(100);
        return;
    }
    if (event->key() == Qt::Key_F6) {
        opacity_slider_->setValue(0);
        return;
    }
    QWidget::keyPressEvent(event);
}

void PrompterWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press over the text area gives it the focus and must not start a window drag.
    if (text_area_->geometry().contains(event->position().toPoint())) {
        text_area_->setFocus();
        return;
    }
    // Keeps the distance from the frame's corner to the pointer. With the frame at 600,270 and a
    // press at 650,300 the offset is 50,30; moving the pointer to 700,310 then puts the window at
    // 650,280.
    drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    activateWindow();
    raise();
    setFocus();
}

void PrompterWidget::mouseMoveEvent(QMouseEvent* event) {
    // Needs both a drag begun by mousePressEvent and the left button still down, so a leftover
    // offset cannot move the window on its own.
    if (drag_offset_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - *drag_offset_);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void PrompterWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        drag_offset_.reset();
    QWidget::mouseReleaseEvent(event);
}
