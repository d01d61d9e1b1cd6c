/*
 * Registers the transform and fixed-owner extensions with the language, applies an item's extra
 * transform, finds its manager and serves its safe-area cells. The transform's cells ask for a
 * repaint when they change, and appendTransform reads the same cells back while the item's matrix
 * is built. A safe-area access starts as a reference from safeAreaMember, passes through
 * safeAreaDispatch, which has the record made if needed, and ends in the ordinary float cell
 * dispatcher. Links to an owner or a record are kept as distances from a base address, so each
 * must be read back from the base it was written with.
 */
#include "runtime/items/item_nested_types.h"

#include "runtime/items/item_meta_object.h"
#include "runtime/items/row_meta_object.h"

#include "core/string/kstring.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/register_types.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/context.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/types/type_descriptor.h"

#include <cstring>

namespace {

constexpr uint64_t FloatType = uint64_t(Ruda::idOf(Ruda::ValueType::Float)) << 4;
constexpr uint64_t BoolType = uint64_t(Ruda::idOf(Ruda::ValueType::Bool)) << 4;

MetaObject::PropertyData member(uint64_t offset, uint32_t dispatcher, uint64_t typeWord)
{
    MetaObject::PropertyData data;
    data.offset = offset;
    data.handleOps = dispatcher;
    data.typeWord = typeWord;
    data.flags = MetaObject::PropertyData::ValueProperty;
    return data;
}

// The item of the safe-area member dispatcher's object, or null.
Item* itemOf(Object* object)
{
    // The flag has to be tested first, since static_cast itself checks nothing.
    return object && (object->flags & Object::IsItem) ? static_cast<Item*>(object) : nullptr;
}

uint32_t floatCellDispatcher()
{
    return Ruda::VM::TypeDescriptor::at(Ruda::ValueType::Float).fullCellOps;
}

// The safe-area members: the reference's offset is the cell index. The
// record is made on first use; where it cannot be (a context being
// destroyed), reads give 0 and everything else does nothing.
void* safeAreaDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    // The object's class must declare the member: its offset is an index.
    Item* item = declaresMember(object, reference) ? itemOf(object) : nullptr;
    const uint64_t index = reference ? reference->offset : 0;
    // The index is unsigned, so one upper bound is enough: 7 is the last cell, and 8 leaves the
    // record null.
    Item::SafeAreaInsets* record =
        item && index < Item::SafeAreaInsets::CellCount ? item->safeAreaRecord(true) : nullptr;
    if (!record) {
        if (op == HandleOps::Read && argument)
            *static_cast<float*>(argument) = 0;
        else if (op == HandleOps::ReadTracked && argument) {
            auto* args = static_cast<HandleOps::ReadTrackedArgs*>(argument);
            if (args->slot)
                *args->slot = 0;
        }
        return nullptr;
    }
    // The float dispatcher finds a cell by adding an offset to the object, but the record lies
    // elsewhere in memory. The unsigned distance covers both directions: with the item at 0x5000
    // and the cell at 0x4000 it wraps to 2^64 - 0x1000, and adding it to the item wraps back to
    // 0x4000.
    MemberReference cell;
    cell.offset = static_cast<uint64_t>(
        reinterpret_cast<uintptr_t>(record->cells[index]) - reinterpret_cast<uintptr_t>(static_cast<Object*>(item)));
    cell.dispatcher = floatCellDispatcher();
    // The record is a value of the item's context, not part of the item:
    // its cells are placed by this dispatcher, not by compiled data.
    HandleOps::NativeRecordScope scope(item, record, sizeof *record);
    return HandleOps::dispatch(op, object, &cell, argument);
}

uint32_t safeAreaDispatcherId()
{
    // Registered once, on the first call; each reference made later carries the same id.
    static const uint32_t id = [] {
        const uint32_t registered = HandleOps::registerDispatcher(&safeAreaDispatch);
        HandleOps::markFloatValues(registered);
        HandleOps::markForm(registered, Ruda::VM::RegisterType::Plain);
        return registered;
    }();
    return id;
}

// The distance in bytes from one address to another, 0 for null. From 0x1000 to 0x1400 it is
// 0x400, and the other way round -0x400.
template <class T>
int64_t selfRelative(const void* from, const T* to)
{
    return to ? static_cast<int64_t>(reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from)) : 0;
}

} // namespace

// --- Item.Transform ---

Item::Transform::Transform()
{
    // Defaults held from the start, so that a first write compares against them.
    constexpr float one = 1;
    __builtin_memcpy(m_scale.slot, &one, sizeof one);
    m_enabled.state |= HandleState::BoolValue;
}

MetaObject* Item::Transform::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* Item::Transform::staticMetaObject()
{
    return rowMetaObject<Item::Transform>([](MetaObject* m) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        using T = Item::Transform;
        m->addProperty(KString::fromLiteral("enabled"),
            member(offsetof(T, m_enabled), decltype(T::m_enabled)::dispatcherId(), BoolType));
        m->addProperty(
            KString::fromLiteral("x"), member(offsetof(T, m_x), decltype(T::m_x)::dispatcherId(), FloatType));
        m->addProperty(
            KString::fromLiteral("y"), member(offsetof(T, m_y), decltype(T::m_y)::dispatcherId(), FloatType));
        m->addProperty(KString::fromLiteral("scale"),
            member(offsetof(T, m_scale), decltype(T::m_scale)::dispatcherId(), FloatType));
        m->addProperty(KString::fromLiteral("rotation"),
            member(offsetof(T, m_rotation), decltype(T::m_rotation)::dispatcherId(), FloatType));
        // Asking for the enumeration here also makes sure it exists before its index goes into the
        // type word.
        m->addProperty(KString::fromLiteral("transformOrigin"),
            member(offsetof(T, m_transformOrigin), decltype(T::m_transformOrigin)::dispatcherId(),
                MetaObject::enumTypeId(ItemLanguage::transformOriginEnum()->index())));
#pragma GCC diagnostic pop
    });
}

void Item::Transform::repaintItem(void*, uint32_t writeFlags)
{
    // A quiet write (initial, to a cell nobody read) repaints nothing.
    if (writeFlags & HandleState::Initial)
        return;
    // An extension that is attached to no item has nothing to repaint.
    if (Item* target = item())
        target->update();
}

// Multiplies translation, rotation and scale onto m, the latter two about the item's pivot. With x
// 10, scale 2 and pivot (50, 50), the point (60, 50) is 10 right of the pivot, becomes 20 right of
// it at (70, 50), and ends at (80, 50).
void Item::Transform::appendTransform(Matrix4& m)
{
    // Read by the item's transform walks: tracked, as the item's own cells.
    auto tracked = [this](auto& cell) {
        const auto value = cell.read(this);
        if (Ruda::VM::Runtime* runtime = Ruda::VM::Runtime::current(); runtime && runtime->binding)
            runtime->trackDependency(&cell.dependents, this);
        return value;
    };
    // While disabled, only this cell becomes a dependency, so a binding runs again when the
    // transform is enabled but not when its other cells change.
    if (!tracked(m_enabled))
        return;
    m.translate(tracked(m_x), tracked(m_y));
    const float r = tracked(m_rotation);
    const float s = tracked(m_scale);
    // Leaving before the pivot is read keeps a plain translation from depending on the item's size
    // and origin.
    if (r == 0 && s == 1)
        return;
    Item* target = item();
    const _Vector2<float> pivot = target ? target->transformOriginPoint() : _Vector2<float>();
    m.translate(pivot);
    if (r != 0)
        m.rotate(r, 0, 0, 1);
    if (s != 1)
        m.scale(s, s);
    m.translate(-pivot);
}

// --- Item.$FixedOwner ---

MetaObject* ItemFixedOwner::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* ItemFixedOwner::staticMetaObject()
{
    return rowMetaObject<ItemFixedOwner>(nullptr);
}

// Resolves the link against this extension's own address. Values from -3 to 3 count as no owner,
// and bit 0 is masked off, so 0x101 leads to the object 0x100 bytes further on.
Object* ItemFixedOwner::owner() const
{
    if (m_owner < 4 && m_owner > -4)
        return nullptr;
    return reinterpret_cast<Object*>(reinterpret_cast<uintptr_t>(this) + static_cast<uintptr_t>(m_owner & ~int64_t(1)));
}

void ItemFixedOwner::setOwner(Object* owner)
{
    m_owner = selfRelative(this, owner);
}

// A manager in the private data wins over an extension. The first fixed-owner extension decides
// otherwise, and stands in itself when its link is empty, so null means that neither exists.
Object* Item::manager() const
{
    if (m_private && m_private->manager)
        return m_private->manager;
    for (ItemExtension* e = ItemExtension::first(this); e; e = e->next()) {
        if (e->features() & ItemExtension::FixedOwner) {
            auto* fixed = static_cast<ItemFixedOwner*>(e);
            Object* owner = fixed->owner();
            return owner ? owner : fixed;
        }
    }
    return nullptr;
}

// The presence of a fixed-owner extension is enough, whatever its link holds. A manager in the
// private data counts only with its flag set.
bool Item::hasExplicitManager() const
{
    if (m_private && (m_private->flags & Private::ExplicitManager))
        return true;
    for (ItemExtension* e = ItemExtension::first(this); e; e = e->next()) {
        if (e->features() & ItemExtension::FixedOwner)
            return true;
    }
    return false;
}

// --- safe-area insets ---

float Item::SafeAreaInsets::peek(int index)
{
    if (index < 0 || index >= CellCount)
        return 0;
    float value;
    std::memcpy(&value, cells[index], sizeof value);
    // Each 32-byte cell holds its value at the front and its state 8 bytes in.
    auto* state = reinterpret_cast<HandleState*>(cells[index] + 8);
    state->state |= HandleState::Valid | HandleState::Read;
    return value;
}

Item::SafeAreaInsets* Item::safeAreaRecord(bool create)
{
    // This link is relative to the field itself, not to the item; 0 means that no record has been
    // made yet.
    if (m_safeAreaLink)
        return reinterpret_cast<SafeAreaInsets*>(
            reinterpret_cast<uintptr_t>(&m_safeAreaLink) + static_cast<uintptr_t>(m_safeAreaLink));
    if (!create)
        return nullptr;
    // The record belongs to the item's context and dies with it; a context
    // that is being destroyed gets none.
    Context* owner = context();
    SafeAreaInsets* record = Context::NewValueImpl<SafeAreaInsets, false, false>::New(owner);
    if (!record)
        return nullptr;
    // Stored only once the record exists, so a failed attempt leaves 0 and the next call tries
    // again.
    m_safeAreaLink = selfRelative(&m_safeAreaLink, record);
    return record;
}

// Only names the cell: no record is made here and the index is not checked. An index out of range
// is turned away when safeAreaDispatch receives the reference.
MemberReference Item::safeAreaMember(int index)
{
    MemberReference reference;
    reference.offset = static_cast<uint64_t>(index);
    reference.dispatcher = safeAreaDispatcherId();
    return reference;
}
