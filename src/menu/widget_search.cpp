/*
 * Finds the widget records whose title or readable content contains a text, ignoring case, and
 * builds the lines shown for each hit. A search walks the templates and asks entry_for for each
 * record's prepared lower-case texts, which are cached by the record's address, then lets match
 * decide. The records that matched are remembered, so a longer query over unchanged records tests
 * those alone. warm_up fills the same cache beforehand in short slices of time. Cache keys and
 * candidates are plain pointers into the templates, so "unchanged" may be passed as true only if
 * no record was altered, moved or removed since the last search.
 */
#include "menu/widget_search.h"

#include "foundation/console.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Only s is folded, and only its ASCII letters, so word must be given in lower case: "</HEAD"
// matches "</head", but not the other way round. A word running past the end of s does not match.
bool starts_with_nocase(const std::string& s, size_t at, const char* word) {
    const size_t n = std::strlen(word);
    if (at + n > s.size())
        return false;
    for (size_t k = 0; k < n; ++k) {
        char c = s[at + k];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != word[k])
            return false;
    }
    return true;
}

// Looks only at positions holding "<", so word must begin with that character.
size_t find_nocase(const std::string& s, size_t from, const char* word) {
    for (size_t at = s.find('<', from); at != std::string::npos; at = s.find('<', at + 1))
        if (starts_with_nocase(s, at, word))
            return at;
    return std::string::npos;
}

// Zero, surrogates and values above 0x10FFFF cannot stand in the text as characters and become
// U+FFFD. As an example of the three-byte case, U+2026 is written as E2 80 A6.
void append_utf8(std::string& out, char32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The character an entity at s[at] ('&') stands for, and its length; 0 when it is no entity.
size_t decode_entity(const std::string& s, size_t at, char32_t* cp) {
    const size_t end = s.find(';', at + 1);
    // At most 11 characters may stand between "&" and ";", so an ampersand in running text is not
    // paired with a semicolon far behind it. "&;" is no entity either.
    if (end == std::string::npos || end - at > 12 || end == at + 1)
        return 0;
    const std::string name = s.substr(at + 1, end - at - 1);
    if (name[0] == '#') {
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        const std::string digits = name.substr(hex ? 2 : 1);
        if (digits.empty())
            return 0;
        char32_t value = 0;
        for (char c : digits) {
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return 0;
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
            // Capping after each digit also prevents overflow: from 0x110000 the next step gives
            // at most 0x110000F, which fits in 32 bits and is capped again.
            if (value > 0x10FFFF)
                value = 0x110000; // stays out of range, replaced on output
        }
        *cp = value;
        return end - at + 1;
    }
    // Names are compared with their case. A name not listed here returns 0, and the caller then
    // keeps the text as written.
    static const std::pair<const char*, char32_t> named[] = {
        {"nbsp", U' '},     {"amp", U'&'},         {"lt", U'<'},         {"gt", U'>'},
        {"quot", U'"'},     {"apos", U'\''},       {"#39", U'\''},       {"copy", U'\u00A9'},
        {"reg", U'\u00AE'}, {"hellip", U'\u2026'}, {"mdash", U'\u2014'}, {"ndash", U'\u2013'},
    };
    for (const auto& [n, c] : named)
        if (name == n) {
            *cp = c;
            return end - at + 1;
        }
    return 0;
}

// len is set only when the result is true; it is the number of bytes to step over, 1 or 2.
bool is_space(const std::string& s, size_t at, size_t* len) {
    const unsigned char c = static_cast<unsigned char>(s[at]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        *len = 1;
        return true;
    }
    // A no-break space written as a character.
    if (c == 0xC2 && at + 1 < s.size() && static_cast<unsigned char>(s[at + 1]) == 0xA0) {
        *len = 2;
        return true;
    }
    return false;
}

// A string is taken as it is, since dump() would put quotes around it; other values are searched
// in their JSON form, the number 42 as "42".
QString text_form(const Record& item) {
    if (item.is_string())
        return rec::q(item.get<std::string>());
    return rec::q(item.dump());
}

} // namespace

// Tags, comments and hidden blocks count as white space, so that neighbouring paragraphs do not
// run together: "<p>one</p><p>two &amp; three</p>" becomes "one two & three". Each branch of the
// loop moves i forward, which is what ends it on malformed input.
QString WidgetSearch::visible_text(const std::string& html) {
    std::string out;
    out.reserve(std::min<size_t>(html.size(), 4096));
    // A space is merely noted here and written when more text follows. Runs thus shrink to one
    // space, and none appears at the start or the end.
    bool pending_space = false;
    auto space = [&] { pending_space = !out.empty(); };
    auto put = [&](const char* bytes, size_t n) {
        if (pending_space) {
            out += ' ';
            pending_space = false;
        }
        out.append(bytes, n);
    };
    size_t i = 0;
    const size_t n = html.size();
    while (i < n) {
        const char c = html[i];
        size_t len = 0;
        if (c == '<') {
            if (html.compare(i, 4, "<!--") == 0) {
                // The search starts behind the opening mark. A comment that is not closed hides
                // the rest of the text.
                const size_t end = html.find("-->", i + 4);
                i = end == std::string::npos ? n : end + 3;
                space();
                continue;
            }
            // What is not shown: the head with its style sheet, and style or script blocks.
            const char* hidden = nullptr;
            // The character after "<head" is checked so that "<header>" is treated as an ordinary
            // tag and its text stays searchable.
            if (starts_with_nocase(html, i, "<head") &&
                (i + 5 >= n || html[i + 5] == '>' || html[i + 5] == ' ' || html[i + 5] == '\n'))
                hidden = "</head";
            else if (starts_with_nocase(html, i, "<style"))
                hidden = "</style";
            else if (starts_with_nocase(html, i, "<script"))
                hidden = "</script";
            if (hidden) {
                // Tags inside the block are passed over, since only the matching closing tag ends
                // it. Without one, nothing more of the text is visible.
                const size_t close = find_nocase(html, i + 1, hidden);
                const size_t end =
                    close == std::string::npos ? std::string::npos : html.find('>', close);
                i = end == std::string::npos ? n : end + 1;
                space();
                continue;
            }
            const size_t end = html.find('>', i + 1);
            if (end == std::string::npos) {
                put("<", 1); // a lone "<" is text
                ++i;
                continue;
            }
            i = end + 1;
            space();
            continue;
        }
        if (c == '&') {
            char32_t cp = 0;
            if (const size_t used = decode_entity(html, i, &cp)) {
                i += used;
                if (cp == U' ' || cp == U'\u00A0') {
                    space();
                } else {
                    // A decoded character goes straight to the output and is not read again as
                    // markup: "&lt;b&gt;" gives the visible text "<b>", and "&amp;lt;" gives
                    // "&lt;".
                    std::string bytes;
                    append_utf8(bytes, cp);
                    put(bytes.data(), bytes.size());
                }
                continue;
            }
            put("&", 1);
            ++i;
            continue;
        }
        if (is_space(html, i, &len)) {
            i += len;
            space();
            continue;
        }
        // A run of plain text at once.
        size_t j = i + 1;
        // The run stops at an ASCII character or at the first byte of a no-break space, so no
        // multi-byte character is cut in two.
        while (j < n && html[j] != '<' && html[j] != '&' && !is_space(html, j, &len))
            ++j;
        put(html.data() + i, j - i);
        i = j;
    }
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

// Types not named here, an empty one included, get the post-it symbol. label_for groups the types
// in the same way; a new type needs a line in both, or its symbol and label will disagree.
QString WidgetSearch::symbol_for(const QString& type) {
    if (type == QLatin1String("todo"))
        return QStringLiteral("✅");
    if (type == QLatin1String("chat"))
        return QStringLiteral("🤖");
    if (type == QLatin1String("game") || type == QLatin1String("tictactoe") ||
        type == QLatin1String("memory"))
        return QStringLiteral("🎮");
    if (type == QLatin1String("reminder"))
        return QStringLiteral("⏰");
    return QStringLiteral("📝");
}

QString WidgetSearch::label_for(const QString& type) {
    if (type == QLatin1String("todo"))
        return QStringLiteral("(To-Do)");
    if (type == QLatin1String("chat"))
        return QStringLiteral("(Chat)");
    if (type == QLatin1String("game") || type == QLatin1String("tictactoe") ||
        type == QLatin1String("memory"))
        return QStringLiteral("(Game)");
    if (type == QLatin1String("reminder"))
        return QStringLiteral("(Reminder)");
    return QStringLiteral("(Post-it)");
}

// Returns the cached texts of a record, preparing what is absent or out of date. An address alone
// proves nothing, as another record may come to lie there, so the raw title, type and content are
// compared unless the caller vouches for them. The candidates keep pointers to the returned
// entries, so cache_ must not move its entries when it grows.
WidgetSearch::Entry& WidgetSearch::entry_for(const Record& record, bool unchanged) {
    static const std::string empty;
    static const Record none;
    // A field that is missing or not a string reads as the static empty string, which keeps the
    // returned reference valid.
    auto text_of = [&](const char* key) -> const std::string& {
        const auto it = record.find(key);
        return it != record.end() && it->is_string() ? it->get_ref<const std::string&>() : empty;
    };
    Entry& e = cache_[&record];
    e.seen = true;
    if (unchanged && !e.title_lower.isNull() && !e.content_lower.isNull())
        return e;
    const std::string& type = text_of("type");
    const std::string& title = text_of("title");
    if (e.title_lower.isNull() || e.title_raw != title) {
        e.title_raw = title;
        e.title_shown = rec::q(title);
        e.title_lower = e.title_shown.toLower();
        // A null string means "not prepared yet". An empty title must therefore be stored as empty
        // but not null, or it would be prepared again on each call.
        if (e.title_lower.isNull())
            e.title_lower = QStringLiteral("");
    }
    const bool note = type == "postit";
    const bool list = type == "todo";
    // Content is searched for post-its and to-do lists; a record of another type can be found by
    // its title alone.
    const char* field = note ? "content" : list ? "items" : nullptr;
    const auto raw = field ? record.find(field) : record.end();
    const Record& content_raw = raw != record.end() ? *raw : none;
    // The type is compared as well because it decides how the content is read, and because match
    // takes the symbol and label from the entry. Two types without searchable content would
    // otherwise look alike here.
    if (e.content_lower.isNull() || e.type != type || e.content_raw != content_raw) {
        e.type = type;
        e.content_raw = content_raw;
        if (note) {
            e.content = content_raw.is_string()
                            ? visible_text(content_raw.get_ref<const std::string&>())
                            : QString();
        } else if (list && content_raw.is_array()) {
            // The items become one line of text: [{"text": "Milk"}, "Eggs"] gives "Milk Eggs". An
            // object without "text" adds an empty part.
            QStringList parts;
            for (const auto& item : content_raw) {
                if (item.is_object()) {
                    const auto t = item.find("text");
                    parts << (t == item.end() ? QString() : text_form(*t));
                } else {
                    parts << text_form(item);
                }
            }
            e.content = parts.join(QLatin1Char(' '));
        } else {
            e.content.clear();
        }
        e.content_lower = e.content.toLower();
        if (e.content_lower.isNull())
            e.content_lower = QStringLiteral("");
    }
    return e;
}

// query must already be in lower case, since it is compared with the lower-case texts; text is the
// same query as typed. A hit in the title wins, and then the content is neither searched nor
// previewed.
std::optional<SearchHit> WidgetSearch::match(const Candidate& c, const QString& query,
                                             const QString& text) const {
    const Entry& e = *c.entry;
    const bool in_title = e.title_lower.contains(query);
    const qsizetype p = in_title ? -1 : e.content_lower.indexOf(query);
    if (!in_title && p < 0)
        return std::nullopt;
    const QString type = rec::q(e.type);
    SearchHit hit;
    hit.template_id = c.template_id;
    hit.widget_id = rec::id_of(*c.record);
    const QString title = e.title_shown.isEmpty() ? QStringLiteral("Untitled") : e.title_shown;
    hit.text = symbol_for(type) + QLatin1Char(' ') + title + QLatin1Char(' ') + label_for(type) +
               QStringLiteral("\n   📍 Template: ") + c.template_name;
    if (!in_title) {
        // The position found in the lower-cased text, taken to the text shown; lower-casing
        // can change lengths.
        const qsizetype len = e.content.size();
        // With equal lengths the position is used as it is. Otherwise the typed text is looked for
        // again in the shown content, and if that fails the old position is cut to the content's
        // length.
        qsizetype at = p;
        if (e.content_lower.size() != len) {
            at = e.content.indexOf(text, 0, Qt::CaseInsensitive);
            if (at < 0)
                at = std::min(p, len);
        }
        // The preview runs from 15 characters before the hit to 30 after it, within the content.
        // For a query of 4 characters found at 40 in a text of 100, that is 25 to 74; for a hit at
        // 5 it starts at 0.
        const qsizetype from = std::clamp<qsizetype>(at - 15, 0, len);
        const qsizetype to = std::clamp<qsizetype>(at + query.size() + 30, from, len);
        hit.text +=
            QStringLiteral("\n   ...") + e.content.mid(from, to - from) + QStringLiteral("...");
        hit.has_preview = true;
    }
    return hit;
}

// Hits come in the order of the templates and of the records within them. An empty text or
// templates that are not an object give no hits and forget the last query, so the next search is a
// full walk.
std::vector<SearchHit> WidgetSearch::search(const Record& templates, const QString& text,
                                            bool unchanged) {
    std::vector<SearchHit> hits;
    if (text.isEmpty() || !templates.is_object()) {
        last_query_.clear();
        return hits;
    }
    const QString query = text.toLower();
    // Typing on: with the records as they were, only what matched the shorter text can match.
    if (unchanged && !last_query_.isEmpty() && query.startsWith(last_query_)) {
        // What contains "note" also contains "not", so going from "not" to "note" can only drop
        // hits. A query that does not begin with the last one, such as after deleting a letter,
        // takes the full walk below.
        std::vector<Candidate> kept;
        for (const Candidate& c : candidates_)
            if (std::optional<SearchHit> hit = match(c, query, text)) {
                hits.push_back(std::move(*hit));
                kept.push_back(c);
            }
        candidates_ = std::move(kept);
        last_query_ = query;
        return hits;
    }
    candidates_.clear();
    for (const auto& [template_id, tmpl] : templates.items()) {
        if (!tmpl.is_object())
            continue;
        const auto widgets = tmpl.find("widgets");
        if (widgets == tmpl.end() || !widgets->is_array())
            continue;
        QString template_name = rec::str(tmpl, "name");
        if (template_name.isEmpty())
            template_name = rec::q(template_id);
        const QString tid = rec::q(template_id);
        for (const auto& record : *widgets) {
            // The try block encloses a single record, so one that cannot be read is logged and the
            // search goes on with the next.
            try {
                if (!record.is_object())
                    throw std::runtime_error("widget record is not an object: " + record.dump());
                const Candidate c{tid, template_name, &record, &entry_for(record, unchanged)};
                if (std::optional<SearchHit> hit = match(c, query, text)) {
                    hits.push_back(std::move(*hit));
                    candidates_.push_back(c);
                }
            } catch (const std::exception& ex) {
                console(QStringLiteral("❌ Error procesando widget data: ") +
                        QString::fromUtf8(ex.what()));
            }
        }
    }
    last_query_ = query;
    // Records no longer in the store leave the cache.
    for (auto it = cache_.begin(); it != cache_.end();) {
        // entry_for has marked the entries this walk used. Unmarked ones go, and the marks of the
        // others are cleared for the next walk. The new candidates point to marked entries, so
        // none of them is left dangling.
        if (!it->second.seen) {
            it = cache_.erase(it);
        } else {
            it->second.seen = false;
            ++it;
        }
    }
    return hits;
}

// Prepares entries from the given record on and returns the number to pass as "from" next time, or
// nothing once the end is reached. The number counts records across the templates: if time runs
// out after record 119, the result is 120 and the next call begins there.
std::optional<size_t> WidgetSearch::warm_up(const Record& templates, size_t from, int budget_ms) {
    if (!templates.is_object())
        return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    size_t index = 0;
    for (const auto& [template_id, tmpl] : templates.items()) {
        if (!tmpl.is_object())
            continue;
        const auto widgets = tmpl.find("widgets");
        if (widgets == tmpl.end() || !widgets->is_array())
            continue;
        for (const Record& record : *widgets) {
            // The count goes up before a record is skipped, and records that are not objects are
            // counted too, so the numbers mean the same in the next call.
            if (index++ < from || !record.is_object())
                continue;
            try {
                // Passing false makes entry_for compare the raw data, so a record edited between
                // two slices is prepared afresh.
                entry_for(record, false);
            } catch (const std::exception&) {
                // The search itself reports a record it cannot read.
            }
            // The clock is read after the work, so even a budget of zero prepares one record per
            // call and the caller gets to the end.
            if (clock.elapsed() >= budget_ms)
                return index;
        }
    }
    return std::nullopt;
}
