/*
 * Drives the sticky note widget the way a user would and compares its text document, its saved
 * records and the update calls its controller receives with fixed expectations. A typical test
 * builds a note with make() or note_with_picture(), acts on it through mouse, key, drop or menu
 * events, and then reads formats and picture resources back through the helpers at the top. Edits
 * start the note's save timer; fire_save() stops that timer and saves at once, so the record
 * arrives in the fake host's list, where saved_pictures() decodes the images embedded in its HTML.
 * Tests about restarting use a real MainApp on a JSON file, let it go out of scope, and open the
 * same file with a second one. Dialog answers are queued in ScriptedPrompts before the action that
 * asks for them.
 */
#include "app/main_app.h"
#include "fake_clock.h"
#include "fake_host.h"
#include "menu/template_store.h"
#include "scripted_prompts.h"
#include "test_env.h"
#include "test_widget.h"
#include "widgets/base/title_line_edit.h"
#include "widgets/note/post_it_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QImageReader>
#include <QMenu>
#include <QLabel>
#include <QLayout>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QMimeData>
#include <QPushButton>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// QTextDocument holds an inline picture as one U+FFFC character, and toPlainText() leaves it in
// place. Expected texts are therefore built with this constant, and a picture counts as one
// position: in "abc", picture, "def" the picture is character 3 and "d" is character 4.
const QString kPicture = QString(QChar::ObjectReplacementCharacter);
// The window settings a note record carries after its own keys.
const QStringList kWindowKeys{"is_pinned",     "is_always_on_top", "window_opacity",
                              "current_theme", "auto_hide_header", "header_visible"};

// A submenu is listed by its menu's title and a plain entry by its action text. Separators are
// left out, so the expected lists in the tests show the order of the entries but not where the
// dividing lines are.
QStringList action_texts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            out << (a->menu() ? a->menu()->title() : a->text());
    return out;
}

// Looks at the top level of the menu only and returns the first match, or null when the text is
// absent. Callers that go straight on to ->menu() or ->trigger() rely on the entry being there, so
// a renamed entry shows up as a crash in those tests rather than as a failed comparison.
QAction* find_action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if ((a->menu() ? a->menu()->title() : a->text()) == text)
            return a;
    return nullptr;
}

// Every picture character of a document: its position and format.
QList<QPair<int, QTextImageFormat>> pictures(QTextDocument* doc) {
    QList<QPair<int, QTextImageFormat>> out;
    // Neighbouring characters with equal formats share one fragment, so the same picture inserted
    // twice in a row is a single fragment of length 2. The innermost loop splits it again: a
    // fragment at position 3 with length 2 gives entries for positions 3 and 4.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                for (int i = 0; i < it.fragment().length(); ++i)
                    out.append(
                        {it.fragment().position() + i, it.fragment().charFormat().toImageFormat()});
    return out;
}

// Asks the document for the pixels behind a picture name, using the name as the resource URL. An
// unknown name gives a null image with an empty size. The conversion to ARGB32 fixes the pixel
// format, because QImage's == calls images of different formats unequal.
QImage resource_of(QTextEdit* edit, const QString& name) {
    return edit->document()
        ->resource(QTextDocument::ImageResource, QUrl(name))
        .value<QImage>()
        .convertToFormat(QImage::Format_ARGB32);
}

// The pictures of saved HTML, decoded from their data URIs, with their tags' sizes.
struct SavedPicture {
    QByteArray bytes;
    QImage image;
    // Taken from the tag's width and height attributes, not from the decoded pixels, so a test can
    // tell display size and stored size apart. An attribute that is missing leaves an empty
    // capture, which toInt() turns into 0.
    QSize tag_size;
};
QList<SavedPicture> saved_pictures(const QString& html) {
    // Matches WebP data URIs alone, so a tag that still names a document resource or a file path
    // is not counted as saved. Width and height are optional but must follow src directly and in
    // this order. The expression is static so that it is compiled once.
    static const QRegularExpression tag(
        QStringLiteral("<img src=\"data:image/webp;base64,([^\"]*)\"(?: width=\"(\\d+)\")?"
                       "(?: height=\"(\\d+)\")?"));
    QList<SavedPicture> out;
    auto it = tag.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        const QByteArray bytes = QByteArray::fromBase64(m.captured(1).toLatin1());
        out.append(
            {bytes, QImage::fromData(bytes), QSize(m.captured(2).toInt(), m.captured(3).toInt())});
    }
    return out;
}

// Keeps the order in which the record yields its keys. Since QStringList comparison is ordered,
// the tests that use this check the sequence of the keys as well as their names, and moving a key
// in a record breaks them.
QStringList keys_of(const Record& r) {
    QStringList keys;
    for (const auto& [k, v] : r.items())
        keys << rec::q(k);
    return keys;
}

// The anchor goes to the first position and the cursor to the last, so the character before the
// cursor is the last one selected. The formatting toggles take their state from that character, so
// swapping the ends would change what they do. textCursor() returns a copy, hence the
// setTextCursor() call.
QTextCursor select(QTextEdit* edit, int from, int to) {
    QTextCursor c = edit->textCursor();
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    edit->setTextCursor(c);
    return c;
}

// setPosition() without KeepAnchor moves the anchor too, so this also drops any selection left by
// an earlier step.
void place_cursor(QTextEdit* edit, int at) {
    QTextCursor c = edit->textCursor();
    c.setPosition(at);
    edit->setTextCursor(c);
}

// A cursor's charFormat() describes the character before it, so the cursor is put one past the
// wanted character: for character 0 it stands at position 1. Callers pass character indexes, not
// cursor positions.
QTextCharFormat format_at(QTextEdit* edit, int position) {
    QTextCursor c(edit->document());
    c.setPosition(position + 1);
    return c.charFormat();
}

// Paints a gradient from red at the upper left to blue at the lower right, so that scaling,
// rotation and grey filters leave visible traces in the pixels. With alpha set, an ellipse is
// drawn on a transparent ground; the corners stay clear, and a later test reads pixel (0, 0) to
// see whether transparency was kept.
QImage photo(int w, int h, bool alpha = false) {
    QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    img.fill(alpha ? Qt::transparent : Qt::white);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(200, 40, 40));
    g.setColorAt(1, QColor(30, 90, 220));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    if (alpha)
        p.drawEllipse(QRect(0, 0, w, h));
    else
        p.drawRect(QRect(0, 0, w, h));
    return img;
}

// Produces the bytes of an image file in memory, with the format given by name, for example "PNG"
// or "JPEG". The result of save() is not checked, so a format the Qt installation cannot write
// would give bytes that do not decode, and the test using them would fail further on.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

// Qt Test runs the private slots in the order of declaration, and a slot ending in _data fills the
// table of rows for the slot of the same name without the ending. The helpers above the slots
// section are ordinary methods and are not run as tests. The environment lives as long as this
// object, so files stay from one test to the next; the tests that open a MainApp store therefore
// use a folder of their own.
class TestPostIt : public QObject {
    Q_OBJECT
    TestEnvironment env;

    // Builds a note with a fixed id and position, then resizes it and handles pending events so
    // that the layout has settled before a test measures anything. Without a host the note has no
    // controller. The caller owns the note, and tests that pass a host declare it first, so the
    // note is destroyed before its host.
    std::unique_ptr<PostItWidget> make(FakeHost* host = nullptr, const QString& content = {},
                                       QSize size = QSize(360, 420)) {
        auto w =
            std::make_unique<PostItWidget>(QStringLiteral("note-1"), content, QPoint(40, 40), host);
        w->resize(size);
        QCoreApplication::processEvents();
        return w;
    }

    // Several tests use the same names, such as fake.png and notes.txt, with different contents.
    // Each writes its own bytes through this helper before using the path, so none depends on what
    // another test left in the folder.
    QString file_with(const QString& name, const QByteArray& bytes) {
        const QString path = env.file(QStringLiteral("files/") + name);
        write_file(path, bytes);
        return path;
    }

    void drop_files(PostItWidget* w, const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        // The drag events carry a pointer to the mime data without owning it, so it has to outlive
        // the last of them and is deleted here afterwards.
        auto* mime = new QMimeData;
        mime->setUrls(urls);
        QWidget* vp = w->text_edit->viewport();
        const QPoint at(20, 20);
        // Plays the whole sequence of enter, move and drop, since a widget can refuse a drag at an
        // earlier stage. The events go to the viewport because that is the child of a QTextEdit
        // which receives drops and mouse input.
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &drop);
        delete mime;
    }

    // A note holding the picture (added as a document resource) between two texts.
    std::unique_ptr<PostItWidget> note_with_picture(const QImage& image,
                                                    const QString& before = QStringLiteral("abc"),
                                                    const QString& after = QStringLiteral("def"),
                                                    FakeHost* host = nullptr) {
        // Wide enough that no line wraps next to the picture.
        auto w = make(host, {}, QSize(780, 700));
        QTextEdit* te = w->text_edit;
        // The pixels are registered under the name before a character refers to it, so the first
        // layout finds them. With the default texts the document has seven characters: "abc" at 0
        // to 2, the picture at 3 and "def" at 4 to 6. Many tests below address the picture as 3
        // for this reason.
        te->document()->addResource(QTextDocument::ImageResource, QUrl("image_start"), image);
        QTextCursor c = te->textCursor();
        c.insertText(before);
        QTextImageFormat f;
        f.setName("image_start");
        f.setWidth(image.width());
        f.setHeight(image.height());
        c.insertImage(f);
        c.insertText(after);
        // The cursor used for inserting is a copy; putting it back leaves the note's own text
        // cursor behind the last inserted character.
        te->setTextCursor(c);
        QCoreApplication::processEvents();
        return w;
    }

    // A point on the right half of the picture character at pos.
    QPoint on_picture(QTextEdit* te, int pos) {
        // The caret after the picture stands at its right edge, so a point 4 px to the left of it
        // and at mid-height falls inside. This holds while the following position is on the same
        // line; after a wrap the caret would be at the start of the next line, away from the
        // picture.
        QTextCursor c(te->document());
        c.setPosition(pos + 1);
        const QRect r = te->cursorRect(c);
        return QPoint(r.x() - 4, r.center().y());
    }
    // A point inside the resize handle of the picture character at pos.
    QPoint on_handle(QTextEdit* te, int pos) {
        // Measures from the caret behind the picture again: 8 px in from the right edge and 8 px
        // up from the bottom. The bottom of the caret equals the bottom of the picture as long as
        // the picture is the tallest thing on its line, which holds for the short texts used here.
        QTextCursor c(te->document());
        c.setPosition(pos + 1);
        const QRect r = te->cursorRect(c);
        return QPoint(r.x() + r.width() - 8, r.y() + r.height() - 8);
    }

    QMenu* right_click(PostItWidget* w, const QPoint& at) {
        // A person waits for the previous menu's flag to clear.
        QTest::qWaitFor([&] { return !w->context_menu_active(); }, 3000);
        // As the platform delivers a right click: the press, then the context-menu request.
        QWidget* vp = w->text_edit->viewport();
        // The context menu event is sent separately because a synthetic mouse press does not
        // produce one. Control returns while the menu is still open, so the popup can be asked for
        // here, and the caller has to close it. The result is null when no menu has opened.
        QTest::mousePress(vp, Qt::RightButton, {}, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, vp->mapToGlobal(at));
        QApplication::sendEvent(vp, &event);
        QTest::mouseRelease(vp, Qt::RightButton, {}, at);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }

    // Opens the image menu on the picture at pos and triggers submenu / entry.
    void image_menu_action(PostItWidget* w, int pos, const QString& submenu, const QString& entry) {
        // A QVERIFY that fails in this helper returns from the helper only. The test is marked as
        // failed, but its following lines still run, so a missing menu entry may be reported along
        // with later failures that merely follow from it.
        QMenu* menu = right_click(w, on_picture(w->text_edit, pos));
        QVERIFY(menu);
        QVERIFY(w->image_menu_showing);
        QMenu* target = menu;
        // An empty submenu name means the entry sits at the top level of the image menu, as Copy
        // Image and Delete Image do.
        if (!submenu.isEmpty()) {
            QAction* sub = find_action(menu, submenu);
            QVERIFY2(sub && sub->menu(), qPrintable(submenu));
            target = sub->menu();
        }
        QAction* action = find_action(target, entry);
        QVERIFY2(action, qPrintable(entry));
        // Triggered while the menu is still open, so the note still has the picture it recorded
        // for that menu. Closing comes second for the same reason.
        action->trigger();
        menu->close();
    }

    void fire_save(PostItWidget* w) {
        // The menu flag clears some time after the menu has closed, so this waits for it before
        // asking for a save.
        QTRY_VERIFY_WITH_TIMEOUT(!w->context_menu_active(), 3000);
        // Stopping the timer first keeps a scheduled save from arriving as a second update later
        // on, which would upset the tests that count updates or read the last one.
        w->save_timer()->stop();
        w->trigger_save();
    }

private slots:
    // The note's parts wear its colours through palettes shared by every note of those
    // colours, with no style sheet of their own; a theme recolours them at once.
    void parts_take_the_colours_without_style_sheets_data() {
        // Each row names a theme and the text colour expected on the note's parts. The light theme
        // and the blue paper share the dark text #1f2937, while the dark theme needs the light
        // #e6eef8.
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("text");
        QTest::newRow("light") << "light" << "#1f2937";
        QTest::newRow("dark") << "dark" << "#e6eef8";
        QTest::newRow("postit-blue") << "postit-blue" << "#1f2937";
    }
    void parts_take_the_colours_without_style_sheets() {
        QFETCH(QString, theme);
        QFETCH(QString, text);
        auto a = make();
        // The second note is built by hand because make() gives out the same id each time, and
        // this test has two notes alive together.
        auto b = std::make_unique<PostItWidget>(QStringLiteral("note-2"), QString(), QPoint(80, 80),
                                                nullptr);
        // Both notes go through the theme change after construction, so the checks cover
        // recolouring a live note and not just the colours it starts with.
        for (PostItWidget* w : {a.get(), b.get()}) {
            w->apply_theme(theme);
            QCoreApplication::processEvents();
            const QList<QWidget*> parts = {w->title_edit(), w->settings_button(),
                                           w->close_button(), static_cast<QWidget*>(w->text_edit)};
            for (QWidget* part : parts)
                QVERIFY2(part->styleSheet().isEmpty(), qPrintable(part->styleSheet()));
            QCOMPARE(w->title_edit()->palette().color(QPalette::Text), QColor(text));
            QCOMPARE(w->settings_button()->palette().color(QPalette::ButtonText), QColor(text));
            QCOMPARE(w->close_button()->palette().color(QPalette::ButtonText), QColor(text));
            QCOMPARE(w->text_edit->palette().color(QPalette::Text), QColor(text));
            QCOMPARE(w->text_edit->font().pixelSize(), 14);
        }
        // Both notes wear the same palettes.
        QCOMPARE(a->text_edit->palette(), b->text_edit->palette());
        QCOMPARE(a->title_edit()->palette(), b->title_edit()->palette());
    }

    void initTestCase() {
        // Settings objects created without explicit names are filed under the organization name,
        // so a separate one keeps the tests away from a user's settings. Qt Test runs this slot
        // before the first test although it is declared after one, so the extra widget types are
        // registered by the time a store test creates a "testwidget".
        QCoreApplication::setOrganizationName(QStringLiteral("QuorvelTest"));
        register_test_widget_types();
    }

    // --- content and record ---

    void content_loads_as_html_or_plain_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<bool>("bold");
        QTest::newRow("no tags") << "Buy milk"
                                 << "Buy milk" << false;
        // Inline markup alone does not make the content HTML: the tags stay in the text as typed
        // characters. The two rows that follow show what does, a doctype even after leading
        // blanks, or an html tag in either case.
        QTest::newRow("a fragment is plain text") << "<b>bold</b>"
                                                  << "<b>bold</b>" << false;
        QTest::newRow("blanks before doctype")
            << "  \n <!DOCTYPE HTML><html><body><p><b>bold</b></p></body></html>"
            << "bold" << true;
        QTest::newRow("html tag in capitals") << "<HTML><BODY><P><B>bold</B></P></BODY></HTML>"
                                              << "bold" << true;
    }
    void content_loads_as_html_or_plain() {
        QFETCH(QString, content);
        QFETCH(QString, plain);
        QFETCH(bool, bold);
        auto w = make(nullptr, content);
        QCOMPARE(w->text_edit->toPlainText(), plain);
        // Reading the first character's weight separates the two ways of loading. For the fragment
        // row the first character is "<" in normal weight; for the HTML rows it is the "b" of a
        // word that is really bold.
        QCOMPARE(format_at(w->text_edit, 0).fontWeight() == QFont::Bold, bold);
        QCOMPARE(w->get_text_content(), plain);
    }

    void has_images_ignores_case_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("has");
        QTest::newRow("lower") << "<p><img src=\"x\" /></p>" << true;
        QTest::newRow("capitals") << "<P><IMG SRC=\"x\"></P>" << true;
        // Contains the word "image" without an img tag, so a plain search for the letters would
        // wrongly answer true.
        QTest::newRow("none") << "<p>image</p>" << false;
    }
    void has_images_ignores_case() {
        QFETCH(QString, html);
        QFETCH(bool, has);
        QCOMPARE(html_has_images(html), has);
    }

    void construction_and_defaults() {
        FakeHost host;
        // Passes an empty id and no position, the case of a brand new note. The id is then
        // generated, and the check below accepts whatever parses as a UUID.
        PostItWidget w(QString(), QString(), std::nullopt, &host);
        QVERIFY(w.is_postit);
        QVERIFY(QUuid::fromString(w.widget_id).isNull() == false);
        QCOMPARE(w.get_title(), QStringLiteral("📝 Post-It"));
        QCOMPARE(w.bg_color.name(), QStringLiteral("#fef08a"));
        QCOMPARE(w.text_edit->placeholderText(), QStringLiteral("Escribe aquí..."));
        // The window itself offers no menu, and the editor emits a request signal instead of
        // showing Qt's standard menu. That signal is what lets the note choose between its text
        // menu and its picture menu.
        QCOMPARE(w.contextMenuPolicy(), Qt::NoContextMenu);
        QCOMPARE(w.text_edit->contextMenuPolicy(), Qt::CustomContextMenu);
        QVERIFY(w.isVisible());
        // Typing schedules the save.
        QTest::keyClicks(w.text_edit, "hi");
        QVERIFY(w.save_timer()->isActive());
    }

    void save_sends_the_note_update() {
        FakeHost host;
        auto w = make(&host);
        QTest::keyClicks(w->text_edit, "Hello");
        // Clears whatever was sent while the note was built and typed into, so the size check
        // below counts the one save that follows.
        host.updates.clear();
        fire_save(w.get());
        QCOMPARE(host.updates.size(), 1);
        const Record& u = host.updates.first().second;
        QCOMPARE(keys_of(u), (QStringList{"content", "content_plain", "position", "color", "size",
                                          "title", "title_color", "text_color", "format_version",
                                          "has_images", "images_count", "images_converted"}));
        QCOMPARE(rec::str(u, "content_plain"), QStringLiteral("Hello"));
        QCOMPARE(rec::str(u, "format_version"), QStringLiteral("1.5"));
        QVERIFY(rec::str(u, "content").startsWith(QStringLiteral("<!DOCTYPE")));
        // The fallback values are chosen to be wrong on purpose: true where false is expected, and
        // -1 where 0 is. A key that is missing from the update therefore fails the check instead
        // of passing through its default.
        QCOMPARE(rec::boolean(u, "has_images", true), false);
        QCOMPARE(rec::integer(u, "images_count", -1), 0);

        // The full record differs from the update just checked. It adds the id, the type and the
        // window settings, while content_plain and format_version are found in the update alone.
        const Record r = w->get_widget_data();
        QCOMPARE(keys_of(r),
                 (QStringList{"id", "type", "title", "content", "color", "title_color",
                              "text_color", "position", "size", "is_postit", "has_images",
                              "images_count", "images_converted", "_sync_permission"} +
                  kWindowKeys));
        QCOMPARE(rec::str(r, "type"), QStringLiteral("postit"));
        // A dark body is written as it is.
        w->apply_theme("dark");
        QCOMPARE(rec::str(w->get_widget_data(), "color"), QStringLiteral("#0b1220"));
        // Without a controller nothing is sent.
        w->main_app = nullptr;
        host.updates.clear();
        w->trigger_save();
        QVERIFY(host.updates.isEmpty());
    }

    void identical_content_after_two_saves_without_encoding_again() {
        FakeHost host;
        auto w = make(&host);
        drop_files(w.get(), {file_with("photo.jpg", encoded(photo(640, 480), "JPEG"))});
        QCOMPARE(pictures(w->text_edit->document()).size(), 1);
        fire_save(w.get());
        const QString first = rec::str(host.updates.last().second, "content");
        // The counter tells how many times the note has encoded a picture. The second save must
        // leave it unchanged and give the very same HTML, which shows that the first result was
        // kept and used again.
        const int encodings = w->embedder().encodings();
        QCOMPARE(encodings, 1);
        fire_save(w.get());
        const QString second = rec::str(host.updates.last().second, "content");
        QCOMPARE(second, first);
        QCOMPARE(w->embedder().encodings(), encodings);
        const auto saved = saved_pictures(first);
        QCOMPARE(saved.size(), 1);
        const QTextImageFormat f = pictures(w->text_edit->document()).first().second;
        // Both the stored pixels and the tag have the size shown in the note, so the 640 x 480
        // original is not what gets saved.
        QCOMPARE(saved.first().image.size(), QSize(f.width(), f.height()));
        QCOMPARE(saved.first().tag_size, QSize(f.width(), f.height()));
        QVERIFY(rec::boolean(host.updates.last().second, "has_images", false));
        QCOMPARE(rec::integer(host.updates.last().second, "images_count", 0), 1);
        // A changed picture is encoded again.
        const auto pics = pictures(w->text_edit->document());
        // Adding a resource under an existing name replaces its pixels but leaves the tag as it
        // was. A cache that went by the name alone would miss the change; the save has to notice
        // the new content, encode once more and store the 50 x 40 picture.
        w->text_edit->document()->addResource(QTextDocument::ImageResource,
                                              QUrl(pics.first().second.name()), photo(50, 40));
        fire_save(w.get());
        QCOMPARE(w->embedder().encodings(), encodings + 1);
        QCOMPARE(
            saved_pictures(rec::str(host.updates.last().second, "content")).first().image.size(),
            QSize(50, 40));
    }

    void older_form_pictures_are_embedded_and_fitted() {
        FakeHost host;
        auto w = make(&host);
        const QByteArray big = encoded(photo(1600, 1200), "PNG");
        const QByteArray small = encoded(photo(300, 200, true), "PNG");
        Record old{{"is_widget", true},
                   {"is_postit", true},
                   {"title", "Old note"},
                   {"text_content_html",
                    "<html><body><p>Two <img src=\"image_big\" width=\"400\" height=\"300\" /> and "
                    "<img src=\"image_small\" width=\"300\" height=\"200\" /> and again <img "
                    "src=\"image_big\" width=\"40\" height=\"30\" /></p></body></html>"},
                   {"text_content_plain", "ignored"},
                   {"images_data",
                    {{"a",
                      {{"name", "image_big"},
                       {"data", big.toBase64().toStdString()},
                       {"width", 1600},
                       {"height", 1200},
                       {"format", "PNG"}}},
                     {"b",
                      {{"name", "image_small"},
                       {"data", small.toBase64().toStdString()},
                       {"width", 300},
                       {"height", 200},
                       {"format", "PNG"}}},
                     {"broken", {{"name", "image_broken"}, {"data", "bm90IGFuIGltYWdl"}}}}}};
        w->set_widget_data(old);
        QCOMPARE(w->get_title(), QStringLiteral("Old note"));
        // The record's plain text is set to a different word, so finding the start of the HTML
        // text here shows that the HTML is preferred when it is not empty.
        QCOMPARE(w->text_edit->toPlainText().left(4), QStringLiteral("Two "));
        // Loading keeps the full 1600 x 1200 pixels under the old name. Reducing them happens
        // later, during the save.
        QCOMPARE(resource_of(w->text_edit, "image_big").size(), QSize(1600, 1200));

        fire_save(w.get());
        const Record& u = host.updates.last().second;
        const QString content = rec::str(u, "content");
        QVERIFY(!content.contains(QStringLiteral("image_big")));
        // Counts distinct pictures, not tags: the HTML has three img tags, but two of them name
        // image_big, so the result is 2. The saved HTML still has all three tags, as the size of
        // the list below shows.
        QCOMPARE(rec::integer(u, "images_count", 0), 2);
        QCOMPARE(rec::integer(u, "images_converted", 0), 2);
        const auto saved = saved_pictures(content);
        QCOMPARE(saved.size(), 3);
        // The big picture is stored at half its size, 1600 x 1200 becoming 800 x 600, while its
        // tag keeps the 400 x 300 it is shown at. The small one is under the limit, so its pixels
        // keep their 300 x 200 and their alpha channel.
        QCOMPARE(saved[0].image.size(), QSize(800, 600));
        QCOMPARE(saved[0].tag_size, QSize(400, 300));
        QCOMPARE(saved[1].image.size(), QSize(300, 200));
        QVERIFY(saved[1].image.hasAlphaChannel());
        // Both tags naming one resource carry the same data URI.
        QCOMPARE(saved[2].bytes, saved[0].bytes);
        QCOMPARE(saved[2].tag_size, QSize(40, 30));
        for (const SavedPicture& p : saved)
            QCOMPARE(p.bytes.mid(8, 4), QByteArray("WEBP"));

        // The saved content loads back with its pictures.
        auto again = make(nullptr, content);
        // Second half of the round trip. The reloaded note has the tag sizes as its display sizes
        // and the 800 x 600 pixels as its resources, so loading scales nothing further.
        const auto pics = pictures(again->text_edit->document());
        QCOMPARE(pics.size(), 3);
        QCOMPARE(resource_of(again->text_edit, pics[0].second.name()).size(), QSize(800, 600));
        QCOMPARE(QSize(pics[0].second.width(), pics[0].second.height()), QSize(400, 300));
    }

    void older_form_plain_text_and_saved_sizes() {
        auto w = make();
        const QByteArray png = encoded(photo(120, 80), "PNG");
        Record old{{"is_widget", true},
                   {"is_postit", true},
                   {"text_content_html", ""},
                   {"text_content_plain", "just <b>text</b>"},
                   {"image_sizes", {{"image_p", {{"width", 60}, {"height", 40}}}}}};
        // With empty HTML the plain text is used, and it is inserted literally: the b tags stay
        // visible. The size map names a picture that this text does not contain, and that must do
        // no harm.
        w->set_widget_data(old);
        QCOMPARE(w->text_edit->toPlainText(), QStringLiteral("just <b>text</b>"));

        Record with_picture{
            {"is_widget", true},
            {"is_postit", true},
            {"text_content_html", "<p>x<img src=\"image_p\" /></p>"},
            {"images_data", {{"p", {{"name", "image_p"}, {"data", png.toBase64().toStdString()}}}}},
            {"image_sizes", {{"image_p", {{"width", 60}, {"height", 40}}}}}};
        w->set_widget_data(with_picture);
        // The saved sizes are not applied while loading but by a timer 100 ms later.
        QCOMPARE(w->image_sizes_timer()->interval(), 100);
        QVERIFY(w->image_sizes_timer()->isActive());
        // Fires the timer's signal by name instead of waiting for it. The tag has no size of its
        // own and the file is 120 x 80, so the 60 x 40 found afterwards can have come from the
        // size map alone.
        QVERIFY(QMetaObject::invokeMethod(w->image_sizes_timer(), "timeout"));
        const auto pics = pictures(w->text_edit->document());
        QCOMPARE(pics.size(), 1);
        QCOMPARE(QSize(pics[0].second.width(), pics[0].second.height()), QSize(60, 40));
        // The current record form carries no size map.
        QVERIFY(!rec::has(w->get_widget_data(), "image_sizes"));
    }

    void file_sources_are_embedded_only_when_they_are_pictures() {
        FakeHost host;
        // Four kinds of source go into one note: a plain path, a file URL with a space in the
        // name, a script with a picture's extension, and a path where nothing exists. The first
        // two are embedded by the save; the other two keep their src exactly as written.
        const QString png = file_with("pic.png", encoded(photo(90, 60), "PNG"));
        const QString url = file_with("by url.jpg", encoded(photo(30, 20), "JPEG"));
        const QString fake = file_with("fake.png", "#!/bin/sh\necho not a picture\n");
        const QString gone = env.file("files/gone.png");
        const QString html =
            QStringLiteral("<html><body><p><img src=\"%1\" />.<img src=\"%2\" />.<img "
                           "src=\"%3\" />.<img src=\"%4\" /></p></body></html>")
                .arg(png, QUrl::fromLocalFile(url).toString(), fake, gone);
        auto w = make(&host, html);
        fire_save(w.get());
        const QString content = rec::str(host.updates.last().second, "content");
        const auto saved = saved_pictures(content);
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved[0].image.size(), QSize(90, 60));
        QCOMPARE(saved[1].image.size(), QSize(30, 20));
        QVERIFY(content.contains(QStringLiteral("src=\"") + fake + QLatin1Char('"')));
        QVERIFY(content.contains(QStringLiteral("src=\"") + gone + QLatin1Char('"')));
        // Files embedded by the save are not counted as converted resources.
        QCOMPARE(rec::integer(host.updates.last().second, "images_count", -1), 0);
    }

    void kept_types_come_back_after_reopening_the_store() {
        const QString file = env.file(QStringLiteral("store/templates_guest.json"));
        const QString photo_path = file_with("keep.png", encoded(photo(320, 240, true), "PNG"));
        QString id;
        QSize shown, picture;
        {
            MainApp app(QVariantMap{{"id", "7"}, {"nombre", "Ana"}}, file);
            auto* note = qobject_cast<PostItWidget*>(app.create_postit());
            QVERIFY(note);
            // A second widget of another type is created beside the note. After reopening the
            // store there is one widget, so this type is not brought back while the note is.
            QVERIFY(app.create_from_menu(QStringLiteral("testwidget"), Record{{"title", "T"}}));
            note->resize(300, 380);
            QTest::keyClicks(note->text_edit, "Keep me ");
            drop_files(note, {photo_path});
            fire_save(note);
            id = note->widget_id;
            shown = note->size();
            const QTextImageFormat f = pictures(note->text_edit->document()).first().second;
            picture = QSize(f.width(), f.height());
            // The 300 px window leaves the editor slightly narrower than that, and a 300 px editor
            // gives 250 px wide pictures, as the insertion size test shows, so 250 is the upper
            // bound here.
            QVERIFY(picture.width() <= 250);
            // Reads the file itself rather than asking the app, so the check covers what is on
            // disk. The order of the keys shows how the record came about: those of the full
            // record come first, and content_plain and format_version, which only the update has,
            // are added at the end.
            const Record stored = read_json_file(file)["basic"]["widgets"][0];
            QCOMPARE(
                keys_of(stored),
                (QStringList{"id", "created", "type", "title", "content", "color", "title_color",
                             "text_color", "position", "size", "is_postit", "has_images",
                             "images_count", "images_converted", "_sync_permission"} +
                 kWindowKeys + QStringList{"content_plain", "format_version"}));
        }
        QCoreApplication::processEvents();
        // The first app has left its block by now, so this one can know the note from the file
        // alone.
        MainApp app(QVariantMap{{"id", "7"}, {"nombre", "Ana"}}, file);
        QCOMPARE(app.widgets.size(), 1);
        auto* note = qobject_cast<PostItWidget*>(app.widgets.value(id));
        QVERIFY(note);
        QCOMPARE(note->size(), shown);
        QCOMPARE(note->text_edit->toPlainText(), QStringLiteral("Keep me ") + kPicture);
        const auto pics = pictures(note->text_edit->document());
        QCOMPARE(pics.size(), 1);
        QCOMPARE(QSize(pics[0].second.width(), pics[0].second.height()), picture);
        const QImage shown_picture = resource_of(note->text_edit, pics[0].second.name());
        QCOMPARE(shown_picture.size(), picture);
        // The picture was painted as an ellipse on a clear ground. A transparent corner after the
        // round trip means that neither the scaling nor the WebP encoding filled in the
        // background.
        QCOMPARE(qAlpha(shown_picture.pixel(0, 0)), 0);
    }

    void window_settings_come_back_after_a_restart() {
        const QString file = env.file(QStringLiteral("settings/templates_guest.json"));
        QString id;
        bool pinned_at_start = false;
        {
            MainApp app(QVariantMap{{"id", "7"}, {"nombre", "Ana"}}, file);
            auto* note = qobject_cast<PostItWidget*>(app.create_postit());
            QVERIFY(note);
            id = note->widget_id;
            // The starting state is read instead of assumed, then flipped. This way the restored
            // value differs from the default whichever way round the default is.
            pinned_at_start = note->is_pinned;
            note->toggle_pin(!pinned_at_start);
            note->toggle_always_on_top();
            note->set_opacity(60);
            note->apply_theme("postit-pink");
            note->toggle_auto_hide_header();
            QVERIFY(note->auto_hide_header);
            fire_save(note);
        }
        QCoreApplication::processEvents();
        MainApp app(QVariantMap{{"id", "7"}, {"nombre", "Ana"}}, file);
        auto* note = qobject_cast<PostItWidget*>(app.widgets.value(id));
        QVERIFY(note);
        QCOMPARE(note->is_pinned, !pinned_at_start);
        // The setting was toggled once, so finding it off means a new note starts on top of other
        // windows. The window flag is checked as well, since the field could be restored without
        // taking effect.
        QVERIFY(!note->is_always_on_top);
        QVERIFY(!note->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // The opacity is given as a percentage but kept by Qt as a fraction, here about 0.6;
        // rounding after the multiplication avoids comparing floating point values exactly.
        QCOMPARE(qRound(note->windowOpacity() * 100), 60);
        QCOMPARE(note->current_theme, QStringLiteral("postit-pink"));
        QCOMPARE(note->bg_color.name(), QStringLiteral("#fce7f3"));
        QVERIFY(note->auto_hide_header);
    }

    void note_record_without_window_settings_loads_as_before() {
        FakeHost host;
        // A second note that loads nothing supplies the expected values, so this test stays right
        // when a default changes. The record given to the other note has none of the window
        // settings, and loading it must leave those as they were.
        PostItWidget fresh_note(QStringLiteral("n-fresh"), QString(), QPoint(10, 10), &host);
        PostItWidget w(QStringLiteral("n-old"), QString(), QPoint(10, 10), &host);
        w.set_widget_data(Record{{"id", "n-old"}, {"type", "postit"}, {"content", "x"}});
        QCOMPARE(w.is_pinned, fresh_note.is_pinned);
        QCOMPARE(w.is_always_on_top, fresh_note.is_always_on_top);
        QCOMPARE(w.windowOpacity(), fresh_note.windowOpacity());
        QCOMPARE(w.current_theme, fresh_note.current_theme);
        QCOMPARE(w.auto_hide_header, fresh_note.auto_hide_header);
    }

    void factory_builds_notes_from_records() {
        const QString file = env.file(QStringLiteral("factory/templates_guest.json"));
        MainApp app(QVariantMap{{"id", "7"}, {"nombre", "Ana"}}, file);
        Record r{{"id", "from-record"},       {"type", "postit"},
                 {"content", "plain words"},  {"color", "#dbeafe"},
                 {"title", "Restored"},       {"position", {{"x", 210}, {"y", 220}}},
                 {"_sync_permission", "edit"}};
        auto* note = qobject_cast<PostItWidget*>(app.create_widget_from_data(r));
        QVERIFY(note);
        // The record has no size, and the note comes out at 200 x 150. The values it does have,
        // such as position, title and colour, are taken over as given.
        QCOMPARE(note->size(), QSize(200, 150));
        QCOMPARE(note->pos(), QPoint(210, 220));
        QCOMPARE(note->get_title(), QStringLiteral("Restored"));
        QCOMPARE(note->bg_color.name(), QStringLiteral("#dbeafe"));
        QCOMPARE(note->text_edit->toPlainText(), QStringLiteral("plain words"));
        QCOMPARE(app.type_of(note), QStringLiteral("postit"));
    }

    // A note left in the dark theme is stored with its light text colours; it comes back on
    // the note's yellow, where that text would be near-white.
    void dark_note_comes_back_readable() {
        auto w = make(nullptr, QStringLiteral("words"));
        w->apply_theme(QStringLiteral("dark"));
        Record r = w->get_widget_data();
        // The record is copied from a note with the fixed id of make(), so it gets an id of its
        // own. The second record below gets a different one again, because the first note is still
        // open in the same app.
        r["id"] = "dark-note";
        const QString file = env.file(QStringLiteral("dark/templates_guest.json"));
        MainApp app(QVariantMap{{"id", "7"}, {"nombre", "Ana"}}, file);
        auto* note = qobject_cast<PostItWidget*>(app.create_widget_from_data(r));
        QVERIFY(note);
        // The dark theme's body colour is written to the record, yet the note is built on yellow.
        // Both text colours must change along with it to #1f2937, the text colour of the light
        // theme; keeping the stored ones would leave light text on a light ground.
        QCOMPARE(note->bg_color.name(), QStringLiteral("#fef08a"));
        QCOMPARE(note->title_color, QStringLiteral("#1f2937"));
        QCOMPARE(note->text_color, QStringLiteral("#1f2937"));
        // A dark theme that is stored as it is keeps its light text.
        w->apply_theme(QStringLiteral("blue"));
        r = w->get_widget_data();
        r["id"] = "blue-note";
        note = qobject_cast<PostItWidget*>(app.create_widget_from_data(r));
        QVERIFY(note);
        QCOMPARE(note->bg_color.name(), QStringLiteral("#1e3a8a"));
        QCOMPARE(note->text_color, QStringLiteral("#e0f2fe"));
    }

    // --- the context menu and text operations ---

    void context_menu_entries() {
        auto w = make();
        // The caller owns the menu. It is declared after the note, so it is destroyed first and
        // the note never sees a menu deleted twice.
        std::unique_ptr<QMenu> menu(w->build_context_menu());
        QCOMPARE(action_texts(menu.get()),
                 (QStringList{"↔️ Alignment", "🔤 Font", "✨ Format", "🎨 Colors", "📋 Lists",
                              "Insert Picture...", "🎨 Post-it Color", "📝 Change Title",
                              "🔲 Post-it Shape", "🔊 Audio", "❌ Close"}));
        QMenu* font = find_action(menu.get(), "🔤 Font")->menu();
        QCOMPARE(action_texts(font), (QStringList{"📝 Font Family", "📏 Size"}));
        QCOMPARE(action_texts(find_action(font, "📏 Size")->menu()).first(), QStringLiteral("8pt"));
        QCOMPARE(action_texts(find_action(font, "📏 Size")->menu()).last(), QStringLiteral("72pt"));
        QMenu* format = find_action(menu.get(), "✨ Format")->menu();
        // The note is empty and its text unformatted, so each format entry has to be checkable but
        // not yet ticked.
        for (QAction* a : format->actions())
            QVERIFY(a->isCheckable() && !a->isChecked());
        QCOMPARE(action_texts(find_action(menu.get(), "🔲 Post-it Shape")->menu()),
                 (QStringList{"⬜ Rectangular", "🔲 Rounded Corners", "⭕ Oval"}));
        // An entry reaches its operation.
        w->text_edit->setPlainText("word");
        select(w->text_edit, 0, 4);
        find_action(format, "🅱️ Bold")->trigger();
        QCOMPARE(format_at(w->text_edit, 2).fontWeight(), int(QFont::Bold));
    }

    void bold_is_taken_from_the_character_before_the_cursor_data() {
        QTest::addColumn<bool>("last_bold");
        QTest::addColumn<int>("expected");
        QTest::newRow("bold before cursor") << true << int(QFont::Normal);
        QTest::newRow("normal before cursor") << false << int(QFont::Bold);
    }
    void bold_is_taken_from_the_character_before_the_cursor() {
        QFETCH(bool, last_bold);
        QFETCH(int, expected);
        auto w = make();
        w->text_edit->setHtml(last_bold ? "<p>ab<b>cd</b></p>" : "<p><b>ab</b>cd</p>");
        // The cursor ends at position 4, so the letter "d" decides. In the first row it is bold,
        // and all four letters become normal. In the second it is normal, and all four become
        // bold, even though the selection begins with bold text.
        select(w->text_edit, 0, 4);
        w->toggle_bold();
        for (int i = 0; i < 4; ++i)
            QCOMPARE(format_at(w->text_edit, i).fontWeight(), expected);
        QVERIFY(w->save_timer()->isActive());
    }

    void toggles_without_selection_set_the_typing_format_data() {
        QTest::addColumn<QString>("op");
        QTest::newRow("bold") << "bold";
        QTest::newRow("italic") << "italic";
        QTest::newRow("underline") << "underline";
        QTest::newRow("strikethrough") << "strikethrough";
    }
    void toggles_without_selection_set_the_typing_format() {
        QFETCH(QString, op);
        auto w = make();
        w->text_edit->setPlainText("ab");
        place_cursor(w->text_edit, 2);
        // Reads the one property that belongs to the current row; strikethrough is what remains
        // when no other name matches. The helper below switches the same property, so one test
        // body serves all four operations.
        auto check = [&](const QTextCharFormat& f) {
            if (op == "bold")
                return f.fontWeight() == QFont::Bold;
            if (op == "italic")
                return f.fontItalic();
            if (op == "underline")
                return f.fontUnderline();
            return f.fontStrikeOut();
        };
        auto toggle = [&] {
            if (op == "bold")
                w->toggle_bold();
            else if (op == "italic")
                w->toggle_italic();
            else if (op == "underline")
                w->toggle_underline();
            else
                w->toggle_strikethrough();
        };
        toggle();
        QVERIFY(w->save_timer()->isActive());
        // The toggle changed no existing text, just the format for typing. The new letter lands at
        // position 2 and has the property, while the "b" before it does not.
        QTest::keyClicks(w->text_edit, "X");
        QVERIFY(check(format_at(w->text_edit, 2)));
        QVERIFY(!check(format_at(w->text_edit, 1)));
        // With a selection the property is inverted from the character before the cursor.
        select(w->text_edit, 0, 3);
        toggle();
        // The last selected letter is the "X", which has the property, so it is switched off
        // across the selection. In the next step the selection ends at "b", which lacks it, so it
        // is switched on for the first two letters and the third stays as it is.
        for (int i = 0; i < 3; ++i)
            QVERIFY(!check(format_at(w->text_edit, i)));
        select(w->text_edit, 0, 2);
        toggle();
        QVERIFY(check(format_at(w->text_edit, 0)) && check(format_at(w->text_edit, 1)));
        QVERIFY(!check(format_at(w->text_edit, 2)));
    }

    void mixed_selection_takes_the_cursor_characters_format() {
        auto w = make();
        w->text_edit->setHtml("<p><span style=\"font-size:20pt\">ab</span>"
                              "<span style=\"font-family:Georgia; font-size:9pt\">cd</span></p>");
        select(w->text_edit, 0, 4);
        w->toggle_italic();
        // The toggle applies the whole format of the character before the cursor, not just the
        // italic bit. The "d" is 9 pt, so the "ab" that was 20 pt also comes out at 9 pt: a mixed
        // selection is evened out.
        for (int i = 0; i < 4; ++i) {
            QVERIFY(format_at(w->text_edit, i).fontItalic());
            QCOMPARE(format_at(w->text_edit, i).fontPointSize(), 9.0);
        }
    }

    void font_family_and_size() {
        auto w = make();
        w->text_edit->setPlainText("abcd");
        select(w->text_edit, 1, 3);
        w->change_font_family("Georgia");
        w->change_font_size(28);
        // The selection from 1 to 3 covers the letters at 1 and 2. Setting the size after the
        // family must not undo the family, so the two are checked on those letters, and the letter
        // at 0 shows that nothing spilled over.
        QCOMPARE(format_at(w->text_edit, 1).fontFamilies().toStringList(), QStringList{"Georgia"});
        QCOMPARE(format_at(w->text_edit, 2).fontPointSize(), 28.0);
        QVERIFY(format_at(w->text_edit, 0).fontPointSize() != 28.0);
        // Without a selection the font applies to what is typed next.
        place_cursor(w->text_edit, 4);
        w->change_font_family("Verdana");
        w->change_font_size(16);
        QTest::keyClicks(w->text_edit, "e");
        QCOMPARE(w->text_edit->currentFont().family(), QStringLiteral("Verdana"));
        QCOMPARE(format_at(w->text_edit, 4).font().pointSize(), 16);
        // The letter typed before the change keeps its font, so the new one applied to the typing
        // position and not to the paragraph.
        QCOMPARE(format_at(w->text_edit, 3).font().family() == QStringLiteral("Verdana"), false);
    }

    void alignment_of_touched_paragraphs() {
        auto w = make();
        w->text_edit->setPlainText("one\ntwo\nthree");
        // The newlines count as positions, so "one" is 0 to 2, "two" starts at 4 and "three" at 8.
        // The selection starts and ends inside a word, and alignment still applies to both whole
        // paragraphs.
        select(w->text_edit, 1, 5); // "one" and "two"
        w->align_text(Qt::AlignRight);
        QTextDocument* doc = w->text_edit->document();
        QCOMPARE(doc->findBlockByNumber(0).blockFormat().alignment(), Qt::AlignRight);
        QCOMPARE(doc->findBlockByNumber(1).blockFormat().alignment(), Qt::AlignRight);
        QVERIFY(doc->findBlockByNumber(2).blockFormat().alignment() != Qt::AlignRight);
        place_cursor(w->text_edit, 9);
        w->align_text(Qt::AlignHCenter);
        QCOMPARE(doc->findBlockByNumber(2).blockFormat().alignment(), Qt::AlignHCenter);
        QCOMPARE(doc->findBlockByNumber(1).blockFormat().alignment(), Qt::AlignRight);
    }

    void text_and_background_colours() {
        ScriptedPrompts prompts;
        auto w = make();
        w->text_edit->setHtml("<p><b>abcd</b></p>");
        select(w->text_edit, 0, 2);
        // The answers are used up in the order they are queued: the first dialog gets red, the
        // second green. When the queue is empty, a further dialog counts as cancelled, and the
        // next step depends on that.
        prompts.color_answers = {QColor("#ff0000"), QColor("#00ff00")};
        w->change_text_color();
        w->change_text_background_color();
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Seleccionar Color de Texto"));
        QCOMPARE(prompts.asked[1].title, QStringLiteral("Seleccionar Color de Fondo de Texto"));
        QCOMPARE(format_at(w->text_edit, 1).foreground().color(), QColor("#ff0000"));
        QCOMPARE(format_at(w->text_edit, 1).background().color(), QColor("#00ff00"));
        // On selected text the colours are added to the existing format, so the letters stay bold.
        // Compare the end of the test, where the letter typed after choosing a colour without a
        // selection is blue but not bold.
        QCOMPARE(format_at(w->text_edit, 1).fontWeight(), int(QFont::Bold));
        QVERIFY(format_at(w->text_edit, 2).foreground().color() != QColor("#ff0000"));
        // Cancelled: nothing changes.
        select(w->text_edit, 2, 4);
        w->change_text_color();
        QVERIFY(format_at(w->text_edit, 3).foreground().color() != QColor("#ff0000"));
        // Without a selection the colour alone becomes the typing format.
        place_cursor(w->text_edit, 4);
        prompts.color_answers = {QColor("#0000ff")};
        w->change_text_color();
        QTest::keyClicks(w->text_edit, "e");
        QCOMPARE(format_at(w->text_edit, 4).foreground().color(), QColor("#0000ff"));
        QCOMPARE(format_at(w->text_edit, 4).fontWeight() == QFont::Bold, false);
    }

    void clear_format() {
        auto w = make();
        w->text_edit->setHtml("<p><b><i>abcd</i></b></p>");
        place_cursor(w->text_edit, 2);
        const QString before = w->text_edit->toHtml();
        // Setting the HTML may already have started the timer. It is stopped here so that the
        // check below shows whether clearing without a selection, which must change nothing, asks
        // for a save.
        w->save_timer()->stop();
        w->clear_text_format();
        QCOMPARE(w->text_edit->toHtml(), before);
        QVERIFY(!w->save_timer()->isActive());

        select(w->text_edit, 0, 2);
        w->clear_text_format();
        QCOMPARE(format_at(w->text_edit, 0).fontWeight() == QFont::Bold, false);
        QVERIFY(!format_at(w->text_edit, 1).fontItalic());
        QCOMPARE(format_at(w->text_edit, 2).fontWeight(), int(QFont::Bold));
        QVERIFY(w->save_timer()->isActive());
    }

    void clear_format_keeps_pictures() {
        auto w = note_with_picture(photo(40, 30), "<b>x</b>", "y");
        select(w->text_edit, 0, 5);
        w->clear_text_format();
        const auto pics = pictures(w->text_edit->document());
        QCOMPARE(pics.size(), 1);
        QCOMPARE(pics[0].second.name(), QStringLiteral("image_start"));
        QCOMPARE(pics[0].second.width(), 40.0);
    }

    void lists() {
        auto w = make();
        w->text_edit->setPlainText("one\ntwo\nthree");
        // Runs from the start of "one" into "two", so two paragraphs join one list; the pointer
        // comparison below checks that they share the same QTextList instead of each getting its
        // own.
        select(w->text_edit, 0, 5);
        w->toggle_list(QTextListFormat::ListDisc);
        QTextDocument* doc = w->text_edit->document();
        QTextList* list = doc->findBlockByNumber(0).textList();
        QVERIFY(list);
        QCOMPARE(list->format().style(), QTextListFormat::ListDisc);
        QCOMPARE(doc->findBlockByNumber(1).textList(), list);
        QVERIFY(!doc->findBlockByNumber(2).textList());
        // A numbered list chosen inside the bullet list takes the paragraph out of it.
        place_cursor(w->text_edit, 5);
        w->toggle_list(QTextListFormat::ListDecimal);
        // Choosing the other style inside a list ends the list for this paragraph and does not
        // convert it. The first paragraph stays in the old list, with its bullets and without
        // extra indent.
        QVERIFY(!doc->findBlockByNumber(1).textList());
        QCOMPARE(doc->findBlockByNumber(0).textList(), list);
        QCOMPARE(list->format().style(), QTextListFormat::ListDisc);
        QCOMPARE(doc->findBlockByNumber(0).blockFormat().indent(), 0);
        // Outside a list it makes one.
        place_cursor(w->text_edit, 9);
        w->toggle_list(QTextListFormat::ListDecimal);
        QCOMPARE(doc->findBlockByNumber(2).textList()->format().style(),
                 QTextListFormat::ListDecimal);
        QVERIFY(w->save_timer()->isActive());
    }

    void change_title_data() {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("title");
        QTest::newRow("accepted") << QStringList{"Shopping"} << "Shopping";
        // An empty answer and a cancelled dialog are two different results of the prompt, an empty
        // string and no answer, but both must keep the old title.
        QTest::newRow("empty") << QStringList{""} << "📝 Post-It";
        QTest::newRow("cancelled") << QStringList{} << "📝 Post-It";
    }
    void change_title() {
        QFETCH(QStringList, answers);
        QFETCH(QString, title);
        ScriptedPrompts prompts;
        prompts.text_answers = answers;
        auto w = make();
        w->save_timer()->stop();
        w->change_title();
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Cambiar Título"));
        QCOMPARE(prompts.asked[0].text, QStringLiteral("Nuevo título:"));
        QCOMPARE(w->get_title(), title);
        // The only accepted row is the one titled "Shopping", so the comparison serves as the
        // expected state of the timer: a save is asked for when the title has changed and not
        // otherwise.
        QCOMPARE(w->save_timer()->isActive(), title == QStringLiteral("Shopping"));
    }

    void shapes_are_recorded_on_the_widget_only_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("oval");
        QTest::addColumn<bool>("rounded");
        QTest::addColumn<int>("radius");
        QTest::newRow("oval") << "oval" << true << false << 50;
        QTest::newRow("rounded") << "rounded" << false << true << 15;
        QTest::newRow("other") << "rectangular" << false << false << 0;
    }
    void shapes_are_recorded_on_the_widget_only() {
        QFETCH(QString, shape);
        QFETCH(bool, oval);
        QFETCH(bool, rounded);
        QFETCH(int, radius);
        auto w = make();
        // Taken before the shape is applied and compared afterwards: the shape is held in fields
        // of the widget and does not appear in the record. The drawn corner radius stays at 14 and
        // the style sheet stays the same, although a save is still scheduled.
        const Record before = w->get_widget_data();
        w->apply_widget_shape(shape);
        QCOMPARE(w->oval_shape, oval);
        QCOMPARE(w->rounded_corners, rounded);
        QCOMPARE(w->shape_radius, radius);
        QCOMPARE(w->corner_radius, 14);
        QCOMPARE(w->styleSheet(), QStringLiteral("border: none;"));
        QCOMPARE(w->get_widget_data(), before);
        QVERIFY(w->save_timer()->isActive());
    }

    void dictation_appends_paragraphs() {
        auto w = make();
        w->append_text_content("first");
        // An empty note takes the first text into its existing paragraph. The second text is set
        // off by an empty paragraph, so the count goes from 1 to 3 and the plain text has two line
        // breaks between the parts.
        QCOMPARE(w->text_edit->document()->blockCount(), 1);
        QCOMPARE(w->get_text_content(), QStringLiteral("first"));
        w->append_text_content("second");
        QCOMPARE(w->text_edit->document()->blockCount(), 3);
        QCOMPARE(w->get_text_content(), QStringLiteral("first\n\nsecond"));
        QVERIFY(w->save_timer()->isActive());
    }

    // --- pictures ---

    void insertion_sizes_follow_the_editor_width_data() {
        QTest::addColumn<int>("editor_width");
        QTest::addColumn<QSize>("inserted");
        // The source is 2000 x 1000, so the height is half the width. The rows agree with the
        // editor width less 50, kept between 200 and 400: 300 gives 250, 600 would give 550 and
        // stops at 400, and 150 would give 100 and is raised to 200, wider than the editor itself.
        QTest::newRow("300") << 300 << QSize(250, 125);
        QTest::newRow("600") << 600 << QSize(400, 200);
        QTest::newRow("150") << 150 << QSize(200, 100);
    }
    void insertion_sizes_follow_the_editor_width() {
        QFETCH(int, editor_width);
        QFETCH(QSize, inserted);
        FakeClock clock;
        auto w = make();
        // The window is 4 px wider than its editor; the comparison two lines down fails first if
        // that margin changes, before the picture sizes become hard to explain.
        w->resize(editor_width + 4, 300);
        QCoreApplication::processEvents();
        QCOMPARE(w->text_edit->width(), editor_width);
        w->text_edit->setPlainText("ab");
        place_cursor(w->text_edit, 1);
        drop_files(w.get(), {file_with("wide.jpg", encoded(photo(2000, 1000), "JPEG"))});
        const auto pics = pictures(w->text_edit->document());
        QCOMPARE(pics.size(), 1);
        QCOMPARE(pics[0].first, 1);
        QVERIFY(QRegularExpression("^image_\\d{8}_\\d{6}_\\d{6}(_\\d+)?$")
                    .match(pics[0].second.name())
                    .hasMatch());
        QCOMPARE(QSize(pics[0].second.width(), pics[0].second.height()), inserted);
        // The pixels themselves are scaled to the inserted size, not just shown smaller. The 2000
        // x 1000 original is not kept in the document, so enlarging the picture later works from
        // the reduced copy.
        QCOMPARE(resource_of(w->text_edit, pics[0].second.name()).size(), inserted);
        QCOMPARE(w->text_edit->toPlainText(), QStringLiteral("a") + kPicture + QStringLiteral("b"));
    }

    void only_image_files_become_pictures() {
        auto w = make();
        // One file has the wrong extension, the other the right one but no picture inside. Both
        // are refused, so the name and the content each have to fit.
        const QString text = file_with("notes.txt", "plain words");
        const QString fake = file_with("fake.png", "not a picture");
        drop_files(w.get(), {text});
        drop_files(w.get(), {fake});
        QCOMPARE(pictures(w->text_edit->document()).size(), 0);
        // The first image file of a drop is taken.
        drop_files(w.get(), {text, file_with("pic.PNG", encoded(photo(50, 50), "PNG"))});
        QCOMPARE(pictures(w->text_edit->document()).size(), 1);
        // A note shared for viewing takes no pictures.
        w->text_edit->setReadOnly(true);
        drop_files(w.get(), {file_with("pic2.png", encoded(photo(50, 50), "PNG"))});
        QCOMPARE(pictures(w->text_edit->document()).size(), 1);
    }

    void pictures_made_in_one_microsecond_get_distinct_names() {
        // Keeps the time still, so both drops get the same stamp down to the microsecond. The
        // names must differ all the same, since a second resource under the same name would
        // replace the first picture's pixels.
        FakeClock clock;
        auto w = make();
        const QString path = file_with("same.png", encoded(photo(60, 40), "PNG"));
        drop_files(w.get(), {path});
        drop_files(w.get(), {path});
        const auto pics = pictures(w->text_edit->document());
        QCOMPARE(pics.size(), 2);
        QVERIFY(pics[0].second.name() != pics[1].second.name());
        // Same time stamp, told apart by a counter.
        QCOMPARE(pics[1].second.name().left(28), pics[0].second.name().left(28));
    }

    void left_click_holds_a_picture() {
        auto w = note_with_picture(photo(120, 80));
        QTextEdit* te = w->text_edit;
        // Puts the caret somewhere other than the picture, so that the check for position 5 below
        // shows that the click took hold of the picture without moving the caret.
        place_cursor(te, 5);
        QTest::mouseClick(te->viewport(), Qt::LeftButton, {}, on_picture(te, 3));
        QVERIFY(w->held_image_format());
        QCOMPARE(w->held_image_format()->name(), QStringLiteral("image_start"));
        QCOMPARE(w->held_image_cursor().selectionStart(), 3);
        QCOMPARE(w->held_image_cursor().selectionEnd(), 4);
        QCOMPARE(te->textCursor().position(), 5);
        // A press elsewhere forgets it and places the text cursor.
        const QRect first = te->cursorRect(QTextCursor(te->document()));
        QTest::mouseClick(te->viewport(), Qt::LeftButton, {}, first.center() + QPoint(1, 0));
        QVERIFY(!w->held_image_format());
        // The window's own press holds the picture under it.
        w->hold_picture_at(te->viewport()->mapTo(w.get(), on_picture(te, 3)));
        QVERIFY(w->held_image_format());
        w->clear_image_selection();
        QVERIFY(!w->held_image_format());
    }

    void pictures_on_both_sides_of_a_wrapped_line() {
        // Two pictures that do not fit on one line: the position between them ends the first
        // line and starts the second, and the taller second one makes the first line reach
        // below the first picture.
        auto w = make(nullptr, {}, QSize(360, 700));
        QTextEdit* te = w->text_edit;
        QTextCursor c = te->textCursor();
        // Two pictures of 250 px need 500 px, more than the 360 px window has, so the second
        // wraps. Their heights differ on purpose, 120 against 200, to give the first line room
        // below its picture.
        const std::pair<const char*, QSize> sizes[] = {{"image_a", {250, 120}},
                                                       {"image_b", {250, 200}}};
        for (const auto& [name, size] : sizes) {
            te->document()->addResource(QTextDocument::ImageResource, QUrl(name),
                                        photo(size.width(), size.height()));
            QTextImageFormat f;
            f.setName(name);
            f.setWidth(size.width());
            f.setHeight(size.height());
            c.insertImage(f);
        }
        QCoreApplication::processEvents();
        QTextCursor at(te->document());
        at.setPosition(0);
        const QRect first = te->cursorRect(at);
        // Position 1 lies after the first picture and before the second. Its caret is drawn at the
        // start of the second line, so a hit test that works from caret positions alone could take
        // one picture for the other.
        at.setPosition(1);
        const QRect second = te->cursorRect(at);
        QVERIFY(second.top() > first.top());
        // The left half of the second picture is the second picture.
        auto hit = w->get_image_at_position(QPoint(second.x() + 20, second.y() + 60));
        QVERIFY(hit);
        QCOMPARE(hit->format.name(), QStringLiteral("image_b"));
        // The right half of the first is the first, and its lower-right corner, as painted,
        // resizes it.
        const int x = first.x() + 240;
        hit = w->get_image_at_position(QPoint(x, first.y() + 30));
        QVERIFY(hit);
        QCOMPARE(hit->format.name(), QStringLiteral("image_a"));
        const QImage shown = te->viewport()->grab().toImage();
        int bottom = -1;
        // Searches the column from top to bottom for the last row with the blue of the gradient's
        // lower right end; the white ground fails the test on red. This finds the picture's
        // painted lower edge, which the caret rectangle does not give. Grabbed pixels match
        // viewport coordinates at a device pixel ratio of 1.
        for (int y = first.top(); y < second.top(); ++y)
            if (qBlue(shown.pixel(x, y)) > 150 && qRed(shown.pixel(x, y)) < 120)
                bottom = y;
        QVERIFY(bottom > first.top());
        const QPoint corner(first.x() + 245, bottom - 5);
        QVERIFY(w->resize_handle_at(corner));
        QTest::mousePress(te->viewport(), Qt::LeftButton, {}, corner);
        QTest::mouseMove(te->viewport(), corner - QPoint(50, 0));
        QTest::mouseRelease(te->viewport(), Qt::LeftButton, {}, corner - QPoint(50, 0));
        // Dragging 50 px to the left takes the first picture from 250 to 200 px. The second keeps
        // its 250, so the drag reached the picture under the corner and not its neighbour across
        // the line break.
        QCOMPARE(pictures(te->document())[0].second.width(), 200.0);
        QCOMPARE(pictures(te->document())[1].second.width(), 250.0);
    }

    void resize_drag_arithmetic_data() {
        QTest::addColumn<int>("dx");
        QTest::addColumn<QSize>("result");
        // The start is 300 x 200. The width follows the pointer and the height is worked out from
        // the ratio with the fraction dropped: 300 - 80 = 220, and 220 x 200 / 300 = 146.67 gives
        // 146. In the next row 300 - 250 = 50 is below the minimum width of 100, so the result is
        // 100 x 66.
        QTest::newRow("80 px left") << -80 << QSize(220, 146);
        QTest::newRow("250 px left stops") << -250 << QSize(100, 66);
        QTest::newRow("40 px right") << 40 << QSize(340, 226);
    }
    void resize_drag_arithmetic() {
        QFETCH(int, dx);
        QFETCH(QSize, result);
        auto w = note_with_picture(photo(300, 200));
        QTextEdit* te = w->text_edit;
        const QPoint press = on_handle(te, 3);
        // Moves to plain text first and then onto the handle, so the cursor shape is seen to
        // change and is not left over from an earlier move.
        QTest::mouseMove(te->viewport(), QPoint(2, 2));
        QCOMPARE(te->viewport()->cursor().shape(), Qt::IBeamCursor);
        QTest::mouseMove(te->viewport(), press);
        QCOMPARE(te->viewport()->cursor().shape(), Qt::SizeFDiagCursor);
        w->save_timer()->stop();
        QTest::mousePress(te->viewport(), Qt::LeftButton, {}, press);
        QVERIFY(w->resize_drag_active());
        // Two moves are sent so that the size has to be measured from the point of the press.
        // Adding up the offsets instead would give -40 and -80, and so a width of 180 in the first
        // row. The small vertical offsets must have no effect.
        QTest::mouseMove(te->viewport(), press + QPoint(dx / 2, 3));
        QTest::mouseMove(te->viewport(), press + QPoint(dx, 7));
        QTest::mouseRelease(te->viewport(), Qt::LeftButton, {}, press + QPoint(dx, 7));
        QVERIFY(!w->resize_drag_active());
        const auto pics = pictures(te->document());
        QCOMPARE(pics[0].second.name(), QStringLiteral("image_start"));
        QCOMPARE(QSize(pics[0].second.width(), pics[0].second.height()), result);
        // A drag rescales the pixels under the same name and also notes the new size in
        // image_sizes. The menu's resize entries differ here: they give the result a new name.
        QCOMPARE(resource_of(te, "image_start").size(), result);
        QCOMPARE(rec::integer(w->image_sizes["image_start"], "width", 0), result.width());
        QCOMPARE(rec::integer(w->image_sizes["image_start"], "height", 0), result.height());
        QVERIFY(w->save_timer()->isActive());
        QCOMPARE(te->toPlainText(), QStringLiteral("abc") + kPicture + QStringLiteral("def"));
        // Read-only notes do not resize.
        te->setReadOnly(true);
        // The handle's position is worked out again because the picture has changed size since the
        // first press.
        QTest::mousePress(te->viewport(), Qt::LeftButton, {}, on_handle(te, 3));
        QVERIFY(!w->resize_drag_active());
        QTest::mouseRelease(te->viewport(), Qt::LeftButton, {}, on_handle(te, 3));
    }

    void resized_pixels_of_a_loaded_picture_are_saved() {
        FakeHost host;
        QString content;
        {
            auto first = note_with_picture(photo(300, 200), "abc", "def", &host);
            fire_save(first.get());
            content = rec::str(host.updates.last().second, "content");
        }
        auto w = make(&host, content, QSize(780, 700));
        QTextEdit* te = w->text_edit;
        // In a note loaded from saved content the picture's name is the data URI itself, which
        // still holds the old pixels. After the drag the save must use the resized resource and
        // not the bytes in the name, so the result below has to be 150 x 100.
        QVERIFY(pictures(te->document())[0].second.name().startsWith("data:image/webp"));
        const QPoint press = on_handle(te, 3);
        QTest::mousePress(te->viewport(), Qt::LeftButton, {}, press);
        QTest::mouseMove(te->viewport(), press - QPoint(150, 0));
        QTest::mouseRelease(te->viewport(), Qt::LeftButton, {}, press - QPoint(150, 0));
        fire_save(w.get());
        const auto saved = saved_pictures(rec::str(host.updates.last().second, "content"));
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved[0].tag_size, QSize(150, 100));
        QCOMPARE(saved[0].image.size(), QSize(150, 100));
        QCOMPARE(rec::integer(host.updates.last().second, "images_count", 0), 1);
    }

    void menu_resizes_data() {
        QTest::addColumn<QSize>("start");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QSize>("result");
        // The fractions are dropped, not rounded: 201 x 1.1 = 221.1 gives 221, and 201 x 0.9 =
        // 180.9 gives 180. The odd starting width is what makes the difference visible.
        QTest::newRow("zoom in") << QSize(201, 100) << "Zoom In (+10%)" << QSize(221, 110);
        QTest::newRow("zoom out") << QSize(201, 100) << "Zoom Out (-10%)" << QSize(180, 90);
        QTest::newRow("small") << QSize(400, 300) << "Small (200px)" << QSize(200, 150);
        // 400 x 133 is the box; the picture keeps its ratio inside it.
        QTest::newRow("medium") << QSize(300, 100) << "Medium (400px)" << QSize(399, 133);
        QTest::newRow("large") << QSize(400, 300) << "Large (600px)" << QSize(600, 450);
    }
    void menu_resizes() {
        QFETCH(QSize, start);
        QFETCH(QString, entry);
        QFETCH(QSize, result);
        auto w = note_with_picture(photo(start.width(), start.height()));
        w->save_timer()->stop();
        image_menu_action(w.get(), 3, "📏 Resize", entry);
        const auto pics = pictures(w->text_edit->document());
        QCOMPARE(pics.size(), 1);
        QVERIFY(pics[0].second.name().startsWith(QStringLiteral("image_2")));
        QCOMPARE(QSize(pics[0].second.width(), pics[0].second.height()), result);
        QCOMPARE(resource_of(w->text_edit, pics[0].second.name()).size(), result);
        // The new picture replaces the old one as the held picture, so a following menu action has
        // something that is still in the document to work on.
        QCOMPARE(w->held_image_format()->name(), pics[0].second.name());
        QVERIFY(w->save_timer()->isActive());
    }

    void image_menu_entries() {
        auto w = note_with_picture(photo(80, 60));
        QMenu* menu = right_click(w.get(), on_picture(w->text_edit, 3));
        QVERIFY(menu);
        QCOMPARE(action_texts(menu),
                 (QStringList{"📏 Resize", "🔄 Transform", "🎨 Filters", "🖼️ Frames",
                              "✂️ Shapes", "📋 Copy Image", "✂️ Cut Image",
                              "💾 Save Image As...", "🗑️ Delete Image"}));
        QCOMPARE(action_texts(find_action(menu, "🖼️ Frames")->menu()),
                 (QStringList{"Simple Border", "Polaroid", "Drop Shadow", "Classic Frame",
                              "Film Strip", "Certificate", "Neon"}));
        QVERIFY(w->context_menu_active());
        // Opening the menu also stores the picture's encoded bytes, which the effects work from.
        // They are emptied again at the end of this test, when a menu opens away from the picture.
        QVERIFY(!w->held_bytes().isEmpty());
        // A second request while it is open is ignored.
        QWidget* vp = w->text_edit->viewport();
        // Sent directly and without right_click(), because that helper first waits for the open
        // menu to be gone, and the point here is a request that arrives while it is still there.
        QContextMenuEvent again(QContextMenuEvent::Mouse, QPoint(5, 5),
                                vp->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(vp, &again);
        QCOMPARE(QApplication::activePopupWidget(), menu);
        menu->close();
        QVERIFY(!w->image_menu_showing);
        // Elsewhere the widget context menu opens and the picture is let go.
        QMenu* text_menu = right_click(w.get(), QPoint(3, 3));
        QVERIFY(text_menu);
        QCOMPARE(action_texts(text_menu).first(), QStringLiteral("↔️ Alignment"));
        QVERIFY(!w->held_image_format());
        QVERIFY(w->held_bytes().isEmpty());
        text_menu->close();
    }

    void effect_on_a_picture_in_the_middle_of_a_line() {
        FakeHost host;
        auto w = note_with_picture(photo(120, 80), "<b>abc</b>", "def", &host);
        // Replaces the text with formatted text around the same picture name; the resource that
        // the helper added still supplies the pixels. Bold before and italic after make it visible
        // if replacing the picture disturbs its neighbours.
        w->text_edit->setHtml("<p><b>abc</b><img src=\"image_start\" width=\"120\" height=\"80\" />"
                              "<i>def</i></p>");
        const QString before_html = w->text_edit->toHtml();
        image_menu_action(w.get(), 3, "🎨 Filters", "Grayscale");
        QTextEdit* te = w->text_edit;
        QCOMPARE(te->toPlainText(), QStringLiteral("abc") + kPicture + QStringLiteral("def"));
        for (int i : {0, 1, 2})
            QCOMPARE(format_at(te, i).fontWeight(), int(QFont::Bold));
        for (int i : {4, 5, 6})
            QVERIFY(format_at(te, i).fontItalic());
        const auto pics = pictures(te->document());
        QCOMPARE(pics.size(), 1);
        QCOMPARE(pics[0].first, 3);
        // The effect gives its result a new name and leaves the one picture at position 3. The
        // original resource is not painted over.
        QVERIFY(pics[0].second.name() != QStringLiteral("image_start"));
        const QImage grey = resource_of(te, pics[0].second.name());
        QCOMPARE(grey.size(), QSize(120, 80));
        const QRgb p = grey.pixel(60, 40);
        QVERIFY(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
        QVERIFY(before_html != te->toHtml());
        // The new picture is what the next save embeds.
        fire_save(w.get());
        const auto saved = saved_pictures(rec::str(host.updates.last().second, "content"));
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved[0].image.size(), QSize(120, 80));
    }

    void frames_and_failed_effects() {
        auto w = note_with_picture(photo(200, 100));
        image_menu_action(w.get(), 3, "🖼️ Frames", "Polaroid");
        auto pics = pictures(w->text_edit->document());
        // The frame is added outside the picture, so the shown size grows with it: 200 x 100
        // becomes 220 x 125. Keeping the old display size would squeeze the framed picture.
        QCOMPARE(QSize(pics[0].second.width(), pics[0].second.height()), QSize(220, 125));
        // The film strip fails on a picture narrower than 20 px and leaves it as it was.
        auto narrow = note_with_picture(photo(10, 40));
        image_menu_action(narrow.get(), 3, "🖼️ Frames", "Film Strip");
        pics = pictures(narrow->text_edit->document());
        QCOMPARE(pics[0].second.name(), QStringLiteral("image_start"));
        QCOMPARE(pics[0].second.width(), 10.0);
    }

    void rotate_left_then_right_gives_back_the_pixels() {
        // resource_of() returns ARGB32, and images of different formats do not compare as equal,
        // so the starting picture is converted before it is used.
        const QImage start = photo(300, 200).convertToFormat(QImage::Format_ARGB32);
        auto w = note_with_picture(start);
        image_menu_action(w.get(), 3, "🔄 Transform", "Rotate Left 90°");
        auto pics = pictures(w->text_edit->document());
        QCOMPARE(QSize(pics[0].second.width(), pics[0].second.height()), QSize(200, 300));
        QCOMPARE(w->held_image_format()->name(), pics[0].second.name());
        // The held bytes must follow the rotation, because the next action starts from them. With
        // the old bytes the rotation to the right would give a picture turned once, not the
        // original. The exact comparison at the end also requires that nothing on this path loses
        // pixels.
        QCOMPARE(QImage::fromData(w->held_bytes()).size(), QSize(200, 300));
        image_menu_action(w.get(), 3, "🔄 Transform", "Rotate Right 90°");
        pics = pictures(w->text_edit->document());
        QCOMPARE(resource_of(w->text_edit, pics[0].second.name()), start);
    }

    void copy_cut_save_and_delete() {
        ScriptedPrompts prompts;
        auto w = note_with_picture(photo(64, 48));
        QTextEdit* te = w->text_edit;
        QGuiApplication::clipboard()->clear();
        image_menu_action(w.get(), 3, QString(), "📋 Copy Image");
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(64, 48));

        const QString saved = env.file("out.jpg");
        prompts.file_answers = {saved};
        image_menu_action(w.get(), 3, QString(), "💾 Save Image As...");
        QCOMPARE(prompts.asked.last().title, QStringLiteral("Guardar Imagen"));
        QCOMPARE(QImageReader(saved).format(), QByteArray("jpeg"));
        QCOMPARE(QImage(saved).size(), QSize(64, 48));
        // The file is removed so that the second attempt, for which no answer is queued, can be
        // judged by whether the file appears again.
        QFile::remove(saved);
        image_menu_action(w.get(), 3, QString(), "💾 Save Image As..."); // cancelled
        QCOMPARE(prompts.asked.last().kind, QStringLiteral("save_file"));
        QVERIFY(!QFile::exists(saved));

        w->save_timer()->stop();
        image_menu_action(w.get(), 3, QString(), "🗑️ Delete Image");
        QCOMPARE(te->toPlainText(), QStringLiteral("abcdef"));
        QCOMPARE(pictures(te->document()).size(), 0);
        QVERIFY(w->save_timer()->isActive());

        auto cut = note_with_picture(photo(30, 20), "x", "y");
        QGuiApplication::clipboard()->clear();
        // This note has a single letter before its picture, so the picture is at position 1 and
        // not at 3.
        image_menu_action(cut.get(), 1, QString(), "✂️ Cut Image");
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(30, 20));
        QCOMPARE(cut->text_edit->toPlainText(), QStringLiteral("xy"));
    }

    void view_only_note_shows_the_standard_menu() {
        auto w = note_with_picture(photo(80, 60));
        w->text_edit->setReadOnly(true);
        // The click lands on the picture itself, yet a read-only editor shows neither the picture
        // menu nor the note's own text menu, as the missing entries below confirm.
        QMenu* menu = right_click(w.get(), on_picture(w->text_edit, 3));
        QVERIFY(menu);
        QVERIFY(!w->image_menu_showing);
        QVERIFY(!action_texts(menu).contains(QStringLiteral("🗑️ Delete Image")));
        QVERIFY(!action_texts(menu).contains(QStringLiteral("🎨 Post-it Color")));
        menu->close();
    }

    // --- desktop keys and pictures from the dialog and the clipboard ---

    void focus_editor(PostItWidget* w) {
        // Key shortcuts work in the active window, so the tests that press keys call this first
        // and wait until the window is active and the editor has the focus. A failed check here
        // ends the helper but not the calling test.
        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->text_edit->setFocus();
        QTRY_VERIFY(w->text_edit->hasFocus());
    }

    void format_keys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("what");
        QTest::newRow("Ctrl+B") << int(Qt::Key_B) << "bold";
        QTest::newRow("Ctrl+I") << int(Qt::Key_I) << "italic";
        QTest::newRow("Ctrl+U") << int(Qt::Key_U) << "underline";
    }
    void format_keys() {
        QFETCH(int, key);
        QFETCH(QString, what);
        auto w = make();
        w->text_edit->setPlainText("word and more");
        focus_editor(w.get());
        select(w->text_edit, 0, 4);
        // Stopped after the text was set, so the timer found running further down was started by
        // the key.
        w->save_timer()->stop();
        QTest::keyClick(w->text_edit, Qt::Key(key), Qt::ControlModifier);
        auto on = [&](int at) {
            const QTextCharFormat f = format_at(w->text_edit, at);
            if (what == "bold")
                return f.fontWeight() == QFont::Bold;
            if (what == "italic")
                return f.fontItalic();
            return f.fontUnderline();
        };
        QVERIFY(on(1));
        // Character 6 is the "n" of "and", outside the selected word, and must stay unformatted.
        QVERIFY(!on(6));
        // The key did not type a letter, and the change is saved like the menu's.
        QCOMPARE(w->text_edit->toPlainText(), QStringLiteral("word and more"));
        QVERIFY(w->save_timer()->isActive());
        // Pressed again, it switches back.
        QTest::keyClick(w->text_edit, Qt::Key(key), Qt::ControlModifier);
        QVERIFY(!on(1));
    }

    // A note restored from its record (built hidden, shown once) makes its keys, animations and
    // share badge only when first needed; each still works then, as in a note from the menu.
    void a_restored_note_makes_its_parts_when_first_needed() {
        FakeHost host;
        WidgetInit init = PostItWidget::default_init();
        init.show_at_once = false;
        init.initial_data = Record{{"id", "note-r"}, {"type", "postit"}, {"color", "#fef08a"}};
        auto w = std::make_unique<PostItWidget>(QStringLiteral("note-r"),
                                                QStringLiteral("word and more"), QPoint(40, 40),
                                                &host, init);
        w->resize(360, 420);
        // findChildren() searches the whole tree below the note, so an empty result means that
        // none of its parts has made a shortcut, an animation or a label yet. This has to be
        // checked before show() and focus, which is when such parts start to appear.
        QVERIFY(w->findChildren<QShortcut*>().isEmpty());
        QVERIFY(w->findChildren<QPropertyAnimation*>().isEmpty());
        QVERIFY(w->findChildren<QLabel*>().isEmpty());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        host.registry.insert("note-r", w.get());

        // Formatting keys in its text, once the text takes the focus.
        focus_editor(w.get());
        select(w->text_edit, 0, 4);
        QTest::keyClick(w->text_edit, Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(format_at(w->text_edit, 1).fontWeight(), QFont::Bold);
        QCOMPARE(w->text_edit->toPlainText(), QStringLiteral("word and more"));
        // Made once, however often the focus comes back.
        w->text_edit->clearFocus();
        focus_editor(w.get());
        // The editor has taken the focus twice by now. Making the keys again would double the
        // count, and Qt treats two shortcuts with the same key as ambiguous and then no longer
        // triggers either in the normal way.
        QCOMPARE(w->findChildren<QShortcut*>().size(), 6);

        // The hover animation plays on the pointer's first entry.
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), w->mapToGlobal(QPointF(10, 10)));
        // The entry event is sent by hand, since no real pointer is over the window. The animation
        // takes time, so the border value is polled until it reaches 1.0.
        QApplication::sendEvent(w.get(), &enter);
        QTRY_COMPARE(w->property("border_alpha").toReal(), 1.0);

        // A drop of a picture file still lands in the text.
        drop_files(w.get(), {file_with("restored.png", encoded(photo(64, 48), "PNG"))});
        QCOMPARE(pictures(w->text_edit->document()).size(), 1);

        // Shared, the badge comes at the head of the header, left of the title.
        w->set_widget_data(Record{{"sync_shares", Record::array({5})}});
        QLabel* badge = w->share_badge();
        QVERIFY(badge->isVisibleTo(w.get()));
        QCOMPARE(badge->text(), QStringLiteral("📤"));
        QCOMPARE(badge->size(), QSize(20, 20));
        // Index 0 in the header's layout is the place before the title. The geometry check after
        // it is polled, because the layout moves its widgets when events are handled, not at the
        // moment of insertion.
        QCOMPARE(badge->parentWidget()->layout()->indexOf(badge), 0);
        QTRY_VERIFY(badge->geometry().right() < w->title_edit()->geometry().left());

        // The window's own keys: Ctrl+W closes it as its close button does.
        QTest::keyClick(w.get(), Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(host.closes.size(), 1);
        QCOMPARE(host.closes.first().second, QStringLiteral("manual"));
        w.release(); // deleted later by its own close
    }

    void insert_picture_from_the_file_dialog() {
        ScriptedPrompts prompts;
        auto w = make();
        w->text_edit->setPlainText("ab");
        place_cursor(w->text_edit, 1);
        const QString png = file_with("chosen.png", encoded(photo(120, 80), "PNG"));
        std::unique_ptr<QMenu> menu(w->build_context_menu());
        // The answer is queued before the entry is triggered, because the dialog is answered
        // during the trigger() call itself.
        prompts.file_answers = {png};
        find_action(menu.get(), "Insert Picture...")->trigger();
        QCOMPARE(prompts.asked.last().kind, QStringLiteral("open_file"));
        QCOMPARE(prompts.asked.last().title, QStringLiteral("Insert Picture"));
        auto pics = pictures(w->text_edit->document());
        QCOMPARE(pics.size(), 1);
        QCOMPARE(pics[0].first, 1); // at the cursor
        QCOMPARE(resource_of(w->text_edit, pics[0].second.name()).size(), QSize(120, 80));
        // Runs the embedding step directly on the note's HTML, without a host or a save, to see
        // that a picture from the dialog can be saved like a dropped one.
        QCOMPARE(saved_pictures(w->extract_qt_images_to_base64(w->text_edit->toHtml())).size(), 1);
        // Cancelled, or a file that is no picture: nothing more goes in.
        prompts.file_answers = {QString()};
        // The queued answer is an empty path, which is how a cancelled file dialog appears. The
        // next call chooses an existing text file, so the content has to be checked too. The
        // picture inserted earlier must remain the only one.
        w->insert_picture_from_dialog();
        prompts.file_answers = {file_with("notes.txt", "just text")};
        w->insert_picture_from_dialog();
        QCOMPARE(pictures(w->text_edit->document()).size(), 1);
        QCOMPARE(w->text_edit->toPlainText(), QStringLiteral("a") + kPicture + "b");
    }

    // A missing pictures folder would open the dialog elsewhere with "Pictures" typed in as
    // the file name.
    void insert_picture_dialog_opens_in_a_folder_that_exists_data() {
        QTest::addColumn<bool>("with_pictures");
        QTest::newRow("pictures folder") << true;
        QTest::newRow("no pictures folder") << false;
    }
    void insert_picture_dialog_opens_in_a_folder_that_exists() {
        QFETCH(bool, with_pictures);
        QTemporaryDir home;
        const QByteArray old_home = qgetenv("HOME");
        // The home folder is switched to an empty temporary one, so the test decides whether a
        // Pictures folder exists and does not depend on the machine it runs on.
        qputenv("HOME", home.path().toUtf8());
        if (with_pictures)
            QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Pictures")));
        ScriptedPrompts prompts;
        auto w = make();
        prompts.file_answers = {QString()};
        w->insert_picture_from_dialog();
        // Put back before the checks on the dialog, since a failing check leaves the test at once
        // and later tests would then run with a home folder that has been deleted.
        qputenv("HOME", old_home);
        QCOMPARE(prompts.asked.last().kind, QStringLiteral("open_file"));
        const QString folder = prompts.asked.last().initial;
        QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
        // Canonical paths are compared because the temporary folder may be reached through a
        // symbolic link, which would make two spellings of the same folder look different.
        QCOMPARE(QDir(folder).canonicalPath(),
                 QDir(with_pictures ? home.filePath(QStringLiteral("Pictures")) : home.path())
                     .canonicalPath());
    }

    void paste_data() {
        QTest::addColumn<QString>("source");
        QTest::newRow("picture data") << "image";
        QTest::newRow("picture file") << "file";
    }
    void paste() {
        QFETCH(QString, source);
        const QImage big = photo(900, 600);
        // The same picture dropped as a file, for comparison.
        const QString path = file_with("big.png", encoded(big, "PNG"));
        // Gives the expected size without fixing a number: both notes come from make() with the
        // same window size, so pasting has to arrive at the size that dropping did.
        auto dropped = make();
        drop_files(dropped.get(), {path});
        const auto dropped_pics = pictures(dropped->text_edit->document());
        QCOMPARE(dropped_pics.size(), 1);
        const QSize dropped_size =
            resource_of(dropped->text_edit, dropped_pics[0].second.name()).size();
        QVERIFY(dropped_size.width() <= 400);

        auto w = make();
        w->text_edit->setPlainText("xy");
        focus_editor(w.get());
        place_cursor(w->text_edit, 2);
        auto* mime = new QMimeData;
        if (source == "image")
            mime->setImageData(big);
        else
            mime->setUrls({QUrl::fromLocalFile(path)});
        // The clipboard takes ownership of the mime data, so it is not deleted here, unlike the
        // data in drop_files().
        QGuiApplication::clipboard()->setMimeData(mime);
        w->save_timer()->stop();
        QTest::keyClick(w->text_edit, Qt::Key_V, Qt::ControlModifier);
        const auto pics = pictures(w->text_edit->document());
        QCOMPARE(pics.size(), 1);
        QCOMPARE(w->text_edit->toPlainText(), QStringLiteral("xy") + kPicture);
        // Pasted pixels and a pasted file both end up scaled like a dropped file and stored under
        // a generated name. The text before them is unchanged, so the file's path was not pasted
        // as text as well.
        QCOMPARE(resource_of(w->text_edit, pics[0].second.name()).size(), dropped_size);
        QVERIFY(pics[0].second.name().startsWith("image_"));
        QVERIFY(w->save_timer()->isActive());
        const auto saved = saved_pictures(w->extract_qt_images_to_base64(w->text_edit->toHtml()));
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved[0].image.size(), dropped_size);
    }

    void paste_of_text_stays_text() {
        auto w = make();
        focus_editor(w.get());
        QGuiApplication::clipboard()->setText(QStringLiteral("plain words"));
        QTest::keyClick(w->text_edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(w->text_edit->toPlainText(), QStringLiteral("plain words"));
        QVERIFY(pictures(w->text_edit->document()).isEmpty());
        // A read-only note takes no picture either.
        w->text_edit->setReadOnly(true);
        auto* mime = new QMimeData;
        mime->setImageData(photo(40, 40));
        QGuiApplication::clipboard()->setMimeData(mime);
        // Calls the paste function directly, because a read-only editor may ignore the key before
        // it gets that far. False means that no picture was taken, and the document check confirms
        // it.
        QVERIFY(!w->editor_paste_picture(QGuiApplication::clipboard()->mimeData()));
        QVERIFY(pictures(w->text_edit->document()).isEmpty());
    }
};

// Expands to a main() that creates the QApplication and runs the slots of the class. The include
// after it brings in the meta-object code, which is needed because the class with Q_OBJECT is
// defined in a source file and not in a header.
QTEST_MAIN(TestPostIt)
#include "test_post_it.moc"
