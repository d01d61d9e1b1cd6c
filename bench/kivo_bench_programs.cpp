// Whole programs as a user runs them: the headless runner (kivo_test_runner,
// of this build) on a project folder against lua5.4 running the same work,
// each a fresh process timed from just before posix_spawn to its exit, the
// two sides interleaved, medians of several runs.
//
// Programs: an empty one; fib(30) written as a component method; a 10^7
// loop and 1 MB of appends, also as methods; a `Column` holding a
// `for each` over the 10,000 rows of a `Model.Json`, each a `Rectangle`
// with a `Text`, against a Lua floor that makes the same tables and
// closures. Every program logs its result and both sides must log the same
// lines before anything is timed. Each row is given whole-process and with
// start-up subtracted (each side's empty program).

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "bench/support/spawn_and_wait.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int Runs = 11;
constexpr int ListRows = 10000;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "kivo_bench_programs: %s\n", what.c_str());
    std::exit(1);
}

// Runs a program to its end, its standard output captured; one that cannot
// be started ends the benchmark.
KivoBench::Spawned spawnAndWait(const std::vector<std::string>& command)
{
    KivoBench::Spawned result = KivoBench::spawnAndWait(command);
    if (!result.error.empty())
        fail(result.error);
    return result;
}

struct Program {
    const char* name;
    std::string kivo; // App.kivo
    std::string lua; // the chunk lua5.4 runs
    std::string peer; // the peer's name in the table
    const char* goalOp; // of the start-up subtracted ratio
    double goal;
};

std::string methodProgram(const std::string& functions, const std::string& call)
{
    return "Object as app {\n" + functions + "}\n\non start {\n    System.log(app." + call + ")\n}\n";
}

// The model reads its file while the program starts; the column's rows are
// made in the loop's next turn, so the list is logged after one turn
// (Task.delay(0)) and the program waits for nothing beyond its work.
std::string listProgram()
{
    return "__editor_data \"rows\" \"v1:A->Row,s[0].name,i[0].age\";\n\n"
           "Model.Json as rows {\n    source: \"rows.json\"\n}\n\n"
           "Item as root {\n"
           "    Column as column {\n"
           "        for (var r in rows.data) {\n"
           "            Rectangle {\n"
           "                width: r.age\n"
           "                height: 20\n"
           "                Text { text: r.name }\n"
           "            }\n"
           "        }\n"
           "    }\n"
           "    function report() {\n"
           "        System.log(column.children.length, column.children[0].width, column.children[" +
        std::to_string(ListRows - 1) +
        "].width)\n"
        "    }\n"
        "}\n\n"
        "on start {\n"
        "    await Task.delay(0)\n"
        "    root.report()\n"
        "}\n";
}

std::string listJson()
{
    std::string json = "[";
    for (int i = 0; i < ListRows; ++i)
        json += std::string(i ? ",\n" : "") + "{\"name\": \"row " + std::to_string(i) +
            "\", \"age\": " + std::to_string(i % 1000 + 1) + "}";
    return json + "]\n";
}

// The Lua floor of the list: the rows as a JSON parser leaves them (tables
// of name and age), then per row a rectangle table and a text table whose
// text is a closure over the row, appended to the column's children.
std::string listLua()
{
    return "local data = {}\n"
           "for i = 0, " +
        std::to_string(ListRows - 1) +
        " do data[#data + 1] = {name = 'row ' .. i, age = i % 1000 + 1} end\n"
        "local column = {children = {}}\n"
        "for _, r in ipairs(data) do\n"
        "  local rect = {width = function() return r.age end, height = 20, children = {}}\n"
        "  local text = {text = function() return r.name end}\n"
        "  rect.children[1] = text\n"
        "  text.value = text.text()\n"
        "  rect.value = rect.width()\n"
        "  column.children[#column.children + 1] = rect\n"
        "end\n"
        "print(#column.children .. ' ' .. column.children[1].value .. ' ' .. "
        "column.children[#column.children].value)\n";
}

// Kivo logs numbers of a Float member with their fraction only when they
// have one; Lua prints integers as such: both print "10000 1 1000".
std::vector<Program> programs()
{
    const std::string piece(16384, 'x');
    return {
        {"empty_program", "Object {\n}\n", "", "lua5.4_-e_''", "<=", 2.0},
        {"fib(30)_method",
            methodProgram("    function fib(Int n) -> Int {\n        if (n < 2) {\n            return n\n        }\n"
                          "        return fib(n - 1) + fib(n - 2)\n    }\n",
                "fib(30)"),
            "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end print(fib(30))",
            "lua5.4", "<=", 1.2},
        {"loop_10^7_method",
            methodProgram("    function loop() -> Int {\n        var s = 0\n"
                          "        for (var i = 1; i <= 10000000; i = i + 1) {\n            s = s + (i & 7)\n"
                          "        }\n        return s\n    }\n",
                "loop()"),
            "local s = 0 for i = 1, 10000000 do s = s + (i & 7) end print(s)", "lua5.4", "<=", 1.2},
        {"1_MB_appends_method",
            methodProgram("    function appends() -> Int {\n        var piece = \"" + piece +
                    "\"\n        var s = \"\"\n        for (var i = 0; i < 64; i = i + 1) {\n"
                    "            s = s + piece\n        }\n        return s.length\n    }\n",
                "appends()"),
            "local piece = string.rep('x', 16384) local parts = {} for i = 1, 64 do parts[i] = piece end "
            "print(#table.concat(parts))",
            "lua5.4", "<=", 1.2},
        {"list_10000_rows", listProgram(), listLua(), "Lua_floor", "<=", 3.0},
    };
}

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    if (!out)
        fail("cannot write " + path.string());
}

} // namespace

int main()
{
    const std::string runner = KIVO_BENCH_RUNNER;
    if (runner.empty() || access(runner.c_str(), X_OK) != 0)
        fail("no headless runner (build kivo_test_runner with the benchmarks)");
    char folderTemplate[] = "/tmp/kivo-bench-programs.XXXXXX";
    if (!mkdtemp(folderTemplate))
        fail("cannot make a temporary folder");
    const std::filesystem::path root = folderTemplate;

    struct Prepared {
        Program program;
        std::vector<std::string> kivo, lua;
        std::vector<double> kivoTimes, luaTimes;
        long kivoPeak = 0, luaPeak = 0;
    };
    std::vector<Prepared> prepared;
    for (const Program& p : programs()) {
        const std::filesystem::path folder = root / p.name;
        std::filesystem::create_directories(folder);
        writeFile(folder / "App.kivo", p.kivo);
        writeFile(folder / "main.lua", p.lua);
        if (std::string(p.name) == "list_10000_rows")
            writeFile(folder / "rows.json", listJson());
        prepared.push_back({p, {runner, "-time-limit", "600000", (folder / "App.kivo").string()},
            {"lua5.4", (folder / "main.lua").string()}, {}, {}});
    }

    // Correctness first: both sides exit 0 and log the same lines.
    for (const Prepared& p : prepared) {
        const KivoBench::Spawned k = spawnAndWait(p.kivo);
        const KivoBench::Spawned l = spawnAndWait(p.lua);
        if (k.status != 0 || l.status != 0)
            fail(std::string(p.program.name) + ": the runner exited " + std::to_string(k.status) + ", lua " +
                std::to_string(l.status));
        if (k.out != l.out)
            KivoBench::mismatch("kivo_bench_programs",
                std::string(p.program.name) + ": kivo logs \"" + k.out + "\", lua prints \"" + l.out + "\"");
    }
    for (Prepared& p : prepared) {
        p.kivoPeak = spawnAndWait(p.kivo).peakKilobytes;
        p.luaPeak = spawnAndWait(p.lua).peakKilobytes;
    }

    // Interleaved: each run goes through every program, each side in turn.
    for (int run = 0; run < Runs; ++run) {
        for (Prepared& p : prepared) {
            p.kivoTimes.push_back(spawnAndWait(p.kivo).seconds());
            p.luaTimes.push_back(spawnAndWait(p.lua).seconds());
        }
    }
    std::filesystem::remove_all(root);

    const double kivoStart = KivoBench::median(prepared[0].kivoTimes);
    const double luaStart = KivoBench::median(prepared[0].luaTimes);
    std::printf("%-22s %12s %12s %10s   %14s %14s %10s\n", "program", "kivo ms", "lua ms", "ratio", "kivo-start ms",
        "lua-start ms", "ratio");
    for (const Prepared& p : prepared) {
        const double k = KivoBench::median(p.kivoTimes), l = KivoBench::median(p.luaTimes);
        const bool empty = &p == &prepared[0];
        const double kNet = k - kivoStart, lNet = l - luaStart;
        if (empty) {
            std::printf("%-22s %12.2f %12.2f %9.2fx\n", p.program.name, k * 1e3, l * 1e3, k / l);
            KivoBench::reportRatio(
                "kivo_bench_programs", p.program.name, p.program.peer, k / l, p.program.goalOp, p.program.goal);
            continue;
        }
        std::printf("%-22s %12.2f %12.2f %9.2fx   %14.2f %14.2f %9.2fx\n", p.program.name, k * 1e3, l * 1e3, k / l,
            kNet * 1e3, lNet * 1e3, lNet > 0 ? kNet / lNet : 0.0);
        KivoBench::reportRatio("kivo_bench_programs", std::string(p.program.name) + "_whole", p.program.peer, k / l);
        KivoBench::reportRatio("kivo_bench_programs", std::string(p.program.name) + "_less_start-up", p.program.peer,
            lNet > 0 ? kNet / lNet : 0.0, p.program.goalOp, p.program.goal);
    }
    const Prepared& list = prepared.back();
    const double perRow = double(list.kivoPeak - prepared[0].kivoPeak) * 1024 / ListRows;
    std::printf("%s peak memory: kivo %.1f MiB (%.0f bytes per row above the empty program's %.1f MiB), lua %.1f MiB\n",
        list.program.name, double(list.kivoPeak) / 1024, perRow, double(prepared[0].kivoPeak) / 1024,
        double(list.luaPeak) / 1024);
    KivoBench::reportRatio("kivo_bench_programs", "list_10000_rows_peak_bytes_per_row", "-", perRow);
    std::printf("start-up: each side's empty program (kivo %.2f ms, lua %.2f ms); medians of %d interleaved runs\n",
        kivoStart * 1e3, luaStart * 1e3, Runs);
    return 0;
}
