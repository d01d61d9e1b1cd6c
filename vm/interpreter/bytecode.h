#pragma once

// The bytecode format the interpreter reads: operand kinds, the opcode table
// (expanded from opcodes.def), image references and the compiled side records
// that instructions point to.

#include "vm/interpreter/opcodes.def"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class Object;

namespace Ruda::VM {

class ScopeBlock;
struct JSContext;
struct NamedArgument;

// What an operand field holds. The width follows from the kind.
enum class OperandKind : uint8_t {
    None,
    Reg, // u32 register index
    Loc, // u32 location id, always at offset 8
    U8, // flag or value byte
    U32,
    I32,
    U64,
    F64,
    ImageRef, // u64 tagged image reference
    FunctionRef, // image reference of a FunctionInfo
    SavedLayout, // image reference of a SavedRegistersLayout
    ScopeLayout, // image reference of a ScopeLayout
    NamedArgs, // image reference of a named-argument list
    EnumRef, // u64: bit 0 built-in enum index, else an image reference
    RefPtr, // u64 ReferencePointer
    PropRef, // 16 bytes: property data word, dispatcher id, 4 unread bytes
    BinaryOp, // i32 binary operator id
    UnaryOp, // i32 unary operator id
    NullaryOp, // i32 nullary operator id
    DefaultId, // i32 nullary operator id, 0 = zero the cell
    Const, // u64 constant cell
    Jump, // i64 distance from the field to the target
    BackDistance, // u64 distance back to the function's InitFrame
    Count, // u32 argument count
    ArgBase, // u32: the first argument is register base + 1
    ArgIndex, // u32 argument index
    NameId, // u32 name id of a named argument
    Depth, // u32 scope depth
    ScopeOffset, // u64 byte offset in a scope block
    FrameWord, // u32 register count << 2 with two flags
    SourceWord, // u64 tagged image reference of the source path's frozen string
    TypeIndex, // u32 component type index
    StdlibProperty, // i32 index in the standard library's property table
    NativeMember, // i32 index in the native member table
    ClassWord, // u64 class type word
    PropertyIndex, // u32 property index of an event
};

constexpr uint32_t operandWidth(OperandKind kind)
{
    switch (kind) {
    case OperandKind::None:
        return 0;
    case OperandKind::U8:
        return 1;
    case OperandKind::Reg:
    case OperandKind::Loc:
    case OperandKind::U32:
    case OperandKind::I32:
    case OperandKind::BinaryOp:
    case OperandKind::UnaryOp:
    case OperandKind::NullaryOp:
    case OperandKind::DefaultId:
    case OperandKind::Count:
    case OperandKind::ArgBase:
    case OperandKind::ArgIndex:
    case OperandKind::NameId:
    case OperandKind::Depth:
    case OperandKind::FrameWord:
    case OperandKind::TypeIndex:
    case OperandKind::StdlibProperty:
    case OperandKind::NativeMember:
    case OperandKind::PropertyIndex:
        return 4;
    case OperandKind::PropRef:
        return 16;
    case OperandKind::U64:
    case OperandKind::F64:
    case OperandKind::ImageRef:
    case OperandKind::FunctionRef:
    case OperandKind::SavedLayout:
    case OperandKind::ScopeLayout:
    case OperandKind::NamedArgs:
    case OperandKind::EnumRef:
    case OperandKind::RefPtr:
    case OperandKind::Const:
    case OperandKind::Jump:
    case OperandKind::BackDistance:
    case OperandKind::ScopeOffset:
    case OperandKind::SourceWord:
    case OperandKind::ClassWord:
        return 8;
    }
    return 0;
}

// Whether an operand is an image reference (decoded against the image base).
constexpr bool isImageReference(OperandKind kind)
{
    return kind == OperandKind::ImageRef || kind == OperandKind::FunctionRef || kind == OperandKind::SavedLayout ||
        kind == OperandKind::ScopeLayout || kind == OperandKind::NamedArgs || kind == OperandKind::SourceWord;
}

struct Operand {
    uint8_t offset = 0;
    OperandKind kind = OperandKind::None;
    const char* role = nullptr; // the field name of the operand struct
};

constexpr int MaxOperands = 8;

struct OpcodeInfo {
    const char* name;
    uint32_t size;
    Operand operands[MaxOperands];
};

#define KIVO_OPCODE_ENUM(n, name, size, ops) name = n,
enum class Opcode : uint8_t {
    KIVO_OPCODES(KIVO_OPCODE_ENUM)
};
#undef KIVO_OPCODE_ENUM

#define KIVO_OPCODE_COUNT(n, name, size, ops) +1
constexpr uint32_t OpcodeCount = 0 KIVO_OPCODES(KIVO_OPCODE_COUNT);
#undef KIVO_OPCODE_COUNT
static_assert(OpcodeCount == 217);

// The first typed binary form of each family.
constexpr uint32_t TypedBinopBase = 76;
constexpr uint32_t TypedBinopConstRightBase = 120;
constexpr uint32_t TypedBinopConstLeftBase = 164;
constexpr uint32_t TypedBinopCount = 44;

#define KO(offset, kind, role) Operand{offset, OperandKind::kind, #role},
#define KIVO_OPCODE_UNPACK(...) __VA_ARGS__
#define KIVO_OPCODE_INFO(n, name, size, ops) OpcodeInfo{#name, size, {KIVO_OPCODE_UNPACK ops}},
inline constexpr OpcodeInfo opcodeTable[OpcodeCount] = {KIVO_OPCODES(KIVO_OPCODE_INFO)};
#undef KIVO_OPCODE_INFO
#undef KIVO_OPCODE_UNPACK
#undef KO

// Rows are in number order: row n is opcode n.
#define KIVO_OPCODE_ORDER(n, name, size, ops) &&(n) == static_cast<uint32_t>(Opcode::name)
static_assert(true KIVO_OPCODES(KIVO_OPCODE_ORDER));
#undef KIVO_OPCODE_ORDER

// The size of an instruction by opcode; 0 for a number above 216.
constexpr uint32_t instructionSize(uint32_t opcode)
{
    return opcode < OpcodeCount ? opcodeTable[opcode].size : 0;
}
constexpr const char* opcodeName(uint32_t opcode)
{
    return opcode < OpcodeCount ? opcodeTable[opcode].name : "Unknown";
}

// Every instruction is 8 to 72 bytes, a multiple of 8; its operands lie
// inside it and do not overlap.
constexpr bool opcodeTableIsSound()
{
    for (uint32_t n = 0; n < OpcodeCount; ++n) {
        const OpcodeInfo& info = opcodeTable[n];
        if (info.size < 8 || info.size > 72 || info.size % 8)
            return false;
        uint32_t end = 8;
        for (const Operand& operand : info.operands) {
            if (operand.kind == OperandKind::None)
                break;
            if (operand.offset < end || operand.offset + operandWidth(operand.kind) > info.size)
                return false;
            if (operand.kind == OperandKind::Loc && operand.offset != 8)
                return false;
            end = operand.offset + operandWidth(operand.kind);
        }
    }
    return true;
}
static_assert(opcodeTableIsSound());

// Reads a little-endian field of an instruction.
template <class T>
inline T readField(const void* instruction, uint32_t offset)
{
    T value;
    std::memcpy(&value, static_cast<const char*>(instruction) + offset, sizeof(T));
    return value;
}

// An image reference: values 0 to 3 are none; else (value & ~3) is a byte
// offset from the image base.
inline const char* decodeImageRef(const char* imageBase, uint64_t reference)
{
    return reference < 4 ? nullptr : imageBase + (reference & ~uint64_t(3));
}

// Bits of the InitFrame frame word.
namespace FrameFlags {
constexpr uint32_t Binding = 0x1; // a binding's evaluation
constexpr uint32_t HeapScope = 0x2; // the scope block is counted, on the heap
} // namespace FrameFlags

// The register file of a frame word: (word >> 2) + 1 cells (register 0 is scratch).
constexpr uint32_t registerCells(uint32_t frameWord)
{
    return (frameWord >> 2) + 1;
}

// The function header: the InitFrame instruction that starts every function.
// The word at offset 12 (padding in the instruction table) holds the byte
// length of the function's code, InitFrame included, which the module
// verifier needs to know where the function ends; 0 means unknown.
struct InitFrameInstruction {
    int64_t handler;
    uint32_t location;
    uint32_t codeBytes;
    uint32_t frameWord;
    uint32_t pad;
    uint64_t scopeLayout;
    uint64_t source;
};
static_assert(sizeof(InitFrameInstruction) == 40);
static_assert(offsetof(InitFrameInstruction, codeBytes) == 12);
static_assert(offsetof(InitFrameInstruction, frameWord) == 16);
static_assert(offsetof(InitFrameInstruction, scopeLayout) == 24);
static_assert(offsetof(InitFrameInstruction, source) == 32);

// A compiled function as module data names it: the image reference of its
// InitFrame, resolved against the image of the function value's object.
struct FunctionInfo {
    uint64_t code;
};
static_assert(sizeof(FunctionInfo) == 8);

// A script function value: the scope it closes over (counted), the object
// whose code defined it (or the receiver of a bound member), and the target:
// below 4 the null function; bit 1 clear a FunctionInfo*; bit 1 set a
// MetaObject::PropertyData* ORed with 2.
// Copying retains the scope, assignment retains the new scope before it
// releases the old one, destruction releases it (function_object.cpp).
struct FunctionObject {
    ScopeBlock* scope = nullptr;
    Object* object = nullptr;
    uint64_t target = 0;

    FunctionObject() = default;
    FunctionObject(ScopeBlock* scope, Object* object, uint64_t target);
    FunctionObject(const FunctionObject& other);
    FunctionObject& operator=(const FunctionObject& other);
    ~FunctionObject();

    bool isNull() const { return target < 4; }
    bool isScriptFunction() const { return target >= 4 && !(target & 2); }
    bool isBoundMember() const { return target >= 4 && (target & 2); }
    const FunctionInfo* function() const
    {
        return isScriptFunction() ? reinterpret_cast<const FunctionInfo*>(target & ~uint64_t(3)) : nullptr;
    }
    // The member of a bound-member value (a MetaObject::PropertyData, whose
    // first 16 bytes are its member reference), else null.
    const void* member() const
    {
        return isBoundMember() ? reinterpret_cast<const void*>(target & ~uint64_t(3)) : nullptr;
    }

    // All three words equal.
    friend bool operator==(const FunctionObject& a, const FunctionObject& b)
    {
        return a.scope == b.scope && a.object == b.object && a.target == b.target;
    }
    friend bool operator!=(const FunctionObject& a, const FunctionObject& b) { return !(a == b); }

    // Calls the value; the callee writes the result slot. The null function
    // does nothing; a bound member runs its dispatcher's callFromScript; a
    // script function runs its code on the interpreter.
    static void call(const FunctionObject* function, uint64_t* result, uint64_t* arguments, uint32_t argumentCount,
        const std::vector<NamedArgument>* namedArguments = nullptr);
    // Assigns {null scope, object, member | 2} to value.
    static void bindMember(FunctionObject* value, Object* object, const void* propertyData);
    // Pool-held values in the pool of the context's runtime: a script
    // function capturing the context's frame scope and self, or a bound member.
    static FunctionObject* newScriptFunction(JSContext* context, const FunctionInfo* function);
    static FunctionObject* newBoundMember(JSContext* context, Object* object, const void* propertyData);
    // "function()", or "null" for the null function.
    const char* text() const { return isNull() ? "null" : "function()"; }
};
static_assert(sizeof(FunctionObject) == 24);

// One entry of a named-argument list: {u32 count, count entries}.
struct NamedArgumentEntry {
    uint32_t nameId;
    uint32_t registerIndex; // used directly, without the +1 of argument bases
};
static_assert(sizeof(NamedArgumentEntry) == 8);

// {u32 storage bytes, u32 entry count, entries}.
struct ScopeLayoutHeader {
    uint32_t storageBytes;
    uint32_t entryCount;
};
struct ScopeLayoutEntry {
    uint32_t offset;
    int32_t initOp; // nullary, -1 none
    int32_t destroyOp; // nullary, -1 none
    int32_t markOp;
};
static_assert(sizeof(ScopeLayoutHeader) == 8);
static_assert(sizeof(ScopeLayoutEntry) == 16);

// Which registers survive a suspension: {u32 storage bytes, u32 entry count, entries}.
struct SavedRegistersLayoutHeader {
    uint32_t storageBytes;
    uint32_t entryCount;
};
struct SavedRegistersLayoutEntry {
    uint32_t registerNumber; // register = number + 1
    uint32_t offset;
    int32_t initOp; // nullary, -1 none
    int32_t copyOp; // unary, 31 = copy the 8-byte cell
    int32_t destroyOp;
    int32_t markOp; // -1 none
};
static_assert(sizeof(SavedRegistersLayoutHeader) == 8);
static_assert(sizeof(SavedRegistersLayoutEntry) == 24);

// The unary operator id that copies an 8-byte cell unchanged.
constexpr int32_t WordCopyOperator = 31;

} // namespace Ruda::VM
