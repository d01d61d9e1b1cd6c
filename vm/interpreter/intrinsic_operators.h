#pragma once

// The process-wide operator tables of the script VM. Compiled code names an
// operation by its index: the untyped operator instructions, returns, argument
// and result defaults, and scope layouts call the entry of that index. Each
// table starts with its intrinsic entries (built before main); the value types
// append their own (conversions, makers, in-place operations, equality) while
// the runtime is created, and never afterwards.

#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <vector>

namespace Ruda {

// A range of 32-bit integers, both bounds inclusive (System.Range).
struct Range {
    int32_t first = 0;
    int32_t last = 0;

    friend bool operator==(const Range& a, const Range& b) { return a.first == b.first && a.last == b.last; }
    friend bool operator!=(const Range& a, const Range& b) { return !(a == b); }
};
// Debug print: the bounds in decimal around "..." (2...5).
std::ostream& operator<<(std::ostream& stream, const Range& range);

namespace VM {

struct JSContext;

// Operands and results are 8-byte register cells; values of reference types
// are held as their address.
using BinaryOperator = void (*)(JSContext* context, uint64_t* out, const uint64_t* left, const uint64_t* right);
using UnaryOperator = void (*)(JSContext* context, uint64_t* out, const uint64_t* operand);
using NullaryOperator = void (*)(JSContext* context, uint64_t* out);

template <class Function>
struct OperatorEntry {
    // An intrinsic entry's own index; every appended entry carries the
    // number of intrinsic entries of its table.
    int32_t kind = 0;
    std::string_view name;
    Function function = nullptr;
};
using BinaryEntry = OperatorEntry<BinaryOperator>;
using UnaryEntry = OperatorEntry<UnaryOperator>;
using NullaryEntry = OperatorEntry<NullaryOperator>;

// What a nullary operation does with the cell it is given. A maker writes
// the word of a new value into it (a default, a register's value) and reads
// nothing; the other two take a cell holding the address of storage: one
// sets a value up in raw storage (a scope slot), the other ends the value
// held there. Compiled code names these operations by index, and each use
// runs only operations of its own role.
enum class NullaryRole : uint8_t {
    Makes,
    SetsUp,
    TearsDown
};

class IntrinsicOperators {
public:
    static constexpr uint32_t BinaryIntrinsics = 44;
    static constexpr uint32_t UnaryIntrinsics = 34;
    static constexpr uint32_t NullaryIntrinsics = 4;
    // The entries of each table once every value type of a process with the
    // run time has appended its own: the tables are made with that room, so
    // they are allocated once at their size instead of doubling while the
    // value types append (the nullary table would end at 4,096 entries).
    static constexpr uint32_t BinaryEntries = 118;
    static constexpr uint32_t UnaryEntries = 164;
    static constexpr uint32_t NullaryEntries = 2280;

    // Appends an entry (its kind is set here) and answers its index. Only the
    // value types' set-up, while the runtime is created. Each append registers
    // the new table sizes with the module verifier.
    static uint32_t appendBinary(BinaryEntry entry);
    static uint32_t appendUnary(UnaryEntry entry);
    static uint32_t appendNullary(NullaryEntry entry, NullaryRole role);

    // The first entry of each table; indexes are not checked (the verifier
    // refuses code whose indexes lie beyond the tables).
    static const BinaryEntry* binary() { return s_binary; }
    static const UnaryEntry* unary() { return s_unary; }
    static const NullaryEntry* nullary() { return s_nullary; }
    static uint32_t binaryCount();
    static uint32_t unaryCount();
    static uint32_t nullaryCount();
    // The role of every nullary entry, in table order (nullaryCount entries).
    static const NullaryRole* nullaryRoles();

private:
    static const BinaryEntry* s_binary;
    static const UnaryEntry* s_unary;
    static const NullaryEntry* s_nullary;
};

// Double to 32-bit integers: NaN gives 0, out-of-range values saturate,
// the rest truncate toward zero.
int32_t toInt32Saturated(double value);
uint32_t toUInt32Saturated(double value);
// NaN gives 0, infinities stay, otherwise the magnitude floored with the sign kept.
double toInteger(double value);

} // namespace VM
} // namespace Ruda
