/*
 * Redirects Qt's settings and the XDG folders into one temporary directory, and offers small
 * helpers for reading and writing files.
 */
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

// These settings are process-wide and are not undone on destruction, while the folder goes with
// dir_, so the object must outlive the code that uses them.
TestEnvironment::TestEnvironment() {
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.filePath("settings"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.filePath("settings"));
    qputenv("XDG_DATA_HOME", dir_.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
}

QString TestEnvironment::file(const QString& name) const {
    return dir_.filePath(name);
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

Record read_json_file(const QString& path) {
    Record r;
    // Returns a fresh record, not whatever a failed parse left in r.
    if (!rec::parse(read_file(path), r))
        return Record();
    return r;
}

void write_file(const QString& path, const QByteArray& bytes) {
    // QFile does not create missing parent folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}
