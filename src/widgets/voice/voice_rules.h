#pragma once

#include "platform/speech_engine.h"

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>
#include <optional>

// The rules of reading aloud and dictation that need no engine, device or window.
namespace voice {

enum class Language { Spanish, English };

// Spanish when the text has a Spanish letter or sign, or more of the common Spanish words than
// of the English ones; English otherwise, ties included.
Language guess_language(const QString& text);
// The locale whose voices are preferred: Spain's Spanish, US English.
QLocale preferred_locale(Language language);
// The voice to read with, as an index into voices, or none: the engine then keeps the
// language's default voice. Voices of the language first, of the preferred country and without
// variants ("Spanish (Spain)" before "Spanish (Spain)+klatt") where there are such, then the
// first whose name or identifier carries one of the language's marks.
std::optional<int> choose_voice(const QList<SpeechVoice>& voices, Language language);
// A little slower than the engine's rate, on its -1..1 scale.
double lowered_rate(double rate);
// The text as spoken: without the placeholders that stand for pictures.
QString speakable_text(const QString& text);
// The input level of a block of 16-bit samples, 0..100: a mean absolute value of 500 is full.
int level_of(const QByteArray& block);

} // namespace voice
