#pragma once

// Reaching the standard library's registries as compiled code does: records
// found by name, then called or read through CallCallable, LoadStdlibMember
// and StoreStdlibMember in hand-made bytecode.

#include "vm/stdlib/stdlib_tables.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace TestBytecode {

// The first member record of a type (static owner type or receiver type)
// with the name; -1 and a test failure when there is none.
int32_t findTypeMember(uint32_t staticOwnerType, uint32_t receiverType, std::string_view name);
// The first property record of the receiver type with the name.
int32_t findTypeProperty(uint32_t receiverType, std::string_view name);

// One CallCallable of the record: the receiver in register 1, the arguments
// after it; answers the result cell. Results that live in the call's pool
// (strings, boxed values) are gone once the call returns: copy them out with
// the type's assignment (returnOp) into the value that resultStart points at,
// as callStdlibValue does.
uint64_t callStdlib(int32_t index, uint64_t receiver, const std::vector<uint64_t>& arguments, uint64_t returnOp = 31,
    uint64_t resultStart = 0);
// LoadStdlibMember of the property on the receiver cell, returned the same way.
uint64_t loadStdlibProperty(int32_t index, uint64_t receiver, uint64_t returnOp = 31, uint64_t resultStart = 0);

// The assignment operator of a value type, for the copies above.
uint64_t assignOperatorOf(uint32_t valueType);

// A call whose result is a value of type T (of value type id valueType),
// copied out before the call's pool goes.
template <class T>
T callStdlibValue(int32_t index, uint32_t valueType, uint64_t receiver, const std::vector<uint64_t>& arguments)
{
    T out{};
    callStdlib(index, receiver, arguments, assignOperatorOf(valueType), reinterpret_cast<uintptr_t>(&out));
    return out;
}
template <class T>
T loadStdlibValue(int32_t index, uint32_t valueType, uint64_t receiver)
{
    T out{};
    loadStdlibProperty(index, receiver, assignOperatorOf(valueType), reinterpret_cast<uintptr_t>(&out));
    return out;
}
// StoreStdlibMember of the value into the receiver cell; answers the cell
// afterwards.
uint64_t storeStdlibProperty(int32_t index, uint64_t receiver, uint64_t value);

} // namespace TestBytecode
