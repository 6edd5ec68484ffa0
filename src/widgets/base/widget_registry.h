/*
 * Keeps live windows findable by id and listable in insertion order. The order list and the hash
 * hold the same ids, so both must change together. Windows are held by QPointer, not owned: a
 * destroyed one turns null and is skipped by the listings and size(), though its id stays until
 * remove().
 */
#pragma once

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

// Insertion-ordered map from widget id to live widget window. Windows that died without
// being unregistered read as absent.
class WidgetRegistry {
public:
    void insert(const QString& id, QWidget* widget) {
        // Inserting a known id swaps the window but keeps its place in the order, so no id is
        // listed twice.
        if (!map_.contains(id))
            order_.append(id);
        map_.insert(id, widget);
    }
    void remove(const QString& id) {
        if (map_.remove(id))
            order_.removeOne(id);
    }
    bool contains(const QString& id) const { return value(id) != nullptr; }
    QWidget* value(const QString& id) const { return map_.value(id).data(); }
    // Ids of live windows, in insertion order.
    QStringList ids() const {
        QStringList out;
        for (const QString& id : order_)
            if (map_.value(id))
                out << id;
        return out;
    }
    QList<QWidget*> windows() const {
        QList<QWidget*> out;
        for (const QString& id : order_)
            if (QWidget* w = map_.value(id).data())
                out << w;
        return out;
    }
    int size() const { return static_cast<int>(ids().size()); }
    QString id_of(const QWidget* widget) const {
        for (const QString& id : order_)
            if (map_.value(id).data() == widget)
                return id;
        return {};
    }

private:
    QStringList order_;
    QHash<QString, QPointer<QWidget>> map_;
};
