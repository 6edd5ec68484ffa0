/*
 * Builds an AppLogger from small JSON configs and checks how it formats one message, then checks
 * what filter_qt_message makes of Qt's own messages. Both tests are table-driven: a data method
 * fills the rows, and the slot of the same name without the suffix runs once for each. An expected
 * line that is empty means that the message must be dropped, which both functions report as an
 * optional without a value. Configs reach the logger through numbered files in the test
 * environment, so no row reads the file of another.
 */
#include "fake_clock.h"
#include "foundation/app_logger.h"
#include "foundation/message_filter.h"
#include "test_env.h"

#include <QtTest>

class TestLogger : public QObject {
    Q_OBJECT
    TestEnvironment env;

    // A null array writes nothing, so the logger gets a path at which there is no file; any other
    // content is written before the logger is built. The counter goes up first, so the files are
    // config1.json, config2.json and so on.
    AppLogger with_config(const QByteArray& json) {
        const QString path = env.file(QStringLiteral("config%1.json").arg(++n_));
        if (!json.isNull())
            write_file(path, json);
        return AppLogger(path);
    }
    int n_ = 0;

private slots:
    // A leading '*' in the expected line is not part of the output: it says that a time stamp must
    // stand there. The stamp depends on the clock, so the table cannot hold it.
    void category_rules_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("line"); // empty: silent
        const QByteArray none;
        // With the stamp switched off, the rows using this config compare the whole line
        // literally.
        const QByteArray no_stamp = R"({"logging": {"show_timestamp": false, "categories":
            {"system": true, "widget_save": true, "performance": true, "debug": true,
             "widget_lifecycle": true, "sync": true}}})";
        QTest::newRow("no file: widget_load silent") << none << "widget_load"
                                                     << "INFO"
                                                     << "";
        QTest::newRow("no file: system prints") << none << "system"
                                                << "INFO"
                                                << "*ℹ️ [SYSTEM] m";
        QTest::newRow("no file: error prints") << none << "error"
                                               << "ERROR"
                                               << "*❌ [ERROR] m";
        // A logging section without categories differs from a missing file: here system is silent,
        // while without a file it prints.
        QTest::newRow("no categories: system silent")
            << QByteArray(R"({"logging": {}})") << "system"
            << "INFO"
            << "";
        // Errors come through although no category is switched on.
        QTest::newRow("no categories: error prints") << QByteArray(R"({"logging": {}})") << "error"
                                                     << "ERROR"
                                                     << "*❌ [ERROR] m";
        // The main switch is stronger than the category: error is set to true here and still
        // nothing is printed.
        QTest::newRow("disabled: not even errors")
            << QByteArray(R"({"logging": {"enabled": false, "categories": {"error": true}}})")
            << "error"
            << "ERROR"
            << "";
        // A file that cannot be parsed counts as no file, not as an empty config, so sync prints
        // with its stamp.
        QTest::newRow("broken file: defaults") << QByteArray("{ not json") << "sync"
                                               << "INFO"
                                               << "*ℹ️ [SYNC] m";
        QTest::newRow("success in widget_save") << no_stamp << "widget_save"
                                                << "SUCCESS"
                                                << "✅ [WIDGET_SAVE] m";
        // The level INFO has no say in the sign here: the category gives the same check mark as
        // SUCCESS does.
        QTest::newRow("info in widget_save") << no_stamp << "widget_save"
                                             << "INFO"
                                             << "✅ [WIDGET_SAVE] m";
        QTest::newRow("warning wins over category") << no_stamp << "widget_save"
                                                    << "WARNING"
                                                    << "⚠️ [WIDGET_SAVE] m";
        QTest::newRow("error level in system") << no_stamp << "system"
                                               << "ERROR"
                                               << "❌ [SYSTEM] m";
        QTest::newRow("performance") << no_stamp << "performance"
                                     << "INFO"
                                     << "⚡ [PERFORMANCE] m";
        QTest::newRow("debug") << no_stamp << "debug"
                               << "DEBUG"
                               << "🔍 [DEBUG] m";
        QTest::newRow("lifecycle") << no_stamp << "widget_lifecycle"
                                   << "INFO"
                                   << "🔄 [WIDGET_LIFECYCLE] m";
        QTest::newRow("category mapped false")
            << QByteArray(R"({"logging": {"categories": {"system": false}}})") << "system"
            << "INFO"
            << "";
    }
    void category_rules() {
        QFETCH(QByteArray, config);
        QFETCH(QString, category);
        QFETCH(QString, level);
        QFETCH(QString, line);
        // The expected stamp is taken from this clock, so it has to exist before the line is
        // formatted.
        FakeClock clock;
        const AppLogger logger = with_config(config);
        const auto out = logger.format_line(QStringLiteral("m"), category, level);
        if (line.isEmpty()) {
            QVERIFY(!out.has_value());
            return;
        }
        QVERIFY(out.has_value());
        // At 09:05:07 the row "*❌ [ERROR] m" expects "[09:05:07] ❌ [ERROR] m"; mid(1) takes off
        // the mark.
        if (line.startsWith(QLatin1Char('*'))) {
            const QString stamp = QLatin1Char('[') +
                                  clock.now().toString(QStringLiteral("HH:mm:ss")) +
                                  QStringLiteral("] ");
            QCOMPARE(*out, stamp + line.mid(1));
        } else {
            QCOMPARE(*out, line);
        }
    }

    // The message type travels as an int, which needs no metatype declaration, and is cast back in
    // the test.
    void qt_messages_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("to_stderr");
        QTest::newRow("font noise") << int(QtWarningMsg)
                                    << "QFont::setPointSize: Point size <= 0 (0), must be "
                                       "greater than 0"
                                    << "" << true;
        QTest::newRow("warning") << int(QtWarningMsg) << "w"
                                 << "[WARNING] w" << true;
        QTest::newRow("critical") << int(QtCriticalMsg) << "c"
                                  << "[CRITICAL] c" << true;
        QTest::newRow("debug") << int(QtDebugMsg) << "d"
                               << "d" << false;
        QTest::newRow("info") << int(QtInfoMsg) << "i"
                              << "i" << false;
        // The word setPointSize alone must not be enough to drop a message, or real warnings would
        // be lost.
        QTest::newRow("only one of the two words") << int(QtWarningMsg) << "setPointSize"
                                                   << "[WARNING] setPointSize" << true;
    }
    void qt_messages() {
        QFETCH(int, type);
        QFETCH(QString, message);
        QFETCH(QString, line);
        QFETCH(bool, to_stderr);
        const auto out = filter_qt_message(static_cast<QtMsgType>(type), message);
        // A dropped message has no target stream, so the to_stderr column of such a row is not
        // looked at.
        if (line.isEmpty()) {
            QVERIFY(!out.has_value());
            return;
        }
        QVERIFY(out.has_value());
        QCOMPARE(out->line, line);
        QCOMPARE(out->to_stderr, to_stderr);
    }
};

// Neither function under test needs a window, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestLogger)
#include "test_logger.moc"
