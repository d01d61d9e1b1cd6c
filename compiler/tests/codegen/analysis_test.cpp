// Use/definition records, block order and the function listing, on small
// hand-built graphs; the listings are compared with golden files.

#include "compiler/codegen/block_order.h"
#include "compiler/codegen/use_def.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace Ruda::IR;
using ComputeUseDef = Ruda::Codegen::ComputeUseDef;

namespace {

struct Fixture {
    MemoryPool pool;
    Module module{&pool};
    Function* f = module.newFunction(KString::fromLiteral("f"), {}, {});

    Temp* t(uint32_t n) { return f->temp(n, true); }
    std::vector<uint32_t> uses(Stmt* s) { return s->data->uses; }
    std::vector<uint32_t> defs(Stmt* s) { return s->data->defs; }
    Stmt* analysed(Stmt* s)
    {
        ComputeUseDef(f).analyse(s);
        return s;
    }
};

using Set = std::vector<uint32_t>;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void expectGolden(const Function* f, const char* name)
{
    std::ostringstream out;
    Ruda::Codegen::printFunction(out, nullptr, f);
    const std::string path = std::string(KIVO_FIXTURES_DIR) + "/codegen/" + name;
    if (std::getenv("KIVO_WRITE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << out.str();
        return;
    }
    EXPECT_EQ(out.str(), readFile(path)) << name;
}

std::vector<int> numbers(const Function* f, const BlockList& blocks)
{
    std::vector<int> out;
    for (const BasicBlock* b : blocks)
        out.push_back(b->number);
    (void)f;
    return out;
}

TEST(UseDef, Statements)
{
    Fixture x;
    for (int i = 0; i < 5; ++i)
        x.f->newTemp(Typed::value(Ruda::ValueType::Int));
    BasicBlock* b = x.f->newBlock();

    // Temp 3 = temp 1 + temp 1: one use, one def.
    Stmt* s = x.analysed(b->move(x.t(3), x.f->binop(BinopCode::Add, x.t(1), x.t(1))));
    EXPECT_EQ(x.uses(s), (Set{0}));
    EXPECT_EQ(x.defs(s), (Set{2}));
    // Into the scratch temp: nothing for the target.
    s = x.analysed(b->move(x.t(0), x.t(2)));
    EXPECT_EQ(x.uses(s), (Set{1}));
    EXPECT_TRUE(x.defs(s).empty());
    // A copy through temp 5 reads it.
    s = x.analysed(b->copy(x.t(5), x.f->loc(nullptr, 0, 0, Typed()), Typed()));
    EXPECT_EQ(x.uses(s), (Set{4}));
    EXPECT_TRUE(x.defs(s).empty());
    // A store into a member of temp 2 reads temp 2.
    s = x.analysed(b->move(x.f->member(x.t(2), KString::fromLiteral("width"), true), x.t(4)));
    EXPECT_EQ(x.uses(s), (Set{1, 3}));
    EXPECT_TRUE(x.defs(s).empty());
    // Uses in first-met order, each once, through every operand kind.
    ArgumentList* args = x.f->argumentList(x.t(4), nullptr, x.f->argumentList(x.t(2), nullptr, nullptr));
    Expr* call = x.f->call(x.f->subscript(x.t(3), x.t(1)), args, x.f->argumentList(x.t(5), nullptr, nullptr));
    s = x.analysed(b->exp(x.f->unop(8, call)));
    EXPECT_EQ(x.uses(s), (Set{2, 0, 3, 1, 4}));
    Builtin* op = x.f->make<Builtin>();
    op->first = x.t(5);
    op->second = x.t(5);
    s = x.analysed(b->exp(op));
    EXPECT_EQ(x.uses(s), (Set{4}));

    // A component defined inside the script reads its captured temps.
    Variable held, framed;
    held.storage = 1;
    held.storageIndex = 3;
    framed.storage = 2;
    framed.storageIndex = 16;
    InlineComponent component{{&held, &framed}};
    New* n = x.f->make<New>();
    n->target = x.t(1);
    n->component = &component;
    s = x.analysed(b->exp(n));
    EXPECT_EQ(x.uses(s), (Set{0, 3}));

    // A second analysis gives a fresh record.
    Stmt::Data* before = s->data;
    x.analysed(s);
    EXPECT_NE(s->data, before);
    EXPECT_EQ(x.uses(s), (Set{0, 3}));

    s = x.analysed(b->ret(x.t(2)));
    EXPECT_EQ(x.uses(s), (Set{1}));
}

// if (c) { a } ; join: the join block falls through after the condition.
TEST(BlockOrder, IfWithoutElse)
{
    Fixture x;
    Function* f = x.f;
    f->result = Typed::value(Ruda::ValueType::Int);
    f->addReceiveFormal(f->intern(KString::fromLiteral("n")), Typed::value(Ruda::ValueType::Int));
    const uint32_t c = f->newTemp(Typed::value(Ruda::ValueType::Bool));
    const uint32_t v = f->newTemp(Typed::value(Ruda::ValueType::Int), 1);
    BasicBlock* entry = f->newBlock();
    BasicBlock* then = f->newBlock();
    BasicBlock* join = f->newBlock();
    BasicBlock* unreachable = f->newBlock();
    entry->move(x.t(c),
        f->binop(BinopCode::Greater, f->argument(0, nullptr, Typed::value(Ruda::ValueType::Int)), f->number(0)));
    entry->cjump(x.t(c), then, join);
    then->move(x.t(v), f->number(1));
    then->jump(join);
    join->ret(x.t(v));
    unreachable->ret(f->number(9));

    Ruda::Codegen::orderFunctionBlocks(f);
    EXPECT_EQ(
        std::vector<BasicBlock*>(f->blocks.begin(), f->blocks.end()), (std::vector<BasicBlock*>{entry, join, then}));
    EXPECT_EQ(numbers(f, {entry, then, join, unreachable}), (std::vector<int>{0, 2, 1, -1}));
    ComputeUseDef::analyseFunction(f);
    expectGolden(f, "if_without_else.txt");
}

// while (i < n) { i += 1 } return i, with variables and a live set.
TEST(BlockOrder, LoopAndListing)
{
    Fixture x;
    Function* f = x.f;
    f->result = Typed::value(Ruda::ValueType::Int);
    Environment* env = Environment::create(&x.pool, nullptr);
    f->environment = env;
    env->declareLocal(nullptr, f->intern(KString::fromLiteral("i")), {0, 1}, Typed::value(Ruda::ValueType::Int));
    env->locals[0]->storageIndex = 0;
    env->declareLocal(
        nullptr, f->intern(KString::fromLiteral("frameHeld")), {0, 1}, Typed::value(Ruda::ValueType::String));
    env->locals[1]->storage = 2;
    env->locals[1]->storageIndex = 8;
    env->declareCodegenLocal(nullptr, Typed::value(Ruda::ValueType::Int), {0, 1});
    env->locals[2]->storageIndex = 1;
    const uint32_t i = f->newTemp(Typed::value(Ruda::ValueType::Int));
    const uint32_t c = f->newTemp(Typed::value(Ruda::ValueType::Bool));
    BasicBlock* entry = f->newBlock();
    BasicBlock* head = f->newBlock();
    BasicBlock* body = f->newBlock();
    BasicBlock* exit = f->newBlock();
    entry->move(x.t(i), f->number(0));
    entry->jump(head);
    head->move(x.t(c), f->binop(BinopCode::Less, x.t(i), f->number(10)));
    head->cjump(x.t(c), body, exit);
    body->move(x.t(i), f->number(1), BinopCode::Add);
    body->jump(head);
    exit->ret(x.t(i));

    Ruda::Codegen::orderFunctionBlocks(f);
    EXPECT_EQ(std::vector<BasicBlock*>(f->blocks.begin(), f->blocks.end()),
        (std::vector<BasicBlock*>{entry, head, exit, body}));
    ComputeUseDef::analyseFunction(f);
    // The live-out set of the condition: the loop variable.
    head->statements[1]->data->liveOut.insert(0);
    expectGolden(f, "while_loop.txt");
}

// Both targets already placed: the conditional jump falls through to neither
// and the listing adds the jump to the false target.
TEST(BlockOrder, BackEdgesAndSharedTargets)
{
    Fixture x;
    Function* f = x.f;
    BasicBlock* a = f->newBlock();
    BasicBlock* b = f->newBlock();
    BasicBlock* c = f->newBlock();
    BasicBlock* d = f->newBlock();
    a->cjump(f->number(1), b, c); // c falls through
    c->cjump(f->number(2), b, a); // a placed: the walk goes on with b
    b->cjump(f->number(3), c, d); // d falls through
    d->ret();
    Ruda::Codegen::orderFunctionBlocks(f);
    EXPECT_EQ(std::vector<BasicBlock*>(f->blocks.begin(), f->blocks.end()), (std::vector<BasicBlock*>{a, c, b, d}));
    expectGolden(f, "shared_targets.txt");
}

TEST(BlockOrder, ShowCodeOnlyWhenAsked)
{
    Fixture x;
    x.f->newBlock()->ret();
    Ruda::Codegen::orderFunctionBlocks(x.f);
    ::unsetenv("KIVO_SHOW_CODE");
    std::ostringstream out;
    Ruda::Codegen::showCode(out, nullptr, x.f, KString::fromLiteral("main.kivo"));
    EXPECT_EQ(out.str(), "");
    ::setenv("KIVO_SHOW_CODE", "1", 1);
    Ruda::Codegen::showCode(out, nullptr, x.f, KString::fromLiteral("main.kivo"));
    ::unsetenv("KIVO_SHOW_CODE");
    EXPECT_EQ(out.str(), "main.kivo:0:0\nfunction f() -> undefined\n{\n\nL0:\n    return;\n}\n\n");
}

// Seconds the 100,000-block function may take; the sanitizers' build runs
// about ten times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr double Budget = 40.0;
#else
constexpr double Budget = 5.0;
#endif

// A chain of 100,000 blocks, each a conditional jump forward and back: the
// walk, the analysis and the listing take linear time and no deep recursion.
TEST(BlockOrder, HundredThousandBlocks)
{
    Fixture x;
    Function* f = x.f;
    constexpr int Count = 100000;
    const uint32_t t = f->newTemp(Typed::value(Ruda::ValueType::Int));
    std::vector<BasicBlock*> blocks;
    for (int i = 0; i < Count; ++i)
        blocks.push_back(f->newBlock());
    for (int i = 0; i + 1 < Count; ++i) {
        blocks[i]->move(x.t(t), f->binop(BinopCode::Add, x.t(t), f->number(1)));
        blocks[i]->cjump(x.t(t), blocks[i == 0 ? 0 : i - 1], blocks[i + 1]);
    }
    blocks.back()->ret(x.t(t));
    const auto start = std::chrono::steady_clock::now();
    Ruda::Codegen::orderFunctionBlocks(f);
    ComputeUseDef::analyseFunction(f);
    std::ostringstream out;
    Ruda::Codegen::printFunction(out, nullptr, f);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(f->blocks.size(), size_t(Count));
    EXPECT_EQ(blocks.back()->number, Count - 1);
    EXPECT_LT(seconds, Budget);
    EXPECT_GT(out.str().size(), size_t(Count) * 20);
}

} // namespace
