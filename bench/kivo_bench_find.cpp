// Project search over a generated project of 2,000 component files (about
// 11.5 MB) against ripgrep and grep, and the quick open's name index over
// 100,000 names against find (the build) and fzf (the queries). Counts and
// matched sets are compared before anything is timed. The peers run as
// processes, their start included, as a user would run them.
#include "bench/support/bench_report.h"
#include "bench/support/run_program.h"
#include "core/string/kstring.h"
#include "ide/editor/project_search.h"
#include "ide/editor/quick_open_index.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Generates a project and a tree of empty files under a temporary folder, checks the in-process
// search and name index against external tools, then times both sides and reports their ratios.
// main sets the three path globals first, since the search, command and build functions read them,
// and builds g_index before the agreement check and the query benchmarks use it. Each search and
// query benchmark gets its case as an index through Arg, and the same index is part of the key
// under which main later looks up the median. rg and fzf are optional: without them their checks,
// timings and ratios are left out.
const char* kBench = "kivo_bench_find";
namespace fs = std::filesystem;

std::string g_project;
std::string g_tree;
std::string g_names;

std::string run(const std::string& command)
{
    return KivoBench::commandOutput(command);
}

// The fixed seed gives the same text on every run. Files go round robin into 40 folders, 50 in
// each, so Comp41 lands in m1. A text grows word by word until it holds at least 5,750 bytes.
void makeProject(const std::string& root)
{
    std::mt19937 random(11);
    // Every word is followed by a space, so "width:" and then "10" gives "width: 10", which the
    // regex case finds.
    const char* words[] = {"Item", "width:", "height:", "Text",
        "color:", "anchors.fill:", "onClicked:", "id:", "Rectangle", "model:", "delegate:", "Button",
        "radius:", "parent", "10", "24", "\"label\"", "{", "}", "\n"};
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        while (text.size() < 5750) {
            text += words[random() % (sizeof words / sizeof *words)];
            text += ' ';
        }
        const fs::path file = fs::path(root) / ("m" + std::to_string(i % 40)) / ("Comp" + std::to_string(i) + ".kivo");
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text << "\n";
    }
}

// A folder takes 250 files, so 100,000 names need 400 sub folders, eight under each dir. A name
// depends on f and on d modulo 8, so names repeat between folders: 8 stems times 250 numbers leave
// 2,000 distinct ones. The agreement with fzf is therefore checked on sets of names.
void makeTree(const std::string& root, const std::string& namesFile)
{
    std::ofstream names(namesFile);
    const char* stems[] = {"HomePage", "Settings", "profile", "Button", "btnPrimary", "List", "Header", "icon"};
    int made = 0;
    for (int d = 0; made < 100000; ++d) {
        const fs::path folder = fs::path(root) / ("dir" + std::to_string(d % 50)) / ("sub" + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < 250 && made < 100000; ++f, ++made) {
            // With d = 1 and f = 3 the stem is stems[4] and the name btnPrimary3.kivo; f = 4 gives
            // List4.png.
            const std::string name = stems[(f + d) % 8] + std::to_string(f) + (f % 4 ? ".kivo" : ".png");
            std::ofstream(folder / name);
            names << name << "\n";
        }
    }
}

// Keys are paths relative to the project, such as m1/Comp1.kivo, so that the map can equal the one
// from parseRg. The walk holds a pointer to the local needle and its callback writes to the local
// out, so the search must be done with both when it returns.
std::map<std::string, int> ourCounts(const std::string& text, bool regex)
{
    std::map<std::string, int> out;
    const ProjectSearch::Needle needle(KString::fromUtf8(text), regex);
    ProjectSearch::Walk walk;
    walk.root = g_project;
    walk.needle = &needle;
    walk.post = [&](std::vector<ProjectSearch::FileMatch> batch) {
        for (const auto& m : batch)
            out[m.path.substr(g_project.size() + 1)] = m.matches;
    };
    ProjectSearch::run(walk);
    return out;
}

// --count-matches counts occurrences instead of lines, and -j1 keeps rg to one thread. Searching
// "." after the cd makes the printed paths start with "./", which parseRg cuts off. The single
// quotes keep the regex's bar and parentheses from the shell, so a search text must not contain a
// single quote.
std::string rgCommand(const std::string& text, bool regex)
{
    return "cd '" + g_project + "' && rg -j1 --count-matches --no-messages -i " + (regex ? "" : "-F ") + "-e '" + text +
        "' .";
}
// -c counts matching lines, so a line with two hits counts once. That is a different number from
// ours, which is why grep is timed but not compared.
std::string grepCommand(const std::string& text, bool regex)
{
    return "cd '" + g_project + "' && grep -rci " + (regex ? "-E " : "-F ") + "--include='*.kivo' -e '" + text + "' .";
}

std::map<std::string, int> parseRg(const std::string& text)
{
    std::map<std::string, int> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The last colon parts path and count. For "./m0/Comp0.kivo:12" at is 15, and substr(2,
        // 13) leaves m0/Comp0.kivo with the count 12.
        const size_t at = line.rfind(':');
        if (at != std::string::npos && std::stoi(line.substr(at + 1)) > 0)
            out[line.substr(2, at - 2)] = std::stoi(line.substr(at + 1));
    }
    return out;
}

struct SearchCase {
    const char* name;
    const char* text;
    bool regex;
};
const SearchCase kSearches[] = {
    {"literal", "onclicked", false},
    {"regex", "(width|height): [0-9]+", true},
};

void BM_SearchOurs(benchmark::State& state)
{
    const SearchCase& c = kSearches[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(ourCounts(c.text, c.regex));
}
void BM_SearchRipgrep(benchmark::State& state)
{
    const SearchCase& c = kSearches[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(run(rgCommand(c.text, c.regex)));
}
void BM_SearchGrep(benchmark::State& state)
{
    const SearchCase& c = kSearches[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(run(grepCommand(c.text, c.regex)));
}

// Shared by the query benchmark and fuzzySet; both need main to have built it over g_tree.
QuickOpenIndex g_index;
const char* kQueries[] = {"hmpg", "HomePage", "btn", "settingsprofile12"};

// Each iteration builds into a new index, so no build profits from the one before; destroying it
// falls within the measured time.
void BM_IndexBuild(benchmark::State& state)
{
    for (auto _ : state) {
        QuickOpenIndex index;
        index.build(g_tree);
        benchmark::DoNotOptimize(index.entries().size());
    }
}
void BM_Find(benchmark::State& state)
{
    // wc reduces the listing to one number, so find still walks the whole tree but little output
    // has to be read back.
    for (auto _ : state)
        benchmark::DoNotOptimize(run("find '" + g_tree + "' | wc -l"));
}
void BM_QueryOurs(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_index.match(kQueries[state.range(0)]));
}
void BM_QueryFzf(benchmark::State& state)
{
    const std::string command = std::string("fzf --filter '") + kQueries[state.range(0)] + "' -i < '" + g_names + "'";
    for (auto _ : state)
        benchmark::DoNotOptimize(run(command));
}

// The names of g_index that match the text, for comparison with fzf's output. Directories are
// skipped because the names file lists files only. The query is folded to ASCII lower case before
// scoring, so HomePage is scored as homepage.
std::set<std::string> fuzzySet(const std::string& text)
{
    std::string folded = text;
    for (char& c : folded)
        c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    std::set<std::string> out;
    for (const auto& e : g_index.entries()) {
        if (e.isDirectory)
            continue;
        // The name begins one character past nameStart and runs to the end of the path. In
        // dir0/sub0/Button3.kivo, 22 characters long, a nameStart of 9 gives the 12 characters of
        // Button3.kivo.
        const char* name = e.path.data() + e.nameStart + 1;
        const size_t size = e.path.size() - e.nameStart - 1;
        if (QuickOpenIndex::fuzzyScore(name, size, folded) >= 0)
            out.insert(std::string(name, size));
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    KivoBench::initializeWithRepetitions(argc, argv, 11);
    // The process id keeps runs going on at the same time out of each other's folders.
    const std::string base = (fs::temp_directory_path() / ("kivo_bench_find_" + std::to_string(::getpid()))).string();
    g_project = base + "/project";
    g_tree = base + "/tree";
    g_names = base + "/names.txt";
    makeProject(g_project);
    makeTree(g_tree, g_names);
    // A status of 0 means that the tool was found and ran.
    const bool haveRg = std::system("rg --version >/dev/null 2>&1") == 0;
    const bool haveFzf = std::system("fzf --version >/dev/null 2>&1") == 0;

    // Agreement first.
    for (const SearchCase& c : kSearches) {
        if (haveRg && ourCounts(c.text, c.regex) != parseRg(run(rgCommand(c.text, c.regex))))
            KivoBench::mismatch(kBench, std::string("counts differ from rg for ") + c.text);
    }
    g_index.build(g_tree);
    for (const char* q : kQueries) {
        if (!haveFzf)
            break;
        std::set<std::string> theirs;
        std::istringstream in(run(std::string("fzf --filter '") + q + "' -i < '" + g_names + "'"));
        for (std::string line; std::getline(in, line);)
            theirs.insert(line);
        if (fuzzySet(q) != theirs)
            KivoBench::mismatch(kBench, std::string("fuzzy names differ from fzf for ") + q);
    }

    // Arg(i) adds the index to the name, so the medians are found under keys such as
    // search_ours/0.
    for (int i = 0; i < 2; ++i) {
        benchmark::RegisterBenchmark("search_ours", BM_SearchOurs)->Arg(i)->Unit(benchmark::kMillisecond);
        if (haveRg)
            benchmark::RegisterBenchmark("search_rg", BM_SearchRipgrep)->Arg(i)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("search_grep", BM_SearchGrep)->Arg(i)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("index_build", BM_IndexBuild)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("index_find", BM_Find)->Unit(benchmark::kMillisecond);
    for (int i = 0; i < 4; ++i) {
        benchmark::RegisterBenchmark("query_ours", BM_QueryOurs)->Arg(i)->Unit(benchmark::kMillisecond);
        if (haveFzf)
            benchmark::RegisterBenchmark("query_fzf", BM_QueryFzf)->Arg(i)->Unit(benchmark::kMillisecond);
    }
    KivoBench::MedianReporter reporter(
        KivoBench::MedianReporter::RealTime, KivoBench::MedianReporter::NameAndArguments);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Gives 0 for a benchmark that has no median, so callers test for a positive value before they
    // divide by it.
    auto median = [&](const std::string& key) {
        const auto it = reporter.medians.find(key);
        return it == reporter.medians.end() ? 0.0 : it->second;
    };
    for (int i = 0; i < 2; ++i) {
        const std::string arg = "/" + std::to_string(i);
        const double ours = median("search_ours" + arg);
        if (ours <= 0)
            continue;
        // Ours over theirs: 30 ms against 40 ms gives 0.75, within the limit of 1.0.
        if (haveRg && median("search_rg" + arg) > 0)
            KivoBench::reportRatio(kBench, std::string("search ") + kSearches[i].name, "rg -j1",
                ours / median("search_rg" + arg), "<=", 1.0);
        if (median("search_grep" + arg) > 0)
            KivoBench::reportRatio(
                kBench, std::string("search ") + kSearches[i].name, "grep -r", ours / median("search_grep" + arg));
    }
    if (median("index_build") > 0 && median("index_find") > 0)
        KivoBench::reportRatio(kBench, "index build", "find", median("index_build") / median("index_find"));
    for (int i = 0; i < 4; ++i) {
        const std::string arg = "/" + std::to_string(i);
        const double ours = median("query_ours" + arg);
        if (ours <= 0)
            continue;
        // The one absolute figure here: the median itself in milliseconds, with no peer to divide
        // by.
        KivoBench::reportRatio(kBench, std::string("query ") + kQueries[i] + " ms", "-", ours, "<", 16.0);
        if (haveFzf && median("query_fzf" + arg) > 0)
            KivoBench::reportRatio(kBench, std::string("query ") + kQueries[i], "fzf --filter",
                ours / median("query_fzf" + arg), "<=", 0.5);
    }
    // With an error code the removal does not throw, so leftover files cannot end a finished run
    // with a failure.
    std::error_code ignored;
    fs::remove_all(base, ignored);
    return 0;
}
