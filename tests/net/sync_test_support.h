/*
 * Answers the requests of the code under test from a local HTTP server that picks a reply by the
 * "action" field of the posted form. A test builds items with share_item(), wraps them with
 * poll_answer() and queues them with add_poll() in the order the polls should see them. Afterwards
 * requests_of() sifts the recorded requests by action, to show what was really sent.
 */
#pragma once

#include "net/sync_manager.h"
#include "scripted_http_server.h"

#include <QHash>
#include <QList>
#include <QUrlQuery>

// A sync service whose answers a test sets: polls take their answers from a queue (an empty
// list of items once it runs out), other actions answer from a table.
struct SyncScript {
    QList<ScriptedHttpServer::Reply> polls;
    QHash<QString, QList<ScriptedHttpServer::Reply>> answers;
    // The handler captures this and reads polls and answers, so they are declared first and
    // outlive the server, and the object must not be moved while it is in use.
    ScriptedHttpServer server{[this](const ScriptedHttpServer::Request& r) {
        const QString action = field(r, "action");
        if (action == QLatin1String("check_all_updates"))
            return polls.isEmpty()
                       ? ScriptedHttpServer::Reply{200, R"({"success":true,"items":[]})"}
                       : polls.takeFirst();
        QList<ScriptedHttpServer::Reply>& queue = answers[action];
        // The last reply is not used up. With two replies queued, the first request gets the first
        // and all later ones the second.
        if (queue.size() > 1)
            return queue.takeFirst();
        return queue.isEmpty() ? ScriptedHttpServer::Reply{200, R"({"success":true})"}
                               : queue.first();
    }};

    static QString field(const ScriptedHttpServer::Request& r, const char* key) {
        return QUrlQuery(QString::fromUtf8(r.body))
            .queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    }
    QList<ScriptedHttpServer::Request> requests_of(const QString& action) const {
        QList<ScriptedHttpServer::Request> out;
        for (const auto& r : server.requests)
            if (field(r, "action") == action)
                out << r;
        return out;
    }
    void add_poll(const Record& answer) {
        polls << ScriptedHttpServer::Reply{200, QByteArray::fromStdString(answer.dump())};
    }
};

// "widget_data" is a JSON document dumped to a string, not a nested object, and repeats the title
// and content of the item.
inline Record share_item(qint64 id, const char* status, const char* updated = "t1",
                         const char* content = "<p>hi</p>") {
    return Record{
        {"id", id},
        {"status", status},
        {"sender_id", 5},
        {"receiver_id", 7},
        {"sender_name", "Sam"},
        {"receiver_name", "Rita"},
        {"widget_type", "postit"},
        {"title", "Note"},
        {"content", content},
        {"widget_data", Record{{"type", "postit"}, {"title", "Note"}, {"content", content}}.dump()},
        {"permission", "edit"},
        {"created_at", "2026-12-21 10:00:00"},
        {"updated_at", updated}};
}

inline Record poll_answer(const Record& items, const char* server_time = "s1") {
    return Record{{"success", true}, {"server_time", server_time}, {"items", items}};
}
// A braced list of items is always a list, one item included.
inline Record poll_answer(std::initializer_list<Record> items, const char* server_time = "s1") {
    Record list = Record::array();
    for (const Record& item : items)
        list.push_back(item);
    return poll_answer(list, server_time);
}
