#include "runtime/input/drag_and_drop.h"

#include "core/log/klog.h"
#include "runtime/input/input_language.h"
#include "runtime/input/input_router.h"
#include "runtime/items/canvas_root.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/native_members.h"
#include "vm/containers/typed_array.h"
#include "vm/handles/cell_operations.h"
#include "vm/handles/handle_batch.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/register_types.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/system_component.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/enum_type.h"
#include "vm/object/member_flags.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/stdlib_support.h"

#include <cstring>

using Ruda::VM::JSContext;
using PropertyData = MetaObject::PropertyData;

namespace {

constexpr uint64_t StringType = NativeMembers::typeWordOf(Ruda::ValueType::String);
constexpr uint64_t IdType = NativeMembers::typeWordOf(Ruda::ValueType::Id);

// --- argument decoding: what the call does not hold is null or 0 ---

Object* objectArgument(JSContext* call, uint32_t i)
{
    if (!call || i >= call->argumentCount || !call->arguments)
        return nullptr;
    return reinterpret_cast<Object*>(static_cast<uintptr_t>(call->arguments[i]));
}

float floatArgument(JSContext* call, uint32_t i)
{
    return static_cast<float>(Ruda::VM::Stdlib::floatAt(call, i));
}

int32_t intArgument(JSContext* call, uint32_t i)
{
    return Ruda::VM::Stdlib::intAt(call, i);
}

// Runs an event's handlers with the given argument words (objects as their
// address, a Vec2 as the address of the value).
void notify(Object* self, uint64_t dependents, uint64_t* arguments, uint32_t count)
{
    if (!InputLanguage::hasHandlers(dependents))
        return;
    GC::Root<Object> hold(self);
    JSContext call(Ruda::VM::Runtime::current());
    call.context = self->context();
    call.self = self;
    call.arguments = arguments;
    call.argumentCount = count;
    HandleState::notify(dependents, self->context(), self, &call, nullptr, false);
}

uint64_t objectWord(Object* object)
{
    return reinterpret_cast<uintptr_t>(object);
}

template <class T>
void writeCell(Object* owner, KHandle<T, HandleConfig<>>& cell, const T& value, HandleBatch* batch)
{
    if (batch)
        HandleBatch::setAndNotify(batch, owner, cell.view(), value, 0);
    else
        cell.write(owner, value);
}

// --- the methods ---

void callBeginDrag(DragExtension* self, JSContext* call)
{
    self->beginDrag(objectArgument(call, 0), {0, 0});
}

// "beginDrag(x, y[, object])": a call without the object drags null.
void callBeginDragAt(DragExtension* self, JSContext* call)
{
    self->beginDrag(objectArgument(call, 2), {floatArgument(call, 0), floatArgument(call, 1)});
}

void callHideDragIcon(DropExtension* self, JSContext*)
{
    self->hideDragIcon();
}

void callAcceptDrop(DropExtension* self, JSContext*)
{
    self->acceptDrop(DropExtension::Copy);
}

// "acceptDrop(op)"; a call that reaches it without the operation refuses.
void callAcceptDropOperation(DropExtension* self, JSContext* call)
{
    self->acceptDrop(intArgument(call, 0));
}

void callBaseName(DragAndDrop::Image* self, JSContext* call)
{
    Ruda::VM::Stdlib::returnString(call, self->baseName());
}

void callTemporaryFileName(DragAndDrop::Image* self, JSContext* call)
{
    Ruda::VM::Stdlib::returnString(call, self->temporaryFileName());
}

// "urls" of a file payload: read-only, read as a new array of the names.
void* urlsDispatch(uint32_t op, Object* object, const MemberReference* reference, void* argument)
{
    auto* file = static_cast<DragAndDrop::File*>(Object::castTo(object, DragAndDrop::File::staticMetaObject()));
    if (!file || !reference)
        return nullptr;
    uint64_t* dependents = reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(object) + reference->offset);
    if (void* answer; answerCommonOp(op, object, reference, argument, dependents, dependents, answer))
        return answer;
    switch (op) {
    case HandleOps::SameMemberOfClass:
        return nativeMethodDispatch(op, object, reference, argument, nullptr);
    case HandleOps::ReadTracked: {
        auto* args = static_cast<HandleOps::ReadTrackedArgs*>(argument);
        auto* call = args ? static_cast<JSContext*>(args->callContext) : nullptr;
        if (!args || !args->slot)
            return nullptr;
        *args->slot = 0;
        if (!call || !call->runtime)
            return nullptr;
        Ruda::VM::Array<KString> urls;
        for (const KString& name : file->names())
            urls.append(name);
        *args->slot =
            reinterpret_cast<uintptr_t>(call->runtime->pool.make<Ruda::VM::ArrayVoid>(Ruda::VM::ArrayVoid(urls)));
        return nullptr;
    }
    default:
        // Reads from native code use names(); writes are refused (read-only).
        return nullptr;
    }
}

uint32_t urlsDispatcherId()
{
    // An array of URLs.
    static const uint32_t id = HandleOps::registerDispatcher(&urlsDispatch, Ruda::idOf(Ruda::ValueType::Array));
    return id;
}

} // namespace

struct DragAndDropMembers {
    static constexpr uint32_t ReadOnly = PropertyData::ReadOnly | PropertyData::ValueProperty;

    static void buildDrop(MetaObject* m)
    {
        using namespace InputLanguage;
        using T = DropExtension;
        NativeMembers::Members<T> members(m);
        const uint64_t object = objectTypeCode();
        const uint64_t operation = MetaObject::enumTypeId(DropExtension::operationEnum()->index());
        m->addEnum(DropExtension::operationEnum());
        members.cell("enabled", &T::m_enabled, MemberFlag::ValueProperty);
        members.cell("targeted", &T::m_targeted, ReadOnly);
        members.cell("targetX", &T::m_targetX, ReadOnly);
        members.cell("targetY", &T::m_targetY, ReadOnly);
        addEvent(m, "expand", NativeMembers::offsetIn(&T::m_expand), {{"object", object}});
        addEvent(m, "dropped", NativeMembers::offsetIn(&T::m_dropped), {{"object", object}});
        addEvent(m, "dropRequest", NativeMembers::offsetIn(&T::m_dropRequest),
            {{"object", object}, {"pos", ItemLanguage::Vec2Type}});
        m->addProperty(KString::fromLiteral("hideDragIcon"),
            methodRecord(NativeMethod<&callHideDragIcon>::dispatcherId(), 0, 0, {}, PropertyData::Method));
        m->addProperty(KString::fromLiteral("acceptDrop"),
            methodRecord(NativeMethod<&callAcceptDrop>::dispatcherId(), 0, 0, {}, PropertyData::Method));
        m->addProperty(KString::fromLiteral("acceptDrop"),
            methodRecord(NativeMethod<&callAcceptDropOperation>::dispatcherId(), 0, 1, {{"op", operation}},
                MemberFlag::Method | MemberFlag::Override));
    }

    static void buildDrag(MetaObject* m)
    {
        using namespace InputLanguage;
        using T = DragExtension;
        NativeMembers::Members<T> members(m);
        constexpr uint32_t ObjectCell = PropertyData::ValueProperty | PropertyData::ObjectValue;
        const uint64_t object = objectTypeCode();
        members.cell("enabled", &T::m_enabled, MemberFlag::ValueProperty);
        members.cell("active", &T::m_active, ReadOnly);
        members.cell("targeted", &T::m_targeted, ReadOnly);
        members.cell("crossWindow", &T::m_crossWindow, MemberFlag::ValueProperty);
        members.cell("dragDelegate", &T::m_dragDelegate, NativeMembers::TypeWord{0}, ObjectCell);
        // A component whose root is an item: a sequence of type words (the
        // component class, the root's class, the end), named relative to the
        // member's record.
        static uint64_t sequence[3];
        sequence[0] = NativeMembers::objectTypeWordOf(SystemComponent::staticMetaObject());
        sequence[1] = ItemLanguage::itemTypeCode();
        sequence[2] = 0;
        PropertyData* delegate = m->findProperty(KString::fromLiteral("dragDelegate"));
        delegate->typeWord = uint64_t(reinterpret_cast<char*>(sequence) - reinterpret_cast<char*>(delegate)) + 1;
        // The default property, so that an element declared inside the
        // extension is its delegate (the compiler places element children
        // into the default property only).
        m->setDefaultPropertyIndex(delegate->index);
        m->addProperty(KString::fromLiteral("beginDrag"),
            methodRecord(
                NativeMethod<&callBeginDrag>::dispatcherId(), 0, 0, {{"object", object}}, PropertyData::Method));
        m->addProperty(KString::fromLiteral("beginDrag"),
            methodRecord(NativeMethod<&callBeginDragAt>::dispatcherId(), 0, 2,
                {{"x", ItemLanguage::FloatType}, {"y", ItemLanguage::FloatType}, {"object", object}},
                MemberFlag::Method | MemberFlag::Override));
    }

    static void buildFile(MetaObject* m)
    {
        using namespace InputLanguage;
        using T = DragAndDrop::File;
        NativeMembers::Members<T> members(m);
        members.cell("originId", &T::m_originId, NativeMembers::TypeWord{IdType}, MemberFlag::ValueProperty);
        // An array of String (List: the type word names the element).
        addCell(m, "urls", NativeMembers::offsetIn(&T::m_urlsDependents), urlsDispatcherId(), StringType,
            ReadOnly | MemberFlag::List);
    }

    static void buildImage(MetaObject* m)
    {
        using namespace InputLanguage;
        m->addProperty(KString::fromLiteral("baseName"),
            methodRecord(NativeMethod<&callBaseName>::dispatcherId(), StringType, 0, {}, PropertyData::Method));
        m->addProperty(KString::fromLiteral("temporaryFileName"),
            methodRecord(
                NativeMethod<&callTemporaryFileName>::dispatcherId(), StringType, 0, {}, PropertyData::Method));
    }
};

// --- DragExtension ---

DragExtension::DragExtension()
{
    // "enabled" holds true from the start, so a first write compares with it.
    m_enabled.state |= HandleState::BoolValue;
}

MetaObject* DragExtension::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* DragExtension::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m =
            MetaObject::createNative(ExtObject::staticMetaObject(), KString::fromLiteral("DragAndDrop.Drag"));
        DragAndDropMembers::buildDrag(m);
        return m;
    }();
    return meta;
}

void DragExtension::setActive(bool on, HandleBatch* batch)
{
    writeCell(this, m_active, on, batch);
}

void DragExtension::setTargeted(bool on, HandleBatch* batch)
{
    writeCell(this, m_targeted, on, batch);
}

SystemComponent* DragExtension::dragDelegate()
{
    return static_cast<SystemComponent*>(
        Object::castTo(m_dragDelegate.read(this), SystemComponent::staticMetaObject()));
}

bool DragExtension::setDragDelegate(SystemComponent* component)
{
    return m_dragDelegate.write(this, component);
}

void DragExtension::beginDrag(Object* payload, _Vector2<float> hotspot)
{
    if (!enabled())
        return;
    GC::Root<Object> holdPayload(payload);
    InputRouter* router = InputRouter::current();
    CanvasRoot* root = router ? CanvasRoot::showing(item()) : nullptr;
    if (!root) {
        KLog(static_cast<const Object*>(this))
            << static_cast<const Object*>(this) << ": Item is not within visual tree";
        return;
    }
    SystemComponent* component = dragDelegate();
    if (!component) {
        KLog(static_cast<const Object*>(this)) << static_cast<const Object*>(this) << ": 'delegate' property not set";
        return;
    }
    Context* made = component->createContext({});
    Object* top = made ? made->rootObject() : nullptr;
    if (!top || !(top->flags & IsItem)) {
        if (made)
            Context::destroyExplicitly(made);
        KLog(static_cast<const Object*>(this)) << static_cast<const Object*>(this) << ": Delegate not an Item";
        return;
    }
    auto* picture = static_cast<Item*>(top);
    picture->setContainer(nullptr);
    router->dragStart(root, this, payload, {{picture, {-hotspot.x, -hotspot.y}}}, made);
}

// --- DropExtension ---

DropExtension::DropExtension()
{
    m_enabled.state |= HandleState::BoolValue;
}

MetaObject* DropExtension::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* DropExtension::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m =
            MetaObject::createNative(ExtObject::staticMetaObject(), KString::fromLiteral("DragAndDrop.Drop"));
        DragAndDropMembers::buildDrop(m);
        return m;
    }();
    return meta;
}

EnumType* DropExtension::operationEnum()
{
    static EnumType* type = [] {
        static const char key = 0;
        EnumType* e = TypeRegistry::createEnum(&key, KString::fromLiteral("DragAndDrop.Drop.Operation"));
        e->addValue(KString::fromLiteral("None"), None);
        e->addValue(KString::fromLiteral("Copy"), Copy);
        e->addValue(KString::fromLiteral("Generic"), Generic);
        return e;
    }();
    return type;
}

int64_t DropExtension::requestDrop(Object* object, _Vector2<float> point)
{
    m_acceptedOperation = None;
    m_hideDragIconFlag = false;
    _Vector2<float> pos = point;
    uint64_t arguments[2] = {objectWord(object), reinterpret_cast<uintptr_t>(&pos)};
    notify(this, m_dropRequest, arguments, 2);
    const int64_t answer = int64_t(uint32_t(m_acceptedOperation)) | (m_hideDragIconFlag ? HideDragIcon : 0);
    m_acceptedOperation = None;
    m_hideDragIconFlag = false;
    return answer;
}

void DropExtension::drop(Object* object)
{
    uint64_t argument = objectWord(object);
    notify(this, m_dropped, &argument, 1);
}

void DropExtension::expand(Object* object)
{
    uint64_t argument = objectWord(object);
    notify(this, m_expand, &argument, 1);
}

void DropExtension::setTargeted(bool on, HandleBatch* batch)
{
    writeCell(this, m_targeted, on, batch);
}

void DropExtension::setTargetPosition(_Vector2<float> point, HandleBatch* batch)
{
    writeCell(this, m_targetX, point.x, batch);
    writeCell(this, m_targetY, point.y, batch);
}

// --- the abstract followers ---

MetaObject* DropHoverExtension::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* DropHoverExtension::staticMetaObject()
{
    static MetaObject* meta =
        MetaObject::createNative(ExtObject::staticMetaObject(), KString::fromLiteral("$DropHover"));
    return meta;
}

MetaObject* DropOverExtension::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* DropOverExtension::staticMetaObject()
{
    static MetaObject* meta =
        MetaObject::createNative(ExtObject::staticMetaObject(), KString::fromLiteral("$DropOver"));
    return meta;
}

// --- the namespace and the payloads ---

MetaObject* DragAndDrop::Namespace::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("DragAndDrop"));
        m->addNestedName({KString::fromLiteral("Drop"), 8, DropExtension::staticMetaObject()});
        m->addNestedName({KString::fromLiteral("Drag"), 8, DragExtension::staticMetaObject()});
        m->addNestedName({KString::fromLiteral("File"), 8, File::staticMetaObject()});
        m->addNestedName({KString::fromLiteral("Image"), 8, Image::staticMetaObject()});
        return m;
    }();
    return meta;
}

void DragAndDrop::registerTypes()
{
    static const bool registered = [] {
        ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
        registry->add(
            makeAbstractComponentType<Namespace>(KString::fromLiteral("DragAndDrop"), sizeof(Object)), nullptr);
        registry->add(makeComponentType<DropExtension>(KString::fromLiteral("DragAndDrop.Drop")), nullptr);
        registry->add(makeAbstractComponentType<DropHoverExtension>(
                          KString::fromLiteral("$DropHover"), sizeof(DropHoverExtension)),
            nullptr);
        registry->add(
            makeAbstractComponentType<DropOverExtension>(KString::fromLiteral("$DropOver"), sizeof(DropOverExtension)),
            nullptr);
        registry->add(makeComponentType<DragExtension>(KString::fromLiteral("DragAndDrop.Drag")), nullptr);
        registry->add(makeComponentType<File>(KString::fromLiteral("DragAndDrop.File")), nullptr);
        registry->add(makeComponentType<Image>(KString::fromLiteral("DragAndDrop.Image")), nullptr);
        return true;
    }();
    (void)registered;
}

MetaObject* DragAndDrop::File::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* DragAndDrop::File::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("DragAndDrop.File"));
        DragAndDropMembers::buildFile(m);
        return m;
    }();
    return meta;
}

void DragAndDrop::File::append(const KString& name)
{
    if (!m_releaseRegistered && context()) {
        Context::registerCleanup<File, &File::releaseNames>(context(), this);
        m_releaseRegistered = true;
    }
    m_names.push_back(name);
}

void DragAndDrop::File::releaseNames()
{
    std::vector<KString>().swap(m_names);
}

struct DragAndDrop::Image::Private {
    std::shared_ptr<Clipboard::ImageData> data;
};

MetaObject* DragAndDrop::Image::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* DragAndDrop::Image::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("DragAndDrop.Image"));
        DragAndDropMembers::buildImage(m);
        return m;
    }();
    return meta;
}

void DragAndDrop::Image::destroyCallback()
{
    delete m_private;
    m_private = nullptr;
    Object::destroyCallback();
}

DragAndDrop::Image::Private* DragAndDrop::Image::ensurePrivate()
{
    if (!m_private) {
        m_private = new Private;
        registerDestroyCallback();
    }
    return m_private;
}

void DragAndDrop::Image::setImageData(std::shared_ptr<Clipboard::ImageData> data)
{
    ensurePrivate()->data = std::move(data);
}

KString DragAndDrop::Image::baseName() const
{
    return m_private && m_private->data ? m_private->data->baseName() : KString::fromLiteral("image");
}

KString DragAndDrop::Image::temporaryFileName()
{
    return m_private && m_private->data ? m_private->data->temporaryFileName() : KString();
}

KString DragAndDrop::Image::pngData() const
{
    return m_private && m_private->data ? m_private->data->pngData() : KString();
}
