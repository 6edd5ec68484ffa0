// A template switch on a real X server (a private Xvfb): what the screen shows of the notes
// once their template is shown again.
#include "app/app_fonts.h"
#include "app/main_app.h"
#include "menu/floating_menu.h"
#include "private_x_server.h"
#include "test_env.h"
#include "widgets/note/post_it_widget.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QScreen>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include <cstdio>

namespace {

const char* const kLines =
    "<p>Plan</p>"
    "<p><span style=\"font-size:20pt; font-weight:700;\">fjW bold line</span></p>"
    "<p><span style=\"font-size:20pt; font-style:italic;\">fjW italic line</span></p>"
    "<p><span style=\"font-size:20pt; font-weight:700; font-style:italic;\">fjW both</span></p>";

Record note_record(const char* id, int x, int y, int w, int h, const QString& html = {}) {
    Record r{{"id", id},
             {"type", "postit"},
             {"title", id},
             {"color", "#fef08a"},
             {"text_color", "#1f2937"},
             {"title_color", "#1f2937"},
             {"position", {{"x", x}, {"y", y}}},
             {"size", {{"width", w}, {"height", h}}}};
    if (!html.isEmpty())
        r["content"] = rec::s(html);
    return r;
}

// The note's text as saved: the HTML its own editor writes.
QString saved_html() {
    QTextEdit edit;
    edit.setHtml(QString::fromLatin1(kLines));
    return edit.toHtml();
}

PostItWidget* note_on_screen(MainApp& app, const QString& id) {
    auto* note = qobject_cast<PostItWidget*>(app.widgets.value(id));
    return note && note->isVisible() ? note : nullptr;
}

// The screen's pixels (what the X server shows, other windows included) of the first 32 columns
// of the note's formatted lines; the first line, where the caret blinks, is left out.
QRect first_columns_area(PostItWidget* note) {
    QTextDocument* doc = note->text_edit->document();
    QRectF lines;
    for (QTextBlock b = doc->begin().next(); b.isValid(); b = b.next())
        lines |= doc->documentLayout()->blockBoundingRect(b);
    const QPoint top_left =
        note->text_edit->viewport()->mapTo(note, QPoint(0, int(lines.top())));
    return QRect(top_left, QSize(32, int(lines.height())));
}
QImage first_columns(PostItWidget* note) {
    const QRect area = first_columns_area(note).translated(note->pos());
    return note->screen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}
// The same columns as the note paints them, whatever lies above it.
QImage own_rendering(PostItWidget* note) {
    return note->grab(first_columns_area(note)).toImage().convertToFormat(QImage::Format_RGB32);
}

int dark_pixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
    return n;
}

int differing_pixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 40 ? 1 : 0;
    return n;
}

} // namespace

class TestTemplateSwitchX11 : public QObject {
    Q_OBJECT
    TestEnvironment env;
    int n_ = 0;

private slots:
    void initTestCase() { use_colour_emoji_font(); }

    // The note the user had brought to the front comes back in front: rebuilt in record order,
    // the older note's corner covered the first letters of its lines until it was dragged.
    void the_note_on_top_comes_back_on_top_data() {
        QTest::addColumn<int>("far_notes");
        QTest::newRow("built at once") << 0;
        QTest::newRow("built a batch at a time") << 24;
    }
    void the_note_on_top_comes_back_on_top() {
        QFETCH(int, far_notes);
        // The first record lies under the second's lower right corner.
        Record widgets = Record::array();
        widgets.push_back(note_record("first", 300, 200, 360, 320, saved_html()));
        widgets.push_back(note_record("second", 100, 100, 260, 240));
        for (int i = 0; i < far_notes; ++i)
            widgets.push_back(
                note_record(qPrintable(QStringLiteral("far%1").arg(i)), 1000, 600 + i, 200, 150));
        const Record templates{{"basic", {{"name", "Default"}, {"widgets", widgets}}},
                               {"work", {{"name", "Work"}, {"widgets", Record::array()}}}};
        const QString file = env.file(QStringLiteral("s%1/templates_guest.json").arg(++n_));
        write_file(file, QByteArray::fromStdString(templates.dump()));
        MainApp app(QVariantMap{{"id", "7"}, {"nombre", "Ana"}}, file);
        const int count = int(widgets.size());
        QTRY_COMPARE_WITH_TIMEOUT(app.widgets.size(), count, 10000);

        PostItWidget* first = note_on_screen(app, QStringLiteral("first"));
        QVERIFY(first);
        QVERIFY(QTest::qWaitForWindowExposed(first));
        // A press on the header, as a drag begins, brings the note to the front.
        QTest::mousePress(first, Qt::LeftButton, {}, QPoint(150, 20));
        QTest::mouseRelease(first, Qt::LeftButton, {}, QPoint(150, 20));
        QTest::qWait(500);
        const QImage before = first_columns(first);
        QVERIFY2(dark_pixels(before) > 100, "the formatted lines are not on the screen");
        QCOMPARE(differing_pixels(before, own_rendering(first)), 0);

        app.floating_menu()->set_template(QStringLiteral("work"));
        QTRY_VERIFY(!note_on_screen(app, QStringLiteral("first")));
        app.floating_menu()->set_template(QStringLiteral("basic"));
        QTRY_COMPARE_WITH_TIMEOUT(app.widgets.size(), count, 10000);
        first = note_on_screen(app, QStringLiteral("first"));
        QVERIFY(first);
        QVERIFY(QTest::qWaitForWindowExposed(first));
        QTest::qWait(500);

        const QImage after = first_columns(first);
        const int changed = differing_pixels(before, after);
        if (changed > 0) {
            before.save(env.file(QStringLiteral("before.png")));
            after.save(env.file(QStringLiteral("after.png")));
        }
        QVERIFY2(changed == 0, qPrintable(QStringLiteral("%1 of %2 pixels of the first columns "
                                                         "changed")
                                              .arg(changed)
                                              .arg(before.width() * before.height())));
    }
};

QUORVEL_X11_TEST_MAIN(TestTemplateSwitchX11)

#include "test_template_switch_x11.moc"
