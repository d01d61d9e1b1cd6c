// Selection of plain moves, copies, loads, stores, unary operations and
// returns.

#include "compiler/codegen/bytecode_encoding.h"
#include "compiler/codegen/instruction_selection.h"
#include "compiler/codegen/isel_operands.h"

#include "vm/object/meta_object.h"

#include <string>

namespace Ruda {

using namespace IR;
using Isel::registerOf;
using Isel::wordOf;
using VM::Opcode;

namespace {

// A member's base when it is a named object (resolved name of kind 2).
ResolvedName* namedObjectBase(Member* member)
{
    return member->base ? member->base->asResolvedNameOfKind(Resolution::ObjectName) : nullptr;
}

int32_t libraryIndex(const void* record)
{
    return record ? static_cast<const LibraryRecord*>(record)->tableIndex : -1;
}

} // namespace

// The 16-byte member reference the interpreter reads: the property's storage
// offset and its handle-operation dispatcher when the member resolves to a
// meta-object property or is a compound's cell, else the member's own
// property word and index.
void InstructionSelection::propertyReference(InstructionRecord& record, uint32_t offset, const Member* member)
{
    const auto* data = static_cast<const MetaObject::PropertyData*>(
        member->slotMember ? member->property : member->resolvedProperty());
    if (data) {
        record.put<uint64_t>(offset, data->offset);
        record.put<uint32_t>(offset + 8, data->handleOps);
        return;
    }
    record.put<uint64_t>(offset, wordOf(member->property));
    record.put<int32_t>(offset + 8, member->propertyIndex);
}

void InstructionSelection::visitMove(IR::Move* node)
{
    if (node->op != 0)
        selectInplace(node);
    else
        selectPlainMove(node);
}

void InstructionSelection::selectPlainMove(IR::Move* node)
{
    Temp* targetTemp = node->target ? node->target->asTemp() : nullptr;
    const uint32_t t = targetTemp ? targetTemp->number : 0;
    Expr* source = node->source;
    if (Temp* s = source ? source->asTemp() : nullptr) {
        if (targetTemp) {
            InstructionRecord r;
            r.put<uint32_t>(8, s->number);
            r.put<uint32_t>(12, t);
            emit(Opcode::Move, r, {}, false);
            return;
        }
        if (Member* m = node->target ? node->target->asMember() : nullptr)
            return storeMember(m, s->number);
        if (Subscript* sub = node->target ? node->target->asSubscript() : nullptr)
            return storeSubscript(sub, s->number);
        InstructionRecord r;
        r.put<uint32_t>(8, s->number);
        emit(Opcode::Move, r, {}, false);
        return store(node->target, 0);
    }
    const size_t errorsBefore = m_errors.size();
    loadInto(t, source);
    if (!targetTemp && m_errors.size() == errorsBefore)
        store(node->target, 0);
}

// Evaluates a move source into register t; false-free: errors are recorded.
void InstructionSelection::loadInto(uint32_t t, Expr* source)
{
    if (!source) {
        error({}, "Internal error: Unreachable move source");
        return;
    }
    if (ResolvedName* name = source->asResolvedName()) {
        InstructionRecord r;
        switch (name->resolution) {
        case 1:
            r.put<uint32_t>(16, t);
            r.put<int32_t>(24, libraryIndex(name->target));
            emit(Opcode::LoadStdlibMember, r, name->loc, true);
            return;
        case 3:
            r.put<uint32_t>(16, t);
            r.put<uint64_t>(24, wordOf(name->target));
            r.put<int32_t>(32, name->index);
            emit(Opcode::TestState, r, name->loc, true);
            return;
        case 2:
            r.put<uint64_t>(8, wordOf(name->target));
            r.put<uint32_t>(16, t);
            emit(Opcode::LoadKivo, r, {}, false);
            return;
        default:
            error(name->loc, "Internal error: Unreachable name type");
            return;
        }
    }
    if (Argument* a = source->asArgument())
        return loadArgument(t, a);
    if (Const* c = source->asConst())
        return loadConstant(t, c);
    if (Loc* l = source->asLoc())
        return loadLocation(t, l);
    if (IR::String* s = source->asString()) {
        InstructionRecord r;
        r.put<uint32_t>(8, t);
        r.put<uint64_t>(16, internText(s->text ? *s->text : KString()));
        emit(Opcode::LoadString, r, {}, false);
        return;
    }
    if (Closure* c = source->asClosure()) {
        InstructionRecord r;
        r.put<uint32_t>(8, t);
        const size_t at = emit(Opcode::LoadClosure, r, {}, false);
        m_closurePatches[c->function].push_back(static_cast<int64_t>(at + 16));
        return;
    }
    if (New* n = source->asNew())
        return selectNew(t, n);
    if (Member* m = source->asMember())
        return loadMember(t, m);
    if (Subscript* s = source->asSubscript())
        return loadSubscript(t, s);
    if (IR::Unop* u = source->asUnop())
        return selectUnop(t, u);
    if (IR::Binop* b = source->asBinop())
        return selectBinop(t, b);
    if (Call* c = source->asCall())
        return selectCall(t, c);
    if (Anchor* a = source->asAnchor()) {
        InstructionRecord r;
        r.put<uint32_t>(16, t);
        r.put<uint64_t>(24, wordOf(a->target));
        r.put<uint8_t>(32, a->code1);
        r.put<uint8_t>(33, a->code2);
        emit(Opcode::LoadAnchor, r, a->loc, true);
        return;
    }
    error(source->location(), "Internal error: Unreachable move source");
}

void InstructionSelection::loadArgument(uint32_t t, Argument* argument)
{
    InstructionRecord r;
    if (argument->optional) {
        r.put<int32_t>(8, TypeValues::defaultOperation(argument->type()));
        r.put<uint32_t>(12, t);
        r.put<uint32_t>(16, argument->index);
        emit(Opcode::LoadOptArgument, r, {}, false);
    } else {
        r.put<uint32_t>(8, t);
        r.put<uint32_t>(12, argument->index);
        emit(Opcode::LoadArgument, r, {}, false);
    }
}

void InstructionSelection::loadConstant(uint32_t t, Const* constant)
{
    InstructionRecord r;
    r.put<uint32_t>(8, t);
    const int32_t kind = constant->kind;
    if (kind == TypeKind::Undefined || kind == TypeKind::Object || kind == TypeKind::Null) {
        emit(Opcode::LoadNull, r, {}, false);
        return;
    }
    Opcode opcode;
    uint32_t at = 12;
    const uint64_t bits = constantBits(constant);
    if (kind == TypeKind::Enum) {
        opcode = Opcode::LoadUInt;
        r.put<uint32_t>(12, static_cast<uint32_t>(bits));
    } else if (kind == TypeKind::Value && constant->a == 1) {
        opcode = Opcode::LoadBool;
        r.put<uint8_t>(12, static_cast<uint8_t>(bits));
    } else if (kind == TypeKind::Value && constant->a == 2) {
        opcode = Opcode::LoadInt;
        r.put<uint32_t>(12, static_cast<uint32_t>(bits));
    } else if (kind == TypeKind::Value && constant->a == 3) {
        opcode = Opcode::LoadUInt;
        r.put<uint32_t>(12, static_cast<uint32_t>(bits));
    } else if (kind == TypeKind::Value && constant->a == 5) {
        opcode = Opcode::LoadNumber;
        at = 16;
        r.put<uint64_t>(16, bits);
    } else if (kind == TypeKind::Value && constant->a == 23) {
        opcode = Opcode::LoadColor;
        at = 16;
        r.put<uint64_t>(16, bits);
    } else {
        error(constant->loc, "Internal error: Unreachable constant type");
        return;
    }
    const size_t offset = emit(opcode, r, {}, false);
    constantLiteral(constant, offset + at);
}

void InstructionSelection::loadLocation(uint32_t t, Loc* location)
{
    InstructionRecord r;
    r.put<uint32_t>(8, t);
    r.put<uint32_t>(12, location->depth);
    r.put<uint64_t>(16, location->frameOffset);
    emit(location->hasManagedStorage() ? Opcode::LoadLocPointer : Opcode::LoadLoc, r, {}, false);
}

// The store step of a move whose target is not a temp: the value is in register value.
void InstructionSelection::store(Expr* target, uint32_t value)
{
    if (Loc* l = target ? target->asLoc() : nullptr) {
        InstructionRecord r;
        r.put<uint32_t>(8, l->depth);
        r.put<uint64_t>(16, l->frameOffset);
        r.put<uint32_t>(24, value);
        emit(Opcode::StoreLoc, r, {}, false);
        return;
    }
    if (Member* m = target ? target->asMember() : nullptr)
        return storeMember(m, value);
    if (Subscript* s = target ? target->asSubscript() : nullptr)
        return storeSubscript(s, value);
}

void InstructionSelection::loadMember(uint32_t t, Member* member)
{
    InstructionRecord r;
    switch (member->memberKind) {
    case 2:
        r.put<uint32_t>(16, t);
        r.put<uint32_t>(20, registerOf(member->base));
        r.put<int32_t>(24, libraryIndex(member->property));
        emit(Opcode::LoadStdlibMember, r, member->loc, true);
        return;
    case 3: {
        r.put<int32_t>(16, TypeValues::defaultOperation(member->type()));
        r.put<uint32_t>(20, t);
        if (member->staticAccess) {
            propertyReference(r, 24, member);
            emit(Opcode::LoadKivoStatic, r, member->loc, true);
        } else if (ResolvedName* name = namedObjectBase(member)) {
            r.put<uint64_t>(24, wordOf(name->target));
            propertyReference(r, 32, member);
            emit(Opcode::LoadKivoObjMember, r, member->loc, true);
        } else {
            r.put<uint32_t>(24, registerOf(member->base));
            propertyReference(r, 32, member);
            emit(Opcode::LoadKivoMember, r, member->loc, true);
        }
        return;
    }
    case 0:
    case 1:
        error(member->loc, "Internal error: Unreachable load member");
        return;
    default:
        return;
    }
}

void InstructionSelection::storeMember(Member* member, uint32_t value)
{
    InstructionRecord r;
    r.put<uint32_t>(16, value);
    switch (member->memberKind) {
    case 2:
        r.put<uint32_t>(20, registerOf(member->base));
        r.put<int32_t>(24, libraryIndex(member->property));
        emit(Opcode::StoreStdlibMember, r, member->loc, true);
        return;
    case 3:
        if (ResolvedName* name = namedObjectBase(member)) {
            r.put<uint64_t>(24, wordOf(name->target));
            propertyReference(r, 32, member);
            emit(Opcode::StoreKivoObjMember, r, member->loc, true);
        } else if (member->staticAccess) {
            propertyReference(r, 24, member);
            emit(Opcode::StoreKivoStatic, r, member->loc, true);
        } else {
            r.put<uint32_t>(20, registerOf(member->base));
            propertyReference(r, 24, member);
            emit(Opcode::StoreKivoMember, r, member->loc, true);
        }
        return;
    case 0:
    case 1:
        error(member->loc, "Internal error: Unreachable store member");
        return;
    default:
        return;
    }
}

void InstructionSelection::loadSubscript(uint32_t t, Subscript* subscript)
{
    InstructionRecord r;
    r.put<uint32_t>(16, t);
    r.put<uint32_t>(20, registerOf(subscript->base));
    r.put<uint32_t>(24, registerOf(subscript->index));
    const Typed& base = subscript->base->type();
    Opcode opcode;
    if (base.kind == TypeKind::Dictionary) {
        opcode = Opcode::LoadSubscriptDict;
        r.put<int32_t>(28, TypeValues::defaultOperation(base.valueType()));
    } else if (base.kind == TypeKind::Array) {
        opcode = Opcode::LoadSubscriptArray;
        r.put<int32_t>(28, TypeValues::defaultOperation(base.elementType()));
    } else if (base.isStringOrUrl()) {
        opcode = Opcode::LoadSubscriptString;
    } else if (base.kind == TypeKind::Object && m_context.modelClass && base.metaObject() &&
        base.metaObject()->inherits(m_context.modelClass)) {
        opcode = Opcode::LoadSubscriptModel;
    } else if (base.kind == TypeKind::Value && base.a == 19) {
        const Typed& index = subscript->index->type();
        opcode =
            index.kind == TypeKind::Value && index.a == 2 ? Opcode::LoadSubscriptJsonArray : Opcode::LoadSubscriptJson;
    } else {
        error(subscript->loc, "Internal error: Unreachable subscript type");
        return;
    }
    emit(opcode, r, subscript->loc, true);
}

void InstructionSelection::storeSubscript(Subscript* subscript, uint32_t value)
{
    InstructionRecord r;
    r.put<uint32_t>(16, registerOf(subscript->base));
    r.put<uint32_t>(20, registerOf(subscript->index));
    r.put<uint32_t>(24, value);
    const Typed& base = subscript->base->type();
    Opcode opcode = Opcode::StoreSubscriptArray;
    if (base.kind == TypeKind::Dictionary) {
        opcode = Opcode::StoreSubscriptDict;
    } else if (base.kind == TypeKind::Value && base.a == 19) {
        const Typed& index = subscript->index->type();
        opcode = index.kind == TypeKind::Value && index.a == 2 ? Opcode::StoreSubscriptJsonArray
                                                               : Opcode::StoreSubscriptJson;
    }
    emit(opcode, r, subscript->loc, true);
}

void InstructionSelection::selectUnop(uint32_t t, IR::Unop* unop)
{
    InstructionRecord r;
    r.put<uint32_t>(8, t);
    r.put<uint32_t>(12, registerOf(unop->operand));
    const Typed& type = unop->operand->type();
    if (type.kind == TypeKind::Enum && (unop->op == 4 || unop->op == 7)) {
        r.put<uint64_t>(16, enumWord(type.enumRecord()));
        emit(unop->op == 4 ? Opcode::EnumToString : Opcode::EnumToDebuggerVariant, r, {}, false);
        return;
    }
    const int32_t id = unaryOperatorId(unop->op, type);
    if (id < 0) {
        // The type has no such operation: reported, never emitted as an index outside the table.
        const char* what = unop->op == 0 ? "' cannot be used as a condition"
            : unop->op == 4              ? "' have no text form"
            : unop->op == 7              ? "' cannot be shown"
                                         : "' cannot be converted";
        error(unop->loc, (std::string("Values of type '") + type.text().toStdString() + what).c_str());
        return;
    }
    r.put<int32_t>(16, id);
    emit(Opcode::Unop, r, {}, false);
}

void InstructionSelection::visitCopy(IR::Copy* node)
{
    uint32_t from = 0;
    Expr* source = node->source;
    if (Temp* t = source ? source->asTemp() : nullptr)
        from = t->number;
    else if (Argument* a = source ? source->asArgument() : nullptr)
        loadArgument(0, a);
    else if (Loc* l = source ? source->asLoc() : nullptr)
        loadLocation(0, l);
    else
        error(source ? source->location() : SourceLocation{}, "Internal error: Unreachable copy source");

    Expr* target = node->destination;
    const Typed& copyType = target && target->kind == TypeKind::Null && source ? source->type()
        : target                                                               ? target->type()
                                                                               : Typed();
    if (Temp* t = target ? target->asTemp() : nullptr) {
        InstructionRecord r;
        r.put<uint32_t>(8, t->number);
        r.put<uint32_t>(12, from);
        r.put<int32_t>(16, TypeValues::copyOperation(copyType));
        emit(Opcode::Unop, r, {}, false);
    } else if (Member* m = target ? target->asMember() : nullptr) {
        storeMember(m, from);
    } else if (Loc* l = target ? target->asLoc() : nullptr) {
        InstructionRecord r;
        r.put<uint32_t>(8, l->depth);
        r.put<uint64_t>(16, l->frameOffset);
        r.put<uint32_t>(24, from);
        if (l->hasManagedStorage()) {
            r.put<int32_t>(28, TypeValues::copyOperation(copyType));
            emit(Opcode::StoreLocPointer, r, {}, false);
        } else {
            emit(Opcode::StoreLoc, r, {}, false);
        }
    } else {
        error(target ? target->location() : SourceLocation{}, "Internal error: Unreachable copy target");
    }
}

void InstructionSelection::visitRet(IR::Ret* node)
{
    const int32_t kind = m_function->functionKind;
    InstructionRecord r;
    if (kind >= 2 && kind <= 11) {
        r.put<uint32_t>(8, registerOf(node->value));
        r.put<int32_t>(12, node->value ? TypeValues::copyOperation(node->value->type()) : VM::WordCopyOperator);
        emit(Opcode::Ret, r, {}, false);
    } else if (kind == 0 || kind == 1) {
        r.put<uint32_t>(16, registerOf(node->value));
        emit(Opcode::RetBinding, r, m_function->functionLocation, true);
    }
}

} // namespace Ruda
