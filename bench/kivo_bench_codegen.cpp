// Script code generator benchmark, against Lua 5.4 in the same binary.
//
// Compile: a generated script of about 1 MB (functions with locals,
// arithmetic, loops, a switch, calls, closures, string and array literals)
// and the same program in Lua. Kivo's side is timed as the parse alone and
// as the driver's work (scan, code generation, finishing, selection); Lua's
// as luaL_loadbuffer (its whole work, parse included). Both sides must have
// compiled the same number of functions and give the same value from a
// sample call before anything is timed.
//
// Run: fib(30), a 10^7 loop, a 1 MB string built by appends (Lua's with
// table.concat, as a Lua programmer builds one), the sum of a
// 10^6-element array and 10^6 Math.max calls, compiled from source, against
// Lua running them. Medians of several runs, their ratio, and the number of
// instructions selected for each program.
//
// Methods: fib(30), the loop and the appends again as a program writes them
// in a component, functions of an `Object` called on it, run as a whole
// module through the headless runner's code; the run of a module that only
// logs is subtracted (module creation and teardown), and what the program
// logged must be Lua's value.
//
// Liveness memory: the bytes held after compiling straight functions of
// 10,000 and 100,000 statements (they must grow linearly).

#include "app/tests/support/project_runner.h"
#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "compiler/ast/ast.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"
#include "support/codegen_run.h"
#include "vm/containers/typed_array.h"
#include "vm/object/memory_pool.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using KivoBench::Clock;
using KivoBench::median;
using KivoBench::seconds;
using Ruda::IR::Typed;

constexpr int Runs = 5;

// One generated function in both languages: a loop with a switch, a
// closure over a local, an array and a string literal.
void appendFunction(std::string& kivo, std::string& lua, int k)
{
    const std::string name = "f" + std::to_string(k);
    kivo += "var " + name +
        " = function(Int n) -> Int {\n"
        "    var s = " +
        std::to_string(k % 7) +
        "\n"
        "    for var i = 0; i < n; i = i + 1 {\n"
        "        switch i % 3 {\n"
        "        case 0: s = s + i * 2\n"
        "        case 1: s = s - 1\n"
        "        default: s = s + 3\n"
        "        }\n"
        "    }\n"
        "    var add = function(Int v) -> Int { return v + s }\n"
        "    var a = [1, 2, n]\n"
        "    var t = \"text of function " +
        name +
        "\"\n"
        "    return add(n) + t.length\n"
        "}\n";
    lua += "local function " + name +
        "(n)\n"
        "    local s = " +
        std::to_string(k % 7) +
        "\n"
        "    for i = 0, n - 1 do\n"
        "        local r = i % 3\n"
        "        if r == 0 then s = s + i * 2\n"
        "        elseif r == 1 then s = s - 1\n"
        "        else s = s + 3 end\n"
        "    end\n"
        "    local add = function(v) return v + s end\n"
        "    local a = {1, 2, n}\n"
        "    local t = \"text of function " +
        name +
        "\"\n"
        "    return add(n) + #t\n"
        "end\n";
}

struct Generated {
    std::string kivo;
    std::string lua;
    int functions = 0;
};

Generated generate(size_t bytes)
{
    Generated g;
    // Lua allows 200 locals per function: the functions go into a table
    // there, so that both sides hold one main function and the generated
    // ones (two per generated function: itself and its closure).
    g.lua = "local F = {}\n";
    int k = 0;
    while (g.kivo.size() < bytes) {
        std::string kivo, lua;
        appendFunction(kivo, lua, k);
        g.kivo += kivo;
        const std::string name = "f" + std::to_string(k);
        g.lua += "do\n" + lua + "F." + name + " = " + name + "\nend\n";
        ++k;
    }
    g.functions = 1 + 2 * k;
    g.kivo += "f0(10) + f" + std::to_string(k - 1) + "(12)\n";
    g.lua += "return F.f0(10) + F.f" + std::to_string(k - 1) + "(12)\n";
    return g;
}

int countLuaFunctions(const std::string& text)
{
    int count = 1; // the main chunk
    for (size_t at = text.find("function"); at != std::string::npos; at = text.find("function", at + 8))
        ++count;
    // "text of function fN" inside the string literals.
    for (size_t at = text.find("text of function"); at != std::string::npos; at = text.find("text of function", at + 1))
        --count;
    return count;
}

bool compileBenchmark()
{
    const Generated g = generate(1 << 20);
    // Correctness first: the same number of functions, the same sample value.
    CodegenTest::Session session(g.kivo);
    if (!session.compiled()) {
        std::fprintf(
            stderr, "kivo_bench_codegen: the generated script does not compile:\n%s\n", session.errorText().c_str());
        return false;
    }
    const int kivoFunctions = int(session.context().emittedFunctions.size());
    const int luaFunctions = countLuaFunctions(g.lua);
    if (!session.load().empty()) {
        std::fprintf(stderr, "kivo_bench_codegen: the generated script does not verify\n");
        return false;
    }
    const int32_t kivoValue = session.runInt();
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    long long luaValue = -1;
    if (luaL_loadbuffer(lua, g.lua.data(), g.lua.size(), "generated") == LUA_OK && lua_pcall(lua, 0, 1, 0) == LUA_OK)
        luaValue = lua_tointeger(lua, -1);
    lua_settop(lua, 0);
    if (kivoFunctions != g.functions || luaFunctions != g.functions || kivoValue != luaValue) {
        std::fprintf(stderr, "kivo_bench_codegen: compile check: functions %d / %d (expected %d), values %d / %lld\n",
            kivoFunctions, luaFunctions, g.functions, kivoValue, luaValue);
        lua_close(lua);
        return false;
    }

    std::vector<double> parseTimes, compileTimes, luaTimes;
    for (int run = 0; run < Runs; ++run) {
        MemoryPool pool;
        Silver::ParseContext context(&pool);
        const KString code = KString::fromUtf8(g.kivo);
        Clock::time_point start = Clock::now();
        Silver::AST::Node* body = CodegenTest::parseBody(context, code, false, nullptr, nullptr);
        parseTimes.push_back(seconds(start));
        Helium::Compiler compiler;
        Ruda::CompileContext compile(&compiler);
        compile.sourcePath = KString::fromLiteral("/bench/Generated.kivo");
        Helium::ErrorList errors;
        start = Clock::now();
        const uint64_t cell = Ruda::compileTypedValue(compile, 0, 0, Typed::value(Ruda::ValueType::Int), body, errors);
        compileTimes.push_back(seconds(start));
        if (!cell)
            return false;
        start = Clock::now();
        luaL_loadbuffer(lua, g.lua.data(), g.lua.size(), "generated");
        luaTimes.push_back(seconds(start));
        lua_settop(lua, 0);
    }
    lua_close(lua);
    const double parse = median(parseTimes), compile = median(compileTimes), luaLoad = median(luaTimes);
    std::printf("compile %.2f MB, %d functions: kivo parse %.1f ms, code generation %.1f ms; lua load %.1f ms\n",
        double(g.kivo.size()) / (1 << 20), g.functions, parse * 1e3, compile * 1e3, luaLoad * 1e3);
    std::printf("  code generation / lua load %.2fx (goal <= 1.00x); parse + code generation / lua load %.2fx (goal "
                "<= 2.00x)\n",
        compile / luaLoad, (parse + compile) / luaLoad);
    KivoBench::reportRatio("kivo_bench_codegen", "codegen_1MB", "Lua_load", compile / luaLoad, "<=", 1.0);
    KivoBench::reportRatio(
        "kivo_bench_codegen", "parse+codegen_1MB", "Lua_load", (parse + compile) / luaLoad, "<=", 2.0);
    return true;
}

// Runs the chunk's function and answers its integer result (the length
// for a string).
long long runLua(lua_State* lua, int reference)
{
    lua_rawgeti(lua, LUA_REGISTRYINDEX, reference);
    if (lua_pcall(lua, 0, 1, 0) != LUA_OK) {
        std::fprintf(stderr, "kivo_bench_codegen: %s\n", lua_tostring(lua, -1));
        lua_pop(lua, 1);
        return -1;
    }
    const long long value = lua_tointeger(lua, -1);
    lua_pop(lua, 1);
    return value;
}

struct RunCase {
    const char* name;
    std::string kivo;
    CodegenTest::Options options;
    std::vector<uint64_t> arguments;
    std::string lua; // a chunk returning the function that is timed
    int iterations;
};

uint64_t g_luaInstructions = 0;

void countHook(lua_State*, lua_Debug*)
{
    ++g_luaInstructions;
}

bool runBenchmark(lua_State* lua, const RunCase& c)
{
    CodegenTest::Session session(c.kivo, c.options);
    if (!session.compiled()) {
        std::fprintf(stderr, "kivo_bench_codegen: %s does not compile:\n%s\n", c.name, session.errorText().c_str());
        return false;
    }
    const std::string verdict = session.load();
    if (!verdict.empty()) {
        std::fprintf(stderr, "kivo_bench_codegen: %s does not verify: %s\n", c.name, verdict.c_str());
        return false;
    }
    if (luaL_loadbuffer(lua, c.lua.data(), c.lua.size(), c.name) != LUA_OK || lua_pcall(lua, 0, 1, 0) != LUA_OK) {
        std::fprintf(stderr, "kivo_bench_codegen: %s\n", lua_tostring(lua, -1));
        return false;
    }
    const int reference = luaL_ref(lua, LUA_REGISTRYINDEX);
    const long long kivoResult = session.runInt(c.arguments);
    g_luaInstructions = 0;
    lua_sethook(lua, countHook, LUA_MASKCOUNT, 1);
    const long long luaResult = static_cast<int32_t>(runLua(lua, reference));
    lua_sethook(lua, nullptr, 0, 0);
    if (kivoResult != luaResult) {
        std::fprintf(stderr, "kivo_bench_codegen: %s: kivo gives %lld, lua %lld\n", c.name, kivoResult, luaResult);
        luaL_unref(lua, LUA_REGISTRYINDEX, reference);
        return false;
    }
    std::vector<double> kivoTimes, luaTimes;
    for (int run = 0; run < Runs; ++run) {
        Clock::time_point start = Clock::now();
        session.run(c.arguments);
        kivoTimes.push_back(seconds(start));
        start = Clock::now();
        runLua(lua, reference);
        luaTimes.push_back(seconds(start));
        lua_gc(lua, LUA_GCCOLLECT, 0);
    }
    luaL_unref(lua, LUA_REGISTRYINDEX, reference);
    const double kivo = median(kivoTimes), luaTime = median(luaTimes);
    std::printf("%-16s kivo %9.3f ms (%4llu instructions selected)   lua %9.3f ms (%.1f executed per iteration)   "
                "ratio %.2fx (goal <= 1.20x)\n",
        c.name, kivo * 1e3, static_cast<unsigned long long>(session.instructionCount()), luaTime * 1e3,
        double(g_luaInstructions) / c.iterations, kivo / luaTime);
    KivoBench::reportRatio("kivo_bench_codegen", c.name, "Lua", kivo / luaTime, "<=", 1.2);
    return true;
}

// A program of one component whose method the start handler calls, its
// value logged.
struct MethodCase {
    const char* name;
    std::string members; // the functions of the Object
    std::string call; // the expression logged, on app
    std::string lua; // a chunk returning the function that is timed
};

KString compiledProgram(const std::string& text)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kivo-bench-codegen-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path main = folder / "App.kivo";
    std::ofstream(main) << text;
    const KString image = KivoTest::compileProject(KString(main.string().c_str()), stderr);
    std::filesystem::remove_all(folder);
    return image;
}

// Runs the module headless; answers the seconds of the whole run, and what
// it logged in out when asked.
double runModule(const KString& image, std::string* out)
{
    KivoTest::RunOptions options;
    options.timeLimitMs = 600000;
    std::fflush(stdout);
    std::FILE* capture = std::tmpfile();
    const int saved = dup(1);
    dup2(fileno(capture), 1);
    const Clock::time_point start = Clock::now();
    const int status = KivoTest::runModule(image, nullptr, options, stderr);
    const double took = seconds(start);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    if (out) {
        std::rewind(capture);
        char buffer[256];
        out->clear();
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture)) > 0;)
            out->append(buffer, n);
    }
    std::fclose(capture);
    if (status != 0) {
        std::fprintf(stderr, "kivo_bench_codegen: a method program's run failed (status %d)\n", status);
        std::exit(1);
    }
    return took;
}

bool methodBenchmark(lua_State* lua, const MethodCase& c, const KString& empty)
{
    const std::string text =
        "Object as app {\n" + c.members + "}\n\non start {\n    System.log(app." + c.call + ")\n}\n";
    const KString image = compiledProgram(text);
    if (image.isEmpty()) {
        std::fprintf(stderr, "kivo_bench_codegen: %s does not compile\n", c.name);
        return false;
    }
    if (luaL_loadbuffer(lua, c.lua.data(), c.lua.size(), c.name) != LUA_OK || lua_pcall(lua, 0, 1, 0) != LUA_OK) {
        std::fprintf(stderr, "kivo_bench_codegen: %s\n", lua_tostring(lua, -1));
        return false;
    }
    const int reference = luaL_ref(lua, LUA_REGISTRYINDEX);
    std::string logged;
    runModule(image, &logged);
    const long long luaResult = runLua(lua, reference);
    if (logged != std::to_string(luaResult) + "\n") {
        std::fprintf(
            stderr, "kivo_bench_codegen: %s: kivo logs \"%s\", lua gives %lld\n", c.name, logged.c_str(), luaResult);
        luaL_unref(lua, LUA_REGISTRYINDEX, reference);
        return false;
    }
    std::vector<double> kivoTimes, emptyTimes, luaTimes;
    for (int run = 0; run < Runs; ++run) {
        kivoTimes.push_back(runModule(image, nullptr));
        emptyTimes.push_back(runModule(empty, nullptr));
        const Clock::time_point start = Clock::now();
        runLua(lua, reference);
        luaTimes.push_back(seconds(start));
        lua_gc(lua, LUA_GCCOLLECT, 0);
    }
    luaL_unref(lua, LUA_REGISTRYINDEX, reference);
    const double kivo = median(kivoTimes) - median(emptyTimes), luaTime = median(luaTimes);
    std::printf("%-16s kivo %9.3f ms (run %.3f ms less an empty module's %.3f ms)   lua %9.3f ms   ratio %.2fx (goal "
                "<= 1.20x)\n",
        c.name, kivo * 1e3, median(kivoTimes) * 1e3, median(emptyTimes) * 1e3, luaTime * 1e3, kivo / luaTime);
    KivoBench::reportRatio("kivo_bench_codegen", c.name, "Lua", kivo / luaTime, "<=", 1.2);
    return true;
}

// The bytes held after compiling a straight function of n statements.
size_t heldAfterCompiling(int statements)
{
    std::string text = "var s = 0\n";
    for (int i = 0; i < statements; ++i)
        text += "s = s + " + std::to_string(i % 97) + "\n";
    text += "s\n";
    const size_t before = mallinfo2().uordblks;
    CodegenTest::Session session(text);
    const size_t after = mallinfo2().uordblks;
    if (!session.compiled()) {
        std::fprintf(stderr, "kivo_bench_codegen: the %d-statement function does not compile\n", statements);
        return 0;
    }
    return after > before ? after - before : 0;
}

} // namespace

int main()
{
    bool ok = compileBenchmark();

    std::string piece(16384, 'x');
    constexpr int ArrayItems = 1000000;
    std::vector<int32_t> items(ArrayItems);
    for (int i = 0; i < ArrayItems; ++i)
        items[size_t(i)] = i % 100;
    Ruda::VM::ArrayVoid array = Ruda::VM::ArrayVoid::adopt(new Ruda::VM::ArrayInterfaceT<int32_t>(std::move(items)));
    const uint64_t arrayWord = reinterpret_cast<uintptr_t>(&array);
    CodegenTest::Options arrayOptions;
    MemoryPool typePool;
    static const KString arrayName = KString::fromLiteral("a");
    arrayOptions.formals.push_back(
        {Typed::array(&typePool, Typed::value(Ruda::ValueType::Int)), KStringRef(arrayName), nullptr});

    const std::vector<RunCase> cases = {
        {"fib(30)",
            "var fib = function(Int n) -> Int { return n }\nfib = function(Int n) -> Int { if n < 2 { return n }; "
            "return fib(n - 1) + fib(n - 2) }\nfib(30)",
            {}, {},
            "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end "
            "return function() return fib(30) end",
            1664079},
        {"loop 10^7", "var s = 0\nfor var i = 1; i <= 10000000; i = i + 1 { s = s + (i & 7) }\ns", {}, {},
            "return function() local s = 0 for i = 1, 10000000 do s = s + (i & 7) end return s end", 10000000},
        {"1 MB appends",
            "var piece = \"" + piece + "\"\nvar s = \"\"\nfor var i = 0; i < 64; i = i + 1 { s = s + piece }\ns.length",
            {}, {},
            "local piece = string.rep('x', 16384) return function() local parts = {} for i = 1, 64 do parts[i] = "
            "piece end return #table.concat(parts) end",
            64},
        {"array sum 10^6", "var s = 0\nfor var x in a { s = s + x }\ns", arrayOptions, {arrayWord},
            "local t = {} for i = 1, 1000000 do t[i] = (i - 1) % 100 end return function() local s = 0 for i = 1, #t "
            "do s = s + t[i] end return s end",
            ArrayItems},
        {"Math.max 10^6", "var m = 0\nfor var i = 0; i < 1000000; i = i + 1 { m = Math.max(m, i % 1000) }\nm", {}, {},
            "return function() local m = 0 for i = 0, 999999 do m = math.max(m, i % 1000) end return m end", 1000000},
    };
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    for (const RunCase& c : cases)
        ok = runBenchmark(lua, c) && ok;

    KivoTest::prepareRunTime();
    const KString empty = compiledProgram("Object as app {\n}\n\non start {\n    System.log(0)\n}\n");
    if (empty.isEmpty()) {
        std::fprintf(stderr, "kivo_bench_codegen: the empty program does not compile\n");
        return 1;
    }
    const std::vector<MethodCase> methods = {
        {"fib(30)_method",
            "    function fib(Int n) -> Int {\n        if (n < 2) {\n            return n\n        }\n"
            "        return fib(n - 1) + fib(n - 2)\n    }\n",
            "fib(30)", cases[0].lua},
        {"loop_10^7_method",
            "    function loop() -> Int {\n        var s = 0\n"
            "        for (var i = 1; i <= 10000000; i = i + 1) {\n            s = s + (i & 7)\n        }\n"
            "        return s\n    }\n",
            "loop()", cases[1].lua},
        {"1_MB_appends_method",
            "    function appends() -> Int {\n        var piece = \"" + piece +
                "\"\n        var s = \"\"\n        for (var i = 0; i < 64; i = i + 1) {\n"
                "            s = s + piece\n        }\n        return s.length\n    }\n",
            "appends()", cases[2].lua},
    };
    for (const MethodCase& c : methods)
        ok = methodBenchmark(lua, c, empty) && ok;
    lua_close(lua);

    const size_t small = heldAfterCompiling(10000);
    const size_t large = heldAfterCompiling(100000);
    std::printf("memory held after compiling: %.1f MB at 10,000 statements, %.1f MB at 100,000 (ratio %.1f, linear "
                "is 10)\n",
        double(small) / (1 << 20), double(large) / (1 << 20), small ? double(large) / double(small) : 0.0);
    KivoBench::reportRatio(
        "kivo_bench_codegen", "memory_100000_vs_10000_statements", "-", small ? double(large) / double(small) : 0.0);
    return ok ? 0 : 1;
}
