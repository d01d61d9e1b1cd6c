#pragma once

#include "core/eventloop/event_loop.h"
#include "core/eventloop/opaque_id.h"
#include "core/log/kdebug.h"
#include "vm/models/model_index_map.h"
#include "vm/models/native_model.h"
#include "vm/models/native_model_holder.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

// A typed row provider for a "Model.$Native" object: native code keeps its
// rows here as values of Row, changes them at once, and the changes reach
// the model's observers in one step from a closure posted to the main loop
// (or at once through publish). Each row gets an id on insertion; fill
// writes a row into a delegate instance made for it, at creation and after
// each update.
template <class Row>
class NativeModelData {
public:
    using Fill = std::function<void(const Row& row, Object* instance)>;

    // Installs the provider in the model's attached record; the model's
    // context keeps it alive, and the observers already queued there are
    // registered with it. Without a model (or with a dying one) the rows
    // are kept but nobody sees them.
    NativeModelData(NativeModel* model, Fill fill) : d(std::make_shared<Private>(std::move(fill)))
    {
        NativeModel::Attached* record = NativeModel::attachedInterface(model);
        if (!record)
            return;
        d->model = model;
        new NativeModelHolder<Private>(model->context(), d);
        record->install(d.get());
    }

    int32_t size() const { return int32_t(d->rows.size()); }
    const Row& at(int32_t index) const { return d->rows[size_t(index)].value; }
    OpaqueId idAt(int32_t index) const { return d->rows[size_t(index)].id; }

    // Out-of-range indices and counts are clamped to the rows; an index
    // past the end appends.
    void insert(int32_t index, Row row)
    {
        index = std::clamp(index, 0, size());
        d->rows.insert(d->rows.begin() + index, Entry{OpaqueId::generate(), std::move(row)});
        d->pending.insertRows(index, 1);
        d->markChanged();
    }
    void append(Row row) { insert(size(), std::move(row)); }
    void remove(int32_t index, int32_t count = 1)
    {
        if (index < 0 || index >= size() || count <= 0)
            return;
        count = std::min(count, size() - index);
        for (int32_t i = index; i < index + count; ++i)
            d->forget(d->rows[size_t(i)].id);
        d->rows.erase(d->rows.begin() + index, d->rows.begin() + index + count);
        d->pending.removeRows(index, count);
        d->markChanged();
    }
    // Replaces a row's value and refills its live instances now.
    void update(int32_t index, Row row)
    {
        if (index < 0 || index >= size())
            return;
        Entry& entry = d->rows[size_t(index)];
        entry.value = std::move(row);
        auto live = d->instances.find(entry.id.value());
        if (live != d->instances.end() && d->fill) {
            for (Object* instance : live->second)
                d->fill(entry.value, instance);
        }
    }
    // The selected row (-1: none), published with the next change.
    void setSelected(int32_t index)
    {
        d->selected = index >= 0 && index < size() ? d->rows[size_t(index)].id : OpaqueId();
        d->selectionChanged = true;
        d->markChanged();
    }
    // What the script methods select and clearSelected ask for; by default
    // the selection follows them.
    void onSelect(std::function<void(OpaqueId)> handler) { d->selectHandler = std::move(handler); }

    // Publishes the pending changes now (a posted closure does the same later).
    void publish() { d->publish(); }
    const ModelIndexMap& pending() const { return d->pending; }

private:
    // The live delegate instances are kept beside the rows, by id, so that
    // moving rows moves only ids and values.
    struct Entry {
        OpaqueId id;
        Row value;
    };

    class Private final : public NativeModel::Interface, public std::enable_shared_from_this<Private> {
    public:
        explicit Private(Fill f) : fill(std::move(f)) { }

        void addNotifier(SystemModel::Notifier* notifier) override { observers.push_back(notifier); }
        void removeNotifier(SystemModel::Notifier* notifier) override
        {
            auto found = std::find(observers.begin(), observers.end(), notifier);
            if (found != observers.end())
                observers.erase(found);
        }
        int32_t count() const override { return published; }
        int32_t selectedIndex() const override { return publishedSelection; }
        OpaqueId idForIndex(int32_t index) const override
        {
            if (index < 0 || index >= published)
                return OpaqueId();
            const int32_t now = pending.map(index);
            return now < 0 || now >= int32_t(rows.size()) ? OpaqueId() : rows[size_t(now)].id;
        }
        Object* rowObject(OpaqueId id) override
        {
            if (!find(id))
                return nullptr;
            auto found = infos.find(id.value());
            if (found != infos.end())
                return found->second;
            NativeModel::Info* info = NativeModel::Info::create();
            if (!info)
                return nullptr;
            info->setId(id);
            info->setSelected(id == selected);
            infos.emplace(id.value(), info);
            return info;
        }
        void modelCreated(OpaqueId id, Object* instance) override
        {
            Entry* entry = find(id);
            if (!entry || !instance || !instance->context())
                return;
            if (fill)
                fill(entry->value, instance);
            instances[id.value()].push_back(instance);
            new InstanceCleanup(instance->context(), this->weak_from_this(), id, instance);
        }
        void select(OpaqueId id) override
        {
            if (selectHandler) {
                selectHandler(id);
                return;
            }
            selected = find(id) ? id : OpaqueId();
            selectionChanged = true;
            markChanged();
        }
        void clearSelected() override { select(OpaqueId()); }

        Entry* find(OpaqueId id)
        {
            if (!id.value())
                return nullptr;
            for (Entry& entry : rows) {
                if (entry.id == id)
                    return &entry;
            }
            return nullptr;
        }
        void forget(OpaqueId id)
        {
            infos.erase(id.value());
            instances.erase(id.value());
        }

        void markChanged()
        {
            if (posted)
                return;
            posted = true;
            std::weak_ptr<Private> weak = this->weak_from_this();
            EventLoop* loop = EventLoop::mainLoop();
            if (!loop) {
                // Nothing would ever publish: say so, and leave it to publish().
                static bool said = false;
                if (!said) {
                    said = true;
                    KDebug() << "native model rows: no main loop to publish changes from; call publish()";
                }
                posted = false;
                return;
            }
            loop->post([weak] {
                if (auto self = weak.lock())
                    self->publish();
            });
        }

        void publish()
        {
            posted = false;
            const bool rowsChanged = !pending.isIdentity() || pending.hasPendingChange();
            ModelIndexMap changes = std::move(pending);
            pending = ModelIndexMap();
            published = int32_t(rows.size());
            int32_t nowSelected = -1;
            for (int32_t i = 0; i < published; ++i) {
                if (rows[size_t(i)].id == selected)
                    nowSelected = i;
            }
            const bool selectionMoved = selectionChanged || nowSelected != publishedSelection;
            publishedSelection = nowSelected;
            selectionChanged = false;
            for (auto& [value, info] : infos)
                info->setSelected(OpaqueId(value) == selected);
            if (model)
                model->setTotalCount(published);
            // An observer may detach while it is told: tell a copy.
            const std::vector<SystemModel::Notifier*> told = observers;
            for (SystemModel::Notifier* observer : told) {
                if (rowsChanged)
                    observer->modelRowsChanged(changes);
                if (selectionMoved)
                    observer->modelSelectionChanged();
            }
        }

        Fill fill;
        std::function<void(OpaqueId)> selectHandler;
        NativeModel* model = nullptr;
        std::vector<Entry> rows;
        std::vector<SystemModel::Notifier*> observers;
        std::unordered_map<uint64_t, NativeModel::Info*> infos;
        std::unordered_map<uint64_t, std::vector<Object*>> instances;
        ModelIndexMap pending;
        int32_t published = 0;
        int32_t publishedSelection = -1;
        OpaqueId selected;
        bool selectionChanged = false;
        bool posted = false;
    };

    // Held by a delegate instance's context: forgets the instance when it dies.
    class InstanceCleanup final : public Context::Cleanup {
    public:
        InstanceCleanup(Context* context, std::weak_ptr<Private> p, OpaqueId id, Object* instance)
            : Context::Cleanup(context), provider(std::move(p)), id(id), instance(instance)
        {
        }
        ~InstanceCleanup() override
        {
            auto p = provider.lock();
            auto live = p ? p->instances.find(id.value()) : decltype(p->instances.end())();
            if (!p || live == p->instances.end())
                return;
            auto found = std::find(live->second.begin(), live->second.end(), instance);
            if (found != live->second.end())
                live->second.erase(found);
        }
        std::weak_ptr<Private> provider;
        OpaqueId id;
        Object* instance;
    };

    std::shared_ptr<Private> d;
};
