// The members programs see on "Regex", "Regex.Match" and "Regex.Group":
// the constructors, test/match/matches and the properties of matches and
// groups. Receivers and results are the VM's stored values (results copied
// into the runtime's pool).

#include "core/regex/regex.h"
#include "core/regex/regex_match.h"
#include "vm/containers/typed_array.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/value_type_members.h"

namespace Ruda::VM::Stdlib {

namespace {

constexpr uint32_t RegexType = 20;
constexpr uint32_t MatchType = 21;
constexpr uint32_t GroupType = 22;

using Group = RegexMatch::Group;

template <class T>
const T& valueAt(uint64_t cell)
{
    static const T none{};
    const T* value = reinterpret_cast<const T*>(uintptr_t(cell));
    return value ? *value : none;
}

template <class T>
const T& self(const JSContext* call)
{
    return valueAt<T>(reinterpret_cast<uintptr_t>(call->self));
}

template <class T>
uint64_t pooled(JSContext* call, const T& value)
{
    return reinterpret_cast<uintptr_t>(call->runtime->pool.make<T>(value));
}

template <class T>
void returnValue(JSContext* call, const T& value)
{
    if (call->result)
        *call->result = pooled(call, value);
}

void addProperty(uint32_t type, std::string_view name, uint64_t word, uint64_t (*getter)(JSContext*, uint64_t*))
{
    NativeProperty record;
    record.owner = StdlibOwner::TypeMembers;
    record.receiverType = type;
    record.name = name;
    record.typeWord = word;
    record.getter = getter;
    propertyTable().append(record);
}

void construct(JSContext* call)
{
    returnValue(call, Regex(stringAt(call, 0)));
}

void constructWithFlags(JSContext* call)
{
    returnValue(call, Regex(stringAt(call, 0), stringAt(call, 1)));
}

void test(JSContext* call)
{
    returnBool(call, self<Regex>(call).test(stringAt(call, 0)));
}

void match(JSContext* call)
{
    returnValue(call, self<Regex>(call).match(stringAt(call, 0)));
}

// The limit is read only when the call passes it; without it, no limit.
void matches(JSContext* call)
{
    const int limit = call->argumentCount > 1 ? intAt(call, 1) : -1;
    Array<RegexMatch> out;
    for (const RegexMatch& m : self<Regex>(call).matches(stringAt(call, 0), limit))
        out.append(m);
    returnArray(call, std::move(out));
}

template <class T>
const T& receiverValue(uint64_t* receiver)
{
    return valueAt<T>(*receiver);
}

} // namespace

void registerRegexMembers()
{
    const uint64_t S = typeWord(StringType), B = typeWord(BoolType), R = typeWord(RegexType), M = typeWord(MatchType),
                   I = typeWord(IntType);
    NativeMember constructor;
    constructor.staticOwnerType = RegexType;
    appendTypeMember(constructor, "", NativeMember::Const, {{R, 0}, {S, 0}}, construct);
    appendTypeMember(constructor, "", NativeMember::Const, {{R, 0}, {S, 0}, {S, 0}}, constructWithFlags);
    NativeMember method;
    method.receiverType = RegexType;
    appendTypeMember(method, "test", NativeMember::Const, {{B, 0}, {S, 0}}, test);
    appendTypeMember(method, "match", NativeMember::Const, {{M, 0}, {S, 0}}, match);
    appendTypeMember(method, "matches", NativeMember::Const,
        {{arrayOfType(MatchType), 0}, {S, 0}, {I, Argument::Optional}}, matches);
    addProperty(RegexType, "errorDescription", S, [](JSContext* c, uint64_t* r) -> uint64_t {
        return pooledString(c, receiverValue<Regex>(r).errorDescription());
    });
}

void registerRegexMatchMembers()
{
    const uint64_t S = typeWord(StringType), B = typeWord(BoolType), I = typeWord(IntType);
    addProperty(MatchType, "isValid", B,
        [](JSContext*, uint64_t* r) -> uint64_t { return receiverValue<RegexMatch>(r).isValid() ? 1 : 0; });
    addProperty(MatchType, "string", S,
        [](JSContext* c, uint64_t* r) -> uint64_t { return pooledString(c, receiverValue<RegexMatch>(r).string()); });
    addProperty(MatchType, "start", I,
        [](JSContext*, uint64_t* r) -> uint64_t { return uint32_t(receiverValue<RegexMatch>(r).start()); });
    addProperty(MatchType, "length", I,
        [](JSContext*, uint64_t* r) -> uint64_t { return uint32_t(receiverValue<RegexMatch>(r).length()); });
    addProperty(MatchType, "groups", arrayOfType(GroupType), [](JSContext* c, uint64_t* r) -> uint64_t {
        Array<Group> groups;
        for (const Group& g : receiverValue<RegexMatch>(r).groups())
            groups.append(g);
        return reinterpret_cast<uintptr_t>(c->runtime->pool.make<ArrayVoid>(std::move(groups)));
    });
}

void registerRegexGroupMembers()
{
    const uint64_t S = typeWord(StringType), I = typeWord(IntType);
    addProperty(GroupType, "string", S,
        [](JSContext* c, uint64_t* r) -> uint64_t { return pooledString(c, receiverValue<Group>(r).string()); });
    addProperty(GroupType, "start", I,
        [](JSContext*, uint64_t* r) -> uint64_t { return uint32_t(receiverValue<Group>(r).start()); });
    addProperty(GroupType, "length", I,
        [](JSContext*, uint64_t* r) -> uint64_t { return uint32_t(receiverValue<Group>(r).length()); });
}

} // namespace Ruda::VM::Stdlib
