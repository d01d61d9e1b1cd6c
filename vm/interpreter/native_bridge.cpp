/*
 * Lets native code read, write, call and connect to script members by name, turning each request
 * into HandleOps dispatches on the member it finds. lookUp resolves reads and writes and can walk
 * dotted names; callMethod and kivoFindConnectable take the name as a whole. All three try the
 * caller's CallSiteCache first and fill it only once a member has passed their checks, so a hit
 * skips those checks: a cache must stay with one name and one kind of operation. A failed look-up
 * logs a line and yields a neutral value. Connections are reference-counted: attachConnection ties
 * one to its target, and disconnect or the context's cleanup unties it.
 */
#include "vm/interpreter/native_bridge.h"

#include "core/log/kdebug.h"
#include "core/log/value_type.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/kivo_module.h"
#include "vm/object/object.h"

#include <cstring>
#include <string>
#include <string_view>

namespace Kivo::I {

namespace {

using PropertyData = MetaObject::PropertyData;

// Members that hold objects, through which a dotted name walks.
constexpr uint32_t ObjectHolder = 0x80;

// What the last segment's member must be.
enum class Want {
    Bool,
    Int,
    // Wider than FloatWrite: a read converts from any number type, while a write stores only into
    // Float or Double members.
    FloatRead,
    FloatWrite,
    String,
    Object
};

// Builds lines such as "Unknown:0: kivoRead(): null object".
void diagnose(const char* operation, std::string_view what)
{
    std::string line = "Unknown:0: ";
    line += operation;
    line += "(): ";
    line += what;
    KDebug::error(line);
}

void diagnoseProperty(const char* operation, const char* name, const char* problem)
{
    std::string what = "property '";
    what += name;
    what += "' ";
    what += problem;
    diagnose(operation, what);
}

// 0 stands for an object without a context or whose context has no module.
uint32_t imageKeyOf(const Object* object)
{
    const Context* context = object->context();
    return context && context->module ? context->module->id() : 0;
}

// Names are compared by address, not by text. Equal text at another address is merely a miss and
// costs a new look-up, but the text behind a given pointer must not change between calls. The
// image key counts only for a frozen class, where the same MetaObject under a different module
// image must be resolved again.
bool cacheHit(const CallSiteCache& cache, const char* name, const MetaObject* meta, const Object* object)
{
    return cache.member && cache.name == name && cache.metaObject == meta &&
        (!meta->isFrozen() || cache.imageKey == imageKeyOf(object));
}

void fill(
    CallSiteCache& cache, const char* name, const MetaObject* meta, const Object* object, const PropertyData* member)
{
    cache.imageKey = imageKeyOf(object);
    cache.name = name;
    cache.metaObject = meta;
    cache.member = member;
}

const MemberReference* referenceOf(const PropertyData* member)
{
    return reinterpret_cast<const MemberReference*>(member);
}

// Either the ObjectHolder flag or an Object type id is enough, but the type id of a method is not
// considered, so a method without the flag does not count as holding an object.
bool holdsObject(const PropertyData* member)
{
    return (member->flags & ObjectHolder) ||
        (!(member->flags & PropertyData::Method) && member->typeId() == Ruda::idOf(Ruda::ValueType::Object));
}

bool matches(const PropertyData* member, Want want)
{
    if (!(member->flags & PropertyData::ValueProperty))
        return false;
    if (want == Want::Object)
        return holdsObject(member);
    // Want::Object has been settled above; the scalar kinds refuse a plain object before its type
    // id is looked at.
    if (member->isPlainObject())
        return false;
    const uint32_t type = member->typeId();
    switch (want) {
    case Want::Bool:
        return type == Ruda::idOf(Ruda::ValueType::Bool);
    case Want::Int:
        return type == Ruda::idOf(Ruda::ValueType::Int);
    case Want::FloatRead:
        // A range test, so it relies on the order of the ValueType ids: whatever lies from Bool to
        // Double passes, Bool included.
        return type >= Ruda::idOf(Ruda::ValueType::Bool) && type <= Ruda::idOf(Ruda::ValueType::Double);
    case Want::FloatWrite:
        return isFloatProperty(member);
    case Want::String:
        return isStringProperty(member);
    default:
        return false;
    }
}

// Reports on a member that fails the checks; true when it passes.
bool check(const PropertyData* member, Want want, bool write, const char* operation, const char* name)
{
    if (!member) {
        diagnoseProperty(operation, name, "not found");
        return false;
    }
    // Tested before the type, so a read-only member of the wrong type is reported as readonly.
    if (write && (member->flags & PropertyData::ReadOnly)) {
        diagnoseProperty(operation, name, "is readonly");
        return false;
    }
    if (!matches(member, want)) {
        diagnoseProperty(operation, name, "of incompatible type");
        return false;
    }
    return true;
}

// The member a read or write addresses, with the object that holds it
// (object is updated along a dotted name); null after the diagnostic.
const PropertyData* lookUp(
    CallSiteCache& cache, Object*& object, const char* name, Want want, bool write, const char* operation)
{
    if (!object) {
        diagnose(operation, "null object");
        return nullptr;
    }
    const MetaObject* meta = object->metaObject();
    if (!meta) {
        diagnoseProperty(operation, name, "not found");
        return nullptr;
    }
    // The key is the class of the starting object, and a hit leaves object as it was. That holds
    // because only undotted names are stored, whose member belongs to the starting object itself.
    if (cacheHit(cache, name, meta, object))
        return cache.member;
    std::string_view rest(name);
    const bool dotted = rest.find('.') != std::string_view::npos;
    while (true) {
        // For "a.b.width" the passes take "a", then "b", then "width". The first two replace
        // object with the object they read; the last has no dot, so substr gives the whole rest
        // and its member is the answer.
        const size_t dot = rest.find('.');
        const std::string_view part = rest.substr(0, dot);
        const KString segment = KString::fromUtf8(part.data(), static_cast<int>(part.size()));
        const PropertyData* member = meta->findProperty(segment);
        if (dot == std::string_view::npos) {
            if (!check(member, want, write, operation, name))
                return nullptr;
            // A dotted result is not cached: its member belongs to the last object of the walk,
            // which depends on the values read on the way, while a hit would return the member
            // without moving object there.
            if (!dotted)
                fill(cache, name, meta, object, member);
            return member;
        }
        // A segment before a dot leads to the next object.
        if (!check(member, Want::Object, false, operation, name))
            return nullptr;
        // Starts as null so that a read which stores nothing ends the walk with the diagnostic.
        Object* next = nullptr;
        HandleOps::dispatch(HandleOps::Read, object, referenceOf(member), &next);
        if (!next) {
            diagnose(operation, "null object");
            return nullptr;
        }
        object = next;
        meta = object->metaObject();
        if (!meta) {
            diagnoseProperty(operation, name, "not found");
            return nullptr;
        }
        rest = rest.substr(dot + 1);
    }
}

// T must be the type that the member kinds accepted by want store, since the read writes straight
// into value. lookUp may move object along a dotted name, so the dispatch goes to the holder and
// not to the object passed in. Without a member the result is T{}: false, null or an empty string.
template <class T>
T readAs(CallSiteCache& cache, Object* object, const char* name, Want want)
{
    const PropertyData* member = lookUp(cache, object, name, want, false, "kivoRead");
    T value{};
    if (member)
        HandleOps::dispatch(HandleOps::Read, object, referenceOf(member), &value);
    return value;
}

// As in readAs, T must match what want accepts, because WriteArgs carries only the address of the
// value and no type. Both value and flags are passed by address and have to live until the
// dispatch returns.
template <class T>
void writeAs(CallSiteCache& cache, Object* object, const char* name, Want want, const T& value)
{
    const PropertyData* member = lookUp(cache, object, name, want, true, "kivoWrite");
    if (!member)
        return;
    const uint32_t flags = 0;
    HandleOps::WriteArgs args{&value, &flags};
    HandleOps::dispatch(HandleOps::Write, object, referenceOf(member), &args);
}

// Until an item class is registered, the object's own IsItem flag decides.
Object* asItem(Object* object)
{
    if (!object)
        return nullptr;
    if (const MetaObject* item = MetaObject::itemClass())
        return Object::castTo(object, item);
    return (object->flags & Object::IsItem) ? object : nullptr;
}

// Calls the method of the whole name with the given arguments (none by
// default); answers the result slot (0 when nothing was called).
uint64_t callMethod(CallSiteCache& cache, Object* object, const char* name, const char* operation,
    uint64_t* arguments = nullptr, uint32_t argumentCount = 0)
{
    if (!object) {
        diagnose(operation, "null object");
        return 0;
    }
    const MetaObject* meta = object->metaObject();
    const PropertyData* member = nullptr;
    if (meta && cacheHit(cache, name, meta, object)) {
        member = cache.member;
    } else {
        // The name is looked up whole, so a dot in it does not lead to another object.
        member = meta ? meta->findProperty(KString::fromUtf8(name, static_cast<int>(std::strlen(name)))) : nullptr;
        if (!member || !(member->flags & PropertyData::Method)) {
            // Gives "method 'Panel.reset' not found" for a class named Panel; without a MetaObject
            // the class part stays empty.
            std::string what = "method '";
            what += meta ? meta->name().toStdString() : std::string();
            what += '.';
            what += name;
            what += "' not found";
            diagnose("kivoCall", what);
            return 0;
        }
        fill(cache, name, meta, object, member);
    }
    Ruda::VM::Runtime* runtime = Ruda::VM::Runtime::instance();
    // Marked before the call context is made, so the rewind after the dispatch covers whatever the
    // call takes from the pool. The result word is a local and outlives the rewind.
    const MemoryPool::Mark mark = runtime->pool.mark();
    uint64_t result = 0;
    Ruda::VM::JSContext call(runtime);
    call.context = object->context();
    call.result = &result;
    call.arguments = arguments;
    call.argumentCount = argumentCount;
    HandleOps::dispatch(HandleOps::Call, object, referenceOf(member), &call);
    runtime->pool.rewindTo(mark); // every temporary of the call goes
    return result;
}

} // namespace

// A null member is compared as type id 0.
bool isFloatProperty(const MetaObject::PropertyData* member)
{
    const uint32_t type = member ? member->typeId() : 0;
    return type == Ruda::idOf(Ruda::ValueType::Float) || type == Ruda::idOf(Ruda::ValueType::Double);
}

bool isStringProperty(const MetaObject::PropertyData* member)
{
    const uint32_t type = member ? member->typeId() : 0;
    return type == Ruda::idOf(Ruda::ValueType::String) || type == Ruda::idOf(Ruda::ValueType::Url);
}

bool kivoReadBool(CallSiteCache& cache, Object* object, const char* name)
{
    return readAs<bool>(cache, object, name, Want::Bool);
}

// Does not go through readAs: FloatRead also accepts members that do not store a float, so
// readNumber has to convert instead of copying into the variable.
float kivoReadFloat(CallSiteCache& cache, Object* object, const char* name)
{
    const PropertyData* member = lookUp(cache, object, name, Want::FloatRead, false, "kivoRead");
    float value = 0;
    if (member)
        member->readNumber(object, &value);
    return value;
}

KString kivoReadString(CallSiteCache& cache, Object* object, const char* name)
{
    return readAs<KString>(cache, object, name, Want::String);
}

Object* kivoReadItem(CallSiteCache& cache, Object* object, const char* name)
{
    return asItem(readAs<Object*>(cache, object, name, Want::Object));
}

// A null type accepts an object of any class. A member that holds null gives null without a
// diagnostic; only an object of another class is reported.
Object* kivoReadObject(CallSiteCache& cache, Object* object, const char* name, const MetaObject* type)
{
    const PropertyData* member = lookUp(cache, object, name, Want::Object, false, "kivoRead");
    if (!member)
        return nullptr;
    Object* value = nullptr;
    HandleOps::dispatch(HandleOps::Read, object, referenceOf(member), &value);
    if (value && type && !Object::castTo(value, type)) {
        diagnoseProperty("kivoRead", name, "of incompatible type");
        return nullptr;
    }
    return value;
}

void kivoWriteValue(CallSiteCache& cache, Object* object, const char* name, bool value)
{
    writeAs(cache, object, name, Want::Bool, value);
}

void kivoWriteValue(CallSiteCache& cache, Object* object, const char* name, int32_t value)
{
    writeAs(cache, object, name, Want::Int, value);
}

void kivoWriteValue(CallSiteCache& cache, Object* object, const char* name, float value)
{
    const PropertyData* member = lookUp(cache, object, name, Want::FloatWrite, true, "kivoWrite");
    if (!member)
        return;
    const uint32_t flags = 0;
    // The write receives a bare address, so a Double member must be given the address of a real
    // double. The widened copy is made in either case and lives until the dispatch returns.
    const double wide = value;
    HandleOps::WriteArgs args{
        member->typeId() == Ruda::idOf(Ruda::ValueType::Double) ? static_cast<const void*>(&wide) : &value, &flags};
    HandleOps::dispatch(HandleOps::Write, object, referenceOf(member), &args);
}

void kivoWriteValue(CallSiteCache& cache, Object* object, const char* name, const KString& value)
{
    writeAs(cache, object, name, Want::String, value);
}

void kivoWriteValue(CallSiteCache& cache, Object* object, const char* name, Object* value)
{
    // What is passed on is the address of the pointer, so a null value is written like any other.
    writeAs(cache, object, name, Want::Object, value);
}

void kivoCall(CallSiteCache& cache, Object* object, const char* name)
{
    callMethod(cache, object, name, "kivoCall");
}

// An object that is not an item becomes null without a diagnostic.
Object* kivoCallRVItem(CallSiteCache& cache, Object* object, const char* name)
{
    return asItem(reinterpret_cast<Object*>(static_cast<uintptr_t>(callMethod(cache, object, name, "kivoCallRV"))));
}

Object* kivoCallRVObject(CallSiteCache& cache, Object* object, const char* name, Object* argument)
{
    // The slot holds the object's address and is a local, so the call may use the argument array
    // only while it runs.
    uint64_t slot = reinterpret_cast<uintptr_t>(argument);
    return reinterpret_cast<Object*>(static_cast<uintptr_t>(callMethod(cache, object, name, "kivoCallRV", &slot, 1)));
}

void kivoCallString(CallSiteCache& cache, Object* object, const char* name, const KString& argument)
{
    // Script strings travel as the address of their text.
    uint64_t slot = reinterpret_cast<uintptr_t>(&argument);
    callMethod(cache, object, name, "kivoCall", &slot, 1);
}

// Adds no reference: the count starts at 1, and that first reference is the registration's.
void ConnectionImpl::connectTo(Object* target)
{
    setContext(target ? target->context() : nullptr);
    m_target = target;
}

// Clearing m_target makes a second call return at once. While the cleanup entry is still linked,
// this call ends the registration and drops its reference; if the context has already detached the
// entry, that is left to run(). With one holder the count goes from 2 to 1 here and the holder's
// release deletes the object. release comes last because it may delete this.
void ConnectionImpl::disconnect()
{
    if (!m_target)
        return;
    node.unlink(); // a running notification sees that its program is gone
    m_target = nullptr;
    if (link.isLinked()) {
        setContext(nullptr);
        release();
    }
}

void ConnectionImpl::run()
{
    // The entry is no longer linked here, so disconnect keeps the reference and the object is
    // still alive for the release that follows.
    disconnect();
    release();
}

// After the last reference the object is gone, so a caller must not touch its members afterwards.
void ConnectionImpl::release()
{
    if (--m_refCount == 0)
        delete this;
}

// Position arguments are not a JSContext; they are replaced with null before the cast, and the
// receiver is then called as for a property change.
void ConnectionImpl::run(Context*, void* arguments)
{
    // Only an event's call context carries arguments.
    if (HandleState::isPositionArguments(arguments))
        arguments = nullptr;
    invoke(static_cast<Ruda::VM::JSContext*>(arguments));
}

const MetaObject::PropertyData* kivoFindConnectable(
    CallSiteCache& cache, Object* object, const char* name, const char* operation)
{
    if (!object) {
        diagnose(operation, "null object");
        return nullptr;
    }
    const MetaObject* meta = object->metaObject();
    if (meta && cacheHit(cache, name, meta, object))
        return cache.member;
    const PropertyData* member =
        meta ? meta->findProperty(KString::fromUtf8(name, static_cast<int>(std::strlen(name)))) : nullptr;
    if (!member) {
        diagnoseProperty("kivoConnect", name, "not found");
        return nullptr;
    }
    // Type and read-only state do not matter for a connection; a member with neither flag, such as
    // a plain method, is refused.
    if (!(member->flags & (PropertyData::ValueProperty | PropertyData::Event))) {
        diagnoseProperty("kivoConnect", name, "is not connectable");
        return nullptr;
    }
    fill(cache, name, meta, object, member);
    return member;
}

// The returned pointer carries no reference of its own: the only one belongs to the registration,
// so a caller that keeps the pointer must call addRef.
ConnectionImpl* attachConnection(ConnectionImpl* connection, Object* object, const MetaObject::PropertyData* member)
{
    connection->connectTo(object);
    // A bound property is evaluated first, so that its changes are told.
    HandleOps::dispatch(HandleOps::Read, object, referenceOf(member), nullptr);
    // The program joins the dependents only after the read above, so that first evaluation does
    // not reach it as a change.
    uint64_t word = connection->nodeWord();
    HandleOps::dispatch(HandleOps::AddDependent, object, referenceOf(member), &word);
    return connection;
}

} // namespace Kivo::I
