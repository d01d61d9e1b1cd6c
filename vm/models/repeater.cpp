/*
 * Turns the rows of a model into children of the repeater's parent. Resets and row changes are
 * only recorded, as a flag or an appended index map, together with a request to polish; the
 * polish, or a flush from the model, runs the update that removes the rows that left and inserts
 * the new ones. The list of created objects mirrors the model's rows one for one, and a null entry
 * keeps the place of a row that has no object. The observer record registers with the model when
 * it is made and must be unregistered before it is deleted.
 */
#include "vm/models/repeater.h"

#include "core/string/kstring.h"
#include "vm/interpreter/native_call.h"
#include "vm/interpreter/vme.h"
#include "vm/models/model_index_map.h"
#include "vm/models/system_model.h"
#include "vm/object/child_change_batch.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"
#include "vm/object/vm_log.h"

#include <vector>

namespace {

// Whether a change map describes rows of a list of size rows: removed
// ranges inside it, in order, and insertion points among the survivors.
bool mapFits(const ModelIndexMap::Ranges& removed, const ModelIndexMap::Ranges& inserted, size_t rows)
{
    // Removed ranges count in the old numbering, insertion positions among the rows that stay.
    // With 5 rows and {1, 2} removed, 3 survive: inserting at 3 appends, inserting at 4 is
    // refused.
    int64_t end = 0;
    int64_t removedRows = 0;
    for (const auto& [start, count] : removed) {
        // Because end starts at 0, the first test refuses a negative start as well as overlapping
        // or unordered ranges. The sum is taken in 64 bits so that a large start and count cannot
        // wrap.
        if (start < end || count < 0 || int64_t(start) + count > int64_t(rows))
            return false;
        end = int64_t(start) + count;
        removedRows += count;
    }
    const int64_t survivors = int64_t(rows) - removedRows;
    int64_t previous = 0;
    for (const auto& [position, count] : inserted) {
        if (position < previous || position > survivors || count < 0)
            return false;
        previous = position;
    }
    return true;
}

// The static flag limits this to one message per process, however many repeaters meet a misfit.
void noteMisfit()
{
    static bool said = false;
    if (!said) {
        said = true;
        Ruda::VM::logRefusal("a model's change map does not fit its repeater's rows: the rows are made again");
    }
}

void noteMissingRow()
{
    static bool said = false;
    if (!said) {
        said = true;
        Ruda::VM::logRefusal("a model gave no object for one of its rows: the row stays empty");
    }
}

} // namespace

// The repeater's observer of its model and the row objects it made.
class Repeater::Private final : public SystemModel::Notifier, public Context::Mark {
public:
    explicit Private(Repeater* owner) : Context::Mark(owner->context()), owner(owner) { }
    Private(const Private&) = delete;
    Private& operator=(const Private&) = delete;

    void modelFlush() override { update(); }
    void modelReset() override
    {
        owner->polish();
        // A reset replaces every row, so the changes collected so far are dropped, and
        // modelRowsChanged ignores further ones until update has run.
        resetPending = true;
        pending.reset();
    }
    void modelRowsChanged(const ModelIndexMap& changes) override
    {
        owner->polish();
        if (!resetPending)
            pending.append(changes);
    }

    // Keeps the row objects alive while the owner's context is marked; an object dropped from
    // created loses this hold.
    bool mark(GC::Marker* marker) override
    {
        for (Object* object : created) {
            if (object)
                GC::markObject(marker, object);
        }
        return true;
    }

    void update();
    void removeRange(int32_t start, int32_t count);
    void insertRow(SystemModel* model, int32_t index);

    Repeater* owner;
    // Set once in privateData, so that destroyCallback unregisters from the same model that was
    // registered with.
    SystemModel* model = nullptr; // the model observed
    bool resetPending = true;
    ModelIndexMap pending;
    std::vector<Object*> created;
};

void Repeater::Private::removeRange(int32_t start, int32_t count)
{
    // From the last: the children after each leaving one are few, and the
    // parent finds it at the end of the group's rows.
    Object* parent = owner->parentObject();
    for (int32_t i = count - 1; i >= 0; --i) {
        Object* child = created[size_t(start + i)];
        if (child && parent)
            parent->removeRepeatedChild(child);
    }
    // Erased only after the loop, which needs the indices start to start + count - 1 to stay
    // valid.
    created.erase(created.begin() + start, created.begin() + start + count);
    if (count > 0)
        GC::requestCollection();
}

void Repeater::Private::insertRow(SystemModel* source, int32_t index)
{
    // No row initializer is passed. A null result is still entered in created below, since leaving
    // it out would shift every later row against the model's numbering.
    Object* row = source ? source->create(index, {}) : nullptr;
    if (!row)
        noteMissingRow();
    // The sibling: the nearest row object before, inserted after it; else
    // the nearest after, inserted before it; else the group's own place.
    Object* sibling = nullptr;
    bool before = false;
    // Both searches step over empty rows. With created = {A, null, C} and index 2, the first loop
    // passes the null and stops at A, so the row goes after A; with index 0 only the second loop
    // runs and the row goes before A.
    for (int32_t at = index - 1; at >= 0 && !sibling; --at)
        sibling = created[size_t(at)];
    for (size_t at = size_t(index); at < created.size() && !sibling; ++at) {
        sibling = created[at];
        before = sibling != nullptr;
    }
    created.insert(created.begin() + index, row);
    Object* parent = owner->parentObject();
    if (row && parent)
        parent->insertRepeatedChild(owner->group, row, before, sibling);
}

void Repeater::Private::update()
{
    // The parent lays itself out once for all the rows, not after each; the
    // rows' construction and bindings count as one stretch of script time.
    ChildChangeBatch batch;
    Ruda::VM::VME::ScriptTimeBatch scriptTime;
    SystemModel* source = owner->modelObject();
    ModelIndexMap::Ranges removed;
    ModelIndexMap::Ranges inserted;
    // The map is checked before any row is touched; on a misfit the flag is set, so the block
    // below rebuilds everything instead.
    if (!resetPending) {
        removed = pending.removedRanges();
        inserted = pending.insertedRanges();
        if (!mapFits(removed, inserted, created.size())) {
            noteMisfit();
            resetPending = true;
        }
    }
    // A reset is written as one removal of all present rows and one insertion of all model rows,
    // so the loops below serve both cases. No model, or a negative count, gives zero new rows.
    if (resetPending) {
        removed = {{0, int32_t(created.size())}};
        inserted = {{0, source ? std::max(source->count(), 0) : 0}};
    }
    // Cleared before the rows change: the ranges are already copied, and a change reported while a
    // row is being made is then kept for the next update rather than wiped.
    resetPending = false;
    pending.reset();

    // Going backwards keeps the earlier starts valid: for {1, 1} and {3, 2}, rows 3 and 4 go first
    // and row 1 has not moved.
    for (auto range = removed.rbegin(); range != removed.rend(); ++range)
        removeRange(range->first, range->second);
    // The rows inserted so far, added to each position to get the final index. For {0, 2} and {1,
    // 1} the rows land at 0, 1 and then 1 + 2 = 3, just after the first survivor, which has moved
    // to 2.
    int32_t k = 0;
    for (const auto& [position, count] : inserted) {
        for (int32_t i = 0; i < count; ++i) {
            const int64_t index = int64_t(position) + k;
            // Can hold only if created shrank during the loop; inserting beyond its end would be
            // undefined.
            if (index > int64_t(created.size()))
                return;
            insertRow(source, int32_t(index));
            // The owner's context may have gone with a row's construction.
            if (!owner->context() || owner->context()->isDying())
                return;
            ++k;
        }
    }
}

MetaObject* Repeater::classMetaObject() const
{
    // An instance flagged as compiled answers with its own meta object, falling back to the native
    // one when it has none.
    MetaObject* compiled = (flags & Compiled) ? compiledMetaObject() : nullptr;
    return compiled ? compiled : staticMetaObject();
}

uint64_t Repeater::frozenPointer() const
{
    return Object::frozenPointer();
}

MetaObject* Repeater::staticMetaObject()
{
    static MetaObject* meta =
        MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("System.Repeater"));
    return meta;
}

SystemModel* Repeater::modelObject() const
{
    return SystemModel::fromObject(Ruda::VM::NativeCall::resolveReference(const_cast<Repeater*>(this), model));
}

Object* Repeater::parentObject() const
{
    return Ruda::VM::NativeCall::resolveReference(const_cast<Repeater*>(this), parent);
}

size_t Repeater::rowCount() const
{
    return d ? d->created.size() : 0;
}

Object* Repeater::rowObject(size_t index) const
{
    return d && index < d->created.size() ? d->created[index] : nullptr;
}

// Makes the record on first use. It gives null once the context is missing or dying, and
// polishCallback then skips the update.
Repeater::Private* Repeater::privateData()
{
    if (!d) {
        if (!context() || context()->isDying())
            return nullptr;
        d = new Private(this);
        registerDestroyCallback();
        d->model = modelObject();
        if (d->model)
            d->model->addNotifier(d);
    }
    return d;
}

void Repeater::initialize()
{
    polish();
    Object::initialize();
}

void Repeater::polishCallback()
{
    if (Private* p = privateData())
        p->update();
    Object::polishCallback();
}

void Repeater::destroyCallback()
{
    if (d) {
        // The model holds a bare pointer to the record, so it must let go before the delete.
        // Clearing d afterwards makes rowCount and rowObject answer as for an unfilled repeater.
        if (d->model)
            d->model->removeNotifier(d);
        delete d;
        d = nullptr;
    }
    Object::destroyCallback();
}
