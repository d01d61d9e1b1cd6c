#pragma once

#include "core/log/value_type.h"
#include "core/string/kstring.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace Silver::AST {
class Node;
}

namespace Helium {

struct ProjectStyle;

// What a literal written for a plain property stores straight into the
// property's cell, so that the value needs no bytecode and no binding.
struct LiteralStore {
    // The value-type ids of the cells a literal can fill.
    enum TypeId : uint32_t {
        Bool = Ruda::idOf(Ruda::ValueType::Bool),
        Int = Ruda::idOf(Ruda::ValueType::Int),
        UInt = Ruda::idOf(Ruda::ValueType::UInt),
        Float = Ruda::idOf(Ruda::ValueType::Float),
        Double = Ruda::idOf(Ruda::ValueType::Double),
        String = Ruda::idOf(Ruda::ValueType::String),
        Url = Ruda::idOf(Ruda::ValueType::Url),
        Color = Ruda::idOf(Ruda::ValueType::Color),
    };
    // The kinds of constant the debugger is told about (0: none).
    enum ConstantKind : int32_t {
        NoConstant = 0,
        IntConstant = 1,
        UIntConstant = 2,
        EnumConstant = 3,
        BoolConstant = 4,
        FloatConstant = 5,
        DoubleConstant = 6,
        ColorConstant = 7,
    };

    uint32_t typeId = 0;
    // The cell's bits: a byte for Bool, a 32-bit integer for Int and UInt,
    // the float's bits for Float, the double's bits for Double, the colour
    // word for Color; unused for String and Url.
    uint64_t bits = 0;
    // String and Url: the text to intern (a Url already resolved).
    KString text;
    int32_t constantKind = NoConstant;
};

struct LiteralContext {
    // The path of the value's source file; relative Url texts are resolved
    // against its directory.
    KString sourcePath;
    // The project's named colours, looked up when a colour literal does not
    // parse; null for none.
    const ProjectStyle* style = nullptr;
    // The property's type is an enumeration: integers are then left to the
    // code generator, which types them.
    bool enumerationType = false;
    // Colour literals are stored only in cells, never in constant records.
    bool allowColor = true;
};

// The store of a literal of the property's own value type, or nothing when
// the expression is not such a literal (it is then compiled as a binding).
std::optional<LiteralStore> literalStore(
    uint32_t typeId, const Silver::AST::Node* expression, const LiteralContext& context);

// The 16-byte record that stands for a literal conditional value in place of
// a compiled function (referenced with tag bit 1 set).
struct ConstantRecord {
    static constexpr uint32_t Kind = 2;
    static constexpr uint32_t MaxDebugLocation = (1u << 23) - 1;

    // Bits 1-8 hold the kind, bits 9-31 the value's debug location index; an
    // index past 23 bits is left out (0) rather than cut to another one.
    uint32_t header = 0;
    uint32_t reserved = 0;
    // A byte for Bool, a 32-bit integer for Int and UInt, a 32-bit float for
    // Float, a double for Double, the interned text's reference for String
    // and Url.
    uint64_t value = 0;

    static uint32_t headerWord(uint32_t debugLocation)
    {
        return (Kind << 1) | ((debugLocation <= MaxDebugLocation ? debugLocation : 0) << 9);
    }
    // The record of a stored literal; textReference is the interned text of a
    // String or Url.
    static ConstantRecord of(const LiteralStore& store, uint32_t debugLocation, uint64_t textReference = 0);
};
static_assert(sizeof(ConstantRecord) == 16);
static_assert(offsetof(ConstantRecord, value) == 8);

// The literal forms the stores accept: a minus counts only when it touches
// the digits, and an integer's magnitude is at most 2^31 - 1.
bool isBooleanLiteral(const Silver::AST::Node* expression);
bool isUnsignedLiteral(const Silver::AST::Node* expression);

} // namespace Helium
