#include "compiler/codegen/block_order.h"
#include "compiler/codegen/bytecode_printer.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace Ruda {

using namespace IR;

namespace {

constexpr size_t PadWidth = 61;

struct Frame {
    BasicBlock* block;
    int step; // -1: the fall-through target is still to be walked
};

void writePadded(std::ostream& out, const std::string& text)
{
    out << text;
    for (size_t i = text.size(); i < PadWidth; ++i)
        out << ' ';
}

std::string listedTypeText(const Typed& type, const CompilerContext* context)
{
    return type.text(context).toUtf8().toStdString();
}

} // namespace

void Codegen::orderBlocks(BasicBlock* entry, BlockList& list)
{
    auto placed = [](const BasicBlock* block) { return block->number != -1; };
    PoolVector<Frame> stack{PoolAllocator<Frame>(list.get_allocator().pool())};
    stack.reserve(16);
    auto enter = [&](BasicBlock* block) {
        if (!block || placed(block))
            return;
        block->number = int32_t(list.size());
        list.push_back(block);
        stack.push_back({block, -1});
    };
    enter(entry);
    while (!stack.empty()) {
        const size_t top = stack.size() - 1;
        BasicBlock* block = stack[top].block;
        if (stack[top].step < 0) {
            stack[top].step = 0;
            Stmt* t = block->terminator();
            if (!t)
                continue;
            if (Jump* j = t->asJump())
                enter(j->target);
            else if (CJump* c = t->asCJump())
                enter(c->ifFalse && placed(c->ifFalse) ? c->ifTrue : c->ifFalse);
            continue;
        }
        if (size_t(stack[top].step) < block->successors.size()) {
            BasicBlock* next = block->successors[size_t(stack[top].step)];
            ++stack[top].step;
            enter(next);
            continue;
        }
        stack.pop_back();
    }
}

void Codegen::orderFunctionBlocks(Function* function)
{
    if (function->blocks.empty())
        return;
    for (BasicBlock* b : function->blocks)
        b->number = -1;
    BlockList list(function->blocks.get_allocator());
    list.reserve(function->blocks.size());
    orderBlocks(function->blocks.front(), list);
    function->blocks = std::move(list);
}

void Codegen::printFunction(std::ostream& out, const CompilerContext* context, const Function* function)
{
    out << "function ";
    if (function->name.isEmpty()) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%p", static_cast<const void*>(function));
        out << buffer;
    } else {
        out << function->name;
    }
    out << '(';
    for (size_t i = 0; i < function->formals.size(); ++i) {
        if (i)
            out << ", ";
        out << listedTypeText(function->formals[i], context) << ' ';
        if (i < function->receiveNames.size() && function->receiveNames[i])
            out << *function->receiveNames[i];
    }
    out << ") -> " << listedTypeText(function->result, context) << "\n{\n";

    const Environment* env = function->environment;
    const bool hasVars = env && !env->locals.empty();
    if (hasVars) {
        out << "    // Vars\n";
        for (const Variable* v : env->locals) {
            std::string text = listedTypeText(v->type, context) + ' ';
            if (v->name && !v->name->isEmpty()) {
                text += v->name->toUtf8().toStdString();
            } else {
                const SourceLocation at = declarationLocation(v);
                text += "anonymous:" + std::to_string(at.startLine) + ':' + std::to_string(at.startColumn);
            }
            out << "    ";
            if (v->storage == 1) {
                writePadded(out, text);
                out << " // %" << v->storageIndex;
            } else if (v->storage == 2) {
                writePadded(out, text);
                out << " // %frame+" << v->storageIndex;
            } else {
                out << text;
            }
            out << '\n';
        }
    }
    if (!function->temps.empty()) {
        if (hasVars)
            out << '\n';
        out << "    // Temps\n";
        for (size_t i = 0; i < function->temps.size(); ++i) {
            const Function::TempRecord& t = function->temps[i];
            out << "    " << (t.isLocation ? "lvalue " : "") << listedTypeText(t.type, context) << " %" << i << '\n';
        }
    }

    // All statements as one sequence; each knows its block and whether it
    // begins it.
    struct Entry {
        const Stmt* stmt;
        const BasicBlock* block;
        bool first;
    };
    std::vector<Entry> sequence;
    for (const BasicBlock* b : function->blocks) {
        for (size_t i = 0; i < b->statements.size(); ++i)
            sequence.push_back({b->statements[i], b, i == 0});
    }
    auto beginsNext = [&](size_t i, const BasicBlock* target) {
        return i + 1 < sequence.size() && sequence[i + 1].first && sequence[i + 1].block == target;
    };
    std::ostringstream text;
    for (size_t i = 0; i < sequence.size(); ++i) {
        const Entry& e = sequence[i];
        if (e.first)
            out << "\nL" << e.block->number << ":\n";
        Stmt* s = const_cast<Stmt*>(e.stmt);
        if (Jump* j = s->asJump(); j && beginsNext(i, j->target))
            continue;
        text.str(std::string());
        s->dump(text, context, true);
        out << "    ";
        const Stmt::Data* d = s->data;
        const bool annotated = d && (!d->uses.empty() || !d->defs.empty() || !d->liveOut.isEmpty());
        if (annotated)
            writePadded(out, text.str());
        else
            out << text.str();
        if (d && !d->uses.empty()) {
            out << " // uses:";
            for (uint32_t u : d->uses)
                out << " %" << u;
        }
        if (d && !d->defs.empty()) {
            out << " // defs:";
            for (uint32_t u : d->defs)
                out << " %" << u;
        }
        if (d && !d->liveOut.isEmpty()) {
            out << " // lives:";
            for (uint32_t u : d->liveOut.members())
                out << " %" << u;
        }
        out << '\n';
        if (CJump* c = s->asCJump(); c && i + 1 < sequence.size() && !beginsNext(i, c->ifFalse))
            out << "    goto L" << (c->ifFalse ? c->ifFalse->number : -1) << ";\n";
    }
    out << "}\n\n";
}

bool Codegen::showCodeEnabled()
{
    return std::getenv("KIVO_SHOW_CODE") != nullptr;
}

uint32_t CodegenHost::listingsOfEnvironment()
{
    return (Codegen::showCodeEnabled() ? ListsCode : 0u) | (showAssemblyEnabled() ? ListsAssembly : 0u);
}

void Codegen::showCode(
    std::ostream& out, const CompilerContext* context, const Function* function, const KString& sourcePath)
{
    if (!showCodeEnabled())
        return;
    out << sourcePath << ':' << function->functionLocation.startLine << ':' << function->functionLocation.startColumn
        << '\n';
    printFunction(out, context, function);
}

} // namespace Ruda
