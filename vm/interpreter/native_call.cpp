#include "vm/interpreter/native_call.h"

#include "core/device/device_info.h"
#include "core/json/json_value.h"
#include "core/log/debugger_variant.h"
#include "core/regex/regex.h"
#include "core/string/kstring.h"
#include "vm/containers/container_ops.h"
#include "vm/containers/dictionary_interface.h"
#include "vm/containers/element_tag.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/event_connection.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/module_verifier.h"
#include "vm/interpreter/register_types.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/system_component.h"
#include "vm/interpreter/task.h"
#include "vm/interpreter/vme.h"
#include "vm/object/component_type.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/enum_type.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/model_datum.h"
#include "vm/object/object.h"
#include "vm/object/type_registry.h"
#include "vm/object/vm_log.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/stdlib_tables.h"
#include "vm/stdlib/theme_colors.h"
#include "vm/stdlib/theme_handle.h"
#include "vm/types/cell_words.h"
#include "vm/types/type_descriptor.h"

#include <bit>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

namespace Ruda::VM::NativeCall {

namespace {

using CellWords::at;

template <class T>
uint64_t pooled(JSContext* js, T value)
{
    return reinterpret_cast<uintptr_t>(js->runtime->pool.make<T>(std::move(value)));
}

// Whether [address, address + bytes) lies in the block of context or of one
// of its ancestors; contexts without a recorded block size are trusted.
bool insideBlocks(const Context* context, const void* address, size_t bytes)
{
    if (!context)
        return false;
    if (context->blockBytes == 0)
        return true;
    return context->blockContains(address, bytes);
}

// The value pointer a write passes for a register cell: the cell itself for
// values held in it, the address it holds for boxed values.
const void* valueOf(const MemberReference* member, uint64_t* cell)
{
    return HandleOps::holdsBoxedValues(member->dispatcher) ? at<const void>(*cell) : static_cast<const void*>(cell);
}

// Keeps an attached component's instance alive while the host's context
// lives; goes with the host's context.
class Marker final : public Context::Cleanup, public Context::Mark {
public:
    Marker(Context* host, Object* instance) : Context::Cleanup(host), Context::Mark(host), m_instance(instance) { }
    bool mark(GC::Marker* marker) override { return GC::markObject(marker, m_instance) || true; }

private:
    Object* m_instance;
};

// The extension chain of an object: its extension word is the distance to
// the first extension, each extension's to the next (0 ends the chain). The
// roots of compiled attached components join it as plain objects.
Object* nextExtension(Object* object)
{
    return object->extension
        ? reinterpret_cast<Object*>(reinterpret_cast<uintptr_t>(object) + static_cast<uintptr_t>(object->extension))
        : nullptr;
}

Object* findExtension(Object* object, const MetaObject* meta)
{
    for (Object* ext = nextExtension(object); ext; ext = nextExtension(ext)) {
        if (ext->metaObject() == meta)
            return ext;
    }
    return nullptr;
}

// Links attached at the head of target's chain and tells it.
void linkExtension(Object* target, Object* attached)
{
    const uintptr_t self = reinterpret_cast<uintptr_t>(attached);
    const Object* head = nextExtension(target);
    attached->extension = head ? static_cast<int64_t>(reinterpret_cast<uintptr_t>(head) - self) : 0;
    target->extension = static_cast<int64_t>(self - reinterpret_cast<uintptr_t>(target));
    attached->attachedTo(target);
}

const EnumType* enumOfReference(JSContext* js, uint64_t reference)
{
    if (reference & 1) {
        const uint64_t index = reference >> 1;
        return index < TypeRegistry::enumCount() ? TypeRegistry::enumAt(static_cast<uint32_t>(index)) : nullptr;
    }
    // A compiled enum: its blob is read in place as an EnumType, so it must
    // be 8-aligned, and must end (an empty name) inside the image.
    if (reference < 4 || !js->context || !js->context->module)
        return nullptr;
    KivoModule* module = js->context->module;
    const uint64_t offset = reference & ~uint64_t(3);
    if (offset % 8 || offset + 8 >= module->imageSize())
        return nullptr;
    const char* start = module->imageBase() + offset;
    const char* end = module->imageBase() + module->imageSize();
    // Its first word marks it as frozen: a native record's would be read as
    // the registered enumeration's members.
    uint32_t flags = 0;
    std::memcpy(&flags, start, 4);
    if (flags & EnumType::NativeBit)
        return nullptr;
    for (const char* p = start + 8; p + 1 < end; ++p) {
        if (p[0] == 0 && p[1] == 0)
            return reinterpret_cast<const EnumType*>(start);
    }
    return nullptr;
}

} // namespace

const EnumType* enumType(JSContext* js, uint64_t reference)
{
    return enumOfReference(js, reference);
}

Object* resolveReference(Object* self, uint64_t word)
{
    if (!self || word == 0)
        return nullptr;
    Context* current = self->context();
    if (word & 1) {
        // An object of the context's blocks, as at the end of a path.
        char* target = HandleBits::displaced(self, HandleBits::signedOffset(word, ~uint64_t(1)));
        // Self itself (a component's code naming its own root) is the
        // object the running code was called on, found sound already.
        if (target == reinterpret_cast<char*>(self))
            return self;
        return current && current->holdsObject(target) ? reinterpret_cast<Object*>(target) : nullptr;
    }
    constexpr int MaxSteps = 64;
    uint64_t* path[MaxSteps];
    uint64_t* link =
        reinterpret_cast<uint64_t*>(HandleBits::displaced(self, HandleBits::signedOffset(word, ~uint64_t(0))));
    for (int step = 0; step < MaxSteps; ++step) {
        // Link words are 8-aligned words of a block.
        if (reinterpret_cast<uintptr_t>(link) % 8 != 0 || !insideBlocks(current, link, 8))
            return nullptr;
        path[step] = link;
        const uint64_t value = *link;
        if (value & 1) {
            // Hop to the creator of the current context, going on in its parent.
            if (!current || !current->creator)
                return nullptr;
            link =
                reinterpret_cast<uint64_t*>(HandleBits::displaced(current->creator, HandleBits::signedOffset(value)));
            current = current->parent;
        } else if (value & 2) {
            link = reinterpret_cast<uint64_t*>(HandleBits::displaced(link, HandleBits::signedOffset(value)));
        } else {
            if (value == 0)
                return nullptr;
            char* target = HandleBits::displaced(link, HandleBits::signedOffset(value, ~uint64_t(0)));
            // The words come with compiled data: the end of the path must be
            // an object of the contexts it ran through.
            if (!current || !current->holdsObject(target))
                return nullptr;
            // Later resolutions take one step.
            for (int i = 0; i <= step; ++i)
                *path[i] = static_cast<uint64_t>(target - reinterpret_cast<char*>(path[i]));
            return reinterpret_cast<Object*>(target);
        }
    }
    return nullptr;
}

Object* staticObject(JSContext* js)
{
    return js->context && js->context->module ? js->context->module->staticObject() : nullptr;
}

void makeDefault(JSContext* js, uint32_t defaultId, uint64_t* cell)
{
    *cell = 0;
    if (defaultId != 0)
        IntrinsicOperators::nullary()[defaultId].function(js, cell);
}

void namedArguments(const char* imageBase, uint64_t list, const uint64_t* registers, std::vector<NamedArgument>& out)
{
    out.clear();
    const char* at = decodeImageRef(imageBase, list);
    if (!at)
        return;
    const uint32_t count = readField<uint32_t>(at, 0);
    auto* entries = reinterpret_cast<const NamedArgumentEntry*>(at + 4);
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        out.push_back({entries[i].nameId, registers[entries[i].registerIndex]});
}

bool arrayHolds(const ArrayVoid& array, uint32_t elementOp)
{
    if (ContainerTables::elementsFit(array.get() ? array->elementTag() : nullptr, elementOp))
        return true;
    logRefusal("a subscript naming another element type than its array holds");
    return false;
}

bool dictionaryHolds(const DictionaryVoid& dictionary, uint32_t keyOp, uint32_t valueOp)
{
    const DictionaryInterface* d = dictionary.get();
    if (!d ||
        (ContainerTables::elementsFit(d->keyTag(), keyOp) && ContainerTables::elementsFit(d->valueTag(), valueOp)))
        return true;
    logRefusal("a subscript naming other key or value types than its dictionary holds");
    return false;
}

bool isFloatCell(uint32_t dispatcher)
{
    const TypeDescriptor& f = TypeDescriptor::at(ValueType::Float);
    return dispatcher == f.fullCellOps || dispatcher == f.itemCellOps || dispatcher == f.compactCellOps ||
        HandleOps::holdsFloatValues(dispatcher);
}

namespace {

// The form of the values of the member an alias led to (an alias of a whole
// object stands for the object).
uint8_t aliasedForm(uint32_t dispatcher)
{
    return dispatcher == HandleOps::AliasDispatcherId ? RegisterType::ObjectForm
                                                      : RegisterTyping::process()->ofDispatcher(dispatcher);
}

} // namespace

void loadMember(JSContext* js, Object* object, const MemberReference* member, uint32_t defaultId, uint64_t* destination)
{
    makeDefault(js, defaultId, destination);
    if (!object || VME::isAbandoning())
        return;
    // An alias reads as the member it stands for, in that member's form. The
    // code was checked taking that for the form of the default it names: a
    // member of another form leaves the default.
    if (member->dispatcher == HandleOps::AliasDispatcherId) {
        if (!HandleOps::followAlias(object, member))
            return;
        if (defaultId != 0 &&
            !RegisterType::fits(aliasedForm(member->dispatcher), RegisterTyping::process()->ofDefault(defaultId))) {
            logRefusal("an alias read as another type than the member it stands for");
            return;
        }
    }
    HandleOps::ReadTrackedArgs args{destination, js};
    HandleOps::dispatch(HandleOps::ReadTracked, object, member, &args);
    if (isFloatCell(member->dispatcher)) [[unlikely]]
        *destination = std::bit_cast<uint64_t>(double(std::bit_cast<float>(static_cast<uint32_t>(*destination))));
}

void storeMember(
    JSContext* js, Object* object, const MemberReference* member, uint64_t* value, uint32_t location, const void* site)
{
    // An alias stores into the member it stands for: the value must be of
    // that member's form.
    if (object && member->dispatcher == HandleOps::AliasDispatcherId) {
        if (!HandleOps::followAlias(object, member))
            return;
        if (site && !RegisterType::fits(VME::handedForm(js, site), aliasedForm(member->dispatcher))) {
            logRefusal("a value stored through an alias of another type than the member it stands for");
            return;
        }
    }
    // A boxed value whose cell holds no address has nothing to write.
    const void* at = object ? valueOf(member, value) : nullptr;
    if (!at)
        return;
    float narrowed = 0;
    if (isFloatCell(member->dispatcher)) [[unlikely]] {
        narrowed = static_cast<float>(std::bit_cast<double>(*value));
        at = &narrowed;
    }
    const uint32_t flags = 0;
    HandleOps::WriteFullArgs args{at, nullptr, &flags, nullptr, nullptr, &location};
    HandleOps::dispatch(HandleOps::WriteFull, object, member, &args);
}

void inplaceMember(JSContext* js, Object* object, const MemberReference* member, uint32_t defaultId, uint32_t binaryOp,
    const uint64_t* right)
{
    if (!object)
        return;
    uint64_t value = 0;
    loadMember(js, object, member, defaultId, &value);
    if (VME::isAbandoning())
        return;
    IntrinsicOperators::binary()[binaryOp].function(js, &value, &value, right);
    if (VME::isAbandoning())
        return;
    storeMember(js, object, member, &value, 0);
}

uint64_t propertyReference(JSContext* js, Object* object, const MemberReference* member)
{
    auto* value = new (js->runtime->pool.allocate(sizeof(PropertyReferenceValue)))
        PropertyReferenceValue{object, member->offset, member->dispatcher, 0};
    return reinterpret_cast<uintptr_t>(value);
}

void callMember(JSContext* js, Object* object, const MemberReference* member, uint32_t defaultId, uint64_t* destination,
    uint64_t* arguments, uint32_t count, const std::vector<NamedArgument>* named)
{
    uint64_t result = 0;
    makeDefault(js, defaultId, &result);
    if (object && !VME::isAbandoning()) {
        JSContext call = JSContext::forNative(js->runtime, js, &result, arguments, count, named);
        HandleOps::dispatch(HandleOps::CallFromScript, object, member, &call);
    }
    *destination = result;
}

bool receiverFits(int32_t index, uint64_t receiver)
{
    const StdlibTable<NativeMember>& table = nativeMemberTable();
    if (index < 0 || static_cast<uint32_t>(index) >= table.size())
        return true; // no member: callCallable refuses the index itself
    const NativeMember& member = table[index];
    uint64_t alignment = 8;
    switch (member.receiverKind) {
    case Stdlib::EnumKind:
        return true; // a number
    case Stdlib::TaskKind:
    case Stdlib::ArrayKind:
    case Stdlib::DictionaryKind:
        break;
    default:
        switch (static_cast<ValueType>(member.receiverType)) {
        case ValueType::Undefined: // a static member: no receiver is read
        case ValueType::Bool:
        case ValueType::Int:
        case ValueType::UInt:
        case ValueType::Float:
        case ValueType::Double:
        case ValueType::Color:
            return true; // the register holds the value itself
        case ValueType::Vec2:
        case ValueType::Rect:
            alignment = 4;
            break;
        case ValueType::Painter:
            // A null painter (no box) takes every call and does nothing.
            if (receiver == 0)
                return true;
            break;
        default:
            break;
        }
    }
    // Anything else is reached through the address the register holds: no
    // address in the first page, none misaligned for the value.
    return receiver >= 4096 && receiver % alignment == 0;
}

namespace {

// The register form of a value held as an element of the tag: that of the
// value type whose arrays hold such elements (Any where types of different
// forms share it, or none does).
uint8_t formOfElement(const ElementTag* tag)
{
    static const std::unordered_map<const ElementTag*, uint8_t> forms = [] {
        std::unordered_map<const ElementTag*, uint8_t> out;
        const RegisterTyping& typing = *RegisterTyping::process();
        for (uint32_t id = 1; id < ValueTypeCount; ++id) {
            const ArrayCellFunctions* row = ContainerTables::arrayFunctions(id);
            if (!row || !row->elementTag)
                continue;
            uint8_t form = typing.ofTypeWord(uint64_t(id) * 16);
            if (form == idOf(ValueType::Url))
                form = idOf(ValueType::String); // one layout: either stands for the other
            const auto [at, fresh] = out.emplace(row->elementTag, form);
            if (!fresh && at->second != form)
                at->second = RegisterType::Any;
        }
        return out;
    }();
    const auto found = forms.find(tag);
    return found == forms.end() ? RegisterType::Any : found->second;
}

// Arguments an array's or dictionary's member takes as its receiver's
// elements or keys are read as values of that type: what the calling
// instruction hands over (as the verifier found it) must be of its form.
// Logs the refusal once per call instruction.
bool elementArgumentsFit(
    const JSContext* js, const NativeMember& member, uint64_t receiver, uint32_t count, const void* site)
{
    constexpr uint32_t Taken = Stdlib::Argument::ElementType | Stdlib::Argument::KeyType;
    const bool array = member.receiverKind == Stdlib::ArrayKind;
    if (!member.signature || !site || (!array && member.receiverKind != Stdlib::DictionaryKind))
        return true;
    KivoModule* module = js && js->context ? js->context->module : nullptr;
    uint64_t offset = 0;
    const FunctionTypes* record = nullptr;
    if (!VME::callSiteOf(module, site, offset, record))
        return true; // not module code
    const NativeSignatureEntry* entry = member.signature + 1;
    for (uint32_t i = 0; i < count && !(entry->typeWord == 0 && entry->flags == 0); ++i, ++entry) {
        if (!(entry->flags & Taken))
            continue;
        const ElementTag* tag = nullptr;
        if (array) {
            const ArrayVoid* elements = CellWords::at<const ArrayVoid>(receiver);
            tag = elements && !elements->isNull() ? (*elements)->elementTag() : nullptr;
        } else {
            const DictionaryVoid* entries = CellWords::at<const DictionaryVoid>(receiver);
            tag = entries && !entries->isNull()
                ? ((entry->flags & Stdlib::Argument::KeyType) ? (*entries)->keyTag() : (*entries)->valueTag())
                : nullptr;
        }
        const uint8_t handed = record && i < record->parameters.size() ? record->parameters[i] : RegisterType::Any;
        if (!tag || RegisterType::fits(handed, formOfElement(tag)))
            continue;
        static std::unordered_map<uint64_t, bool> reported;
        if (reported.emplace((uint64_t(module->id()) << 40) ^ offset, true).second)
            logRefusal(("the call at code offset " + std::to_string(offset) + " hands a native member " +
                RegisterType::name(handed) + " as an element or key of another type")
                           .c_str());
        return false;
    }
    return true;
}

} // namespace

bool callCallable(JSContext* js, int32_t index, uint64_t receiver, uint64_t* destination, uint64_t* arguments,
    uint32_t count, const std::vector<NamedArgument>* named, const void* site)
{
    const StdlibTable<NativeMember>& table = nativeMemberTable();
    if (index < 0 || static_cast<uint32_t>(index) >= table.size() || !table[index].implementation ||
        !receiverFits(index, receiver))
        return false;
    if (!elementArgumentsFit(js, table[index], receiver, count, site)) {
        *destination = 0;
        return true;
    }
    uint64_t result = 0;
    JSContext call = JSContext::forNative(js->runtime, js, &result, arguments, count, named);
    call.self = at<Object>(receiver);
    table[index].implementation(&call);
    // A member without a result leaves none.
    const NativeSignatureEntry* signature = table[index].signature;
    *destination = signature && signature[0].typeWord == 0 && signature[0].flags == 0 ? 0 : result;
    return true;
}

namespace {

// A property whose value is of its receiver's type (a task's value), read or
// written as the type the instruction names: the task must hold values of
// that type. Logs the refusal.
bool receiverValueFits(const NativeProperty& property, const uint64_t* receiver, uint32_t valueOp)
{
    if (!(property.flags & NativeProperty::ReceiverResultType) || property.receiverKind != Stdlib::TaskKind)
        return true;
    const TaskVoid* task = receiver ? at<const TaskVoid>(*receiver) : nullptr;
    const ElementTag* tag = task && task->privatePart() ? task->privatePart()->valueTag() : nullptr;
    if (!tag || ContainerTables::elementsFit(tag, valueOp))
        return true;
    logRefusal("a task's value taken as another type than the task gives");
    return false;
}

} // namespace

bool loadStdlibMember(JSContext* js, int32_t index, uint64_t* receiver, uint64_t* destination, uint32_t valueOp)
{
    const StdlibTable<NativeProperty>& table = propertyTable();
    if (index < 0 || static_cast<uint32_t>(index) >= table.size() || !table[index].getter)
        return false;
    // Without a type named the value read is taken for no type's.
    if (valueOp != 0 && !receiverValueFits(table[index], receiver, valueOp)) {
        *destination = 0;
        return true;
    }
    *destination = table[index].getter(js, receiver);
    return true;
}

bool storeStdlibMember(JSContext* js, int32_t index, uint64_t* receiver, const uint64_t* value, uint32_t valueOp)
{
    const StdlibTable<NativeProperty>& table = propertyTable();
    if (index < 0 || static_cast<uint32_t>(index) >= table.size() || !table[index].setter)
        return false;
    if (!receiverValueFits(table[index], receiver, valueOp))
        return true;
    table[index].setter(js, receiver, value);
    return true;
}

Object* attachedObject(Object* object, uint32_t typeIndex)
{
    ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
    if (!object || typeIndex >= registry->typeCount())
        return nullptr;
    ComponentType* type = registry->typeAt(typeIndex);
    return type && type->attachedObject ? type->attachedObject(object) : nullptr;
}

Object* attachedComponent(JSContext* js, Object* object, uint64_t recordReference, uint64_t metaReference)
{
    if (!object || !js->context || !js->context->module)
        return nullptr;
    KivoModule* module = js->context->module;
    MetaObject* meta = metaReference >= 4 ? module->frozenMetaObject(metaReference & ~uint64_t(3)) : nullptr;
    if (!meta)
        return nullptr;
    if (Object* found = findExtension(object, meta))
        return found;
    const uint64_t offset = recordReference & ~uint64_t(3);
    if (recordReference < 4 || offset > module->imageSize() ||
        module->imageSize() - offset < sizeof(CompiledContextRecord))
        return nullptr;
    Context* host = object->context();
    if (!host || host->isDying())
        return nullptr;
    const auto* record = reinterpret_cast<const CompiledContextRecord*>(module->imageBase() + offset);
    Context* context = Context::create(module, record, host);
    if (!context)
        return nullptr;
    Object* instance = context->rootObject();
    if (!instance)
        return nullptr;
    new Marker(host, instance);
    linkExtension(object, instance);
    Context::announceToInspector(context);
    return instance;
}

Object* newElement(JSContext* js, uint32_t typeIndex)
{
    ComponentTypeRegistry* registry = ComponentTypeRegistry::instance();
    if (typeIndex >= registry->typeCount())
        return nullptr;
    ComponentType* type = registry->typeAt(typeIndex);
    if (!type || !type->create)
        return nullptr;
    return type->create(js->context ? js->context->module : nullptr, 0, 0);
}

namespace {

// The frame a construction runs with: the caller's, its arguments the
// instruction's.
JSContext constructionFrame(JSContext* js, uint64_t* arguments, uint32_t count)
{
    JSContext frame = *js;
    frame.arguments = arguments;
    frame.argumentCount = count;
    frame.namedArguments = nullptr;
    frame.result = nullptr;
    return frame;
}

} // namespace

Object* newComponent(JSContext* js, Object* component, uint64_t* arguments, uint32_t count)
{
    auto* value = dynamic_cast<SystemComponent*>(component);
    if (!value)
        return nullptr;
    JSContext frame = constructionFrame(js, arguments, count);
    return value->create(&frame);
}

Object* newStaticComponent(JSContext* js, uint64_t record, uint64_t* arguments, uint32_t count)
{
    JSContext frame = constructionFrame(js, arguments, count);
    return SystemComponent::createStatic(record, &frame);
}

Object* newModelDatum(JSContext* js, uint64_t record, uint32_t prefixBytes)
{
    constexpr uint32_t MaxDatumBytes = 1u << 16;
    if (prefixBytes < 8 || prefixBytes > MaxDatumBytes || !js->context)
        return nullptr;
    ModelDatum::Type type;
    type.prefixBytes = prefixBytes;
    type.headerWord = record;
    return ModelDatum::create(&type, js->context);
}

void connectEventHandler(
    JSContext* js, uint64_t* destination, Object* sender, const FunctionObject* function, uint32_t propertyIndex)
{
    Ruda::VM::connectEventHandler(js, destination, sender, function, propertyIndex);
}

Object* elementClosure(JSContext* js, uint64_t element)
{
    KivoModule* module = js->context ? js->context->module : nullptr;
    Context* context = Context::createNative(
        module, nullptr, sizeof(SystemComponent), 0, 0, [](void* at) -> Object* { return new (at) SystemComponent; });
    if (!context)
        return nullptr;
    auto* component = static_cast<SystemComponent*>(context->rootObject());
    component->markElementClosure(element);
    return component;
}

uint64_t stringAt(JSContext* js, uint64_t string, uint64_t index)
{
    const int32_t i = static_cast<int32_t>(static_cast<uint32_t>(index));
    const KString* text = at<const KString>(string);
    if (i < 0 || !text)
        return pooled(js, KString());
    return pooled(js, text->mid(i, 1));
}

uint64_t jsonMember(JSContext* js, uint64_t json, uint64_t key)
{
    const JsonValue* value = at<const JsonValue>(json);
    const KString* name = at<const KString>(key);
    return pooled(js, value ? (*value)[name ? *name : KString()] : JsonValue());
}

uint64_t jsonElement(JSContext* js, uint64_t json, uint64_t index)
{
    const JsonValue* value = at<const JsonValue>(json);
    return pooled(js, value ? (*value)[static_cast<unsigned>(index)] : JsonValue());
}

void setJsonMember(uint64_t json, uint64_t key, uint64_t value)
{
    JsonValue* target = at<JsonValue>(json);
    const KString* name = at<const KString>(key);
    const JsonValue* item = at<const JsonValue>(value);
    if (target && name)
        target->insert(*name, item ? *item : JsonValue());
}

void setJsonElement(uint64_t json, uint64_t index, uint64_t value)
{
    JsonValue* target = at<JsonValue>(json);
    const JsonValue* item = at<const JsonValue>(value);
    if (target)
        target->set(static_cast<int32_t>(static_cast<uint32_t>(index)), item ? *item : JsonValue());
}

uint64_t regex(JSContext* js, uint64_t pattern, uint32_t flags)
{
    const KString* text = at<const KString>(pattern);
    return pooled(js, Regex(text ? *text : KString(), static_cast<int>(flags)));
}

uint64_t dynamicColor(JSContext* js, uint64_t defaultColor, uint64_t key)
{
    // A binding that reads a theme colour runs again when the theme changes.
    if (HandleState* handle = ThemeHandle::handle(); handle && js->runtime->binding)
        js->runtime->trackDependency(&handle->dependents, nullptr);
    const KString* name = at<const KString>(key);
    return ThemeColors::color(name ? *name : KString(), Color(defaultColor)).value();
}

bool deviceTest(uint32_t mask)
{
    return (DeviceInfo::currentDeviceMask() & mask) != 0;
}

uint64_t enumToString(JSContext* js, uint64_t enumReference, uint64_t value)
{
    const EnumType* type = enumOfReference(js, enumReference);
    return pooled(js, type ? type->valueName(static_cast<int32_t>(static_cast<uint32_t>(value))) : KString());
}

uint64_t enumFromString(JSContext* js, uint64_t enumReference, uint64_t string)
{
    const EnumType* type = enumOfReference(js, enumReference);
    const KString* name = at<const KString>(string);
    if (!type || !name)
        return 0;
    bool found = false;
    const int value = type->valueForQualifiedName(*name, &found);
    return found ? static_cast<uint32_t>(value) : 0;
}

uint64_t enumToVariant(JSContext* js, uint64_t enumReference, uint64_t value)
{
    DebuggerVariant variant(static_cast<unsigned>(value));
    if (const EnumType* type = enumOfReference(js, enumReference))
        variant.setEnumText(type->valueName(static_cast<int32_t>(static_cast<uint32_t>(value))));
    return pooled(js, std::move(variant));
}

} // namespace Ruda::VM::NativeCall
