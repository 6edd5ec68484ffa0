/*
 * Reads JSON members by type with a fallback instead of an exception, and converts records to and
 * from text. The typed reads all start with has, which also turns away records that are not
 * objects.
 */
#include "foundation/record.h"

namespace rec {

bool has(const Record& r, const char* key) {
    return r.is_object() && r.contains(key);
}

QString str(const Record& r, const char* key, const QString& fallback) {
    if (!has(r, key) || !r[key].is_string())
        return fallback;
    return q(r[key].get_ref<const std::string&>());
}

bool boolean(const Record& r, const char* key, bool fallback) {
    if (!has(r, key) || !r[key].is_boolean())
        return fallback;
    return r[key].get<bool>();
}

// Fractions are cut toward zero, so 12.9 gives 12. The number must fit an int, since the cast is
// undefined outside that range.
int integer(const Record& r, const char* key, int fallback) {
    if (!has(r, key) || !r[key].is_number())
        return fallback;
    return static_cast<int>(r[key].get<double>());
}

double number(const Record& r, const char* key, double fallback) {
    if (!has(r, key) || !r[key].is_number())
        return fallback;
    return r[key].get<double>();
}

bool is_number(const Record& r, const char* key) {
    return has(r, key) && r[key].is_number();
}

// Items that are not strings are skipped: ["a", 1, "b"] gives "a" and "b".
QStringList string_list(const Record& r, const char* key) {
    QStringList out;
    if (!has(r, key) || !r[key].is_array())
        return out;
    for (const auto& item : r[key])
        if (item.is_string())
            out << q(item.get<std::string>());
    return out;
}

Record from_list(const QStringList& list) {
    Record out = Record::array();
    for (const QString& item : list)
        out.push_back(s(item));
    return out;
}

// An "id" that is empty or not a string also falls through to "widget_id".
QString id_of(const Record& r) {
    QString id = str(r, "id");
    return id.isEmpty() ? str(r, "widget_id") : id;
}

// A missing member reads as empty, so an empty id matches a record that lacks either one.
bool matches_id_or_alias(const Record& r, const QString& id) {
    return str(r, "id") == id || str(r, "widget_id") == id;
}

// The replace handler puts U+FFFD in place of invalid UTF-8, where the default would throw.
std::string dump(const Record& r, int indent) {
    return r.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool parse(const QByteArray& bytes, Record& out, QString* error) {
    try {
        // When parsing throws, the assignment has not happened, so out keeps its earlier value.
        out = Record::parse(bytes.constBegin(), bytes.constEnd());
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace rec
