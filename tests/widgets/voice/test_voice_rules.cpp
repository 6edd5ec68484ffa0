/*
 * Checks the rules behind reading aloud and dictation apart from any widget: guessing a text's
 * language, choosing a voice and rate, cleaning the text, measuring loudness, wrapping samples as
 * WAV and talking to the web recognizer. The rules for text, voices and levels are plain
 * functions, tested mostly with tables in which a _data slot fills the rows for the slot of the
 * same name. The recognizer is tested in two layers: read_answer() with canned replies, and whole
 * requests against a local scripted server or addresses that must fail. Recognition results come
 * back through a callback, so those tests wait for an optional to be filled.
 */
#include "platform/wav.h"
#include "platform/web_speech_recognizer.h"
#include "scripted_http_server.h"
#include "test_env.h"
#include "widgets/voice/voice_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <QtTest>

using voice::Language;

// Lets the enum travel through QVariant, which the test tables use to store their cells.
Q_DECLARE_METATYPE(voice::Language)

namespace {

SpeechVoice v(const char* name, const char* locale) {
    // The identifier is built from the locale, so it carries a language mark such as "es-ES" even
    // when the name has none.
    const QLocale l{QString::fromLatin1(locale)};
    return {QString::fromUtf8(name), l.name().replace('_', '-'), l};
}

// Builds 16-bit little-endian PCM, two bytes a sample. Values must fit qint16; the cast would wrap
// larger ones.
QByteArray samples(std::initializer_list<int> values) {
    QByteArray out;
    for (int value : values) {
        char b[2];
        // Writes the low byte first on any host, so the expected bytes do not depend on the
        // machine.
        qToLittleEndian(static_cast<qint16>(value), b);
        out.append(b, 2);
    }
    return out;
}

} // namespace

class TestVoiceRules : public QObject {
    Q_OBJECT
    TestEnvironment env;

private slots:
    void language_guess_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Language>("expected");
        // One Spanish letter outweighs the count of words, here several English ones.
        QTest::newRow("ñ in mostly English")
            << "the cat and the dog of the año" << Language::Spanish;
        QTest::newRow("inverted question") << "¿what" << Language::Spanish;
        QTest::newRow("accent upper case") << "CAFÉ is good" << Language::Spanish;
        QTest::newRow("ü") << "pingüino" << Language::Spanish;
        QTest::newRow("english words") << "the cat is in the house" << Language::English;
        QTest::newRow("spanish words") << "el perro de la casa que" << Language::Spanish;
        // With no known word on either side the count is 0 to 0, and a tie goes to English.
        QTest::newRow("no listed words") << "hola amigo" << Language::English;
        QTest::newRow("tie is English") << "el the" << Language::English;
        // Repeats are ignored: "el" counts once against "the" and "of", so English leads 2 to 1
        // although "el" appears four times.
        QTest::newRow("each word counts once") << "el el el el the of" << Language::English;
        // "la" and "el" stand at the very start and end, where a search for words with a space on
        // both sides would miss them.
        QTest::newRow("words at the edges") << "la casa y el" << Language::Spanish;
        QTest::newRow("case folded") << "EL PERRO DE LA CASA" << Language::Spanish;
        // Counting parts of words would find "the" in theory but "de", "el" and "la" in delay,
        // which could tip the guess to Spanish.
        QTest::newRow("inside words do not count") << "theory delay" << Language::English;
        QTest::newRow("empty") << "" << Language::English;
    }
    void language_guess() {
        QFETCH(QString, text);
        QFETCH(Language, expected);
        QCOMPARE(voice::guess_language(text), expected);
    }

    void voice_choice_data() {
        QTest::addColumn<QList<SpeechVoice>>("voices");
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("chosen"); // empty: the language's default voice
        // The order is deliberately unhelpful: other countries and "+" variants stand before the
        // plain US and Spain voices, so preference has to beat position.
        const QList<SpeechVoice> espeak{v("Urdu+David", "ur"),
                                        v("English (Great Britain)", "en_GB"),
                                        v("English (America)+klatt", "en_US"),
                                        v("English (America)", "en_US"),
                                        v("Spanish (Latin America)", "es_419"),
                                        v("Spanish (Spain)+female2", "es_ES"),
                                        v("Spanish (Spain)", "es_ES")};
        QTest::newRow("espeak English: US, no variant")
            << espeak << Language::English << "English (America)";
        QTest::newRow("espeak Spanish: Spain, no variant")
            << espeak << Language::Spanish << "Spanish (Spain)";
        // David and Zira also occur in names of English voices, but these locales are Urdu and
        // Hindi, so the locale must rule them out.
        QTest::newRow("variant of another language is not English")
            << QList<SpeechVoice>{v("Urdu+David", "ur"), v("Hindi+Zira", "hi")} << Language::English
            << "";
        // A variant is only less preferred, not excluded; among equals the earlier one wins.
        QTest::newRow("only variants: first that matches")
            << QList<SpeechVoice>{v("Spanish (Spain)+klatt", "es_ES"),
                                  v("Spanish (Spain)+male1", "es_ES")}
            << Language::Spanish << "Spanish (Spain)+klatt";
        // The country is a preference as well: a Latin American voice is better than none, while
        // Urdu stays out despite its name.
        QTest::newRow("other country when Spain has none")
            << QList<SpeechVoice>{v("Urdu+Helena", "ur"), v("Spanish (Latin America)", "es_419")}
            << Language::Spanish << "Spanish (Latin America)";
        QTest::newRow("names of the desktop voices")
            << QList<SpeechVoice>{v("Microsoft Zira Desktop", "en_US"),
                                  v("Microsoft Helena Desktop", "es_ES"),
                                  v("Microsoft David Desktop", "en_US")}
            << Language::Spanish << "Microsoft Helena Desktop";
        QTest::newRow("first English desktop voice in order")
            << QList<SpeechVoice>{v("Microsoft Zira Desktop", "en_US"),
                                  v("Microsoft David Desktop", "en_US")}
            << Language::English << "Microsoft Zira Desktop";
        // "Mbrola one" says nothing about English; the identifier "en-US" made by v() does.
        QTest::newRow("identifier carries the locale")
            << QList<SpeechVoice>{v("Mbrola one", "en_US")} << Language::English << "Mbrola one";
        QTest::newRow("no voices") << QList<SpeechVoice>{} << Language::Spanish << "";
    }
    void voice_choice() {
        QFETCH(QList<SpeechVoice>, voices);
        QFETCH(Language, language);
        QFETCH(QString, chosen);
        // The result is an optional index into the list, empty when no voice fits.
        const auto pick = voice::choose_voice(voices, language);
        // No choice becomes a null QString, which compares equal to the empty text in the table.
        QCOMPARE(pick ? voices[*pick].name : QString(), chosen);
    }

    // The voice is built by hand because v() would give it the identifier "es-ES", and then it
    // would be chosen like "Mbrola one" in the table above. The matching locale alone is not
    // enough.
    void name_rule_after_narrowing() {
        // A voice of the language whose name and identifier carry no mark leaves the default.
        SpeechVoice odd{QStringLiteral("Mbrola"), QStringLiteral("x"), QLocale("es_ES")};
        QVERIFY(!voice::choose_voice({odd}, Language::Spanish));
    }

    void rate_is_a_little_slower_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("lowered");
        QTest::newRow("normal") << 0.0 << -0.1;
        QTest::newRow("fast") << 0.5 << 0.4;
        // -0.95 - 0.1 would be -1.05, below the lowest rate of -1.0, so the result is held there.
        QTest::newRow("slowest stays in range") << -0.95 << -1.0;
    }
    void rate_is_a_little_slower() {
        QFETCH(double, rate);
        QFETCH(double, lowered);
        // Values such as 0.4 have no exact binary form, so a tiny difference is allowed.
        QVERIFY(qAbs(voice::lowered_rate(rate) - lowered) < 1e-9);
    }

    void picture_placeholders_are_not_spoken() {
        const QString text = QStringLiteral("a") + QChar::ObjectReplacementCharacter +
                             QStringLiteral(" b") + QChar::ObjectReplacementCharacter;
        // The placeholder is removed, not turned into a space, so only the space already there
        // remains between the letters.
        QCOMPARE(voice::speakable_text(text), QStringLiteral("a b"));
    }

    // The level is the mean of the absolute samples divided by 5, cut to a whole number and capped
    // at 100. Samples 10 and -14 give 24 / 2 = 12, then 12 / 5 = 2.4, so 2.
    void level_values_data() {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<int>("level");
        QTest::newRow("silence") << samples({0, 0, 0, 0}) << 0;
        // Signs must be dropped before averaging, since these samples would otherwise cancel out
        // to 0.
        QTest::newRow("mean 250 gives 50") << samples({250, -250, 250, -250}) << 50;
        QTest::newRow("mean 500 gives 100") << samples({500, -500}) << 100;
        // The absolute value of -32768 does not fit in 16 bits, so this row also needs the sum to
        // be made in a wider type.
        QTest::newRow("above is capped") << samples({32767, -32768}) << 100;
        // 499 / 5 is 99.8; rounding would give 100.
        QTest::newRow("cut, not rounded") << samples({499, 499}) << 99;
        QTest::newRow("mixed mean 3") << samples({1, -2, 3, -6}) << 0;
        QTest::newRow("mean 12 gives 2") << samples({10, -14}) << 2;
        // There are no samples to divide by, so the empty block needs an answer of its own.
        QTest::newRow("empty block") << QByteArray() << 0;
    }
    void level_values() {
        QFETCH(QByteArray, block);
        QFETCH(int, level);
        QCOMPARE(voice::level_of(block), level);
    }

    void wav_wrapping() {
        const QByteArray pcm = samples({1, 2, 3, -4});
        const QByteArray wav = wrap_wav(pcm, 44100, 1);
        // The header has a fixed 44 bytes; the four samples add 8.
        QCOMPARE(wav.size(), 44 + pcm.size());
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        // The RIFF size leaves out its own first 8 bytes: 52 in total gives 44, that is 36 + 8.
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 4), quint32(36 + pcm.size()));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 20), quint16(1));     // PCM
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 22), quint16(1));     // mono
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 24), quint32(44100)); // rate
        // Rate times channels times bytes per sample: 44100 * 1 * 2.
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 28), quint32(88200)); // bytes/s
        // Bytes in one frame, one channel of two bytes; the next field gives the same sample size
        // in bits.
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 32), quint16(2));
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 34), quint16(16));
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 40), quint32(pcm.size()));
        QCOMPARE(wav.mid(44), pcm);
    }

    void answers_of_the_service_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        using K = Recognition::Kind;
        // Only the first alternative of the first result counts, with outer blanks trimmed; "ola"
        // and "later" are ignored.
        QTest::newRow("first alternative")
            << 200
            << QByteArray(R"({"results":[{"alternatives":[{"transcript":" hola mundo ",)"
                          R"("confidence":0.9},{"transcript":"ola"}]},)"
                          R"({"alternatives":[{"transcript":"later"}]}]})")
            << int(K::Text) << "hola mundo";
        // A good status without results means that nothing was understood, which is kept apart
        // from an error.
        QTest::newRow("no results: heard nothing")
            << 200 << QByteArray("{}") << int(K::NotUnderstood) << "";
        QTest::newRow("empty results")
            << 200 << QByteArray(R"({"results":[]})") << int(K::NotUnderstood) << "";
        QTest::newRow("empty transcript")
            << 200 << QByteArray(R"({"results":[{"alternatives":[{"transcript":""}]}]})")
            << int(K::NotUnderstood) << "";
        // A status such as 403 or 500 decides by itself, whether or not the body is readable.
        QTest::newRow("refused") << 403 << QByteArray(R"({"error":{"code":403}})")
                                 << int(K::ServiceError) << "";
        QTest::newRow("server error") << 500 << QByteArray() << int(K::ServiceError) << "";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << int(K::Failure) << "";
        // A list that is missing means nothing was heard, but one of the wrong type is a malformed
        // answer and so a Failure.
        QTest::newRow("results not a list")
            << 200 << QByteArray(R"({"results":7})") << int(K::Failure) << "";
    }
    void answers_of_the_service() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, text);
        const Recognition r = WebSpeechRecognizer::read_answer(status, body);
        QCOMPARE(int(r.kind), kind);
        QCOMPARE(r.text, text);
        // A Failure must also name its kind; the other outcomes are not held to that.
        if (r.kind == Recognition::Kind::Failure)
            QVERIFY(!r.failure_kind.isEmpty());
    }

    void request_form_and_key() {
        ScriptedHttpServer server([](const ScriptedHttpServer::Request&) {
            return ScriptedHttpServer::Reply{
                200, R"({"results":[{"alternatives":[{"transcript":"uno"}]}]})"};
        });
        // The extra slash at the end of the address must not show up doubled in the request path
        // checked below.
        WebSpeechRecognizer web(server.base_url() + QStringLiteral("/"), QStringLiteral("k-123"));
        QVERIFY(web.is_configured());
        const QByteArray wav = wrap_wav(samples({5, 6, 7}), 44100, 1);
        QObject context;
        // Filled by the callback through a reference, and empty until then, so the wait below can
        // tell "no answer yet" from any result.
        std::optional<Recognition> got;
        web.recognize(wav, QStringLiteral("es-ES"), &context,
                      [&](const Recognition& r) { got = r; });
        QTRY_VERIFY(got.has_value());
        QCOMPARE(int(got->kind), int(Recognition::Kind::Text));
        QCOMPARE(got->text, QStringLiteral("uno"));
        // One call makes one request; a repeated or split upload would show here.
        QCOMPARE(server.requests.size(), 1);
        const auto& req = server.requests.first();
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.path, QByteArray("/v1/speech:recognize"));
        QCOMPARE(req.headers.value("x-goog-api-key"), QByteArray("k-123"));
        const QJsonObject body = QJsonDocument::fromJson(req.body).object();
        const QJsonObject config = body["config"].toObject();
        QCOMPARE(config["encoding"].toString(), QStringLiteral("LINEAR16"));
        // Must agree with the rate the WAV was wrapped with a few lines above.
        QCOMPARE(config["sampleRateHertz"].toInt(), 44100);
        QCOMPARE(config["languageCode"].toString(), QStringLiteral("es-ES"));
        // The audio travels as base64 of the whole WAV, header included, so decoding it must give
        // back the same bytes.
        QCOMPARE(QByteArray::fromBase64(body["audio"].toObject()["content"].toString().toLatin1()),
                 wav);
    }

    void without_a_key_it_is_not_configured() {
        WebSpeechRecognizer web(QStringLiteral("https://speech.example"), QString());
        // An address without a key is not enough.
        QVERIFY(!web.is_configured());
    }

    void unreachable_service_is_a_service_error() {
        // A port nobody listens on: connection refused.
        QTcpServer probe;
        // Port 0 lets the system pick a free port; closing the probe then leaves a number that
        // refuses connections.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const int port = probe.serverPort();
        probe.close();
        WebSpeechRecognizer web(QStringLiteral("http://127.0.0.1:%1").arg(port),
                                QStringLiteral("secret-key"));
        QObject context;
        std::optional<Recognition> got;
        web.recognize(QByteArray("RIFF"), QStringLiteral("es-ES"), &context,
                      [&](const Recognition& r) { got = r; });
        QTRY_VERIFY(got.has_value());
        QCOMPARE(int(got->kind), int(Recognition::Kind::ServiceError));
        // The detail text must give away neither the address's port nor the key.
        QVERIFY(!got->detail.contains(QString::number(port)));
        QVERIFY(!got->detail.contains(QStringLiteral("secret-key")));
    }

    // Plain http works for this machine, as the scripted server shows, but for another host it
    // ends in a service error, delivered through the same callback as other results.
    void remote_plain_http_is_refused() {
        WebSpeechRecognizer web(QStringLiteral("http://speech.example"), QStringLiteral("k"));
        QObject context;
        std::optional<Recognition> got;
        web.recognize(QByteArray("RIFF"), QStringLiteral("es-ES"), &context,
                      [&](const Recognition& r) { got = r; });
        QTRY_VERIFY(got.has_value());
        QCOMPARE(int(got->kind), int(Recognition::Kind::ServiceError));
    }

    // The default constructor takes both settings from the environment. Removing the key changes
    // the answer of the same object, so the key must be looked up when asked and not kept from
    // construction.
    void settings_give_address_and_key() {
        qputenv("QUORVEL_SPEECH_URL", "http://127.0.0.1:1");
        qputenv("QUORVEL_SPEECH_KEY", "from-env");
        WebSpeechRecognizer web;
        QVERIFY(web.is_configured());
        qunsetenv("QUORVEL_SPEECH_KEY");
        QVERIFY(!web.is_configured());
        qunsetenv("QUORVEL_SPEECH_URL");
    }
};

// Nothing here draws, so a core application without a display is enough; it still provides the
// event loop the network tests wait on.
QTEST_GUILESS_MAIN(TestVoiceRules)
#include "test_voice_rules.moc"
