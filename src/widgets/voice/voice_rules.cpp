/*
 * Decides the language and voice for reading aloud, prepares text and speed for it, and measures
 * the loudness of captured sound. The functions keep no state and depend only on their arguments.
 * A guessed language leads through preferred_locale to choose_voice, which narrows the voices step
 * by step and answers with an index into the caller's list.
 */
#include "widgets/voice/voice_rules.h"

#include <QtEndian>
#include <algorithm>
#include <cstdlib>

namespace voice {

namespace {

// Counts how many of the listed words occur, not how often: three times " the " adds one. The
// spaces around each word keep " la " from matching "las", but a word next to a comma is missed
// too.
int count_words(const QString& padded, std::initializer_list<const char*> words) {
    int n = 0;
    for (const char* w : words)
        if (padded.contains(QLatin1String(w)))
            ++n;
    return n;
}

bool matches(const SpeechVoice& v, Language language) {
    const QString name = v.name.toLower();
    const QString id = v.id.toLower();
    if (language == Language::Spanish) {
        // These marks are read as UTF-8 because "español" is not plain ASCII; the English ones
        // below can be Latin-1.
        for (const char* mark : {"spanish", "español", "sabina", "helena", "raul"})
            if (name.contains(QString::fromUtf8(mark)))
                return true;
        return id.contains(QLatin1String("es-"));
    }
    for (const char* mark : {"english", "david", "zira"})
        if (name.contains(QLatin1String(mark)))
            return true;
    return id.contains(QLatin1String("en-")) || id.contains(QLatin1String("1033"));
}

// Keeps the entries that pass, unless none does.
template <typename Pred> QList<int> prefer(const QList<int>& in, Pred pass) {
    QList<int> out;
    for (int i : in)
        if (pass(i))
            out.append(i);
    // Falling back to the input makes each call a preference and not a filter, so a non-empty list
    // never becomes empty.
    return out.isEmpty() ? in : out;
}

} // namespace

Language guess_language(const QString& text) {
    const QString lower = text.toLower();
    // One such character decides at once, so an English text with "café" counts as Spanish.
    for (QChar c : QStringLiteral("ñ¿¡áéíóúü"))
        if (lower.contains(c))
            return Language::Spanish;
    // The padding lets the first and last word match. "El perro y la casa" finds " el ", " la "
    // and " y ": 3 to 0, so Spanish.
    const QString padded = QLatin1Char(' ') + lower + QLatin1Char(' ');
    const int spanish = count_words(padded, {" el ", " la ", " de ", " que ", " y ", " en "});
    const int english = count_words(padded, {" the ", " to ", " of ", " and ", " in ", " is "});
    return spanish > english ? Language::Spanish : Language::English;
}

QLocale preferred_locale(Language language) {
    return language == Language::Spanish ? QLocale(QLocale::Spanish, QLocale::Spain)
                                         : QLocale(QLocale::English, QLocale::UnitedStates);
}

std::optional<int> choose_voice(const QList<SpeechVoice>& voices, Language language) {
    const QLocale wanted = preferred_locale(language);
    QList<int> candidates;
    for (int i = 0; i < voices.size(); ++i)
        if (voices[i].locale.language() == wanted.language())
            candidates.append(i);
    if (candidates.isEmpty())
        return std::nullopt;
    candidates = prefer(candidates,
                        [&](int i) { return voices[i].locale.territory() == wanted.territory(); });
    candidates = prefer(candidates, [&](int i) { return !voices[i].name.contains('+'); });
    for (int i : candidates)
        if (matches(voices[i], language))
            return i;
    // Voices of the language exist, but none carries a mark.
    return std::nullopt;
}

double lowered_rate(double rate) {
    return std::clamp(rate - 0.1, -1.0, 1.0);
}

QString speakable_text(const QString& text) {
    QString out = text;
    out.remove(QChar::ObjectReplacementCharacter);
    return out;
}

int level_of(const QByteArray& block) {
    // The division drops an odd byte at the end.
    const qsizetype samples = block.size() / 2;
    if (samples == 0)
        return 0;
    const char* data = block.constData();
    qint64 sum = 0;
    // Widened to int before abs, so that -32768 gives 32768, which a qint16 cannot hold.
    for (qsizetype i = 0; i < samples; ++i)
        sum += std::abs(static_cast<int>(qFromLittleEndian<qint16>(data + 2 * i)));
    const double mean = static_cast<double>(sum) / static_cast<double>(samples);
    // A mean of 250 gives 50; a mean of 2000 would give 400 and is capped at 100.
    return static_cast<int>(std::min(100.0, mean / 500.0 * 100.0));
}

} // namespace voice
