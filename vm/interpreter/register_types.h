#pragma once

// What the module verifier knows of the value a register holds, and what the
// tables of this process say native members and properties take and give. A
// native member reads its receiver and arguments in the form of its types: a
// module that hands it a plain number, or the address of a value of another
// type, is refused before it runs.

#include "core/log/value_type.h"

#include <cstdint>

namespace Ruda::VM {

// A register's value as the verifier follows it: below ValueTypeCount the
// address of a value of that type id (a string, a JSON value, an array ...),
// or one of these.
namespace RegisterType {
constexpr uint8_t Null = 250; // 0: no value (every member refuses it at run time)
constexpr uint8_t Plain = 251; // a number, Bool, colour or enumeration case held in the register itself
constexpr uint8_t Conflict = 252; // values of different forms on different paths
// The address of a temporary the pool has destroyed (at StackRollback): no
// reader may take it.
constexpr uint8_t Released = 253;
constexpr uint8_t Any = 255; // not known from the code: arguments, locals, results of script calls ...
// An object's address (or none): a word, not the address of a value held in
// place, and never known from the code unless its path shows it.
constexpr uint8_t ObjectForm = idOf(ValueType::Object);

// Whether a register of this form holds the address of a value held in
// place (a text, an array, a scope slot's value ...).
constexpr bool addressOfValue(uint8_t form)
{
    return form < ValueTypeCount && form != ObjectForm;
}

// The value after a join of two paths.
constexpr uint8_t merge(uint8_t a, uint8_t b)
{
    if (a == b)
        return a;
    if (a == Conflict || b == Conflict)
        return Conflict;
    if (a == Released || b == Released)
        return Released;
    if (a == Null)
        return b;
    if (b == Null)
        return a;
    if (a == Any || b == Any)
        return Any;
    // A URL is its text (one layout): the two join as a text.
    constexpr uint8_t Text = idOf(ValueType::String), Url = idOf(ValueType::Url);
    if ((a == Text || a == Url) && (b == Text || b == Url))
        return Text;
    return Conflict;
}

// Whether a register of this form may reach a reader expecting the form
// wanted (Any: no expectation). A reader through an address (an object's, a
// value's) takes only a register the code shows to hold one, or none;
// readers of numbers take untyped registers too. A URL is its text: the two
// share one layout, and either may stand for the other.
constexpr bool fits(uint8_t value, uint8_t wanted)
{
    constexpr uint8_t Text = idOf(ValueType::String), Url = idOf(ValueType::Url);
    const bool texts = (value == Text || value == Url) && (wanted == Text || wanted == Url);
    if (wanted == Any || value == wanted || value == Null || texts)
        return true;
    return value == Any && wanted >= ValueTypeCount;
}

// The name of a form in a refusal.
const char* name(uint8_t value);
} // namespace RegisterType

enum class OperatorTable : uint8_t {
    Binary,
    Unary
};

// The register forms of the tables of this process. Each answer is Any where
// the tables say nothing the verifier can rely on.
struct RegisterTyping {
    // A value of the type word (a signature's, a property's).
    uint8_t (*ofTypeWord)(uint64_t word) = nullptr;
    // What a member read through the dispatcher leaves in a register.
    uint8_t (*ofDispatcher)(uint32_t dispatcher) = nullptr;
    // What a default (nullary) operation leaves in a register; 0 leaves Null.
    uint8_t (*ofDefault)(uint32_t nullaryOp) = nullptr;
    // The form a native member's receiver must have (Any: none is read, or
    // it is a number), its result, and the form of its argument i (Any: not
    // checked).
    uint8_t (*memberReceiver)(uint32_t member) = nullptr;
    uint8_t (*memberResult)(uint32_t member) = nullptr;
    uint8_t (*memberArgument)(uint32_t member, uint32_t argument) = nullptr;
    // The same for standard-library properties.
    uint8_t (*propertyReceiver)(uint32_t property) = nullptr;
    uint8_t (*propertyResult)(uint32_t property) = nullptr;
    // Whether the property's value is of its receiver's type (a task's
    // value): the instruction names that type by a default operation, checked
    // against the receiver as it runs.
    bool (*propertyOfReceiverType)(uint32_t property) = nullptr;
    // A value type's own operator (equality, copy, conversion to text or
    // Bool) of the binary or unary table: the form its operands must have
    // (Any: none read through an address, or shared by types of different
    // forms) and the form it leaves (Any: not known).
    uint8_t (*operatorOperand)(OperatorTable table, uint32_t op) = nullptr;
    uint8_t (*operatorResult)(OperatorTable table, uint32_t op) = nullptr;
    // The form of the value a scope slot holds, from the operation its
    // layout initialises it with: a value held in place, a number or an
    // object (Any: none, or shared by types of different forms).
    uint8_t (*ofSlotInit)(int32_t nullaryOp) = nullptr;
    // The same for the operation that ends a slot's value.
    uint8_t (*ofSlotEnd)(int32_t nullaryOp) = nullptr;
    // Whether a unary operator copies a value into the storage its
    // destination names (a word copy, a value type's assignment), as
    // saved registers are copied; conversions do not.
    bool (*isCopy)(uint32_t unaryOp) = nullptr;
    // The form a native member's named argument of the name id must have
    // (Any: not checked), or Conflict where the member takes no named
    // argument of that id.
    uint8_t (*memberNamedArgument)(uint32_t member, uint32_t nameId) = nullptr;
    // Whether a unary operator writes into the value its destination holds
    // the address of (a value type's assignment or append), not into the
    // register itself.
    bool (*writesThrough)(uint32_t unaryOp) = nullptr;

    // The answers of this process's tables.
    static const RegisterTyping* process();
};

} // namespace Ruda::VM
