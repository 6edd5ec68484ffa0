// Pictures inside a note: dropping image files, the hit test, resizing by the lower-right
// corner, the image menu and its actions, and the older form's saved sizes.
#include "widgets/note/post_it_widget.h"

#include "foundation/clock.h"
#include "foundation/console.h"
#include "platform/prompts.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QSaveFile>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QUrl>

using note_imaging::Effect;

namespace {

// Selects the single character at position; an inline picture takes up one character. The cursor
// ends behind it, which matters because charFormat describes the character before the cursor, here
// the selected one. The position after it must exist in the document.
QTextCursor selecting(QTextDocument* doc, int position) {
    QTextCursor c(doc);
    c.setPosition(position);
    c.setPosition(position + 1, QTextCursor::KeepAnchor);
    return c;
}

} // namespace

// Builds a name from the clock, such as "image_20240131_094500_000123". It consists of digits and
// underscores after the prefix, the form that picture_names_in and embed_resources recognise, so a
// change of pattern has to be made there as well.
QString PostItWidget::new_image_name() {
    // Names are resource keys: two pictures made within one microsecond, or in an hour that the
    // clock repeats, must still get names of their own.
    static QSet<QString> issued;
    const qint64 us = app_clock().now_us();
    // Adding a million and reducing again keeps the remainder within 0 to 999999 for times before
    // the epoch too: -1 gives 999999, and us - micro is then the whole second -1000000.
    const qint64 micro = ((us % 1000000) + 1000000) % 1000000;
    const QString stamp = QStringLiteral("image_") +
                          QDateTime::fromMSecsSinceEpoch((us - micro) / 1000)
                              .toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                          QStringLiteral("_%1").arg(micro, 6, 10, QLatin1Char('0'));
    QString name = stamp;
    // A repeated stamp gets "_1", then "_2", until the name is free. The set is shared by all
    // notes of the process and forgotten when it ends.
    for (int n = 1; issued.contains(name); ++n)
        name = stamp + QStringLiteral("_%1").arg(n);
    issued.insert(name);
    return name;
}

// Judges by the file name alone, ignoring case; whether the bytes are a picture shows when
// insert_image_bytes decodes them.
bool PostItWidget::is_image_file_name(const QString& path) {
    const QString lower = path.toLower();
    for (const char* suffix : {".bmp", ".gif", ".jpg", ".png", ".jpeg", ".webp"})
        if (lower.endsWith(QLatin1String(suffix)))
            return true;
    return false;
}

// --- hit test and held picture ---

std::optional<PostItWidget::ImageHit>
PostItWidget::get_image_at_position(const QPoint& point) const {
    // The point is in viewport coordinates, as the editor's mouse events deliver it.
    if (!is_postit || !text_edit)
        return std::nullopt;
    QTextDocument* doc = text_edit->document();
    // This finds the gap between characters nearest to the point, not the character under it, so
    // the code below still has to choose a side. In a paragraph starting at 10, gap 13 means
    // character 12, while gap 10 means character 10.
    const QTextCursor nearest = text_edit->cursorForPosition(point);
    const QTextBlock block = nearest.block();
    const int pos = nearest.position();
    const int rel = pos - block.position();
    // The character the cursor's format describes: the one before it, or the one after it at
    // the start of a paragraph that is not empty.
    int hit = rel == 0 && block.length() > 1 ? pos : pos - 1;
    // Where a line wraps, the position between the two lines ends one and starts the other:
    // the pointer's height tells which of the two characters it is over.
    if (rel > 0 && block.layout()) {
        const QTextLine line = block.layout()->lineForTextPosition(rel);
        // The last condition leaves out the paragraph's end, where the separator follows instead
        // of a character that could be a picture.
        if (line.isValid() && line.textStart() == rel && rel < block.length() - 1) {
            QTextCursor at(doc);
            at.setPosition(pos);
            // The caret rectangle for this position lies on the lower line, so a pointer at or
            // below its top is over the character that opens that line.
            if (point.y() >= text_edit->cursorRect(at).top())
                hit = pos;
        }
    }
    // An empty first paragraph gives -1, as there is no character before position 0.
    if (hit < 0)
        return std::nullopt;
    const QTextCursor c = selecting(doc, hit);
    const QTextCharFormat f = c.charFormat();
    if (!f.isImageFormat())
        return std::nullopt;
    return ImageHit{f.toImageFormat(), c};
}

// Finds the picture first and then asks whether the point is near its lower-right corner, so a
// point that hits no picture cannot grab a handle.
std::optional<PostItWidget::ImageHit> PostItWidget::resize_handle_at(const QPoint& point) const {
    std::optional<ImageHit> hit = get_image_at_position(point);
    if (!hit)
        return std::nullopt;
    // The caret rectangle just after the picture, taken on the picture's own line (where the
    // line wraps after the picture, the position after it opens the next line) and ending at
    // the baseline the picture stands on (a line can reach below it).
    const int start = hit->cursor.selectionStart();
    QTextCursor before(text_edit->document());
    before.setPosition(start);
    const QRect on_line = text_edit->cursorRect(before);
    const QTextBlock block = before.block();
    const int rel = start - block.position();
    const QTextLine line = block.layout()->lineForTextPosition(rel);
    if (!line.isValid())
        return std::nullopt;
    // The picture's width as laid out, taken from the caret positions on both sides of its one
    // character.
    const int width = qRound(line.cursorToX(rel + 1) - line.cursorToX(rel));
    const QRect caret(on_line.x() + width, on_line.y(), on_line.width(), qRound(line.ascent()));
    // The square reaches 20 pixels back from the corner and 5 beyond it. With a caret at x 300, y
    // 40, width 1 and height 150, it covers x 281 to 305 and y 170 to 194.
    const QRect handle(caret.x() + caret.width() - 20, caret.y() + caret.height() - 20, 25, 25);
    if (!handle.contains(point))
        return std::nullopt;
    return hit;
}

// Format and cursor are stored together because the menu actions need both: the format names the
// pixels, the cursor says which character to replace. The cursor belongs to the document and
// follows edits made elsewhere in it.
void PostItWidget::hold(const ImageHit& hit) {
    held_format_ = hit.format;
    held_cursor_ = hit.cursor;
}

// A default cursor has no selection, so the menu actions that test for one do nothing afterwards.
// The held bytes are separate; callers that want them gone clear them themselves.
void PostItWidget::clear_image_selection() {
    held_format_.reset();
    held_cursor_ = QTextCursor();
}

void PostItWidget::hold_picture_at(const QPoint& window_pos) {
    if (!is_postit || !text_edit)
        return;
    QWidget* viewport = text_edit->viewport();
    // Window coordinates must be mapped first, since the hit test works in the viewport's. A point
    // outside the viewport is refused, because the hit test would still find the nearest text
    // there.
    const QPoint p = viewport->mapFrom(this, window_pos);
    if (!viewport->rect().contains(p))
        return;
    if (std::optional<ImageHit> hit = get_image_at_position(p))
        hold(*hit);
}

// Returns a null image when the name is unknown or the data does not decode; callers test for that
// before using the size or pixels.
QImage PostItWidget::image_resource(const QString& name) const {
    if (!text_edit || name.isEmpty())
        return {};
    const QVariant r = text_edit->document()->resource(QTextDocument::ImageResource, QUrl(name));
    // A resource may be an image, a pixmap or still-encoded bytes, depending on how it was added.
    // Bytes are decoded anew on each call. An invalid variant reaches the default case and gives a
    // null image.
    switch (r.typeId()) {
    case QMetaType::QImage:
        return r.value<QImage>();
    case QMetaType::QPixmap:
        return r.value<QPixmap>().toImage();
    case QMetaType::QByteArray:
        return QImage::fromData(r.toByteArray());
    default:
        return r.value<QImage>();
    }
}

// --- dropping image files ---

bool PostItWidget::editor_accepts_image_drop(const QMimeData* mime) const {
    if (!text_edit || text_edit->isReadOnly())
        return false;
    return !first_picture_file(mime).isEmpty();
}

bool PostItWidget::editor_drop(const QMimeData* mime) {
    if (!editor_accepts_image_drop(mime))
        return false;
    // The drop counts as taken even if the insertion fails, so the editor does not go on to insert
    // the file's address as text.
    insert_image_file(first_picture_file(mime));
    return true;
}

bool PostItWidget::insert_image_file(const QString& path) {
    if (!text_edit)
        return false;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            console(QStringLiteral("❌ Error leyendo imagen ") + path + QStringLiteral(": ") +
                    file.errorString());
            return false;
        }
        return insert_image_bytes(file.readAll(), path);
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error insertando imagen: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// The path is used for messages alone, so callers without a file can pass a label, as the
// clipboard code does.
bool PostItWidget::insert_image_bytes(const QByteArray& bytes, const QString& path) {
    if (!text_edit)
        return false;
    try {
        // The editor's width less 50, kept within 200 to 400: an editor 300 wide allows 250, one
        // 180 wide still 200, and one 1000 wide 400.
        const int max_width = std::min(400, std::max(200, text_edit->width() - 50));
        const QByteArray optimized = note_imaging::optimize(bytes, QSize(max_width, 800));
        // The optimiser returns its input unchanged when it fails, so a usable picture is
        // recognised by decoding the result, not by its having been optimised.
        const QImage image = QImage::fromData(optimized);
        if (image.isNull()) {
            console(QStringLiteral("❌ Error insertando imagen: no se pudo decodificar ") + path);
            return false;
        }
        const QString name = new_image_name();
        // Registered before the insertion, so that the pixels can be found as soon as the text
        // refers to the name.
        text_edit->document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
        QTextImageFormat format;
        format.setName(name);
        format.setWidth(image.width());
        format.setHeight(image.height());
        // This is a copy of the editor's cursor. The picture goes in at the caret and replaces any
        // selected text; the copy must be set back below to leave the caret behind the picture.
        QTextCursor cursor = text_edit->textCursor();
        cursor.insertImage(format);
        text_edit->setTextCursor(cursor);
        deferred_save();
        return true;
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error insertando imagen: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// --- pointer in the editor ---

bool PostItWidget::editor_mouse_press(QMouseEvent* event) {
    // A left press has three outcomes: on the corner of an editable note's picture it starts a
    // resize, elsewhere on a picture it holds that picture, and off pictures it releases the held
    // one and returns false so that the editor places its caret.
    if (!text_edit || event->button() != Qt::LeftButton)
        return false;
    const QPoint p = event->position().toPoint();
    // The handle is tested before the picture, because it overlaps the picture's corner and the
    // plain hit would take the press.
    if (!text_edit->isReadOnly())
        if (std::optional<ImageHit> handle = resize_handle_at(p)) {
            drag_.active = true;
            drag_.press = p;
            drag_.cursor = handle->cursor;
            drag_.format = handle->format;
            // The size comes from the text format, not from the pixels, and stays fixed for the
            // whole drag. A format without a width gives 0, which editor_mouse_move allows for.
            drag_.width = int(handle->format.width());
            drag_.height = int(handle->format.height());
            return true;
        }
    if (std::optional<ImageHit> hit = get_image_at_position(p)) {
        hold(*hit);
        return true;
    }
    clear_image_selection();
    return false;
}

bool PostItWidget::editor_mouse_move(QMouseEvent* event) {
    if (!drag_.active)
        return false;
    const int dx = event->position().toPoint().x() - drag_.press.x();
    // Measured from the press, so rounding does not add up over many moves. A picture of 200 by
    // 100 dragged 50 to the right becomes 250 by 125; dragged 150 to the left it stops at the
    // minimum width, 100 by 50.
    const int new_width = std::max(100, drag_.width + dx);
    // With no starting width there is no ratio to keep, so the height stays as it was instead of
    // dividing by zero.
    const int new_height =
        drag_.width == 0 ? drag_.height : int(new_width * (double(drag_.height) / drag_.width));
    resize_in_drag(new_width, new_height);
    return true;
}

void PostItWidget::resize_in_drag(int new_width, int new_height) {
    const QString name = drag_.format.name();
    // Each step starts from the previous step's pixels.
    const QImage current = image_resource(name);
    if (current.isNull()) {
        console(QStringLiteral("❌ Error redimensionando imagen: no se encontró ") + name);
        return;
    }
    QString error;
    const QImage resized = note_imaging::resample(current, QSize(new_width, new_height), &error);
    if (resized.isNull()) {
        console(QStringLiteral("❌ Error redimensionando imagen: ") + error);
        return;
    }
    QTextDocument* doc = text_edit->document();
    // The same name is kept during a drag, so the new pixels take the place of the old ones and
    // the text needs just a new size.
    doc->addResource(QTextDocument::ImageResource, QUrl(name), resized);
    // Such a name is itself the old encoding, so it no longer describes the pixels. The set
    // records these names, the kind embed_resources takes as its replaced argument to encode them
    // again.
    if (name.startsWith(QLatin1String("data:")))
        replaced_data_pictures_.insert(name);
    // Works on a copy, so that drag_ keeps the format from the press.
    QTextImageFormat format = drag_.format;
    format.setWidth(new_width);
    format.setHeight(new_height);
    drag_.cursor.setCharFormat(format);
    // The text has not changed, just the size and pixels behind one character, so that character
    // is marked for a new layout.
    doc->markContentsDirty(drag_.cursor.selectionStart(), 1);
    text_edit->viewport()->update();
    // Stored under the picture's name with "width" and "height", the shape apply_saved_image_sizes
    // reads back.
    image_sizes[rec::s(name)] = Record{{"width", new_width}, {"height", new_height}};
}

bool PostItWidget::editor_mouse_release(QMouseEvent*) {
    if (!drag_.active)
        return false;
    // Replacing the whole struct also lets go of the drag's cursor and format.
    drag_ = ResizeDrag{};
    // Saving waits for the release, so the many steps of a drag lead to one request.
    deferred_save();
    text_edit->viewport()->setCursor(Qt::IBeamCursor);
    return true;
}

void PostItWidget::update_editor_cursor(const QPoint& point) {
    if (!text_edit || drag_.active)
        return;
    text_edit->viewport()->setCursor(resize_handle_at(point) ? Qt::SizeFDiagCursor
                                                             : Qt::IBeamCursor);
}

// --- the context-menu dispatcher and the image menu ---

void PostItWidget::show_text_area_menu(const QPoint& point) {
    // A second request while a menu is open is dropped, so menus do not stack and the held picture
    // is not swapped under an open image menu.
    if (!text_edit || context_menu_active() || image_menu_showing)
        return;
    QWidget* viewport = text_edit->viewport();
    const QPoint global = viewport->mapToGlobal(point);
    if (text_edit->isReadOnly()) {
        QMenu* standard = text_edit->createStandardContextMenu(point);
        // The caller owns the standard menu, and popup returns while it is still open, so it is
        // left to delete itself on closing.
        standard->setAttribute(Qt::WA_DeleteOnClose);
        standard->popup(global);
        return;
    }
    if (point.x() < 0 || point.y() < 0 || !viewport->rect().contains(point))
        return;
    if (std::optional<ImageHit> hit = get_image_at_position(point)) {
        hold(*hit);
        held_position_ = point;
        // A snapshot of the pixels as PNG. Effects, copying and saving work from these bytes,
        // while the resize actions read the document's resource.
        held_bytes_ = png_bytes(image_resource(hit->format.name()));
        auto* menu = new QMenu(this);
        menu->setStyleSheet(menu_style());
        build_image_menu(menu);
        // Set before the menu opens, so that a request arriving meanwhile is already refused;
        // hiding the menu lifts the bar.
        image_menu_showing = true;
        connect(menu, &QMenu::aboutToHide, this, [this] { image_menu_showing = false; });
        open_widget_menu(menu, global);
        return;
    }
    // Off a picture, both the selection and its bytes are dropped, so no picture action can reach
    // one held earlier.
    clear_image_selection();
    held_bytes_.clear();
    show_postit_context_menu(global);
}

void PostItWidget::build_image_menu(QMenu* menu) {
    auto add = [this](QMenu* m, const char* text, auto&& action) {
        // Passing this as the context ends the connection when the note is destroyed, so the
        // action cannot run on a dead note.
        connect(m->addAction(QString::fromUtf8(text)), &QAction::triggered, this,
                std::forward<decltype(action)>(action));
    };
    // The returned function holds its own copy of the effect, because it runs long after this
    // builder has returned.
    auto effect = [this](Effect e) { return [this, e] { apply_image_effect(e); }; };

    QMenu* resize = menu->addMenu(QStringLiteral("📏 Resize"));
    // The factors apply to the current pixels, so they do not cancel out: 400 by 200 grows to 440
    // by 220, and zooming out then gives 396 by 198.
    add(resize, "Zoom In (+10%)", [this] { resize_held_image_by(1.1); });
    add(resize, "Zoom Out (-10%)", [this] { resize_held_image_by(0.9); });
    resize->addSeparator();
    add(resize, "Small (200px)", [this] { resize_held_image_to_width(200); });
    add(resize, "Medium (400px)", [this] { resize_held_image_to_width(400); });
    add(resize, "Large (600px)", [this] { resize_held_image_to_width(600); });

    QMenu* transform = menu->addMenu(QStringLiteral("🔄 Transform"));
    add(transform, "Rotate Left 90°", effect(Effect::RotateLeft));
    add(transform, "Rotate Right 90°", effect(Effect::RotateRight));
    transform->addSeparator();
    add(transform, "Flip Horizontal", effect(Effect::FlipHorizontal));
    add(transform, "Flip Vertical", effect(Effect::FlipVertical));

    QMenu* filters = menu->addMenu(QStringLiteral("🎨 Filters"));
    add(filters, "Grayscale", effect(Effect::Grayscale));
    add(filters, "Vignette", effect(Effect::Vignette));

    QMenu* frames = menu->addMenu(QStringLiteral("🖼️ Frames"));
    add(frames, "Simple Border", effect(Effect::SimpleBorder));
    add(frames, "Polaroid", effect(Effect::Polaroid));
    add(frames, "Drop Shadow", effect(Effect::DropShadow));
    add(frames, "Classic Frame", effect(Effect::ClassicFrame));
    add(frames, "Film Strip", effect(Effect::FilmStrip));
    add(frames, "Certificate", effect(Effect::Certificate));
    add(frames, "Neon", effect(Effect::Neon));

    QMenu* shapes = menu->addMenu(QStringLiteral("✂️ Shapes"));
    add(shapes, "Oval", effect(Effect::Oval));
    add(shapes, "Rounded Corners", effect(Effect::RoundedCorners));

    menu->addSeparator();
    add(menu, "📋 Copy Image", [this] { copy_held_image(); });
    add(menu, "✂️ Cut Image", [this] { cut_held_image(); });
    add(menu, "💾 Save Image As...", [this] { save_held_image(); });
    menu->addSeparator();
    add(menu, "🗑️ Delete Image", [this] { delete_held_image(); });
}

// --- the image menu's actions ---

void PostItWidget::replace_held_image(const QImage& image) {
    // A new name, unlike in a drag, leaves the earlier pixels registered under their own name
    // instead of overwriting them.
    const QString name = new_image_name();
    text_edit->document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat format;
    format.setName(name);
    format.setWidth(image.width());
    format.setHeight(image.height());
    QTextCursor c = held_cursor_;
    // Inserting replaces the selected character, so the caller must have checked that the cursor
    // has a selection; without one the new picture would be added beside the old.
    c.insertImage(format);
    // The insertion leaves c just behind the new picture, so the picture is at position - 1. With
    // 12 to 13 selected, c ends at 13 and character 12 is selected again, ready for the next
    // action.
    held_cursor_ = selecting(text_edit->document(), c.position() - 1);
    held_format_ = format;
}

// Callers check beforehand that a picture is held, since held_format_ is dereferenced here without
// a test.
void PostItWidget::resize_held_image_to(QSize target) {
    const QImage current = image_resource(held_format_->name());
    if (current.isNull()) {
        console(QStringLiteral("❌ Error redimensionando imagen: no se encontró ") +
                held_format_->name());
        return;
    }
    // The target is a box to fit into, not an exact size, so the rounding in the callers cannot
    // distort the picture.
    const QImage scaled = current.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull()) {
        console(QStringLiteral("❌ Error redimensionando imagen"));
        return;
    }
    replace_held_image(scaled);
    deferred_save();
}

void PostItWidget::resize_held_image_by(double factor) {
    if (!held_format_ || !held_cursor_.hasSelection())
        return;
    const QImage current = image_resource(held_format_->name());
    if (current.isNull()) {
        console(QStringLiteral("❌ Error redimensionando imagen: no se encontró ") +
                held_format_->name());
        return;
    }
    // Fractions are cut off: 250 by 125 at 1.1 asks for 275 by 137.
    resize_held_image_to(QSize(int(current.width() * factor), int(current.height() * factor)));
}

void PostItWidget::resize_held_image_to_width(int width) {
    if (!held_format_ || !held_cursor_.hasSelection())
        return;
    const QImage current = image_resource(held_format_->name());
    if (current.isNull()) {
        console(QStringLiteral("❌ Error redimensionando imagen: no se encontró ") +
                held_format_->name());
        return;
    }
    const int w = current.width() == 0 ? 1 : current.width();
    // The height follows from the pixel ratio: a picture of 800 by 600 set to width 400 asks for
    // 400 by 300.
    resize_held_image_to(QSize(width, int(width * (double(current.height()) / w))));
}

void PostItWidget::apply_image_effect(Effect effect) {
    if (!held_format_ || !held_cursor_.hasSelection())
        return;
    // The bytes are filled when the image menu opens over a picture; without them there is nothing
    // to apply the effect to.
    if (held_bytes_.isEmpty()) {
        console(QStringLiteral("❌ Error aplicando efecto: no hay datos de la imagen"));
        return;
    }
    try {
        const QImage source = QImage::fromData(held_bytes_);
        QString error;
        const QImage result = note_imaging::apply(effect, source, &error);
        if (result.isNull()) {
            console(QStringLiteral("❌ Error aplicando efecto: ") + error);
            return;
        }
        const QByteArray png = png_bytes(result);
        // The result goes through PNG and back, so the document shows the same picture that the
        // held bytes contain. A failed encoding also comes to light here, before the document is
        // touched.
        const QImage decoded = QImage::fromData(png);
        if (decoded.isNull()) {
            console(QStringLiteral("❌ Error aplicando efecto: no se pudo codificar la imagen"));
            return;
        }
        replace_held_image(decoded);
        // The next effect, copy or save starts from this result, so effects build on one another.
        held_bytes_ = png;
        text_edit->viewport()->update();
        deferred_save();
    } catch (const std::exception& e) {
        console(QStringLiteral("❌ Error aplicando efecto: ") + QString::fromUtf8(e.what()));
    }
}

void PostItWidget::copy_held_image() {
    if (!held_format_ || held_bytes_.isEmpty())
        return;
    const QImage image = QImage::fromData(held_bytes_);
    // A picture that fails to decode leaves the clipboard as it was.
    if (!image.isNull())
        QGuiApplication::clipboard()->setImage(image);
}

void PostItWidget::cut_held_image() {
    if (!held_format_)
        return;
    // The copy must come first, because deleting clears the held bytes it is made from.
    copy_held_image();
    delete_held_image();
}

void PostItWidget::save_held_image() {
    if (!held_format_ || held_bytes_.isEmpty())
        return;
    const QString path =
        prompts().get_save_file_name(this, QStringLiteral("Guardar Imagen"), QString(),
                                     QStringLiteral("Images (*.png *.jpg *.webp)"));
    if (path.isEmpty())
        return;
    const QImage image = QImage::fromData(held_bytes_);
    // Encoded first and written whole, so that a failure leaves no half-written file.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format follows the chosen name's suffix, so "photo.JPG" is written as jpg. A name
    // without a suffix gives no format; writing then fails and ends in the message below.
    QImageWriter writer(&buffer, QFileInfo(path).suffix().toLower().toLatin1());
    QSaveFile file(path);
    // The order matters: the file is opened after the picture has been encoded in memory, and
    // commit puts the finished file in place. If a step fails the rest are skipped, and without a
    // commit QSaveFile leaves an existing file as it was.
    if (image.isNull() || !writer.write(image) || !file.open(QIODevice::WriteOnly) ||
        file.write(bytes) != bytes.size() || !file.commit())
        console(QStringLiteral("❌ Error guardando imagen: ") + path);
}

void PostItWidget::delete_held_image() {
    if (!held_format_ || !held_cursor_.hasSelection())
        return;
    held_cursor_.removeSelectedText();
    // With format, cursor and bytes all cleared, choosing a picture action again does nothing.
    clear_image_selection();
    held_bytes_.clear();
    deferred_save();
}

// --- sizes saved by the older record form ---

void PostItWidget::apply_saved_image_sizes() {
    if (!text_edit || !image_sizes.is_object() || image_sizes.empty())
        return;
    QTextDocument* doc = text_edit->document();
    // Changes are gathered first and applied afterwards, because merging a format can split or
    // join the fragments that the loop is walking over.
    std::vector<std::pair<int, QTextImageFormat>> changes;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.charFormat().isImageFormat())
                continue;
            const std::string name = rec::s(frag.charFormat().toImageFormat().name());
            if (!image_sizes.contains(name) || !image_sizes[name].is_object())
                continue;
            // Holds just the two sizes, so that merging it keeps the picture's name and its other
            // properties.
            QTextImageFormat size;
            size.setWidth(rec::integer(image_sizes[name], "width", 0));
            size.setHeight(rec::integer(image_sizes[name], "height", 0));
            // Neighbouring pictures with equal formats share one fragment, so each of its
            // characters gets an entry of its own.
            for (int p = frag.position(); p < frag.position() + frag.length(); ++p)
                changes.emplace_back(p, size);
        }
    // Formatting does not add or remove characters, so the positions collected above still hold
    // for every change in the list.
    for (const auto& [pos, size] : changes)
        selecting(doc, pos).mergeCharFormat(size);
}
