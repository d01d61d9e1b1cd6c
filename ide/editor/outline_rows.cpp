/*
 * Holds the outline's rows and passes their changes to a script model in batches. Edits and
 * selection changes alter the rows at once, record what moved and queue one flush as a pending
 * callback; the flush writes dirty rows, refreshes selected states, then tells the notifiers.
 * Until it runs, the model side still reports the count and selected index of the previous flush.
 * The public class forwards to a shared private part, which can outlive it. Lookups by id go
 * through a one-entry cache that a generation counter invalidates.
 */
#include "ide/editor/outline_rows.h"

#include "vm/models/native_model_holder.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

// The part the script model object keeps alive: the rows, what was last
// published and the row objects of each id. The owner pointer is cleared
// when the row model goes, so a flush still queued does nothing.
class KivoOutlineRowModel::Private final : public NativeModel::Interface, public std::enable_shared_from_this<Private> {
public:
    void addNotifier(SystemModel::Notifier* notifier) override { observers.push_back(notifier); }
    void removeNotifier(SystemModel::Notifier* notifier) override
    {
        auto found = std::find(observers.begin(), observers.end(), notifier);
        if (found != observers.end())
            observers.erase(found);
    }
    int32_t count() const override { return publishedCount; }
    int32_t selectedIndex() const override { return publishedCurrent; }
    // Checked against both counts, as rows may go before a flush publishes it: with 3 published
    // and 2 left, index 2 gives a null id.
    OpaqueId idForIndex(int32_t index) const override
    {
        if (index < 0 || index >= publishedCount || index >= int32_t(rows.size()))
            return OpaqueId();
        return rows[size_t(index)].id;
    }
    Object* rowObject(OpaqueId id) override
    {
        if (indexOf(id) < 0)
            return nullptr;
        return infoFor(id);
    }
    void modelCreated(OpaqueId id, Object* instance) override
    {
        const int32_t index = indexOf(id);
        if (index < 0 || !instance || !instance->context())
            return;
        if (binder)
            binder(id, instance);
        // The binder may have run script that changed the rows.
        const int32_t now = indexOf(id);
        std::vector<Object*>& list = instances[id.value()];
        if (std::find(list.begin(), list.end(), instance) == list.end())
            list.push_back(instance);
        if (writer && now >= 0) {
            writer(rows[size_t(now)].node, instance);
            ++rowWrites;
        }
        // The set allows one cleanup per object, even when the same object is bound again under
        // another id.
        if (cleaned.insert(instance).second)
            new InstanceCleanup(instance->context(), weak_from_this(), instance);
    }
    void select(OpaqueId id) override
    {
        if (owner)
            selectIndex(indexOf(id), 0);
    }
    void clearSelected() override
    {
        if (owner)
            selectIndex(-1, 0);
    }

    // Made on first demand and kept until a flush finds the row gone, so repeated requests for an
    // id return the same object.
    NativeModel::Info* infoFor(OpaqueId id)
    {
        auto found = infos.find(id.value());
        if (found != infos.end())
            return found->second;
        NativeModel::Info* info = NativeModel::Info::create();
        if (!info)
            return nullptr;
        info->setId(id);
        const int32_t index = indexOf(id);
        info->setSelected(index >= 0 && (rows[size_t(index)].flags & Selected));
        infos.emplace(id.value(), info);
        return info;
    }

    // A linear search that remembers its last answer, misses included. Code that inserts or
    // removes rows must bump the generation and not look up between the bump and the change, or
    // the old index would be cached under the new generation.
    int32_t indexOf(OpaqueId id) const
    {
        if (!id.value())
            return -1;
        if (cachedGeneration == generation && cachedId == id)
            return cachedIndex;
        int32_t found = -1;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].id == id) {
                found = int32_t(i);
                break;
            }
        }
        cachedGeneration = generation;
        cachedId = id;
        cachedIndex = found;
        return found;
    }

    // dirty means there is something to publish, flushQueued that a callback is waiting. They
    // differ after a direct flush, which clears dirty while the callback still waits and later
    // finds nothing to do.
    void queueFlush()
    {
        dirty = true;
        if (flushQueued)
            return;
        flushQueued = true;
        std::weak_ptr<Private> weak = weak_from_this();
        Context::addPendingCallback([weak] {
            if (const std::shared_ptr<Private> self = weak.lock()) {
                self->flushQueued = false;
                if (self->owner)
                    self->flush();
            }
        });
    }

    void selectIndex(int32_t index, int32_t mode);
    void flush();

    KivoOutlineRowModel* owner = nullptr;
    NativeModel* model = nullptr;
    OpaqueId modelId = OpaqueId::generate();
    Binder binder;
    Writer writer;
    std::vector<Value> rows;
    std::vector<SystemModel::Notifier*> observers;
    std::unordered_map<uint64_t, NativeModel::Info*> infos;
    std::unordered_map<uint64_t, std::vector<Object*>> instances;
    std::unordered_set<Object*> cleaned;
    ModelIndexMap changes;
    uint64_t generation = 0;
    // Differs from the initial generation, so the first lookup cannot hit the unfilled cache.
    mutable uint64_t cachedGeneration = ~uint64_t(0);
    mutable OpaqueId cachedId;
    mutable int32_t cachedIndex = -1;
    // Kept as an id, so it follows its row when rows above are removed. It is also the anchor of a
    // range selection.
    OpaqueId current;
    int32_t publishedCount = 0;
    int32_t publishedCurrent = -1;
    bool dirty = false;
    bool flushQueued = false;
    bool reset = false;
    bool selectionMoved = false;
    int32_t flushes = 0;
    int32_t rowWrites = 0;
    int32_t rewrites = 0;

    // Held by a row object's context: the object leaves every id's list.
    class InstanceCleanup final : public Context::Cleanup {
    public:
        InstanceCleanup(Context* context, std::weak_ptr<Private> p, Object* instance)
            : Context::Cleanup(context), part(std::move(p)), instance(instance)
        {
        }
        ~InstanceCleanup() override
        {
            const std::shared_ptr<Private> p = part.lock();
            if (!p)
                return;
            p->cleaned.erase(instance);
            for (auto& [id, list] : p->instances)
                list.erase(std::remove(list.begin(), list.end(), instance), list.end());
        }
        std::weak_ptr<Private> part;
        Object* instance;
    };
};

// Flags and current change at once and selectionChanged is emitted directly; the script model
// learns of it at the next flush. A call that changes nothing queues and emits nothing.
void KivoOutlineRowModel::Private::selectIndex(int32_t index, int32_t mode)
{
    const int32_t n = int32_t(rows.size());
    bool changed = false;
    auto setFlag = [&](int32_t i, bool on) {
        uint8_t& flags = rows[size_t(i)].flags;
        if (bool(flags & Selected) == on)
            return;
        flags = on ? uint8_t(flags | Selected) : uint8_t(flags & ~Selected);
        changed = true;
    };
    switch (mode) {
    // An index out of range, such as the -1 from clearSelected, matches no row and so empties the
    // selection and current.
    case 0: {
        const OpaqueId before = current;
        current = OpaqueId();
        for (int32_t i = 0; i < n; ++i)
            setFlag(i, i == index);
        if (index >= 0 && index < n)
            current = rows[size_t(index)].id;
        changed = changed || before != current;
        break;
    }
    case 1:
    case 2: {
        if (index < 0 || index >= n)
            return;
        const bool on = rows[size_t(index)].flags & Selected;
        // Mode 2 refuses to switch off the only selected row.
        if (mode == 2 && on) {
            bool other = false;
            for (int32_t i = 0; i < n && !other; ++i)
                other = i != index && (rows[size_t(i)].flags & Selected);
            if (!other)
                return;
        }
        setFlag(index, !on);
        if (!on) {
            current = rows[size_t(index)].id;
        } else {
            current = OpaqueId();
            // Current passes to the nearest selected row after the one switched off, else to the
            // nearest before it. With rows 1, 4 and 6 selected, switching off 4 makes 6 current;
            // switching off 6 next makes 1 current.
            for (int32_t i = index; i < n && !current.value(); ++i) {
                if (rows[size_t(i)].flags & Selected)
                    current = rows[size_t(i)].id;
            }
            for (int32_t i = index - 1; i >= 0 && !current.value(); --i) {
                if (rows[size_t(i)].flags & Selected)
                    current = rows[size_t(i)].id;
            }
        }
        changed = true;
        break;
    }
    case 3: {
        if (index < 0 || index >= n)
            return;
        // The range runs from current, or row 0 without one, to index. Current stays put, so the
        // next range starts from the same anchor.
        const int32_t at = indexOf(current);
        const int32_t anchor = at < 0 ? 0 : at;
        const int32_t low = std::min(index, anchor);
        const int32_t high = std::max(index, anchor);
        // Selected rows touching the range are switched off up to the first gap, so a shorter
        // range replaces a longer one: with anchor 2 and rows 2 to 5 selected, index 3 keeps 2 and
        // 3 and clears 4 and 5. Selected rows beyond a gap stay.
        for (int32_t i = low - 1; i >= 0 && (rows[size_t(i)].flags & Selected); --i)
            setFlag(i, false);
        for (int32_t i = low; i <= high; ++i)
            setFlag(i, true);
        for (int32_t i = high + 1; i < n && (rows[size_t(i)].flags & Selected); ++i)
            setFlag(i, false);
        break;
    }
    default:
        return;
    }
    if (!changed)
        return;
    selectionMoved = true;
    queueFlush();
    if (owner)
        owner->selectionChanged.emit();
}

void KivoOutlineRowModel::Private::flush()
{
    if (!dirty || !model || !owner)
        return;
    ++flushes;
    owner->aboutToUpdate.emit();
    // Cleared after aboutToUpdate, so changes made by its handlers join this flush, and before the
    // writes, so a change made by script during them counts for the next one.
    dirty = false;
    for (Value& row : rows) {
        const bool write = row.flags & Dirty;
        row.flags = uint8_t(row.flags & ~Dirty);
        if (write && writer) {
            auto live = instances.find(row.id.value());
            if (live != instances.end()) {
                // A write may run script that binds or drops row objects.
                const std::vector<Object*> objects = live->second;
                for (Object* object : objects) {
                    writer(row.node, object);
                    ++rowWrites;
                }
            }
        }
        // Read after the writes, whose script may have changed it. An unselected row without an
        // information object needs none yet, as infoFor sets the state on creation.
        const bool selected = row.flags & Selected;
        auto info = infos.find(row.id.value());
        if (info != infos.end())
            info->second->setSelected(selected);
        else if (selected)
            infoFor(row.id);
    }
    // Information objects of removed rows are switched off before they are dropped, for script
    // that may still hold one.
    for (auto info = infos.begin(); info != infos.end();) {
        if (indexOf(OpaqueId(info->first)) < 0) {
            info->second->setSelected(false);
            info = infos.erase(info);
        } else {
            ++info;
        }
    }
    publishedCount = int32_t(rows.size());
    model->setTotalCount(publishedCount);
    int32_t first = -1;
    for (int32_t i = 0; i < publishedCount && first < 0; ++i) {
        if (rows[size_t(i)].flags & Selected)
            first = i;
    }
    const bool currentMoved = first != publishedCurrent;
    publishedCurrent = first;
    const std::vector<SystemModel::Notifier*> told = observers;
    // A reset outranks recorded row changes. Flag and map are emptied before the calls, so what a
    // view changes in response is kept for the next flush.
    if (reset) {
        reset = false;
        changes = ModelIndexMap();
        for (SystemModel::Notifier* view : told)
            view->modelReset();
    } else if (!changes.isIdentity() || changes.hasPendingChange()) {
        const ModelIndexMap list = std::move(changes);
        changes = ModelIndexMap();
        for (SystemModel::Notifier* view : told)
            view->modelRowsChanged(list);
    }
    // Either can hold alone: removing an unselected row above shifts the first selected index,
    // while adding row 5 to a selection starting at row 2 leaves it at 2.
    if (currentMoved || selectionMoved) {
        selectionMoved = false;
        for (SystemModel::Notifier* view : told)
            view->modelSelectionChanged();
    }
    // A notified view may have destroyed the row model, which clears owner.
    if (owner)
        owner->updated.emit();
}

KivoOutlineRowModel::KivoOutlineRowModel() : d(std::make_shared<Private>())
{
    d->owner = this;
}

// The private part may live on with the script model, so the callbacks are dropped here together
// with whatever they captured.
KivoOutlineRowModel::~KivoOutlineRowModel()
{
    d->owner = nullptr;
    d->binder = nullptr;
    d->writer = nullptr;
}

void KivoOutlineRowModel::setBinder(Binder binder)
{
    d->binder = std::move(binder);
}

void KivoOutlineRowModel::setWriter(Writer writer)
{
    d->writer = std::move(writer);
}

// The holder gets a share of the private part, since the record is given only a plain pointer to
// it. Rows added before attaching are still dirty, because a flush without a model returns early,
// so a new flush is queued for them.
void KivoOutlineRowModel::attach(NativeModel* model)
{
    NativeModel::Attached* record = NativeModel::attachedInterface(model);
    if (!record)
        return;
    d->model = model;
    new NativeModelHolder<Private>(model->context(), d);
    record->install(d.get());
    if (d->dirty) {
        d->dirty = false;
        d->queueFlush();
    }
}

bool KivoOutlineRowModel::isAttached() const
{
    return d->model != nullptr;
}

OpaqueId KivoOutlineRowModel::modelId() const
{
    return d->modelId;
}

int32_t KivoOutlineRowModel::size() const
{
    return int32_t(d->rows.size());
}

// Needs an index from 0 to size() - 1; unlike idAt it does not check.
const KivoOutlineRowModel::Node& KivoOutlineRowModel::at(int32_t index) const
{
    return d->rows[size_t(index)].node;
}

OpaqueId KivoOutlineRowModel::idAt(int32_t index) const
{
    return index >= 0 && index < size() ? d->rows[size_t(index)].id : OpaqueId();
}

bool KivoOutlineRowModel::isSelected(int32_t index) const
{
    return index >= 0 && index < size() && (d->rows[size_t(index)].flags & Selected);
}

int32_t KivoOutlineRowModel::indexOf(OpaqueId id) const
{
    return d->indexOf(id);
}

int32_t KivoOutlineRowModel::currentIndex() const
{
    return d->indexOf(d->current);
}

void KivoOutlineRowModel::rewrite(int32_t index, Node node)
{
    if (index < 0 || index >= size())
        return;
    Value& row = d->rows[size_t(index)];
    row.flags = uint8_t(row.flags | Dirty);
    row.node = std::move(node);
    ++d->rewrites;
    d->queueFlush();
}

bool KivoOutlineRowModel::update(int32_t index, Node node)
{
    if (index < 0 || index >= size())
        return false;
    Value& row = d->rows[size_t(index)];
    constexpr uint8_t Shown = uint8_t(~Node::IsHighlighted);
    if (row.node.nesting == node.nesting && (row.node.flags & Shown) == (node.flags & Shown) &&
        row.node.type == node.type && row.node.id == node.id) {
        row.node.node = node.node;
        row.node.contents = node.contents;
        return false;
    }
    // The highlight is the outline's to set after the rows.
    node.flags = uint8_t((node.flags & Shown) | (row.node.flags & Node::IsHighlighted));
    // With old flags 17 and new flags 3, the row is stored with 3 | 16 = 19.
    rewrite(index, std::move(node));
    return true;
}

void KivoOutlineRowModel::append(Node node)
{
    // The insertion is recorded before the push, while size() is still the new row's index. After
    // a clear in the same turn nothing is recorded, as the pending reset covers it.
    d->queueFlush();
    ++d->generation;
    if (!d->reset)
        d->changes.insertRows(size(), 1);
    d->rows.push_back(Value{Dirty, OpaqueId::generate(), std::move(node)});
}

void KivoOutlineRowModel::remove(int32_t first, int32_t count)
{
    if (count < 1 || first < 0 || first >= size())
        return;
    d->queueFlush();
    ++d->generation;
    // Clipped to the rows present: of 10 rows, first 8 with count 5 removes 2.
    count = std::min(count, size() - first);
    if (!d->reset)
        d->changes.removeRows(first, count);
    bool selected = false;
    for (int32_t i = first; i < first + count; ++i) {
        const Value& row = d->rows[size_t(i)];
        selected = selected || (row.flags & Selected);
        d->instances.erase(row.id.value());
    }
    d->rows.erase(d->rows.begin() + first, d->rows.begin() + first + count);
    if (d->indexOf(d->current) < 0)
        d->current = OpaqueId();
    if (selected) {
        d->selectionMoved = true;
        selectionChanged.emit();
    }
}

// Recorded changes give way to one reset. Rows appended before the flush fall under it too:
// clearing and then appending 3 rows reaches the views as a reset with a count of 3.
void KivoOutlineRowModel::clear()
{
    if (d->rows.empty())
        return;
    bool selected = false;
    for (const Value& row : d->rows)
        selected = selected || (row.flags & Selected);
    d->queueFlush();
    ++d->generation;
    d->reset = true;
    d->changes = ModelIndexMap();
    d->rows.clear();
    d->instances.clear();
    d->current = OpaqueId();
    if (selected) {
        d->selectionMoved = true;
        selectionChanged.emit();
    }
}

void KivoOutlineRowModel::select(int32_t index, int32_t mode)
{
    d->selectIndex(index, mode);
}

// Repeated and out-of-range indices do not disturb the flags. {2, 5, 3} selects rows 2, 3 and 5
// and makes 3 current; if the last index is out of range, there is no current row although others
// are selected.
void KivoOutlineRowModel::setSelection(const std::vector<int32_t>& indices)
{
    bool changed = false;
    std::vector<bool> chosen(d->rows.size(), false);
    for (int32_t index : indices) {
        if (index >= 0 && index < size())
            chosen[size_t(index)] = true;
    }
    for (size_t i = 0; i < d->rows.size(); ++i) {
        uint8_t& flags = d->rows[i].flags;
        const bool on = chosen[i];
        if (bool(flags & Selected) != on) {
            flags = on ? uint8_t(flags | Selected) : uint8_t(flags & ~Selected);
            changed = true;
        }
    }
    const OpaqueId current = indices.empty() ? OpaqueId() : idAt(indices.back());
    changed = changed || current != d->current;
    d->current = current;
    if (!changed)
        return;
    d->selectionMoved = true;
    d->queueFlush();
    selectionChanged.emit();
}

void KivoOutlineRowModel::markRowDirty(int32_t index)
{
    if (index < 0 || index >= size())
        return;
    d->rows[size_t(index)].flags = uint8_t(d->rows[size_t(index)].flags | Dirty);
    d->queueFlush();
}

// Marks no row, so with no other change the flush writes no fields but still refreshes selected
// states and emits aboutToUpdate and updated.
void KivoOutlineRowModel::markDirty()
{
    d->queueFlush();
}

void KivoOutlineRowModel::flush()
{
    d->flush();
}

int32_t KivoOutlineRowModel::flushCount() const
{
    return d->flushes;
}

int32_t KivoOutlineRowModel::rowWriteCount() const
{
    return d->rowWrites;
}

int32_t KivoOutlineRowModel::rewriteCount() const
{
    return d->rewrites;
}

std::vector<Object*> KivoOutlineRowModel::rowObjects(OpaqueId id) const
{
    auto found = d->instances.find(id.value());
    return found == d->instances.end() ? std::vector<Object*>() : found->second;
}
