#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

// A widget or template record: member order is the order of writing.
using Record = nlohmann::ordered_json;

namespace rec {

inline std::string s(const QString& text) {
    return text.toStdString();
}
inline QString q(const std::string& text) {
    return QString::fromStdString(text);
}

bool has(const Record& r, const char* key);
// Typed reads with defaults; a member of another type counts as missing.
QString str(const Record& r, const char* key, const QString& fallback = {});
bool boolean(const Record& r, const char* key, bool fallback);
int integer(const Record& r, const char* key, int fallback);
double number(const Record& r, const char* key, double fallback);
bool is_number(const Record& r, const char* key);
QStringList string_list(const Record& r, const char* key);
Record from_list(const QStringList& list);

// The record's "id", else its "widget_id", else empty.
QString id_of(const Record& r);
// Whether "id" or "widget_id" equals the id.
bool matches_id_or_alias(const Record& r, const QString& id);

// Pretty-printed with an indent of two, non-ASCII unescaped, no final line break.
std::string dump(const Record& r, int indent = 2);
// Parses UTF-8 JSON; on failure returns false and sets the error text.
bool parse(const QByteArray& bytes, Record& out, QString* error = nullptr);

} // namespace rec
