/*
 * Connects a model object seen by programs with a native provider of rows. An Attached record,
 * created on first need and freed by the model's destroy callback, holds the provider and the
 * observers, so either may arrive first: install hands the recorded observers to a new provider,
 * and attachObserver passes a new observer to a provider already there. Row queries and selection
 * calls go through to the provider and fall back to neutral results without one. The meta objects
 * describe the properties and methods by member offset and dispatcher.
 */
#include "vm/models/native_model.h"

#include "core/memory/never_destroyed.h"
#include "core/string/kstring.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/type_registry.h"
#include "vm/object/type_words.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

using PropertyData = MetaObject::PropertyData;
using MethodData = MetaObject::MethodData;

// Measures the distance in bytes from the start of a real T to the member, which is what the
// property data stores.
template <class T, class M>
uint64_t offsetIn(M T::*member)
{
    // A probe object of static storage, never destroyed (not a heap object
    // that only an optimised-away pointer would keep).
    static const KNeverDestroyed<T> probe;
    return uint64_t(
        reinterpret_cast<const char*>(&(probe.get()->*member)) - reinterpret_cast<const char*>(probe.get()));
}

PropertyData cell(uint64_t offset, uint32_t dispatcher, uint64_t type, uint32_t flags)
{
    PropertyData data;
    data.offset = offset;
    data.handleOps = dispatcher;
    data.typeWord = type;
    data.flags = flags;
    return data;
}

// A method has no storage in the object, so the offset is all ones and the type word carries the
// signature pointer instead.
PropertyData method(uint32_t dispatcher, MethodData* signature)
{
    PropertyData data;
    data.offset = ~uint64_t(0);
    data.handleOps = dispatcher;
    data.typeWord = reinterpret_cast<uint64_t>(signature);
    data.flags = PropertyData::Method;
    return data;
}

// Compares names along the whole parent chain, so types derived from the named one match as well;
// a null meta object gives false.
bool derivesFromNamed(const MetaObject* meta, const KString& name)
{
    for (; meta; meta = meta->parent()) {
        if (meta->name() == name)
            return true;
    }
    return false;
}

// Used both to name the meta object and to recognise it later, so the two cannot drift apart.
const KString& nativeModelName()
{
    static const KString name = KString::fromLiteral("Model.$Native");
    return name;
}

// select(): no argument selects the null id.
void selectNone(NativeModel* self, Ruda::VM::JSContext*)
{
    if (self)
        self->select(OpaqueId());
}

void selectId(NativeModel* self, Ruda::VM::JSContext* call)
{
    // Without a call context there is no argument to read, and the null id is selected.
    if (self)
        self->select(call ? Ruda::VM::Stdlib::boxedArgument<OpaqueId>(call, 0) : OpaqueId());
}

void clearSelectedFromScript(NativeModel* self, Ruda::VM::JSContext*)
{
    if (self)
        self->clearSelected();
}

} // namespace

// The attached record.

NativeModel::Attached::~Attached()
{
    // Up to a capacity of 1 there is no heap block to free.
    if (m_capacity > 1)
        std::free(m_heap);
}

// Doubles the capacity when full. The same notifier may be added more than once; each addition is
// an entry of its own.
void NativeModel::Attached::append(SystemModel::Notifier* notifier)
{
    if (m_count == m_capacity) {
        const uint32_t grown = m_capacity * 2;
        auto** heap = static_cast<SystemModel::Notifier**>(std::malloc(sizeof(SystemModel::Notifier*) * grown));
        if (!heap)
            throw std::bad_alloc();
        // Must come before m_heap and m_capacity change, since data() still has to give the old
        // entries here.
        std::memcpy(heap, data(), sizeof(SystemModel::Notifier*) * m_count);
        if (m_capacity > 1)
            std::free(m_heap);
        m_heap = heap;
        m_capacity = grown;
    }
    data()[m_count++] = notifier;
}

// Takes out one entry only, so a notifier added twice stays once. The later entries move down,
// which keeps the order of attachment.
bool NativeModel::Attached::removeFirst(SystemModel::Notifier* notifier)
{
    SystemModel::Notifier** entries = data();
    for (uint32_t i = 0; i < m_count; ++i) {
        if (entries[i] != notifier)
            continue;
        for (uint32_t j = i + 1; j < m_count; ++j)
            entries[j - 1] = entries[j];
        --m_count;
        return true;
    }
    return false;
}

void NativeModel::Attached::install(Interface* provider)
{
    interface = provider;
    if (!provider)
        return;
    // Observers attached before the provider existed are registered with it now, in their order of
    // attachment.
    for (uint32_t i = 0; i < m_count; ++i)
        provider->addNotifier(data()[i]);
}

// The model.

MetaObject* NativeModel::classMetaObject() const
{
    // An object flagged as compiled reports its own type; the shared native one is the fallback
    // when that is null.
    MetaObject* compiled = (flags & Compiled) ? compiledMetaObject() : nullptr;
    return compiled ? compiled : staticMetaObject();
}

// Built on the first call and kept for good.
MetaObject* NativeModel::staticMetaObject()
{
    static MetaObject* meta = nullptr;
    if (!meta) {
        meta = MetaObject::createNative(Object::staticMetaObject(), nativeModelName());
        using Ruda::VM::Stdlib::typeWord;
        // Type word of the row object, which makes $__modelObjectType a property holding an Info.
        const uint64_t info = NativeMembers::objectTypeWordOf(Info::staticMetaObject());
        const uint64_t id = typeWord(Ruda::idOf(Ruda::ValueType::Id));
        meta->addProperty(KString::fromLiteral("totalCount"),
            cell(offsetIn(&NativeModel::m_totalCount), decltype(NativeModel::m_totalCount)::dispatcherId(),
                typeWord(Ruda::idOf(Ruda::ValueType::Int)), PropertyData::ValueProperty | PropertyData::ReadOnly));
        meta->addProperty(KString::fromLiteral("$__modelObjectType"),
            cell(offsetIn(&NativeModel::m_modelObjectType), decltype(NativeModel::m_modelObjectType)::dispatcherId(),
                info, PropertyData::ObjectValue | PropertyData::ValueProperty | PropertyData::ReadOnly));
        // Two entries share the name "select": one signature without parameters, one taking an id.
        meta->addProperty(KString::fromLiteral("select"),
            method(NativeMethod<&selectNone>::dispatcherId(), MethodData::createSignature(0, 0, {})));
        meta->addProperty(KString::fromLiteral("select"),
            method(NativeMethod<&selectId>::dispatcherId(),
                MethodData::createSignature(0, 1, {{TypeRegistry::encodeNativeType("id"), id}})));
        meta->addProperty(KString::fromLiteral("clearSelected"),
            method(NativeMethod<&clearSelectedFromScript>::dispatcherId(), MethodData::createSignature(0, 0, {})));
    }
    return meta;
}

// Clearing d makes later queries and detachObserver behave as for a model without a provider. The
// base callback runs last.
void NativeModel::destroyCallback()
{
    delete d;
    d = nullptr;
    Object::destroyCallback();
}

NativeModel::Attached* NativeModel::attachedInterface(NativeModel* model)
{
    if (!model)
        return nullptr;
    if (!model->d) {
        // No record is made without a live context, because it is the destroy callback registered
        // below that frees it. Callers must expect null.
        if (!model->context() || model->context()->isDying())
            return nullptr;
        model->d = new Attached();
        model->registerDestroyCallback();
    }
    return model->d;
}

// The cast is unchecked by itself; the name test before it is what makes it valid. Null and
// foreign objects give null.
NativeModel* NativeModel::fromObject(Object* object)
{
    if (!object || !derivesFromNamed(object->metaObject(), nativeModelName()))
        return nullptr;
    return static_cast<NativeModel*>(object);
}

int32_t NativeModel::rowCount()
{
    Interface* provider = d ? d->interface : nullptr;
    // A negative count from the provider is reported as 0.
    return provider ? std::max(provider->count(), 0) : 0;
}

int32_t NativeModel::selectedRow()
{
    Interface* provider = d ? d->interface : nullptr;
    // No provider reads as no selection, -1.
    return provider ? provider->selectedIndex() : -1;
}

// Recorded even when no provider is there yet, so that install can pass it on. A null notifier is
// not recorded, though the record may already have been created.
void NativeModel::attachObserver(SystemModel::Notifier* notifier)
{
    Attached* record = attachedInterface(this);
    if (!record || !notifier)
        return;
    record->append(notifier);
    if (record->interface)
        record->interface->addNotifier(notifier);
}

void NativeModel::detachObserver(SystemModel::Notifier* notifier)
{
    // Uses d directly, so detaching never creates a record, and the provider is only told about a
    // notifier that was recorded.
    if (!d || !d->removeFirst(notifier))
        return;
    if (d->interface)
        d->interface->removeNotifier(notifier);
}

void NativeModel::select(OpaqueId id)
{
    if (d && d->interface)
        d->interface->select(id);
}

void NativeModel::clearSelected()
{
    if (d && d->interface)
        d->interface->clearSelected();
}

// The row object.

MetaObject* NativeModel::Info::classMetaObject() const
{
    MetaObject* compiled = (flags & Compiled) ? compiledMetaObject() : nullptr;
    return compiled ? compiled : staticMetaObject();
}

// Unlike the model's own properties, these two do not carry the read-only flag.
MetaObject* NativeModel::Info::staticMetaObject()
{
    static MetaObject* meta = nullptr;
    if (!meta) {
        meta = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("Model.$Native.Info"));
        using Ruda::VM::Stdlib::typeWord;
        meta->addProperty(KString::fromLiteral("selected"),
            cell(offsetIn(&Info::m_selected), decltype(Info::m_selected)::dispatcherId(),
                typeWord(Ruda::idOf(Ruda::ValueType::Bool)), PropertyData::ValueProperty));
        meta->addProperty(KString::fromLiteral("id"),
            cell(offsetIn(&Info::m_id), decltype(Info::m_id)::dispatcherId(), typeWord(Ruda::idOf(Ruda::ValueType::Id)),
                PropertyData::ValueProperty));
    }
    return meta;
}

// The Info is constructed inside storage that the context allocates for it, so it is not to be
// deleted by the caller. Returns null when no context could be made.
NativeModel::Info* NativeModel::Info::create()
{
    Context* context =
        Context::createNative(nullptr, nullptr, sizeof(Info), 0, 0, [](void* at) -> Object* { return new (at) Info; });
    if (!context)
        return nullptr;
    GC::requestCollection();
    // The object lies rootOffset bytes into the context's block.
    return reinterpret_cast<Info*>(reinterpret_cast<char*>(context) + context->rootOffset);
}

bool Kivo::I::isNativeModelProperty(const MetaObject::PropertyData& property)
{
    // The masked bits must equal ObjectValue exactly; other properties are turned away before
    // their object type is asked for.
    if ((property.flags & PropertyData::ObjectMask) != PropertyData::ObjectValue)
        return false;
    return derivesFromNamed(property.objectMetaObject(), nativeModelName());
}
