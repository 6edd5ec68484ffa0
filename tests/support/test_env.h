#pragma once

#include "foundation/record.h"

#include <QString>
#include <QTemporaryDir>

// Points every settings store and data folder of the process at a fresh temporary folder.
// Call once per test executable, before anything reads settings.
class TestEnvironment {
public:
    TestEnvironment();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const;

private:
    QTemporaryDir dir_;
};

QByteArray read_file(const QString& path);
Record read_json_file(const QString& path);
void write_file(const QString& path, const QByteArray& bytes);
