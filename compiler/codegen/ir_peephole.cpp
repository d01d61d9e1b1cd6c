#include "compiler/codegen/ir_peephole.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <vector>

namespace Ruda::IR {

namespace {

// Calls onTemp for every temp an expression reads.
class TempWalker : public ExprVisitor {
public:
    virtual void onTemp(Temp* node) = 0;

    void walk(Expr* e)
    {
        if (e)
            e->accept(this);
    }
    void walk(ArgumentList* list)
    {
        for (ArgumentList* a = list; a; a = a->next)
            walk(a->value);
    }

    void visitConst(Const*) override { }
    void visitString(String*) override { }
    void visitBuiltin(Builtin* node) override
    {
        walk(node->first);
        walk(node->second);
    }
    void visitResolvedName(ResolvedName*) override { }
    void visitNamespace(Namespace*) override { }
    void visitTemp(Temp* node) override { onTemp(node); }
    void visitArgument(Argument*) override { }
    void visitLoc(Loc*) override { }
    void visitClosure(Closure*) override { }
    void visitUnop(Unop* node) override { walk(node->operand); }
    void visitBinop(Binop* node) override
    {
        walk(node->left);
        walk(node->right);
    }
    void visitCall(Call* node) override
    {
        walk(node->callee);
        walk(node->arguments);
        walk(node->namedArguments);
    }
    void visitNew(New* node) override
    {
        walk(node->target);
        walk(node->arguments);
    }
    void visitSubscript(Subscript* node) override
    {
        walk(node->base);
        walk(node->index);
    }
    void visitMember(Member* node) override { walk(node->base); }
    void visitAnchor(Anchor*) override { }
};

// Walks the temps every statement reads; a Move's temp target is a write and
// is reported to onDef instead.
template <class Walker>
void walkStatement(Walker& walker, Stmt* s)
{
    if (Move* m = s->asMove()) {
        Temp* t = m->target ? m->target->asTemp() : nullptr;
        if (t) {
            walker.onDef(t);
            if (m->op != 0)
                walker.onTemp(t);
        } else {
            walker.walk(m->target);
        }
        walker.walk(m->source);
    } else if (Copy* c = s->asCopy()) {
        walker.walk(c->destination);
        walker.walk(c->source);
    } else if (Exp* e = s->asExp()) {
        walker.walk(e->expression);
    } else if (CJump* j = s->asCJump()) {
        walker.walk(j->condition);
    } else if (Ret* r = s->asRet()) {
        walker.walk(r->value);
    }
}

// Per temp number: how often it is written and read, and whether it must be
// left alone (a variable's storage, read by name elsewhere, or a location).
// Variables' temps are named by assignable temp nodes.
class TempCounts : public TempWalker {
public:
    // The counts live in the function's pool, as its temps do.
    explicit TempCounts(Function* f)
        : defs(f->temps.size() + 1, 0, PoolAllocator<uint32_t>(f->temps.get_allocator().pool())),
          uses(f->temps.size() + 1, 0, PoolAllocator<uint32_t>(f->temps.get_allocator().pool())),
          flags(f->temps.size() + 1, 0, PoolAllocator<uint8_t>(f->temps.get_allocator().pool()))
    {
        flags[0] = Pinned; // the scratch and result register
        for (size_t i = 0; i < f->temps.size(); ++i) {
            if (f->temps[i].isLocation)
                flags[i + 1] = Location;
        }
        for (BasicBlock* block : f->blocks) {
            for (Stmt* s : block->statements)
                walkStatement(*this, s);
        }
    }

    bool isFresh(uint32_t number) const
    {
        return number < defs.size() && !flags[number] && defs[number] == 1 && uses[number] == 1;
    }
    bool isSingleDef(uint32_t number) const { return number < defs.size() && !flags[number] && defs[number] == 1; }
    // A location temp (it holds an address; its temp nodes are assignable,
    // as the slot is) written once.
    bool isSingleDefLocation(uint32_t number) const
    {
        return number < defs.size() && (flags[number] & (Pinned | Location)) == Location && defs[number] == 1;
    }

    void onDef(Temp* t)
    {
        if (grow(t->number))
            ++defs[t->number];
        noteFlags(t);
    }
    void onTemp(Temp* t) override
    {
        if (grow(t->number))
            ++uses[t->number];
        noteFlags(t);
    }
    void visitNew(New* node) override
    {
        TempWalker::visitNew(node);
        // A component's used variables are read through their temps by name.
        if (node->component) {
            for (const Variable* v : node->component->usedVariables) {
                if (v->storage == 1 && v->storageIndex >= 0 && grow(uint32_t(v->storageIndex) + 1))
                    flags[uint32_t(v->storageIndex) + 1] |= Pinned;
            }
        }
    }

    PoolVector<uint32_t> defs;
    PoolVector<uint32_t> uses;
    // Per temp: Pinned (left alone), Location (holds an address),
    // Assignable (named by an assignable temp node).
    enum Flag : uint8_t {
        Pinned = 1,
        Location = 2,
        Assignable = 4
    };
    PoolVector<uint8_t> flags;

private:
    bool grow(uint32_t number)
    {
        if (number >= defs.size()) {
            defs.resize(number + 1, 0);
            uses.resize(number + 1, 0);
            flags.resize(number + 1, Pinned); // a temp beyond the function's list: never touched
        }
        return true;
    }
    void noteFlags(Temp* t)
    {
        if (t->assignable)
            flags[t->number] |= Assignable;
    }
};

// Gives every read of a renamed temp its new number (0 in the table: kept).
class TempRename : public TempWalker {
public:
    explicit TempRename(const PoolVector<uint32_t>& to) : m_to(to) { }
    void onDef(Temp*) { }
    void onTemp(Temp* t) override
    {
        if (t->number < m_to.size() && m_to[t->number] != 0)
            t->number = m_to[t->number];
    }

private:
    const PoolVector<uint32_t>& m_to;
};

bool isPrimitiveValue(const Expr* e)
{
    return e && e->isPrimitive();
}

// An expression that reads temps, constants, scalar formals and frame slots
// and computes on Bool, Int, UInt and Double only: it takes no pool memory.
bool isPoolFree(Expr* e)
{
    if (!isPrimitiveValue(e))
        return false;
    if (e->asTemp() || e->asConst() || e->asLoc())
        return true;
    if (Argument* a = e->asArgument())
        return !a->optional;
    if (Unop* u = e->asUnop())
        return isPoolFree(u->operand);
    if (Binop* b = e->asBinop())
        return isPoolFree(b->left) && isPoolFree(b->right);
    return false;
}

bool isRollback(const Stmt* s)
{
    const Exp* e = const_cast<Stmt*>(s)->asExp();
    const Builtin* b = e && e->expression ? e->expression->asBuiltin() : nullptr;
    return b && b->code == BuiltinCode::StackRollback;
}

// s += t on a string variable: the text grows in the variable's own buffer.
bool isStringAppend(const Move* m)
{
    return m->op == BinopCode::Add && m->target && m->target->asLoc() && m->target->is(ValueType::String) &&
        m->source && m->source->asTemp();
}

bool isPoolFree(Stmt* s)
{
    if (Move* m = s->asMove()) {
        // A scalar computed into a temp or a frame slot, the common case,
        // asked first.
        if (isPrimitiveValue(m->target) && (m->target->asTemp() || m->target->asLoc()) && isPoolFree(m->source))
            return true;
        // The address of a frame slot, and an append into a string slot (its
        // buffer is the string's own, not pool memory).
        if (m->op == 0 && m->target && m->target->asTemp() && m->source && m->source->asLoc() &&
            m->source->asLoc()->hasManagedStorage())
            return true;
        return isStringAppend(m);
    }
    if (CJump* j = s->asCJump())
        return !j->condition || isPoolFree(j->condition);
    if (Jump* j = s->asJump())
        return j != nullptr;
    return false;
}

// A later read of a formal the function's entry already holds in a temp
// takes that temp. The formal must be a positional scalar never written in
// the function, and both temps are written once.
bool reuseFormalReads(Function* f, const TempCounts& counts, PoolVector<uint32_t>& renameTo)
{
    // The entry chain: the entry block (never a jump target) and each block
    // that only its predecessor in the chain jumps to. Its statements run
    // before every other statement of the function.
    // The jump targets, sorted, count each block's incoming jumps; these
    // lists live in the function's pool, as its blocks do.
    MemoryPool* pool = f->temps.get_allocator().pool();
    PoolVector<const BasicBlock*> targets{PoolAllocator<const BasicBlock*>(pool)};
    targets.reserve(2 * f->blocks.size());
    for (BasicBlock* block : f->blocks) {
        Stmt* t = block->terminator();
        if (Jump* j = t ? t->asJump() : nullptr)
            targets.push_back(j->target);
        else if (CJump* j = t ? t->asCJump() : nullptr) {
            targets.push_back(j->ifTrue);
            targets.push_back(j->ifFalse);
        }
    }
    std::sort(targets.begin(), targets.end(), std::less<const BasicBlock*>());
    auto incoming = [&](const BasicBlock* b) {
        const auto [from, to] = std::equal_range(targets.begin(), targets.end(), b, std::less<const BasicBlock*>());
        return uint32_t(to - from);
    };
    PoolVector<BasicBlock*> chain{PoolAllocator<BasicBlock*>(pool)};
    for (BasicBlock* b = f->blocks.front(); b && incoming(b) == (chain.empty() ? 0u : 1u);) {
        chain.push_back(b);
        Stmt* t = b->terminator();
        Jump* j = t ? t->asJump() : nullptr;
        b = j ? j->target : nullptr;
        if (chain.size() > f->blocks.size())
            break;
    }
    if (chain.empty())
        return false;
    PoolVector<uint8_t> written{PoolAllocator<uint8_t>(pool)};
    auto noteWrite = [&](Expr* target) {
        Argument* a = target ? target->asArgument() : nullptr;
        if (!a)
            return;
        if (a->index >= written.size())
            written.resize(a->index + 1, 0);
        written[a->index] = 1;
    };
    for (BasicBlock* block : f->blocks) {
        for (Stmt* s : block->statements) {
            if (Move* m = s->asMove())
                noteWrite(m->target);
            else if (Copy* c = s->asCopy())
                noteWrite(c->destination);
        }
    }
    auto formalRead = [&](Stmt* s, uint32_t* temp) -> Argument* {
        Move* m = s->asMove();
        if (!m || m->op != 0 || !m->target || !m->source)
            return nullptr;
        Argument* a = m->source->asArgument();
        if (!a || a->optional || !a->isPrimitive())
            return nullptr;
        Temp* t = m->target->asTemp();
        if (!t || *static_cast<Typed*>(t) != *static_cast<Typed*>(a))
            return nullptr;
        if (a->index < written.size() && written[a->index])
            return nullptr;
        *temp = t->number;
        return a;
    };
    // The first read of each formal in the entry chain, by formal index: its
    // temp (0 for none: temp 0 is pinned, never single-definition) and type.
    struct Held {
        uint32_t temp = 0;
        Typed type;
    };
    PoolVector<Held> held{PoolAllocator<Held>(f->temps.get_allocator().pool())};
    bool anyHeld = false;
    for (BasicBlock* block : chain) {
        for (Stmt* s : block->statements) {
            uint32_t temp = 0;
            Argument* a = formalRead(s, &temp);
            if (!a || !counts.isSingleDef(temp))
                continue;
            if (a->index >= held.size())
                held.resize(size_t(a->index) + 1);
            if (held[a->index].temp == 0) {
                held[a->index] = {temp, *static_cast<Typed*>(a)};
                anyHeld = true;
            }
        }
    }
    if (!anyHeld)
        return false;
    bool any = false;
    for (BasicBlock* block : f->blocks) {
        StmtList& list = block->statements;
        size_t kept = 0;
        for (Stmt* s : list) {
            uint32_t temp = 0;
            Argument* a = formalRead(s, &temp);
            const Held* first = a && a->index < held.size() && held[a->index].temp != 0 ? &held[a->index] : nullptr;
            if (first && first->temp != temp && counts.isSingleDef(temp) && temp < renameTo.size() &&
                first->type == *static_cast<Typed*>(a)) {
                renameTo[temp] = first->temp;
                any = true;
                continue;
            }
            list[kept++] = s;
        }
        if (kept != list.size())
            list.resize(kept);
    }
    return any;
}

// A second load of a frame slot's address takes the first load's temp: a
// slot's address is fixed for the whole invocation (its scope is made at the
// frame's start, and a captured scope does not change while the function
// runs), whatever is stored in it meanwhile. In a function that never
// suspends, the first load of each slot moves to the front of the entry
// block, so every later load in any block (a loop's body) reuses it; in one
// that awaits, reuse stays within a block, so that no address is saved and
// restored across a suspension. Only address loads (slots of managed storage)
// qualify, never value loads.
bool reuseLocationLoads(Function* f, const TempCounts& counts, PoolVector<uint32_t>& renameTo)
{
    const bool wholeFunction = f->environment && !(f->environment->flags & Environment::Awaits);
    auto addressLoad = [&](Stmt* s, uint64_t* key) -> Temp* {
        Move* m = s->asMove();
        Temp* t = m && m->op == 0 && m->target ? m->target->asTemp() : nullptr;
        Loc* l = t && m->source ? m->source->asLoc() : nullptr;
        if (!l || !l->hasManagedStorage() || l->depth >= (1u << 16) || l->frameOffset >= (uint64_t(1) << 48) ||
            !counts.isSingleDefLocation(t->number) || t->number >= renameTo.size())
            return nullptr;
        *key = (uint64_t(l->depth) << 48) | l->frameOffset;
        return t;
    };
    // The slots loaded in more than one block: only those move to the entry
    // (a load on one path alone would run on every path there).
    std::unordered_map<uint64_t, std::pair<const BasicBlock*, uint32_t>> blocksLoading;
    if (wholeFunction) {
        for (BasicBlock* block : f->blocks) {
            for (Stmt* s : block->statements) {
                uint64_t key = 0;
                if (addressLoad(s, &key)) {
                    auto& [last, n] = blocksLoading[key];
                    if (last != block) {
                        last = block;
                        ++n;
                    }
                }
            }
        }
    }
    // The first load of each shared slot, and of each slot loaded in the
    // current block alone.
    std::unordered_map<uint64_t, uint32_t> firstShared;
    std::unordered_map<uint64_t, uint32_t> firstHere;
    std::vector<Stmt*> hoisted;
    bool any = false;
    for (BasicBlock* block : f->blocks) {
        firstHere.clear();
        StmtList& list = block->statements;
        size_t kept = 0;
        for (Stmt* s : list) {
            uint64_t key = 0;
            if (Temp* t = addressLoad(s, &key)) {
                const auto loading = blocksLoading.find(key);
                const bool shared = loading != blocksLoading.end() && loading->second.second > 1;
                const auto [it, inserted] = (shared ? firstShared : firstHere).emplace(key, t->number);
                if (!inserted && f->temps[it->second - 1].type == f->temps[t->number - 1].type) {
                    renameTo[t->number] = it->second;
                    any = true;
                    continue;
                }
                if (inserted && shared && block != f->blocks.front()) {
                    hoisted.push_back(s);
                    continue;
                }
            }
            list[kept++] = s;
        }
        if (kept != list.size())
            list.resize(kept);
    }
    if (!hoisted.empty()) {
        StmtList& entry = f->blocks.front()->statements;
        entry.insert(entry.begin(), hoisted.begin(), hoisted.end());
    }
    return any;
}

// t = <scalar operation>; u = t  becomes  u = <scalar operation> when t is
// read only by that move. The operation reads its operands before it writes,
// so u may be one of them.
// Whether first and second are  t = <scalar operation>; u = t  with t read
// only there.
bool folds(Stmt* a, Stmt* b, const TempCounts& counts)
{
    Move* first = a->asMove();
    Move* second = b->asMove();
    if (!first || !second || first->op != 0 || second->op != 0 || !first->target || !second->target || !first->source ||
        !second->source)
        return false;
    Temp* fresh = first->target->asTemp();
    Temp* read = second->source->asTemp();
    Temp* into = second->target->asTemp();
    if (!fresh || !read || !into || read->number != fresh->number || !counts.isFresh(fresh->number))
        return false;
    return (first->source->asBinop() || first->source->asUnop()) && isPrimitiveValue(first->source) &&
        isPrimitiveValue(into) && *static_cast<Typed*>(into) == *static_cast<Typed*>(first->source) &&
        *static_cast<Typed*>(fresh) == *static_cast<Typed*>(into);
}

void foldMoves(Function* f, const TempCounts& counts)
{
    for (BasicBlock* block : f->blocks) {
        StmtList& list = block->statements;
        size_t kept = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            list[kept++] = list[i];
            if (i + 1 < list.size() && folds(list[i], list[i + 1], counts)) {
                list[i]->asMove()->target = list[i + 1]->asMove()->target;
                ++i;
            }
        }
        if (kept != list.size())
            list.resize(kept);
    }
}

// t = a + b; v = copy t  with a the address of the String variable v, t read
// only there, becomes  v += b: the variable's text grows in place (its buffer
// is private to it, so the amortised growth of an append applies) instead of
// a new string of the whole text on every turn. The address load of a that
// nothing else reads is dropped. Only a single + straight into the same
// variable qualifies: in  v = v + b + c  the second operand could read v.
// The caller calls it only for a function with a copy into a String slot.
bool appendInPlace(Function* f)
{
    const TempCounts counts(f);
    // The slot each single-definition address temp holds.
    std::unordered_map<uint32_t, Loc*> address;
    for (BasicBlock* block : f->blocks) {
        for (Stmt* s : block->statements) {
            Move* m = s->asMove();
            Temp* t = m && m->op == 0 && m->target ? m->target->asTemp() : nullptr;
            Loc* l = t && m->source ? m->source->asLoc() : nullptr;
            if (l && l->hasManagedStorage() && counts.isSingleDefLocation(t->number))
                address.emplace(t->number, l);
        }
    }
    PoolVector<uint32_t> uses = counts.uses;
    bool any = false;
    for (BasicBlock* block : f->blocks) {
        StmtList& list = block->statements;
        for (size_t i = 0; i + 1 < list.size(); ++i) {
            Move* m = list[i]->asMove();
            Copy* c = list[i + 1]->asCopy();
            if (!m || !c || m->op != 0 || !m->target || !m->source || !c->destination || !c->source)
                continue;
            Temp* sum = m->target->asTemp();
            Binop* b = m->source->asBinop();
            Temp* read = c->source->asTemp();
            Loc* into = c->destination->asLoc();
            if (!sum || !b || !read || !into || read->number != sum->number || !counts.isFresh(sum->number))
                continue;
            if (b->op != BinopCode::Add || !b->is(ValueType::String) || !into->is(ValueType::String) ||
                !sum->is(ValueType::String) || !b->left || !b->right)
                continue;
            Temp* left = b->left->asTemp();
            Temp* right = b->right->asTemp();
            if (!left || !right || !left->is(ValueType::String) || !right->is(ValueType::String))
                continue;
            const auto held = address.find(left->number);
            if (held == address.end() || held->second->depth != into->depth ||
                held->second->frameOffset != into->frameOffset || !into->hasManagedStorage())
                continue;
            Move* append = f->make<Move>();
            append->target = into;
            append->source = right;
            append->op = BinopCode::Add;
            list[i] = append;
            list[i + 1] = nullptr;
            if (left->number < uses.size() && uses[left->number] > 0)
                --uses[left->number];
            ++i;
            any = true;
        }
    }
    if (!any)
        return false;
    // Drop the emptied places and the address loads nothing reads any more.
    for (BasicBlock* block : f->blocks) {
        StmtList& list = block->statements;
        size_t kept = 0;
        for (Stmt* s : list) {
            if (!s)
                continue;
            Move* m = s->asMove();
            Temp* t = m && m->op == 0 && m->target ? m->target->asTemp() : nullptr;
            if (t && address.count(t->number) && t->number < uses.size() && uses[t->number] == 0)
                continue;
            list[kept++] = s;
        }
        if (kept != list.size())
            list.resize(kept);
    }
    return true;
}

// Drops the rollbacks that would find the pool as the function's last
// rollback (or its start) left it: a forward pass per block from whether
// any predecessor may end with pool memory taken, to a fixed point.
void dropIdleRollbacks(Function* f)
{
    // Finished functions number their blocks by position; a block outside
    // the list (or a list numbered otherwise) leaves every rollback.
    const size_t count = f->blocks.size();
    for (size_t i = 0; i < count; ++i) {
        if (f->blocks[i]->number != int32_t(i))
            return;
    }
    auto positionOf = [&](const BasicBlock* b) -> size_t {
        return b && b->number >= 0 && size_t(b->number) < count && f->blocks[size_t(b->number)] == b ? size_t(b->number)
                                                                                                     : count;
    };
    // Each statement is classed once (a rollback, one that may take pool
    // memory, or neither), and each block is summed up by whether a rollback
    // resets it and whether pool memory may be taken after its last one: the
    // fixed point walks the summaries, not the statements.
    enum : uint8_t {
        Free = 0,
        Takes = 1,
        Rolls = 2
    };
    MemoryPool* pool = f->temps.get_allocator().pool();
    PoolVector<uint8_t> classes{PoolAllocator<uint8_t>(pool)};
    PoolVector<uint8_t> resets(count, 0, PoolAllocator<uint8_t>(pool));
    PoolVector<uint8_t> takesAtEnd(count, 0, PoolAllocator<uint8_t>(pool));
    size_t statements = 0;
    for (const BasicBlock* block : f->blocks)
        statements += block->statements.size();
    classes.reserve(statements);
    for (size_t i = 0; i < count; ++i) {
        for (Stmt* s : f->blocks[i]->statements) {
            const uint8_t c = isRollback(s) ? Rolls : isPoolFree(s) ? Free : Takes;
            classes.push_back(c);
            if (c == Rolls) {
                resets[i] = 1;
                takesAtEnd[i] = 0;
            } else if (c == Takes) {
                takesAtEnd[i] = 1;
            }
        }
    }
    PoolVector<uint8_t> takenOnEntry(count, 0, PoolAllocator<uint8_t>(pool));
    auto markTaken = [&](const BasicBlock* b) {
        const size_t at = positionOf(b);
        if (at < count && !takenOnEntry[at]) {
            takenOnEntry[at] = 1;
            return true;
        }
        return false;
    };
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t i = 0; i < count; ++i) {
            const bool taken = takesAtEnd[i] || (!resets[i] && takenOnEntry[i]);
            if (!taken)
                continue;
            Stmt* t = f->blocks[i]->terminator();
            if (!t)
                continue;
            if (Jump* j = t->asJump()) {
                changed = markTaken(j->target) || changed;
            } else if (CJump* j = t->asCJump()) {
                changed = markTaken(j->ifTrue) || changed;
                changed = markTaken(j->ifFalse) || changed;
            }
        }
    }
    size_t next = 0;
    for (size_t i = 0; i < count; ++i) {
        StmtList& list = f->blocks[i]->statements;
        bool taken = takenOnEntry[i];
        size_t kept = 0;
        for (Stmt* s : list) {
            const uint8_t c = classes[next++];
            if (c == Rolls) {
                if (!taken)
                    continue;
                taken = false;
            } else if (c == Takes) {
                taken = true;
            }
            list[kept++] = s;
        }
        if (kept != list.size())
            list.resize(kept);
    }
}

} // namespace

void simplifyFunction(Function* f)
{
    if (f->blocks.empty())
        return;
    // One scan says which rewrites can apply; most bindings need none. The
    // reuse of formal reads rewrites only a formal read twice or more.
    bool repeatsFormal = false;
    bool hasRollback = false;
    bool copiesString = false;
    uint64_t formalsRead = 0;
    size_t moves = 0;
    size_t loads = 0;
    for (BasicBlock* block : f->blocks) {
        for (Stmt* s : block->statements) {
            if (Move* m = s->asMove()) {
                ++moves;
                if (Argument* a = m->source ? m->source->asArgument() : nullptr) {
                    const uint64_t bit = a->index < 64 ? uint64_t(1) << a->index : 0;
                    repeatsFormal = repeatsFormal || !bit || (formalsRead & bit);
                    formalsRead |= bit;
                } else if (m->source && m->source->asLoc()) {
                    ++loads;
                }
            } else if (isRollback(s)) {
                hasRollback = true;
            } else if (Copy* c = s->asCopy()) {
                copiesString = copiesString ||
                    (c->destination && c->destination->asLoc() && c->destination->is(ValueType::String));
            }
        }
    }
    if (repeatsFormal || moves >= 2) {
        const TempCounts counts(f);
        // The reads to drop and their temps' new numbers; then one walk renames.
        PoolVector<uint32_t> renameTo{PoolAllocator<uint32_t>(f->temps.get_allocator().pool())};
        if (repeatsFormal || loads >= 2)
            renameTo.assign(counts.defs.size(), 0);
        bool renamed = repeatsFormal && reuseFormalReads(f, counts, renameTo);
        if (loads >= 2)
            renamed = reuseLocationLoads(f, counts, renameTo) || renamed;
        if (renamed) {
            TempRename rename(renameTo);
            for (BasicBlock* b : f->blocks) {
                for (Stmt* s : b->statements)
                    walkStatement(rename, s);
            }
        }
        // The loads reused above only drop temps written from a formal or a
        // frame slot, which no fold starts from: the counts still serve.
        if (moves >= 2)
            foldMoves(f, counts);
    }
    // No pass above makes a copy: the scan's answer still holds.
    if (copiesString)
        appendInPlace(f);
    if (hasRollback)
        dropIdleRollbacks(f);
}

} // namespace Ruda::IR
