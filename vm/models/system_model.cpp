#include "vm/models/system_model.h"

#include "vm/handles/handle_bits.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"

#include <cstring>
#include <limits>

namespace {

// Storage word bit: the list block lies in the module image.
constexpr uint64_t FrozenStorage = 2;

// Models nested in concatenating models deeper than this answer no rows: a
// damaged image could list a model inside itself.
constexpr int MaxNesting = 64;
thread_local int t_nesting = 0;

struct NestingGuard {
    NestingGuard() { ++t_nesting; }
    ~NestingGuard() { --t_nesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool tooDeep() const { return t_nesting > MaxNesting; }
};

struct ListBlock {
    uint32_t count;
    uint32_t capacity;
};

MetaObject* metaObjectOf(const Object* object, MetaObject* fallback)
{
    MetaObject* compiled = (object->flags & Object::Compiled) ? object->compiledMetaObject() : nullptr;
    return compiled ? compiled : fallback;
}

} // namespace

// --- System.Model ---

MetaObject* SystemModel::metaObject() const
{
    return metaObjectOf(this, staticMetaObject());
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

Object* SystemModel::rowOf(Object* model, int32_t index)
{
    const SystemModel* found = fromObject(model);
    return found ? found->create(index, RowInit()) : nullptr;
}

uint32_t SystemModel::listCount(uint64_t count, uint64_t storage) const
{
    const uint64_t offset = storage & HandleBits::AddressMask;
    if (!offset || !count)
        return 0;
    const Context* c = context();
    const char* base = (storage & FrozenStorage) ? (c ? c->imageBase : nullptr) : reinterpret_cast<const char*>(c);
    if (!base)
        return 0;
    // A list in a loaded module's image must lie inside it.
    uint64_t room = std::numeric_limits<uint64_t>::max();
    if ((storage & FrozenStorage) && c->module) {
        const uint64_t size = c->module->imageSize();
        if (offset > size || size - offset < sizeof(ListBlock))
            return 0;
        room = (size - offset - sizeof(ListBlock)) / 8;
    }
    ListBlock block;
    std::memcpy(&block, base + offset, sizeof block);
    uint64_t usable = count < block.count ? count : block.count;
    usable = usable < room ? usable : room;
    return usable > uint64_t(std::numeric_limits<int32_t>::max()) ? uint32_t(std::numeric_limits<int32_t>::max())
                                                                  : uint32_t(usable);
}

Object* SystemModel::listEntry(uint64_t count, uint64_t storage, int32_t index) const
{
    if (index < 0 || uint32_t(index) >= listCount(count, storage))
        return nullptr;
    const Context* c = context();
    const char* base = (storage & FrozenStorage) ? c->imageBase : reinterpret_cast<const char*>(c);
    int64_t distance = 0;
    std::memcpy(&distance, base + (storage & HandleBits::AddressMask) + sizeof(ListBlock) + size_t(index) * 8, 8);
    if (!distance)
        return nullptr;
    return reinterpret_cast<Object*>(const_cast<char*>(reinterpret_cast<const char*>(this)) + distance);
}

// --- System.Model.Objects ---

MetaObject* SystemModelObjects::metaObject() const
{
    return metaObjectOf(this, staticMetaObject());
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

Object* SystemModelObjects::create(int32_t index, const RowInit& init) const
{
    Object* row = listEntry(itemCount, itemList, index);
    if (row && init)
        init(row);
    return row;
}

// --- System.Model.Models ---

MetaObject* SystemModelModels::metaObject() const
{
    return metaObjectOf(this, staticMetaObject());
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
    if (index > uint32_t(std::numeric_limits<int32_t>::max()))
        return nullptr;
    return fromObject(listEntry(modelCount, modelList, int32_t(index)));
}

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
    return total > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(total);
}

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
