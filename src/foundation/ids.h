#pragma once

#include <QString>

// A new random UUID in canonical text form, without braces.
QString new_widget_id();
// Ids that end up in file names: letters, digits, "-" and "_" only, not empty.
bool is_safe_file_id(const QString& id);
