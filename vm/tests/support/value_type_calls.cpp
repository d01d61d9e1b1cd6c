#include "support/value_type_calls.h"

#include "support/bytecode_assembler.h"
#include "support/bytecode_program.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/runtime.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

namespace TestBytecode {

using namespace Ruda::VM;

int32_t findTypeMember(uint32_t staticOwnerType, uint32_t receiverType, std::string_view name)
{
    Runtime::instance();
    const StdlibTable<NativeMember>& table = nativeMemberTable();
    for (uint32_t i = 0; i < table.size(); ++i) {
        const NativeMember& r = table[int32_t(i)];
        if (r.owner == StdlibOwner::TypeMembers && r.name == name && r.staticOwnerType == staticOwnerType &&
            r.receiverType == receiverType)
            return int32_t(i);
    }
    ADD_FAILURE() << "no member " << name;
    return -1;
}

int32_t findTypeProperty(uint32_t receiverType, std::string_view name)
{
    Runtime::instance();
    const StdlibTable<NativeProperty>& table = propertyTable();
    for (uint32_t i = 0; i < table.size(); ++i) {
        if (table[int32_t(i)].receiverType == receiverType && table[int32_t(i)].name == name)
            return int32_t(i);
    }
    ADD_FAILURE() << "no property " << name;
    return -1;
}

uint64_t assignOperatorOf(uint32_t valueType)
{
    Runtime::instance();
    return TypeDescriptor::at(valueType).assignOp[0];
}

uint64_t callStdlib(
    int32_t index, uint64_t receiver, const std::vector<uint64_t>& arguments, uint64_t returnOp, uint64_t resultStart)
{
    Assembler a;
    a.data({0});
    const uint32_t count = uint32_t(arguments.size());
    const uint32_t destination = 2 + count;
    const size_t f = a.beginFunction(destination + 1);
    std::vector<uint64_t> cells{receiver};
    cells.insert(cells.end(), arguments.begin(), arguments.end());
    for (uint32_t i = 0; i < cells.size(); ++i)
        a.emit("LoadArgument", {i + 1, i});
    a.emit("CallCallable", {0, destination, 1, uint64_t(uint32_t(index)), count, 1, 0});
    a.emit("Ret", {destination, returnOp});
    a.finishFunction(f);
    Program program(a);
    return program.call(f, cells, resultStart);
}

uint64_t loadStdlibProperty(int32_t index, uint64_t receiver, uint64_t returnOp, uint64_t resultStart)
{
    Assembler a;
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
    a.emit("Ret", {1, WordCopyOperator});
    a.finishFunction(f);
    Program program(a);
    return program.call(f, {receiver, value});
}

} // namespace TestBytecode
