// The autostart entry: written and removed from the Help menu's entry, one per profile, with
// an Exec line that starts this profile and passes the desktop's validator.
#include "platform/autostart.h"

#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The tests that write entries do so in a temporary folder, so the user's real autostart folder is
// left alone. The data functions feed the test of the same name, one run per row.
class TestAutostart : public QObject {
    Q_OBJECT
    TestEnvironment env;

    // Returns an empty string when the validator accepts the file, otherwise what it printed, for
    // use as the failure message. If the tool cannot be started, waitForFinished returns false and
    // the test fails instead of passing unchecked.
    static QString validate(const QString& path) {
        QProcess p;
        // Joins standard error to standard output, so that one readAll gets the messages from
        // both.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("desktop-file-validate"), {path});
        if (!p.waitForFinished(20000))
            return QStringLiteral("desktop-file-validate did not finish");
        const QString out = QString::fromUtf8(p.readAll());
        // An exit code of 0 is not enough: output with the word "error" also counts as a problem,
        // while other remarks pass.
        return p.exitCode() == 0 && !out.contains(QLatin1String("error")) ? QString() : out;
    }

private slots:
    void exec_lines_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("expected");
        // An empty profile must add no --profile option at all.
        QTest::newRow("plain") << "quorvel"
                               << ""
                               << "quorvel";
        QTest::newRow("profile") << "quorvel"
                                 << "work"
                                 << "quorvel --profile work";
        QTest::newRow("space in path") << "/opt/my apps/quorvel"
                                       << ""
                                       << "\"/opt/my apps/quorvel\"";
        // Without the C++ escapes the expected argument is "a\\$b\\`c\\"d". Quoting puts one
        // backslash before $, ` and ", and the desktop file's own string escaping then doubles
        // each backslash.
        QTest::newRow("shell characters") << "quorvel"
                                          << "a$b`c\"d"
                                          << "quorvel --profile \"a\\\\$b\\\\`c\\\\\"d\"";
        // A percent sign starts a field code in an Exec line, so a literal one is written twice.
        // It needs no quotes.
        QTest::newRow("percent") << "quorvel"
                                 << "100%"
                                 << "quorvel --profile 100%%";
    }
    void exec_lines() {
        QFETCH(QString, program);
        QFETCH(QString, profile);
        QFETCH(QString, expected);
        QCOMPARE(Autostart::exec_line(program, profile), expected);
    }

    void written_and_removed_data() {
        QTest::addColumn<QString>("organization");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("exec_tail");
        QTest::newRow("default profile") << "Quorvel"
                                         << "quorvel.desktop"
                                         << "";
        QTest::newRow("named profile") << "Quorvel_work"
                                       << "quorvel-work.desktop"
                                       << " --profile work";
        // The empty file name makes the test skip the exact comparison; only the absence of a
        // space is checked for this row. The spaces and the & force quotes in the Exec line.
        QTest::newRow("odd profile") << "Quorvel_my notes & more"
                                     << ""
                                     << " --profile \"my notes & more\"";
    }
    void written_and_removed() {
        QFETCH(QString, organization);
        QFETCH(QString, file);
        QFETCH(QString, exec_tail);
        // A new folder for each row, removed at its end, so the entry must start out disabled.
        QTemporaryDir dir;
        Autostart entry(organization, dir.path());
        if (!file.isEmpty())
            QCOMPARE(QFileInfo(entry.entry_path()).fileName(), file);
        // A profile name that is no plain word never becomes a file name itself.
        QVERIFY(!QFileInfo(entry.entry_path()).fileName().contains(QLatin1Char(' ')));
        QVERIFY(!entry.is_enabled());
        QVERIFY(entry.set_enabled(true));
        QVERIFY(entry.is_enabled());
        QFile f(entry.entry_path());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // The line breaks on both sides pin the whole line: nothing may follow the expected tail.
        // The program part is asked of Autostart, so the row fixes only what comes after it.
        QVERIFY2(text.contains(QStringLiteral("\nExec=") + Autostart::program_command() +
                               exec_tail + QLatin1Char('\n')),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("\nIcon=quorvel\n")));
        const QString problems = validate(entry.entry_path());
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QVERIFY(entry.set_enabled(false));
        QVERIFY(!entry.is_enabled());
        QVERIFY(!QFileInfo::exists(entry.entry_path()));
        QVERIFY(entry.set_enabled(false)); // nothing to remove is no failure
    }

    // Both objects share one folder, so only the file name can keep them apart; enabling one must
    // not make the other look enabled.
    void profiles_have_their_own_entries() {
        QTemporaryDir dir;
        Autostart plain(QStringLiteral("Quorvel"), dir.path());
        Autostart work(QStringLiteral("Quorvel_work"), dir.path());
        QVERIFY(plain.entry_path() != work.entry_path());
        QVERIFY(work.set_enabled(true));
        QVERIFY(!plain.is_enabled());
    }

    // Without a folder argument the entry belongs in the user's real configuration. Only the path
    // is compared here, and nothing is enabled or written.
    void default_folder_is_the_desktops_autostart() {
        Autostart entry(QStringLiteral("Quorvel"));
        QCOMPARE(QFileInfo(entry.entry_path()).absolutePath(),
                 QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                     .filePath(QStringLiteral("autostart")));
    }
};

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestAutostart)
#include "test_autostart.moc"
