#pragma once

// One operand struct per instruction, generated from the rows of
// opcodes.def: Op::Move has the handler word at offset 0, then a field named
// by each operand's role at the operand's offset (Op::Move::src, ::dst), and
// Op::Move::opcode / ::size. The interpreter reads an instruction as its
// struct; the instruction selector builds instructions as these structs.
// Bytes no operand names are explicit zero padding, so a value-initialised
// struct is the instruction exactly as the bytecode wants it.

#include "vm/interpreter/bytecode.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Ruda::VM {

// A 16-byte property reference as an instruction carries it: the member's
// data word, its dispatcher id and four unread bytes.
struct PropertyOperand {
    uint64_t word = 0;
    uint32_t dispatcher = 0;
    uint32_t unread = 0;
};
static_assert(sizeof(PropertyOperand) == 16);

namespace OperandLayout {

// The C++ type of an operand field of each kind.
template <OperandKind K>
struct FieldOf;
#define KIVO_OPERAND_TYPE(kind, T)                                                                                     \
    template <>                                                                                                        \
    struct FieldOf<OperandKind::kind> {                                                                                \
        using type = T;                                                                                                \
    };
KIVO_OPERAND_TYPE(Reg, uint32_t)
KIVO_OPERAND_TYPE(Loc, uint32_t)
KIVO_OPERAND_TYPE(U8, uint8_t)
KIVO_OPERAND_TYPE(U32, uint32_t)
KIVO_OPERAND_TYPE(I32, int32_t)
KIVO_OPERAND_TYPE(U64, uint64_t)
KIVO_OPERAND_TYPE(F64, double)
KIVO_OPERAND_TYPE(ImageRef, uint64_t)
KIVO_OPERAND_TYPE(FunctionRef, uint64_t)
KIVO_OPERAND_TYPE(SavedLayout, uint64_t)
KIVO_OPERAND_TYPE(ScopeLayout, uint64_t)
KIVO_OPERAND_TYPE(NamedArgs, uint64_t)
KIVO_OPERAND_TYPE(EnumRef, uint64_t)
KIVO_OPERAND_TYPE(RefPtr, uint64_t)
KIVO_OPERAND_TYPE(PropRef, PropertyOperand)
KIVO_OPERAND_TYPE(BinaryOp, int32_t)
KIVO_OPERAND_TYPE(UnaryOp, int32_t)
KIVO_OPERAND_TYPE(NullaryOp, int32_t)
KIVO_OPERAND_TYPE(DefaultId, int32_t)
KIVO_OPERAND_TYPE(Const, uint64_t)
KIVO_OPERAND_TYPE(Jump, int64_t)
KIVO_OPERAND_TYPE(BackDistance, uint64_t)
KIVO_OPERAND_TYPE(Count, uint32_t)
KIVO_OPERAND_TYPE(ArgBase, uint32_t)
KIVO_OPERAND_TYPE(ArgIndex, uint32_t)
KIVO_OPERAND_TYPE(NameId, uint32_t)
KIVO_OPERAND_TYPE(Depth, uint32_t)
KIVO_OPERAND_TYPE(ScopeOffset, uint64_t)
KIVO_OPERAND_TYPE(FrameWord, uint32_t)
KIVO_OPERAND_TYPE(SourceWord, uint64_t)
KIVO_OPERAND_TYPE(TypeIndex, uint32_t)
KIVO_OPERAND_TYPE(StdlibProperty, int32_t)
KIVO_OPERAND_TYPE(NativeMember, int32_t)
KIVO_OPERAND_TYPE(ClassWord, uint64_t)
KIVO_OPERAND_TYPE(PropertyIndex, uint32_t)
#undef KIVO_OPERAND_TYPE

template <OperandKind K>
using Field = typename FieldOf<K>::type;

// Zero padding of a given width; the tag keeps two paddings of one struct
// distinct types, so empty ones take no room.
template <uint32_t Tag, uint32_t Bytes>
struct Pad {
    uint8_t bytes[Bytes] = {};
};
template <uint32_t Tag>
struct Pad<Tag, 0> {
};

// The bytes between the end of the operand before the one at offset (or the
// handler word) and that operand.
constexpr uint32_t gapBefore(uint32_t opcode, uint32_t offset)
{
    uint32_t end = 8;
    for (const Operand& operand : opcodeTable[opcode].operands) {
        if (operand.kind == OperandKind::None)
            break;
        if (operand.offset == offset)
            return offset - end;
        end = operand.offset + operandWidth(operand.kind);
    }
    return 0;
}

// The bytes after the last operand.
constexpr uint32_t gapAfter(uint32_t opcode)
{
    uint32_t end = 8;
    for (const Operand& operand : opcodeTable[opcode].operands) {
        if (operand.kind == OperandKind::None)
            break;
        end = operand.offset + operandWidth(operand.kind);
    }
    return opcodeTable[opcode].size - end;
}

} // namespace OperandLayout

namespace Op {

#define KIVO_OPERANDS_UNPACK(...) __VA_ARGS__
#define KO(offset, kind, role)                                                                                         \
    [[no_unique_address]] OperandLayout::Pad<offset, OperandLayout::gapBefore(Number, offset)> gap##offset{};          \
    OperandLayout::Field<OperandKind::kind> role{};
#define KIVO_OPERAND_STRUCT(n, name, size_, ops)                                                                       \
    struct name {                                                                                                      \
        static constexpr uint32_t Number = n;                                                                          \
        static constexpr Opcode opcode = Opcode::name;                                                                 \
        static constexpr uint32_t size = size_;                                                                        \
        int64_t handler = 0;                                                                                           \
        KIVO_OPERANDS_UNPACK ops [[no_unique_address]] OperandLayout::Pad<255, OperandLayout::gapAfter(Number)>        \
            tail{};                                                                                                    \
    };
KIVO_OPCODES(KIVO_OPERAND_STRUCT)
#undef KIVO_OPERAND_STRUCT
#undef KO

// Every field lies at its operand's offset with its operand's width, and
// every struct is its instruction's size.
#define KO(offset, kind, role)                                                                                         \
    static_assert(offsetof(S, role) == (offset), "operand " #role " is not at its offset");                            \
    static_assert(sizeof(S::role) == operandWidth(OperandKind::kind), "operand " #role " has not its width");
#define KIVO_OPERAND_CHECK(n, name, size_, ops)                                                                        \
    struct Check_##name {                                                                                              \
        using S = name;                                                                                                \
        static_assert(std::is_standard_layout_v<S> && std::is_trivially_copyable_v<S>);                                \
        static_assert(sizeof(S) == (size_), #name " is not its instruction's size");                                   \
        static_assert(offsetof(S, handler) == 0);                                                                      \
        KIVO_OPERANDS_UNPACK ops                                                                                       \
    };
KIVO_OPCODES(KIVO_OPERAND_CHECK)
#undef KIVO_OPERAND_CHECK
#undef KO
#undef KIVO_OPERANDS_UNPACK

} // namespace Op

// Whether instructions of opcode can be written as layout's operand struct:
// the same size, and each operand of opcode at the same offset and of the
// same kind in layout (roles may differ; layout may name more).
constexpr bool operandLayoutCovers(Opcode layout, Opcode opcode)
{
    if (layout == opcode)
        return true;
    const OpcodeInfo& x = opcodeTable[static_cast<uint32_t>(layout)];
    const OpcodeInfo& y = opcodeTable[static_cast<uint32_t>(opcode)];
    if (x.size != y.size)
        return false;
    for (const Operand& operand : y.operands) {
        if (operand.kind == OperandKind::None)
            break;
        bool found = false;
        for (const Operand& other : x.operands) {
            if (other.kind == OperandKind::None)
                break;
            if (other.kind == operand.kind && other.offset == operand.offset) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

// Reads the instruction at pc as the operand struct of its opcode. Code is
// 8-byte aligned and every instruction a multiple of 8 bytes, so the fields
// are read in place.
template <class Instruction>
[[gnu::always_inline]] inline const Instruction& operandsAt(const void* pc)
{
    return *static_cast<const Instruction*>(pc);
}

} // namespace Ruda::VM
