#pragma once

#include <QString>

// The teleprompter's numbers and text files, free of windows.
namespace prompter {

constexpr int kMinSpeed = 1;
constexpr int kMaxSpeed = 100;
constexpr int kDefaultSpeed = 50;
constexpr int kMinFont = 20;
constexpr int kMaxFont = 60;
constexpr int kDefaultFont = 32;
constexpr int kDefaultOpacity = 85;
// Text files larger than this are not read.
constexpr qint64 kMaxTextFileBytes = 16 * 1024 * 1024;

// The step interval in milliseconds for a speed slider value.
int step_interval_ms(int speed);
// The word for a slider value: the speed the text really has, "FAST" at the short intervals.
QString speed_word(int speed);
// The background alpha for an opacity percentage (100 gives 254, 0 gives 0).
int background_alpha(int opacity_percent);
// Whether the text is a "#rrggbb" colour.
bool is_hex_color(const QString& text);
// The save path with ".txt" added unless it already ends so in any letter case.
QString with_txt_suffix(const QString& path);

// Reads a regular file of at most kMaxTextFileBytes as UTF-8. False with an error text else.
bool read_text_file(const QString& path, QString* text, QString* error);
// Writes the text as UTF-8 in one piece: the old file stays whole when writing fails.
bool write_text_file(const QString& path, const QString& text, QString* error);

} // namespace prompter
