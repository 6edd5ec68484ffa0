/*
 * Launches a local Apertium server once and drives the translator widget against it with mouse
 * clicks. initTestCase starts the process and exports its address through the environment; if the
 * launch fails, it keeps the reason and the tests skip with it. Each test builds its own widget,
 * clicks translate and waits for is_translating() to turn false before it reads the result.
 * cleanupTestCase ends the server.
 */
#include "fake_host.h"
#include "test_env.h"
#include "widgets/assistant/translator_widget.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QtTest>

namespace {

const char* const kModes = "/usr/share/apertium/modes";

// Port 0 lets the system pick an unused port. The probe closes on return, so the number is free
// again but not reserved.
int free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool accepts_connections(int port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

} // namespace

// The translator against Debian's Apertium server, which answers in MyMemory's form at
// "/translate", the way a user points the translator at it.
class TestTranslatorApertium : public QObject {
    Q_OBJECT
    TestEnvironment env;
    FakeHost host;
    QProcess apy;
    int port = 0;
    // Empty means the server is up. The tests decide on it whether to skip, so each path that
    // returns false from start_server() has to set it.
    QString why_not;

    bool start_server() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("apertium-apy"));
        if (program.isEmpty()) {
            why_not = QStringLiteral("apertium-apy is not installed");
            return false;
        }
        if (!QDir(QString::fromLatin1(kModes)).exists(QStringLiteral("spa-eng.mode"))) {
            why_not = QStringLiteral("the Spanish-English pair is not installed");
            return false;
        }
        // setProcessEnvironment() replaces the whole environment, so the copy starts from the
        // current one and changes just the locale.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        apy.setProcessEnvironment(environment);
        // With stderr merged in, the readAll() below also picks up what the server wrote there.
        apy.setProcessChannelMode(QProcess::MergedChannels);
        // The port may be taken between choosing and binding: try a few.
        for (int attempt = 0; attempt < 3; ++attempt) {
            port = free_port();
            apy.start(program,
                      {QStringLiteral("-p"), QString::number(port), QString::fromLatin1(kModes)});
            if (!apy.waitForStarted(5000))
                break;
            QElapsedTimer waited;
            waited.start();
            // Ends early when the server exits, for example because it lost the port, so the next
            // attempt need not wait out the 20 seconds.
            while (apy.state() == QProcess::Running && waited.elapsed() < 20000) {
                if (accepts_connections(port))
                    return true;
                QTest::qWait(100);
            }
            // A QProcess cannot be started again while it still runs, so the old one must be gone
            // before the next attempt.
            apy.kill();
            apy.waitForFinished(3000);
        }
        why_not = QStringLiteral("apertium-apy did not start: ") +
                  QString::fromLocal8Bit(apy.readAll()).right(300);
        return false;
    }

private slots:
    void initTestCase() {
        // Returning without a failure lets each test report the skip and its reason itself.
        if (!start_server())
            return;
        qputenv("QUORVEL_TRANSLATE_URL",
                QStringLiteral("http://127.0.0.1:%1/translate").arg(port).toUtf8());
        qputenv("QUORVEL_TRANSLATE_EMAIL", "me@example.org");
    }
    void cleanupTestCase() {
        if (apy.state() == QProcess::NotRunning)
            return;
        apy.terminate();
        if (!apy.waitForFinished(5000)) {
            apy.kill();
            apy.waitForFinished(3000);
        }
    }

    void translates_and_swaps() {
        if (!why_not.isEmpty())
            QSKIP(qPrintable(why_not));
        TranslatorWidget w(QStringLiteral("tr-apy"), std::nullopt, &host);
        w.request_timeout_ms = 30000;
        w.source_edit()->setPlainText(QStringLiteral("Hola mundo"));
        QTest::mouseClick(w.translate_button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.is_translating(), 30000);
        // Compared in lower case, so the server's choice of capitals does not matter.
        QCOMPARE(w.result_edit()->toPlainText().toLower(), QStringLiteral("hello world"));

        // Swap moves the translation over; English to Spanish brings it back.
        QTest::mouseClick(w.swap_button(), Qt::LeftButton);
        QCOMPARE(w.source_combo()->currentText(), QStringLiteral("English"));
        QCOMPARE(w.source_edit()->toPlainText().toLower(), QStringLiteral("hello world"));
        QTest::mouseClick(w.translate_button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.is_translating(), 30000);
        // Only the first word is fixed, since the way back need not give the original wording.
        QVERIFY2(w.result_edit()->toPlainText().toLower().startsWith(QLatin1String("hola")),
                 qPrintable(w.result_edit()->toPlainText()));
    }

    void pair_it_lacks_shows_the_status() {
        if (!why_not.isEmpty())
            QSKIP(qPrintable(why_not));
        TranslatorWidget w(QStringLiteral("tr-apy2"), std::nullopt, &host);
        w.request_timeout_ms = 30000;
        w.target_combo()->setCurrentText(QStringLiteral("Russian"));
        w.source_edit()->setPlainText(QStringLiteral("Hola"));
        QTest::mouseClick(w.translate_button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w.is_translating(), 30000);
        // The failure appears in the result field, as text, once the widget has stopped
        // translating.
        QCOMPARE(w.result_edit()->toPlainText(), QStringLiteral("Error: API returned status 400"));
    }
};

QTEST_MAIN(TestTranslatorApertium)
#include "test_translator_apertium.moc"
