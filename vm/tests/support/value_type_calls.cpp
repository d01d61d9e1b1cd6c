/*
 * Wraps the lookups and calls of StdlibCalls under plain signatures and adds small bytecode
 * functions that load or store one property. Each load or store assembles its own function, runs
 * it in a Program of its own and hands back one result cell.
 */
#include "support/value_type_calls.h"

#include "support/bytecode_assembler.h"
#include "support/bytecode_program.h"
#include "support/stdlib_calls.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/runtime.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

namespace TestBytecode {

using namespace Ruda::VM;

int32_t findTypeMember(uint32_t staticOwnerType, uint32_t receiverType, std::string_view name)
{
    // findMember takes the receiver type before the static owner type, the reverse of the order
    // here.
    return StdlibCalls::findMember(StdlibOwner::TypeMembers, receiverType, staticOwnerType, name);
}

int32_t findTypeProperty(uint32_t receiverType, std::string_view name)
{
    return StdlibCalls::findProperty(receiverType, name);
}

uint64_t assignOperatorOf(uint32_t valueType)
{
    // The runtime is brought up before its type descriptors are read.
    Runtime::instance();
    return TypeDescriptor::at(valueType).assignOp[0];
}

uint64_t callStdlib(
    int32_t index, uint64_t receiver, const std::vector<uint64_t>& arguments, uint64_t returnOp, uint64_t resultStart)
{
    return StdlibCalls::call(index, receiver, arguments, {}, returnOp, resultStart);
}

uint64_t loadStdlibProperty(int32_t index, uint64_t receiver, uint64_t returnOp, uint64_t resultStart)
{
    Assembler a;
    // One zero word in front, so that the function starts at image offset 8 and not at 0.
    a.data({0});
    const size_t f = a.beginFunction(3);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadStdlibMember", {0, 2, 1, uint64_t(uint32_t(index))});
    a.emit("Ret", {2, returnOp});
    a.finishFunction(f);
    Program program(a);
    return program.call(f, {receiver}, resultStart);
}

uint64_t storeStdlibProperty(int32_t index, uint64_t receiver, uint64_t value)
{
    Assembler a;
    a.data({0});
    const size_t f = a.beginFunction(3);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadArgument", {2, 1});
    a.emit("StoreStdlibMember", {0, 2, 1, uint64_t(uint32_t(index))});
    // Returns the receiver's register, not the stored value in register 2, so the caller sees what
    // the store made of the receiver cell.
    a.emit("Ret", {1, WordCopyOperator});
    a.finishFunction(f);
    Program program(a);
    return program.call(f, {receiver, value});
}

} // namespace TestBytecode
