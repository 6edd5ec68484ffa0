/*
 * Drives the chat widget through its own input box and buttons against a scripted loopback HTTP
 * server, then checks the bubbles, the stored history, the request body and the updates reported
 * to the host. In the first test class the server, host and prompts are shared members, so `init`
 * resets them before a test queues its replies, opens a widget, sends and waits for idle. Replies
 * must be queued before sending, because they are taken as requests arrive. The second class runs
 * the same widget inside `MainApp`, where a chat's history can be followed into the template data.
 */
#include "app/main_app.h"
#include "fake_desktop.h"
#include "fake_host.h"
#include "menu/floating_menu.h"
#include "menu/template_store.h"
#include "scripted_http_server.h"
#include "scripted_prompts.h"
#include "test_env.h"
#include "widgets/assistant/chat_ai_widget.h"
#include "widgets/assistant/chat_message_widget.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

namespace {

using Reply = ScriptedHttpServer::Reply;

// Puts the text at `choices[0].message.content`, the place the successful tests expect the widget
// to read it from.
QByteArray completion(const char* content) {
    return QByteArray::fromStdString(Record{
        {"choices",
         Record::array(
             {Record{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}})}}
                                         .dump());
}

// A loopback port that nothing listens on.
int closed_port() {
    QTcpServer probe;
    // Port 0 makes the system pick a free port. The number has to be read before `close()`, since
    // a server that is not listening reports port 0.
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// Renders the label's rich text back to plain text, so entities and tags are resolved as a reader
// would see them. Comparing the result with the original message shows whether escaping lost or
// changed a character.
QString shown_text(ChatMessageWidget* bubble) {
    QTextDocument doc;
    doc.setHtml(bubble->text_label()->text());
    return doc.toPlainText();
}

// Parsing lets the tests look up single fields instead of comparing bytes, which would tie them to
// key order and spacing.
Record body_of(const ScriptedHttpServer::Request& r) {
    Record body;
    rec::parse(r.body, body);
    return body;
}

} // namespace

// One object serves every test in the class, so these members outlive a single test. The order of
// declaration matters for `replies` and `server`: the server's handler reads the list, which is
// therefore built before it and destroyed after it.
class TestChatAI : public QObject {
    Q_OBJECT
    TestEnvironment env;
    ScriptedPrompts prompts;
    FakeDesktop desktop;
    QList<Reply> replies; // taken in order; the last one repeats
    // With {500, 200} queued, the first request gets the 500 and each later one the 200. An empty
    // list yields a default-constructed `Reply`, because `value(0)` does not fail on a missing
    // index.
    ScriptedHttpServer server{[this](const ScriptedHttpServer::Request&) {
        return replies.size() > 1 ? replies.takeFirst() : replies.value(0);
    }};
    FakeHost host;

    // The short timeout keeps the "no answer" row quick, and it caps the delays a test here may
    // script: the 300 and 200 ms replies arrive in time only because they stay below 400. The
    // widget is not entered in `host.registry`; a test that needs that does it itself.
    std::unique_ptr<ChatAIWidget> open(const Record& data = Record::object()) {
        auto w = std::make_unique<ChatAIWidget>(&host, QStringLiteral("chat-1"), data);
        w->request_timeout_ms = 400;
        return w;
    }
    // Returns without waiting for the answer. A disabled send button ignores the click, so call
    // `wait_idle` before sending a second message.
    void type_and_send(ChatAIWidget* w, const QString& text) {
        w->input()->setPlainText(text);
        QTest::mouseClick(w->send_button(), Qt::LeftButton);
    }
    // Spins the event loop while polling, which lets the request proceed. The 5000 ms limit leaves
    // ample room above the widget's own 400 ms timeout.
    void wait_idle(ChatAIWidget* w) { QTRY_VERIFY_WITH_TIMEOUT(!w->is_busy(), 5000); }
    // Keeps the order of `bubbles()`, so in a chat opened without a record index 0 is the welcome
    // text and the first question is at index 1.
    QStringList bubble_texts(ChatAIWidget* w) {
        QStringList out;
        for (ChatMessageWidget* b : w->bubbles())
            out << b->text();
        return out;
    }

private slots:
    // QtTest calls this before each test function and before each data row. The environment
    // variables are set again because some tests overwrite them, and the single "Hi" reply serves
    // tests that do not care about the answer. `host.closes` and `prompts.question_answers` are
    // not reset here.
    void init() {
        qputenv("QUORVEL_AI_URL", server.base_url().toUtf8());
        qputenv("QUORVEL_AI_KEY", "test-key");
        replies = {Reply{200, completion("Hi")}};
        server.requests.clear();
        host.updates.clear();
        prompts.asked.clear();
    }

    // `refused` marks the row whose request goes to a closed port; its `Reply` is never served, so
    // a default one will do.
    void answers_data() {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("bubble");
        // The padding checks trimming: "  Hello there!\n" must be shown and saved as "Hello
        // there!".
        QTest::newRow("200") << Reply{200, completion("  Hello there!\n")} << false
                             << "Hello there!";
        // For 401 the bubble shows a fixed text and the server's "bad key" does not appear,
        // whereas the 500 row below passes the server's message through.
        QTest::newRow("401") << Reply{401, R"({"error":{"message":"bad key"}})"} << false
                             << "Error: Authentication Error: Please verify your API key";
        QTest::newRow("429") << Reply{429, "{}"} << false
                             << "Error: Rate limit exceeded: Please try again later";
        QTest::newRow("500 with a message")
            << Reply{500, R"({"error":{"message":"The server had an error"}})"} << false
            << "Error: API Error: The server had an error";
        QTest::newRow("500 without a message")
            << Reply{500, "oops"} << false << "Error: API Error: HTTP status 500";
        // The third field makes the server withhold its answer, so it is the widget's 400 ms
        // timeout that ends the wait.
        QTest::newRow("no answer")
            << Reply{200, {}, true} << false << "Error: Timeout: The request took too long";
        QTest::newRow("refused connection")
            << Reply{} << true << "Error: API Error: Connection refused";
        // Status 200 alone is not success: a body that does not parse, or one with an empty
        // `choices`, must also end in an error bubble.
        QTest::newRow("not JSON") << Reply{200, "<html>busy</html>"} << false
                                  << "Error: Unexpected error: the answer is not JSON";
        QTest::newRow("JSON without a choice")
            << Reply{200, R"({"choices":[]})"} << false
            << "Error: Unexpected error: the answer holds no message";
    }
    void answers() {
        QFETCH(Reply, reply);
        QFETCH(bool, refused);
        QFETCH(QString, bubble);
        // A single entry repeats, so the row's reply would also answer any further request.
        replies = {reply};
        // The address is replaced before the widget is created, so the row does not depend on when
        // the widget reads the variable.
        if (refused)
            qputenv("QUORVEL_AI_URL",
                    QStringLiteral("http://127.0.0.1:%1").arg(closed_port()).toUtf8());
        auto w = open();
        type_and_send(w.get(), QStringLiteral("Hello?"));
        wait_idle(w.get());
        const QStringList texts = bubble_texts(w.get());
        QCOMPARE(texts.size(), 3); // welcome, the question, the answer or error
        QCOMPARE(texts[1], QStringLiteral("Hello?"));
        QCOMPARE(texts[2], bubble);
        QVERIFY(!w->bubbles()[2]->is_user());
        // Back to idle.
        QVERIFY(w->send_button()->isEnabled());
        QVERIFY(w->input()->isEnabled());
        // `isHidden()` looks at the widget's own hidden state, not at whether its parents are on
        // screen.
        QVERIFY(w->busy_bar()->isHidden());
        QVERIFY(w->status_label()->isHidden());
        // The expectations below hang on the row's tag, so renaming the "200" row would make this
        // test expect a failure from it.
        const bool ok = QTest::currentDataTag() == QLatin1String("200");
        // The history, welcome excluded, grows only on success, and only a success saves.
        QCOMPARE(w->conversation_history.size(), size_t(ok ? 3 : 1));
        QCOMPARE(host.updates.size(), ok ? 1 : 0);
        if (ok) {
            const Record& saved = host.updates[0].second;
            QCOMPARE(rec::str(saved, "type"), QStringLiteral("chat_ai"));
            QCOMPARE(saved["conversation_history"], w->conversation_history);
            QCOMPARE(rec::str(saved["conversation_history"][1], "content"),
                     QStringLiteral("Hello?"));
            QCOMPARE(rec::str(saved["conversation_history"][2], "content"),
                     QStringLiteral("Hello there!"));
        }
    }

    // The 300 ms delay holds the request open long enough to observe the busy state, yet stays
    // under the 400 ms timeout so the answer still counts.
    void request_body_and_header() {
        replies = {Reply{200, completion("ok"), false, 300}};
        auto w = open();
        type_and_send(w.get(), QStringLiteral("  What is 1+1?  "));
        // Busy while the request runs.
        QVERIFY(!w->send_button()->isEnabled());
        QVERIFY(!w->input()->isEnabled());
        QVERIFY(!w->busy_bar()->isHidden());
        QCOMPARE(w->status_label()->text(), QStringLiteral("Thinking..."));
        QVERIFY(w->input()->toPlainText().isEmpty());
        QTRY_COMPARE(server.requests.size(), 1);
        const auto& r = server.requests[0];
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray("/v1/chat/completions"));
        QCOMPARE(r.headers.value("authorization"), QByteArray("Bearer test-key"));
        // The key may travel in the Authorization header only, not in the path or the body.
        QVERIFY(!r.path.contains("test-key"));
        QVERIFY(!r.body.contains("test-key"));
        const Record body = body_of(r);
        QCOMPARE(rec::str(body, "model"), QStringLiteral("gpt-3.5-turbo"));
        QCOMPARE(rec::integer(body, "max_tokens", 0), 1000);
        QCOMPARE(rec::number(body, "temperature", 0), 0.7);
        const Record expected = Record::array(
            {Record{{"role", "system"},
                    {"content", "You are a helpful AI assistant. Provide clear, concise, and "
                                "helpful responses."}},
             Record{{"role", "user"}, {"content", "What is 1+1?"}}});
        // The whole array is compared, so the system message must come first, the question must
        // have lost its surrounding spaces, and nothing else, such as the welcome text, may be
        // sent.
        QCOMPARE(body["messages"], expected);
        wait_idle(w.get());
        // Focus can be expected only in an active window, which some platforms do not grant to a
        // test run, so the check passes when the window is inactive.
        QVERIFY(w->input()->hasFocus() || !w->isActiveWindow());
    }

    // The 500 must take "first" out of the history again. The second request then carries two
    // messages, system and "second"; had the failed one stayed, there would be three. The
    // successful answer brings the history to three.
    void failed_message_is_not_sent_again() {
        replies = {Reply{500, "{}"}, Reply{200, completion("Fine")}};
        auto w = open();
        type_and_send(w.get(), QStringLiteral("first"));
        wait_idle(w.get());
        type_and_send(w.get(), QStringLiteral("second"));
        wait_idle(w.get());
        QCOMPARE(server.requests.size(), 2);
        const Record messages = body_of(server.requests[1])["messages"];
        QCOMPARE(messages.size(), size_t(2));
        QCOMPARE(rec::str(messages[1], "content"), QStringLiteral("second"));
        QCOMPARE(w->conversation_history.size(), size_t(3));
    }

    // `left` is what remains in the input box: plain Return and Shift+Return add a line break,
    // while Ctrl+Return sends and so leaves it empty.
    void keys_data() {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("sends");
        QTest::addColumn<QString>("left");
        QTest::newRow("Return") << int(Qt::NoModifier) << false << "abc\n";
        QTest::newRow("Shift+Return") << int(Qt::ShiftModifier) << false << "abc\n";
        // Not exactly Control: the text box's own handling, which adds nothing here.
        QTest::newRow("Ctrl+Shift+Return")
            << int(Qt::ControlModifier | Qt::ShiftModifier) << false << "abc";
        QTest::newRow("Ctrl+Return") << int(Qt::ControlModifier) << true << "";
    }
    void keys() {
        QFETCH(int, modifiers);
        QFETCH(bool, sends);
        QFETCH(QString, left);
        auto w = open();
        w->input()->setFocus();
        QTest::keyClicks(w->input(), QStringLiteral("abc"));
        // The modifiers travel through the table as an int and are turned back into flags here.
        QTest::keyClick(w->input(), Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(w->input()->toPlainText(), left);
        if (sends) {
            wait_idle(w.get());
            QCOMPARE(server.requests.size(), 1);
            QCOMPARE(rec::str(body_of(server.requests[0])["messages"][1], "content"),
                     QStringLiteral("abc"));
        } else {
            // That nothing was sent can be judged only after the event loop has had time to
            // deliver a request, hence the short wait before looking at the server.
            QTest::qWait(50);
            QVERIFY(server.requests.isEmpty());
        }
    }

    // Text made only of white space counts as empty. It is dropped silently: no request, no bubble
    // beside the welcome one, and no warning prompt.
    void blank_message_sends_nothing() {
        auto w = open();
        type_and_send(w.get(), QStringLiteral(" \n\t "));
        QTest::qWait(50);
        QVERIFY(server.requests.isEmpty());
        QCOMPARE(w->bubbles().size(), 1);
        QVERIFY(prompts.asked.isEmpty());
    }

    // An empty variable counts as no key. The warning must come up during the click, since the
    // prompt is checked before any waiting.
    void no_key_warns_and_sends_nothing() {
        qputenv("QUORVEL_AI_KEY", "");
        auto w = open();
        type_and_send(w.get(), QStringLiteral("hello"));
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].kind, QStringLiteral("warning"));
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Error"));
        QCOMPARE(prompts.asked[0].text, QStringLiteral("API Key not configured"));
        QTest::qWait(50);
        QVERIFY(server.requests.isEmpty());
        QCOMPARE(w->bubbles().size(), 1);
        QVERIFY(w->send_button()->isEnabled());
        // A message that was not sent stays in the box, so the user need not type it again.
        QCOMPARE(w->input()->toPlainText(), QStringLiteral("hello"));
    }

    void closing_mid_request_is_safe() {
        replies = {Reply{200, completion("too late"), false, 200}};
        // Closing destroys the widget, so the `unique_ptr` gives up ownership first; otherwise it
        // would be deleted twice. The `QPointer` turns null on destruction and shows when that has
        // happened.
        auto* w = open().release();
        host.registry.insert(w->widget_id, w);
        QPointer<ChatAIWidget> guard(w);
        type_and_send(w, QStringLiteral("hello"));
        // Waiting for the server to see the request makes sure the close happens while it is in
        // flight, not before it was sent.
        QTRY_COMPARE(server.requests.size(), 1);
        QTest::mouseClick(w->close_button(), Qt::LeftButton);
        QTRY_VERIFY(!guard);
        // The wait outlasts the scripted 200 ms delay, so a late answer would have had its chance
        // to cause an update.
        QTest::qWait(400); // the answer arrives with nobody to take it
        QVERIFY(host.updates.isEmpty());
        // `init` does not clear `closes`, so this count spans the whole run; another test that
        // closes a widget earlier would raise it.
        QCOMPARE(host.closes.size(), 1);
        QCOMPARE(host.closes[0].second, QStringLiteral("manual"));
    }

    void start_from_a_record_data() {
        QTest::addColumn<bool>("with_talk");
        QTest::newRow("only the system message") << false;
        QTest::newRow("a conversation") << true;
    }
    // A stored conversation replaces the welcome bubble, and the system message gets no bubble.
    // Thus a history of three entries shows two bubbles, while one holding only the system message
    // shows the welcome text.
    void start_from_a_record() {
        QFETCH(bool, with_talk);
        Record history = Record::array({Record{{"role", "system"}, {"content", "Be brief."}}});
        if (with_talk) {
            history.push_back(Record{{"role", "user"}, {"content", "Hi"}});
            history.push_back(Record{{"role", "assistant"}, {"content", "Hello"}});
        }
        auto w = open(Record{{"title", "Helper"},
                             {"conversation_history", history},
                             {"position", {{"x", 40}, {"y", 60}}},
                             {"size", {{"width", 320}, {"height", 420}}}});
        QCOMPARE(w->pos(), QPoint(40, 60));
        QCOMPARE(w->size(), QSize(320, 420));
        QCOMPARE(w->get_title(), QStringLiteral("Helper"));
        const QStringList expected =
            with_talk ? QStringList{"Hi", "Hello"}
                      : QStringList{"Hello! I'm your AI assistant. How can I help you today?"};
        QCOMPARE(bubble_texts(w.get()), expected);
        const Record data = w->get_widget_data();
        // The history must come back exactly as it was given, so the welcome text shown in the
        // first row must not leak into the saved data.
        QCOMPARE(data["conversation_history"], history);
        QCOMPARE(rec::str(data, "type"), QStringLiteral("chat_ai"));
        // The system message of the record is what the next request carries.
        type_and_send(w.get(), QStringLiteral("next"));
        wait_idle(w.get());
        QCOMPARE(rec::str(body_of(server.requests[0])["messages"][0], "content"),
                 QStringLiteral("Be brief."));
    }

    // Opens with an empty record, so each value checked here is what the widget falls back to when
    // a field is absent.
    void defaults_and_placement() {
        auto w = open();
        QCOMPARE(w->get_title(), QStringLiteral("AI Assistant"));
        QCOMPARE(w->bg_color.name(), QStringLiteral("#ffffff"));
        QCOMPARE(w->title_color, QStringLiteral("#1f2937"));
        QCOMPARE(w->size(), QSize(300, 400));
        const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(w->geometry().center(), a.center());
        QVERIFY(!w->show_clone_menu && !w->show_audio_menu && !w->show_size_menu);
        QVERIFY(w->isVisible());
        QCOMPARE(w->input()->placeholderText(),
                 QStringLiteral("Type your message... (Ctrl+Enter to send)"));
        // The one entry is the system message; the welcome text exists only as a bubble.
        QCOMPARE(w->conversation_history.size(), size_t(1));
    }

    // Runs the same click twice, first declined and then confirmed. A refusal must leave history
    // and host untouched; a confirmation must cut the history from three entries to the system
    // message, bring back the welcome bubble and save once.
    void clear_chat() {
        replies = {Reply{200, completion("Answer")}};
        auto w = open();
        type_and_send(w.get(), QStringLiteral("Question"));
        wait_idle(w.get());
        // The successful answer has already reported an update, which would spoil the counts
        // below.
        host.updates.clear();
        prompts.question_answers = {false};
        QTest::mouseClick(w->clear_button(), Qt::LeftButton);
        QCOMPARE(prompts.asked.last().title, QStringLiteral("Clear Chat"));
        QCOMPARE(prompts.asked.last().text, QStringLiteral("Clear conversation?"));
        QCOMPARE(w->conversation_history.size(), size_t(3));
        QVERIFY(host.updates.isEmpty());
        prompts.question_answers = {true};
        QTest::mouseClick(w->clear_button(), Qt::LeftButton);
        QCOMPARE(w->conversation_history.size(), size_t(1));
        QCOMPARE(bubble_texts(w.get()),
                 QStringList{"Hello! I'm your AI assistant. How can I help you today?"});
        QCOMPARE(host.updates.size(), 1);
        QCOMPARE(host.updates[0].second["conversation_history"].size(), size_t(1));
    }

    void clear_waits_for_the_running_request() {
        replies = {Reply{200, completion("Answer"), false, 200}};
        auto w = open();
        type_and_send(w.get(), QStringLiteral("Question"));
        QTRY_COMPARE(server.requests.size(), 1);
        QVERIFY(!w->clear_button()->isEnabled());
        prompts.question_answers = {true};
        // Called directly because the disabled button would swallow a click: the method itself
        // must refuse while a request runs. The scripted "yes" is there so that a prompt, if one
        // were asked, would go on to clear the chat.
        w->clear_chat();
        QVERIFY(prompts.asked.isEmpty());
        wait_idle(w.get());
        QVERIFY(w->clear_button()->isEnabled());
        // The refused clear must not disturb the running request, whose answer is still added as
        // the third entry.
        QCOMPARE(w->conversation_history.size(), size_t(3));
        QCOMPARE(bubble_texts(w.get()).last(), QStringLiteral("Answer"));
    }

    // The rows hold characters that are special in HTML, and the code row adds blank lines and
    // indentation that must survive. In the link row the address ends before "<", so "<2>. & more"
    // stays ordinary text.
    void texts_are_escaped_and_links_open_through_the_desktop_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("link");
        QTest::newRow("comparison") << "a<b and c>d" << QString();
        QTest::newRow("code") << "#include <vector>\n\nint main() {\n    std::vector<int> v;\n}"
                              << QString();
        QTest::newRow("link") << "See https://example.org/a?x=1&y=<2>. & more"
                              << "https://example.org/a?x=1&y=";
    }
    void texts_are_escaped_and_links_open_through_the_desktop() {
        QFETCH(QString, text);
        QFETCH(QString, link);
        // This body leaves out `index` and `role`, so the answer must be found from
        // `message.content` alone.
        replies = {Reply{
            200, QByteArray::fromStdString(Record{
                     {"choices", Record::array({Record{{"message", {{"content", rec::s(text)}}}}})}}
                                               .dump())}};
        auto w = open();
        type_and_send(w.get(), QStringLiteral("show me"));
        wait_idle(w.get());
        ChatMessageWidget* answer = w->bubbles().last();
        QCOMPARE(shown_text(answer), text);
        // Whether the 50 ms scroll has already run depends on the machine's load; the scroll
        // itself is scrolls_to_the_newest_bubble's.
        QCOMPARE(w->scroll_timer()->interval(), 50);
        // The rows without a link matter too: escaped code must not produce an anchor.
        const bool has_link = answer->text_label()->text().contains(QLatin1String("<a href"));
        QCOMPARE(has_link, !link.isEmpty());
        if (!link.isEmpty()) {
            desktop.opened.clear();
            QTextDocument doc;
            doc.setHtml(answer->text_label()->text());
            QString href;
            // Reading the address from the parsed document gives it with entities resolved, so "&"
            // in the query compares as a plain character. The outer loop stops after the first
            // block that holds an anchor.
            for (QTextBlock b = doc.begin(); b.isValid() && href.isEmpty(); b = b.next())
                for (auto it = b.begin(); !it.atEnd(); ++it)
                    if (it.fragment().charFormat().isAnchor())
                        href = it.fragment().charFormat().anchorHref();
            QCOMPARE(href, link);
            // Emitting the signal tests the connection to the desktop without having to find the
            // link's pixel position.
            emit answer->text_label()->linkActivated(href);
            QCOMPARE(desktop.opened, QList<QUrl>{QUrl(link)});
        }
    }

    void scrolls_to_the_newest_bubble() {
        auto w = open();
        w->show();
        // Eight questions of three lines each, with their answers, are meant to outgrow the
        // visible area. The wait in each round is needed because the send button is disabled while
        // a request runs.
        for (int i = 0; i < 8; ++i) {
            type_and_send(w.get(), QStringLiteral("line %1\nmore\nand more").arg(i));
            wait_idle(w.get());
        }
        QScrollBar* bar = w->scroll_area()->verticalScrollBar();
        // Without this check the next line could pass with nothing to scroll, as 0 equals 0. Both
        // lines retry because layout and the 50 ms scroll timer finish later.
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());
    }
};

// With the real controller: the chat from the Toolbox, and an answer arriving after a template
// switch, which stays in the template the chat came from.
class TestChatInController : public QObject {
    Q_OBJECT
    TestEnvironment env;
    // The delay leaves time to switch templates after the request has arrived and before it is
    // answered.
    ScriptedHttpServer server{[](const ScriptedHttpServer::Request&) {
        return Reply{200, completion("Late answer"), false, 300};
    }};

private slots:
    void answer_after_a_switch_stays_in_its_template() {
        qputenv("QUORVEL_AI_URL", server.base_url().toUtf8());
        qputenv("QUORVEL_AI_KEY", "test-key");
        MainApp app(QVariantMap{{"id", "7"}}, env.file("templates_7.json"));
        // A reference to the store's live data, so the later checks see what the controller
        // writes. Template "b" starts without widgets and serves as the target of the switch.
        Record& data = app.store().templates_data;
        data["b"] = {{"name", "B"}, {"widgets", Record::array()}};
        auto* chat = qobject_cast<ChatAIWidget*>(app.create_chat_ai());
        QVERIFY(chat);
        // `open()` is not used here, so the timeout is set by hand, far above the 300 ms delay.
        chat->request_timeout_ms = 5000;
        QCOMPARE(chat->get_title(), QStringLiteral("🤖 AI Assistant"));
        // The chat is recorded in "basic" on creation, before any message is sent.
        QCOMPARE(rec::str(data["basic"]["widgets"][0], "type"), QStringLiteral("chat_ai"));
        QVERIFY(rec::has(data["basic"]["widgets"][0], "size"));

        chat->input()->setPlainText(QStringLiteral("Hello"));
        QTest::mouseClick(chat->send_button(), Qt::LeftButton);
        QTRY_COMPARE(server.requests.size(), 1);
        // The switch hides the chat but must keep it alive, because its request is still running
        // and the pointer is used below.
        app.floating_menu()->set_template("b");
        QVERIFY(!chat->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!chat->is_busy(), 5000);
        QCOMPARE(chat->conversation_history.size(), size_t(3));
        // The answer must be saved where the chat was created: "b" stays empty, "basic" holds all
        // three entries, and the late save must not bring the hidden chat back into view.
        QVERIFY(data["b"]["widgets"].empty());
        const Record& saved = data["basic"]["widgets"][0];
        QCOMPARE(saved["conversation_history"].size(), size_t(3));
        QVERIFY(!chat->isVisible());
    }

    // The type "chataiwidget" must build the same class as "chat_ai". Only "U" gets a bubble: the
    // system message is not shown, and a stored user message suppresses the welcome text.
    void built_from_a_record_by_alias() {
        MainApp app(QVariantMap{{"id", "8"}}, env.file("templates_8.json"));
        Record r{
            {"id", "c1"},
            {"type", "chataiwidget"},
            {"conversation_history", Record::array({Record{{"role", "system"}, {"content", "S"}},
                                                    Record{{"role", "user"}, {"content", "U"}}})}};
        auto* chat = qobject_cast<ChatAIWidget*>(app.create_widget_from_data(r));
        QVERIFY(chat);
        QVERIFY(app.is_tool_widget(chat));
        QCOMPARE(chat->bubbles().size(), 1);
        QCOMPARE(chat->bubbles()[0]->text(), QStringLiteral("U"));
    }
};

// The `QApplication` must exist before any widget is created. Each test object has its own scope,
// so the first one's server and fakes are gone before the second starts. Combining the results
// with OR keeps the exit code nonzero if either run fails.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int status = 0;
    {
        TestChatAI chat;
        status |= QTest::qExec(&chat, argc, argv);
    }
    {
        TestChatInController controller;
        status |= QTest::qExec(&controller, argc, argv);
    }
    return status;
}

#include "test_chat_ai.moc"
