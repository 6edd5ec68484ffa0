/*
 * Turns start at login on and off by writing or removing one desktop entry file. The constructor
 * derives the file's path from the profile, and the other methods work on that path, so the file's
 * existence is the only record of the setting. Writing combines the command for this program with
 * the profile, quoted for an Exec key.
 */
#include "platform/autostart.h"

#include "foundation/console.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QString profile_prefix = QStringLiteral("Quorvel_");

// One argument of an Exec key: quoted when it holds a reserved character.
QString quoted_argument(const QString& arg) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument counts as not plain, because without quotes it would vanish from the
    // command line.
    bool plain = !arg.isEmpty();
    for (QChar c : arg)
        plain = plain && !reserved.contains(c);
    if (plain)
        return arg;
    QString out = QStringLiteral("\"");
    for (QChar c : arg) {
        // These four characters keep a special meaning inside double quotes, so each gets a
        // backslash in front.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

} // namespace

// "Quorvel" gives no profile and "quorvel.desktop"; "Quorvel_work" gives the profile "work" and
// "quorvel-work.desktop". A name such as "my work" is replaced by the first 16 hex digits of its
// SHA-256, which come out the same on each run, so the entry is found again.
Autostart::Autostart(const QString& organization, const QString& dir) {
    if (organization.startsWith(profile_prefix))
        profile_ = organization.mid(profile_prefix.size());
    QString folder = dir;
    if (folder.isEmpty())
        folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                     .filePath(QStringLiteral("autostart"));
    QString name = QStringLiteral("quorvel");
    if (!profile_.isEmpty()) {
        // The profile is free text; only a plain name goes into a file name as it is.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
        name += QLatin1Char('-') +
                (plain.match(profile_).hasMatch()
                     ? profile_
                     : QString::fromLatin1(
                           QCryptographicHash::hash(profile_.toUtf8(), QCryptographicHash::Sha256)
                               .toHex()
                               .left(16)));
    }
    path_ = QDir(folder).filePath(name + QStringLiteral(".desktop"));
}

bool Autostart::is_enabled() const {
    return QFileInfo::exists(path_);
}

// Two layers of escaping, and their order matters: the argument quoting adds backslashes that the
// second layer must double as well. The profile a$b becomes "a\$b" in quotes and then "a\\$b"; 50%
// becomes 50%%, since a single percent sign would start a field code.
QString Autostart::exec_line(const QString& program, const QString& profile) {
    QString line = quoted_argument(program);
    if (!profile.isEmpty())
        line += QStringLiteral(" --profile ") + quoted_argument(profile);
    // Then the desktop entry's own escapes: backslashes double, a percent sign doubles.
    line.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    line.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return line;
}

// The bare name is used only if PATH leads to this very executable. Both sides are compared as
// canonical paths, so a symbolic link in a PATH folder counts as the same program, while another
// installed copy doesn't; then the full path is returned.
QString Autostart::program_command() {
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    const QString on_path = QStandardPaths::findExecutable(QStringLiteral("quorvel"));
    if (!on_path.isEmpty() && QFileInfo(on_path).canonicalFilePath() == self)
        return QStringLiteral("quorvel");
    return self;
}

// Switching off an entry that doesn't exist counts as success.
bool Autostart::set_enabled(bool on) {
    if (!on) {
        if (QFileInfo::exists(path_) && !QFile::remove(path_)) {
            console(QStringLiteral("❌ No se pudo quitar el inicio automático: ") + path_);
            return false;
        }
        return true;
    }
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
    // leaves an existing entry untouched. An earlier write error also makes commit() return false,
    // which is why write() isn't checked.
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        console(QStringLiteral("❌ No se pudo escribir el inicio automático: ") + path_);
        return false;
    }
    // A line break in the profile would end the Name line and start another key, so breaks are
    // removed; backslashes are doubled because the entry format reads them as escapes.
    const QString name = profile_.isEmpty()
                             ? QStringLiteral("Quorvel")
                             : QStringLiteral("Quorvel (") +
                                   QString(profile_).remove('\n').remove('\r').replace(
                                       QLatin1Char('\\'), QStringLiteral("\\\\")) +
                                   QLatin1Char(')');
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=") +
                         name +
                         QStringLiteral("\n"
                                        "Comment=Starts Quorvel at login\n"
                                        "Exec=") +
                         exec_line(program_command(), profile_) +
                         QStringLiteral("\n"
                                        "Icon=quorvel\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n");
    file.write(text.toUtf8());
    if (!file.commit()) {
        console(QStringLiteral("❌ No se pudo escribir el inicio automático: ") + path_);
        return false;
    }
    return true;
}
