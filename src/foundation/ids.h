#pragma once

#include <QString>

// A new random UUID in canonical text form, without braces.
QString new_widget_id();
// Ids that end up in file names: letters, digits, "-" and "_" only, not empty.
bool is_safe_file_id(const QString& id);
// An id as a part of a file name: a safe id as it is; any other has every byte of its UTF-8
// form outside the safe set written as "%" and two hex digits, so that it names a file of its
// own in the same folder and never one of a safe id.
QString file_safe_id(const QString& id);
