// Emoji in the program's texts come from the colour emoji font, at the text's size.
#include "app/app_fonts.h"

#include <QApplication>
#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <QTextLayout>
#include <QtTest>

namespace {

// The font each run of a text is drawn with: family and pixel size.
QStringList run_fonts(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList out;
    for (const QGlyphRun& run : layout.glyphRuns())
        out << QStringLiteral("%1@%2")
                   .arg(run.rawFont().familyName().toLower())
                   .arg(qRound(run.rawFont().pixelSize()));
    return out;
}

} // namespace

class TestAppFonts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const QString text_family = QFontInfo(QApplication::font()).family();
        use_colour_emoji_font();
        QCOMPARE(QApplication::font().families(),
                 (QStringList{text_family, colour_emoji_family()}));
        // Twice changes nothing.
        use_colour_emoji_font();
        QCOMPARE(QApplication::font().families(),
                 (QStringList{text_family, colour_emoji_family()}));
    }

    void style_sheet_families_end_with_the_emoji_font_data() {
        QTest::addColumn<QString>("family");
        QTest::newRow("Segoe UI") << "Segoe UI";
        QTest::newRow("Calibri") << "Calibri";
        QTest::newRow("system-ui") << "system-ui";
    }
    void style_sheet_families_end_with_the_emoji_font() {
        QFETCH(QString, family);
        const QStringList substitutes = QFont::substitutes(family);
        QVERIFY(substitutes.size() >= 2);
        QCOMPARE(substitutes.last().toLower(), colour_emoji_family().toLower());
        // The text font comes first: the emoji font has digits of its own.
        QCOMPARE(substitutes.first().toLower(), QFontInfo(QApplication::font()).family().toLower());
    }

    void a_styled_label_draws_its_emoji_in_colour_at_its_size() {
        QLabel label(QStringLiteral("📝 Notes 12"));
        label.setStyleSheet(QStringLiteral("font-family: 'Segoe UI', system-ui; font-size: 13px;"));
        label.ensurePolished();
        const QStringList runs = run_fonts(label.font(), label.text());
        const QString emoji = colour_emoji_family().toLower() + QStringLiteral("@13");
        QVERIFY2(runs.contains(emoji), qPrintable(runs.join(QLatin1Char(' '))));
        // Letters, digits and spaces stay in the text font, in the application's font too.
        QCOMPARE(run_fonts(label.font(), QStringLiteral("Notes 12")).size(), 1);
        QVERIFY(!run_fonts(label.font(), QStringLiteral("Notes 12")).contains(emoji));
        QCOMPARE(run_fonts(QApplication::font(), QStringLiteral("Notes 12")).size(), 1);
        QCOMPARE(run_fonts(QApplication::font(), QStringLiteral("📝")).value(0).section('@', 0, 0),
                 colour_emoji_family().toLower());
    }
};

QTEST_MAIN(TestAppFonts)
#include "test_app_fonts.moc"
