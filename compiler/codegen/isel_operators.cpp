// Selection of binary operations and in-place updates.

#include "compiler/codegen/bytecode_encoding.h"
#include "compiler/codegen/instruction_selection.h"
#include "compiler/codegen/isel_operands.h"

#include <string>

namespace Ruda {

using namespace IR;
using Isel::registerOf;
using VM::Opcode;
namespace Op = VM::Op;

namespace {

// The operand type that decides the operator: the left one, or the right
// one when the left is Null.
const Typed& operandType(const Expr* left, const Expr* right)
{
    // A null literal on the left has no useful operators of its own, so null == x is decided by
    // the type of x. The left operand must be present; the right one may be missing, and then the
    // left type is used even if it is Null.
    return left->kind == TypeKind::Null && right ? right->type() : left->type();
}

} // namespace

// A type without the operation: reported, never emitted as an index outside the table.
void InstructionSelection::refuseOperator(SourceLocation location, const Typed& type)
{
    error(location, (std::string("Values of type '") + type.text().toStdString() + "' cannot be compared").c_str());
}

void InstructionSelection::selectBinop(uint32_t t, IR::Binop* binop)
{
    // A cast is handled before the operator lookup because its right side names a type and is not
    // a value. The class stays null unless that side names an object type.
    if (binop->op == BinopCode::Cast) {
        const Namespace* type = binop->right ? binop->right->asNamespace() : nullptr;
        const MetaObject* meta =
            type && type->namedType.kind == TypeKind::Object ? type->namedType.metaObject() : nullptr;
        emit<Op::Cast>({.dst = t, .object = registerOf(binop->left), .classWord = metaObjectWord(meta)});
        return;
    }
    // The id covers both the operator and the operand type, so the same operator on two types can
    // give different ids. A negative id means that the type has no such operation.
    const int32_t id = binaryOperatorId(binop->op, operandType(binop->left, binop->right));
    if (id < 0) {
        refuseOperator(binop->loc, operandType(binop->left, binop->right));
        return;
    }
    Const* left = binop->left->asConst();
    Const* right = binop->right->asConst();
    // A typed form is written as its family's untyped struct: the operator id
    // also stays in the word its handler does not read.
    const bool typed = uint32_t(id) < VM::TypedBinopCount;
    // Typed opcodes follow their family's base in the order of the operator ids, so id 5 gives
    // base + 5. Ids from TypedBinopCount upwards have no typed form and use the untyped opcode.
    // Renumbering one side without the other would select the wrong operation.
    auto typedOr = [&](uint32_t base, Opcode untyped) {
        return typed ? static_cast<Opcode>(base + uint32_t(id)) : untyped;
    };
    if (left) {
        // The register holds the right operand, the constant the left one.
        const size_t at = emitAs<Op::BinopConstLeft>(typedOr(VM::TypedBinopConstLeftBase, Opcode::BinopConstLeft),
            {.dst = t, .rhs = registerOf(binop->right), .lhs = constantBits(left), .op = id});
        // Adding the field's offset turns the instruction's start into the position of the
        // constant itself, which is what constantLiteral is given, as in loadConstant.
        constantLiteral(left, at + offsetof(Op::BinopConstLeft, lhs));
        return;
    }
    if (right) {
        // The sides are kept apart by separate opcodes and not swapped, because operators such as
        // subtraction depend on the order: x - 1 is not 1 - x.
        const size_t at = emitAs<Op::BinopConstRight>(typedOr(VM::TypedBinopConstRightBase, Opcode::BinopConstRight),
            {.dst = t, .lhs = registerOf(binop->left), .rhs = constantBits(right), .op = id});
        constantLiteral(right, at + offsetof(Op::BinopConstRight, rhs));
        return;
    }
    emitAs<Op::Binop>(typedOr(VM::TypedBinopBase, Opcode::Binop),
        {.dst = t, .lhs = registerOf(binop->left), .rhs = registerOf(binop->right), .op = id});
}

void InstructionSelection::selectInplace(IR::Move* node)
{
    // The update instructions read their right side from a register, so the source has to be a
    // temp. Unlike a plain move, this path does not load other sources first.
    Temp* source = node->source ? node->source->asTemp() : nullptr;
    if (!source) {
        error(
            node->source ? node->source->location() : SourceLocation{}, "Internal error: Unreachable alu move source");
        return;
    }
    Expr* target = node->target;
    const uint32_t value = source->number;
    if (Temp* t = target ? target->asTemp() : nullptr) {
        // A temp of Null type cannot decide the operator, so the source's type does, much as
        // operandType chooses for binary operations.
        const Typed& type = t->kind == TypeKind::Null ? source->type() : t->type();
        const int32_t id = binaryOperatorId(node->op, type);
        if (id < 0) {
            refuseOperator(source->location(), type);
            return;
        }
        // The same register is both destination and left operand, so the temp is updated in place.
        emit<Op::Binop>({.dst = t->number, .lhs = t->number, .rhs = value, .op = id});
        return;
    }
    if (Member* m = target ? target->asMember() : nullptr) {
        const int32_t id = binaryOperatorId(node->op, m->type());
        const int32_t defaultOp = TypeValues::defaultOperation(m->type());
        // Together with the next test this bounds the kinds from both sides: only those after
        // LibraryProperty and up to MetaProperty get an update instruction.
        if (m->memberKind <= MemberKind::LibraryProperty) {
            error(m->loc, "Internal error: Unreachable inplace member");
            return;
        }
        if (m->memberKind > MemberKind::MetaProperty)
            return;
        // Each form below reads, combines and writes the property in a single instruction, so it
        // needs both the default operation for the value read and the operator id.
        ResolvedName* object = m->base ? m->base->asResolvedNameOfKind(Resolution::ObjectName) : nullptr;
        if (m->staticAccess)
            emit<Op::InplaceKivoStaticOp>(
                {.value = value, .member = propertyReference(m), .defaultOp = defaultOp, .op = id}, m->loc);
        else if (object)
            emit<Op::InplaceKivoObjMemberOp>({.value = value,
                                                 .object = Isel::wordOf(object->target),
                                                 .member = propertyReference(m),
                                                 .defaultOp = defaultOp,
                                                 .op = id},
                m->loc);
        else
            emit<Op::InplaceKivoMemberOp>({.value = value,
                                              .object = registerOf(m->base),
                                              .member = propertyReference(m),
                                              .defaultOp = defaultOp,
                                              .op = id},
                m->loc);
        return;
    }
    if (Subscript* s = target ? target->asSubscript() : nullptr) {
        // The types come from the subscript expression, which is the element, and not from the
        // container: updating an element of an array of T uses the operator of T.
        emit<Op::InplaceSubscriptOp>({.value = value,
                                         .container = registerOf(s->base),
                                         .index = registerOf(s->index),
                                         .defaultOp = TypeValues::defaultOperation(s->type()),
                                         .op = binaryOperatorId(node->op, s->type())},
            s->loc);
        return;
    }
    // s += t on a String variable (the peephole's append): the type's append
    // operator through StoreLocPointer, on the variable's own storage.
    if (Loc* l = target ? target->asLoc() : nullptr) {
        // A negative result means that the type has no append operation.
        const int32_t append = TypeValues::appendOperation(l->type());
        // The copyOp field carries the append operation here, where visitCopy puts a copy
        // operation, so one instruction serves both. If one of the three conditions fails, control
        // falls through to the error below.
        if (node->op == BinopCode::Add && l->hasManagedStorage() && append >= 0) {
            emit<Op::StoreLocPointer>(
                {.depth = slotDepth(l), .offset = l->frameOffset, .value = value, .copyOp = append});
            return;
        }
    }
    error(target ? target->location() : SourceLocation{}, "Internal error: Unreachable alu move target");
}

} // namespace Ruda
