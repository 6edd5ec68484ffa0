#pragma once

#include <QString>

// Names the colour emoji font after the text font in the application's font families, and in
// the families the style sheets name ("Segoe UI", "Calibri", system-ui), so that emoji in menus
// and labels come in colour at the text's size rather than from a text font's black glyphs.
void use_colour_emoji_font();

// The colour emoji font of this platform.
QString colour_emoji_family();
