// Selection of calls, argument passing, expression statements and awaits.

#include "compiler/codegen/bytecode_encoding.h"
#include "compiler/codegen/instruction_selection.h"
#include "compiler/codegen/isel_operands.h"

namespace Ruda {

using namespace IR;
using Isel::registerOf;
using VM::Opcode;
namespace Op = VM::Op;

namespace {

// Gives -1 both for a type that names no record and for a record that has not been given its place
// in the table yet.
int32_t callableIndex(const Typed& type)
{
    if (type.kind != TypeKind::Callable || !type.a)
        return -1;
    return reinterpret_cast<const LibraryRecord*>(type.a)->tableIndex;
}

} // namespace

void InstructionSelection::visitExp(IR::Exp* node)
{
    Expr* e = node->expression;
    // A call used as a statement has no temp waiting for its result, so 0 is passed as the
    // destination.
    if (Call* call = e ? e->asCall() : nullptr)
        return selectCall(0, call);
    if (Builtin* b = e ? e->asBuiltin() : nullptr) {
        // The await gets the whole statement and not just the expression, because the live set it
        // must save hangs on the statement.
        if (b->code == BuiltinCode::Await)
            return selectAwait(node, b);
        if (b->code == BuiltinCode::StackRollback)
            emit<Op::StackRollback>({});
        // Other builtins standing alone emit no instruction and raise no error.
        return;
    }
    error(e ? e->location() : SourceLocation{}, "Internal error: Unreachable expression statement");
}

// Positional arguments must lie in consecutive registers, and first is the register just before
// them. Named arguments stay where they are and are described by a table in the data area.
InstructionSelection::Arguments InstructionSelection::placeArguments(ArgumentList* positional, ArgumentList* named)
{
    Arguments a;
    // A single argument is already a run of one and needs no move: in register 7 it gives first 6
    // and count 1. Register 0 has to take the other branch, since subtracting 1 would wrap around.
    if (positional && !positional->next && registerOf(positional->value) >= 1) {
        a.count = 1;
        a.first = registerOf(positional->value) - 1;
    } else if (positional) {
        // The run is built above the function's temps: with temps() at 10, three arguments move to
        // 11, 12 and 13, and first is 10.
        const uint32_t k = temps();
        a.first = k;
        for (ArgumentList* p = positional; p; p = p->next) {
            emit<Op::Move>({.src = registerOf(p->value), .dst = k + 1 + a.count});
            ++a.count;
        }
        // Keeps the largest count seen, not the sum, because each call builds its run from the
        // same starting register.
        m_outgoing = std::max(m_outgoing, a.count);
    }
    if (named) {
        std::vector<uint32_t> words{0};
        for (ArgumentList* n = named; n; n = n->next) {
            words.push_back(static_cast<uint32_t>(n->formalIndex));
            words.push_back(registerOf(n->value));
        }
        // The first word holds the number of pairs, each a formal index and a register. Formal 2
        // in register 5 and formal 4 in register 9 give 2, 2, 5, 4, 9: five words, so (5 - 1) / 2
        // = 2.
        words[0] = static_cast<uint32_t>((words.size() - 1) / 2);
        a.table = allocateData(words.data(), words.size() * 4);
    }
    return a;
}

void InstructionSelection::selectCall(uint32_t t, Call* call)
{
    Expr* callee = call->callee;
    Member* member = callee ? callee->asMember() : nullptr;
    Temp* function = callee ? callee->asTemp() : nullptr;
    ResolvedName* callable = callee ? callee->asResolvedNameOfKind(Resolution::Callable) : nullptr;
    if (member && (member->memberKind == MemberKind::Unresolved || member->memberKind == MemberKind::LibraryProperty)) {
        error(call->loc, "Internal error: Unreachable call member");
        return;
    }
    if (member && member->memberKind > MemberKind::MetaProperty)
        return;
    // Past this test a callee that is neither a temp nor a callable must be a member, which the
    // branches below rely on when they dereference it.
    if (!member && !function && !callable) {
        error(call->loc, "Internal error: Unreachable call");
        return;
    }
    // Placing arguments emits moves, so it has to come before the call instruction, and it comes
    // after the checks so that a rejected callee leaves no stray moves.
    const Arguments a = placeArguments(call->arguments, call->namedArguments);
    const int32_t defaultOp = TypeValues::defaultOperation(call->type());
    if (function) {
        emit<Op::CallFunction>({.dst = t,
                                   .function = function->number,
                                   .defaultOp = defaultOp,
                                   .argc = a.count,
                                   .args = a.first,
                                   .named = a.table},
            call->loc);
        return;
    }
    if (callable || member->memberKind == MemberKind::LibraryFunction) {
        // A standard-library callable, bare or on a receiver.
        emit<Op::CallCallable>({.dst = t,
                                   .receiver = callable ? 0 : registerOf(member->base),
                                   .member = callableIndex(callable ? callable->type() : member->type()),
                                   .argc = a.count,
                                   .args = a.first,
                                   .named = a.table},
            call->loc);
        return;
    }
    // A named object is known at compile time: its address goes into the instruction and no
    // receiver register is read. Static access takes precedence over this form, and other members
    // read their receiver from a register.
    ResolvedName* object = member->base ? member->base->asResolvedNameOfKind(Resolution::ObjectName) : nullptr;
    if (!member->staticAccess && object) {
        emit<Op::CallKivoObjMember>({.dst = t,
                                        .object = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object->target)),
                                        .member = propertyReference(member),
                                        .defaultOp = defaultOp,
                                        .argc = a.count,
                                        .args = a.first,
                                        .named = a.table},
            call->loc);
        return;
    }
    if (member->staticAccess)
        emit<Op::CallKivoStatic>({.dst = t,
                                     .member = propertyReference(member),
                                     .defaultOp = defaultOp,
                                     .argc = a.count,
                                     .args = a.first,
                                     .named = a.table},
            call->loc);
    else
        emit<Op::CallKivoMember>({.dst = t,
                                     .object = registerOf(member->base),
                                     .member = propertyReference(member),
                                     .defaultOp = defaultOp,
                                     .argc = a.count,
                                     .args = a.first,
                                     .named = a.table},
            call->loc);
}

// Describes the temps that are live at the await, so that they can be saved and restored around
// it, then emits the await followed by its resume point.
void InstructionSelection::selectAwait(IR::Exp* statement, Builtin* await)
{
    std::vector<VM::SavedRegistersLayoutEntry> entries;
    uint32_t saveSize = 0;
    if (statement->data) {
        const TempSet& live = statement->data->liveIn;
        for (uint32_t i : live.members()) {
            // A temp that is a location, or whose index lies beyond the function's temps, keeps
            // the Undefined type; it still gets an entry, with the operations and size of that
            // type.
            Typed type;
            if (i < m_function->temps.size() && m_function->temps[i].isLocation != 1)
                type = m_function->temps[i].type;
            // The entry takes the running total as its offset before its own size is added: sizes
            // 8 and 16 give offsets 0 and 8, and a total of 24 for the header.
            entries.push_back({i, saveSize, TypeValues::initOperation(type), TypeValues::copyOperation(type),
                TypeValues::destroyOperation(type), TypeValues::markOperation(type)});
            saveSize += TypeValues::valueSize(type);
        }
    }
    uint64_t table = 0;
    if (!entries.empty()) {
        std::vector<uint8_t> bytes(
            sizeof(VM::SavedRegistersLayoutHeader) + entries.size() * sizeof(VM::SavedRegistersLayoutEntry));
        const VM::SavedRegistersLayoutHeader header{saveSize, static_cast<uint32_t>(entries.size())};
        std::memcpy(bytes.data(), &header, sizeof header);
        std::memcpy(
            bytes.data() + sizeof header, entries.data(), entries.size() * sizeof(VM::SavedRegistersLayoutEntry));
        // With no live temps the word stays 0 and no table is allocated; otherwise the table's
        // reference carries the extra bit 2.
        table = allocateData(bytes.data(), bytes.size()) | 2;
    }
    const int32_t kind = m_function->functionKind;
    // The type of the awaited operand picks the opcode; both opcodes share one operand layout, so
    // only the opcode differs.
    const bool array = await->first && await->first->kind == TypeKind::Array;
    emitAs<Op::Await>(array ? Opcode::AwaitArray : Opcode::Await,
        {.task = registerOf(await->first),
            .savedLayout = table,
            .flags = uint8_t(kind == BodyKind::AwaitingMemberHandler || kind == BodyKind::AwaitingRootHandler ? 0 : 1)},
        await->loc);
    // The distance back to the function's InitFrame.
    emit<Op::Resume>({.frameDistance = m_code.size() - m_function->codeOffset}, await->loc);
}

} // namespace Ruda
