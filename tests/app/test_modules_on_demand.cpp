// Speech, the microphone and the credential store live in modules loaded by their first use:
// the program starts without the libraries behind them, and each still works once needed.
#include "platform/audio_source.h"
#include "platform/keychain_secrets.h"
#include "platform/module_loader.h"
#include "platform/modules.h"
#include "test_env.h"

#include <QFile>
#include <QtTest>

namespace {

// Whether a library whose file name contains part is mapped into this process.
bool mapped(const QByteArray& part) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(part);
}

} // namespace

class TestModulesOnDemand : public QObject {
    Q_OBJECT
    TestEnvironment env;

private slots:
    void initTestCase() {
        if (!QFile::exists(QStringLiteral("/proc/self/maps")))
            QSKIP("needs /proc to see the loaded libraries");
        for (const char* library : {"libQt6TextToSpeech", "libportaudio", "libqt6keychain"})
            QVERIFY2(!mapped(library), library);
    }

    void microphone_loads_portaudio_when_first_asked_for() {
        std::unique_ptr<AudioSource> source = create_audio_source();
        QVERIFY(source);
        QVERIFY(module_loaded(QStringLiteral("quorvel_audio")));
        QVERIFY(mapped("libportaudio"));
        QVERIFY(!mapped("libQt6TextToSpeech"));
        // Without a sound card the stream does not open; the reason is PortAudio's own.
        QString error;
        if (!source->start([](const QByteArray&, const QString&) {}, &error)) {
            QVERIFY(!error.isEmpty());
            QVERIFY2(!error.contains(QStringLiteral("module")), qPrintable(error));
        }
        source->stop();
    }

    void speech_module_loads_text_to_speech() {
        QString error;
        const auto entry = reinterpret_cast<QuorvelSpeechEntry>(
            module_function(QStringLiteral("quorvel_speech"), "quorvel_speech_engine_new", &error));
        QVERIFY2(entry, qPrintable(error));
        QVERIFY(mapped("libQt6TextToSpeech"));
        // A program of another version is refused before anything is built.
        QCOMPARE(entry(speech_module_version + 1), nullptr);
    }

    void keychain_loads_with_the_first_secret_and_falls_back_to_memory() {
        QVERIFY(!mapped("libqt6keychain"));
        KeychainSecrets keychain;
        QObject context;
        // With no credential store answering here, the value is kept for the run.
        keychain.write(QStringLiteral("test/token"), QStringLiteral("tok-1"));
        QVERIFY(mapped("libqt6keychain"));
        QString read;
        bool answered = false;
        keychain.read(QStringLiteral("test/token"), &context, [&](const QString& value) {
            read = value;
            answered = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 30000);
        QCOMPARE(read, QStringLiteral("tok-1"));
    }

    void a_missing_module_is_reported() {
        QString error;
        QVERIFY(!module_function(QStringLiteral("quorvel_nothing"), "entry", &error));
        QCOMPARE(error, QStringLiteral("the module quorvel_nothing was not found"));
        QVERIFY(!module_loaded(QStringLiteral("quorvel_nothing")));
        QVERIFY(!module_function(QStringLiteral("quorvel_audio"), "no_such_entry", &error));
        QCOMPARE(error, QStringLiteral("the module quorvel_audio does not match this program"));
    }
};

QTEST_GUILESS_MAIN(TestModulesOnDemand)
#include "test_modules_on_demand.moc"
