// The bytecode interpreter against Lua 5.4, both in this binary. Each side's
// code is loaded once; only the run is timed. Both sides' results are
// checked before timing, and the benchmark stops when they differ.
//
// fib: fib(30), recursive; the Kivo function gets its own value by
//     LoadClosure on each invocation, then CallFunction twice and Ret. Lua's
//     fib is a local function (an upvalue, as a Lua programmer writes it),
//     reached from C through a global set once.
// loop: s = s + i for i = 1 .. 10,000,000 in four instructions per turn
//     (Binop_Add, BinopConstRight_Add, BinopConstRight_Lt, CJump on u32 and
//     i32 forms); the result is s & 0xFFFFFFFF.
// property: 1,000,000 times o.x = o.x + 1 on an Int cell without dependents,
//     through LoadKivoMember and StoreKivoMember (Lua: a plain table field).
// propertyNotified: the same with one native (kind-6) dependent on the cell
//     (Lua: a table behind __newindex calling a function). No goal.

#include "support/bytecode_assembler.h"
#include "support/bytecode_program.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/custom_program.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/vme.h"
#include "vm/object/context.h"
#include "vm/object/object.h"
#include "vm/types/type_descriptor.h"

#include "bench/support/bench_report.h"
#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using TestBytecode::Assembler;
using TestBytecode::Program;

constexpr int kRepetitions = 9;
constexpr uint64_t Copy = Ruda::VM::WordCopyOperator;
constexpr uint64_t kFibResult = 832040;
// The sum 1 + ... + 10,000,000 is 50,000,005,000,000; less 11,641 times 2^32 it leaves
// 2,290,707,264, the low 32 bits that both sides return.
constexpr uint64_t kLoopResult = 2290707264u;
constexpr int kPropertyTurns = 1000000;

// Ends the process with status 1, so no timing is reported after a wrong result. std::exit does
// not unwind the stack: destructors of the caller's locals do not run.
[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "kivo_bench_interpreter: %s\n", what.c_str());
    std::exit(1);
}

// --- Kivo side ---

struct FibProgram {
    Assembler assembler;
    size_t entry = 0;
    // Held by pointer because a Program is built from a filled assembler, and the assembler is
    // filled only in the constructor's body.
    std::unique_ptr<Program> program;
    FibProgram()
    {
        assembler.data({0}); // image references of 0 designate nothing
        entry = TestBytecode::assembleFib(assembler).entry;
        program = std::make_unique<Program>(assembler);
    }
    uint64_t run() { return program->call(entry, {30}); }
};

// Register 1 holds the sum, register 2 the counter i and register 3 the result of the comparison.
struct LoopProgram {
    Assembler assembler;
    size_t entry = 0;
    std::unique_ptr<Program> program;
    LoopProgram()
    {
        Assembler& a = assembler;
        a.data({0});
        entry = a.beginFunction(4);
        a.emit("LoadUInt", {1, 0});
        a.emit("LoadUInt", {2, 1});
        const size_t top = a.here();
        // The u32 addition wraps at 2^32, which is what Lua's final & 0xFFFFFFFF reproduces on its
        // 64-bit sum.
        a.emit("Binop_Add_u32", {1, 1, 2});
        a.emit("BinopConstRight_Add_u32", {2, 2, 1});
        // The test comes after the increment, so the bound is one past the last value added: the
        // turn that adds 10,000,000 leaves i at 10,000,001, the comparison fails and the loop
        // ends.
        a.emit("BinopConstRight_Lt_i32", {3, 2, 10000001});
        // The jump is emitted with a target of 0 and then patched to the first addition, so the
        // two loads above it run once.
        const size_t back = a.emit("CJump", {0, 3, 0});
        a.patchJump(back, top);
        a.emit("Ret", {1, Copy});
        a.finishFunction(entry);
        program = std::make_unique<Program>(a);
    }
    uint64_t run() { return program->call(entry); }
};

// An object with one Int full cell x.
struct Cell : Object {
    // Raw zeroed storage for the cell. Its value is read and written only through the handle
    // operations and the member instructions, never as a plain C++ int.
    alignas(8) unsigned char x[32] = {};
};

// The dependent for the notified case: it does nothing but count its calls, so that checkResults
// can prove that the writes really reached it.
struct CountingProgram : CustomProgram {
    uint64_t runs = 0;
    void hook(Context*, void*) override { ++runs; }
};

// o.x = o.x + 1 in bytecode: LoadKivoMember, BinopConstRight_Add_i32 and
// StoreKivoMember on the object passed as the argument, in a counted loop.
struct PropertyLoop {
    Context* context = nullptr;
    Cell* object = nullptr;
    MemberReference reference;
    CountingProgram program;
    Assembler assembler;
    size_t entry = 0;
    std::unique_ptr<Program> code;

    explicit PropertyLoop(bool withDependent)
    {
        Ruda::VM::Runtime::instance();
        // The Cell is constructed in place, in memory the context hands to the callback. This is
        // why the size passed is that of Cell and why the root object can be cast back to it.
        context = Context::createNative(
            nullptr, nullptr, sizeof(Cell), 0, 0, [](void* at) -> Object* { return new (at) Cell; });
        object = static_cast<Cell*>(context->rootObject());
        // The cell is addressed by its byte distance from the object's start plus the dispatcher
        // of its type. The same pair serves the C++ calls to HandleOps and is written into the
        // bytecode below, so both reach the same cell.
        reference = {static_cast<uint64_t>(reinterpret_cast<char*>(object->x) - reinterpret_cast<char*>(object)),
            Ruda::VM::TypeDescriptor::at(2).fullCellOps, 0};
        if (withDependent) {
            uint64_t word = program.nodeWord();
            HandleOps::dispatch(HandleOps::AddDependent, object, &reference, &word);
        }
        Assembler& a = assembler;
        a.data({0});
        // Register 1 holds the object, 2 the turn counter, 3 the value of x and 4 the comparison.
        entry = a.beginFunction(5);
        a.emit("LoadArgument", {1, 0});
        a.emit("LoadUInt", {2, 0});
        const size_t top = a.here();
        a.emit("LoadKivoMember", {1, 0, 3, 1, reference.offset, reference.dispatcher});
        a.emit("BinopConstRight_Add_i32", {3, 3, 1});
        a.emit("StoreKivoMember", {2, 3, 1, reference.offset, reference.dispatcher});
        a.emit("BinopConstRight_Add_u32", {2, 2, 1});
        // The counter starts at 0 and is compared after its increment, so the body runs for 0 to
        // 999,999, exactly kPropertyTurns times.
        a.emit("BinopConstRight_Lt_u32", {4, 2, uint64_t(kPropertyTurns)});
        a.patchJump(a.emit("CJump", {0, 4, 0}), top);
        // Reads the cell once more instead of returning register 3 as it stands, so the result
        // shows what the stores left in the object.
        a.emit("LoadKivoMember", {3, 0, 3, 1, reference.offset, reference.dispatcher});
        a.emit("Ret", {3, Copy});
        a.finishFunction(entry);
        code = std::make_unique<Program>(a);
    }
    // Takes the node off the cell's dependents while the program that holds it still exists, since
    // members are destroyed after this body. It also runs when no dependent was added, so unlink
    // must accept a node that was never linked.
    ~PropertyLoop() { program.node.unlink(); }

    // Sets the cell back to 0 before the bytecode runs. Without that the object would keep its
    // value between calls, and a second run would return 2,000,000 instead of 1,000,000.
    int32_t run()
    {
        int32_t zero = 0;
        uint32_t flags = 0;
        HandleOps::WriteArgs args{&zero, &flags};
        HandleOps::dispatch(HandleOps::Write, object, &reference, &args);
        return static_cast<int32_t>(code->call(entry, {reinterpret_cast<uintptr_t>(object)}));
    }
};

// --- Lua side ---

struct Lua {
    lua_State* state = nullptr;
    Lua()
    {
        state = luaL_newstate();
        luaL_openlibs(state);
        // In propertyNotified the value goes to store and o itself stays empty. Lua calls
        // __newindex only for absent keys, so a rawset into o would let the function fire on the
        // first turn alone.
        const char* source = R"(
            local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
            _G.fib = fib
            function loop() local s = 0 for i = 1, 10000000 do s = s + i end return s & 0xFFFFFFFF end
            function property()
                local o = {x = 0}
                for i = 1, 1000000 do o.x = o.x + 1 end
                return o.x
            end
            local writes = 0
            function propertyNotified()
                local store = {x = 0}
                local o = setmetatable({}, {__index = store,
                    __newindex = function(t, k, v) rawset(store, k, v) writes = writes + 1 end})
                for i = 1, 1000000 do o.x = o.x + 1 end
                return store.x
            end
        )";
        if (luaL_dostring(state, source) != LUA_OK)
            fail(std::string("Lua load failed: ") + lua_tostring(state, -1));
    }
    ~Lua() { lua_close(state); }
    // Calls a global function with one integer, or with none when the argument is negative. The
    // call is unprotected, so a Lua error ends the process through the panic handler. Popping the
    // result keeps the stack level over the many calls of a benchmark.
    lua_Integer call(const char* name, int argument = -1)
    {
        lua_getglobal(state, name);
        int arguments = 0;
        if (argument >= 0) {
            lua_pushinteger(state, argument);
            arguments = 1;
        }
        lua_call(state, arguments, 1);
        const lua_Integer result = lua_tointeger(state, -1);
        lua_pop(state, 1);
        return result;
    }
};

// One state shared by the checks and the Lua benchmarks. The first use is in checkResults, so
// opening the libraries and compiling the source fall outside the timed loops.
Lua& lua()
{
    static Lua l;
    return l;
}

// --- benchmarks ---

void kivoFib(benchmark::State& state)
{
    // Assembling happens here, before the timed loop; DoNotOptimize keeps the compiler from
    // dropping a result nobody reads.
    FibProgram fib;
    for (auto _ : state)
        benchmark::DoNotOptimize(fib.run());
}

void luaFib(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(lua().call("fib", 30));
}

void kivoLoop(benchmark::State& state)
{
    LoopProgram loop;
    for (auto _ : state)
        benchmark::DoNotOptimize(loop.run());
}

void luaLoop(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(lua().call("loop"));
}

void kivoProperty(benchmark::State& state, bool notified)
{
    PropertyLoop loop(notified);
    for (auto _ : state)
        benchmark::DoNotOptimize(loop.run());
}

void luaProperty(benchmark::State& state, bool notified)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(lua().call(notified ? "propertyNotified" : "property"));
}

// Runs each workload once on both sides and compares both with a fixed expected value, so two
// sides that agree on a wrong answer fail as well.
void checkResults()
{
    FibProgram fib;
    LoopProgram loop;
    PropertyLoop plain(false);
    PropertyLoop notified(true);
    struct Check {
        const char* what;
        uint64_t kivo;
        uint64_t lua;
        uint64_t expected;
    };
    const Check checks[] = {
        {"fib(30)", fib.run(), uint64_t(lua().call("fib", 30)), kFibResult},
        {"loop", loop.run(), uint64_t(lua().call("loop")), kLoopResult},
        {"property", uint64_t(plain.run()), uint64_t(lua().call("property")), uint64_t(kPropertyTurns)},
        {"property with a dependent", uint64_t(notified.run()), uint64_t(lua().call("propertyNotified")),
            uint64_t(kPropertyTurns)},
    };
    for (const Check& c : checks) {
        if (c.kivo != c.expected || c.lua != c.expected)
            fail(std::string(c.what) + ": Kivo " + std::to_string(c.kivo) + ", Lua " + std::to_string(c.lua) +
                ", expected " + std::to_string(c.expected));
    }
    // The count must be exact, so the reset at the start of run, which writes 0 over the initial
    // 0, must not notify. This holds for a first run only: a later reset changes 1,000,000 to 0.
    if (notified.program.runs != uint64_t(kPropertyTurns))
        fail("property with a dependent: the dependent ran " + std::to_string(notified.program.runs) + " times");
}

// One row of the final table. The ours and peer strings must match the names registered in main,
// or the row is silently left out; a goalOp of "-" marks a row without a goal.
struct Pair {
    const char* name;
    const char* key;
    const char* ours;
    const char* peer;
    const char* goalOp;
    double goal;
};

} // namespace

int main(int argc, char** argv)
{
    checkResults();
    auto reg = [](const char* name, auto fn) {
        benchmark::RegisterBenchmark(name, fn)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
    };
    reg("fib/Kivo", kivoFib);
    reg("fib/Lua", luaFib);
    reg("loop/Kivo", kivoLoop);
    reg("loop/Lua", luaLoop);
    reg("property/Kivo", [](benchmark::State& s) { kivoProperty(s, false); });
    reg("property/Lua", [](benchmark::State& s) { luaProperty(s, false); });
    reg("propertyNotified/Kivo", [](benchmark::State& s) { kivoProperty(s, true); });
    reg("propertyNotified/Lua", [](benchmark::State& s) { luaProperty(s, true); });

    // Repetitions of the two sides interleave, so that a busy machine slows
    // both alike and the ratios stay meaningful.
    std::vector<char*> args(argv, argv + argc);
    // The argument list holds a pointer into this string, not a copy; being static, its characters
    // outlive anything that keeps the pointer.
    static std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.push_back(interleave.data());
    KivoBench::initializeWithRepetitions(int(args.size()), args.data(), kRepetitions);
    KivoBench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const Pair pairs[] = {
        {"fib(30)", "fib30", "fib/Kivo", "fib/Lua", "<=", 1.0},
        {"loop of 10,000,000", "loop", "loop/Kivo", "loop/Lua", "<=", 1.0},
        {"o.x = o.x + 1, 1,000,000", "property", "property/Kivo", "property/Lua", "<=", 1.5},
        {"the same with a dependent", "propertyNotified", "propertyNotified/Kivo", "propertyNotified/Lua", "-", 0},
    };
    std::printf("\nKivo time / Lua time (medians of %d repetitions):\n", kRepetitions);
    for (const Pair& p : pairs) {
        const auto ours = reporter.medians.find(p.ours);
        const auto peer = reporter.medians.find(p.peer);
        // A side has no median when its benchmark did not run, for instance under a command-line
        // filter; the zero test guards the division below.
        if (ours == reporter.medians.end() || peer == reporter.medians.end() || peer->second <= 0)
            continue;
        // Below 1 means Kivo is faster: 30 ms against 40 ms gives 0.75, which meets a goal of 1.0.
        const double ratio = ours->second / peer->second;
        if (std::string(p.goalOp) == "-")
            std::printf("  %-28s %8.2f ms vs %8.2f ms  %5.2fx  (no goal)\n", p.name, ours->second, peer->second, ratio);
        else
            std::printf("  %-28s %8.2f ms vs %8.2f ms  %5.2fx  (goal %s %.1fx)\n", p.name, ours->second, peer->second,
                ratio, p.goalOp, p.goal);
        KivoBench::reportRatio("kivo_bench_interpreter", p.key, "Lua", ratio, p.goalOp, p.goal);
    }
    return 0;
}
