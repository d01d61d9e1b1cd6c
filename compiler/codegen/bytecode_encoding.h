#pragma once

// What instruction selection and the bytecode printer share about encoded
// instructions: opcode lookup by handler word, the per-type operations read
// from the value type table, and the operator ids chosen for IR operators.
// The opcode names and sizes themselves are the interpreter's
// (vm/interpreter/bytecode.h, expanded from opcodes.def).

#include "compiler/codegen/ir_types.h"
#include "vm/interpreter/bytecode.h"

#include <cstdint>
#include <ostream>

namespace Ruda {

// The opcode whose handler-table entry equals the record's first word, or -1.
int opcodeOf(const void* record);
// The address just past the record; the record itself when its handler word
// names no opcode.
const uint8_t* nextInstruction(const uint8_t* record);
// A 16-byte property-reference operand as "Data(<u64>, <u32>)".
void printDataOperand(std::ostream& out, const void* operand);

// The operations and sizes instruction selection reads for a type; -1 is
// "none" (NoOperator).
namespace TypeValues {
int32_t defaultOperation(const IR::Typed& type);
// What a function's declaration writes for a parameter or result of the type:
// its default operation, or -1 - id for a value type without one (0: none).
int32_t declaredType(const IR::Typed& type);
int32_t initOperation(const IR::Typed& type);
int32_t destroyOperation(const IR::Typed& type);
int32_t markOperation(const IR::Typed& type);
int32_t copyOperation(const IR::Typed& type);
uint32_t valueSize(const IR::Typed& type);
int32_t equalOperation(const IR::Typed& type);
int32_t notEqualOperation(const IR::Typed& type);
int32_t toStringOperation(const IR::Typed& type);
int32_t toVariantOperation(const IR::Typed& type);
// The unary operator appending text to a variable of the type (String only).
int32_t appendOperation(const IR::Typed& type);
} // namespace TypeValues

// The binary operator id for an IR operator code on operands of type T (the
// left operand's, or the right one's when the left is Null).
int32_t binaryOperatorId(uint32_t code, const IR::Typed& type);
// The unary operator id for an IR unary code on an operand of the type.
int32_t unaryOperatorId(uint32_t code, const IR::Typed& type);

} // namespace Ruda
