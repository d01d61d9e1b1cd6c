/*
 * Serves a list of object pointers as a model: create() hands out the stored pointer itself, while
 * insert() and remove() change the list before they tell the observers, so count() is already the
 * new one during a notification.
 */
#pragma once

#include "vm/models/model_index_map.h"
#include "vm/models/system_model.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <functional>
#include <vector>

// A model over a list of objects (null allowed), telling its observers what
// the test changes.
class TestRows : public SystemModel {
public:
    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta =
            MetaObject::createNative(SystemModel::staticMetaObject(), KString::fromLiteral("TestRows"));
        return meta;
    }
    int32_t count() const override { return int32_t(rows.size()); }
    int32_t selectedIndex() const override { return -1; }
    Object* create(int32_t index, const RowInit& init) const override
    {
        if (index < 0 || index >= count())
            return nullptr;
        ++created;
        Object* row = rows[size_t(index)];
        // A null row is still counted and still reaches onCreate; only init is skipped.
        if (row && init)
            init(row);
        if (onCreate)
            onCreate(index);
        return row;
    }
    void addNotifier(Notifier* n) override { notifiers.push_back(n); }
    void removeNotifier(Notifier* n) override
    {
        notifiers.erase(std::remove(notifiers.begin(), notifiers.end(), n), notifiers.end());
    }
    void insert(int32_t index, Object* row)
    {
        // The index may equal count(), which appends.
        rows.insert(rows.begin() + index, row);
        // The loop walks a copy, so an observer can add or remove notifiers from its callback
        // without invalidating the iteration.
        for (Notifier* n : std::vector<Notifier*>(notifiers))
            n->modelRowsChanged(ModelIndexMap(index, 0, 1));
    }
    void remove(int32_t index)
    {
        rows.erase(rows.begin() + index);
        for (Notifier* n : std::vector<Notifier*>(notifiers))
            n->modelRowsChanged(ModelIndexMap(index, 1, 0));
    }

    std::vector<Object*> rows;
    std::vector<Notifier*> notifiers;
    mutable int created = 0;
    std::function<void(int32_t)> onCreate;
};
