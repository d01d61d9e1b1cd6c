// Parser benchmark: parses 1 MB of generated component source and loads Lua
// source generated from the same template (the same numbers of components,
// properties, bindings, functions, loops and literals; the components are
// table fields, since Lua allows 200 locals per function) with
// luaL_loadbuffer. The two alternate in one process; medians of the runs are
// printed with the lexer alone and the ratio of the parse to Lua's load.
// Lua's parser emits its code as it reads, so its load is parse plus code
// generation and cannot be split: the ratio compares less work on Kivo's side
// with more on Lua's, and carries no goal. The comparisons of the same work
// (parse plus code generation on both sides) are kivo_bench_codegen's and
// kivo_bench_compile's.
// Before timing, both sides must hold the same number of components: the
// parsed tree's children of the root, and the fields of the table the Lua
// chunk builds.

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "compiler/ast/ast_dump.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"
#include "vm/object/memory_pool.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using KivoBench::Clock;
using KivoBench::median;
using KivoBench::seconds;
constexpr size_t TargetBytes = 1 << 20;
constexpr int Runs = 25;

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

const char* const componentTemplate = R"(    Item {
        id: item@
        property int count@: @
        property string title@: "Component @"
        width: parent.width / 2 + @
        height: count@ * 3 - 1
        color: #336699
        function update@(int value) -> int {
            var total = 0
            for (var k = 0; k < value; k++) {
                total += k * 2
            }
            if (total > 100) { return total - 100 }
            return total
        }
        onClicked: { count@ = update@(count@ + 1) }
    }
)";

const char* const luaTemplate = R"(root.item@ = {
    count = @,
    title = "Component @",
    width = function(parent) return parent.width / 2 + @ end,
    height = function(self) return self.count * 3 - 1 end,
    color = 0x336699,
    update = function(value)
        local total = 0
        for k = 0, value - 1 do
            total = total + k * 2
        end
        if total > 100 then return total - 100 end
        return total
    end,
    onClicked = function(self) self.count = self.update(self.count + 1) end,
}
)";

struct Sources {
    std::string kivo;
    std::string lua;
    int components = 0;
};

Sources generate()
{
    Sources sources;
    sources.kivo = "Item {\n";
    sources.lua = "local root = {}\n";
    while (sources.kivo.size() < TargetBytes) {
        const std::string number = std::to_string(sources.components++);
        sources.kivo += replaceAll(componentTemplate, "@", number);
        sources.lua += replaceAll(luaTemplate, "@", number);
    }
    sources.kivo += "}\n";
    sources.lua += "return root\n";
    return sources;
}

// Lua tokens, counted once for the throughput figure (not timed).
long countLuaTokens(const std::string& text)
{
    long tokens = 0;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const unsigned char c = text[i];
        if (c <= ' ') {
            ++i;
            continue;
        }
        ++tokens;
        if (std::isalpha(c) || c == '_') {
            while (i < n && (std::isalnum((unsigned char)text[i]) || text[i] == '_'))
                ++i;
        } else if (std::isdigit(c)) {
            while (i < n && (std::isalnum((unsigned char)text[i]) || text[i] == '.'))
                ++i;
        } else if (c == '"') {
            ++i;
            while (i < n && text[i] != '"')
                i += text[i] == '\\' ? 2 : 1;
            ++i;
        } else {
            const std::string two = text.substr(i, 2);
            i += (two == "==" || two == "~=" || two == "<=" || two == ">=" || two == "..") ? 2 : 1;
        }
    }
    return tokens;
}

bool parseKivo(const std::string& text)
{
    const KString code = KString::fromUtf8(text);
    MemoryPool pool;
    Silver::ParseContext context(&pool);
    Silver::Lexer lexer(&context);
    lexer.setCode(code, 1);
    Silver::Parser parser(&context);
    const bool accepted = parser.parse(Silver::Parser::StartProgram);
    benchmark::DoNotOptimize(parser.ast());
    return accepted;
}

// The objects the parsed source defines, the root included, by the tree's dump.
int countKivoObjects(const std::string& text)
{
    const KString code = KString::fromUtf8(text);
    MemoryPool pool;
    Silver::ParseContext context(&pool);
    Silver::Lexer lexer(&context);
    lexer.setCode(code, 1);
    Silver::Parser parser(&context);
    if (!parser.parse(Silver::Parser::StartProgram))
        return -1;
    std::ostringstream out;
    Silver::ASTDump dump(out);
    parser.ast()->accept(&dump);
    std::istringstream lines(out.str());
    int objects = 0;
    for (std::string line; std::getline(lines, line);)
        objects += line.find("UiObjectDefinition(") != std::string::npos;
    return objects;
}

// The fields of the table the loaded chunk returns.
int countLuaComponents(lua_State* lua, const std::string& text)
{
    if (luaL_loadbuffer(lua, text.data(), text.size(), "bench") != LUA_OK || lua_pcall(lua, 0, 1, 0) != LUA_OK) {
        lua_pop(lua, 1);
        return -1;
    }
    int fields = 0;
    lua_pushnil(lua);
    while (lua_next(lua, -2)) {
        ++fields;
        lua_pop(lua, 1);
    }
    lua_pop(lua, 1);
    return fields;
}

long lexKivo(const std::string& text)
{
    const KString code = KString::fromUtf8(text);
    MemoryPool pool;
    Silver::ParseContext context(&pool);
    Silver::Lexer lexer(&context);
    lexer.setCode(code, 1);
    long tokens = 0;
    while (lexer.lex() != Silver::T_EOF)
        ++tokens;
    return tokens;
}

void report(const char* name, size_t bytes, long tokens, double time)
{
    std::printf("%-12s %7.3f MB %8ld tokens  median %7.2f ms  %7.1f MB/s  %6.2f Mtokens/s\n", name, bytes / 1048576.0,
        tokens, time * 1e3, bytes / 1048576.0 / time, tokens / time / 1e6);
}

} // namespace

int main()
{
    const Sources sources = generate();
    lua_State* lua = luaL_newstate();

    // Both inputs must be what they claim to be.
    if (!parseKivo(sources.kivo)) {
        std::fprintf(stderr, "kivo_bench_parser: the generated component source does not parse\n");
        return 1;
    }
    if (luaL_loadbuffer(lua, sources.lua.data(), sources.lua.size(), "bench") != LUA_OK) {
        std::fprintf(stderr, "kivo_bench_parser: the generated Lua source does not load: %s\n", lua_tostring(lua, -1));
        return 1;
    }
    lua_pop(lua, 1);
    const int kivoComponents = countKivoObjects(sources.kivo) - 1;
    const int luaComponents = countLuaComponents(lua, sources.lua);
    if (kivoComponents != sources.components || luaComponents != sources.components) {
        std::fprintf(stderr, "kivo_bench_parser: %d components parsed, %d built by Lua, %d generated\n", kivoComponents,
            luaComponents, sources.components);
        return 1;
    }

    const long kivoTokens = lexKivo(sources.kivo);
    const long luaTokens = countLuaTokens(sources.lua);
    std::vector<double> kivoTimes, luaTimes, lexerTimes;
    for (int run = 0; run < Runs; ++run) {
        Clock::time_point start = Clock::now();
        parseKivo(sources.kivo);
        kivoTimes.push_back(seconds(start));

        start = Clock::now();
        luaL_loadbuffer(lua, sources.lua.data(), sources.lua.size(), "bench");
        luaTimes.push_back(seconds(start));
        lua_pop(lua, 1);
        lua_gc(lua, LUA_GCCOLLECT, 0);

        start = Clock::now();
        benchmark::DoNotOptimize(lexKivo(sources.kivo));
        lexerTimes.push_back(seconds(start));
    }
    lua_close(lua);

    std::printf("%d components, %d runs each, alternating\n", sources.components, Runs);
    report("kivo parse", sources.kivo.size(), kivoTokens, median(kivoTimes));
    report("kivo lexer", sources.kivo.size(), kivoTokens, median(lexerTimes));
    report("lua load", sources.lua.size(), luaTokens, median(luaTimes));
    const double ratio = (median(kivoTimes) / sources.kivo.size()) / (median(luaTimes) / sources.lua.size());
    std::printf("ratio: kivo parse time per MB / lua load (parse and code generation) time per MB = %.2fx (no goal: "
                "not the same work)\n",
        ratio);
    KivoBench::reportRatio("kivo_bench_parser", "parse_only_per_MB", "Lua_load(parse+codegen)", ratio);
    return 0;
}
