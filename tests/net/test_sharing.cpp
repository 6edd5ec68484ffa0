/*
 * Runs the whole program object with two templates against a scripted sync service and checks how
 * sharing works on notes and lists. fresh() builds a new server, template file and MainApp for a
 * test and stops the poll timers, so a poll happens when the test asks for one. Incoming changes
 * go through poll_with() or straight into apply_remote_update(); outgoing ones are read back from
 * the requests the script recorded. In a record, _sync_share_id marks a copy received from
 * someone, and sync_shares lists the shares sent to others. The store is checked next to the live
 * widgets, since copies can also lie in a template that is not on screen.
 */
#include "app/main_app.h"
#include "menu/template_store.h"
#include "net/sync_manager.h"
#include "platform/secrets.h"
#include "scripted_prompts.h"
#include "sync_test_support.h"
#include "test_env.h"
#include "widgets/base/title_line_edit.h"
#include "widgets/note/post_it_widget.h"
#include "widgets/todo/todo_widget.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QtTest>

namespace {

// The share fields are written last, so they add to the defaults or replace them. Without the
// argument the record is a plain unshared note.
Record note_record(const char* id, const Record& share_fields = Record::object()) {
    Record r{{"id", id},
             {"type", "postit"},
             {"title", "Note"},
             {"content", "<html><body><p>hello</p></body></html>"},
             {"position", {{"x", 50}, {"y", 50}}},
             {"size", {{"width", 260}, {"height", 240}}}};
    for (const auto& [k, v] : share_fields.items())
        r[k] = v;
    return r;
}

// The list counterpart of note_record, with one unchecked item, "milk".
Record todo_record(const char* id, const Record& share_fields = Record::object()) {
    Record r{{"id", id},
             {"type", "todo"},
             {"title", "List"},
             {"items", Record::array({Record{{"text", "milk"}, {"completed", false}}})},
             {"position", {{"x", 60}, {"y", 60}}}};
    for (const auto& [k, v] : share_fields.items())
        r[k] = v;
    return r;
}

// Labels at any depth, in the order Qt finds them. The popup tests compare this with the rows from
// top to bottom.
QStringList label_texts(QWidget* root) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>())
        out << l->text();
    return out;
}

// Answers questions through a hook, so that a test can act while a question is open.
struct HookedPrompts : ScriptedPrompts {
    // Runs inside the call that asks, so the asking code is still on the stack while the hook
    // acts.
    std::function<bool()> on_question;
    bool question(QWidget* p, const QString& title, const QString& text, bool d,
                  const QString& s) override {
        // Called only to record the question; its answer is dropped. The hook decides, and without
        // a hook the answer is no.
        ScriptedPrompts::question(p, title, text, d, s);
        return on_question ? on_question() : false;
    }
};

} // namespace

class TestSharing : public QObject {
    Q_OBJECT
    TestEnvironment env;
    // Declared before app, so the program goes first at destruction and its server is still there
    // until then.
    std::unique_ptr<SyncScript> script;
    std::unique_ptr<MainApp> app;
    int n_ = 0;

    // The order matters. The old program goes first, with its pending events, while its server
    // still exists; then come the new server and its address in the environment, which has to be
    // set before MainApp is built.
    MainApp& fresh(const Record& initial_widgets = Record::array()) {
        app.reset();
        QCoreApplication::processEvents();
        script = std::make_unique<SyncScript>();
        qputenv("QUORVEL_SYNC_URL", script->server.base_url().toUtf8());
        // Each call gets a directory of its own (t1, t2 and so on), so nothing saved by an earlier
        // test is loaded again.
        const QString file = env.file(QStringLiteral("t%1/templates_7.json").arg(++n_));
        // "basic" is the template on screen. "other" is there for records that have no live
        // widget.
        Record file_data{{"basic", {{"name", "Default"}, {"widgets", initial_widgets}}},
                         {"other", {{"name", "Other"}, {"widgets", Record::array()}}}};
        write_file(file, QByteArray::fromStdString(rec::dump(file_data)));
        // The user id 7 counts in the tests below: a share whose sender_id is 7 is the user's own.
        app = std::make_unique<MainApp>(QVariantMap{{"id", "7"}, {"nombre", "Rita"}}, file);
        // Both timers are stopped so that no poll of the program's own takes a scripted answer or
        // adds a request.
        sync().poll_timer()->stop();
        sync().first_poll_timer()->stop();
        return *app;
    }
    // Valid only after fresh(), which creates the program.
    SyncManager& sync() { return *app->sync_manager(); }
    // Null when no widget has this id or when it is of another type.
    template <typename W = BaseWidget> W* widget(const char* id) {
        return qobject_cast<W*>(app->widgets.value(QString::fromLatin1(id)));
    }
    // Goes through the program's own creation path, so the widget is set up as a real one would
    // be. It belongs to the program; tests must not delete it.
    template <typename W = BaseWidget> W* build(Record r) {
        return qobject_cast<W*>(app->create_widget_from_data(r));
    }
    // A reference into the live store, so a test can also add a record to a template that is not
    // on screen.
    Record& widgets_of(const char* tmpl) { return app->store().templates_data[tmpl]["widgets"]; }
    // The pointer leads into the stored array and is good only until that array changes. Ask again
    // after each step that may save or remove.
    const Record* stored(const char* tmpl, const QString& id) {
        for (const Record& r : widgets_of(tmpl))
            if (rec::id_of(r) == id)
                return &r;
        return nullptr;
    }
    // The answer has to be queued before the poll asks for it. Returns when the poll is over, but
    // a widget deleted by it may go a little later, so tests wait for that separately.
    void poll_with(const Record& answer) {
        script->add_poll(answer);
        sync().poll();
        QTRY_VERIFY_WITH_TIMEOUT(!sync().poll_running(), 5000);
    }

private slots:
    void initTestCase() { set_current_session_token(QStringLiteral("token-7")); }
    // Runs after each test, passed or failed, so no widget of one test is left on screen for the
    // next.
    void cleanup() {
        app.reset();
        QCoreApplication::processEvents();
    }

    void badge_shows_the_share_state_data() {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("colour");
        QTest::newRow("not shared")
            << QByteArray("{}") << false << QString() << QString() << QString();
        QTest::newRow("received, view only")
            << QByteArray(R"({"_sync_share_id":4,"_sync_permission":"view"})") << true << "🔒"
            << "Shared with you (Read Only) - Click for details"
            << "#ef4444";
        QTest::newRow("received as text, editable")
            << QByteArray(R"({"_sync_share_id":"4","_sync_permission":"edit"})") << true << "📝"
            << "Shared with you (Editable) - Click for details"
            << "#ef4444";
        // A null permission counts as "edit" and not as "view". Records without the field behave
        // the same in the push tests below.
        QTest::newRow("received, null permission reads as edit")
            << QByteArray(R"({"_sync_share_id":4,"_sync_permission":null})") << true << "📝"
            << "Shared with you (Editable) - Click for details"
            << "#ef4444";
        // Ids may be numbers or text, even mixed in one list: [1,"2",3] counts as three users.
        QTest::newRow("sent to three") << QByteArray(R"({"sync_shares":[1,"2",3]})") << true << "📤"
                                       << "Shared with 3 users - Click for details"
                                       << "#3b82f6";
        // The received side decides: the lock and the red colour win, although one share was also
        // sent.
        QTest::newRow("both: counts as received")
            << QByteArray(R"({"sync_shares":[1],"_sync_share_id":9,"_sync_permission":"view"})")
            << true << "🔒"
            << "Shared with you (Read Only) - Click for details"
            << "#ef4444";
    }
    void badge_shows_the_share_state() {
        QFETCH(QByteArray, fields);
        QFETCH(bool, visible);
        QFETCH(QString, text);
        QFETCH(QString, tooltip);
        QFETCH(QString, colour);
        fresh();
        Record f;
        QVERIFY(rec::parse(fields, f));
        // Notes and lists must show the same badge for the same fields.
        for (Record r : {note_record("n1", f), todo_record("t1", f)}) {
            BaseWidget* w = build(r);
            QVERIFY(w);
            // isHidden() tells whether the badge itself was hidden, whether or not its window is
            // on screen yet.
            QCOMPARE(!w->share_badge()->isHidden(), visible);
            if (!visible)
                continue;
            QCOMPARE(w->share_badge()->text(), text);
            QCOMPARE(w->share_badge()->toolTip(), tooltip);
            QVERIFY(w->share_badge()->styleSheet().contains(colour));
            QCOMPARE(w->share_badge()->size(), QSize(20, 20));
        }
    }

    void share_ids_are_written_as_integers() {
        fresh();
        // Text ids go in and integers must come out: "4" becomes 4, and the mixed list "5", 6
        // becomes 5, 6.
        for (Record r : {note_record("n1", {{"_sync_share_id", "4"}, {"sync_shares", {"5", 6}}}),
                         todo_record("t1", {{"_sync_share_id", "4"}, {"sync_shares", {"5", 6}}})}) {
            BaseWidget* w = build(r);
            const Record out = w->get_widget_data();
            QCOMPARE(out["_sync_share_id"], Record(4));
            QCOMPARE(out["sync_shares"], Record::array({5, 6}));
        }
    }

    void details_of_a_widget_shared_with_ten() {
        fresh();
        Record ids = Record::array();
        // Ten ids, more than the popup lists one by one. Only 1 and 2 get a cache entry below; the
        // others are known by number alone.
        for (int i = 1; i <= 10; ++i)
            ids.push_back(i);
        BaseWidget* w = build(note_record("n1", {{"sync_shares", ids}}));
        Record accepted = share_item(1, "accepted");
        accepted["receiver_name"] = "Rita <b>R</b>";
        sync().share_cache.insert(1, accepted);
        Record pending = share_item(2, "pending");
        // Without a name the row says "User", and without a permission it says "view".
        pending.erase("receiver_name");
        pending.erase("permission");
        sync().share_cache.insert(2, pending);
        QTest::mouseClick(w->share_badge(), Qt::LeftButton);
        auto* popup = qobject_cast<QMenu*>(w->share_popup());
        QVERIFY(popup);
        QTRY_VERIFY(popup->isVisible());
        QVERIFY(popup->minimumWidth() >= 200);
        // Ten labels: the heading, which gives the full count, rows for ids 1 to 8, and a last
        // line standing for 9 and 10. Ids without a cache entry are shown as still syncing.
        const QStringList expected{"SHARED WITH (10)",  "✅ Rita <b>R</b>  (edit)",
                                   "⏳ User  (view)",    "⏳ Syncing ID 3...",
                                   "⏳ Syncing ID 4...", "⏳ Syncing ID 5...",
                                   "⏳ Syncing ID 6...", "⏳ Syncing ID 7...",
                                   "⏳ Syncing ID 8...", "... and others"};
        QCOMPARE(label_texts(popup), expected);
        // Names are shown as they are, never as markup.
        for (QLabel* l : popup->findChildren<QLabel*>())
            QCOMPARE(l->textFormat(), Qt::PlainText);
        popup->close();
    }

    void details_of_a_received_widget_data() {
        QTest::addColumn<QString>("permission");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("view") << "view"
                              << "Sam" << QStringList{"SHARED BY", "Sam", "● READ ONLY"};
        QTest::newRow("edit, no name") << "edit"
                                       << "" << QStringList{"SHARED BY", "Unknown", "● EDITABLE"};
    }
    // Here the rows come from the fields of the widget's own record; the share cache is not
    // filled. An empty sender name is shown as "Unknown".
    void details_of_a_received_widget() {
        QFETCH(QString, permission);
        QFETCH(QString, sender);
        QFETCH(QStringList, rows);
        fresh();
        TodoWidget* w =
            build<TodoWidget>(todo_record("t1", {{"_sync_share_id", 3},
                                                 {"_sync_permission", rec::s(permission)},
                                                 {"_sync_sender_name", rec::s(sender)}}));
        QVERIFY(w);
        QTest::mouseClick(w->share_badge(), Qt::LeftButton);
        QVERIFY(w->share_popup());
        QCOMPARE(label_texts(w->share_popup()), rows);
        w->share_popup()->close();
        // A widget that is not shared opens nothing.
        BaseWidget* plain = build(note_record("n2"));
        // Called directly because an unshared widget's badge is hidden and cannot be clicked.
        plain->show_share_popup();
        QVERIFY(!plain->share_popup());
    }

    void view_only_copies_cannot_be_edited() {
        fresh();
        auto* note = build<PostItWidget>(
            note_record("n1", {{"_sync_share_id", 3}, {"_sync_permission", "view"}}));
        QVERIFY(note->text_edit->isReadOnly());
        QVERIFY(note->text_edit->styleSheet().contains("rgba(0, 0, 0, 2%)"));
        // A double click must not open the title of a view-only copy for editing.
        QTest::mouseDClick(note->title_edit(), Qt::LeftButton);
        QVERIFY(note->title_edit()->isReadOnly());
        QCOMPARE(note->title_edit()->focusPolicy(), Qt::NoFocus);

        auto* list = build<TodoWidget>(
            todo_record("t1", {{"_sync_share_id", 4}, {"_sync_permission", "view"}}));
        // Found by its placeholder. The pointer is used again after the update, so the same field
        // has to be switched back on and not replaced by a new one.
        QLineEdit* field = nullptr;
        for (QLineEdit* e : list->findChildren<QLineEdit*>())
            if (e->placeholderText().contains("Read Only"))
                field = e;
        QVERIFY(field);
        QVERIFY(!field->isEnabled());
        QCOMPARE(field->placeholderText(), QStringLiteral("🔒 Read Only"));

        // The owner makes them editable: the next reported change opens them.
        for (BaseWidget* w : std::initializer_list<BaseWidget*>{note, list}) {
            // Share 3 belongs to the note and share 4 to the list, as set up above.
            Record change = share_item(w == note ? 3 : 4, "accepted", "t2");
            change["permission"] = "edit";
            // widget_data travels as JSON text inside the record, hence the dump(). It repeats the
            // list's present items, so the permission is the only thing that changes for the list.
            change["widget_data"] = Record{{"items", list->get_widget_data()["items"]}}.dump();
            QVERIFY(w->apply_remote_update(change));
        }
        QVERIFY(!note->text_edit->isReadOnly());
        QVERIFY(!note->text_edit->styleSheet().contains("rgba(0, 0, 0, 2%)"));
        QCOMPARE(note->share_badge()->text(), QStringLiteral("📝"));
        QVERIFY(field->isEnabled());
        QCOMPARE(field->placeholderText(), QStringLiteral("Add items..."));
    }

    void a_save_pushes_to_every_share_data() {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<QStringList>("pushed_to");
        QTest::newRow("received, editable")
            << QByteArray(R"({"_sync_share_id":3,"_sync_permission":"edit"})") << QStringList{"3"};
        QTest::newRow("sent to two")
            << QByteArray(R"({"sync_shares":[5,6]})") << QStringList{"5", "6"};
        // Share 3 appears both as the received one and in sync_shares, yet it gets one push, not
        // two. The row has no permission field, and that does not hold the push back.
        QTest::newRow("received and sent on")
            << QByteArray(R"({"_sync_share_id":3,"sync_shares":[3,8]})") << QStringList{"3", "8"};
        QTest::newRow("view only pushes nothing")
            << QByteArray(R"({"_sync_share_id":3,"_sync_permission":"view"})") << QStringList{};
        QTest::newRow("not shared") << QByteArray("{}") << QStringList{};
    }
    void a_save_pushes_to_every_share() {
        QFETCH(QByteArray, fields);
        QFETCH(QStringList, pushed_to);
        fresh();
        Record f;
        QVERIFY(rec::parse(fields, f));
        auto* note = build<PostItWidget>(note_record("n1", f));
        note->text_edit->setPlainText("typed here");
        // Setting the text starts the delayed save. It is stopped so that the call below is the
        // only save and the number of pushes is exact.
        note->save_timer()->stop();
        note->trigger_save();
        if (pushed_to.isEmpty()) {
            // Nothing can be waited for when no push is expected, so the test gives a wrong one
            // time to arrive.
            QTest::qWait(300);
        } else {
            QTRY_COMPARE(script->requests_of("update_shared_widget").size(), pushed_to.size());
        }
        const auto pushes = script->requests_of("update_shared_widget");
        QStringList to;
        for (const auto& p : pushes) {
            // Collected in order of arrival: the received share comes first, then the sent ones in
            // the order of the list.
            to << SyncScript::field(p, "share_id");
            QVERIFY(SyncScript::field(p, "content").contains("typed here"));
            // Each push carries the text twice over: as content, and within the whole record in
            // widget_data, which keeps the widget's own id.
            Record data;
            QVERIFY(rec::parse(SyncScript::field(p, "widget_data").toUtf8(), data));
            QCOMPARE(rec::str(data, "id"), QStringLiteral("n1"));
        }
        QCOMPARE(to, pushed_to);
        // The record went to the store first.
        QVERIFY(rec::str(*stored("basic", "n1"), "content").contains("typed here"));
    }

    // Three steps: a remote change is saved but not sent back, a save without news sends nothing,
    // and a real edit is sent exactly once. Without the first rule, two programs sharing a note
    // would keep answering each other's changes.
    void an_applied_update_is_not_pushed_back() {
        fresh();
        auto* note = build<PostItWidget>(note_record("n1", {{"_sync_share_id", 3}}));
        QVERIFY(note->apply_remote_update(
            share_item(3, "accepted", "t2", "<html><body><p>from Sam</p></body></html>")));
        QCOMPARE(note->text_edit->toPlainText(), QStringLiteral("from Sam"));
        // The text change saves as usual, but what came from the service does not go back.
        QTRY_VERIFY(!note->save_timer()->isActive() && !note->is_saving());
        QVERIFY(rec::str(*stored("basic", "n1"), "content").contains("from Sam"));
        // The save is over at this point; the wait covers a push that might still follow it.
        QTest::qWait(200);
        QCOMPARE(script->requests_of("update_shared_widget").size(), 0);
        // A save with nothing new is not pushed either; a real edit is.
        note->trigger_save();
        QTest::qWait(200);
        QCOMPARE(script->requests_of("update_shared_widget").size(), 0);
        note->text_edit->setPlainText("from Rita");
        note->save_timer()->stop();
        note->trigger_save();
        QTRY_COMPARE(script->requests_of("update_shared_widget").size(), 1);
        // The text is the same as in the push just made, so the count has to stay at 1.
        note->trigger_save();
        QTest::qWait(200);
        QCOMPARE(script->requests_of("update_shared_widget").size(), 1);
    }

    void a_check_box_change_pushes_at_once() {
        fresh();
        // The widget is the sender here, so the push goes to share 5.
        auto* list = build<TodoWidget>(todo_record("t1", {{"sync_shares", {5}}}));
        QCheckBox* box = list->findChild<QCheckBox*>("task_check");
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        // The test neither calls trigger_save() nor touches the save timer: the click alone has to
        // lead to the push.
        box->click();
        QTRY_COMPARE(script->requests_of("update_shared_widget").size(), 1);
        Record data;
        QVERIFY(rec::parse(
            SyncScript::field(script->requests_of("update_shared_widget")[0], "widget_data")
                .toUtf8(),
            data));
        QCOMPARE(data["items"][0]["completed"], Record(true));
    }

    // The wording depends on the side. A receiver is told that synchronisation will stop, the
    // owner that the widget goes away for everyone. "No" must not revoke anything.
    void closing_a_shared_widget_asks_first_data() {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("revoked");
        const QString received = "This widget is shared with you. Removing it will stop "
                                 "synchronization.\nDo you want to continue?";
        const QString sent = "This widget is shared with 2 users.\nDeleting it will remove it "
                             "for everyone.\nDo you want to continue?";
        QTest::newRow("received, yes") << QByteArray(R"({"_sync_share_id":3})") << true
                                       << "Remove Shared Widget" << received << QStringList{"3"};
        QTest::newRow("received, no") << QByteArray(R"({"_sync_share_id":3})") << false
                                      << "Remove Shared Widget" << received << QStringList{};
        QTest::newRow("sent, yes") << QByteArray(R"({"sync_shares":[5,6]})") << true
                                   << "Delete Shared Widget" << sent << QStringList{"5", "6"};
        QTest::newRow("sent, no") << QByteArray(R"({"sync_shares":[5,6]})") << false
                                  << "Delete Shared Widget" << sent << QStringList{};
    }
    void closing_a_shared_widget_asks_first() {
        QFETCH(QByteArray, fields);
        QFETCH(bool, yes);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QStringList, revoked);
        Record f;
        QVERIFY(rec::parse(fields, f));
        // The widget is loaded from the template file and not built by hand, so its stored record
        // is there from the start and its removal can be checked.
        fresh(Record::array({note_record("n1", f)}));
        ScriptedPrompts prompts;
        prompts.question_answers = {yes};
        // Becomes null once the widget is destroyed, which is how the deletion is seen below.
        QPointer<BaseWidget> w = widget("n1");
        QVERIFY(w);
        QTest::mouseClick(w->close_button(), Qt::LeftButton);
        // Checked straight after the click: the question is asked and answered while the click is
        // being handled.
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].title, title);
        QCOMPARE(prompts.asked[0].text, text);
        if (yes) {
            QTRY_COMPARE(script->requests_of("revoke_share").size(), revoked.size());
            QTRY_VERIFY(!w);
            // Saying yes has three effects: one revoke request per share, the widget gone, and its
            // record gone from the store.
            QVERIFY(!stored("basic", "n1"));
        } else {
            QTest::qWait(200);
            QVERIFY(w && w->isVisible());
            QVERIFY(stored("basic", "n1"));
            // After a "no" the share links must be intact: two ids for the sender's [5,6], one for
            // the received share 3.
            QCOMPARE(w->widget_share_ids().size(), f.contains("sync_shares") ? 2 : 1);
        }
        QStringList ids;
        for (const auto& r : script->requests_of("revoke_share"))
            ids << SyncScript::field(r, "share_id");
        QCOMPARE(ids, revoked);
    }

    void no_poll_and_no_crash_while_the_close_question_is_open() {
        fresh(Record::array({note_record("n1", {{"_sync_share_id", 3}})}));
        HookedPrompts prompts;
        QPointer<BaseWidget> w = widget("n1");
        // Runs in the middle of close_widget(). It first tries a poll, which must send nothing
        // while the question is open, then takes the share away underneath the waiting question.
        prompts.on_question = [&] {
            sync().poll();
            QTest::qWait(100);
            // The share goes away while the question is open.
            app->on_share_revoked(3);
            // Carries out deletions that would otherwise wait for the event loop. When the hook
            // returns yes, the widget that asked is already destroyed, and close_widget() has to
            // notice that before it touches itself.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return true;
        };
        w->close_widget();
        QVERIFY(!w);
        QCOMPARE(script->requests_of("check_all_updates").size(), 0);
        // The share was already gone when the answer came, so there is nothing left to revoke.
        QCOMPARE(script->requests_of("revoke_share").size(), 0);
    }

    // The box column holds the message shown after the answer, as kind|title|text; empty means
    // that no second message appears. In the refused row the user says yes, but without the
    // service's consent no copy is made.
    void an_invitation_is_offered_data() {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QByteArray>("accept_answer");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("copy");
        QTest::newRow("accepted") << true << QByteArray(R"({"success":true})")
                                  << "information|Success|The Postit has been added to your "
                                     "current template."
                                  << true;
        QTest::newRow("service refuses")
            << true << QByteArray(R"({"success":false,"error":"x"})")
            << "critical|Error|Failed to communicate with server." << false;
        QTest::newRow("rejected") << false << QByteArray() << QString() << false;
    }
    void an_invitation_is_offered() {
        QFETCH(bool, yes);
        QFETCH(QByteArray, accept_answer);
        QFETCH(QString, box);
        QFETCH(bool, copy);
        fresh();
        ScriptedPrompts prompts;
        prompts.question_answers = {yes};
        // Set only where the user says yes. The rejected row leaves this answer as the script has
        // it.
        if (!accept_answer.isEmpty())
            script->answers["respond_to_share"] = {{200, accept_answer}};
        Record offer = share_item(4, "pending", "t1", "<html><body><p>shared</p></body></html>");
        // Name and title carry markup characters on purpose. The question is built as HTML, so
        // they have to arrive escaped, as the expected text below shows, while its own bold and
        // italic tags stay.
        offer["sender_name"] = "Sam <script>";
        offer["title"] = "Plan & <i>list</i>";
        poll_with(poll_answer({offer}));
        QTRY_VERIFY(script->requests_of("respond_to_share").size() == 1);
        QCOMPARE(SyncScript::field(script->requests_of("respond_to_share")[0], "status"),
                 yes ? QStringLiteral("accepted") : QStringLiteral("rejected"));
        QCOMPARE(prompts.asked[0].title, QStringLiteral("New Shared Item"));
        QCOMPARE(prompts.asked[0].text,
                 QStringLiteral("👤 <b>Sam &lt;script&gt;</b> wants to share a Postit:<br><br>"
                                "Reference: <i>'Plan &amp; &lt;i&gt;list&lt;/i&gt;'</i><br><br>Do "
                                "you want to add it to your workspace?"));
        if (!box.isEmpty()) {
            QTRY_COMPARE(prompts.asked.size(), 2);
            const auto& shown = prompts.asked[1];
            QCOMPARE(shown.kind + "|" + shown.title + "|" + shown.text, box);
        } else {
            QTest::qWait(200);
            QCOMPARE(prompts.asked.size(), 1);
        }
        PostItWidget* made = nullptr;
        // The copy has an id the test does not know, so it is found by its share id.
        for (QWidget* w : app->widgets.windows())
            if (auto* n = qobject_cast<PostItWidget*>(w); n && n->sync_share_id == "4")
                made = n;
        QCOMPARE(made != nullptr, copy);
        if (copy) {
            QCOMPARE(made->text_edit->toPlainText(), QStringLiteral("shared"));
            const Record* r = stored("basic", made->widget_id);
            QVERIFY(r);
            // Share ids are integers in the store, though the live widget holds the same id as
            // text.
            QCOMPARE((*r)["_sync_share_id"], Record(4));
            // The copy does not push back what it was made from.
            QTest::qWait(2500);
            QCOMPARE(script->requests_of("update_shared_widget").size(), 0);
        }
    }

    void only_notes_and_lists_are_offered() {
        fresh();
        ScriptedPrompts prompts;
        Record offer = share_item(4, "pending");
        // A type that is neither note nor list brings no question and no reply to the service
        // either, so the user's side does not reject it.
        offer["widget_type"] = "calendar";
        poll_with(poll_answer({offer}));
        QTest::qWait(100);
        QVERIFY(prompts.asked.isEmpty());
        QVERIFY(script->requests_of("respond_to_share").isEmpty());
    }

    void a_remote_change_while_typing_is_dropped() {
        fresh();
        auto* note = build<PostItWidget>(note_record("n1", {{"_sync_share_id", 3}}));
        note->activateWindow();
        note->text_edit->setFocus();
        QTRY_VERIFY(note->text_edit->hasFocus());
        QTextCursor c = note->text_edit->textCursor();
        // Moved to 2 so that a replaced text or a moved cursor would show; position 0 would prove
        // nothing.
        c.setPosition(2);
        note->text_edit->setTextCursor(c);
        // False means not applied now. Having the focus is enough for that; no key has been
        // pressed in this test.
        QVERIFY(!note->apply_remote_update(
            share_item(3, "accepted", "t2", "<html><body><p>other</p></body></html>")));
        QCOMPARE(note->text_edit->toPlainText(), QStringLiteral("hello"));
        QCOMPARE(note->text_edit->textCursor().position(), 2);
    }

    // The dropped change is not lost while the user only sits in the note: it comes in when
    // the focus leaves. Typing meanwhile keeps the user's text, which the next save pushes.
    void a_change_held_while_editing_data() {
        QTest::addColumn<bool>("typed");
        QTest::newRow("idle in the note") << false;
        QTest::newRow("typed after it came") << true;
    }
    void a_change_held_while_editing() {
        QFETCH(bool, typed);
        fresh();
        auto* note = build<PostItWidget>(note_record("n1", {{"_sync_share_id", 3}}));
        // A second window for the focus to go to. Leaving the note is what brings in the held
        // change.
        QLineEdit elsewhere;
        elsewhere.show();
        note->activateWindow();
        note->text_edit->setFocus();
        QTRY_VERIFY(note->text_edit->hasFocus());
        QVERIFY(!note->apply_remote_update(
            share_item(3, "accepted", "t2", "<html><body><p>other</p></body></html>")));
        QVERIFY(note->has_held_remote_update());
        // The key comes after the change was held, so the user's text is the newer one and has to
        // win.
        if (typed)
            QTest::keyClicks(note->text_edit, "!");
        elsewhere.activateWindow();
        elsewhere.setFocus();
        QTRY_VERIFY(!note->text_edit->hasFocus());
        if (typed) {
            // Gives a change applied late by mistake time to show before the text is compared.
            QTest::qWait(50);
            QVERIFY(note->text_edit->toPlainText().contains(QStringLiteral("hello")));
        } else {
            QTRY_COMPARE(note->text_edit->toPlainText(), QStringLiteral("other"));
        }
        // Both ways end with nothing held: the change was either applied or given up in favour of
        // the typed text.
        QVERIFY(!note->has_held_remote_update());
    }

    void a_shorter_remote_text_leaves_the_cursor_at_its_end() {
        fresh();
        auto* note = build<PostItWidget>(note_record("n1", {{"_sync_share_id", 3}}));
        // The note does not have to hold the focus here, so the change below is applied at once
        // and not held.
        note->text_edit->setPlainText("a rather long text of the note");
        QTextCursor c = note->text_edit->textCursor();
        c.setPosition(20);
        note->text_edit->setTextCursor(c);
        Record change = share_item(3, "accepted", "t2", "<html><body><p>short</p></body></html>");
        change["title"] = "New title";
        change["sender_name"] = "Sam B";
        QVERIFY(note->apply_remote_update(change));
        QCOMPARE(note->text_edit->toPlainText(), QStringLiteral("short"));
        // The cursor stood at 20, but "short" has 5 characters, so it is put at the last valid
        // position, 5.
        QCOMPARE(note->text_edit->textCursor().position(), 5);
        QCOMPARE(note->get_title(), QStringLiteral("New title"));
        QCOMPARE(note->sync_sender_name, QStringLiteral("Sam B"));
    }

    void a_live_note_takes_remote_html_cleaned() {
        fresh();
        auto* note = build<PostItWidget>(note_record("n1", {{"_sync_share_id", 3}}));
        QVERIFY(note->apply_remote_update(
            share_item(3, "accepted", "t2",
                       "<html><body><p>x<img src=\"file:///etc/hostname\" /></p></body></html>")));
        // An image in the document would add a placeholder character to the plain text, so an
        // exact "x" shows that it was dropped.
        QCOMPARE(note->text_edit->toPlainText(), QStringLiteral("x"));
        QVERIFY(!note->text_edit->toHtml().contains("hostname"));
    }

    void quitting_waits_for_pushes_in_flight() {
        fresh();
        script->answers["update_shared_widget"] = {
            {200, "{\"success\":true,\"updated_at\":\"t7\"}"}};
        auto* note = build<PostItWidget>(note_record("n1", {{"sync_shares", {5}}}));
        note->text_edit->setPlainText("last words");
        // The pending save runs at quit, and its push is answered before quitting goes on.
        app->prepare_shutdown();
        // Compared without waiting: prepare_shutdown() itself has to run the pending save and stay
        // until the push is answered.
        QCOMPARE(script->requests_of("update_shared_widget").size(), 1);
        QVERIFY(!sync().pushes_in_flight());
        // The time t7 comes from the service's answer, so the answer was not just awaited but also
        // processed.
        QCOMPARE(sync().last_known_updates.value(5), QStringLiteral("t7"));
    }

    void an_update_finds_the_widget_or_its_stored_record() {
        fresh();
        // The widget has share 3 in sync_shares, which makes this program the owner's side.
        auto* mine = build<PostItWidget>(note_record("n1", {{"sync_shares", {3}}}));
        // On the owner's side: the widget that sent the share takes it, permission "edit".
        Record change =
            share_item(3, "accepted", "t2", "<html><body><p>edited by Rita</p></body></html>");
        // User 7 is the one logged in, so this describes a share the user sent and the receiver,
        // 5, has edited.
        change["sender_id"] = 7;
        change["receiver_id"] = 5;
        poll_with(poll_answer({change}));
        QCOMPARE(mine->text_edit->toPlainText(), QStringLiteral("edited by Rita"));
        QCOMPARE(sync().last_known_updates.value(3), QStringLiteral("t2"));

        // A copy kept in a template not on screen is updated where it lies: no duplicate.
        widgets_of("other").push_back(note_record("n2", {{"_sync_share_id", 8}}));
        const int before = app->widgets.size();
        // Share 3 is listed again because a known share missing from an answer is taken as
        // revoked, as stored_copies_are_known_at_start shows. The equal widget count then proves
        // that share 8 was updated in its record and not created anew.
        poll_with(poll_answer(
            {change, share_item(8, "accepted", "t5", "<html><body><p>fresh</p></body></html>")}));
        QCOMPARE(app->widgets.size(), before);
        QVERIFY(rec::str(*stored("other", "n2"), "content").contains("fresh"));

        // The owner never gets a received copy of its own share.
        Record own = share_item(9, "accepted", "t1", "<html><body><p>mine</p></body></html>");
        own["sender_id"] = 7;
        own["receiver_id"] = 5;
        const size_t stored_before = widgets_of("basic").size();
        poll_with(poll_answer({change, share_item(8, "accepted", "t5"), own}));
        QCOMPARE(app->widgets.size(), before);
        QCOMPARE(widgets_of("basic").size(), stored_before);
    }

    void a_list_takes_the_remote_items_and_keeps_its_share_fields() {
        fresh();
        auto* list = build<TodoWidget>(
            todo_record("t1", {{"_sync_share_id", 4}, {"_sync_sender_name", "Sam"}}));
        Record change = share_item(4, "accepted", "t2", "");
        // The sender's record brings share fields of its own, 99 and [1,2]. They describe the
        // sender's side, so the list must keep its own id 4 and its empty list of sent shares.
        change["widget_data"] =
            Record{{"type", "todo"},
                   {"_sync_share_id", 99},
                   {"sync_shares", {1, 2}},
                   {"items", Record::array({Record{{"text", "eggs"}, {"completed", true}}})}}
                .dump();
        // The permission is taken from the share and not from widget_data, and it takes effect
        // with the same update.
        change["permission"] = "view";
        QVERIFY(list->apply_remote_update(change));
        QCOMPARE(list->items.size(), size_t(1));
        QCOMPARE(rec::str(list->items[0], "text"), QStringLiteral("eggs"));
        QCOMPARE(list->sync_share_id, QStringLiteral("4"));
        QVERIFY(share_ids::list(list->sync_shares).isEmpty());
        QCOMPARE(list->sync_permission, QStringLiteral("view"));
        // The applied items have to reach the store as well, or they would be gone at the next
        // start.
        const Record* r = stored("basic", "t1");
        QVERIFY(r);
        QCOMPARE(rec::str((*r)["items"][0], "text"), QStringLiteral("eggs"));
    }

    void revocation_removes_received_copies_everywhere() {
        // Both notes mention share 3, but from opposite sides: n1 is a received copy, n2 sent it.
        // Only the received kind may be removed.
        fresh(Record::array({note_record("n1", {{"_sync_share_id", 3}}),
                             note_record("n2", {{"sync_shares", {3}}})}));
        // A third copy, in the template that is not on screen, has no widget and can only be
        // removed from the store.
        widgets_of("other").push_back(todo_record("t9", {{"_sync_share_id", 3}}));
        QPointer<BaseWidget> copy = widget("n1");
        QPointer<BaseWidget> sender = widget("n2");
        app->on_share_revoked(3);
        QTRY_VERIFY(!copy);
        QVERIFY(sender);
        // The sender keeps its note and, with it, the id in its list.
        QCOMPARE(share_ids::list(sender->sync_shares), QList<qint64>{3});
        QVERIFY(!stored("basic", "n1"));
        QVERIFY(stored("basic", "n2"));
        QVERIFY(!stored("other", "t9"));
    }

    void stored_copies_are_known_at_start() {
        // A copy whose share was revoked while the program was not running.
        fresh(Record::array({note_record("n1", {{"_sync_share_id", 3}})}));
        // The poll below brings a pending offer, which asks a question; this answers it without a
        // real dialog.
        ScriptedPrompts prompts;
        // Known before any poll has run, so the id was read from the stored records at start.
        QVERIFY(sync().known_shares.contains(3));
        QPointer<BaseWidget> copy = widget("n1");
        // The answer names share 5 only. Share 3 is known but missing, which counts as revoked, so
        // its copy goes from the screen and from the store.
        poll_with(poll_answer({share_item(5, "pending")}));
        QTRY_VERIFY(!copy);
        QVERIFY(!stored("basic", "n1"));
    }
};

QTEST_MAIN(TestSharing)
#include "test_sharing.moc"
