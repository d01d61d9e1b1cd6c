// Types-only compile benchmark: a generated project of N component files
// (each with 10 properties, 3 events, 5 functions, 2 aliases and one nested
// definition, all used by the main file) compiled with option 0x40 from a
// memory drive, against Lua 5.4 loading (luaL_loadbuffer) an equivalent text:
// the same declarations as table constructors and functions. Both sides are
// first checked to see the same number of members. Prints medians, the ratio
// (goal: at most 2) and the cost per file at 200, 2,000 and 20,000 files
// (goal: linear, per-file cost within 1.2x of the smallest run's).

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using KivoBench::Clock;
using KivoBench::median;

// Generates one project twice, as a pack image of component files and as a single Lua chunk, and
// times how long each side takes to take in its form. MembersPerFile (10 + 3 + 5 + 2 = 20) ties
// the two generators to the two counters: 200 files must yield 4,000 members on each side before
// anything is timed. A failed check leaves the timing marked not ok, and main then stops with exit
// code 1. Otherwise the medians become a ratio and a cost per file, the latter set against that of
// the first size run.
constexpr int MembersPerFile = 10 + 3 + 5 + 2;

// The loop counts here, those in luaFile and MembersPerFile have to change together, or the check
// in measure refuses to time anything. The inner object and Nested give the compiler work but are
// not among the 20 counted members.
std::string kivoFile()
{
    std::string text = "Item {\n";
    for (int i = 0; i < 10; ++i)
        text += "    property int p" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    for (int i = 0; i < 3; ++i)
        text += "    event e" + std::to_string(i) + "(int a, int b)\n";
    for (int i = 0; i < 5; ++i)
        text += "    function f" + std::to_string(i) + "(x) { return x + " + std::to_string(i) + " }\n";
    text += "    alias w: inner.width\n";
    text += "    alias h: inner.height\n";
    text += "    Item as inner { }\n";
    text += "    element Nested {\n        Item { }\n    }\n";
    text += "}\n";
    return text;
}

// Each counted member has one field here: a property is a number, an event a table of parameter
// names, a function a closure and an alias a table naming its target. inner and Nested are fields
// too, and luaMembers leaves them out by name.
std::string luaFile(int index)
{
    std::string text = "files[" + std::to_string(index) + "] = {\n";
    for (int i = 0; i < 10; ++i)
        text += "  p" + std::to_string(i) + " = " + std::to_string(i) + ",\n";
    for (int i = 0; i < 3; ++i)
        text += "  e" + std::to_string(i) + " = { params = { 'a', 'b' } },\n";
    for (int i = 0; i < 5; ++i)
        text += "  f" + std::to_string(i) + " = function(x) return x + " + std::to_string(i) + " end,\n";
    text += "  w = { target = 'inner', member = 'width' },\n";
    text += "  h = { target = 'inner', member = 'height' },\n";
    text += "  inner = {},\n";
    text += "  Nested = { {} },\n";
    text += "}\n";
    return text;
}

struct Project {
    KString pack;
    std::string lua;
};

Project makeProject(int files)
{
    PackFile pack;
    std::string main = "Item {\n";
    // The body is the same for all components, so it is built once; only the file name and the Lua
    // index differ.
    const std::string body = kivoFile();
    std::string lua = "local files = {}\n";
    for (int i = 0; i < files; ++i) {
        const std::string name = "F" + std::to_string(i);
        // Main holds one instance of each component, so compiling Main alone reaches them all. For
        // two files it reads Item { F0 { } F1 { } }, spread over lines.
        main += "    " + name + " { }\n";
        pack.appendData(KString(("p/" + name + ".kivo").c_str()), KString(body.c_str()), 0);
        lua += luaFile(i);
    }
    main += "}\n";
    pack.appendData(KString("p/Main.kivo"), KString(main.c_str()), 0);
    lua += "return files\n";
    return {pack.image(), lua};
}

// The members the compiled project declares: each file unit's root's
// properties, events and functions (the main file declares none).
size_t kivoMembers(const Helium::Compiler& compiler)
{
    size_t count = 0;
    for (const Helium::CompoundUnit* unit : compiler.compoundOrder()) {
        // front() on an empty list is undefined, so units without roots are skipped together with
        // those that are no element.
        if (!unit->asElement() || unit->roots.empty())
            continue;
        const Helium::IR::Object* root = unit->roots.front();
        // Ten properties, three events and five functions make only 18, so the two aliases must be
        // held in these lists as well for a file to reach the 20 that measure expects.
        count += root->propertyDeclarations.size() + root->signals.size() + root->functions.size();
    }
    return count;
}

// The members the Lua text declares, counted by running it once (untimed):
// the non-table-of-children fields of every file's table.
size_t luaMembers(lua_State* lua, const std::string& text)
{
    // Loading only compiles the chunk; the call runs it and leaves the files table on the stack. A
    // failure answers 0, which cannot match the expected count for a positive number of files.
    if (luaL_loadbuffer(lua, text.data(), text.size(), "project") != LUA_OK || lua_pcall(lua, 0, 1, 0) != LUA_OK) {
        std::fprintf(stderr, "kivo_bench_types_pass: %s\n", lua_tostring(lua, -1));
        return 0;
    }
    size_t count = 0;
    // lua_next pops a key and pushes the next key and value, so a nil starts the walk. Each pass
    // pops just the value and keeps the key for the next step. When the inner walk ends, that
    // file's table is on top again, and the outer pop removes it.
    lua_pushnil(lua);
    while (lua_next(lua, -2)) {
        lua_pushnil(lua);
        while (lua_next(lua, -2)) {
            // lua_tostring turns a number key into a string in place, which would upset lua_next.
            // The inner tables have string keys only, and the numeric keys of the outer table are
            // not converted.
            const char* key = lua_tostring(lua, -2);
            if (key && std::string(key) != "inner" && std::string(key) != "Nested")
                ++count;
            lua_pop(lua, 1);
        }
        lua_pop(lua, 1);
    }
    lua_pop(lua, 1);
    return count;
}

struct Timing {
    double kivo = 0;
    double lua = 0;
    bool ok = false;
};

Timing measure(int files, int runs)
{
    const Project project = makeProject(files);
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    Timing timing;
    {
        MemoryDrive* drive = new MemoryDrive(project.pack);
        Helium::Compiler compiler;
        compiler.setOptions(Helium::Compiler::NoSuggestionPasses);
        (void)compiler.compile(FS::Path(drive, KString("p/Main.kivo")));
        const size_t kivo = kivoMembers(compiler);
        const size_t expected = size_t(files) * MembersPerFile;
        const size_t peer = luaMembers(lua, project.lua);
        drive->release();
        if (!compiler.errors().empty() || kivo != expected || peer != expected) {
            std::fprintf(stderr,
                "kivo_bench_types_pass: members differ at %d files (kivo %zu, lua %zu, expected %zu, %zu errors)\n",
                files, kivo, peer, expected, compiler.errors().size());
            lua_close(lua);
            return timing;
        }
    }
    std::vector<double> kivoTimes, luaTimes;
    for (int run = 0; run < runs; ++run) {
        MemoryDrive* drive = new MemoryDrive(project.pack);
        {
            // The time covers building the compiler and compiling, but not tearing the compiler
            // down, since the clock is read before the scope ends. The scope also makes the
            // compiler go before the drive is released.
            const auto start = Clock::now();
            Helium::Compiler compiler;
            compiler.setOptions(Helium::Compiler::NoSuggestionPasses);
            (void)compiler.compile(FS::Path(drive, KString("p/Main.kivo")));
            kivoTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        drive->release();
        const auto start = Clock::now();
        // The chunk is parsed and compiled to a function but not run, and popping that function
        // keeps the Lua stack level from run to run.
        const int status = luaL_loadbuffer(lua, project.lua.data(), project.lua.size(), "project");
        luaTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (status == LUA_OK)
            lua_pop(lua, 1);
    }
    lua_close(lua);
    timing.kivo = median(kivoTimes);
    timing.lua = median(luaTimes);
    timing.ok = true;
    return timing;
}

} // namespace

int main()
{
    std::printf("Types-only compile against luaL_loadbuffer (medians)\n");
    // KIVO_BENCH_FILES picks one size (for profiling).
    std::vector<int> sizes{200, 2000, 20000};
    if (const char* one = std::getenv("KIVO_BENCH_FILES"))
        sizes = {std::atoi(one)};
    double firstPerFile = 0;
    for (const int files : sizes) {
        const Timing timing = measure(files, files >= 20000 ? 3 : 5);
        if (!timing.ok)
            return 1;
        const double perFile = timing.kivo / files;
        // Zero means no baseline yet, so the first size sets it and its own growth is 1.00. If 200
        // files took 10 ms (50 us each) and 2,000 took 110 ms (55 us each), the second growth
        // would be 1.10.
        if (firstPerFile == 0)
            firstPerFile = perFile;
        std::printf("%6d files: kivo %.2f ms, lua %.2f ms, ratio %.2f (goal at most 2.0); per file %.2f us, "
                    "growth %.2f (goal at most 1.2)\n",
            files, timing.kivo * 1e3, timing.lua * 1e3, timing.kivo / timing.lua, perFile * 1e6,
            perFile / firstPerFile);
        KivoBench::reportRatio("kivo_bench_types_pass", "types_only_" + std::to_string(files) + "_files", "Lua_load",
            timing.kivo / timing.lua, "<=", 2.0);
        KivoBench::reportRatio("kivo_bench_types_pass", "per_file_growth_" + std::to_string(files) + "_files", "-",
            perFile / firstPerFile, "<=", 1.2);
    }
    return 0;
}
