#pragma once

// Calls of standard-library records as compiled code makes them: records
// found by scanning the registries by name, called through CallCallable and
// read through LoadStdlibMember in hand-made bytecode.

#include "core/string/kstring.h"
#include "support/bytecode_assembler.h"
#include "support/bytecode_program.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/runtime.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/stdlib_tables.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace StdlibCalls {

using namespace Ruda::VM;
using TestBytecode::Assembler;
using TestBytecode::Program;

constexpr uint64_t Copy = WordCopyOperator;
constexpr uint32_t StringId = 6;

inline uint64_t cellOf(const void* value)
{
    return reinterpret_cast<uintptr_t>(value);
}
inline uint64_t cellOf(double value)
{
    return std::bit_cast<uint64_t>(value);
}
inline uint64_t cellOf(int32_t value)
{
    return static_cast<uint32_t>(value);
}
inline double asFloat(uint64_t cell)
{
    return std::bit_cast<double>(cell);
}

inline int parameterCount(const NativeMember& record)
{
    int count = 0;
    for (const NativeSignatureEntry* entry = record.signature + 1; entry->typeWord || entry->flags; ++entry)
        ++count;
    return count;
}

// The first record matching as the code generator matches: a namespace
// member by owner and name, a member of a type by its receiver type or
// static owner type and name; parameters (when given) pick an overload.
inline int32_t findMember(
    StdlibOwner owner, uint32_t receiverType, uint32_t staticType, std::string_view name, int parameters = -1)
{
    Runtime::instance();
    const StdlibTable<NativeMember>& table = nativeMemberTable();
    for (uint32_t i = 0; i < table.size(); ++i) {
        const NativeMember& r = table[int32_t(i)];
        if (r.owner != owner || r.name != name || r.receiverType != receiverType || r.staticOwnerType != staticType)
            continue;
        if (parameters < 0 || parameterCount(r) == parameters)
            return int32_t(i);
    }
    ADD_FAILURE() << "no member " << name;
    return -1;
}

inline int32_t stringMember(std::string_view name, int parameters = -1)
{
    return findMember(StdlibOwner::TypeMembers, StringId, 0, name, parameters);
}
inline int32_t mathMember(std::string_view name, int parameters = -1)
{
    return findMember(StdlibOwner::Math, 0, 0, name, parameters);
}

// The Math record whose parameters are Float or any number (the Float
// overload of abs).
inline int32_t floatMathMember(std::string_view name)
{
    Runtime::instance();
    const StdlibTable<NativeMember>& table = nativeMemberTable();
    for (uint32_t i = 0; i < table.size(); ++i) {
        const NativeMember& r = table[int32_t(i)];
        const uint64_t first = r.signature && parameterCount(r) ? r.signature[1].typeWord : 0;
        if (r.owner == StdlibOwner::Math && r.name == name &&
            (first == 0 || first == Stdlib::typeWord(Stdlib::FloatType)))
            return int32_t(i);
    }
    ADD_FAILURE() << "no Float member " << name;
    return -1;
}

inline int32_t findProperty(uint32_t receiverType, std::string_view name)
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

inline int32_t findPropertyOfOwner(StdlibOwner owner, std::string_view name)
{
    Runtime::instance();
    const StdlibTable<NativeProperty>& table = propertyTable();
    for (uint32_t i = 0; i < table.size(); ++i) {
        if (table[int32_t(i)].owner == owner && table[int32_t(i)].name == name)
            return int32_t(i);
    }
    ADD_FAILURE() << "no property " << name;
    return -1;
}

inline int32_t findPropertyOfKind(uint32_t receiverKind, std::string_view name)
{
    Runtime::instance();
    const StdlibTable<NativeProperty>& table = propertyTable();
    for (uint32_t i = 0; i < table.size(); ++i) {
        if (table[int32_t(i)].receiverKind == receiverKind && table[int32_t(i)].name == name)
            return int32_t(i);
    }
    ADD_FAILURE() << "no property " << name;
    return -1;
}

using Named = std::vector<std::pair<uint32_t, uint64_t>>;

// One CallCallable of record index: register 1 holds the receiver, the
// arguments follow from register 2, then the named arguments' values. The
// result is returned with operator returnOp into resultStart. prepare (when
// given) sees the program before it runs (to set up its context).
inline uint64_t callWith(const std::function<void(Program&)>& prepare, int32_t index, uint64_t receiver,
    const std::vector<uint64_t>& arguments, const Named& named = {}, uint64_t returnOp = Copy, uint64_t resultStart = 0)
{
    Assembler a;
    a.data({0});
    const uint32_t count = uint32_t(arguments.size());
    const uint32_t namedBase = 2 + count;
    size_t descriptor = 0;
    if (named.size() == 1)
        descriptor = a.data32({1, named[0].first, namedBase});
    else if (named.size() == 2)
        descriptor = a.data32({2, named[0].first, namedBase, named[1].first, namedBase + 1});
    const uint32_t destination = namedBase + uint32_t(named.size());
    const size_t f = a.beginFunction(destination + 1);
    std::vector<uint64_t> cells{receiver};
    cells.insert(cells.end(), arguments.begin(), arguments.end());
    for (const auto& entry : named)
        cells.push_back(entry.second);
    for (uint32_t i = 0; i < cells.size(); ++i)
        a.emit("LoadArgument", {i + 1, i});
    a.emit("CallCallable", {0, destination, 1, uint64_t(uint32_t(index)), count, 1, descriptor});
    a.emit("Ret", {destination, returnOp});
    a.finishFunction(f);
    Program program(a);
    if (prepare)
        prepare(program);
    return program.call(f, cells, resultStart);
}

inline uint64_t call(int32_t index, uint64_t receiver, const std::vector<uint64_t>& arguments, const Named& named = {},
    uint64_t returnOp = Copy, uint64_t resultStart = 0)
{
    return callWith({}, index, receiver, arguments, named, returnOp, resultStart);
}

// A call whose result is a String, copied out with the string type's "=".
inline KString callText(
    int32_t index, uint64_t receiver, const std::vector<uint64_t>& arguments, const Named& named = {})
{
    KString out = KString::fromLiteral("(untouched)");
    call(index, receiver, arguments, named, TypeDescriptor::at(StringId).assignOp[0], cellOf(&out));
    return out;
}

inline KString text(const char* literal)
{
    return KString::fromUtf8(std::string(literal));
}

} // namespace StdlibCalls
