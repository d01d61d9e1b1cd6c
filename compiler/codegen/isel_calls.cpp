// Selection of calls, argument passing, expression statements and awaits.

#include "compiler/codegen/bytecode_encoding.h"
#include "compiler/codegen/instruction_selection.h"
#include "compiler/codegen/isel_operands.h"

namespace Ruda {

using namespace IR;
using Isel::registerOf;
using VM::Opcode;

namespace {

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
    if (Call* call = e ? e->asCall() : nullptr)
        return selectCall(0, call);
    if (Builtin* b = e ? e->asBuiltin() : nullptr) {
        if (b->code == BuiltinCode::Await)
            return selectAwait(node, b);
        if (b->code == BuiltinCode::StackRollback) {
            InstructionRecord r;
            emit(Opcode::StackRollback, r, {}, false);
        }
        return;
    }
    error(e ? e->location() : SourceLocation{}, "Internal error: Unreachable expression statement");
}

InstructionSelection::Arguments InstructionSelection::placeArguments(ArgumentList* positional, ArgumentList* named)
{
    Arguments a;
    if (positional && !positional->next && registerOf(positional->value) >= 1) {
        a.count = 1;
        a.first = registerOf(positional->value) - 1;
    } else if (positional) {
        const uint32_t k = temps();
        a.first = k;
        for (ArgumentList* p = positional; p; p = p->next) {
            InstructionRecord r;
            r.put<uint32_t>(8, registerOf(p->value));
            r.put<uint32_t>(12, k + 1 + a.count);
            emit(Opcode::Move, r, {}, false);
            ++a.count;
        }
        m_outgoing = std::max(m_outgoing, a.count);
    }
    if (named) {
        std::vector<uint32_t> words{0};
        for (ArgumentList* n = named; n; n = n->next) {
            words.push_back(static_cast<uint32_t>(n->formalIndex));
            words.push_back(registerOf(n->value));
        }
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
    if (!member && !function && !callable) {
        error(call->loc, "Internal error: Unreachable call");
        return;
    }
    const Arguments a = placeArguments(call->arguments, call->namedArguments);
    InstructionRecord r;
    r.put<uint32_t>(16, t);
    const int32_t defaultOp = TypeValues::defaultOperation(call->type());
    if (function || callable || member->memberKind == MemberKind::LibraryFunction) {
        if (function) {
            r.put<uint32_t>(20, function->number);
            r.put<int32_t>(24, defaultOp);
        } else if (callable) {
            r.put<int32_t>(24, callableIndex(callable->type()));
        } else {
            r.put<uint32_t>(20, registerOf(member->base));
            r.put<int32_t>(24, callableIndex(member->type()));
        }
        r.put<uint32_t>(28, a.count);
        r.put<uint32_t>(32, a.first);
        r.put<uint64_t>(40, a.table);
        emit(function ? Opcode::CallFunction : Opcode::CallCallable, r, call->loc, true);
        return;
    }
    ResolvedName* object = member->base ? member->base->asResolvedNameOfKind(Resolution::ObjectName) : nullptr;
    if (!member->staticAccess && object) {
        r.put<uint64_t>(24, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object->target)));
        propertyReference(r, 32, member);
        r.put<int32_t>(48, defaultOp);
        r.put<uint32_t>(52, a.count);
        r.put<uint32_t>(56, a.first);
        r.put<uint64_t>(64, a.table);
        emit(Opcode::CallKivoObjMember, r, call->loc, true);
        return;
    }
    if (!member->staticAccess)
        r.put<uint32_t>(20, registerOf(member->base));
    propertyReference(r, 24, member);
    r.put<int32_t>(40, defaultOp);
    r.put<uint32_t>(44, a.count);
    r.put<uint32_t>(48, a.first);
    r.put<uint64_t>(56, a.table);
    emit(member->staticAccess ? Opcode::CallKivoStatic : Opcode::CallKivoMember, r, call->loc, true);
}

void InstructionSelection::selectAwait(IR::Exp* statement, Builtin* await)
{
    std::vector<VM::SavedRegistersLayoutEntry> entries;
    uint32_t saveSize = 0;
    if (statement->data) {
        const TempSet& live = statement->data->liveIn;
        for (uint32_t i : live.members()) {
            Typed type;
            if (i < m_function->temps.size() && m_function->temps[i].isLocation != 1)
                type = m_function->temps[i].type;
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
        table = allocateData(bytes.data(), bytes.size()) | 2;
    }
    InstructionRecord r;
    r.put<uint32_t>(16, registerOf(await->first));
    r.put<uint64_t>(24, table);
    const int32_t kind = m_function->functionKind;
    r.put<uint8_t>(32, kind == 9 || kind == 10 ? 0 : 1);
    const bool array = await->first && await->first->kind == TypeKind::Array;
    emit(array ? Opcode::AwaitArray : Opcode::Await, r, await->loc, true);
    InstructionRecord resume;
    resume.put<uint64_t>(16, m_code.size() - m_function->codeOffset);
    emit(Opcode::Resume, resume, await->loc, true);
}

} // namespace Ruda
