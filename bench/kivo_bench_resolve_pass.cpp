// The resolve pass compiling static member functions, against Lua 5.4 in
// the same binary.
//
// A component with 10,000 one-line static functions ("return v + k") is
// loaded and parsed, then goes through the meta-object passes; the load and
// parse plus the resolve pass that compiles every function are timed,
// against luaL_loadbuffer of one chunk of 10,000 one-line functions (Lua's
// parse and code generation in one). The type passes between them, which
// Lua has no counterpart of, are timed apart and printed. Both sides must
// have compiled 10,000 functions before anything is timed. Where the time
// goes: the pass with the code generator's entries left out (its own walk),
// the driver stopping after code generation (no instruction selection and
// no module data) on trivial bodies ("return 0": set-up, scan and a minimal
// code generation) and on the real ones.

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "bench/support/lua_load.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/passes/meta_object_alias_switch_pass.h"
#include "compiler/passes/meta_object_resolve_pass.h"
#include "support/meta_pass_fixture.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using KivoBench::Clock;
using KivoBench::median;
using KivoBench::seconds;

constexpr int Functions = 10000;
constexpr int Runs = 5;

std::string kivoSource(bool emptyBodies)
{
    std::string text = "Probe as root {\n";
    for (int k = 0; k < Functions; ++k) {
        text += "    static function f" + std::to_string(k) + "(Int v) -> Int { ";
        text += emptyBodies ? "return 0" : "return v + " + std::to_string(k);
        text += " }\n";
    }
    return text + "}\n";
}

std::string luaSource()
{
    std::string text = "local t = {}\n";
    for (int k = 0; k < Functions; ++k)
        text += "t[" + std::to_string(k + 1) + "] = function(v) return v + " + std::to_string(k) + " end\n";
    return text + "return t\n";
}

// The resolve pass with the code generator's entries left out: the pass's
// own walk over the meta-object data.
class WalkOnly : public Helium::MetaObjectResolvePass {
public:
    using MetaObjectResolvePass::MetaObjectResolvePass;

protected:
    bool compileFunction(
        Ruda::CompileContext&, uint64_t, uint64_t, uint64_t, Silver::AST::Node*, Helium::ErrorList&) override
    {
        return true;
    }
};

struct Times {
    double parse = 0; // loading and parsing the source
    double types = 0; // the type passes before the resolve pass
    double resolve = 0;
};

// Loads and parses a fresh project and runs the resolve pass over it: the
// stages' times, and the number of functions that reached their code cells.
Times resolveOnce(const std::string& source, uint32_t options, int* compiled, bool walkOnly = false)
{
    Times times;
    Clock::time_point start = Clock::now();
    MetaPassTest::Project project({{"p/Main.kivo", source}});
    times.parse = seconds(start);
    start = Clock::now();
    project.compileTypes();
    project.compiler.setOptions(project.compiler.options() | options);
    Helium::CompoundUnit* compound = project.compound("p/Main.kivo");
    Helium::MetaObjectAliasDisablePass::run(&project.compiler, compound);
    times.types = seconds(start);
    start = Clock::now();
    if (walkOnly) {
        WalkOnly pass(&project.compiler, compound);
        for (Helium::IR::Object* root : compound->roots)
            root->accept(&pass);
    } else {
        Helium::MetaObjectResolvePass::run(&project.compiler, compound);
    }
    times.resolve = seconds(start);
    Helium::Compiler::MetaObjectData* data = project.compiler.laidOutMetaObjectData(project.object("root"));
    *compiled = 0;
    for (const auto& entry : data->functions) {
        if (project.compiler.image().readWord(size_t(entry.slot & ~uint64_t(3))) != 0)
            ++*compiled;
    }
    if (!project.errors().empty())
        std::printf("kivo: %s\n", project.errors().front().c_str());
    return times;
}

} // namespace

int main()
{
    const std::string full = kivoSource(false);
    const std::string empty = kivoSource(true);
    const std::string lua = luaSource();
    constexpr uint32_t StopAfterCodeGeneration = 0x4;

    int kivoCount = 0, luaCount = 0, scratch = 0;
    (void)resolveOnce(full, 0, &kivoCount);
    (void)KivoBench::timeLuaLoad(lua, "functions", &luaCount);
    if (kivoCount != Functions || luaCount != Functions)
        KivoBench::mismatch("kivo_bench_resolve_pass",
            "kivo compiled " + std::to_string(kivoCount) + " functions, lua " + std::to_string(luaCount) +
                " (expected " + std::to_string(Functions) + ")");
    std::vector<double> kivoTimes, parseTimes, typesTimes, resolveTimes, generationTimes, setUpTimes, walkTimes,
        luaTimes;
    for (int run = 0; run < Runs; ++run) {
        const Times times = resolveOnce(full, 0, &scratch);
        kivoTimes.push_back(times.parse + times.resolve);
        parseTimes.push_back(times.parse);
        typesTimes.push_back(times.types);
        resolveTimes.push_back(times.resolve);
        generationTimes.push_back(resolveOnce(full, StopAfterCodeGeneration, &scratch).resolve);
        setUpTimes.push_back(resolveOnce(empty, StopAfterCodeGeneration, &scratch).resolve);
        walkTimes.push_back(resolveOnce(full, 0, &scratch, true).resolve);
        luaTimes.push_back(KivoBench::timeLuaLoad(lua, "functions", &scratch));
    }
    const double kivo = median(kivoTimes), resolve = median(resolveTimes);
    const double generation = median(generationTimes), setUp = median(setUpTimes);
    const double walk = median(walkTimes);
    const double luaTime = median(luaTimes);
    const double perKivo = kivo / Functions * 1e6, perLua = luaTime / Functions * 1e6;
    std::printf("%d static functions: kivo load and parse plus resolve pass %.1f ms (%.2f us each; parse %.1f ms, "
                "resolve %.1f ms); lua load %.1f ms (%.2f us each)\n",
        Functions, kivo * 1e3, perKivo, median(parseTimes) * 1e3, resolve * 1e3, luaTime * 1e3, perLua);
    std::printf("  per function kivo / lua %.2fx (goal <= 1.50x); the type passes, outside both clocks: %.1f ms\n",
        perKivo / perLua, median(typesTimes) * 1e3);
    std::printf("  where the resolve pass's time goes: its own walk %.1f ms; driver set-up, scan and code generation "
                "of a trivial body %.1f ms; code generation of the real bodies %.1f ms more; selection and module "
                "data %.1f ms\n",
        walk * 1e3, std::max(0.0, setUp - walk) * 1e3, std::max(0.0, generation - setUp) * 1e3,
        std::max(0.0, resolve - generation) * 1e3);
    KivoBench::reportRatio(
        "kivo_bench_resolve_pass", "parse+resolve_per_function", "Lua_load", perKivo / perLua, "<=", 1.5);
    return 0;
}
