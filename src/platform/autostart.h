#pragma once

#include <QString>

// The desktop's autostart entry (XDG autostart) that starts this profile at login.
class Autostart {
public:
    // dir: the autostart folder; empty for the user's ($XDG_CONFIG_HOME/autostart).
    // organization: the profile's settings organisation ("Quorvel" or "Quorvel_" + profile).
    Autostart(const QString& organization, const QString& dir = {});

    QString entry_path() const { return path_; }
    bool is_enabled() const;
    // Writes or removes the entry; false (and a console line) when that failed.
    bool set_enabled(bool on);

    // The Exec value that starts program with the profile, quoted for a desktop entry.
    static QString exec_line(const QString& program, const QString& profile);
    // The command that starts this program: plain "quorvel" when that is what PATH finds.
    static QString program_command();

private:
    QString path_;
    QString profile_;
};
