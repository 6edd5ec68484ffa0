#include "app/app_fonts.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>

QString colour_emoji_family() {
#ifdef Q_OS_WIN
    return QStringLiteral("Segoe UI Emoji");
#else
    return QStringLiteral("Noto Color Emoji");
#endif
}

void use_colour_emoji_font() {
    const QString emoji = colour_emoji_family();
    QFont font = QApplication::font();
    // The family the text really comes from: a generic alias ("Sans Serif") in a family list
    // is skipped over, which would leave the emoji font drawing digits and spaces.
    const QString text_family = QFontInfo(font).family();
    if (text_family.compare(emoji, Qt::CaseInsensitive) == 0)
        return;
    font.setFamilies({text_family, emoji});
    QApplication::setFont(font);
    // A family that a style sheet names but the system lacks resolves through its substitutes:
    // the text font first (the emoji font holds digits too), then the emoji font.
    for (const char* name : {"Segoe UI", "Calibri", "system-ui", "Arial", "sans-serif"}) {
        const QString family = QString::fromLatin1(name);
        QStringList substitutes = QFont::substitutes(family);
        if (substitutes.contains(emoji, Qt::CaseInsensitive))
            continue;
        if (substitutes.isEmpty())
            substitutes << text_family;
        substitutes << emoji;
        QFont::removeSubstitutions(family);
        QFont::insertSubstitutions(family, substitutes);
    }
}
