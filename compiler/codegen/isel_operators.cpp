// Selection of binary operations and in-place updates.

#include "compiler/codegen/bytecode_encoding.h"
#include "compiler/codegen/instruction_selection.h"
#include "compiler/codegen/isel_operands.h"

#include <string>

namespace Ruda {

using namespace IR;
using Isel::registerOf;
using VM::Opcode;

namespace {

// The operand type that decides the operator: the left one, or the right
// one when the left is Null.
const Typed& operandType(const Expr* left, const Expr* right)
{
    return left->kind == TypeKind::Null && right ? right->type() : left->type();
}

// The typed opcode of a family for an id 0-43, else the family's untyped form.
Opcode binaryOpcode(int32_t id, uint32_t typedBase, Opcode untyped)
{
    if (id >= 0 && uint32_t(id) < VM::TypedBinopCount)
        return static_cast<Opcode>(typedBase + uint32_t(id));
    return untyped;
}

} // namespace

// A type without the operation: reported, never emitted as an index outside the table.
void InstructionSelection::refuseOperator(SourceLocation location, const Typed& type)
{
    error(location, (std::string("Values of type '") + type.text().toStdString() + "' cannot be compared").c_str());
}

void InstructionSelection::selectBinop(uint32_t t, IR::Binop* binop)
{
    InstructionRecord r;
    r.put<uint32_t>(8, t);
    if (binop->op == BinopCode::Cast) {
        r.put<uint32_t>(12, registerOf(binop->left));
        const Namespace* type = binop->right ? binop->right->asNamespace() : nullptr;
        const MetaObject* meta =
            type && type->namedType.kind == TypeKind::Object ? type->namedType.metaObject() : nullptr;
        r.put<uint64_t>(16, metaObjectWord(meta));
        emit(Opcode::Cast, r, {}, false);
        return;
    }
    const int32_t id = binaryOperatorId(binop->op, operandType(binop->left, binop->right));
    if (id < 0) {
        refuseOperator(binop->loc, operandType(binop->left, binop->right));
        return;
    }
    Const* left = binop->left->asConst();
    Const* right = binop->right->asConst();
    if (left || right) {
        Const* constant = left ? left : right;
        r.put<uint32_t>(12, registerOf(left ? binop->right : binop->left));
        r.put<uint64_t>(16, constantBits(constant));
        r.put<int32_t>(24, id);
        const Opcode opcode = left ? binaryOpcode(id, VM::TypedBinopConstLeftBase, Opcode::BinopConstLeft)
                                   : binaryOpcode(id, VM::TypedBinopConstRightBase, Opcode::BinopConstRight);
        const size_t at = emit(opcode, r, {}, false);
        constantLiteral(constant, at + 16);
        return;
    }
    r.put<uint32_t>(12, registerOf(binop->left));
    r.put<uint32_t>(16, registerOf(binop->right));
    r.put<int32_t>(20, id);
    emit(binaryOpcode(id, VM::TypedBinopBase, Opcode::Binop), r, {}, false);
}

void InstructionSelection::selectInplace(IR::Move* node)
{
    Temp* source = node->source ? node->source->asTemp() : nullptr;
    if (!source) {
        error(
            node->source ? node->source->location() : SourceLocation{}, "Internal error: Unreachable alu move source");
        return;
    }
    Expr* target = node->target;
    InstructionRecord r;
    if (Temp* t = target ? target->asTemp() : nullptr) {
        r.put<uint32_t>(8, t->number);
        r.put<uint32_t>(12, t->number);
        r.put<uint32_t>(16, source->number);
        const Typed& type = t->kind == TypeKind::Null ? source->type() : t->type();
        const int32_t id = binaryOperatorId(node->op, type);
        if (id < 0) {
            refuseOperator(source->location(), type);
            return;
        }
        r.put<int32_t>(20, id);
        emit(Opcode::Binop, r, {}, false);
        return;
    }
    r.put<uint32_t>(16, source->number);
    if (Member* m = target ? target->asMember() : nullptr) {
        const int32_t id = binaryOperatorId(node->op, m->type());
        const int32_t defaultOp = TypeValues::defaultOperation(m->type());
        if (m->memberKind <= MemberKind::LibraryProperty) {
            error(m->loc, "Internal error: Unreachable inplace member");
            return;
        }
        if (m->memberKind > MemberKind::MetaProperty)
            return;
        ResolvedName* object = m->base ? m->base->asResolvedNameOfKind(Resolution::ObjectName) : nullptr;
        if (m->staticAccess) {
            propertyReference(r, 24, m);
            r.put<int32_t>(40, defaultOp);
            r.put<int32_t>(44, id);
            emit(Opcode::InplaceKivoStaticOp, r, m->loc, true);
        } else if (object) {
            r.put<uint64_t>(24, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object->target)));
            propertyReference(r, 32, m);
            r.put<int32_t>(48, defaultOp);
            r.put<int32_t>(52, id);
            emit(Opcode::InplaceKivoObjMemberOp, r, m->loc, true);
        } else {
            r.put<uint32_t>(20, registerOf(m->base));
            propertyReference(r, 24, m);
            r.put<int32_t>(40, defaultOp);
            r.put<int32_t>(44, id);
            emit(Opcode::InplaceKivoMemberOp, r, m->loc, true);
        }
        return;
    }
    if (Subscript* s = target ? target->asSubscript() : nullptr) {
        r.put<uint32_t>(20, registerOf(s->base));
        r.put<uint32_t>(24, registerOf(s->index));
        r.put<int32_t>(28, TypeValues::defaultOperation(s->type()));
        r.put<int32_t>(32, binaryOperatorId(node->op, s->type()));
        emit(Opcode::InplaceSubscriptOp, r, s->loc, true);
        return;
    }
    error(target ? target->location() : SourceLocation{}, "Internal error: Unreachable alu move target");
}

} // namespace Ruda
