/*
 * Implements the model base class and three kinds of model: a list whose objects are the rows, a
 * concatenation of other models, and an editable model that adds objects after the rows of an
 * inner one. Stored lists are read through two base methods that find the block in the context or
 * in the module image and bound its length. Counts and rows are pulled down through nested models,
 * while notifications travel up from the members. The concatenating and editable models each keep
 * a single observer, so a later registration replaces the earlier one.
 */
#include "vm/models/system_model.h"

#include "vm/handles/handle_bits.h"
#include "vm/models/model_index_map.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Storage word bit: the list block lies in the module image.
constexpr uint64_t FrozenStorage = 2;

// Models nested in concatenating models deeper than this answer no rows: a
// damaged image could list a model inside itself.
constexpr int MaxNesting = 64;
// Shared by count, selectedIndex and create of all concatenating models on this thread, so it
// measures the depth of the current call chain and not of one model.
thread_local int t_nesting = 0;

// Counts a level for as long as it is in scope, so each early return gives the level back. The
// constructor counts first: 64 nested levels pass and the 65th is too deep.
struct NestingGuard {
    NestingGuard() { ++t_nesting; }
    ~NestingGuard() { --t_nesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool tooDeep() const { return t_nesting > MaxNesting; }
};

// The header of a stored list; the entries follow it directly, 8 bytes each.
struct ListBlock {
    uint32_t count;
    uint32_t capacity;
};

} // namespace

// --- System.Model ---

MetaObject* SystemModel::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* SystemModel::staticMetaObject()
{
    static MetaObject* meta =
        MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("System.Model"));
    return meta;
}

SystemModel* SystemModel::fromObject(Object* object)
{
    return static_cast<SystemModel*>(Object::castTo(object, staticMetaObject()));
}

// Gives null when the object is not a model; otherwise the row is made without an initializer.
Object* SystemModel::rowOf(Object* model, int32_t index)
{
    const SystemModel* found = fromObject(model);
    return found ? found->create(index, RowInit()) : nullptr;
}

// The number of entries that can be read, which is the smallest of the count in the model, the
// count in the block and what fits in the image. A zero offset or count means an empty list.
uint32_t SystemModel::listCount(uint64_t count, uint64_t storage) const
{
    const uint64_t offset = storage & HandleBits::AddressMask;
    if (!offset || !count)
        return 0;
    const Context* c = context();
    // The offset counts from the module image for a frozen list and from the context itself
    // otherwise. A missing context leaves base null in both cases, so c can be used freely after
    // the check below.
    const char* base = (storage & FrozenStorage) ? (c ? c->imageBase : nullptr) : reinterpret_cast<const char*>(c);
    if (!base)
        return 0;
    // A list in a loaded module's image must lie inside it.
    uint64_t room = std::numeric_limits<uint64_t>::max();
    if ((storage & FrozenStorage) && c->module) {
        const uint64_t size = c->module->imageSize();
        // The offset is compared first, so that the subtraction cannot wrap below zero.
        if (offset > size || size - offset < sizeof(ListBlock))
            return 0;
        // Whole entries left after the header: an image of 64 bytes with the block at 32 has room
        // for (64 - 32 - 8) / 8 = 3.
        room = (size - offset - sizeof(ListBlock)) / 8;
    }
    ListBlock block;
    std::memcpy(&block, base + offset, sizeof block);
    uint64_t usable = count < block.count ? count : block.count;
    usable = usable < room ? usable : room;
    // Capped so that every valid index also fits the int32_t that listEntry takes.
    return usable > uint64_t(std::numeric_limits<int32_t>::max()) ? uint32_t(std::numeric_limits<int32_t>::max())
                                                                  : uint32_t(usable);
}

// Resolves one entry to an object; null for an index outside the list or an empty slot.
Object* SystemModel::listEntry(uint64_t count, uint64_t storage, int32_t index) const
{
    // Negative values are refused before the cast would turn them into large ones. Passing this
    // test also means listCount found a usable base, which is why it is not checked again below.
    if (index < 0 || uint32_t(index) >= listCount(count, storage))
        return nullptr;
    const Context* c = context();
    const char* base = (storage & FrozenStorage) ? c->imageBase : reinterpret_cast<const char*>(c);
    // An entry holds a signed byte distance from this model object, not from the list block or the
    // context. A value of 96 names the object 96 bytes after the model, a negative one an object
    // before it, and 0 none.
    int64_t distance = 0;
    std::memcpy(&distance, base + (storage & HandleBits::AddressMask) + sizeof(ListBlock) + size_t(index) * 8, 8);
    if (!distance)
        return nullptr;
    return reinterpret_cast<Object*>(const_cast<char*>(reinterpret_cast<const char*>(this)) + distance);
}

// --- System.Model.Objects ---

MetaObject* SystemModelObjects::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* SystemModelObjects::staticMetaObject()
{
    static MetaObject* meta =
        MetaObject::createNative(SystemModel::staticMetaObject(), KString::fromLiteral("System.Model.Objects"));
    return meta;
}

int32_t SystemModelObjects::count() const
{
    return int32_t(listCount(itemCount, itemList));
}

// The rows exist already, so nothing is constructed: asking twice for an index gives the same
// object, and init runs on it each time.
Object* SystemModelObjects::create(int32_t index, const RowInit& init) const
{
    Object* row = listEntry(itemCount, itemList, index);
    if (row && init)
        init(row);
    return row;
}

// --- System.Model.Models ---

MetaObject* SystemModelModels::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* SystemModelModels::staticMetaObject()
{
    static MetaObject* meta =
        MetaObject::createNative(SystemModel::staticMetaObject(), KString::fromLiteral("System.Model.Models"));
    return meta;
}

uint32_t SystemModelModels::sourceCount() const
{
    return listCount(modelCount, modelList);
}

SystemModel* SystemModelModels::source(uint32_t index) const
{
    // A larger index would become negative in the cast below.
    if (index > uint32_t(std::numeric_limits<int32_t>::max()))
        return nullptr;
    return fromObject(listEntry(modelCount, modelList, int32_t(index)));
}

// Adds up the members' rows. Entries that are not models count as nothing, here and in
// selectedIndex and create, which keeps the three in one numbering.
int32_t SystemModelModels::count() const
{
    NestingGuard guard;
    if (guard.tooDeep())
        return 0;
    int64_t total = 0;
    const uint32_t sources = sourceCount();
    for (uint32_t i = 0; i < sources; ++i) {
        if (const SystemModel* member = source(i))
            total += member->count();
    }
    // The sum is kept in 64 bits and capped here, since several large members together can exceed
    // int32_t.
    return total > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(total);
}

// The first member with a selection decides, shifted by the rows before it: with members of 3 and
// 4 rows and row 2 selected in the second, the answer is 3 + 2 = 5. A result beyond int32_t is
// reported as no selection.
int32_t SystemModelModels::selectedIndex() const
{
    NestingGuard guard;
    if (guard.tooDeep())
        return -1;
    int64_t before = 0;
    const uint32_t sources = sourceCount();
    for (uint32_t i = 0; i < sources; ++i) {
        const SystemModel* member = source(i);
        if (!member)
            continue;
        const int32_t selected = member->selectedIndex();
        if (selected != -1) {
            const int64_t index = before + selected;
            return index > std::numeric_limits<int32_t>::max() ? -1 : int32_t(index);
        }
        before += member->count();
    }
    return -1;
}

// Walks the members, taking each one's rows off the index until it falls inside one. With members
// of 3 and 4 rows, index 5 becomes 2 and the second member makes its row 2; an index past the last
// member gives null.
Object* SystemModelModels::create(int32_t index, const RowInit& init) const
{
    NestingGuard guard;
    if (guard.tooDeep() || index < 0)
        return nullptr;
    const uint32_t sources = sourceCount();
    for (uint32_t i = 0; i < sources; ++i) {
        const SystemModel* member = source(i);
        if (!member)
            continue;
        const int32_t rows = member->count();
        if (index < rows)
            return member->create(index, init);
        index -= rows;
    }
    return nullptr;
}

// The observer of every member: row changes of a member are not translated
// into the concatenated index space but reported as a reset of the whole.
class SystemModelModels::Private final : public SystemModel::Notifier {
public:
    explicit Private(SystemModelModels* owner) : owner(owner) { }

    void modelFlush() override
    {
        if (observer)
            observer->modelFlush();
    }
    void modelReset() override
    {
        if (observer)
            observer->modelReset();
    }
    void modelSelectionChanged() override
    {
        if (observer)
            observer->modelSelectionChanged();
    }
    void modelRowsChanged(const ModelIndexMap&) override
    {
        if (observer)
            observer->modelReset();
    }

    SystemModelModels* owner;
    SystemModel::Notifier* observer = nullptr;
};

// Made on first use, even from const methods, and registered with each member that resolves at
// that moment.
SystemModelModels::Private* SystemModelModels::privateData() const
{
    if (d)
        return d;
    auto* self = const_cast<SystemModelModels*>(this);
    Context* c = context();
    if (!c)
        return nullptr;
    // Allocated through the context; destroyCallback only detaches the record and does not delete
    // it.
    d = Context::NewValueImpl<Private, false, false>::New(c, self);
    if (!d)
        return nullptr;
    self->registerDestroyCallback();
    const uint32_t sources = sourceCount();
    for (uint32_t i = 0; i < sources; ++i) {
        if (SystemModel* member = source(i))
            member->addNotifier(d);
    }
    return d;
}

void SystemModelModels::addNotifier(Notifier* notifier)
{
    if (Private* p = privateData())
        p->observer = notifier;
}

// The argument is not looked at: the single observer slot is emptied whoever asks.
void SystemModelModels::removeNotifier(Notifier*)
{
    if (Private* p = privateData())
        p->observer = nullptr;
}

void SystemModelModels::destroyCallback()
{
    SystemModel::destroyCallback();
    // Without a record no member was ever observed, so there is nothing to undo.
    if (!d)
        return;
    const uint32_t sources = sourceCount();
    for (uint32_t i = 0; i < sources; ++i) {
        if (SystemModel* member = source(i))
            member->removeNotifier(d);
    }
    // The record stays in d, and with no observer set any later notification ends in it.
    d->observer = nullptr;
}

// --- System.Model.Editable ---

// Passes the inner model's notifications on unchanged (the appended rows
// follow the inner ones, so a map's open-ended last run carries them), and
// keeps the inner model and the appended objects alive while the editable
// model's context is marked.
class SystemModelEditable::Private final : public SystemModel::Notifier, public Context::Mark {
public:
    // Registers with the inner model for the record's whole life; the destructor is the
    // counterpart. A null inner is allowed and leaves only the appended rows.
    Private(SystemModelEditable* owner, SystemModel* inner)
        : Context::Mark(owner->context()), owner(owner), inner(inner)
    {
        if (inner)
            inner->addNotifier(this);
    }
    ~Private() override
    {
        if (inner)
            inner->removeNotifier(this);
    }
    Private(const Private&) = delete;
    Private& operator=(const Private&) = delete;

    void modelFlush() override
    {
        if (observer)
            observer->modelFlush();
    }
    void modelReset() override
    {
        if (observer)
            observer->modelReset();
    }
    void modelSelectionChanged() override
    {
        if (observer)
            observer->modelSelectionChanged();
    }
    void modelRowsChanged(const ModelIndexMap& changes) override
    {
        if (observer)
            observer->modelRowsChanged(changes);
    }

    bool mark(GC::Marker* marker) override
    {
        if (inner)
            GC::markObject(marker, inner);
        for (Object* object : appended)
            GC::markObject(marker, object);
        return true;
    }

    // A negative count is taken as 0, because the index of the first appended row is computed from
    // this value.
    int32_t innerCount() const { return inner ? std::max(inner->count(), 0) : 0; }

    SystemModelEditable* owner;
    SystemModel* inner;
    std::vector<Object*> appended;
    SystemModel::Notifier* observer = nullptr;
};

MetaObject* SystemModelEditable::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* SystemModelEditable::staticMetaObject()
{
    static MetaObject* meta =
        MetaObject::createNative(SystemModel::staticMetaObject(), KString::fromLiteral("System.Model.Editable"));
    return meta;
}

// Exchanges the inner model by replacing the whole record, while the appended objects and the
// observer carry over to the new one. Does nothing once the context is missing or dying.
void SystemModelEditable::setModel(SystemModel* inner)
{
    if (!context() || context()->isDying())
        return;
    std::vector<Object*> appended;
    Notifier* observer = nullptr;
    if (d) {
        appended = std::move(d->appended);
        observer = d->observer;
        // The old record goes before the new one is made. If the same inner model is set again and
        // it has a single observer slot, the reverse order would let the old record's removal
        // clear the new registration.
        delete d;
    }
    d = new Private(this, inner);
    d->appended = std::move(appended);
    d->observer = observer;
    registerDestroyCallback();
}

SystemModel* SystemModelEditable::model() const
{
    return d ? d->inner : nullptr;
}

// Makes a record without an inner model when there is none yet. It can still return null, since
// setModel refuses a missing or dying context, so callers must check.
SystemModelEditable::Private* SystemModelEditable::ensurePrivate()
{
    if (!d)
        setModel(nullptr);
    return d;
}

int32_t SystemModelEditable::count() const
{
    if (!d)
        return 0;
    const int64_t total = int64_t(d->innerCount()) + int64_t(d->appended.size());
    return int32_t(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
}

// Inner rows come first, so the inner index needs no shift; an appended row is never reported as
// selected.
int32_t SystemModelEditable::selectedIndex() const
{
    return d && d->inner ? d->inner->selectedIndex() : -1;
}

// Inner rows are made by the inner model, later indices name appended objects. With 3 inner and 2
// appended rows, index 4 gives the second appended object and index 5 gives null.
Object* SystemModelEditable::create(int32_t index, const RowInit& init) const
{
    if (!d || index < 0)
        return nullptr;
    const int32_t inner = d->innerCount();
    if (index < inner)
        return d->inner->create(index, init);
    const size_t at = size_t(index - inner);
    if (at >= d->appended.size())
        return nullptr;
    Object* object = d->appended[at];
    if (init)
        init(object);
    return object;
}

void SystemModelEditable::addNotifier(Notifier* notifier)
{
    if (Private* p = ensurePrivate())
        p->observer = notifier;
}

void SystemModelEditable::removeNotifier(Notifier*)
{
    if (d)
        d->observer = nullptr;
}

void SystemModelEditable::destroyCallback()
{
    SystemModel::destroyCallback();
    // Deleting the record also unregisters it from the inner model; afterwards count is 0 and
    // create gives null.
    delete d;
    d = nullptr;
}

void SystemModelEditable::append(Object* object)
{
    Private* p = ensurePrivate();
    if (!p)
        return;
    // Taken before the object is added, so it is the new row's own index: 3 inner and 2 appended
    // rows give row 5.
    const int64_t row = int64_t(p->innerCount()) + int64_t(p->appended.size());
    // Keeps the new index and the count within int32_t; a full model ignores the object.
    if (row >= std::numeric_limits<int32_t>::max())
        return;
    p->appended.push_back(object);
    GC::requestCollection();
    // The object is already in the list, so an observer that asks at once sees the new count. The
    // map names the row, then the rows removed and inserted there.
    if (p->observer)
        p->observer->modelRowsChanged(ModelIndexMap(int32_t(row), 0, 1));
}

// Takes out the first appended entry equal to object; one appended twice needs two calls. Rows of
// the inner model are not searched, and false means nothing changed.
bool SystemModelEditable::remove(Object* object)
{
    if (!d)
        return false;
    const auto found = std::find(d->appended.begin(), d->appended.end(), object);
    if (found == d->appended.end())
        return false;
    // Computed before the erase, which makes the iterator invalid; the map must carry the index
    // the row had until now.
    const int64_t row = int64_t(d->innerCount()) + (found - d->appended.begin());
    d->appended.erase(found);
    // The object is no longer marked by this model, so it may be collectable unless something else
    // holds it.
    GC::requestCollection();
    if (d->observer)
        d->observer->modelRowsChanged(ModelIndexMap(int32_t(row), 1, 0));
    return true;
}
