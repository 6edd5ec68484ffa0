/*
 * Checks that text handed to a background writer reaches its file and that failures come back to
 * the caller. Writes return no result, so the tests learn the outcome from a flush or from the
 * file after the writer is destroyed. A store that writes in the background is also compared with
 * one that does not.
 */
#include "fake_clock.h"
#include "menu/file_writer.h"
#include "menu/template_store.h"
#include "test_env.h"

#include <QtTest>

class TestFileWriter : public QObject {
    Q_OBJECT
    TestEnvironment env;

private slots:
    void newest_text_wins_and_flush_waits() {
        const QString path = env.file("w/a.json");
        BackgroundFileWriter writer(path);
        // Only the last of the 200 texts is checked; whether earlier ones reached the disk is left
        // open.
        for (int i = 0; i < 200; ++i)
            writer.write(std::to_string(i));
        QVERIFY(writer.flush());
        QCOMPARE(read_file(path), QByteArray("199"));
    }

    void failure_is_reported_by_flush() {
        // A plain file stands where the path needs a folder, so the writes cannot succeed.
        write_file(env.file("blocker"), "a file where a folder should be");
        BackgroundFileWriter writer(env.file("blocker/sub/a.json"));
        writer.write("x");
        QVERIFY(!writer.flush());
        writer.write("y");
        QVERIFY(!writer.flush());
    }

    void destruction_writes_what_is_pending() {
        const QString path = env.file("w/b.json");
        {
            // The inner scope ends the writer without a flush, before the file is read.
            BackgroundFileWriter writer(path);
            writer.write("last words");
        }
        QCOMPARE(read_file(path), QByteArray("last words"));
    }

    void store_in_background_mode_writes_the_same_file() {
        const QString sync_path = env.file("s1/templates_guest.json");
        const QString async_path = env.file("s2/templates_guest.json");
        FakeClock clock;
        TemplateStore sync_store(sync_path);
        TemplateStore async_store(async_path);
        async_store.set_background_writes(true);
        for (TemplateStore* store : {&sync_store, &async_store}) {
            store->load_templates();
            for (int i = 0; i < 50; ++i)
                store->save_widget_to_template(
                    {{"id", std::to_string(i)}, {"type", "postit"}, {"content", "<p>é</p>"}});
            store->update_widget_in_template("7", {{"id", "7"}, {"type", "todo"}});
        }
        // The file may be incomplete until the flush returns, so it comes before the comparison.
        QVERIFY(async_store.flush_writes());
        QCOMPARE(read_file(async_path), read_file(sync_path));
    }
};

QTEST_GUILESS_MAIN(TestFileWriter)
#include "test_file_writer.moc"
