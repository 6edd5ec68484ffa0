/*
 * Drives a translator widget through real clicks and key presses against a local scripted HTTP
 * server, then checks the text shown, the requests sent and the records passed to a fake host. One
 * fixture object is shared by all the tests, so its scripted reply and request log are reset
 * before each run, and the host's updates are cleared whenever a widget is opened. A test sets the
 * reply first, then opens a widget, acts on it, waits if a request is under way, and compares. The
 * last test goes through the main application and its template store instead of the fake host.
 */
#include "app/main_app.h"
#include "fake_host.h"
#include "menu/floating_menu.h"
#include "menu/template_store.h"
#include "scripted_http_server.h"
#include "test_env.h"
#include "widgets/assistant/translator_widget.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QPushButton>
#include <QTextEdit>
#include <QUrlQuery>
#include <QtTest>

namespace {

using Reply = ScriptedHttpServer::Reply;

// A query value as a web server reads it: "+" is a space, then the percent escapes.
QString form_value(const QByteArray& path, const char* key) {
    // Without a "?" indexOf() gives -1, so mid(0) keeps the whole path and the search still runs.
    const QByteArray query = path.mid(path.indexOf('?') + 1);
    for (const QByteArray& pair : query.split('&')) {
        const int eq = pair.indexOf('=');
        if (pair.left(eq) == key) {
            QByteArray value = pair.mid(eq + 1);
            // The order matters: "1%2B1" has no bare plus here and decodes to "1+1". Decoding
            // first would produce that plus and then turn it into a space.
            value.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
        }
    }
    // A marker instead of an empty string, so a key that was never sent can't pass for one sent
    // with an empty value.
    return QStringLiteral("<missing>");
}

const char* const kHello = R"({"responseData":{"translatedText":"Hello world"},
    "responseDetails":"","responseStatus":200})";

} // namespace

class TestTranslator : public QObject {
    Q_OBJECT
    TestEnvironment env;
    Reply reply{200, kHello};
    // The handler reads the member at request time, so a test may assign a new reply after the
    // server is built. The member is declared before the server, so it is constructed earlier and
    // destroyed later than the handler that uses it.
    ScriptedHttpServer server{[this](const ScriptedHttpServer::Request&) { return reply; }};
    FakeHost host;

    // The widget keeps no owner but the returned pointer, and it is handed the fixture's host,
    // which outlives any widget local to a test. Clearing the updates last makes later counts
    // start from zero, whatever construction reported.
    std::unique_ptr<TranslatorWidget> open(const std::optional<Record>& data = std::nullopt) {
        auto w = std::make_unique<TranslatorWidget>(QStringLiteral("tr-1"), data, &host);
        // Short enough that the unanswered request in answers() fails well inside the 5000 ms that
        // wait_idle() allows.
        w->request_timeout_ms = 400;
        host.updates.clear();
        return w;
    }
    // Returns right after the click without waiting for an answer, so a caller can look at the
    // busy state or act while the request is under way.
    void translate(TranslatorWidget* w, const QString& text) {
        w->source_edit()->setPlainText(text);
        QTest::mouseClick(w->translate_button(), Qt::LeftButton);
    }
    // Polls while running the event loop; the widget can only receive its answer when events are
    // processed.
    void wait_idle(TranslatorWidget* w) { QTRY_VERIFY_WITH_TIMEOUT(!w->is_translating(), 5000); }
    // Writes straight into the result box, so swap, copy and clear can be tried on any text
    // without a request.
    void set_result(TranslatorWidget* w, const QString& text) {
        w->result_edit()->setPlainText(text);
    }

private slots:
    // Qt Test calls this before every test function and every data row. The address is only known
    // once the server exists, and both variables have to be set before a test opens its widget.
    void init() {
        qputenv("QUORVEL_TRANSLATE_URL", (server.base_url() + "/get").toUtf8());
        qputenv("QUORVEL_TRANSLATE_EMAIL", "me@example.org");
        reply = Reply{200, kHello};
        server.requests.clear();
    }

    void answers_data() {
        QTest::addColumn<Reply>("answer");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("saved");
        QTest::newRow("200") << Reply{200, kHello} << "Hello world" << true;
        QTest::newRow("200 with only details")
            << Reply{200, R"({"responseData":{"translatedText":""},"responseDetails":"QUOTA"})"}
            << "API Error: QUOTA" << false;
        // The HTTP status is 200 but the body carries 403, and the body's status has to win;
        // otherwise the error text would be shown and saved as a translation.
        QTest::newRow("200 with a failed status")
            << Reply{200, R"({"responseData":{"translatedText":"INVALID LANGUAGE PAIR"},
                "responseDetails":"INVALID LANGUAGE PAIR","responseStatus":403})"}
            << "API Error: INVALID LANGUAGE PAIR" << false;
        // The status comes as a string here and must still count as a failure. The two texts
        // differ, which proves that the message is taken from responseDetails.
        QTest::newRow("200 with a failed status as text")
            << Reply{200, R"({"responseData":{"translatedText":"NO QUERY"},
                "responseDetails":"NO QUERY SPECIFIED","responseStatus":"403"})"}
            << "API Error: NO QUERY SPECIFIED" << false;
        QTest::newRow("neither field")
            << Reply{200, R"({"responseData":{}})"} << "Translation not available" << false;
        // The body is a perfectly good translation, so this row shows that a failed HTTP status is
        // enough to reject it.
        QTest::newRow("500") << Reply{500, kHello} << "Error: API returned status 500" << false;
        QTest::newRow("not JSON") << Reply{200, "<html></html>"} << "Error: the answer is not JSON"
                                  << false;
        QTest::newRow("no answer") << Reply{200, {}, true} << "Error: read timed out" << false;
    }
    void answers() {
        QFETCH(Reply, answer);
        QFETCH(QString, shown);
        QFETCH(bool, saved);
        reply = answer;
        auto w = open();
        translate(w.get(), QStringLiteral("Hola mundo"));
        // Checked before wait_idle() lets the answer in, so the click itself must change the label
        // and disable the button.
        QCOMPARE(w->translate_button()->text(), QStringLiteral("Translating..."));
        QVERIFY(!w->translate_button()->isEnabled());
        wait_idle(w.get());
        QCOMPARE(w->result_edit()->toPlainText(), shown);
        QCOMPARE(w->translate_button()->text(), QStringLiteral("Translate"));
        QVERIFY(w->translate_button()->isEnabled());
        // Only a translation saves at once; the typing's own save is still waiting.
        QCOMPARE(host.updates.size(), saved ? 1 : 0);
        if (saved)
            QCOMPARE(rec::str(host.updates[0].second, "translated_text"), shown);
    }

    void query_is_encoded_whole_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        // A plus sent unescaped would be read back by form_value() as a space, giving "1 1".
        QTest::newRow("plus") << "1+1"
                              << "1+1";
        // The outer blanks are trimmed, while the separators inside must be escaped: a raw "&"
        // would cut the value down to "a".
        QTest::newRow("keys and spaces") << "  a&b=c | d#e  "
                                         << "a&b=c | d#e";
        QTest::newRow("accents") << "¿Qué tal?\nBien"
                                 << "¿Qué tal?\nBien";
    }
    void query_is_encoded_whole() {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        auto w = open();
        w->source_combo()->setCurrentText(QStringLiteral("French"));
        w->target_combo()->setCurrentText(QStringLiteral("German"));
        translate(w.get(), typed);
        wait_idle(w.get());
        QCOMPARE(server.requests.size(), 1);
        const QByteArray path = server.requests[0].path;
        QCOMPARE(server.requests[0].method, QByteArray("GET"));
        QVERIFY(path.startsWith("/get?"));
        QCOMPARE(form_value(path, "q"), sent);
        QCOMPARE(form_value(path, "langpair"), QStringLiteral("fr|de"));
        // In the query "de" is the key that carries the address set in init(); it is unrelated to
        // the German code in langpair.
        QCOMPARE(form_value(path, "de"), QStringLiteral("me@example.org"));
    }

    void blank_source_sends_nothing() {
        auto w = open();
        translate(w.get(), QStringLiteral("  \n "));
        QCOMPARE(w->result_edit()->toPlainText(), QStringLiteral("Please enter text to translate"));
        QVERIFY(w->translate_button()->isEnabled());
        // Leaves time for a request sent by mistake to reach the server before the log is checked.
        QTest::qWait(50);
        QVERIFY(server.requests.isEmpty());
    }

    void swap_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("source_after");
        QTest::addColumn<QString>("result_after");
        QTest::newRow("empty result") << ""
                                      << "typed"
                                      << "";
        QTest::newRow("translation") << "Hello"
                                     << "Hello"
                                     << "";
        // This text starts with "API Error:", not "Error:", and is moved to the source box like a
        // translation. The next row's text stays where it is.
        QTest::newRow("API error text") << "API Error: QUOTA"
                                        << "API Error: QUOTA"
                                        << "";
        QTest::newRow("error") << "Error: read timed out"
                               << "typed"
                               << "Error: read timed out";
    }
    void swap() {
        QFETCH(QString, result);
        QFETCH(QString, source_after);
        QFETCH(QString, result_after);
        auto w = open();
        w->source_edit()->setPlainText(QStringLiteral("typed"));
        set_result(w.get(), result);
        host.updates.clear();
        QTest::mouseClick(w->swap_button(), Qt::LeftButton);
        QCOMPARE(w->source_combo()->currentText(), QStringLiteral("English"));
        QCOMPARE(w->target_combo()->currentText(), QStringLiteral("Spanish"));
        QCOMPARE(w->source_edit()->toPlainText(), source_after);
        QCOMPARE(w->result_edit()->toPlainText(), result_after);
        // Two language boxes and up to two text boxes change in one click, yet the host must get a
        // single update holding the final state.
        QCOMPARE(host.updates.size(), 1);
        QCOMPARE(rec::str(host.updates[0].second, "source_lang"), QStringLiteral("English"));
        QCOMPARE(rec::str(host.updates[0].second, "source_text"), source_after);
    }

    void copy_data() {
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("copied");
        QTest::newRow("translation") << "  Hello world \n" << true;
        QTest::newRow("API error text") << "API Error: QUOTA" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "   " << false;
        QTest::newRow("error") << "Error: API returned status 500" << false;
    }
    void copy() {
        QFETCH(QString, result);
        QFETCH(bool, copied);
        auto w = open();
        // A known earlier value lets the refused rows prove that the clipboard was left alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        set_result(w.get(), result);
        QTest::mouseClick(w->copy_button(), Qt::LeftButton);
        if (copied) {
            QCOMPARE(QGuiApplication::clipboard()->text(), result.trimmed());
            QCOMPARE(w->copy_button()->text(), QStringLiteral("✓ Copied!"));
            QCOMPARE(w->copied_timer()->interval(), 1500);
            QVERIFY(w->copied_timer()->isActive());
            w->copied_timer()->stop();
            // Fires the timeout by hand rather than waiting 1500 ms. The braces build the private
            // tag argument of QTimer's signal, whose type can't be named from here.
            emit w->copied_timer()->timeout({});
            QCOMPARE(w->copy_button()->text(), QStringLiteral("📋 Copy"));
        } else {
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
            // A refused copy replaces the box's content with this notice, even when it held an
            // error message.
            QCOMPARE(w->result_edit()->toPlainText(), QStringLiteral("No translation to copy"));
            QCOMPARE(w->copy_button()->text(), QStringLiteral("📋 Copy"));
        }
    }

    void clear_empties_both_and_saves() {
        auto w = open();
        w->source_edit()->setPlainText(QStringLiteral("Hola"));
        set_result(w.get(), QStringLiteral("Hello"));
        host.updates.clear();
        QTest::mouseClick(w->clear_button(), Qt::LeftButton);
        QVERIFY(w->source_edit()->toPlainText().isEmpty());
        QVERIFY(w->result_edit()->toPlainText().isEmpty());
        QCOMPARE(host.updates.size(), 1);
        QCOMPARE(rec::str(host.updates[0].second, "source_text"), QString());
        QCOMPARE(rec::str(host.updates[0].second, "translated_text"), QString());
    }

    void late_answers_are_dropped_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("swap") << "swap";
        QTest::newRow("clear") << "clear";
    }
    void late_answers_are_dropped() {
        QFETCH(QString, action);
        reply = Reply{200, kHello, false, 200};
        auto w = open();
        translate(w.get(), QStringLiteral("Hola mundo"));
        // The request must have reached the server before the click, so that the action interrupts
        // a translation really under way.
        QTRY_COMPARE(server.requests.size(), 1);
        QTest::mouseClick(action == QLatin1String("swap") ? w->swap_button() : w->clear_button(),
                          Qt::LeftButton);
        QCOMPARE(w->translate_button()->text(), QStringLiteral("Translate"));
        QVERIFY(w->translate_button()->isEnabled());
        QVERIFY(!w->is_translating());
        // Swap and clear save on their own, so the count is taken after the click; only a further
        // save from the dropped answer would change it.
        const int saves = host.updates.size();
        QTest::qWait(400);
        QVERIFY(w->result_edit()->toPlainText().isEmpty());
        QCOMPARE(host.updates.size(), saves);
    }

    void typing_coalesces_into_the_deferred_save() {
        auto w = open();
        w->source_edit()->setFocus();
        QTest::keyClicks(w->source_edit(), QStringLiteral("Buenos dias"));
        QVERIFY(host.updates.isEmpty());
        QVERIFY(w->save_timer()->isActive());
        // Stopping the timer and calling the save directly avoids the wait and rules out a second
        // save. Eleven key presses must end in one update with the whole text.
        w->save_timer()->stop();
        w->trigger_save();
        QCOMPARE(host.updates.size(), 1);
        QCOMPARE(rec::str(host.updates[0].second, "source_text"), QStringLiteral("Buenos dias"));
    }

    void record_and_defaults() {
        auto fresh = open();
        QCOMPARE(fresh->get_title(), QStringLiteral("🌐 Translator"));
        QCOMPARE(fresh->size(), QSize(350, 450));
        QCOMPARE(fresh->bg_color.name(), QStringLiteral("#ffffff"));
        QCOMPARE(fresh->geometry().center(),
                 QGuiApplication::primaryScreen()->availableGeometry().center());
        QCOMPARE(fresh->source_combo()->count(), 9);
        QCOMPARE(fresh->source_combo()->currentText(), QStringLiteral("Spanish"));
        QCOMPARE(fresh->target_combo()->currentText(), QStringLiteral("English"));
        QVERIFY(!fresh->show_clone_menu && !fresh->show_audio_menu && !fresh->show_size_menu);

        // The record's title and title colour are meant to be ignored, as the checks below show,
        // while its colour, languages, texts and size are restored.
        auto w = open(Record{{"title", "Other"},
                             {"color", "#fde68a"},
                             {"title_color", "#ff0000"},
                             {"source_lang", "Portuguese"},
                             {"dest_lang", "Japanese"},
                             {"source_text", "Olá"},
                             {"translated_text", "こんにちは"},
                             {"position", {{"x", 30}}},
                             {"size", {{"width", 380}, {"height", 470}}}});
        QCOMPARE(w->get_title(), QStringLiteral("🌐 Translator"));
        QCOMPARE(w->title_color, QStringLiteral("#1f2937"));
        QCOMPARE(w->bg_color.name(), QStringLiteral("#fde68a"));
        // The record gives only x, so y falls back to 100.
        QCOMPARE(w->pos(), QPoint(30, 100));
        QCOMPARE(w->size(), QSize(380, 470));
        const Record data = w->get_widget_data();
        QCOMPARE(rec::str(data, "type"), QStringLiteral("translator"));
        QCOMPARE(rec::str(data, "source_lang"), QStringLiteral("Portuguese"));
        QCOMPARE(rec::str(data, "dest_lang"), QStringLiteral("Japanese"));
        QCOMPARE(rec::str(data, "source_text"), QStringLiteral("Olá"));
        QCOMPARE(rec::str(data, "translated_text"), QStringLiteral("こんにちは"));
        QCOMPARE(rec::integer(data["size"], "width", 0), 380);
    }

    // Choosing one language on both sides is not blocked or altered: Spanish to Spanish goes out
    // as "es|es".
    void same_language_twice_is_sent_as_is() {
        auto w = open();
        w->target_combo()->setCurrentText(QStringLiteral("Spanish"));
        translate(w.get(), QStringLiteral("Hola"));
        wait_idle(w.get());
        QCOMPARE(form_value(server.requests[0].path, "langpair"), QStringLiteral("es|es"));
    }

    void one_per_template_from_the_toolbox() {
        MainApp app(QVariantMap{{"id", "9"}}, env.file("templates_9.json"));
        QWidget* first = app.create_translator();
        QVERIFY(qobject_cast<TranslatorWidget*>(first));
        // A second call must return the existing widget, not build another.
        QCOMPARE(app.create_translator(), first);
        QCOMPARE(app.widgets.size(), 1);
        // Creating the widget must also have written its record to the store, including the
        // default width of 350.
        const Record& stored = app.store().templates_data["basic"]["widgets"][0];
        QCOMPARE(rec::str(stored, "type"), QStringLiteral("translator"));
        QCOMPARE(rec::integer(stored["size"], "width", 0), 350);
    }
};

QTEST_MAIN(TestTranslator)
#include "test_translator.moc"
