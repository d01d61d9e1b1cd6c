// Project migrations benchmark: 2,000 generated component files of 200
// lines in 20 folders, 5% of them using old enumeration names that a textual
// rename changes the same way, median of 5 runs.
// - "remapunscopedenumnames" through KivoForeach over a fresh copy (walk,
//   parse, rewrite, backups, atomic writes) against GNU sed running the 125
//   pairs as word-bounded s commands of one script over a copy (`sed -i -f`);
//   both trees must be equal before anything is timed (goal: at most 2x).
// - needsMigration of an up-to-date copy (every row's check over every
//   file) against `grep -rlwF -f` of every row's old names, which must find
//   nothing either (goal: at most 2x).

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "bench/support/run_program.h"
#include "core/fs/path.h"
#include "ide/source/foreach.h"
#include "ide/source/name_remaps.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* Bench = "kivo_bench_migrations";
namespace fs = std::filesystem;

int run(const std::vector<std::string>& words)
{
    return KivoBench::runProgram(words);
}

std::map<std::string, std::string> tree(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        files[fs::relative(entry.path(), root).string()] = out.str();
    }
    return files;
}

// The old names the 5% of files use: each one's pair is renamed alike by a
// word-bounded text replacement.
const char* const kOldUses[][2] = {
    {"wrapMode", "Text.NoWrap"},
    {"fillMode", "Image.Fit"},
    {"cursor", "Mouse.ArrowCursor"},
    {"modifiers", "Keys.ShiftModifier"},
    {"status", "Http.Ready"},
};

// A component file of 200 lines: rows of rectangles with texts and bindings.
std::string componentFile(int index, bool old)
{
    std::string text =
        "Item as root {\n    width: 320\n    height: 480\n    property Int count: " + std::to_string(index) + "\n";
    int lines = 4;
    int row = 0;
    while (lines + 9 < 199) {
        const std::string n = std::to_string(row);
        text += "    Rectangle as row" + n + " {\n";
        text += "        y: " + std::to_string(row * 40) + "\n";
        text += "        width: root.width - " + n + "\n";
        text += "        height: 36\n";
        text += "        Text {\n";
        text += "            text: \"Row " + n + "\" + root.count\n";
        if (old && row < 5)
            text += "            " + std::string(kOldUses[row][0]) + ": " + kOldUses[row][1] + "\n";
        else
            text += "            opacity: root.count > " + n + " ? 1 : 0.5\n";
        text += "        }\n";
        text += "    }\n";
        lines += 9;
        ++row;
    }
    while (lines < 199) {
        text += "    // filler\n";
        ++lines;
    }
    text += "}\n";
    return text;
}

// A sed expression for a dotted name, word-bounded, its dots escaped.
std::string sedPattern(const std::string& name)
{
    std::string escaped;
    for (char c : name) {
        if (c == '.')
            escaped += "\\.";
        else
            escaped += c;
    }
    return "\\b" + escaped + "\\b";
}

std::vector<std::string> filesOf(const fs::path& root)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int main()
{
    const fs::path work = fs::temp_directory_path() / ("kivo-bench-migrations-" + std::to_string(::getpid()));
    const fs::path source = work / "source";
    const fs::path current = work / "current";
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    for (int i = 0; i < 2000; ++i) {
        const fs::path folder = "folder" + std::to_string(i / 100);
        fs::create_directories(source / folder);
        fs::create_directories(current / folder);
        const std::string name = "Component" + std::to_string(i) + ".kivo";
        std::ofstream(source / folder / name, std::ios::binary) << componentFile(i, i % 20 == 7);
        std::ofstream(current / folder / name, std::ios::binary) << componentFile(i, false);
    }

    // The sed script: the 125 pairs in their order, each a word-bounded s
    // command of its own line.
    const std::string script = (work / "pairs.sed").string();
    {
        std::ofstream out(script);
        for (const auto& pair : KivoNameRemaps::unscopedEnumPairs())
            out << "s/" << sedPattern(pair.first.toStdString()) << "/" << pair.second.toStdString() << "/g\n";
    }
    // Every old name of the table's rows for grep: the pair lists' old names
    // (their last part for contextual ones) and the types and names the other
    // rows look for.
    const std::string names = (work / "names.txt").string();
    {
        std::ofstream out(names);
        std::vector<std::string> commands;
        for (const Migration& row : KivoMigrations::migrationTable())
            commands.push_back(row.command.toStdString());
        for (const std::string& command : commands) {
            if (const KivoForeach::RenamePairs* pairs = KivoNameRemaps::pairsOf(KString::fromUtf8(command))) {
                for (const auto& pair : *pairs) {
                    const std::string old = pair.first.toStdString();
                    out << (old[0] == '.' ? old.substr(1) : old) << "\n";
                }
            }
        }
        for (const char* name :
            {"Gesture.ButtonTap", "Grid", "Grey", "Greyscale", "GradientRectangle", "child", "childCount", "_stateId_",
                "_Main", "rootState", "System.Vador.enabled", "behaviors", ".kundo", ".kcache", "tomato"})
            out << name << "\n";
    }

    auto copyOf = [&](const fs::path& from, const char* name) {
        const fs::path to = work / name;
        fs::remove_all(to);
        fs::copy(from, to, fs::copy_options::recursive);
        fs::remove_all(work / "data");
        return to;
    };

    // The same trees first.
    {
        const fs::path ours = copyOf(source, "ours");
        KivoForeach runner(KString::fromUtf8(ours.string()), true);
        if (!runner.runCommand(KString::fromLiteral("remapunscopedenumnames")).ok())
            KivoBench::mismatch(Bench, "the migration failed");
        const fs::path theirs = copyOf(source, "theirs");
        std::vector<std::string> words = {"/usr/bin/sed", "-i", "-f", script};
        for (const std::string& file : filesOf(theirs))
            words.push_back(file);
        if (run(words) != 0)
            KivoBench::mismatch(Bench, "sed failed");
        if (tree(ours) != tree(theirs))
            KivoBench::mismatch(Bench, "the migrated trees differ");
        if (tree(ours) == tree(source))
            KivoBench::mismatch(Bench, "nothing was migrated");
        if (KivoMigrations::needsMigration(FS::Path(nullptr, KString::fromUtf8(current.string())), 0))
            KivoBench::mismatch(Bench, "the up-to-date copy needs migrating");
        if (run({"/usr/bin/grep", "-rlwF", "-f", names, current.string()}) != 1)
            KivoBench::mismatch(Bench, "grep finds an old name in the up-to-date copy");
    }

    std::vector<double> remapOurs;
    std::vector<double> remapTheirs;
    std::vector<double> needsOurs;
    std::vector<double> needsTheirs;
    for (int repetition = 0; repetition < 5; ++repetition) {
        {
            const fs::path ours = copyOf(source, "ours");
            const auto start = KivoBench::Clock::now();
            KivoForeach runner(KString::fromUtf8(ours.string()), true);
            (void)runner.runCommand(KString::fromLiteral("remapunscopedenumnames"));
            remapOurs.push_back(KivoBench::seconds(start));
        }
        {
            const fs::path theirs = copyOf(source, "theirs");
            std::vector<std::string> words = {"/usr/bin/sed", "-i", "-f", script};
            for (const std::string& file : filesOf(theirs))
                words.push_back(file);
            const auto start = KivoBench::Clock::now();
            run(words);
            remapTheirs.push_back(KivoBench::seconds(start));
        }
        {
            const auto start = KivoBench::Clock::now();
            (void)KivoMigrations::needsMigration(FS::Path(nullptr, KString::fromUtf8(current.string())), 0);
            needsOurs.push_back(KivoBench::seconds(start));
        }
        {
            const auto start = KivoBench::Clock::now();
            run({"/usr/bin/grep", "-rlwF", "-f", names, current.string()});
            needsTheirs.push_back(KivoBench::seconds(start));
        }
    }
    const double remap = KivoBench::median(remapOurs);
    const double sed = KivoBench::median(remapTheirs);
    const double needs = KivoBench::median(needsOurs);
    const double grep = KivoBench::median(needsTheirs);
    std::printf("remapunscopedenumnames: KivoForeach %.1f ms, sed %.1f ms; needsMigration %.1f ms, grep %.1f ms\n",
        remap * 1e3, sed * 1e3, needs * 1e3, grep * 1e3);
    KivoBench::reportRatio(Bench, "remapunscopedenumnames_2000_files", "sed -i -f", remap / sed, "<=", 2);
    KivoBench::reportRatio(Bench, "needsMigration_2000_files", "grep -rlwF -f", needs / grep, "<=", 2);
    fs::remove_all(work);
    return 0;
}
