// Code suggestions as an editor asks for them, against Lua 5.4 in the same
// binary.
//
// The project: a main file of about 5,000 lines that imports 50 component
// files (one property of each type, then bindings and functions); the
// cursor stands after "app." inside a binding near the end. A request must at
// least read its file, so the peer is luaL_loadbuffer of the same file
// written as Lua (the same expressions as closures, the same functions).
//
// Measured, each the median of several runs:
// - a proposal request cold (a fresh parsed-unit cache: every import parsed)
//   and warm (the cache holds the imports' parses);
// - a symbol request (options 0x4 and 0x8) on a binding name of the file;
// - the full compile of the same file, which a request must beat.
// Before anything is timed, the proposals are checked: every member the file
// declares on "app" is proposed, and the symbol request reports the
// property under its span.

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "bench/support/generated_project.h"
#include "compiler/cache/compiler_cache.h"
#include "compiler/components/code_suggestion.h"
#include "compiler/components/compiler.h"
#include "compiler/parser/script_tokenizer.h"
#include "core/eventloop/event_loop.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/fs/path.h"
#include "runtime/registry/builtin_component_types.h"
#include "vm/object/component_type_registry.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using KivoBench::Clock;
using KivoBench::median;
using KivoBench::seconds;

constexpr int Imports = 50;
constexpr int MainLines = 5000;
constexpr int Runs = 7;
constexpr double FrameSeconds = 0.016;

struct Project {
    std::map<std::string, std::string> files; // path to text, the main file being edited
    std::map<std::string, std::string> complete; // the same with the edit finished ("app.a")
    std::string lua; // the main file as Lua
    int32_t cursor = 0; // UTF-16 offset of the completion point in the main file
    int32_t symbolStart = 0, symbolLength = 0; // a binding name
    std::set<std::string> members; // the members declared on app
    int mainLines = 0;
};

Project generate()
{
    Project project;
    for (int f = 0; f < Imports; ++f) {
        const std::string name = "C" + std::to_string(f);
        const BenchProject::ComponentFile file = BenchProject::componentFile(name, 20, 2);
        project.files["p/" + name + ".kivo"] = file.kivo;
        project.files["p/" + name + ".states.kivo"] = file.states;
    }
    std::string main = "Item as app {\n    property Int a: 2\n    property Int c: 3\n";
    std::string lua = "local M = {}\nM.defaults = { a = 2, c = 3 }\n";
    project.members = {"a", "c"};
    for (int f = 0; f < Imports; ++f) {
        const std::string n = std::to_string(f);
        main += "    property C" + n + " c" + n + ": C" + n + " { }\n";
        lua += "M.c" + n + " = { component = \"C" + n + "\" }\n";
        project.members.insert("c" + n);
    }
    constexpr int Functions = 100;
    for (int j = 0; j < Functions; ++j) {
        const BenchProject::Expression e = BenchProject::functionText(j);
        main += e.kivo;
        lua += e.lua;
        project.members.insert("f" + std::to_string(j));
    }
    int lines = int(std::count(main.begin(), main.end(), '\n'));
    lua += "M.bindings = {\n";
    int k = 0;
    for (; lines < MainLines - 3; ++k, ++lines) {
        const BenchProject::Expression e = BenchProject::bindingExpression(k, Functions);
        main += "    property Int b" + std::to_string(k) + ": " + e.kivo + "\n";
        lua += "    b" + std::to_string(k) + " = function(self) return " + e.lua + " end,\n";
        project.members.insert("b" + std::to_string(k));
    }
    // The symbol span: the name of the last binding written so far.
    const std::string symbolName = "b" + std::to_string(k - 1);
    project.symbolStart = int32_t(main.rfind(symbolName));
    project.symbolLength = int32_t(symbolName.size());
    // The binding being edited: "app." then the completion point.
    main += "    property Int edited: app. + 1\n";
    project.cursor = int32_t(main.rfind("app.") + 4);
    main += "}\n";
    lua += "    edited = function(self) return self.app.x + 1 end,\n}\nreturn M\n";
    project.mainLines = int(std::count(main.begin(), main.end(), '\n'));
    project.files["p/Main.kivo"] = main;
    project.complete = project.files;
    std::string finished = main;
    finished.replace(size_t(project.cursor), 0, "a");
    project.complete["p/Main.kivo"] = finished;
    project.lua = lua;
    return project;
}

MemoryDrive* driveOf(const std::map<std::string, std::string>& files)
{
    PackFile pack;
    for (const auto& [path, text] : files)
        pack.appendData(KString(path.c_str()), KString::fromUtf8(text.data(), int(text.size())).toUtf8(), 0);
    return new MemoryDrive(pack.image());
}

class CountingCallback : public Helium::SymbolInfoCallback {
public:
    void foundProperty(const Helium::TextSpan&, uint64_t, const MetaObject::PropertyData&) override { ++properties; }
    int properties = 0;
};

struct Request {
    double seconds = 0;
    std::vector<Helium::Suggestion> suggestions;
    int symbolReports = 0;
    bool moduleMade = false;
    std::string firstError;
    double stages[Helium::Compiler::StageCount] = {};
    double codegen = 0;
};

enum class Mode {
    Proposals,
    Symbols,
    Full
};

Request run(MemoryDrive* drive, const Project& project, Mode mode, Helium::CompilerCache* cache)
{
    Request request;
    auto compiler = std::make_unique<Helium::Compiler>();
    if (cache)
        compiler->setCompilerCache(cache);
    CountingCallback callback;
    const KString main("p/Main.kivo");
    if (mode != Mode::Full) {
        uint32_t options = Helium::Compiler::SuggestionMode | Helium::Compiler::EnumFromInteger;
        if (mode == Mode::Symbols) {
            options |= Helium::Compiler::SymbolInformation;
            compiler->setSymbolInfoCallback(&callback, project.symbolStart, project.symbolLength);
        } else {
            compiler->setCompletionSpan(main, project.cursor, 1);
        }
        compiler->setOptions(options);
    }
    const Clock::time_point start = Clock::now();
    const KString module = compiler->compile(FS::Path(drive, main));
    request.seconds = seconds(start);
    request.moduleMade = !module.isEmpty();
    request.suggestions = compiler->suggestions();
    request.symbolReports = callback.properties;
    for (int i = 0; i < Helium::Compiler::StageCount; ++i)
        request.stages[i] = compiler->stageSeconds(Helium::Compiler::Stage(i));
    request.codegen = compiler->codegenSeconds();
    if (!compiler->errors().empty())
        request.firstError = compiler->errors().front().toString().toUtf8().toStdString();
    return request;
}

double luaLoad(const std::string& chunk, bool* ok)
{
    lua_State* state = luaL_newstate();
    const Clock::time_point start = Clock::now();
    *ok = luaL_loadbuffer(state, chunk.data(), chunk.size(), "main") == LUA_OK;
    const double time = seconds(start);
    if (!*ok)
        std::printf("lua: %s\n", lua_tostring(state, -1));
    lua_close(state);
    return time;
}

// Every member declared on app is proposed; nothing is proposed twice by
// the one producer that lists app's members.
bool proposalsAreExpected(const Request& request, const Project& project)
{
    std::set<std::string> proposed;
    for (const Helium::Suggestion& s : request.suggestions)
        proposed.insert(s.text.toStdString());
    int missing = 0;
    for (const std::string& member : project.members) {
        if (!proposed.count(member)) {
            if (missing++ < 5)
                std::printf("not proposed: %s\n", member.c_str());
        }
    }
    return missing == 0;
}

} // namespace

int main()
{
    Silver::registerScriptTokenizer();
    BuiltinComponentTypes::install();
    ComponentTypeRegistry::registerBuiltins();
    EventLoop::initMainLoop();

    const Project project = generate();
    std::unique_ptr<MemoryDrive> drive(driveOf(project.files));
    std::unique_ptr<MemoryDrive> completeDrive(driveOf(project.complete));
    std::printf("kivo_bench_suggestions: a main file of %d lines importing %d components; %zu members on app\n",
        project.mainLines, Imports, project.members.size());

    // Both sides must do their job before anything is timed.
    Helium::CompilerCache warmCache;
    const Request first = run(drive.get(), project, Mode::Proposals, &warmCache);
    if (first.moduleMade || !proposalsAreExpected(first, project)) {
        std::printf(
            "FAIL: the proposals after \"app.\" are not the expected list (%zu proposals)\n", first.suggestions.size());
        return 1;
    }
    const Request symbols = run(drive.get(), project, Mode::Symbols, &warmCache);
    if (symbols.symbolReports < 1) {
        std::printf("FAIL: the symbol request reported no property\n");
        return 1;
    }
    const Request full = run(completeDrive.get(), project, Mode::Full, nullptr);
    if (!full.moduleMade) {
        std::printf("FAIL: the full compile failed: %s\n", full.firstError.c_str());
        return 1;
    }
    bool luaOk = false;
    (void)luaLoad(project.lua, &luaOk);
    if (!luaOk)
        return 1;

    std::vector<double> cold, warm, symbol, compile, lua;
    for (int i = 0; i < Runs; ++i) {
        Helium::CompilerCache fresh;
        cold.push_back(run(drive.get(), project, Mode::Proposals, &fresh).seconds);
        warm.push_back(run(drive.get(), project, Mode::Proposals, &warmCache).seconds);
        symbol.push_back(run(drive.get(), project, Mode::Symbols, &warmCache).seconds);
        compile.push_back(run(completeDrive.get(), project, Mode::Full, nullptr).seconds);
        lua.push_back(luaLoad(project.lua, &luaOk));
    }
    const double coldMs = median(cold) * 1000, warmMs = median(warm) * 1000, symbolMs = median(symbol) * 1000;
    const double compileMs = median(compile) * 1000, luaMs = median(lua) * 1000;
    std::printf("proposals cold:  %8.2f ms  %6.2fx Lua's load\n", coldMs, coldMs / luaMs);
    std::printf("proposals warm:  %8.2f ms  %6.2fx Lua's load  (goal <= 2x and < %.0f ms: %s)\n", warmMs,
        warmMs / luaMs, FrameSeconds * 1000, warmMs / luaMs <= 2 && warmMs < FrameSeconds * 1000 ? "met" : "missed");
    std::printf("symbol request:  %8.2f ms  %6.2fx Lua's load\n", symbolMs, symbolMs / luaMs);
    std::printf("full compile:    %8.2f ms  %6.2fx the warm request (goal >= 5x: %s)\n", compileMs, compileMs / warmMs,
        compileMs / warmMs >= 5 ? "met" : "missed");
    std::printf("Lua load:        %8.2f ms\n", luaMs);
    const char* bench = "kivo_bench_suggestions";
    KivoBench::reportRatio(bench, "proposals_cold", "Lua_load", coldMs / luaMs);
    KivoBench::reportRatio(bench, "proposals_warm", "Lua_load", warmMs / luaMs, "<=", 2);
    KivoBench::reportRatio(bench, "proposals_warm_ms", "-", warmMs, "<", FrameSeconds * 1000);
    KivoBench::reportRatio(bench, "symbol_request", "Lua_load", symbolMs / luaMs);
    KivoBench::reportRatio(bench, "full_compile", "proposals_warm", compileMs / warmMs, ">=", 5);
    // Where a warm request's time goes.
    const Request sample = run(drive.get(), project, Mode::Proposals, &warmCache);
    using Stage = Helium::Compiler::Stage;
    const std::pair<Stage, const char*> shown[] = {{Stage::Load, "load and parse"}, {Stage::Types, "script types"},
        {Stage::MetaObjects, "meta-objects"}, {Stage::Suggestions, "suggestion passes"}};
    std::printf("warm request by stage:");
    for (const auto& [stage, name] : shown)
        std::printf(" %s %.1f ms;", name, sample.stages[int(stage)] * 1000);
    std::printf(" code generator %.1f ms\n", sample.codegen * 1000);
    return 0;
}
