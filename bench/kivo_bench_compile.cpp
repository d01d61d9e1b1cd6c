// Whole compiles and start-up, against Lua 5.4 in the same binary.
//
// Cold compile: a generated project of 200 component files (20,000 bindings,
// 2,000 functions, anchored children and state values) is compiled from a
// memory drive into module bytes, against luaL_loadbuffer of the same project
// written as Lua (the same expressions as closures, the same functions), one
// chunk per file. The ratio is per source byte; each compile stage's share of
// the Kivo time is printed.
//
// Warm rebuild: one character of one file changed, compiled again through a
// shared parsed-unit cache that holds the other files' parses; against the
// cold compile.
//
// Start-up: from the module bytes of the hello program to its last log line
// (KivoModule::create, Context::create, the start handler's lines), against
// lua_load of the same program dumped with lua_dump, plus lua_pcall. Both
// print their lines into one captured standard output, and both sides' lines
// are checked to be the same before anything is timed.

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "bench/support/generated_project.h"
#include "compiler/cache/compiler_cache.h"
#include "compiler/components/compiler.h"
#include "compiler/parser/script_tokenizer.h"
#include "core/eventloop/event_loop.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/fs/path.h"
#include "core/log/klog.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using KivoBench::Clock;
using KivoBench::median;
using KivoBench::seconds;

constexpr int Files = 200;
constexpr int BindingsPerFile = 100; // one of them a state value
constexpr int FunctionsPerFile = 10;
constexpr int Runs = 5;
constexpr int StartupsPerRun = 200;

// --- The generated project, in both languages -----------------------------

struct Project {
    std::map<std::string, std::string> kivo; // path to text
    std::vector<std::string> lua; // one chunk per file
    size_t kivoBytes = 0;
    size_t luaBytes = 0;
};

Project generateProject()
{
    Project project;
    std::string main = "Item {\n";
    std::string luaMain = "local M = {}\n";
    for (int f = 0; f < Files; ++f) {
        const std::string name = "C" + std::to_string(f);
        const BenchProject::ComponentFile file = BenchProject::componentFile(name, BindingsPerFile, FunctionsPerFile);
        const std::string& kivo = file.kivo;
        const std::string& lua = file.lua;
        const std::string& states = file.states;
        project.kivo["p/" + name + ".kivo"] = kivo;
        project.kivo["p/" + name + ".states.kivo"] = states;
        project.lua.push_back(lua);
        main += "    property " + name + " c" + std::to_string(f) + ": " + name + " { }\n";
        luaMain += "M.c" + std::to_string(f) + " = { component = \"" + name + "\" }\n";
    }
    project.kivo["p/Main.kivo"] = main + "}\n";
    project.lua.push_back(luaMain + "return M\n");
    for (const auto& [path, text] : project.kivo)
        project.kivoBytes += text.size();
    for (const std::string& text : project.lua)
        project.luaBytes += text.size();
    return project;
}

// --- Kivo side -------------------------------------------------------------

void prepareProcess()
{
    Silver::registerScriptTokenizer();
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    EventLoop::initMainLoop();
}

// A memory drive over the files; the caller releases it.
MemoryDrive* driveOf(const std::map<std::string, std::string>& files)
{
    PackFile pack;
    for (const auto& [path, text] : files)
        pack.appendData(KString(path.c_str()), KString::fromUtf8(text.data(), int(text.size())).toUtf8(), 0);
    return new MemoryDrive(pack.image());
}

struct CompileRun {
    double seconds = 0;
    KString module;
    std::string firstError;
    uint64_t compiledValues = 0;
    double stages[Helium::Compiler::StageCount] = {};
    double codegen = 0;
};

// One compile of mainPath from the drive, through cache when given (else the
// compiler's own, which parses every file).
CompileRun compileOnce(MemoryDrive* drive, const char* mainPath, Helium::CompilerCache* cache)
{
    CompileRun run;
    auto compiler = std::make_unique<Helium::Compiler>();
    if (cache)
        compiler->setCompilerCache(cache);
    const Clock::time_point start = Clock::now();
    run.module = compiler->compile(FS::Path(drive, KString(mainPath)));
    run.seconds = seconds(start);
    if (!compiler->errors().empty())
        run.firstError = compiler->errors().front().toString().toUtf8().toStdString();
    run.compiledValues = compiler->compiledValueCount();
    for (int s = 0; s < Helium::Compiler::StageCount; ++s)
        run.stages[s] = compiler->stageSeconds(Helium::Compiler::Stage(s));
    run.codegen = compiler->codegenSeconds();
    return run;
}

// --- Lua side --------------------------------------------------------------

double luaLoadProject(const Project& project, bool* ok)
{
    lua_State* state = luaL_newstate();
    const Clock::time_point start = Clock::now();
    *ok = true;
    for (size_t i = 0; i < project.lua.size(); ++i) {
        const std::string& chunk = project.lua[i];
        if (luaL_loadbuffer(state, chunk.data(), chunk.size(), "file") != LUA_OK) {
            if (*ok)
                std::printf("lua: %s\n", lua_tostring(state, -1));
            *ok = false;
        }
        lua_settop(state, 0);
    }
    const double time = seconds(start);
    lua_close(state);
    return time;
}

// --- Start-up --------------------------------------------------------------

// Standard output into a memory file while captured, so that both sides'
// log lines can be compared and neither pays for a terminal.
class CapturedOutput {
public:
    CapturedOutput()
    {
        std::fflush(stdout);
        m_file = memfd_create("kivo-bench-out", 0);
        m_saved = dup(1);
        dup2(m_file, 1);
    }
    ~CapturedOutput()
    {
        std::fflush(stdout);
        dup2(m_saved, 1);
        close(m_saved);
        close(m_file);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // What was written since the last take.
    std::string take()
    {
        std::fflush(stdout);
        const off_t size = lseek(m_file, 0, SEEK_END);
        std::string text(size_t(size), '\0');
        if (size > 0 && pread(m_file, text.data(), text.size(), 0) != size)
            text.clear();
        if (ftruncate(m_file, 0) != 0)
            text += "(capture not reset)";
        lseek(m_file, 0, SEEK_SET);
        return text;
    }

private:
    int m_file = -1;
    int m_saved = -1;
};

// Kivo's log joins its values with blanks and writes the line, flushed, to
// standard output; the Lua program's log does the same.
int luaLog(lua_State* state)
{
    const int count = lua_gettop(state);
    std::string line;
    for (int i = 1; i <= count; ++i) {
        size_t length = 0;
        const char* text = luaL_tolstring(state, i, &length);
        if (i > 1)
            line += ' ';
        line.append(text, length);
        lua_pop(state, 1);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return 0;
}

// The hello program in Lua: app's b is re-evaluated whenever a property is
// written, as the binding is.
const char* const LuaHello = R"(
local store = { a = 2, name = "Kivo" }
local function bindingB(s) return s.a * 3 + 1 end
store.b = bindingB(store)
local app = setmetatable({}, {
    __index = store,
    __newindex = function(_, key, value)
        store[key] = value
        store.b = bindingB(store)
    end,
})
function store.greet(self, who) return "Hello, " .. who end
function store.sum(self, n)
    local total = 0
    for i = 1, n do
        total = total + i
    end
    return total
end
log(app:greet(app.name), app.b)
app.a = 5
log(app.b)
log("sum", app:sum(100))
)";

int dumpWriter(lua_State*, const void* bytes, size_t size, void* out)
{
    static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
    return 0;
}

const char* readChunk(lua_State*, void* data, size_t* size)
{
    auto* chunk = static_cast<std::pair<const std::string*, bool>*>(data);
    if (chunk->second) {
        *size = 0;
        return nullptr;
    }
    chunk->second = true;
    *size = chunk->first->size();
    return chunk->first->data();
}

// One Lua start-up in a prepared state: the time of lua_load and lua_pcall.
double luaStartOnce(lua_State* state, const std::string& dumped, bool* ok)
{
    std::pair<const std::string*, bool> chunk{&dumped, false};
    const Clock::time_point start = Clock::now();
    *ok = lua_load(state, readChunk, &chunk, "hello", "b") == LUA_OK && lua_pcall(state, 0, 0, 0) == LUA_OK;
    const double time = seconds(start);
    lua_settop(state, 0);
    return time;
}

// One Kivo start-up: the time from the module bytes to the start handler's
// last line; the context and the module are released after the clock stops.
double kivoStartOnce(const KString& image, bool* ok)
{
    const Clock::time_point start = Clock::now();
    KivoModule* module = KivoModule::create(image);
    Context* context = nullptr;
    if (module) {
        const CompiledContextRecord root = module->rootRecord();
        context = Context::create(module, &root);
    }
    const double time = seconds(start);
    *ok = module && context;
    if (context)
        Context::destroyExplicitly(context);
    if (module)
        module->release();
    GC::requestCollection();
    GC::collect();
    return time;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int measureStartup()
{
    const std::string helloText = readFile(std::string(KIVO_FIXTURES_DIR) + "/run/hello/App.kivo");
    MemoryDrive* drive = driveOf({{"hello/App.kivo", helloText}});
    const CompileRun compiled = compileOnce(drive, "hello/App.kivo", nullptr);
    drive->release();
    if (compiled.module.isEmpty()) {
        std::printf("hello did not compile: %s\n", compiled.firstError.c_str());
        return 1;
    }

    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    lua_register(state, "log", luaLog);
    std::string dumped;
    if (luaL_loadstring(state, LuaHello) != LUA_OK || lua_dump(state, dumpWriter, &dumped, 0) != 0) {
        std::printf("the Lua program did not load\n");
        lua_close(state);
        return 1;
    }
    lua_settop(state, 0);

    const bool consoleWas = KLog::consoleOutput();
    KLog::setConsoleOutput(true);
    std::vector<double> kivoTimes, luaTimes;
    std::string kivoLines, luaLines;
    bool ok = true;
    {
        CapturedOutput output;
        bool one = false;
        (void)kivoStartOnce(compiled.module, &one);
        ok = ok && one;
        kivoLines = output.take();
        (void)luaStartOnce(state, dumped, &one);
        ok = ok && one;
        luaLines = output.take();
        if (ok && kivoLines == luaLines) {
            for (int run = 0; run < Runs * 2 - 1; ++run) {
                double kivo = 0, lua = 0;
                for (int i = 0; i < StartupsPerRun; ++i) {
                    kivo += kivoStartOnce(compiled.module, &one);
                    ok = ok && one;
                    lua += luaStartOnce(state, dumped, &one);
                    ok = ok && one;
                }
                kivoTimes.push_back(kivo / StartupsPerRun);
                luaTimes.push_back(lua / StartupsPerRun);
                // Every run printed the same lines again.
                std::string expected;
                for (int i = 0; i < StartupsPerRun; ++i)
                    expected += kivoLines + luaLines;
                ok = ok && output.take() == expected;
            }
        }
    }
    KLog::setConsoleOutput(consoleWas);
    lua_close(state);
    if (!ok || kivoLines != luaLines || kivoLines.empty()) {
        std::printf("the sides disagree on hello's lines:\nkivo:\n%slua:\n%s", kivoLines.c_str(), luaLines.c_str());
        KivoBench::mismatch("kivo_bench_compile", "the two sides printed other lines for hello");
    }
    const double kivo = median(kivoTimes), lua = median(luaTimes);
    std::printf("start-up of hello (module of %d bytes) to its last log line: %.1f us; lua_load of the dumped "
                "program and lua_pcall %.1f us\n",
        compiled.module.size(), kivo * 1e6, lua * 1e6);
    std::printf("  both print: ");
    for (char c : kivoLines)
        std::printf(c == '\n' ? " | " : "%c", c);
    std::printf("\n  kivo / lua %.2fx (goal <= 2.00x)\n", kivo / lua);
    KivoBench::reportRatio("kivo_bench_compile", "startup_hello", "Lua_load+pcall", kivo / lua, "<=", 2.0);
    return 0;
}

// --- Compiles --------------------------------------------------------------

// Each stage's share of the summed compile times.
void printStages(const double* stages, double codegen, double total)
{
    const char* const names[] = {"load and parse", "script types", "meta-objects", "layout, freeze, machines",
        "property assignment", "finalisation", "code suggestions"};
    std::printf("  stages:");
    double staged = codegen;
    for (int s = 0; s < Helium::Compiler::StageCount; ++s) {
        std::printf(" %s %.0f%%,", names[s], 100 * stages[s] / total);
        staged += stages[s];
    }
    std::printf(
        " code generation %.0f%%, outside the stages %.0f%%\n", 100 * codegen / total, 100 * (total - staged) / total);
}

int measureCompiles()
{
    const Project project = generateProject();
    MemoryDrive* drive = driveOf(project.kivo);

    // Both sides first: the project compiles without errors and the Lua
    // text loads.
    const CompileRun first = compileOnce(drive, "p/Main.kivo", nullptr);
    bool luaOk = false;
    (void)luaLoadProject(project, &luaOk);
    if (first.module.isEmpty() || !first.firstError.empty() || !luaOk)
        KivoBench::mismatch("kivo_bench_compile",
            std::string("kivo ") + (first.module.isEmpty() ? "made no module" : "ok") + " (" + first.firstError +
                "), lua " + (luaOk ? "loads" : "does not load"));

    std::vector<double> kivoTimes, luaTimes;
    double stages[Helium::Compiler::StageCount] = {};
    double codegen = 0, total = 0;
    for (int run = 0; run < Runs; ++run) {
        const CompileRun cold = compileOnce(drive, "p/Main.kivo", nullptr);
        kivoTimes.push_back(cold.seconds);
        luaTimes.push_back(luaLoadProject(project, &luaOk));
        for (int s = 0; s < Helium::Compiler::StageCount; ++s)
            stages[s] += cold.stages[s];
        codegen += cold.codegen;
        total += cold.seconds;
    }
    const double kivo = median(kivoTimes), lua = median(luaTimes);
    const double perByte = (kivo / double(project.kivoBytes)) / (lua / double(project.luaBytes));
    std::printf("cold compile of %d files (%d bindings, %d functions, anchors, states; %zu KB) into %d module bytes: "
                "%.1f ms\n",
        Files, Files * BindingsPerFile, Files * FunctionsPerFile, project.kivoBytes / 1024, first.module.size(),
        kivo * 1e3);
    std::printf(
        "  values that reached the code generator: %llu\n", static_cast<unsigned long long>(first.compiledValues));
    std::printf("  lua: luaL_loadbuffer of the same project (%zu KB in %zu chunks) %.1f ms\n", project.luaBytes / 1024,
        project.lua.size(), lua * 1e3);
    std::printf("  kivo / lua per source byte %.2fx (goal <= 2.50x); per project %.2fx\n", perByte, kivo / lua);
    KivoBench::reportRatio("kivo_bench_compile", "cold_compile_per_byte", "Lua_load", perByte, "<=", 2.5);
    printStages(stages, codegen, total);

    // Warm rebuilds: the parses of a shared cache, one file changed by one
    // character each time (its a: 2 becomes 3, then 2 again).
    Helium::CompilerCache cache;
    (void)compileOnce(drive, "p/Main.kivo", &cache);
    cache.sweep();
    std::map<std::string, std::string> edited[2] = {project.kivo, project.kivo};
    std::string& changed = edited[0]["p/C100.kivo"];
    changed.replace(changed.find("property Int a: 2"), 17, "property Int a: 3");
    MemoryDrive* drives[2] = {driveOf(edited[0]), driveOf(edited[1])};
    std::vector<double> warmTimes;
    bool warmOk = true;
    double warmStages[Helium::Compiler::StageCount] = {};
    double warmCodegen = 0, warmTotal = 0;
    for (int run = 0; run < Runs * 2; ++run) {
        const CompileRun warm = compileOnce(drives[run % 2], "p/Main.kivo", &cache);
        cache.sweep();
        warmOk = warmOk && !warm.module.isEmpty() && warm.firstError.empty();
        warmTimes.push_back(warm.seconds);
        for (int s = 0; s < Helium::Compiler::StageCount; ++s)
            warmStages[s] += warm.stages[s];
        warmCodegen += warm.codegen;
        warmTotal += warm.seconds;
    }
    drives[0]->release();
    drives[1]->release();
    drive->release();
    if (!warmOk)
        KivoBench::mismatch("kivo_bench_compile", "a warm rebuild failed");
    const double warm = median(warmTimes);
    std::printf("warm rebuild after one changed character (199 of 200 files from the parsed-unit cache): %.1f ms; "
                "cold / warm %.2fx (goal >= 10x)\n",
        warm * 1e3, kivo / warm);
    KivoBench::reportRatio("kivo_bench_compile", "warm_rebuild_cold/warm", "-", kivo / warm, ">=", 10);
    printStages(warmStages, warmCodegen, warmTotal);
    return 0;
}

} // namespace

int main()
{
    prepareProcess();
    const int compiles = measureCompiles();
    const int startup = measureStartup();
    return compiles || startup;
}
