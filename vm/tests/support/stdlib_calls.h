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
// after it; answers the result cell.
uint64_t callStdlib(int32_t index, uint64_t receiver, const std::vector<uint64_t>& arguments);
// LoadStdlibMember of the property on the receiver cell.
uint64_t loadStdlibProperty(int32_t index, uint64_t receiver);
// StoreStdlibMember of the value into the receiver cell; answers the cell
// afterwards.
uint64_t storeStdlibProperty(int32_t index, uint64_t receiver, uint64_t value);

} // namespace TestBytecode
