#pragma once

#include "core/log/value_type.h"

#include <cstdint>

class KStringRef;

namespace Silver::AST {
class Node;
}

namespace Ruda {

class InstructionSelection;

// What the paths that select bytecode straight from the syntax tree (for
// bindings and for methods) share: the Int type's operator forms, the names
// the code generator takes for types, and a two-operand operator's
// instruction, each as the general path gives it.
namespace DirectSelection {

constexpr uint32_t IntId = idOf(ValueType::Int);
// Register 0 is the scratch register; the function's first temp, its
// result, is register 1.
constexpr uint32_t ResultRegister = 1;
// How deep an expression the direct paths follow.
constexpr int MostDepth = 32;

// The Int form of an IR operator code, as binaryOperatorId gives it for the
// Int type (asked once for the common codes).
int32_t intOperatorId(uint32_t code);

// A name the code generator takes for a type name: an uppercase first
// letter, or '$' followed by one. An empty name counts as one.
bool isTypeLike(KStringRef name);

// The node inside any parentheses, at most MostDepth of them.
Silver::AST::Node* withoutParentheses(Silver::AST::Node* node);

// An operand of a two-operand operator: a register, or a constant's bits.
struct BinopOperand {
    bool constant = false;
    uint32_t reg = 0;
    uint64_t bits = 0;
};

// The operator's instruction into dst: its typed form where the operator
// has one, a constant operand folded into the instruction.
void emitBinop(
    InstructionSelection& selection, int32_t id, uint32_t dst, const BinopOperand& left, const BinopOperand& right);

} // namespace DirectSelection
} // namespace Ruda
