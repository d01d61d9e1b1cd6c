// Selection of plain moves, copies, loads, stores, unary operations and
// returns.

#include "compiler/codegen/bytecode_encoding.h"
#include "compiler/codegen/instruction_selection.h"
#include "compiler/codegen/isel_operands.h"

#include "vm/object/meta_object.h"
#include "vm/stdlib/stdlib_tables.h"

#include <bit>
#include <string>

namespace Ruda {

using namespace IR;
using Isel::registerOf;
using Isel::wordOf;
using VM::Opcode;
namespace Op = VM::Op;

namespace {

// A member's base when it is a named object (resolved name of kind 2).
ResolvedName* namedObjectBase(Member* member)
{
    // A member without a base gives null, which sends the callers on to their other addressing
    // forms.
    return member->base ? member->base->asResolvedNameOfKind(Resolution::ObjectName) : nullptr;
}

int32_t libraryIndex(const void* record)
{
    // -1 marks the absence of a record, and receiverValueType tests for it before it indexes the
    // table.
    return record ? static_cast<const LibraryRecord*>(record)->tableIndex : -1;
}

// A property whose type is its receiver's (a task's value): the default
// operation of that type, which the instruction names; 0 for others.
int32_t receiverValueType(const Member* member)
{
    // A missing record (-1) or an index past the end has no table entry whose flag could be read.
    // Both give 0, the same answer as an entry without the flag.
    const int32_t index = libraryIndex(member->property);
    const VM::StdlibTable<VM::NativeProperty>& table = VM::propertyTable();
    if (index < 0 || static_cast<uint32_t>(index) >= table.size() ||
        !(table[index].flags & VM::NativeProperty::ReceiverResultType))
        return 0;
    return TypeValues::defaultOperation(member->type());
}

} // namespace

// The 16-byte member reference the interpreter reads: the property's storage
// offset and its handle-operation dispatcher when the member resolves to a
// meta-object property or is a compound's cell, else the member's own
// property word and index.
VM::PropertyOperand InstructionSelection::propertyReference(const Member* member)
{
    // When slotMember is set, property already points to the property data and is used directly.
    // Otherwise the member is asked to resolve it, which may give null.
    const auto* data = static_cast<const MetaObject::PropertyData*>(
        member->slotMember ? member->property : member->resolvedProperty());
    if (data)
        return {.word = data->offset, .dispatcher = data->handleOps};
    // Without property data the same two fields carry other contents: the address of the property
    // in word, and the property index where the dispatcher would be.
    return {.word = wordOf(member->property), .dispatcher = static_cast<uint32_t>(member->propertyIndex)};
}

void InstructionSelection::visitMove(IR::Move* node)
{
    // A move with an operator is an update such as x += y, which has to read its target as well as
    // write it. Operator 0 marks a plain assignment.
    if (node->op != 0)
        selectInplace(node);
    else
        selectPlainMove(node);
}

void InstructionSelection::selectPlainMove(IR::Move* node)
{
    Temp* targetTemp = node->target ? node->target->asTemp() : nullptr;
    // A target that is not a temp gets t = 0, so its value is first built in the scratch register
    // and then stored from there.
    const uint32_t t = targetTemp ? targetTemp->number : 0;
    Expr* source = node->source;
    // A value that already sits in a temp needs no load. Members and subscripts are stored
    // straight from its register, which saves a copy through register 0.
    if (Temp* s = source ? source->asTemp() : nullptr) {
        if (targetTemp) {
            emit<Op::Move>({.src = s->number, .dst = t});
            return;
        }
        if (Member* m = node->target ? node->target->asMember() : nullptr)
            return storeMember(m, s->number);
        if (Subscript* sub = node->target ? node->target->asSubscript() : nullptr)
            return storeSubscript(sub, s->number);
        // For the remaining targets the value is copied into register 0, the destination when none
        // is given, because that is the register passed to store.
        emit<Op::Move>({.src = s->number});
        return store(node->target, 0);
    }
    // loadInto returns nothing, so a growing error count is the only sign that it failed. In that
    // case the store is left out, as register 0 may not hold the value. A temp target needs no
    // store, since the load wrote t itself.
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
    // The kinds are exclusive; the most frequent sources are asked first.
    if (IR::Binop* b = source->asBinop())
        return selectBinop(t, b);
    if (Argument* a = source->asArgument())
        return loadArgument(t, a);
    if (Const* c = source->asConst())
        return loadConstant(t, c);
    if (ResolvedName* name = source->asResolvedName()) {
        switch (name->resolution) {
        case 1:
            // A bare library name has no receiver, so only the destination and the table index are
            // set and the other fields keep their defaults.
            emit<Op::LoadStdlibMember>({.dst = t, .property = libraryIndex(name->target)}, name->loc);
            return;
        case 3:
            // The name's target is the state machine and its index is the state to test for, so
            // the result is a yes or no and not the state itself.
            emit<Op::TestState>(
                {.dst = t, .machine = wordOf(name->target), .state = static_cast<uint32_t>(name->index)}, name->loc);
            return;
        case 2:
            emit<Op::LoadKivo>({.object = wordOf(name->target), .dst = t});
            return;
        default:
            error(name->loc, "Internal error: Unreachable name type");
            return;
        }
    }
    if (Loc* l = source->asLoc())
        return loadLocation(t, l);
    if (IR::String* s = source->asString()) {
        emit<Op::LoadString>({.dst = t, .text = internText(s->text ? *s->text : KString())});
        return;
    }
    if (Closure* c = source->asClosure()) {
        // The function field is left at its default here. Its byte position is noted under the
        // function, so that the field can be filled in once the function's place is known.
        const size_t at = emit<Op::LoadClosure>({.dst = t});
        std::vector<int64_t>& patches = m_closurePatches[c->function];
        // An empty list means that this is the first reference to the function, so the test has to
        // come before the push below. Two closures over one function give one entry in
        // m_closureOrder and two positions in its list.
        if (patches.empty())
            m_closureOrder.push_back(c->function);
        patches.push_back(static_cast<int64_t>(at + offsetof(Op::LoadClosure, function)));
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
    if (Call* c = source->asCall())
        return selectCall(t, c);
    if (Anchor* a = source->asAnchor()) {
        emit<Op::LoadAnchor>({.dst = t, .anchor = wordOf(a->target), .axis = a->code1, .valueKind = a->code2}, a->loc);
        return;
    }
    error(source->location(), "Internal error: Unreachable move source");
}

void InstructionSelection::loadArgument(uint32_t t, Argument* argument)
{
    const uint32_t index = static_cast<uint32_t>(argument->index);
    // Both forms identify the argument by the same number. The optional one also carries the
    // default operation of the argument's type.
    if (argument->optional)
        emit<Op::LoadOptArgument>(
            {.defaultOp = TypeValues::defaultOperation(argument->type()), .dst = t, .name = index});
    else
        emit<Op::LoadArgument>({.dst = t, .index = index});
}

void InstructionSelection::loadConstant(uint32_t t, Const* constant)
{
    const int32_t kind = constant->kind;
    // These three kinds share one null load, whatever their declared type. They leave before
    // constantBits and constantLiteral, as there is no literal field in the instruction to report.
    if (kind == TypeKind::Undefined || kind == TypeKind::Object || kind == TypeKind::Null) {
        emit<Op::LoadNull>({.dst = t});
        return;
    }
    const uint64_t bits = constantBits(constant);
    size_t at = 0;
    // Enum values have no load of their own and travel as unsigned 32-bit integers. Each branch
    // adds the offset of its own value field, because the layouts differ from one instruction to
    // the next.
    if (kind == TypeKind::Enum || constant->is(ValueType::UInt)) {
        at = emit<Op::LoadUInt>({.dst = t, .value = static_cast<uint32_t>(bits)}) + offsetof(Op::LoadUInt, value);
    } else if (constant->is(ValueType::Bool)) {
        at = emit<Op::LoadBool>({.dst = t, .value = static_cast<uint8_t>(bits)}) + offsetof(Op::LoadBool, value);
    } else if (constant->is(ValueType::Int)) {
        // The bits are cut to 32 before they are read as signed, so low bits of 0xFFFFFFFF load as
        // -1.
        at = emit<Op::LoadInt>({.dst = t, .value = static_cast<int32_t>(static_cast<uint32_t>(bits))}) +
            offsetof(Op::LoadInt, value);
    } else if (constant->is(ValueType::Double)) {
        // The bit pattern is taken over as it stands and not converted as a number:
        // 0x3FF0000000000000 loads as 1.0.
        at = emit<Op::LoadNumber>({.dst = t, .value = std::bit_cast<double>(bits)}) + offsetof(Op::LoadNumber, value);
    } else if (constant->is(ValueType::Color)) {
        at = emit<Op::LoadColor>({.dst = t, .value = bits}) + offsetof(Op::LoadColor, value);
    } else {
        // This path must return before constantLiteral, since at is still 0 and would point to the
        // start of the code instead of a literal.
        error(constant->loc, "Internal error: Unreachable constant type");
        return;
    }
    // By now at is the position of the value itself and not of the instruction's start.
    constantLiteral(constant, at);
}

void InstructionSelection::loadLocation(uint32_t t, Loc* location)
{
    // The two opcodes share one layout, and the kind of storage decides between them. A variable
    // is addressed by its slot depth and its offset in the frame.
    emitAs<Op::LoadLoc>(location->hasManagedStorage() ? Opcode::LoadLocPointer : Opcode::LoadLoc,
        {.dst = t, .depth = slotDepth(location), .offset = location->frameOffset});
}

// The store step of a move whose target is not a temp: the value is in register value.
void InstructionSelection::store(Expr* target, uint32_t value)
{
    // The value parameter is a register number and not the value. Both calls in selectPlainMove
    // pass 0, having just filled the scratch register.
    if (Loc* l = target ? target->asLoc() : nullptr) {
        emit<Op::StoreLoc>({.depth = slotDepth(l), .offset = l->frameOffset, .value = value});
        return;
    }
    if (Member* m = target ? target->asMember() : nullptr)
        return storeMember(m, value);
    if (Subscript* s = target ? target->asSubscript() : nullptr)
        return storeSubscript(s, value);
}

void InstructionSelection::loadMember(uint32_t t, Member* member)
{
    switch (member->memberKind) {
    case 2:
        // A library property is addressed by its table index, with the receiver taken from the
        // base's register. A member without a base gives register 0.
        emit<Op::LoadStdlibMember>({.dst = t,
                                       .receiver = registerOf(member->base),
                                       .property = libraryIndex(member->property),
                                       .defaultOp = receiverValueType(member)},
            member->loc);
        return;
    case 3: {
        // The static, named-object and register forms below all carry the default operation of the
        // member's type, so it is worked out once.
        const int32_t defaultOp = TypeValues::defaultOperation(member->type());
        // The forms differ in where the object comes from. A static property needs none, a named
        // object is written into the instruction as a pointer, and in the last case the object is
        // read from the base's register.
        if (member->staticAccess)
            emit<Op::LoadKivoStatic>(
                {.defaultOp = defaultOp, .dst = t, .member = propertyReference(member)}, member->loc);
        else if (ResolvedName* name = namedObjectBase(member))
            emit<Op::LoadKivoObjMember>(
                {.defaultOp = defaultOp, .dst = t, .object = wordOf(name->target), .member = propertyReference(member)},
                member->loc);
        else
            emit<Op::LoadKivoMember>({.defaultOp = defaultOp,
                                         .dst = t,
                                         .object = registerOf(member->base),
                                         .member = propertyReference(member)},
                member->loc);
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
    switch (member->memberKind) {
    case 2:
        // This mirrors the library load: the same receiver and index, with the receiver-dependent
        // type now describing the value that is written.
        emit<Op::StoreStdlibMember>({.value = value,
                                        .receiver = registerOf(member->base),
                                        .property = libraryIndex(member->property),
                                        .valueOp = receiverValueType(member)},
            member->loc);
        return;
    case 3:
        // A named object's pointer goes into the instruction itself, so no separate load of the
        // object is needed before the store.
        if (ResolvedName* name = namedObjectBase(member))
            emit<Op::StoreKivoObjMember>(
                {.value = value, .object = wordOf(name->target), .member = propertyReference(member)}, member->loc);
        else if (member->staticAccess)
            emit<Op::StoreKivoStatic>({.value = value, .member = propertyReference(member)}, member->loc);
        else
            emit<Op::StoreKivoMember>(
                {.value = value, .object = registerOf(member->base), .member = propertyReference(member)}, member->loc);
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
    const uint32_t container = registerOf(subscript->base);
    const uint32_t index = registerOf(subscript->index);
    // The static type of the container picks the instruction, so the base expression must be
    // present even when its register would be enough to find the container.
    const Typed& base = subscript->base->type();
    // Arrays and dictionaries start the result at the element type's default.
    if (base.kind == TypeKind::Dictionary) {
        // A dictionary needs two operations, one for its value type and one for its key type,
        // whereas an array is indexed by position and needs only that of its element.
        emit<Op::LoadSubscriptDict>({.dst = t,
                                        .container = container,
                                        .key = index,
                                        .defaultOp = TypeValues::defaultOperation(base.valueType()),
                                        .keyOp = TypeValues::defaultOperation(base.keyType())},
            subscript->loc);
        return;
    }
    if (base.kind == TypeKind::Array) {
        emit<Op::LoadSubscriptArray>({.dst = t,
                                         .container = container,
                                         .index = index,
                                         .defaultOp = TypeValues::defaultOperation(base.elementType())},
            subscript->loc);
        return;
    }
    // The containers from here on differ only in opcode. An object qualifies only if its class is
    // known and inherits the context's model class; other objects end in the error below.
    Opcode opcode;
    if (base.isStringOrUrl()) {
        opcode = Opcode::LoadSubscriptString;
    } else if (base.kind == TypeKind::Object && m_context.modelClass && base.metaObject() &&
        base.metaObject()->inherits(m_context.modelClass)) {
        opcode = Opcode::LoadSubscriptModel;
    } else if (base.is(ValueType::Json)) {
        const Typed& indexType = subscript->index->type();
        // The static type of the index decides how JSON is read: an Int selects the array form,
        // and another type, such as a string, selects the form that looks up a key.
        opcode = indexType.is(ValueType::Int) ? Opcode::LoadSubscriptJsonArray : Opcode::LoadSubscriptJson;
    } else {
        error(subscript->loc, "Internal error: Unreachable subscript type");
        return;
    }
    // The string, model and JSON opcodes all use the layout of LoadSubscriptString, so one emit
    // serves them with the opcode passed separately. A new opcode may join them only if its fields
    // match.
    emitAs<Op::LoadSubscriptString>(opcode, {.dst = t, .container = container, .index = index}, subscript->loc);
}

void InstructionSelection::storeSubscript(Subscript* subscript, uint32_t value)
{
    const Typed& base = subscript->base->type();
    Opcode opcode = Opcode::StoreSubscriptArray;
    if (base.kind == TypeKind::Dictionary) {
        opcode = Opcode::StoreSubscriptDict;
    } else if (base.is(ValueType::Json)) {
        // As with loads, an Int index selects the array form of the JSON store and other index
        // types select the key form.
        const Typed& index = subscript->index->type();
        opcode = index.is(ValueType::Int) ? Opcode::StoreSubscriptJsonArray : Opcode::StoreSubscriptJson;
    }
    const uint32_t container = registerOf(subscript->base);
    const uint32_t index = registerOf(subscript->index);
    // Array and dictionary stores name the element (and key) types they
    // write by their default operations: the container is checked to hold them.
    if (base.kind == TypeKind::Dictionary) {
        emit<Op::StoreSubscriptDict>({.container = container,
                                         .key = index,
                                         .value = value,
                                         .valueOp = TypeValues::defaultOperation(base.valueType()),
                                         .keyOp = TypeValues::defaultOperation(base.keyType())},
            subscript->loc);
        return;
    }
    // The array layout has a valueOp field that the JSON layout lacks, so array stores must leave
    // here and not reach the shared emit below.
    if (opcode == Opcode::StoreSubscriptArray) {
        emit<Op::StoreSubscriptArray>({.container = container,
                                          .index = index,
                                          .value = value,
                                          .valueOp = TypeValues::defaultOperation(base.elementType())},
            subscript->loc);
        return;
    }
    // Dictionary and array stores have returned, which leaves the two JSON opcodes. They share one
    // layout, so for the array form the integer index travels in the key field.
    emitAs<Op::StoreSubscriptJson>(opcode, {.container = container, .key = index, .value = value}, subscript->loc);
}

void InstructionSelection::selectUnop(uint32_t t, IR::Unop* unop)
{
    const uint32_t src = registerOf(unop->operand);
    const Typed& type = unop->operand->type();
    // Turning an enum value into text needs its enumeration, and the general Unop carries only
    // registers and an operation id. These two conversions are therefore taken out before the
    // table lookup.
    if (type.kind == TypeKind::Enum && (unop->op == UnaryOp::ToString || unop->op == UnaryOp::ToDebuggerVariant)) {
        emitAs<Op::EnumToString>(unop->op == UnaryOp::ToString ? Opcode::EnumToString : Opcode::EnumToDebuggerVariant,
            {.dst = t, .src = src, .enumeration = enumWord(type.enumRecord())});
        return;
    }
    const int32_t id = unaryOperatorId(unop->op, type);
    if (id < 0) {
        // The type has no such operation: reported, never emitted as an index outside the table.
        const char* what = unop->op == UnaryOp::ToBool ? "' cannot be used as a condition"
            : unop->op == UnaryOp::ToString            ? "' have no text form"
            : unop->op == UnaryOp::ToDebuggerVariant   ? "' cannot be shown"
                                                       : "' cannot be converted";
        // Each ending starts with the quote that closes the type name, giving for example: Values
        // of type 'T' have no text form. The joined string is a temporary that lives until the
        // call returns, so error must not keep the pointer.
        error(unop->loc, (std::string("Values of type '") + type.text().toStdString() + what).c_str());
        return;
    }
    emit<Op::Unop>({.dst = t, .src = src, .op = id});
}

void InstructionSelection::visitCopy(IR::Copy* node)
{
    // A temp is read from its own register. Arguments and variables are first loaded into register
    // 0, which is why from starts at 0 and is changed only for a temp.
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
    // A target of Null type says nothing about what is being copied, so the source's type is used
    // instead. A Null-typed temp that receives a string, for example, is copied with the string's
    // operation.
    const Typed& copyType = target && target->kind == TypeKind::Null && source ? source->type()
        : target                                                               ? target->type()
                                                                               : Typed();
    if (Temp* t = target ? target->asTemp() : nullptr) {
        // Copying into a temp is emitted as a unary operation, with the type's copy operation as
        // its id, where a plain move would use Move.
        emit<Op::Unop>({.dst = t->number, .src = from, .op = TypeValues::copyOperation(copyType)});
    } else if (Member* m = target ? target->asMember() : nullptr) {
        // The member store takes no copy operation, so copyType plays no part on this path.
        storeMember(m, from);
    } else if (Loc* l = target ? target->asLoc() : nullptr) {
        const uint32_t depth = slotDepth(l);
        // Managed storage is written through the type's copy operation, while other variables take
        // the register's content as it is.
        if (l->hasManagedStorage())
            emit<Op::StoreLocPointer>({.depth = depth,
                .offset = l->frameOffset,
                .value = from,
                .copyOp = TypeValues::copyOperation(copyType)});
        else
            emit<Op::StoreLoc>({.depth = depth, .offset = l->frameOffset, .value = from});
    } else {
        error(target ? target->location() : SourceLocation{}, "Internal error: Unreachable copy target");
    }
}

void InstructionSelection::visitRet(IR::Ret* node)
{
    // The kind of the function decides how its value is handed back, not the type of the value.
    const int32_t kind = m_function->functionKind;
    // The range test depends on the order of the BodyKind values: a kind added between these two
    // bounds would also return through Ret. A return without a value names register 0 and the
    // plain word copy. Bindings and conditions use RetBinding, which takes no copy operation and
    // reports the function's location instead of a return statement's.
    if (kind >= BodyKind::EventCondition && kind <= BodyKind::Initialiser)
        emit<Op::Ret>({.value = registerOf(node->value),
            .copyOp = node->value ? TypeValues::copyOperation(node->value->type()) : VM::WordCopyOperator});
    else if (kind == BodyKind::Binding || kind == BodyKind::Condition)
        emit<Op::RetBinding>({.value = registerOf(node->value)}, m_function->functionLocation);
}

} // namespace Ruda
