// Script IR benchmark: builds a generated function of 10,000 blocks and
// 100,000 statements, then runs the use/definition analysis and the block
// order over it; the same work on 100 functions of 100 blocks. Prints the
// time per statement of each (linear growth keeps them within 2x) and the
// ratio of building plus analysing to parsing source text of the same shape
// (one if statement with eighteen assignments per pair of blocks). Before
// timing, both sides must hold the same program: as many moves in the IR as
// assignments in the parsed tree, and one if statement per pair of blocks.

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "compiler/ast/ast.h"
#include "compiler/codegen/block_order.h"
#include "compiler/codegen/use_def.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"
#include "vm/object/memory_pool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using KivoBench::Clock;
using KivoBench::median;
using KivoBench::seconds;
using namespace Ruda::IR;

constexpr int Runs = 15;
constexpr int StatementsPerBlock = 10;

// Nine moves over a few temps, then a conditional jump to the next block and
// back to an earlier one (loops), the last block returning.
void buildFunction(Module& module, int blockCount)
{
    Function* f = module.newFunction(KString::fromLiteral("generated"), {}, {});
    const uint32_t temps = 8;
    for (uint32_t t = 0; t < temps; ++t)
        f->newTemp(Typed::value(Ruda::ValueType::Int));
    std::vector<BasicBlock*> blocks;
    blocks.reserve(size_t(blockCount));
    for (int i = 0; i < blockCount; ++i)
        blocks.push_back(f->newBlock());
    for (int i = 0; i < blockCount; ++i) {
        BasicBlock* b = blocks[size_t(i)];
        for (int k = 0; k < StatementsPerBlock - 1; ++k) {
            const uint32_t d = uint32_t(i + k) % temps + 1;
            const uint32_t s = uint32_t(i + 3 * k) % temps + 1;
            b->move(f->temp(d, true), f->binop(BinopCode::Add, f->temp(s), f->number(k)));
        }
        if (i + 1 == blockCount)
            b->ret(f->temp(1));
        else
            b->cjump(f->temp(uint32_t(i) % temps + 1), blocks[size_t(i / 2)], blocks[size_t(i + 1)]);
    }
    Ruda::Codegen::ComputeUseDef::analyseFunction(f);
    Ruda::Codegen::orderFunctionBlocks(f);
    benchmark::DoNotOptimize(f->blocks.data());
}

double runIr(int functions, int blocks)
{
    const Clock::time_point start = Clock::now();
    MemoryPool pool;
    Module module(&pool);
    for (int i = 0; i < functions; ++i)
        buildFunction(module, blocks);
    return seconds(start);
}

std::string generateSource(int blockCount)
{
    std::string text;
    for (int i = 0; i + 1 < blockCount; i += 2) {
        text += "if t" + std::to_string(i % 8) + " > " + std::to_string(i) + " {\n";
        for (int k = 0; k < 2 * StatementsPerBlock - 2; ++k) {
            text += "    t" + std::to_string((i + k) % 8) + " = t" + std::to_string((i + 3 * k) % 8) + " + " +
                std::to_string(k) + "\n";
        }
        text += "}\n";
    }
    return text;
}

double runParser(const KString& code)
{
    const Clock::time_point start = Clock::now();
    MemoryPool pool;
    Silver::ParseContext context(&pool);
    Silver::Lexer lexer(&context);
    lexer.setCode(code, 1);
    Silver::Parser parser(&context);
    const bool accepted = parser.parse(Silver::Parser::StartStatementList);
    benchmark::DoNotOptimize(parser.ast());
    const double time = seconds(start);
    return accepted ? time : -1;
}

void fail(const char* what)
{
    std::fprintf(stderr, "kivo_bench_ir: %s\n", what);
    std::exit(1);
}

// Blocks and moves (statements before each terminator) of the built IR, if
// statements and the assignments in their bodies of the parsed source.
void checkSameProgram(const KString& code, int blockCount)
{
    MemoryPool irPool;
    Module module(&irPool);
    buildFunction(module, blockCount);
    const Function* f = module.functions.back();
    size_t moves = 0;
    for (const BasicBlock* b : f->blocks)
        moves += b->statements.empty() ? 0 : b->statements.size() - 1;

    MemoryPool pool;
    Silver::ParseContext context(&pool);
    Silver::Lexer lexer(&context);
    lexer.setCode(code, 1);
    Silver::Parser parser(&context);
    if (!parser.parse(Silver::Parser::StartStatementList) || !parser.ast() ||
        parser.ast()->kind != Silver::AST::Node::Kind_Program)
        fail("the generated source does not parse to a program");
    size_t ifs = 0, assignments = 0;
    for (auto* item = static_cast<Silver::AST::Program*>(parser.ast())->statements; item; item = item->next) {
        if (!item->statement || item->statement->kind != Silver::AST::Node::Kind_IfStatement)
            fail("a top-level statement is not an if statement");
        ++ifs;
        auto* body = static_cast<Silver::AST::IfStatement*>(item->statement)->ok;
        if (!body || body->kind != Silver::AST::Node::Kind_Block)
            fail("an if statement has no block");
        for (auto* s = static_cast<Silver::AST::Block*>(body)->statements; s; s = s->next)
            ++assignments;
    }
    if (f->blocks.size() != size_t(blockCount) || ifs * 2 != size_t(blockCount) || assignments != moves)
        fail("the IR and the parsed source do not hold the same program");
}

} // namespace

int main()
{
    constexpr int BigBlocks = 10000;
    constexpr double Statements = double(BigBlocks) * StatementsPerBlock;
    const KString code = KString::fromUtf8(generateSource(BigBlocks));
    if (runParser(code) < 0) {
        std::fprintf(stderr, "kivo_bench_ir: the generated source does not parse\n");
        return 1;
    }
    checkSameProgram(code, BigBlocks);
    std::vector<double> big, small, parse;
    for (int run = 0; run < Runs; ++run) {
        big.push_back(runIr(1, BigBlocks));
        small.push_back(runIr(100, 100));
        parse.push_back(runParser(code));
    }
    const double bigTime = median(big);
    const double smallTime = median(small);
    const double parseTime = median(parse);
    std::printf("ir 1 x 10000 blocks   %8.0f statements  median %7.2f ms  %6.1f ns/statement\n", Statements,
        bigTime * 1e3, bigTime / Statements * 1e9);
    std::printf("ir 100 x 100 blocks   %8.0f statements  median %7.2f ms  %6.1f ns/statement\n", Statements,
        smallTime * 1e3, smallTime / Statements * 1e9);
    std::printf("growth (large / small per statement)  %5.2f\n", bigTime / smallTime);
    KivoBench::reportRatio(
        "kivo_bench_ir", "per_statement_1x10000_vs_100x100_blocks", "-", bigTime / smallTime, "<=", 2);
    std::printf("parser on the same shape  %7.3f MB  median %7.2f ms\n", code.length() / 1048576.0, parseTime * 1e3);
    std::printf("ir build + analysis / parse  %5.2f\n", bigTime / parseTime);
    KivoBench::reportRatio("kivo_bench_ir", "ir_build+analysis", "parse", bigTime / parseTime);
    return 0;
}
