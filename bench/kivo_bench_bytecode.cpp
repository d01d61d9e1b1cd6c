// Bytecode benchmark: programs built as IR, selected, loaded and run on the
// interpreter, against Lua 5.4 running the same programs: fib(30), a loop of
// 10^7 masked additions and a 1 MB string built by appends (in Lua with
// table.concat, as a Lua programmer builds a long string). Both sides' results are
// checked to agree before anything is timed; medians of several runs are
// printed with the ratio and the instruction counts (Kivo: instructions
// selected; Lua: instructions executed, counted once by a count hook). Then
// the selection time per IR statement on functions of 10,000 and 100,000
// statements. The array sum reads 10^6 Int elements of an array made
// beforehand on both sides; only the summing is timed.

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "compiler/codegen/block_order.h"
#include "support/isel_programs.h"
#include "vm/containers/typed_array.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using KivoBench::Clock;
using KivoBench::median;
using KivoBench::seconds;

constexpr int Runs = 5;
constexpr uint32_t ChunkBytes = 16384;
constexpr uint32_t Chunks = (1u << 20) / ChunkBytes;

uint64_t g_luaInstructions = 0;

void countHook(lua_State*, lua_Debug*)
{
    ++g_luaInstructions;
}

// Runs the chunk and answers its integer result (the length for a string).
long long runLua(lua_State* lua, int reference)
{
    lua_rawgeti(lua, LUA_REGISTRYINDEX, reference);
    if (lua_pcall(lua, 0, 1, 0) != LUA_OK) {
        std::fprintf(stderr, "kivo_bench_bytecode: %s\n", lua_tostring(lua, -1));
        return -1;
    }
    long long value = lua_isstring(lua, -1) && !lua_isnumber(lua, -1) ? (long long)lua_rawlen(lua, -1)
                                                                      : (long long)lua_tointeger(lua, -1);
    lua_pop(lua, 1);
    return value;
}

struct Case {
    const char* name;
    const char* key; // the case in the summary line
    std::function<void(IselTest::Program&)> build;
    std::vector<uint64_t> arguments;
    bool returnsString;
    // Lua: a chunk returning the function that is timed.
    std::string lua;
};

bool measure(lua_State* lua, const Case& c)
{
    IselTest::Program program;
    c.build(program);
    IselTest::Loaded loaded(program);
    if (!loaded.ok() || !loaded.verdict().empty()) {
        std::fprintf(stderr, "kivo_bench_bytecode: %s does not load: %s\n", c.name, loaded.verdict().c_str());
        return false;
    }
    if (luaL_loadbuffer(lua, c.lua.data(), c.lua.size(), c.name) != LUA_OK) {
        std::fprintf(stderr, "kivo_bench_bytecode: %s\n", lua_tostring(lua, -1));
        return false;
    }
    if (lua_pcall(lua, 0, 1, 0) != LUA_OK) {
        std::fprintf(stderr, "kivo_bench_bytecode: %s\n", lua_tostring(lua, -1));
        return false;
    }
    const int reference = luaL_ref(lua, LUA_REGISTRYINDEX);
    auto runKivo = [&]() -> long long {
        if (!c.returnsString)
            return static_cast<int32_t>(loaded.run(c.arguments));
        KString text;
        loaded.run(c.arguments, reinterpret_cast<uintptr_t>(&text));
        return text.length();
    };
    // The results must agree (Lua's integers are 64-bit: compared modulo 2^32).
    const long long kivoResult = runKivo();
    g_luaInstructions = 0;
    lua_sethook(lua, countHook, LUA_MASKCOUNT, 1);
    const long long luaResult = runLua(lua, reference);
    lua_sethook(lua, nullptr, 0, 0);
    const long long luaCompared = c.returnsString ? luaResult : static_cast<int32_t>(luaResult);
    if (kivoResult != luaCompared)
        KivoBench::mismatch("kivo_bench_bytecode",
            std::string(c.name) + ": kivo gives " + std::to_string(kivoResult) + ", lua " + std::to_string(luaResult));
    std::vector<double> kivoTimes, luaTimes;
    for (int run = 0; run < Runs; ++run) {
        Clock::time_point start = Clock::now();
        runKivo();
        kivoTimes.push_back(seconds(start));
        start = Clock::now();
        runLua(lua, reference);
        luaTimes.push_back(seconds(start));
        lua_gc(lua, LUA_GCCOLLECT, 0);
    }
    luaL_unref(lua, LUA_REGISTRYINDEX, reference);
    const double kivo = median(kivoTimes);
    const double luaTime = median(luaTimes);
    std::printf("%-16s kivo %9.3f ms (%4llu instructions selected)   lua %9.3f ms (%11llu executed)   ratio %.2fx "
                "(goal <= 1.20x)\n",
        c.name, kivo * 1e3, static_cast<unsigned long long>(loaded.instructionCount()), luaTime * 1e3,
        static_cast<unsigned long long>(g_luaInstructions), kivo / luaTime);
    KivoBench::reportRatio("kivo_bench_bytecode", c.key, "Lua", kivo / luaTime, "<=", 1.2);
    return true;
}

// Selection time per statement of one long straight-line function.
double selectionTimePerStatement(int statements)
{
    using namespace Ruda::IR;
    std::vector<double> times;
    for (int run = 0; run < Runs; ++run) {
        IselTest::Program p;
        Function* f = p.function("long");
        Temp* a = p.temp(f, 2);
        Temp* b = p.temp(f, 2);
        BasicBlock* block = f->newBlock();
        for (int n = 0; n < statements; ++n)
            block->move(n % 2 ? a : b, f->binop(BinopCode::Add, a, p.intConst(f, n)));
        block->ret(a);
        Ruda::Codegen::orderFunctionBlocks(f);
        FrozenImageWriter image;
        Ruda::SelectionContext context;
        context.image = &image;
        const Clock::time_point start = Clock::now();
        Ruda::InstructionSelection selection(context);
        selection.selectFunction(f);
        times.push_back(seconds(start));
    }
    return median(times) / statements;
}

} // namespace

int main()
{
    const std::string piece(ChunkBytes, 'x');
    constexpr int ArrayItems = 1000000;
    std::vector<int32_t> items(ArrayItems);
    for (int i = 0; i < ArrayItems; ++i)
        items[size_t(i)] = i % 100;
    Ruda::VM::ArrayVoid array = Ruda::VM::ArrayVoid::adopt(new Ruda::VM::ArrayInterfaceT<int32_t>(std::move(items)));
    const uint64_t arrayWord = reinterpret_cast<uintptr_t>(&array);
    const std::vector<Case> cases = {
        {"fib(30)", "fib30", IselTest::buildFib, {30}, false,
            "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end "
            "return function() return fib(30) end"},
        {"loop 10^7", "loop", [](IselTest::Program& p) { IselTest::buildSumLoop(p, 7); }, {10000000}, false,
            "return function() local s = 0 for i = 1, 10000000 do s = s + (i & 7) end return s end"},
        {"1 MB appends", "appends_1MB",
            [&](IselTest::Program& p) { IselTest::buildAppends(p, KString::fromUtf8(piece)); }, {Chunks}, true,
            "local piece = string.rep('x', " + std::to_string(ChunkBytes) +
                ") return function() local parts = {} for i = 1, " + std::to_string(Chunks) +
                " do parts[i] = piece end return table.concat(parts) end"},
        {"array sum 10^6", "array_sum", IselTest::buildArraySum, {arrayWord, ArrayItems}, false,
            "local t = {} for i = 1, " + std::to_string(ArrayItems) +
                " do t[i] = (i - 1) % 100 end return function() local s = 0 for i = 1, #t do s = s + t[i] end "
                "return s end"},
    };
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    bool ok = true;
    for (const Case& c : cases)
        ok = measure(lua, c) && ok;
    lua_close(lua);
    const double small = selectionTimePerStatement(10000);
    const double large = selectionTimePerStatement(100000);
    std::printf("selection: %.1f ns per statement at 10,000 statements, %.1f ns at 100,000 (ratio %.2f)\n", small * 1e9,
        large * 1e9, large / small);
    KivoBench::reportRatio("kivo_bench_bytecode", "selection_growth_10x_statements", "-", large / small);
    return ok ? 0 : 1;
}
