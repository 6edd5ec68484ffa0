// Dictates into a note for real: an espeak-ng recording played into a private PulseAudio's
// microphone, captured through PortAudio, sent to a loopback recogniser.

#include "fake_host.h"
#include "platform/web_speech_recognizer.h"
#include "private_pulse.h"
#include "scripted_http_server.h"
#include "test_env.h"
#include "widgets/note/post_it_widget.h"
#include "widgets/voice/voice_dictation_bar.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QtEndian>
#include <QtTest>

// Runs with the real recogniser class and real audio capture; only the service's answers are
// scripted. The sound server has to be up before a bar opens the microphone, because starting it
// is what points this process at it.
class TestDictationSound : public QObject {
    Q_OBJECT
    TestEnvironment env;
    std::unique_ptr<PrivatePulse> pulse;

private slots:
    void initTestCase() {
        pulse = std::make_unique<PrivatePulse>();
        QString why;
        // A skip in initTestCase also skips the tests after it, so a machine without PulseAudio
        // reports no failure.
        if (!pulse->start(&why))
            QSKIP(
                qPrintable(QStringLiteral("PulseAudio cannot start here, no real sound: ") + why));
    }
    void cleanupTestCase() { pulse.reset(); }

    void spoken_words_land_in_the_note_in_order() {
        // About ten seconds of Spanish speech.
        const QString speech = pulse->path(QStringLiteral("speech.wav"));
        QProcess espeak;
        espeak.start(QStringLiteral("espeak-ng"),
                     {QStringLiteral("-v"), QStringLiteral("es"), QStringLiteral("-s"),
                      QStringLiteral("120"), QStringLiteral("-w"), speech,
                      QStringLiteral("uno dos tres cuatro cinco seis siete ocho nueve diez once "
                                     "doce trece catorce quince dieciseis diecisiete dieciocho")});
        // The recording must be complete before it is played, so this waits for the program to
        // exit.
        QVERIFY(espeak.waitForFinished(20000));
        // 352800 bytes are eight seconds of 16-bit mono at 22050 Hz, as long as the two chunks
        // awaited below.
        QVERIFY(QFileInfo(speech).size() > 22050 * 2 * 8);

        QStringList answers{QStringLiteral("uno dos"), QStringLiteral("tres cuatro"),
                            QStringLiteral("cinco seis"), QStringLiteral("siete")};
        int answered = 0;
        ScriptedHttpServer server([&](const ScriptedHttpServer::Request&) {
            // Answers follow the order of arrival, whatever was said. Past the fourth request
            // value() gives an empty string instead of failing.
            const QString text = answers.value(answered++);
            return ScriptedHttpServer::Reply{
                200, QJsonDocument::fromJson(
                         QStringLiteral(R"({"results":[{"alternatives":[{"transcript":"%1"}]}]})")
                             .arg(text)
                             .toUtf8())
                         .toJson()};
        });
        WebSpeechRecognizer web(server.base_url(), QStringLiteral("loopback-key"));
        set_recognizer(&web);

        FakeHost host;
        PostItWidget w(QStringLiteral("note-1"), QString(), QPoint(40, 40), &host);
        w.resize(320, 300);
        w.show();
        w.start_dictation();
        VoiceDictationBar* bar = w.dictation_bar();
        QVERIFY(bar);
        bar->error_folder = env.file(QStringLiteral("desktop"));
        QTest::mouseClick(bar->toggle_button(), Qt::LeftButton);
        QVERIFY2(bar->is_listening(), qPrintable(bar->status_label()->text()));
        QCOMPARE(bar->status_label()->text(), QStringLiteral("Listening..."));
        // Played once the bar listens. The call returns without waiting for the end, so playback
        // and capture run side by side.
        QVERIFY(pulse->play(QStringLiteral("mic_feed"), speech));

        // Two chunks need at least eight seconds of sound; the rest of the 30 seconds allows for
        // start-up and a slow machine.
        QVERIFY2(QTest::qWaitFor([&] { return server.requests.size() >= 2; }, 30000),
                 "fewer than two chunks reached the recogniser");
        QTest::mouseClick(bar->toggle_button(), Qt::LeftButton);
        QVERIFY(!bar->is_listening());
        // Stopping drops the unfinished chunk, but a request already sent may still bring its
        // text, so the second one is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(w.get_text_content().contains(QStringLiteral("tres cuatro")),
                                 5000);
        QCOMPARE(w.get_text_content().left(20), QStringLiteral("uno dos \n\ntres cuatr"));
        QVERIFY(w.get_text_content().indexOf(QStringLiteral("uno dos")) <
                w.get_text_content().indexOf(QStringLiteral("tres cuatro")));

        // Taken over all the requests, since a single chunk may fall into a pause or come before
        // the speech starts.
        int loudest = 0;
        for (const auto& request : server.requests) {
            QCOMPARE(request.path, QByteArray("/v1/speech:recognize"));
            QCOMPARE(request.headers.value("x-goog-api-key"), QByteArray("loopback-key"));
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            QCOMPARE(body["config"].toObject()["languageCode"].toString(), QStringLiteral("es-ES"));
            const QByteArray wav =
                QByteArray::fromBase64(body["audio"].toObject()["content"].toString().toLatin1());
            QCOMPARE(wav.left(4), QByteArray("RIFF"));
            QCOMPARE(wav.mid(8, 4), QByteArray("WAVE"));
            // Header fields by byte offset: 20 is the format, where 1 means PCM, 22 the channels,
            // 24 the sample rate, 34 the bits per sample and 40 the length of the data.
            QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 20), quint16(1));
            QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 22), quint16(1));
            QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 24), quint32(44100));
            QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 34), quint16(16));
            const quint32 data = qFromLittleEndian<quint32>(wav.constData() + 40);
            QCOMPARE(qsizetype(data), wav.size() - 44);
            // Four seconds at 44100 samples of two bytes are 352800 bytes, the least a chunk may
            // hold.
            QVERIFY2(data >= 4 * 44100 * 2, qPrintable(QString::number(data)));
            // The 44 header bytes are cut off first, or they would be read as samples.
            loudest = std::max(loudest, PrivatePulse::peak(wav.mid(44)));
        }
        QVERIFY2(loudest > 1000, "the chunks hold no speech");
        // Clears the pointer to the local recogniser before that object ends with this function.
        set_recognizer(nullptr);
    }
};

QTEST_MAIN(TestDictationSound)
#include "test_dictation_sound.moc"
