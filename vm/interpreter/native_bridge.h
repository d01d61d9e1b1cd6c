#pragma once

// Native code driving script components: reading, writing and calling
// script members by name, and connecting native member functions to script
// events and property changes. Each call site passes a static cache, so a
// name is resolved once per class. Every misuse prints one diagnostic line
// on standard error and gives a neutral result (false, 0, 0.0, an empty
// string, null).

#include "core/string/kstring.h"
#include "vm/interpreter/custom_program.h"
#include "vm/interpreter/js_context.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <bit>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Kivo::I {

// One per call site, zero-initialised: the class (and, for a compiled
// class, the module image) the name was resolved in, and the member found.
struct CallSiteCache {
    uint32_t imageKey = 0;
    const char* name = nullptr;
    const MetaObject* metaObject = nullptr;
    const MetaObject::PropertyData* member = nullptr;
};

bool isFloatProperty(const MetaObject::PropertyData* member);
bool isStringProperty(const MetaObject::PropertyData* member);

// The typed forms. Reads: bool, float (any number type), KString, and an
// object that is an item (null when it is not one).
bool kivoReadBool(CallSiteCache& cache, Object* object, const char* name);
float kivoReadFloat(CallSiteCache& cache, Object* object, const char* name);
KString kivoReadString(CallSiteCache& cache, Object* object, const char* name);
Object* kivoReadItem(CallSiteCache& cache, Object* object, const char* name);
// An object of class type (or derived from it); another object is "of
// incompatible type" and reads as null.
Object* kivoReadObject(CallSiteCache& cache, Object* object, const char* name, const MetaObject* type);
// Writes with write flags 0.
void kivoWriteValue(CallSiteCache& cache, Object* object, const char* name, bool value);
void kivoWriteValue(CallSiteCache& cache, Object* object, const char* name, int32_t value);
void kivoWriteValue(CallSiteCache& cache, Object* object, const char* name, float value);
void kivoWriteValue(CallSiteCache& cache, Object* object, const char* name, const KString& value);
// An object-typed member; null clears it.
void kivoWriteValue(CallSiteCache& cache, Object* object, const char* name, Object* value);
// Calls a method without arguments; the RV form answers its result when it
// is an item object, else null.
void kivoCall(CallSiteCache& cache, Object* object, const char* name);
Object* kivoCallRVItem(CallSiteCache& cache, Object* object, const char* name);
// Calls a method with one object argument; its result when it is an object.
Object* kivoCallRVObject(CallSiteCache& cache, Object* object, const char* name, Object* argument);
// Calls a method with one string argument (the text stays the caller's for
// the call).
void kivoCallString(CallSiteCache& cache, Object* object, const char* name, const KString& argument);

// The base of the connections kivoConnect makes: a native program in the
// script member's dependents and a cleanup of the script object's context.
// It is counted: the registration with its target owns one reference, each
// holder (a ConnectionList element, a ConnectionRef) one more. Disconnecting
// drops the registration's; the last reference deletes it.
class ConnectionImpl : public CustomProgram, public Context::Cleanup {
public:
    ConnectionImpl() : Context::Cleanup(nullptr) { }
    ~ConnectionImpl() override = default;
    ConnectionImpl(const ConnectionImpl&) = delete;
    ConnectionImpl& operator=(const ConnectionImpl&) = delete;

    void run(Context* context, void* arguments) override;
    // The target's context is being cleaned up (it has already detached the
    // entry): disconnect, then drop the registration's reference.
    void run() override;
    // Calls the receiver; the call context of an event, or null for a
    // property change.
    virtual void invoke(Ruda::VM::JSContext* call) = 0;

    // Registers with the target's context; the caller then joins the
    // program to the member's dependents.
    void connectTo(Object* target);
    // Leaves the target's dependents and its context, dropping the
    // registration's reference (which may delete the connection); a second
    // call does nothing.
    void disconnect();
    void addRef() { ++m_refCount; }
    void release();

    Object* target() const { return m_target; }
    int32_t referenceCount() const { return m_refCount; }

private:
    Object* m_target = nullptr;
    int32_t m_refCount = 1;
};

// The look-up of kivoConnect: the member (a property or an event) of the
// whole name, or null after the diagnostic (which names operation).
const MetaObject::PropertyData* kivoFindConnectable(
    CallSiteCache& cache, Object* object, const char* name, const char* operation);
// Attaches a made connection: reads the member once (so that a bound
// property is valid) and joins its dependents.
ConnectionImpl* attachConnection(ConnectionImpl* connection, Object* object, const MetaObject::PropertyData* member);

namespace Detail {
// A script argument slot in the form of a receiver's parameter type.
template <class T>
T argumentAs(const Ruda::VM::JSContext* call, uint32_t index)
{
    using U = std::remove_cvref_t<T>;
    const uint64_t slot = call && index < call->argumentCount ? call->arguments[index] : 0;
    if constexpr (std::is_same_v<U, bool>)
        return (slot & 0xFF) != 0;
    else if constexpr (std::is_floating_point_v<U>)
        return static_cast<U>(std::bit_cast<double>(slot)); // numbers travel as doubles
    else if constexpr (std::is_integral_v<U>)
        return static_cast<U>(slot);
    else if constexpr (std::is_pointer_v<U>)
        return reinterpret_cast<U>(static_cast<uintptr_t>(slot));
    else if constexpr (std::is_same_v<U, KString>) {
        const auto* text = reinterpret_cast<const KString*>(static_cast<uintptr_t>(slot));
        return text ? *text : KString();
    } else {
        static_assert(std::is_same_v<U, void>, "no conversion from a script argument to this type");
    }
}

// Calls the receiver's member function with the script arguments converted
// to its parameter types.
template <class... Args, class Receiver, class Function, size_t... I>
decltype(auto) callMember(
    Receiver* receiver, Function function, [[maybe_unused]] const Ruda::VM::JSContext* call, std::index_sequence<I...>)
{
    return (receiver->*function)(argumentAs<Args>(call, I)...);
}
template <class... Args, class Receiver, class Function, size_t... I>
decltype(auto) callMemberWithObject(Receiver* receiver, Function function, Object* object,
    [[maybe_unused]] const Ruda::VM::JSContext* call, std::index_sequence<I...>)
{
    return (receiver->*function)(object, argumentAs<Args>(call, I)...);
}
} // namespace Detail

// The receiver's member function without result, and the same with the
// script object first; the connection holds the script object, the
// receiver, the function and one extra word.
template <class Receiver>
class ConnectCustomProgramBase : public ConnectionImpl {
public:
    ConnectCustomProgramBase(Object* object, Receiver* receiver, uintptr_t extra)
        : object(object), receiver(receiver), extra(extra)
    {
    }
    Object* object;
    Receiver* receiver;
    uintptr_t extra;
};

template <class Receiver, class... Args>
class ConnectCustomProgramVoid final : public ConnectCustomProgramBase<Receiver> {
public:
    using Function = void (Receiver::*)(Args...);
    ConnectCustomProgramVoid(Object* object, Receiver* receiver, Function function, uintptr_t extra)
        : ConnectCustomProgramBase<Receiver>(object, receiver, extra), function(function)
    {
    }
    void invoke(Ruda::VM::JSContext* call) override
    {
        Detail::callMember<Args...>(this->receiver, function, call, std::index_sequence_for<Args...>());
    }
    Function function;
};

template <class Receiver, class... Args>
class ConnectCustomProgramOVoid final : public ConnectCustomProgramBase<Receiver> {
public:
    using Function = void (Receiver::*)(Object*, Args...);
    ConnectCustomProgramOVoid(Object* object, Receiver* receiver, Function function, uintptr_t extra)
        : ConnectCustomProgramBase<Receiver>(object, receiver, extra), function(function)
    {
    }
    void invoke(Ruda::VM::JSContext* call) override
    {
        Detail::callMemberWithObject<Args...>(
            this->receiver, function, this->object, call, std::index_sequence_for<Args...>());
    }
    Function function;
};

// With a result, which goes to the notification's result slot when it is
// a bool, an integer or a pointer.
template <class Receiver, class R, class... Args>
class ConnectCustomProgram final : public ConnectCustomProgramBase<Receiver> {
public:
    using Function = R (Receiver::*)(Args...);
    ConnectCustomProgram(Object* object, Receiver* receiver, Function function, uintptr_t extra)
        : ConnectCustomProgramBase<Receiver>(object, receiver, extra), function(function)
    {
    }
    void invoke(Ruda::VM::JSContext* call) override
    {
        const R result =
            Detail::callMember<Args...>(this->receiver, function, call, std::index_sequence_for<Args...>());
        if (!call || !call->result)
            return;
        if constexpr (std::is_same_v<R, bool> || std::is_integral_v<R>)
            *call->result = static_cast<uint64_t>(result);
        else if constexpr (std::is_pointer_v<R>)
            *call->result = reinterpret_cast<uintptr_t>(result);
    }
    Function function;
};

// --- the call-site forms ---

template <class T>
T kivoRead(CallSiteCache& cache, Object* object, const char* name)
{
    if constexpr (std::is_same_v<T, bool>)
        return kivoReadBool(cache, object, name);
    else if constexpr (std::is_same_v<T, float>)
        return kivoReadFloat(cache, object, name);
    else if constexpr (std::is_same_v<T, KString>)
        return kivoReadString(cache, object, name);
    else if constexpr (std::is_pointer_v<T>)
        return static_cast<T>(kivoReadItem(cache, object, name)); // an item class
    else
        static_assert(std::is_same_v<T, void>, "kivoRead reads bool, float, KString or an item");
}

template <class T>
void kivoWrite(CallSiteCache& cache, Object* object, const char* name, const T& value)
{
    kivoWriteValue(cache, object, name, value);
}

template <class T>
T kivoCallRV(CallSiteCache& cache, Object* object, const char* name)
{
    static_assert(std::is_pointer_v<T>, "kivoCallRV answers an item");
    return static_cast<T>(kivoCallRVItem(cache, object, name));
}

// The one-argument form: the result as an object of any class, cast to T
// by the caller's check (T is an Object pointer type).
template <class T>
T kivoCallRV(CallSiteCache& cache, Object* object, const char* name, Object* argument)
{
    static_assert(std::is_pointer_v<T>, "kivoCallRV answers an object");
    return static_cast<T>(kivoCallRVObject(cache, object, name, argument));
}

// Connects a member function of receiver to the script member: it runs on
// every change of the property or emission of the event. The connection
// belongs to the script object's context; null after a diagnostic.
template <class Receiver, class R, class... Args>
ConnectionImpl* kivoConnect(CallSiteCache& cache, Object* object, const char* name, Receiver* receiver,
    R (Receiver::*function)(Args...), uintptr_t extra = 0)
{
    const MetaObject::PropertyData* member = kivoFindConnectable(cache, object, name, "kivoConnect");
    if (!member)
        return nullptr;
    ConnectionImpl* connection;
    if constexpr (std::is_void_v<R>)
        connection = new ConnectCustomProgramVoid<Receiver, Args...>(object, receiver, function, extra);
    else
        connection = new ConnectCustomProgram<Receiver, R, Args...>(object, receiver, function, extra);
    return attachConnection(connection, object, member);
}

// The same, the receiver's function getting the script object first.
template <class Receiver, class... Args>
ConnectionImpl* kivoConnectWithObject(CallSiteCache& cache, Object* object, const char* name, Receiver* receiver,
    void (Receiver::*function)(Object*, Args...), uintptr_t extra = 0)
{
    const MetaObject::PropertyData* member = kivoFindConnectable(cache, object, name, "kivoConnectWithObject");
    if (!member)
        return nullptr;
    return attachConnection(
        new ConnectCustomProgramOVoid<Receiver, Args...>(object, receiver, function, extra), object, member);
}

// Holder forms: the object a root or an owning pointer holds.
template <class T, class H>
T kivoRead(CallSiteCache& cache, const GC::Root<H>& holder, const char* name)
{
    return kivoRead<T>(cache, holder.get(), name);
}
template <class T, class H>
void kivoWrite(CallSiteCache& cache, const GC::Root<H>& holder, const char* name, const T& value)
{
    kivoWrite<T>(cache, holder.get(), name, value);
}
template <class H>
void kivoCall(CallSiteCache& cache, const GC::Root<H>& holder, const char* name)
{
    kivoCall(cache, holder.get(), name);
}
template <class T, class H>
T kivoCallRV(CallSiteCache& cache, const GC::Root<H>& holder, const char* name)
{
    return kivoCallRV<T>(cache, holder.get(), name);
}
template <class H, class Receiver, class R, class... Args>
ConnectionImpl* kivoConnect(CallSiteCache& cache, const GC::Root<H>& holder, const char* name, Receiver* receiver,
    R (Receiver::*function)(Args...), uintptr_t extra = 0)
{
    return kivoConnect(cache, holder.get(), name, receiver, function, extra);
}

} // namespace Kivo::I
