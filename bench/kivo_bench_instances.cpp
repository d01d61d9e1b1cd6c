// Compiled instances, against Lua 5.4 in the same binary.
//
// Assignment: a generated project of 200 component files holding 10,000
// bindings "a * 3 + 1" and 10,000 literal values is compiled; the loading
// and parsing stage plus the property assignment stage (binding compilation
// included) are timed against luaL_loadbuffer (Lua's parse and code
// generation) of one chunk holding the same: per file a table of the
// literal values and 50 closures "function(self) return self.a * 3 + 1 end".
// The stages between (types, layout), which Lua has no counterpart of, are
// outside the clock and printed. The values that reached the code generator
// are printed: the literals must not.
//
// Instances: 10,000 contexts of a compiled component with 20 properties are
// created (Context::create copies the component's image), against Lua making
// 10,000 tables of 20 fields with a metatable through a constructor, both
// timed by the same steady clock; both sides read back the sum of all fields
// before anything is timed.

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "bench/support/lua_load.h"
#include "compiler/components/compiler.h"
#include "support/project_compile.h"
#include "vm/handles/handle_ops.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using KivoBench::Clock;
using KivoBench::median;
using KivoBench::seconds;

constexpr int Files = 200;
constexpr int BindingsPerFile = 50;
constexpr int LiteralsPerFile = 50;
constexpr int Instances = 10000;
constexpr int Fields = 20;
constexpr int Runs = 5;

std::map<std::string, std::string> assignmentProject()
{
    std::map<std::string, std::string> files;
    std::string main = "Object {\n";
    for (int f = 0; f < Files; ++f) {
        const std::string name = "C" + std::to_string(f);
        std::string text = "Object {\n    property Int a: 2\n";
        for (int k = 0; k < BindingsPerFile; ++k)
            text += "    property Int b" + std::to_string(k) + ": a * 3 + 1\n";
        // The file's own a counts as one of its literals.
        for (int k = 1; k < LiteralsPerFile; ++k)
            text += "    property Int l" + std::to_string(k) + ": " + std::to_string(k) + "\n";
        files["p/" + name + ".kivo"] = text + "}\n";
        main += "    property " + name + " c" + std::to_string(f) + ": " + name + " { }\n";
    }
    files["p/Main.kivo"] = main + "}\n";
    return files;
}

// The same content as Lua: per file a table of its literals (a and the
// l<k>), and its closures in the returned list.
std::string luaClosures()
{
    std::string text = "local t = {}\n";
    int closure = 0;
    for (int f = 0; f < Files; ++f) {
        text += "t.c" + std::to_string(f) + " = {a = 2";
        for (int k = 1; k < LiteralsPerFile; ++k)
            text += ", l" + std::to_string(k) + " = " + std::to_string(k);
        text += "}\n";
        for (int k = 0; k < BindingsPerFile; ++k)
            text += "t[" + std::to_string(++closure) + "] = function(self) return self.a * 3 + 1 end\n";
    }
    return text + "return t\n";
}

struct AssignTimes {
    double parse = 0; // loading and parsing
    double between = 0; // types and layout
    double assignment = 0;
};

AssignTimes assignOnce(const std::map<std::string, std::string>& files, uint64_t* compiled, bool* ok)
{
    auto project = compileProject(files, "p/Main.kivo", 0);
    *ok = project->compiler->errors().empty() && !project->module.isEmpty();
    if (!*ok && !project->compiler->errors().empty())
        std::printf("kivo: %s\n", project->compiler->errors().front().toString().toUtf8().toStdString().c_str());
    *compiled = project->compiler->compiledValueCount();
    using Stage = Helium::Compiler::Stage;
    const Helium::Compiler& compiler = *project->compiler;
    return {compiler.stageSeconds(Stage::Load),
        compiler.stageSeconds(Stage::Types) + compiler.stageSeconds(Stage::MetaObjects) +
            compiler.stageSeconds(Stage::Layout),
        compiler.assignmentSeconds()};
}

// Creates the instances, then reads every field of every one: the time of
// the creation and the sum read.
double createOnce(KivoModule* module, const std::vector<MemberReference>& members, int64_t* sum)
{
    const CompiledContextRecord record = module->rootRecord();
    std::vector<Context*> contexts;
    contexts.reserve(Instances);
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < Instances; ++i)
        contexts.push_back(Context::create(module, &record));
    const double time = seconds(start);
    *sum = 0;
    for (Context* context : contexts) {
        Object* root = context ? context->rootObject() : nullptr;
        if (!root)
            continue;
        for (const MemberReference& member : members) {
            int32_t value = 0;
            HandleOps::dispatch(HandleOps::Read, root, &member, &value);
            *sum += value;
        }
    }
    for (Context* context : contexts) {
        if (context)
            Context::destroyExplicitly(context);
    }
    return time;
}

const char* const LuaInstances = R"(
local mt = {}
mt.__index = mt
local function new(i)
    local t = setmetatable({}, mt)
    t.p0 = 0 t.p1 = 1 t.p2 = 2 t.p3 = 3 t.p4 = 4 t.p5 = 5 t.p6 = 6 t.p7 = 7 t.p8 = 8 t.p9 = 9
    t.p10 = 10 t.p11 = 11 t.p12 = 12 t.p13 = 13 t.p14 = 14 t.p15 = 15 t.p16 = 16 t.p17 = 17 t.p18 = 18 t.p19 = 19
    return t
end
local n = ...
local clock = wallClock
local list = {}
local start = clock()
for i = 1, n do list[i] = new(i) end
local time = clock() - start
local sum = 0
for i = 1, n do
    local t = list[i]
    sum = sum + t.p0 + t.p1 + t.p2 + t.p3 + t.p4 + t.p5 + t.p6 + t.p7 + t.p8 + t.p9
    sum = sum + t.p10 + t.p11 + t.p12 + t.p13 + t.p14 + t.p15 + t.p16 + t.p17 + t.p18 + t.p19
end
return time, sum
)";

// The steady clock Kivo's side is timed with, in seconds, for the Lua chunk
// (os.clock would give processor time, not the wall time Kivo's side has).
int luaWallClock(lua_State* state)
{
    lua_pushnumber(state, std::chrono::duration<double>(Clock::now().time_since_epoch()).count());
    return 1;
}

double luaCreateOnce(int64_t* sum)
{
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    lua_register(state, "wallClock", luaWallClock);
    double time = 0;
    *sum = 0;
    if (luaL_loadstring(state, LuaInstances) == LUA_OK) {
        lua_pushinteger(state, Instances);
        if (lua_pcall(state, 1, 2, 0) == LUA_OK) {
            time = lua_tonumber(state, -2);
            *sum = lua_tointeger(state, -1);
        }
    }
    lua_close(state);
    return time;
}

} // namespace

int main()
{
    // Assignment.
    const auto files = assignmentProject();
    const std::string lua = luaClosures();
    uint64_t compiled = 0;
    bool ok = false;
    int closures = 0;
    (void)assignOnce(files, &compiled, &ok);
    (void)KivoBench::timeLuaLoad(lua, "closures", &closures);
    if (!ok || compiled != uint64_t(Files * BindingsPerFile) || closures != Files * BindingsPerFile)
        KivoBench::mismatch("kivo_bench_instances",
            "kivo compiled " + std::to_string(compiled) + " values (" + (ok ? "module made" : "no module") + "), lua " +
                std::to_string(closures) + " closures (expected " + std::to_string(Files * BindingsPerFile) + ")");
    std::vector<double> kivoTimes, parseTimes, betweenTimes, luaTimes;
    for (int run = 0; run < Runs; ++run) {
        const AssignTimes times = assignOnce(files, &compiled, &ok);
        kivoTimes.push_back(times.parse + times.assignment);
        parseTimes.push_back(times.parse);
        betweenTimes.push_back(times.between);
        luaTimes.push_back(KivoBench::timeLuaLoad(lua, "closures", &closures));
    }
    const double kivo = median(kivoTimes), luaTime = median(luaTimes);
    std::printf("%d bindings and %d literals in %d files: kivo load and parse plus property assignment %.1f ms "
                "(parse %.1f ms); lua load of the same %.1f ms\n",
        Files * BindingsPerFile, Files * LiteralsPerFile, Files, kivo * 1e3, median(parseTimes) * 1e3, luaTime * 1e3);
    std::printf("  types and layout, outside both clocks: %.1f ms\n", median(betweenTimes) * 1e3);
    std::printf(
        "  values that reached the code generator: %llu (literals: none)\n", static_cast<unsigned long long>(compiled));
    std::printf("  kivo / lua %.2fx (goal <= 1.50x)\n", kivo / luaTime);
    KivoBench::reportRatio("kivo_bench_instances", "parse+assignment", "Lua_load", kivo / luaTime, "<=", 1.5);

    // Instances.
    std::string component = "Object {\n";
    for (int k = 0; k < Fields; ++k)
        component += "    property Int p" + std::to_string(k) + ": " + std::to_string(k) + "\n";
    auto project = compileProject({{"p/Main.kivo", component + "}\n"}}, "p/Main.kivo", 0);
    KivoModule* module = project->module.isEmpty() ? nullptr : KivoModule::create(project->module);
    if (!module)
        KivoBench::mismatch("kivo_bench_instances", "the component did not compile into a module");
    std::vector<MemberReference> members;
    {
        const CompiledContextRecord record = module->rootRecord();
        Context* probe = Context::create(module, &record);
        const MetaObject* meta = probe && probe->rootObject() ? probe->rootObject()->metaObject() : nullptr;
        for (int k = 0; meta && k < Fields; ++k) {
            const MetaObject::PropertyData* data = meta->findProperty(KString(("p" + std::to_string(k)).c_str()));
            if (data)
                members.push_back(MemberReference{data->offset, data->handleOps, 0});
        }
        if (probe)
            Context::destroyExplicitly(probe);
    }
    int64_t kivoSum = 0, luaSum = 0;
    (void)createOnce(module, members, &kivoSum);
    (void)luaCreateOnce(&luaSum);
    const int64_t expected = int64_t(Instances) * (Fields * (Fields - 1) / 2);
    if (members.size() != size_t(Fields) || kivoSum != expected || luaSum != expected) {
        module->release();
        KivoBench::mismatch("kivo_bench_instances",
            "kivo sum " + std::to_string(kivoSum) + ", lua sum " + std::to_string(luaSum) + " (expected " +
                std::to_string(expected) + ")");
    }
    std::vector<double> createTimes, luaCreateTimes;
    for (int run = 0; run < Runs; ++run) {
        createTimes.push_back(createOnce(module, members, &kivoSum));
        luaCreateTimes.push_back(luaCreateOnce(&luaSum));
    }
    module->release();
    const double create = median(createTimes), luaCreate = median(luaCreateTimes);
    std::printf("%d instances of %d properties: Context::create %.1f ms; lua constructor %.1f ms (sums %lld)\n",
        Instances, Fields, create * 1e3, luaCreate * 1e3, static_cast<long long>(kivoSum));
    std::printf("  kivo / lua %.2fx (goal <= 1.00x)\n", create / luaCreate);
    KivoBench::reportRatio("kivo_bench_instances", "create_10000", "Lua_constructor", create / luaCreate, "<=", 1.0);
    return 0;
}
