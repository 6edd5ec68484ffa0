#pragma once

#include "widgets/base/base_widget.h"
#include "widgets/note/note_content.h"
#include "widgets/note/note_imaging.h"

#include <QSet>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QTextListFormat>
#include <optional>

class QMimeData;
class QMouseEvent;
class QTextDocument;

// The sticky note: a coloured window whose body is a rich-text editor with pictures inline.
// Its content is stored as the editor's HTML with every picture embedded as a WebP data URI.
// Construction, record, saving and text operations live in post_it_widget.cpp; pictures in
// post_it_images.cpp; taking in a dropped note in post_it_merge.cpp.
class PostItWidget : public BaseWidget {
    Q_OBJECT
public:
    // Title "📝 Post-It" and colour "#fef08a".
    static WidgetInit default_init();

    PostItWidget(const QString& widget_id = {}, const QString& content = {},
                 std::optional<QPoint> position = std::nullopt, WidgetHost* main_app = nullptr,
                 WidgetInit init = default_init());
    ~PostItWidget() override;

    // --- the widget interface ---
    Record get_widget_data() override;
    void set_widget_data(const Record& data) override;
    void on_save_callback(BaseWidget* widget) override;
    QString get_text_content() override;
    void append_text_content(const QString& text) override;
    // Dictated text: a paragraph of its own at the end, then a save, scrolled into view.
    void on_dictation_text(const QString& text) override;
    void add_context_menu_entries(QMenu* menu) override;
    void add_context_menu_entries_after_color(QMenu* menu) override;
    // Takes in a dropped note: its text after this note's, behind a separator, with its
    // pictures and picture sizes (post_it_merge.cpp).
    bool merge_with(BaseWidget* other) override;

    // The text area's HTML with every "image_" resource as a data URI; *count receives the
    // number of resources converted.
    QString extract_qt_images_to_base64(const QString& html, int* count = nullptr);

    // --- text operations (each ends with a deferred save) ---
    void align_text(Qt::Alignment alignment);
    void change_font_family(const QString& font_family);
    void change_font_size(int size);
    void toggle_bold();
    void toggle_italic();
    void toggle_underline();
    void toggle_strikethrough();
    void change_text_color();
    void change_text_background_color();
    void clear_text_format();
    void toggle_list(QTextListFormat::Style list_style);
    void change_title();
    void apply_widget_shape(const QString& shape_type);

    // The shape last chosen; recorded here only, neither painted nor stored.
    bool oval_shape = false;
    bool rounded_corners = false;
    int shape_radius = 0;

    // --- pictures ---
    struct ImageHit {
        QTextImageFormat format;
        QTextCursor cursor; // selects exactly the picture's character
    };
    // The picture hit at a point of the editor's viewport.
    std::optional<ImageHit> get_image_at_position(const QPoint& point) const;
    // The picture whose resize handle holds the point.
    std::optional<ImageHit> resize_handle_at(const QPoint& point) const;
    void clear_image_selection() override;
    void apply_saved_image_sizes();
    // The window's own left press: holds the picture under the press point, if any.
    void hold_picture_at(const QPoint& window_pos) override;
    // Puts an image file in at the editor's text cursor; false when nothing was inserted.
    bool insert_image_file(const QString& path);
    // The same for a picture's encoded bytes (a file's, or the clipboard's); source names it in
    // the console.
    bool insert_image_bytes(const QByteArray& bytes, const QString& source);
    // "Insert Picture...": a picture file chosen in the file dialog (post_it_desktop.cpp).
    void insert_picture_from_dialog();
    // Paste: a picture, or picture files, from the clipboard go in as dropped files do; false
    // when the data holds neither, so that the editor pastes it as text.
    bool editor_can_paste_picture(const QMimeData* mime) const;
    bool editor_paste_picture(const QMimeData* mime);
    // The editor's context-menu request, at a point of its viewport: the image menu on a
    // picture, the widget context menu elsewhere.
    void show_text_area_menu(const QPoint& point);

    // The image menu's actions, on the held picture.
    void resize_held_image_by(double factor);
    void resize_held_image_to_width(int width);
    void apply_image_effect(note_imaging::Effect effect);
    void copy_held_image();
    void cut_held_image();
    void save_held_image();
    void delete_held_image();

    // A new "image_" name from the local time to the microsecond, unique within the process.
    static QString new_image_name();
    // Files taken as pictures, by their name.
    static bool is_image_file_name(const QString& path);
    // The first local picture file among dropped or pasted data, or empty.
    static QString first_picture_file(const QMimeData* mime);

    // --- the editor's hooks (NoteTextEdit); true when the event was taken ---
    bool editor_mouse_press(QMouseEvent* event);
    bool editor_mouse_move(QMouseEvent* event);
    bool editor_mouse_release(QMouseEvent* event);
    void update_editor_cursor(const QPoint& point);
    bool editor_accepts_image_drop(const QMimeData* mime) const;
    bool editor_drop(const QMimeData* mime);

    // --- state offered to tests ---
    const std::optional<QTextImageFormat>& held_image_format() const { return held_format_; }
    const QTextCursor& held_image_cursor() const { return held_cursor_; }
    const QByteArray& held_bytes() const { return held_bytes_; }
    bool resize_drag_active() const { return drag_.active; }
    QTimer* image_sizes_timer() const { return image_sizes_timer_; }
    const NoteContentEmbedder& embedder() const { return embedder_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setup_as_postit();
    // Ctrl+B, Ctrl+I and Ctrl+U on the text (post_it_desktop.cpp).
    void setup_format_keys();
    bool format_keys_ready_ = false;
    void load_content(const QString& content);
    void load_older_form(const Record& data);
    // Pin, stay-on-top, opacity, theme and header auto-hide of a note record.
    void load_window_settings(const Record& data);
    Record basic_record();
    Record note_record();
    // Runs a text operation; a failure prints one line and leaves the text as it was.
    template <typename Op> void text_operation(const char* what, Op&& op);
    // The cursor's character format as a text format, without the picture it may describe.
    QTextCharFormat cursor_text_format() const;

    QImage image_resource(const QString& name) const;
    void build_image_menu(QMenu* menu);
    // Replaces the held picture's character by a new picture under a new name.
    void replace_held_image(const QImage& image);
    void resize_held_image_to(QSize target);
    void resize_in_drag(int new_width, int new_height);
    void hold(const ImageHit& hit);

    std::optional<QTextImageFormat> held_format_;
    QTextCursor held_cursor_;
    QPoint held_position_;
    QByteArray held_bytes_;
    struct ResizeDrag {
        bool active = false;
        QPoint press;
        QTextCursor cursor;
        QTextImageFormat format;
        int width = 0;
        int height = 0;
    } drag_;

    QTimer* image_sizes_timer_ = nullptr;
    NoteContentEmbedder embedder_;
    // Pictures loaded from data URIs whose pixels a drag resize has replaced under the same
    // name; saving embeds their new pixels.
    QSet<QString> replaced_data_pictures_;
};
