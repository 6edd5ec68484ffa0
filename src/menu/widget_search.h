#pragma once

#include "foundation/record.h"

#include <QString>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// One widget found by a search: where it lives and the text its row shows.
struct SearchHit {
    QString template_id;
    QString widget_id; // the record's "id", else its "widget_id"
    QString text;
    bool has_preview = false;
};

// Finds widget records by text across every template, without windows. Keeps the searchable
// text of each record between searches, so that typing does not clean every note again.
class WidgetSearch {
public:
    // Every record whose title or searchable text holds text (case-insensitive), in store
    // order. Empty text finds nothing. unchanged: the caller knows that no record has changed
    // or moved since the last search, so cached texts are taken without comparing records.
    std::vector<SearchHit> search(const Record& templates, const QString& text,
                                  bool unchanged = false);

    // The text a person sees in a note's rich text: head and style sheet left out, tags as
    // spaces, entities decoded, white space collapsed and trimmed.
    static QString visible_text(const std::string& html);
    // Symbol and label of a record type in a result row.
    static QString symbol_for(const QString& type);
    static QString label_for(const QString& type);

    // Cleans records ahead of the first search, from the from-th record in store order, until
    // budget_ms has gone by; the place to go on from, or nothing when every record is cleaned.
    std::optional<size_t> warm_up(const Record& templates, size_t from, int budget_ms);

    // Records cleaned so far (those still cached).
    size_t cached_records() const { return cache_.size(); }

private:
    struct Entry {
        std::string type;
        std::string title_raw;
        QString title_lower;
        Record content_raw; // the note's "content" or the list's "items" as last cleaned
        QString content;    // as shown in previews
        QString content_lower;
        QString title_shown;
        bool seen = false;
    };
    Entry& entry_for(const Record& record, bool unchanged);
    // A record of the last search's results, with what its row needs.
    struct Candidate {
        QString template_id;
        QString template_name;
        const Record* record;
        Entry* entry;
    };
    std::optional<SearchHit> match(const Candidate& c, const QString& query,
                                   const QString& text) const;

    // By the record's place in memory; every field used is compared before an entry is
    // trusted, so a record moved or replaced is cleaned again.
    std::unordered_map<const Record*, Entry> cache_;
    QString last_query_; // lower-cased
    std::vector<Candidate> candidates_;
};
