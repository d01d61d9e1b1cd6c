// The members programs see on "Regex", "Regex.Match" and "Regex.Group":
// the constructors, test/match/matches and the properties of matches and
// groups. Receivers and results are the VM's stored values (results copied
// into the runtime's pool).

#include "core/regex/regex.h"
#include "core/regex/regex_match.h"
#include "vm/containers/typed_array.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/value_type_members.h"

namespace Ruda::VM::Stdlib {

namespace {

constexpr uint32_t RegexType = idOf(ValueType::Regex);
constexpr uint32_t MatchType = idOf(ValueType::RegexMatch);
constexpr uint32_t GroupType = idOf(ValueType::RegexGroup);

using Group = RegexMatch::Group;

// Fills in a getter and nothing for writing. The getter is a plain function pointer, so the
// lambdas passed here cannot capture: all they need has to come from the context and the receiver
// cell.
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

// A missing or null pattern reaches the constructor as the empty string, because stringAt
// substitutes one.
void construct(JSContext* call)
{
    returnBox(call, Regex(stringAt(call, 0)));
}

void constructWithFlags(JSContext* call)
{
    returnBox(call, Regex(stringAt(call, 0), stringAt(call, 1)));
}

void test(JSContext* call)
{
    returnBool(call, boxedSelf<Regex>(call).test(stringAt(call, 0)));
}

// The result is boxed without looking at whether anything matched; programs ask the returned match
// through its "isValid" property.
void match(JSContext* call)
{
    returnBox(call, boxedSelf<Regex>(call).match(stringAt(call, 0)));
}

// The limit is read only when the call passes it; without it, no limit.
void matches(JSContext* call)
{
    // The count has to be tested here because intAt answers 0 for a missing argument, which could
    // not be told from a limit of 0 that was passed. One argument gives -1, two give the value of
    // the second.
    const int limit = call->argumentCount > 1 ? intAt(call, 1) : -1;
    Array<RegexMatch> out;
    // Copied element by element into an Array of the exact element type, which returnArray then
    // takes as an ArrayVoid.
    for (const RegexMatch& m : boxedSelf<Regex>(call).matches(stringAt(call, 0), limit))
        out.append(m);
    returnArray(call, std::move(out));
}

} // namespace

// In each signature the first entry is the result type and the rest are the arguments in order, so
// {B, S} is a bool result from one string. The argument positions must agree with the indexes the
// implementations above read.
void registerRegexMembers()
{
    const uint64_t S = typeWord(StringType), B = typeWord(BoolType), R = typeWord(RegexType), M = typeWord(MatchType),
                   I = typeWord(IntType);
    // Both constructors have the empty name and differ only in their signatures: one string, or
    // two. The record is a template that appendTypeMember takes by value, so what it fills in for
    // one member does not leak into the next.
    NativeMember constructor;
    constructor.staticOwnerType = RegexType;
    appendTypeMember(constructor, "", NativeMember::Const, {{R, 0}, {S, 0}}, construct);
    appendTypeMember(constructor, "", NativeMember::Const, {{R, 0}, {S, 0}, {S, 0}}, constructWithFlags);
    NativeMember method;
    method.receiverType = RegexType;
    appendTypeMember(method, "test", NativeMember::Const, {{B, 0}, {S, 0}}, test);
    appendTypeMember(method, "match", NativeMember::Const, {{M, 0}, {S, 0}}, match);
    // The Optional mark on the limit goes with the argumentCount test in the implementation; one
    // should not change without the other.
    appendTypeMember(method, "matches", NativeMember::Const,
        {{arrayOfType(MatchType), 0}, {S, 0}, {I, Argument::Optional}}, matches);
    addProperty(RegexType, "errorDescription", S,
        [](JSContext* c, uint64_t* r) -> uint64_t { return pooledString(c, boxedAt<Regex>(*r).errorDescription()); });
}

// Each getter gets a pointer to a cell that holds the boxed match, hence the *r. Strings and
// arrays go back as addresses in the runtime's pool, numbers and bools directly in the cell.
void registerRegexMatchMembers()
{
    const uint64_t S = typeWord(StringType), B = typeWord(BoolType), I = typeWord(IntType);
    addProperty(MatchType, "isValid", B,
        [](JSContext*, uint64_t* r) -> uint64_t { return boxedAt<RegexMatch>(*r).isValid() ? 1 : 0; });
    addProperty(MatchType, "string", S,
        [](JSContext* c, uint64_t* r) -> uint64_t { return pooledString(c, boxedAt<RegexMatch>(*r).string()); });
    addProperty(MatchType, "start", I,
        [](JSContext*, uint64_t* r) -> uint64_t { return uint32_t(boxedAt<RegexMatch>(*r).start()); });
    addProperty(MatchType, "length", I,
        [](JSContext*, uint64_t* r) -> uint64_t { return uint32_t(boxedAt<RegexMatch>(*r).length()); });
    // Every read builds a new array, so reading "groups" in a loop costs one pool array per pass.
    addProperty(MatchType, "groups", arrayOfType(GroupType), [](JSContext* c, uint64_t* r) -> uint64_t {
        Array<Group> groups;
        for (const Group& g : boxedAt<RegexMatch>(*r).groups())
            groups.append(g);
        // A getter returns its cell as the function result, so the array is placed in the pool
        // here instead of through returnArray, which writes to call->result.
        return reinterpret_cast<uintptr_t>(c->runtime->pool.make<ArrayVoid>(std::move(groups)));
    });
}

void registerRegexGroupMembers()
{
    const uint64_t S = typeWord(StringType), I = typeWord(IntType);
    addProperty(GroupType, "string", S,
        [](JSContext* c, uint64_t* r) -> uint64_t { return pooledString(c, boxedAt<Group>(*r).string()); });
    // As with the match's numbers, the uint32_t step stops a negative value from spreading its
    // sign into the upper 32 bits.
    addProperty(GroupType, "start", I,
        [](JSContext*, uint64_t* r) -> uint64_t { return uint32_t(boxedAt<Group>(*r).start()); });
    addProperty(GroupType, "length", I,
        [](JSContext*, uint64_t* r) -> uint64_t { return uint32_t(boxedAt<Group>(*r).length()); });
}

} // namespace Ruda::VM::Stdlib
