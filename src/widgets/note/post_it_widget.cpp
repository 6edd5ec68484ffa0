// The note: construction, its record and saving, the text and shape entries of the widget
// context menu, the text operations behind them, and the read-aloud and dictation hooks.
#include "widgets/note/post_it_widget.h"

#include "foundation/console.h"
#include "foundation/ids.h"
#include "net/sync_manager.h"
#include "platform/prompts.h"
#include "widgets/base/resting_scroll_bar_style.h"
#include "widgets/base/widget_host.h"
#include "widgets/note/note_text_edit.h"

#include <QMenu>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Runs inside the base-class initializer, so BaseWidget already receives a note's init with its
// host. A null host leaves the main_app that the caller put in init untouched.
WidgetInit as_note(WidgetInit init, WidgetHost* main_app) {
    init.is_postit = true;
    if (main_app)
        init.main_app = main_app;
    return init;
}

Record point(int x, int y) {
    return Record{{"x", x}, {"y", y}};
}
Record size_of(int w, int h) {
    return Record{{"width", w}, {"height", h}};
}

QString what_of(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

} // namespace

// The constructor sets is_postit again through as_note, so an init built in another way still
// makes a note.
WidgetInit PostItWidget::default_init() {
    WidgetInit init;
    init.title = QStringLiteral("📝 Post-It");
    init.color = QStringLiteral("#fef08a");
    init.is_postit = true;
    return init;
}

PostItWidget::PostItWidget(const QString& id, const QString& content,
                           std::optional<QPoint> position, WidgetHost* host, WidgetInit init)
    : BaseWidget(as_note(std::move(init), host)) {
    // This must come first: it creates text_edit, which installEventFilter and load_content use
    // below without a null check.
    setup_as_postit();
    // An empty id stands for a new note. A given id is kept, because on_save_callback sends its
    // updates to the host under widget_id.
    widget_id = id.isEmpty() ? new_widget_id() : id;
    set_save_callback([this](BaseWidget* widget) { on_save_callback(widget); });
    // The window's filter sees the text area's events too, so that a drag ends there as well.
    text_edit->installEventFilter(this);

    // Starting a single-shot timer that is already running restarts it, so several loads less than
    // 100 ms apart end in one call of apply_saved_image_sizes. The note is its parent and deletes
    // it.
    image_sizes_timer_ = new QTimer(this);
    image_sizes_timer_->setSingleShot(true);
    image_sizes_timer_->setInterval(100);
    connect(image_sizes_timer_, &QTimer::timeout, this, &PostItWidget::apply_saved_image_sizes);

    // textChanged is already connected at this point, so loading the content calls deferred_save
    // just as typing does.
    if (!content.isEmpty())
        load_content(content);
    apply_share_state();
    if (position)
        move(*position);
    if (init.show_at_once) {
        ensure_topmost();
        apply_share_state();
        show();
    } else {
        // setWindowFlags leaves the widget hidden, so on this branch the note stays off screen
        // until something else shows it.
        setWindowFlags(topmost_flags());
        apply_share_state();
    }
}

PostItWidget::~PostItWidget() = default;

void PostItWidget::setup_as_postit() {
    auto* edit = new NoteTextEdit(this, content_area());
    edit->setAcceptRichText(true);
    edit->setPlaceholderText(QStringLiteral("Escribe aquí..."));
    style_text_area(edit, text_color, 6);
    edit->setMinimumHeight(100);
    edit->verticalScrollBar()->setStyle(RestingScrollBarStyle::shared());
    // With this policy the editor emits customContextMenuRequested in place of opening Qt's
    // standard editing menu, and show_text_area_menu answers it.
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(edit, &QWidget::customContextMenuRequested, this, &PostItWidget::show_text_area_menu);
    // textChanged also fires for changes made by code, such as setHtml, appended text or new
    // formatting. Loading and merging therefore reach deferred_save without a call of their own.
    connect(edit, &QTextEdit::textChanged, this, [this] { deferred_save(); });
    // Right clicks inside the note go to the text area's dispatcher; the window opens none.
    setContextMenuPolicy(Qt::NoContextMenu);
    content_layout()->addWidget(edit, 1);
    text_edit = edit;
}

// Every focus-in of the text area calls setup_format_keys, not just the first, so that method has
// to bear being called again. The event is then handed to the base class and not swallowed here,
// so the editor can still take the focus normally.
bool PostItWidget::eventFilter(QObject* watched, QEvent* event) {
    // The formatting keys act only in the focused text area: they are made when it first takes
    // the focus, not for every note restored.
    if (watched == text_edit && event->type() == QEvent::FocusIn)
        setup_format_keys();
    return BaseWidget::eventFilter(watched, event);
}

// Replaces the whole document. Text not recognised as HTML goes through setPlainText, so that a
// character such as < stays as typed and is not read as the start of a tag.
void PostItWidget::load_content(const QString& content) {
    if (is_html_content(content))
        text_edit->setHtml(content);
    else
        text_edit->setPlainText(content);
}

// --- record and saving ---

QString PostItWidget::extract_qt_images_to_base64(const QString& html, int* count) {
    // toHtml writes a picture as a reference by name, not as its data, so the document that holds
    // the picture resources is passed along with the HTML. Without a text area the document is
    // null.
    return embedder_.embed_resources(html, text_edit ? text_edit->document() : nullptr, count,
                                     replaced_data_pictures_);
}

// The fallback of get_widget_data, built without touching text_edit. Its empty content and zero
// counts mean that the text could not be read, not that the note is empty. It also carries none of
// the sharing and window settings that note_record adds.
Record PostItWidget::basic_record() {
    return Record{{"id", rec::s(widget_id)},
                  {"title", rec::s(get_title())},
                  {"content", ""},
                  {"color", rec::s(bg_color.name())},
                  {"title_color", rec::s(title_color)},
                  {"text_color", rec::s(text_color)},
                  {"position", point(x(), y())},
                  {"size", size_of(width(), height())},
                  {"is_postit", true},
                  {"has_images", false},
                  {"images_count", 0},
                  {"images_converted", 0}};
}

// Needs a text area; get_widget_data checks for one before calling. Unlike on_save_callback, it
// does not pass the HTML through embed_files first.
Record PostItWidget::note_record() {
    int count = 0;
    const QString content = extract_qt_images_to_base64(text_edit->toHtml(), &count);
    Record r = Record::object();
    r["id"] = rec::s(widget_id);
    r["type"] = "postit";
    r["title"] = rec::s(get_title());
    r["content"] = rec::s(content);
    r["color"] = rec::s(bg_color.name());
    r["title_color"] = rec::s(title_color);
    r["text_color"] = rec::s(text_color);
    r["position"] = point(x(), y());
    r["size"] = size_of(width(), height());
    r["is_postit"] = true;
    // Judged from the finished HTML, not from count, which comes from the embedding step and fills
    // both fields below.
    r["has_images"] = html_has_images(content);
    r["images_count"] = count;
    r["images_converted"] = count;
    // The sharing keys are written only when they have a value, so a missing key means that
    // nothing is set. The id goes out as a number: "42" becomes 42, and text that is not a number
    // would become 0.
    if (!sync_share_id.isEmpty())
        r["_sync_share_id"] = sync_share_id.toLongLong();
    if (!share_ids::list(sync_shares).isEmpty())
        r["sync_shares"] = share_ids::to_list(share_ids::list(sync_shares));
    if (!sync_permission.isEmpty())
        r["_sync_permission"] = rec::s(sync_permission);
    // The window settings a person chose, under the common record's names.
    r["is_pinned"] = is_pinned;
    r["is_always_on_top"] = is_always_on_top;
    r["window_opacity"] = windowOpacity();
    r["current_theme"] = rec::s(current_theme);
    r["auto_hide_header"] = auto_hide_header;
    r["header_visible"] = header_visible;
    return r;
}

// An exception while the full record is built is logged and answered with the basic record, so the
// caller still gets the id, title, colours and geometry.
Record PostItWidget::get_widget_data() {
    if (!text_edit)
        return basic_record();
    try {
        return note_record();
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error obteniendo datos del post-it: ") + what_of(e));
        return basic_record();
    }
}

// Sends the host an update with the content, the look and the geometry. The window and sharing
// settings that note_record writes are not part of it. An exception is logged here and goes no
// further, and without a host, an id or a text area nothing is sent.
void PostItWidget::on_save_callback(BaseWidget* widget) {
    if (!main_app || widget != this || widget_id.isEmpty() || !text_edit)
        return;
    try {
        // Two passes, the second working on the result of the first: embed_files takes the
        // editor's HTML, then the document's own resources are embedded. Only the second pass
        // fills count, so the image counts leave out whatever the first one handled.
        const QString html = embedder_.embed_files(text_edit->toHtml());
        int count = 0;
        const QString content = extract_qt_images_to_base64(html, &count);
        Record update = Record::object();
        update["content"] = rec::s(content);
        update["content_plain"] = rec::s(text_edit->toPlainText());
        update["position"] = point(x(), y());
        update["color"] = rec::s(bg_color.name());
        update["size"] = size_of(width(), height());
        update["title"] = rec::s(get_title());
        update["title_color"] = rec::s(title_color);
        update["text_color"] = rec::s(text_color);
        update["format_version"] = "1.5";
        update["has_images"] = html_has_images(content);
        update["images_count"] = count;
        update["images_converted"] = count;
        main_app->update_widget_data(widget_id, update);
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error guardando post-it: ") + what_of(e));
    }
}

// After the base class, a record takes at most one of two paths. Without a true is_widget it is
// read for window settings, which is the case for what note_record writes, since that has no such
// key. With is_widget and is_postit both true it is read as the older form. Each path logs its own
// exceptions.
void PostItWidget::set_widget_data(const Record& data) {
    BaseWidget::set_widget_data(data);
    try {
        if (data.is_object() && !rec::boolean(data, "is_widget", false))
            load_window_settings(data);
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error cargando ajustes del post-it: ") + what_of(e));
    }
    try {
        if (text_edit && data.is_object() && rec::boolean(data, "is_widget", false) &&
            rec::boolean(data, "is_postit", false))
            load_older_form(data);
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error cargando contenido del post-it: ") + what_of(e));
    }
}

void PostItWidget::load_window_settings(const Record& data) {
    // Each setting only when the record holds it: older note records load as before.
    if (rec::has(data, "is_always_on_top") && data["is_always_on_top"].is_boolean()) {
        // The member and the real window flag are both compared, because either may differ from
        // the record. If both already agree with it, the window is left alone, which avoids hiding
        // and showing it again.
        const bool on_top = data["is_always_on_top"].get<bool>();
        if (on_top != is_always_on_top ||
            windowFlags().testFlag(Qt::WindowStaysOnTopHint) != on_top) {
            is_always_on_top = on_top;
            // Changing a window flag hides the window, so its visibility has to be read
            // beforehand. Without the show() that follows, a visible note would vanish on loading;
            // a hidden one stays hidden.
            const bool shown = isVisible();
            setWindowFlag(Qt::WindowStaysOnTopHint, on_top);
            if (shown)
                show();
        }
    }
    // A value outside 0.1 to 1.0 is ignored, not clamped: 0.5 is applied, while 0.05 leaves the
    // present opacity as it is, so a record cannot make the note all but invisible.
    if (rec::is_number(data, "window_opacity")) {
        const double opacity = rec::number(data, "window_opacity", 1.0);
        if (opacity >= 0.1 && opacity <= 1.0)
            setWindowOpacity(opacity);
    }
    // A name that matches no available theme leaves current_theme unchanged. Only the name is
    // taken over here; no colours are set.
    if (const QString theme = rec::str(data, "current_theme"); !theme.isEmpty())
        for (const Theme& t : available_themes())
            if (theme == QLatin1String(t.name))
                current_theme = theme;
    if (rec::has(data, "auto_hide_header") && data["auto_hide_header"].is_boolean()) {
        // A missing header_visible counts as false, so auto-hide alone is enough to hide the
        // header, unless the note has the focus. With auto-hide off the header is shown, whatever
        // header_visible says.
        auto_hide_header = data["auto_hide_header"].get<bool>();
        if (auto_hide_header && !rec::boolean(data, "header_visible", false) && !hasFocus())
            hide_header_immediately();
        else
            show_header_immediately();
    }
    if (rec::has(data, "is_pinned") && data["is_pinned"].is_boolean())
        toggle_pin(data["is_pinned"].get<bool>());
}

// Reads records that keep the pictures as base64 in images_data, apart from the text. The pictures
// are added first, so that they can be found by name as soon as the HTML that refers to them is
// set; setHtml does not drop added resources.
void PostItWidget::load_older_form(const Record& data) {
    QTextDocument* doc = text_edit->document();
    if (rec::has(data, "images_data") && data["images_data"].is_object()) {
        // The key serves only for the log message. The resource name comes from the entry's own
        // "name", which has to match the image source used in the HTML.
        for (const auto& [key, entry] : data["images_data"].items()) {
            const QString name = entry.is_object() ? rec::str(entry, "name") : QString();
            QImage image;
            if (entry.is_object())
                image.loadFromData(QByteArray::fromBase64(rec::str(entry, "data").toLatin1()));
            // Bad base64 or an unknown image format ends in a null image. Such an entry is skipped
            // with a message and the others still load.
            if (name.isEmpty() || image.isNull()) {
                console(QStringLiteral("⚠️ Imagen no válida en images_data: ") + rec::q(key));
                continue;
            }
            doc->addResource(QTextDocument::ImageResource, QUrl(name), image);
        }
    }
    // HTML wins over plain text because it holds the formatting and the pictures. If both are
    // empty, the document stays as it was.
    const QString html = rec::str(data, "text_content_html");
    const QString plain = rec::str(data, "text_content_plain");
    if (!html.isEmpty())
        text_edit->setHtml(html);
    else if (!plain.isEmpty())
        text_edit->setPlainText(plain);
    // The sizes are applied by the timer after this load has finished, not at once. With no sizes
    // saved there is nothing to start it for.
    if (image_sizes.is_object() && !image_sizes.empty())
        image_sizes_timer_->start();
}

// A resize that merely brings the note to its restored size is not a change by the user, so it
// asks for no save.
void PostItWidget::resizeEvent(QResizeEvent* event) {
    BaseWidget::resizeEvent(event);
    if (!at_restored_size())
        deferred_save();
}

// --- read aloud and dictation ---

QString PostItWidget::get_text_content() {
    return text_edit ? text_edit->toPlainText() : QString();
}

void PostItWidget::append_text_content(const QString& text) {
    if (!text_edit)
        return;
    // append() opens a new paragraph by itself. After "abc" the added newline makes "abc", an
    // empty line, then the text. After "abc" with a closing newline the empty last paragraph
    // already gives that gap, so none is added. An empty note simply begins with the text.
    const QString plain = text_edit->toPlainText();
    if (!plain.isEmpty() && !plain.endsWith(QLatin1Char('\n')))
        text_edit->append(QLatin1Char('\n') + text);
    else
        text_edit->append(text);
}

void PostItWidget::on_dictation_text(const QString& text) {
    if (!text_edit || text.isEmpty())
        return;
    // The trailing space keeps the dictated piece apart from whatever is typed right after it.
    // Empty results have returned above, so they leave no blank paragraphs behind.
    append_text_content(text + QLatin1Char(' '));
    deferred_save();
    // The maximum is read after the append, since the new text may have raised it; the view then
    // follows the dictation to the end.
    QScrollBar* bar = text_edit->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// --- the note's entries of the widget context menu ---

void PostItWidget::add_context_menu_entries(QMenu* menu) {
    if (!text_edit)
        return;
    QMenu* align = menu->addMenu(QStringLiteral("↔️ Alignment"));
    const std::pair<const char*, Qt::Alignment> alignments[] = {{"⬅️ Left", Qt::AlignLeft},
                                                                {"⬛ Center", Qt::AlignHCenter},
                                                                {"➡️ Right", Qt::AlignRight},
                                                                {"⬌ Justify", Qt::AlignJustify}};
    // Each action fires after this function has returned, so the lambda takes its own copy of the
    // alignment and not a reference into the local array. The font, size and shape actions below
    // copy their values for the same reason.
    for (const auto& [text, alignment] : alignments)
        connect(align->addAction(QString::fromUtf8(text)), &QAction::triggered, this,
                [this, a = alignment] { align_text(a); });

    QMenu* font = menu->addMenu(QStringLiteral("🔤 Font"));
    QMenu* family = font->addMenu(QStringLiteral("📝 Font Family"));
    for (const char* name : {"Arial", "Times New Roman", "Courier New", "Georgia", "Verdana",
                             "Comic Sans MS", "Trebuchet MS", "Impact", "Helvetica", "Calibri"}) {
        const QString f = QString::fromLatin1(name);
        connect(family->addAction(f), &QAction::triggered, this,
                [this, f] { change_font_family(f); });
    }
    QMenu* size = font->addMenu(QStringLiteral("📏 Size"));
    for (int pt : {8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36, 48, 72})
        connect(size->addAction(QString::number(pt) + QStringLiteral("pt")), &QAction::triggered,
                this, [this, pt] { change_font_size(pt); });

    QMenu* format = menu->addMenu(QStringLiteral("✨ Format"));
    const std::pair<const char*, void (PostItWidget::*)()> toggles[] = {
        {"🅱️ Bold", &PostItWidget::toggle_bold},
        {"🇮 Italic", &PostItWidget::toggle_italic},
        {"U̲ Underline", &PostItWidget::toggle_underline},
        {"S̶ Strikethrough", &PostItWidget::toggle_strikethrough}};
    for (const auto& [text, slot] : toggles) {
        QAction* action = format->addAction(QString::fromUtf8(text));
        // Checkable for the look only: the menu cannot know the selection's mixed state.
        action->setCheckable(true);
        action->setChecked(false);
        // triggered passes a checked flag, which these slots without parameters drop. They work
        // out the new state from the format at the cursor, so the check mark has no say in it.
        connect(action, &QAction::triggered, this, slot);
    }

    QMenu* colors = menu->addMenu(QStringLiteral("🎨 Colors"));
    connect(colors->addAction(QStringLiteral("🖍️ Text Color...")), &QAction::triggered, this,
            &PostItWidget::change_text_color);
    connect(colors->addAction(QStringLiteral("🖌️ Text Background...")), &QAction::triggered,
            this, &PostItWidget::change_text_background_color);
    colors->addSeparator();
    connect(colors->addAction(QStringLiteral("🧹 Clear Format")), &QAction::triggered, this,
            &PostItWidget::clear_text_format);

    QMenu* lists = menu->addMenu(QStringLiteral("📋 Lists"));
    connect(lists->addAction(QStringLiteral("• Bullet List")), &QAction::triggered, this,
            [this] { toggle_list(QTextListFormat::ListDisc); });
    connect(lists->addAction(QStringLiteral("1. Numbered List")), &QAction::triggered, this,
            [this] { toggle_list(QTextListFormat::ListDecimal); });
    connect(menu->addAction(QStringLiteral("Insert Picture...")), &QAction::triggered, this,
            &PostItWidget::insert_picture_from_dialog);
    menu->addSeparator();
}

void PostItWidget::add_context_menu_entries_after_color(QMenu* menu) {
    if (!text_edit)
        return;
    connect(menu->addAction(QStringLiteral("📝 Change Title")), &QAction::triggered, this,
            &PostItWidget::change_title);
    QMenu* shape = menu->addMenu(QStringLiteral("🔲 Post-it Shape"));
    const std::pair<const char*, const char*> shapes[] = {
        {"⬜ Rectangular", "rectangular"}, {"🔲 Rounded Corners", "rounded"}, {"⭕ Oval", "oval"}};
    // These type strings must match the ones apply_widget_shape compares with; a string it does
    // not know gives the rectangular shape.
    for (const auto& [text, type] : shapes)
        connect(shape->addAction(QString::fromUtf8(text)), &QAction::triggered, this,
                [this, t = QString::fromLatin1(type)] { apply_widget_shape(t); });
}

// --- text operations ---

template <typename Op> void PostItWidget::text_operation(const char* what, Op&& op) {
    // The common frame of the text operations. Since op does not run without a text area, the
    // lambdas passed in may use text_edit without checking it.
    if (!text_edit)
        return;
    bool save = true;
    try {
        // The operation's result says whether to save: clear_text_format returns false when
        // nothing is selected. An exception is logged with the name of the operation and skips the
        // save.
        save = op();
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error ") + QString::fromUtf8(what) + QStringLiteral(": ") +
                what_of(e));
        return;
    }
    if (save)
        deferred_save();
}

QTextCharFormat PostItWidget::cursor_text_format() const {
    // Qt takes this from the character before the cursor, or from the one after it at the start of
    // a non-empty paragraph. In a mixed selection that single character decides which way the
    // toggles go.
    QTextCharFormat f = text_edit->textCursor().charFormat();
    // Next to a picture the cursor's format describes the picture; merged into text it would
    // turn every selected character into that picture.
    if (f.isImageFormat())
        for (int property : {int(QTextFormat::ObjectType), int(QTextFormat::ImageName),
                             int(QTextFormat::ImageWidth), int(QTextFormat::ImageHeight),
                             int(QTextFormat::ImageQuality), int(QTextFormat::ImageTitle),
                             int(QTextFormat::ImageAltText)})
            f.clearProperty(property);
    return f;
}

void PostItWidget::align_text(Qt::Alignment alignment) {
    text_operation("alineando texto", [&] {
        QTextCursor c = text_edit->textCursor();
        QTextBlockFormat f = c.blockFormat();
        // List membership is not part of the paragraph's look.
        f.clearProperty(QTextFormat::ObjectIndex);
        f.setAlignment(alignment);
        // The merge reaches every paragraph the selection touches. Had the list index stayed in
        // the format, selected paragraphs outside the list would have been drawn into the cursor's
        // list.
        c.mergeBlockFormat(f);
        return true;
    });
}

// With a selection the family is merged into the selected characters. Without one, setCurrentFont
// changes the font for what is typed next, starting from the current font so that its size and
// style are kept.
void PostItWidget::change_font_family(const QString& font_family) {
    text_operation("cambiando fuente", [&] {
        QTextCursor c = text_edit->textCursor();
        if (c.hasSelection()) {
            QTextCharFormat f = cursor_text_format();
            f.setFontFamilies({font_family});
            c.mergeCharFormat(f);
        } else {
            QFont font = text_edit->currentFont();
            font.setFamily(font_family);
            text_edit->setCurrentFont(font);
        }
        return true;
    });
}

// Takes the same two ways as change_font_family. The size is in points and must be above zero, as
// QFont requires; the menu offers 8 to 72.
void PostItWidget::change_font_size(int size) {
    text_operation("cambiando tamaño de fuente", [&] {
        QTextCursor c = text_edit->textCursor();
        if (c.hasSelection()) {
            QTextCharFormat f = cursor_text_format();
            f.setFontPointSize(size);
            c.mergeCharFormat(f);
        } else {
            QFont font = text_edit->currentFont();
            font.setPointSize(size);
            text_edit->setCurrentFont(font);
        }
        return true;
    });
}

namespace {

// Merges the format into the selection, or makes it the format for typing.
void apply_char_format(QTextEdit* edit, const QTextCharFormat& f) {
    // textCursor() returns a copy, but edits made through it change the document itself, and the
    // selection on screen stays in place.
    QTextCursor c = edit->textCursor();
    if (c.hasSelection())
        c.mergeCharFormat(f);
    else
        edit->setCurrentCharFormat(f);
}

} // namespace

void PostItWidget::toggle_bold() {
    text_operation("aplicando negrita", [&] {
        QTextCharFormat f = cursor_text_format();
        // Anything heavier than Medium (500) counts as bold: a semi-bold 600 goes down to Normal
        // (400), while 400 and 500 go up to Bold (700).
        f.setFontWeight(f.fontWeight() > QFont::Medium ? QFont::Normal : QFont::Bold);
        apply_char_format(text_edit, f);
        return true;
    });
}

void PostItWidget::toggle_italic() {
    text_operation("aplicando cursiva", [&] {
        QTextCharFormat f = cursor_text_format();
        f.setFontItalic(!f.fontItalic());
        apply_char_format(text_edit, f);
        return true;
    });
}

void PostItWidget::toggle_underline() {
    text_operation("aplicando subrayado", [&] {
        QTextCharFormat f = cursor_text_format();
        f.setFontUnderline(!f.fontUnderline());
        apply_char_format(text_edit, f);
        return true;
    });
}

void PostItWidget::toggle_strikethrough() {
    text_operation("aplicando tachado", [&] {
        QTextCharFormat f = cursor_text_format();
        f.setFontStrikeOut(!f.fontStrikeOut());
        apply_char_format(text_edit, f);
        return true;
    });
}

void PostItWidget::change_text_color() {
    text_operation("cambiando color de texto", [&] {
        const QColor chosen = prompts().get_color(this, cursor_text_format().foreground().color(),
                                                  QStringLiteral("Seleccionar Color de Texto"));
        // An invalid colour means that none was chosen, and the text keeps its format.
        if (chosen.isValid()) {
            // The format starts out empty and carries the colour alone, so merging it into a
            // selection leaves the fonts, sizes and weights of the characters as they are.
            QTextCharFormat f;
            f.setForeground(chosen);
            apply_char_format(text_edit, f);
        }
        return true;
    });
}

void PostItWidget::change_text_background_color() {
    text_operation("cambiando color de fondo de texto", [&] {
        const QColor chosen =
            prompts().get_color(this, cursor_text_format().background().color(),
                                QStringLiteral("Seleccionar Color de Fondo de Texto"));
        // As with the text colour, an invalid choice leaves the format alone, and the merged
        // format holds nothing but the background.
        if (chosen.isValid()) {
            QTextCharFormat f;
            f.setBackground(chosen);
            apply_char_format(text_edit, f);
        }
        return true;
    });
}

void PostItWidget::clear_text_format() {
    text_operation("limpiando formato", [&] {
        QTextCursor c = text_edit->textCursor();
        if (!c.hasSelection()) {
            console(QStringLiteral("⚠️ No hay texto seleccionado para limpiar formato"));
            return false;
        }
        // Pictures in the selection keep what makes them pictures; the rest becomes plain.
        std::vector<std::pair<int, QTextImageFormat>> pictures;
        // The pictures are noted before anything is cleared: setting an empty format also removes
        // the image name, and after that they could no longer be recognised. The end position is
        // exclusive.
        const int start = c.selectionStart(), end = c.selectionEnd();
        for (QTextBlock b = text_edit->document()->findBlock(start);
             b.isValid() && b.position() < end; b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment frag = it.fragment();
                if (!frag.charFormat().isImageFormat())
                    continue;
                const QTextImageFormat old = frag.charFormat().toImageFormat();
                QTextImageFormat kept;
                kept.setName(old.name());
                // Width and height are copied only if they were set, as copying an unset one would
                // store an explicit 0 in place of the picture's natural size.
                if (old.hasProperty(QTextFormat::ImageWidth))
                    kept.setWidth(old.width());
                if (old.hasProperty(QTextFormat::ImageHeight))
                    kept.setHeight(old.height());
                // Neighbouring pictures with the same format share one fragment, so each position
                // gets its own entry. A fragment may also reach past the selection: with 5 to 8
                // selected and a fragment at 7 of length 3, only position 7 is kept.
                for (int p = frag.position(); p < frag.position() + frag.length(); ++p)
                    if (p >= start && p < end)
                        pictures.emplace_back(p, kept);
            }
        // The clearing and the restored pictures form a single undo step. Edit blocks belong to
        // the document, so the edits made through the other cursors below are included.
        c.beginEditBlock();
        // setCharFormat replaces the format; merging an empty one would change nothing.
        c.setCharFormat(QTextCharFormat());
        for (const auto& [pos, format] : pictures) {
            // The picture's placeholder character is still in the text, so giving that one
            // character its image format again brings the picture back.
            QTextCursor pc(text_edit->document());
            pc.setPosition(pos);
            pc.setPosition(pos + 1, QTextCursor::KeepAnchor);
            pc.setCharFormat(format);
        }
        c.endEditBlock();
        return true;
    });
}

void PostItWidget::toggle_list(QTextListFormat::Style list_style) {
    text_operation("aplicando lista", [&] {
        QTextCursor c = text_edit->textCursor();
        // Inside a list the requested style plays no part: choosing the numbered list in a bullet
        // list takes the paragraph out and does not convert the list.
        if (QTextList* list = c.currentList()) {
            c.beginEditBlock();
            for (int i = 0; i < list->count(); ++i) {
                QTextCursor item(list->item(i));
                QTextBlockFormat f;
                f.setIndent(0);
                item.mergeBlockFormat(f);
            }
            list->remove(c.block());
            c.endEditBlock();
        } else {
            // The new list takes in all paragraphs of the selection, or just the cursor's
            // paragraph if nothing is selected.
            c.createList(list_style);
        }
        return true;
    });
}

// Cancelling or entering an empty title changes nothing and saves nothing. It does not go through
// text_operation, because a title can be changed without a text area.
void PostItWidget::change_title() {
    try {
        QString text;
        if (!prompts().get_text(this, QStringLiteral("Cambiar Título"),
                                QStringLiteral("Nuevo título:"), get_title(), &text) ||
            text.isEmpty())
            return;
        set_title(text);
        deferred_save();
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error cambiando título: ") + what_of(e));
    }
}

// At most one of the two shape flags is set. "oval" gives radius 50, "rounded" gives 15, and any
// other string clears both flags and gives 0, the rectangular note.
void PostItWidget::apply_widget_shape(const QString& shape_type) {
    oval_shape = shape_type == QLatin1String("oval");
    rounded_corners = shape_type == QLatin1String("rounded");
    shape_radius = oval_shape ? 50 : rounded_corners ? 15 : 0;
    setStyleSheet(QStringLiteral("border: none;"));
    deferred_save();
}
