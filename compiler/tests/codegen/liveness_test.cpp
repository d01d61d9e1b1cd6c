// Liveness: random control-flow graphs checked against the plain definition
// (one dense set per statement, iterated to a fixed point), the sets kept per
// statement, and the memory a long function takes.

#include "compiler/codegen/liveness.h"

#include <gtest/gtest.h>

#include <random>

using namespace Ruda::IR;

namespace {

struct Fixture {
    MemoryPool pool;
    Module module{&pool};
    Function* f = module.newFunction(KString::fromLiteral("f"), {}, {});

    Temp* t(uint32_t n) { return f->temp(n, true); }
};

using Dense = std::vector<bool>;

// The definition: per statement, live-out = the next statement's live-in (or
// the union of the successors' live-in at the block's end), live-in =
// (live-out - defs) + uses, repeated until nothing changes.
struct Reference {
    std::vector<std::vector<Dense>> in, out; // per block, per statement
    std::vector<Dense> blockIn, blockOut;
};

Reference reference(Function* f)
{
    const size_t n = f->temps.size();
    Reference r;
    const size_t blocks = f->blocks.size();
    r.in.resize(blocks);
    r.out.resize(blocks);
    r.blockIn.assign(blocks, Dense(n));
    r.blockOut.assign(blocks, Dense(n));
    std::unordered_map<BasicBlock*, size_t> index;
    for (size_t i = 0; i < blocks; ++i) {
        index[f->blocks[i]] = i;
        r.in[i].assign(f->blocks[i]->statements.size(), Dense(n));
        r.out[i].assign(f->blocks[i]->statements.size(), Dense(n));
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t b = blocks; b-- > 0;) {
            BasicBlock* block = f->blocks[b];
            Dense live(n);
            for (BasicBlock* s : block->successors) {
                for (size_t i = 0; i < n; ++i)
                    live[i] = live[i] || r.blockIn[index[s]][i];
            }
            changed |= live != r.blockOut[b];
            r.blockOut[b] = live;
            for (size_t s = block->statements.size(); s-- > 0;) {
                r.out[b][s] = live;
                for (uint32_t d : block->statements[s]->data->defs)
                    live[d] = false;
                for (uint32_t u : block->statements[s]->data->uses)
                    live[u] = true;
                r.in[b][s] = live;
            }
            changed |= live != r.blockIn[b];
            r.blockIn[b] = live;
        }
    }
    return r;
}

Dense dense(const TempSet& set, size_t n)
{
    Dense out(n);
    for (uint32_t t : set.members())
        out[t] = true;
    return out;
}

TEST(Liveness, AgreesWithTheDefinitionOnRandomGraphs)
{
    std::mt19937 random(20261219);
    for (int round = 0; round < 200; ++round) {
        Fixture x;
        Function* f = x.f;
        const uint32_t temps = 1 + random() % 12;
        for (uint32_t i = 0; i < temps; ++i)
            f->newTemp(Typed::value(Ruda::ValueType::Int));
        const size_t count = 1 + random() % 10;
        std::vector<BasicBlock*> blocks;
        for (size_t i = 0; i < count; ++i)
            blocks.push_back(f->newBlock());
        auto anyTemp = [&] { return x.t(1 + random() % temps); };
        for (size_t i = 0; i < count; ++i) {
            for (int s = random() % 4; s > 0; --s)
                blocks[i]->move(anyTemp(), f->binop(BinopCode::Add, anyTemp(), anyTemp()));
            switch (random() % 3) {
            case 0:
                blocks[i]->ret(anyTemp());
                break;
            case 1:
                blocks[i]->jump(blocks[random() % count]);
                break;
            default:
                blocks[i]->cjump(anyTemp(), blocks[random() % count], blocks[random() % count]);
            }
        }
        Ruda::IR::computeLiveness(f, Ruda::IR::StatementLiveSets::All);
        const Reference r = reference(f);
        // A conditional jump to one block twice adds a temp of its own.
        const size_t n = f->temps.size();
        for (size_t b = 0; b < count; ++b) {
            EXPECT_EQ(dense(blocks[b]->liveIn, n), r.blockIn[b]) << "round " << round << " block " << b;
            EXPECT_EQ(dense(blocks[b]->liveOut, n), r.blockOut[b]) << "round " << round << " block " << b;
            for (size_t s = 0; s < blocks[b]->statements.size(); ++s) {
                const Stmt::Data* d = blocks[b]->statements[s]->data;
                EXPECT_EQ(dense(d->liveIn, n), r.in[b][s]) << "round " << round;
                EXPECT_EQ(dense(d->liveOut, n), r.out[b][s]) << "round " << round;
            }
        }
    }
}

// Without the listing only a suspending statement keeps its live-in set: the
// temps the selector saves across the await.
TEST(Liveness, OnlySuspensionsKeepStatementSets)
{
    Fixture x;
    Function* f = x.f;
    const uint32_t task = f->newTemp(Typed::value(Ruda::ValueType::Int));
    const uint32_t kept = f->newTemp(Typed::value(Ruda::ValueType::Int));
    const uint32_t dead = f->newTemp(Typed::value(Ruda::ValueType::Int));
    BasicBlock* b = f->newBlock();
    b->move(x.t(kept), f->number(1));
    b->move(x.t(dead), f->number(2));
    Builtin* await = f->make<Builtin>();
    await->code = BuiltinCode::Await;
    await->first = x.t(task);
    Stmt* suspension = b->exp(await);
    b->ret(x.t(kept));
    Ruda::IR::computeLiveness(f);
    EXPECT_EQ(suspension->data->liveIn.members(), (std::vector<uint32_t>{task - 1, kept - 1}));
    EXPECT_TRUE(b->statements[0]->data->liveIn.isEmpty());
    EXPECT_TRUE(b->statements[0]->data->liveOut.isEmpty());
    EXPECT_EQ(b->liveIn.members(), (std::vector<uint32_t>{task - 1}));
}

// A straight function of n statements where every temp stays live to the
// end, and a ladder of n blocks: the sets held grow linearly, not with temps
// times statements.
size_t heldMembers(size_t n, bool ladder)
{
    Fixture x;
    Function* f = x.f;
    BasicBlock* b = f->newBlock();
    std::vector<uint32_t> temps;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t t = f->newTemp(Typed::value(Ruda::ValueType::Int));
        b->move(x.t(t), f->number(double(i)));
        if (ladder && i % 2 == 1) {
            BasicBlock* next = f->newBlock();
            BasicBlock* side = f->newBlock();
            b->cjump(x.t(t), next, side);
            side->ret(x.t(t));
            b = next;
        }
        temps.push_back(t);
    }
    Temp* sum = f->newTempExpr(Typed::value(Ruda::ValueType::Int), true);
    for (uint32_t t : temps)
        b->move(sum, f->binop(BinopCode::Add, sum, x.t(ladder ? temps.back() : t)));
    b->ret(sum);
    Ruda::IR::computeLiveness(f);
    size_t held = 0;
    for (BasicBlock* block : f->blocks) {
        held += block->liveIn.size() + block->liveOut.size();
        for (Stmt* s : block->statements)
            held += s->data->liveIn.size() + s->data->liveOut.size();
    }
    return held;
}

TEST(Liveness, MemoryGrowsLinearly)
{
    for (bool ladder : {false, true}) {
        const size_t small = heldMembers(10000, ladder);
        const size_t large = heldMembers(100000, ladder);
        EXPECT_LE(large, small * 12 + 100) << (ladder ? "ladder" : "straight");
    }
}

} // namespace
