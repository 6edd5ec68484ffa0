// The restart on Linux: the same process runs the program again with its original arguments.
#include "platform/qt_desktop.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Run again by exec_again: writes its process id and arguments to the file named in the
// environment, then ends.
int report_and_exit(int argc, char** argv) {
    QFile out(QString::fromLocal8Bit(qgetenv("RESTART_REPORT")));
    if (!out.open(QIODevice::WriteOnly))
        return 3;
    QByteArray text = QByteArray::number(getpid());
    for (int i = 1; i < argc; ++i)
        text += '\n' + QByteArray(argv[i]);
    out.write(text);
    return 0;
}

} // namespace

class TestRestart : public QObject {
    Q_OBJECT

private slots:
    void runs_again_in_the_same_process_with_the_same_arguments() {
        QTemporaryDir dir;
        const QString report = dir.filePath(QStringLiteral("report.txt"));
        qputenv("RESTART_REPORT", QFile::encodeName(report));
        QtDesktop desktop;
        QVERIFY(desktop.restart_program());
        QVERIFY(desktop.restart_requested());
        const pid_t child = fork();
        if (child == 0) {
            QtDesktop::exec_again(
                {"test_restart", "--restart-probe", "--profile", "work mode", "ünïcode"});
            std::_Exit(2); // only when the exec failed
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QFile in(report);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = in.readAll().split('\n');
        QCOMPARE(lines.value(0), QByteArray::number(child));
        QCOMPARE(lines.mid(1),
                 (QList<QByteArray>{"--restart-probe", "--profile", "work mode", "ünïcode"}));
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--restart-probe") == 0)
        return report_and_exit(argc, argv);
    QCoreApplication app(argc, argv);
    TestRestart test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_restart.moc"
