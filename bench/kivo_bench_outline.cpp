// The code outline's benchmark, two figures:
// - a keystroke in a 1,000,000-line file with the outline following the
//   cursor (code mode) and 1,000 error bars, against the same panel without
//   bars and with the outline in design mode (which follows no cursor): main
//   thread CPU per key, at most 1 ms and at most 1.5 times the plain panel;
// - the outline's refresh after a keystroke in a 5,000-line file (the
//   reparse, the source model's new tree, the rows pointed at it and those
//   whose look changed rewritten) against
//   Lua's luaL_loadbuffer of a Lua file of the same size: at most 1.5 times
//   and under 8 ms.
// The sides alternate (interleaved repetitions); both sides are checked to
// see the same file first: the outline's rows against the Lua chunk's
// entries.

#include "compiler/common/error.h"
#include "core/text/text_document.h"
#include "ide/editor/code_editor_errors.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/code_outline.h"
#include "ide/editor/kivo_code_editor.h"
#include "runtime/input/key_event.h"
#include "vm/object/object.h"

#include "bench/support/bench_report.h"
#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kBench = "kivo_bench_outline";
const KString kPath = KString("/bench/App.kivo");

// Blocks of eight lines: one object each.
std::string kivoFile(int lines)
{
    std::string text = "Item {\n";
    const int blocks = std::max(1, (lines - 2) / 8);
    for (int b = 0; b < blocks; ++b) {
        text += "    Rectangle as box" + std::to_string(b) + " {\n";
        text += "        width: " + std::to_string(100 + b % 50) + "\n";
        text += "        color: #FF8800\n";
        text += "        height: 40\n";
        text += "        // a comment line\n";
        text += "        radius: 4\n";
        text += "        opacity: 0.5\n";
        text += "    }\n";
    }
    text += "}\n";
    return text;
}

// A Lua file of the same size: one table entry per block, as the component
// file has one object per block, then comment lines up to the size.
std::string luaFile(int lines, size_t bytes)
{
    std::string text = "local root = {}\n";
    const int blocks = std::max(1, (lines - 2) / 8);
    for (int b = 0; b < blocks; ++b) {
        text += "root.box" + std::to_string(b) + " = {\n    width = " + std::to_string(100 + b % 50) +
            ",\n    color = 0xFF8800,\n    height = 40,\n    -- a comment line\n    radius = 4,\n    opacity = "
            "0.5,\n}\n";
    }
    while (text.size() + 12 < bytes)
        text += "-- padding\n";
    text += "return root\n";
    return text;
}

int blockLine(int lines, int block)
{
    const int blocks = std::max(1, (lines - 2) / 8);
    return 1 + (block % blocks) * 8 + 4;
}

struct Panel {
    KivoCodeEditor panel;
    int lines;
    explicit Panel(int lines) : lines(lines)
    {
        panel.openText(KString::fromUtf8(kivoFile(lines)));
        Object::flushPolish();
    }
    // Code mode with 1,000 error bars, or design mode without bars.
    void setBars(bool bars)
    {
        panel.setMode(bars ? KivoCodeEditor::CodeMode : KivoCodeEditor::VisualMode);
        std::vector<Helium::Error> errors;
        const int blocks = std::max(1, (lines - 2) / 8);
        for (int i = 0; bars && i < 1000; ++i) {
            const int line = blockLine(lines, i * (blocks / 1000 + 1)) - 2;
            errors.emplace_back(kPath, panel.sourceDocument()->lineStart(line), 1, line + 1, 9, KString("an error"));
        }
        panel.errors()->buildChanged(nullptr, errors, kPath, 0);
        Object::flushPolish();
    }
    void placeCursor(int block)
    {
        TextDocument* source = panel.sourceDocument();
        const int position = source->lineStart(blockLine(lines, block) + 1) - 1;
        TextDocument* display = panel.displayDocument();
        display->setCursor(display->cursorForPosition(panel.transform()->mapToDisplay(position)));
    }
    void type(char16_t c)
    {
        TextDocument* display = panel.displayDocument();
        TextCursor cursor = display->cursor();
        cursor.insertText(KString(KChar(c)));
        display->setCursor(cursor);
        Object::flushPolish();
    }
};

constexpr int kMillion = 1000000;
constexpr int kKeys = 20;
constexpr int kRefreshLines = 5000;

std::unique_ptr<Panel> g_keystrokePanel;
int g_run = 0;
// Rows the last keystroke run rewrote per key (the others were only pointed
// at the new tree).
double g_rewrittenPerKey = -1;

void keystroke(benchmark::State& state, bool bars)
{
    if (!g_keystrokePanel)
        g_keystrokePanel = std::make_unique<Panel>(kMillion);
    Panel& panel = *g_keystrokePanel;
    panel.setBars(bars);
    panel.placeCursor(1000 + 37 * (g_run++ % 50));
    const KivoOutlineRowModel& rows = panel.panel.outline()->model();
    const int32_t rewrites = rows.rewriteCount();
    int i = 0;
    for (auto _ : state)
        panel.type(char16_t(u'a' + i++ % 26));
    if (i > 0)
        g_rewrittenPerKey = double(rows.rewriteCount() - rewrites) / double(i);
}

void keystrokeWithOutline(benchmark::State& state)
{
    keystroke(state, true);
}

void keystrokePlain(benchmark::State& state)
{
    keystroke(state, false);
}

std::unique_ptr<Panel> g_refreshPanel;

// One typed key, then the outline's refresh alone is timed.
void outlineRefresh(benchmark::State& state)
{
    if (!g_refreshPanel)
        g_refreshPanel = std::make_unique<Panel>(kRefreshLines);
    Panel& panel = *g_refreshPanel;
    panel.panel.setMode(KivoCodeEditor::CodeMode);
    panel.placeCursor(300);
    KivoCodeOutline* outline = panel.panel.outline();
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TextDocument* display = panel.panel.displayDocument();
        TextCursor cursor = display->cursor();
        cursor.insertText(KString(KChar(char16_t(u'a' + i++ % 26))));
        display->setCursor(cursor);
        state.ResumeTiming();
        outline->refreshIfPending();
        state.PauseTiming();
        Object::flushPolish();
        state.ResumeTiming();
    }
}

std::string g_lua;

void luaLoad(benchmark::State& state)
{
    lua_State* lua = luaL_newstate();
    for (auto _ : state) {
        if (luaL_loadbuffer(lua, g_lua.data(), g_lua.size(), "bench") != LUA_OK)
            KivoBench::mismatch(kBench, "Lua refused its file");
        lua_pop(lua, 1);
    }
    lua_close(lua);
}

// The outline has one row per object and Lua's chunk one entry per block.
void checkAgreement()
{
    Panel panel(kRefreshLines);
    const int rows = panel.panel.outline()->model().size();
    lua_State* lua = luaL_newstate();
    int entries = -1;
    if (luaL_loadbuffer(lua, g_lua.data(), g_lua.size(), "bench") == LUA_OK && lua_pcall(lua, 0, 1, 0) == LUA_OK) {
        entries = 0;
        lua_pushnil(lua);
        while (lua_next(lua, -2)) {
            ++entries;
            lua_pop(lua, 1);
        }
    }
    lua_close(lua);
    const int blocks = (kRefreshLines - 2) / 8;
    if (rows != blocks + 1)
        KivoBench::mismatch(kBench, "the outline has " + std::to_string(rows) + " rows");
    if (entries != blocks)
        KivoBench::mismatch(kBench, "Lua's chunk has " + std::to_string(entries) + " entries");
    std::printf("outline rows %d (%zu bytes), Lua entries %d (%zu bytes)\n", rows, kivoFile(kRefreshLines).size(),
        entries, g_lua.size());
}

} // namespace

int main(int argc, char** argv)
{
    g_lua = luaFile(kRefreshLines, kivoFile(kRefreshLines).size());
    checkAgreement();
    KivoBench::initializeWithRepetitions(argc, argv, 5);
    benchmark::RegisterBenchmark("keystroke/outline_and_bars", keystrokeWithOutline)
        ->Iterations(kKeys)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("keystroke/plain", keystrokePlain)->Iterations(kKeys)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("refresh/outline", outlineRefresh)->Iterations(50)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("refresh/lua", luaLoad)->Iterations(50)->Unit(benchmark::kMicrosecond);
    KivoBench::MedianReporter reporter(KivoBench::MedianReporter::CpuTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto& m = reporter.medians;
    if (m.count("keystroke/outline_and_bars") && m.count("keystroke/plain")) {
        const double ours = m["keystroke/outline_and_bars"], plain = m["keystroke/plain"];
        std::printf("  keystroke in %d lines: %.1f us with the outline and 1,000 bars, %.1f us without\n", kMillion,
            ours, plain);
        std::printf("  outline rows rewritten per key: %.1f of %d\n", g_rewrittenPerKey,
            g_keystrokePanel ? g_keystrokePanel->panel.outline()->model().size() : 0);
        KivoBench::reportRatio(kBench, "keystroke_1000000_lines", "plain panel", ours / plain, "<=", 1.5);
        KivoBench::reportRatio(kBench, "keystroke_1000000_lines_us", "-", ours, "<=", 1000);
    }
    if (m.count("refresh/outline") && m.count("refresh/lua")) {
        const double ours = m["refresh/outline"], lua = m["refresh/lua"];
        std::printf("  outline refresh in %d lines: %.1f us, luaL_loadbuffer %.1f us\n", kRefreshLines, ours, lua);
        KivoBench::reportRatio(kBench, "refresh_5000_lines", "luaL_loadbuffer", ours / lua, "<=", 1.5);
        KivoBench::reportRatio(kBench, "refresh_5000_lines_ms", "-", ours / 1000, "<", 8);
    }
    return 0;
}
