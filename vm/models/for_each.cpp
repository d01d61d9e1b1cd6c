/*
 * Turns the source of a for-each into a row model: it evaluates the source cell on demand, counts
 * its rows and makes a delegate instance for a row. The evaluated expression is cached in
 * ForEach::Private, which source() fills and sourceChanged() empties. Changes reach the single
 * observer by two paths: models and native models are handed the observer itself through attach(),
 * while a referenced array is watched by an ArrayPropertyConnection that calls arrayChanged(). The
 * new* functions make the expressions that the source cell holds, owned by the runtime's pool.
 */
#include "vm/models/for_each.h"

#include "core/memory/never_destroyed.h"
#include "core/string/kstring.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/connection_ref.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/interpreter/native_call.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/system_component.h"
#include "vm/models/model_index_map.h"
#include "vm/models/native_model.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"
#include "vm/object/vm_log.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/types/type_descriptor.h"

#include <limits>

using Ruda::VM::ForEachExpression;
using Kind = ForEachExpression::Kind;

namespace {

constexpr int32_t EverythingChanged = 0x7fffffff;

// The rows of a Reference source: the referenced property's array as it is
// now, read into out (a list cell reads as a view of its list, not a copy),
// so row changes told by its change signal match what count and create see.
void readReferenced(const ForEachExpression::Private* data, Ruda::VM::ArrayVoid* out)
{
    // With no referenced object, out is left as the caller made it. count() and create() pass an
    // empty array, so such a source has no rows.
    if (data && data->object) {
        const MemberReference member{data->propertyOffset, data->propertyType, 0};
        HandleOps::dispatch(HandleOps::Read, data->object, &member, out);
    }
}

uint64_t pooled(Ruda::VM::JSContext* js, ForEachExpression value)
{
    return reinterpret_cast<uintptr_t>(js->runtime->pool.make<ForEachExpression>(std::move(value)));
}

void flushFromScript(ForEach* self, Ruda::VM::JSContext*)
{
    if (self)
        self->flush();
}

} // namespace

// Follows the change signal of an array property: each change reaches the
// ForEach as (index, removed, inserted); a change without positions counts
// as a change of everything.
class ArrayPropertyConnection final : public Kivo::I::ConnectionImpl {
public:
    // owner is borrowed, and unfollow() clears it. The registration made in follow() also holds
    // the connection and may outlast the ForEach's interest in it, which is why run() tests owner
    // first.
    explicit ArrayPropertyConnection(ForEach* owner) : owner(owner) { }
    void run(Context*, void* arguments) override
    {
        if (!owner)
            return;
        if (HandleState::isPositionArguments(arguments)) {
            // Positions arrive as three 64-bit words and are narrowed to int32. Appending one
            // element to an array of three gives (3, 0, 1): at row 3, none removed, one inserted.
            const auto* slots = static_cast<const int64_t*>(arguments);
            owner->arrayChanged(int32_t(slots[0]), int32_t(slots[1]), int32_t(slots[2]));
        } else {
            owner->arrayChanged(0, EverythingChanged, 0);
        }
    }
    void invoke(Ruda::VM::JSContext*) override { }
    ForEach* owner;
};

// The observer, the evaluated expression and the stale flag; keeps the
// expression's array and model alive while the context is marked.
class ForEach::Private final : public Context::Mark {
public:
    explicit Private(ForEach* owner) : Context::Mark(owner->context()), owner(owner) { }
    Private(const Private&) = delete;
    Private& operator=(const Private&) = delete;

    bool mark(GC::Marker* marker) override
    {
        expression.mark(marker);
        return true;
    }

    // Hands the observer to a source that reports its own changes.
    void attach()
    {
        // Reference sources are left to follow(), and a range or plain array has no changes to
        // report. Model and native expressions can hold null, so the pointer is tested before use.
        if (!observer)
            return;
        if (expression.kind() == Kind::Model) {
            if (auto* model = static_cast<SystemModel*>(expression.data()->model))
                model->addNotifier(observer);
        } else if (expression.kind() == Kind::Native) {
            if (NativeModel* model = NativeModel::fromObject(expression.data()->model))
                model->attachObserver(observer);
        }
    }
    void detach()
    {
        // Mirrors attach() and must run while expression still holds the source the observer was
        // given to. Once the expression is replaced, the old model can no longer be reached to
        // take the observer off.
        if (!observer)
            return;
        if (expression.kind() == Kind::Model) {
            if (auto* model = static_cast<SystemModel*>(expression.data()->model))
                model->removeNotifier(observer);
        } else if (expression.kind() == Kind::Native) {
            if (NativeModel* model = NativeModel::fromObject(expression.data()->model))
                model->detachObserver(observer);
        }
    }

    // A Reference source: connect to the referenced array property's change
    // signal (evaluating the property first, so a bound one reports), in
    // place of any earlier connection.
    void follow()
    {
        arrayConnection.release();
        const ForEachExpression::Private* data = expression.data();
        if (expression.kind() != Kind::Reference || !data || !data->object)
            return;
        auto* connection = new ArrayPropertyConnection(owner);
        connection->connectTo(data->object);
        const MemberReference member{data->propertyOffset, data->propertyType, 0};
        HandleOps::dispatch(HandleOps::Read, data->object, &member, nullptr);
        uint64_t word = connection->nodeWord();
        HandleOps::dispatch(HandleOps::AddDependent, data->object, &member, &word);
        arrayConnection = connection; // the registration and the slot hold it
    }
    void unfollow()
    {
        // owner is cleared before the release because the registration may still keep the
        // connection and run it; with owner null, a late signal does nothing.
        if (auto* connection = static_cast<ArrayPropertyConnection*>(arrayConnection.connection()))
            connection->owner = nullptr;
        arrayConnection.release();
    }

    ForEach* owner;
    SystemModel::Notifier* observer = nullptr;
    // Set at first and after a reset, until source() is called. While it is set, arrayChanged()
    // drops row changes, because the observer has yet to read the rows they would apply to.
    bool stale = true;
    // Kind Empty doubles as the state before evaluation, so a source that evaluates to Empty is
    // read again on each call of source().
    ForEachExpression expression;
    Kivo::I::ConnectionRef arrayConnection;
};

MetaObject* ForEach::classMetaObject() const
{
    MetaObject* compiled = (flags & Compiled) ? compiledMetaObject() : nullptr;
    return compiled ? compiled : staticMetaObject();
}

uint64_t ForEach::frozenPointer() const
{
    return Object::frozenPointer();
}

MetaObject* ForEach::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m =
            MetaObject::createNative(SystemModel::staticMetaObject(), KString::fromLiteral("System.ForEach"));
        using PropertyData = MetaObject::PropertyData;
        // An instance that is never destroyed, made to measure where m_source lies. The cell's
        // address minus the object's is the offset the property is registered with, 40 by the
        // header's static_assert.
        static const KNeverDestroyed<ForEach> probe;
        PropertyData source;
        source.offset =
            uint64_t(reinterpret_cast<const char*>(&probe->m_source) - reinterpret_cast<const char*>(probe.get()));
        source.handleOps = decltype(ForEach::m_source)::dispatcherId();
        source.typeWord = Ruda::VM::Stdlib::typeWord(Ruda::idOf(Ruda::ValueType::ForEachExpression));
        source.flags = PropertyData::ValueProperty;
        m->addProperty(KString::fromLiteral("$source"), source);
        PropertyData flushMethod;
        flushMethod.offset = ~uint64_t(0);
        flushMethod.handleOps = NativeMethod<&flushFromScript>::dispatcherId();
        flushMethod.typeWord = reinterpret_cast<uintptr_t>(MetaObject::MethodData::createSignature(0, 0, {}));
        flushMethod.flags = PropertyData::Method;
        m->addProperty(KString::fromLiteral("flush"), flushMethod);
        return m;
    }();
    return meta;
}

ForEach::Private* ForEach::privateData() const
{
    // Made on first use, and not at all once the context is dying, so callers must handle null.
    // The destroy callback is registered along with it, because destroyCallback() is what deletes
    // the private part.
    if (!d) {
        auto* self = const_cast<ForEach*>(this);
        if (!context() || context()->isDying())
            return nullptr;
        d = new Private(self);
        self->registerDestroyCallback();
    }
    return d;
}

void ForEach::destroyCallback()
{
    // detach() and unfollow() work on the private part, so they come before the delete. With d
    // null afterwards, a late arrayChanged(), sourceChanged() or flush() returns at once.
    if (d) {
        d->detach();
        d->unfollow();
        delete d;
        d = nullptr;
    }
    SystemModel::destroyCallback();
}

ForEachExpression ForEach::source() const
{
    Private* p = privateData();
    if (!p)
        return {};
    // An observer added before the first evaluation is connected here, right after the read. Later
    // calls return the cached expression and do not connect again.
    if (p->expression.kind() == Kind::Empty) {
        p->expression = const_cast<ForEach*>(this)->m_source.read(const_cast<ForEach*>(this));
        p->attach();
        p->follow();
    }
    p->stale = false;
    return p->expression;
}

int32_t ForEach::count() const
{
    const ForEachExpression expression = source();
    switch (expression.kind()) {
    case Kind::Model: {
        const auto* model = static_cast<const SystemModel*>(expression.data()->model);
        return model ? std::max(model->count(), 0) : 0;
    }
    case Kind::Native: {
        NativeModel* model = NativeModel::fromObject(expression.data()->model);
        return model ? model->rowCount() : 0;
    }
    // Counts the property as it is now. The array kept in the expression was read at construction
    // and, where that read was not a live view, would lack elements added since.
    case Kind::Reference: {
        Ruda::VM::ArrayVoid live;
        readReferenced(expression.data(), &live);
        return std::max(live.count(), 0);
    }
    default:
        return expression.rowCount();
    }
}

int32_t ForEach::selectedIndex() const
{
    const ForEachExpression expression = source();
    if (expression.kind() == Kind::Model) {
        const auto* model = static_cast<const SystemModel*>(expression.data()->model);
        return model ? model->selectedIndex() : -1;
    }
    if (expression.kind() == Kind::Native) {
        NativeModel* model = NativeModel::fromObject(expression.data()->model);
        return model ? model->selectedRow() : -1;
    }
    return -1;
}

Object* ForEach::create(int32_t index, const RowInit& init) const
{
    const ForEachExpression expression = source();
    const ForEachExpression::Private* data = expression.data();
    if (!data || expression.kind() == Kind::Empty || index < 0)
        return nullptr;
    Ruda::VM::Runtime* runtime = Ruda::VM::Runtime::instance();
    uint64_t result = 0;
    uint64_t value = 0;
    NativeModel::Interface* nativeProvider = nullptr;
    OpaqueId nativeId;
    // The frame's one argument is value, passed by address. The cases below can therefore fill
    // value after the frame is made, and the component still receives it as the row's construction
    // argument.
    Ruda::VM::JSContext frame = Ruda::VM::JSContext::forNative(runtime, nullptr, &result, &value, 1, nullptr);
    switch (expression.kind()) {
    case Kind::Range:
        if (index >= expression.rowCount())
            return nullptr;
        // Added in 64 bits: for the range 3...7, index 4 gives 7, the last row. Going through
        // uint32_t keeps the upper half of the word zero, so -1 is passed as 0x00000000ffffffff.
        value = uint32_t(int32_t(int64_t(data->first) + index));
        break;
    case Kind::Array:
    case Kind::Reference: {
        Ruda::VM::ArrayVoid live;
        if (expression.kind() == Kind::Reference)
            readReferenced(data, &live);
        const Ruda::VM::ArrayVoid& array = expression.kind() == Kind::Reference ? live : data->array;
        if (index >= array.count())
            return nullptr;
        // The cell form: word types inline, others copied into a new box
        // of the element type (the type's default maker makes it).
        const uint32_t type = data->elementType < uint32_t(Ruda::VM::TypeDescriptor::Count) ? data->elementType : 0;
        const uint32_t maker = Ruda::VM::TypeDescriptor::at(type).newOp[0];
        // The box has to exist before atCell() runs, since atCell() copies the element into it.
        // Without a maker, value itself takes the element.
        if (maker != 0 && maker != Ruda::VM::TypeDescriptor::NoOperator)
            Ruda::VM::IntrinsicOperators::nullary()[maker].function(&frame, &value);
        array->atCell(&value, index);
        break;
    }
    case Kind::Model: {
        const auto* model = static_cast<const SystemModel*>(data->model);
        Object* row = model && index < model->count() ? model->create(index, {}) : nullptr;
        if (!row)
            return nullptr;
        value = reinterpret_cast<uintptr_t>(row);
        break;
    }
    case Kind::Native: {
        // The row's Info object is the construction argument; the provider
        // fills the instance once it is made.
        NativeModel* model = NativeModel::fromObject(data->model);
        NativeModel::Interface* provider = model && model->d ? model->d->interface : nullptr;
        if (!provider || index >= provider->count())
            return nullptr;
        nativeId = provider->idForIndex(index);
        Object* row = provider->rowObject(nativeId);
        if (!row)
            return nullptr;
        nativeProvider = provider;
        value = reinterpret_cast<uintptr_t>(row);
        break;
    }
    case Kind::Empty:
        return nullptr;
    }

    auto* component = static_cast<SystemComponent*>(
        Object::castTo(Ruda::VM::NativeCall::resolveReference(const_cast<ForEach*>(this), delegate),
            SystemComponent::staticMetaObject()));
    if (!component) {
        Ruda::VM::logRefusal("the delegate of a for-each is not a component");
        return nullptr;
    }
    SystemComponent::Init made;
    if (init) {
        // init is captured by reference, so this callback must not be called after create()
        // returns. It passes on the root object of the context it is given, if there is one.
        made = [&init](Context* context) {
            if (Object* root = context ? context->rootObject() : nullptr)
                init(root);
        };
    }
    Object* instance = component->create(&frame, made);
    if (instance && nativeProvider)
        nativeProvider->modelCreated(nativeId, instance);
    return instance;
}

void ForEach::addNotifier(Notifier* notifier)
{
    // The source is not evaluated here. If none is cached yet, detach() and attach() do nothing
    // and source() connects the observer later. Otherwise the earlier observer is taken off the
    // source before the new one is put on.
    Private* p = privateData();
    if (!p)
        return;
    p->detach();
    p->observer = notifier;
    p->attach();
}

void ForEach::removeNotifier(Notifier* notifier)
{
    // Uses d and not privateData(), so a removal does not create a private part. A notifier other
    // than the current one is ignored, which keeps a late removal from taking off its successor.
    Private* p = d;
    if (!p || p->observer != notifier)
        return;
    p->detach();
    p->observer = nullptr;
}

void ForEach::flush()
{
    if (d && d->observer)
        d->observer->modelFlush();
}

void ForEach::arrayChanged(int32_t index, int32_t removed, int32_t inserted)
{
    Private* p = d;
    if (!p || p->stale)
        return;
    // stale is set before modelReset(), since the observer may call count() or create() from
    // inside it and source() then clears the flag. Set afterwards, it would make arrayChanged()
    // drop the changes that follow.
    if (removed == EverythingChanged) {
        p->stale = true;
        if (p->observer)
            p->observer->modelReset();
        return;
    }
    if (p->observer)
        p->observer->modelRowsChanged(ModelIndexMap(index, removed, inserted));
}

void ForEach::sourceChanged(void*, uint32_t)
{
    Private* p = d;
    if (!p)
        return;
    // detach() reads the old expression, so it comes before the reset. When modelReset() is called
    // the cache is already empty, and a count() made from inside it evaluates the new source.
    p->detach();
    p->unfollow();
    p->expression = {};
    p->stale = true;
    if (p->observer)
        p->observer->modelReset();
}

uint64_t ForEach::newRange(Ruda::VM::JSContext* js, uint64_t range)
{
    const auto* value = reinterpret_cast<const Ruda::Range*>(static_cast<uintptr_t>(range));
    // A null range becomes 0...-1, whose row count is -1 - 0 + 1 = 0.
    return pooled(js, value ? ForEachExpression::range(value->first, value->last) : ForEachExpression::range(0, -1));
}

uint64_t ForEach::newArray(Ruda::VM::JSContext* js, uint32_t elementType, uint64_t array)
{
    const auto* value = reinterpret_cast<const Ruda::VM::ArrayVoid*>(static_cast<uintptr_t>(array));
    // A null array gives an empty one of kind Array, not an Empty expression, so source() keeps it
    // instead of reading the cell again.
    return pooled(js, ForEachExpression::array(elementType, value ? *value : Ruda::VM::ArrayVoid()));
}

uint64_t ForEach::newModel(Ruda::VM::JSContext* js, uint64_t object)
{
    return pooled(js, ForEachExpression::model(reinterpret_cast<Object*>(static_cast<uintptr_t>(object))));
}

uint64_t ForEach::newNative(Ruda::VM::JSContext* js, uint64_t object)
{
    return pooled(js, ForEachExpression::native(reinterpret_cast<Object*>(static_cast<uintptr_t>(object))));
}

uint64_t ForEach::newReference(Ruda::VM::JSContext* js, uint32_t elementType, uint64_t reference)
{
    const auto* value = reinterpret_cast<const Ruda::VM::PropertyReferenceValue*>(static_cast<uintptr_t>(reference));
    // The object word may carry tag bits.
    Object* object =
        value ? reinterpret_cast<Object*>(reinterpret_cast<uintptr_t>(value->object) & ~uintptr_t(3)) : nullptr;
    // Still of kind Reference, but without an object: follow() makes no connection, and count()
    // and create() find no rows.
    if (!object)
        return pooled(js, ForEachExpression::reference(elementType, nullptr, 0, 0, {}));
    // The read does not make the source's binding depend on the property:
    // its changes arrive through the property's change signal as row
    // changes (the ForEach connects when it evaluates the source), so an
    // append inserts one row instead of resetting every row. A list cell
    // reads as a live view of its list.
    const MemberReference member{value->offset, value->dispatcher, 0};
    Ruda::VM::ArrayVoid current;
    HandleOps::dispatch(HandleOps::Read, object, &member, &current);
    return pooled(js, ForEachExpression::reference(elementType, object, value->offset, value->dispatcher, current));
}
