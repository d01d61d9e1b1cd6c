/*
 * Holds small helpers for paths that select bytecode straight from the tree: they look past
 * parentheses, classify names, find an Int operator's id and emit the instruction for its two
 * operands.
 */
#include "compiler/codegen/direct_selection.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/bytecode_encoding.h"
#include "compiler/codegen/instruction_selection.h"
#include "compiler/codegen/ir_expr.h"
#include "compiler/codegen/ir_types.h"

#include <array>

namespace Ruda::DirectSelection {

using VM::Opcode;
namespace AST = Silver::AST;
namespace Op = VM::Op;

int32_t intOperatorId(uint32_t code)
{
    constexpr uint32_t Codes = IR::BinopCode::NotEqual + 1;
    // Filled once, on the first call; C++ runs this initialiser a single time even when threads
    // race.
    static const std::array<int32_t, Codes> ids = [] {
        std::array<int32_t, Codes> made{};
        for (uint32_t c = 0; c < Codes; ++c)
            made[c] = binaryOperatorId(c, IR::Typed::value(IntId));
        return made;
    }();
    return code < Codes ? ids[code] : binaryOperatorId(code, IR::Typed::value(IntId));
}

bool isTypeLike(KStringRef name)
{
    if (name.isEmpty())
        return true;
    uint16_t c = name.at(0).ucs;
    // For "$A" the second character decides; a lone "$" keeps '$' as c and fails the range test.
    if (c == '$' && name.length() > 1)
        c = name.at(1).ucs;
    return c >= 'A' && c <= 'Z';
}

AST::Node* withoutParentheses(AST::Node* node)
{
    for (int depth = 0; node && node->kind == AST::Node::Kind_NestedExpression && depth <= MostDepth; ++depth)
        node = static_cast<AST::NestedExpression*>(node)->expression;
    return node;
}

void emitBinop(
    InstructionSelection& selection, int32_t id, uint32_t dst, const BinopOperand& left, const BinopOperand& right)
{
    // The cast turns a negative id into a large unsigned number, so it takes the untyped opcode,
    // as an id past the typed range does.
    const bool typed = uint32_t(id) < VM::TypedBinopCount;
    auto typedOr = [&](uint32_t base, Opcode untyped) {
        return typed ? static_cast<Opcode>(base + uint32_t(id)) : untyped;
    };
    // At most one operand may be constant: when the left one is, the right is read from its
    // register even if it is marked constant.
    if (left.constant)
        selection.emitAs<Op::BinopConstLeft>(typedOr(VM::TypedBinopConstLeftBase, Opcode::BinopConstLeft),
            {.dst = dst, .rhs = right.reg, .lhs = left.bits, .op = id});
    else if (right.constant)
        selection.emitAs<Op::BinopConstRight>(typedOr(VM::TypedBinopConstRightBase, Opcode::BinopConstRight),
            {.dst = dst, .lhs = left.reg, .rhs = right.bits, .op = id});
    else
        selection.emitAs<Op::Binop>(
            typedOr(VM::TypedBinopBase, Opcode::Binop), {.dst = dst, .lhs = left.reg, .rhs = right.reg, .op = id});
}

} // namespace Ruda::DirectSelection
