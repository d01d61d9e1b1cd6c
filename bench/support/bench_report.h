#pragma once

// What the benchmarks share: a console reporter that keeps the medians of
// the repetitions, a default number of repetitions, the summary line that
// bench/run_all.sh collects, and the loud stop when two sides disagree.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace KivoBench {

// Prints as the console reporter does and keeps each benchmark's median,
// in real or CPU time, by the benchmark's name (and, when asked, its
// arguments after a "/").
class MedianReporter : public benchmark::ConsoleReporter {
public:
    enum Clock {
        RealTime,
        CpuTime
    };

    enum Key {
        NameOnly,
        NameAndArguments
    };

    explicit MedianReporter(Clock clock = RealTime, Key key = NameOnly) : m_clock(clock), m_key(key) { }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            std::string key = run.run_name.function_name;
            if (m_key == NameAndArguments && !run.run_name.args.empty())
                key += "/" + run.run_name.args;
            medians[key] = m_clock == CpuTime ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> medians;

private:
    Clock m_clock;
    Key m_key;
};

// Hands the command line to Google Benchmark, adding
// --benchmark_repetitions=<repetitions> unless it names a count itself.
inline void initializeWithRepetitions(int argc, char** argv, int repetitions = 5)
{
    // Kept for the whole run: Google Benchmark may hold on to the arguments.
    static std::vector<char*> args;
    static std::string flag;
    args.assign(argv, argv + argc);
    const bool hasRepetitions = std::any_of(args.begin(), args.end(),
        [](const char* a) { return std::string(a).rfind("--benchmark_repetitions", 0) == 0; });
    flag = "--benchmark_repetitions=" + std::to_string(repetitions);
    if (!hasRepetitions)
        args.push_back(flag.data());
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
}

// Hands the command line to Google Benchmark with the repetitions of all
// cases interleaved in random order, so that a change of machine load during
// the run touches both sides of a pair alike.
inline void initializeInterleaved(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}

// Prints the machine-readable summary of one comparison, one line:
//   RATIO <bench> <case> <peer> <ratio> <goal-op> <goal>
// where the ratio is ours over the peer's (of medians) and goal-op is one of
// <=, <, >=, > (or "-" with goal "-" when the comparison has no goal). A
// figure that is not a ratio (a time, a speed) names its unit in the case and
// "-" as the peer. Spaces in the words become '_', so each stays one field.
inline void reportRatio(
    const char* bench, std::string caseName, std::string peer, double ratio, const char* goalOp = "-", double goal = 0)
{
    for (std::string* word : {&caseName, &peer})
        std::replace(word->begin(), word->end(), ' ', '_');
    const std::string op = goalOp;
    char goalText[32] = "-";
    if (op != "-")
        std::snprintf(goalText, sizeof goalText, "%g", goal);
    std::printf("RATIO %s %s %s %.3f %s %s\n", bench, caseName.c_str(), peer.c_str(), ratio, op.c_str(), goalText);
    std::fflush(stdout);
}

// Stops the benchmark on a difference between the two sides: one line on
// stderr naming the benchmark and what differed, and exit status 1.
[[noreturn]] inline void mismatch(const char* bench, const std::string& what)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s: MISMATCH: %s\n", bench, what.c_str());
    std::exit(1);
}

} // namespace KivoBench
