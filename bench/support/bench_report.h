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

    // Without colour: a reporter given to RunSpecifiedBenchmarks keeps the
    // options it was made with (--benchmark_color reaches only the default
    // one), and the escape codes of colour would reach the report's file.
    explicit MedianReporter(Clock clock = RealTime, Key key = NameOnly)
        : benchmark::ConsoleReporter(OO_Tabular), m_clock(clock), m_key(key)
    {
    }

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

// Hands the command line to Google Benchmark with the flags every benchmark
// takes unless its command line names them itself: no colour (the report is
// read by bench/run_all.sh, and an escape code before a line hides it), the
// repetitions of all cases interleaved in random order (so that a change of
// machine load during the run touches both sides of a pair alike), and, when
// repetitions > 0, --benchmark_repetitions=<repetitions>.
inline void initializeBenchmarks(int argc, char** argv, int repetitions)
{
    // Kept for the whole run: Google Benchmark may hold on to the arguments.
    static std::vector<char*> args;
    static std::vector<std::string> added;
    args.assign(argv, argv + argc);
    added.clear();
    auto addUnlessGiven = [](const std::string& flag) {
        const std::string name = flag.substr(0, flag.find('='));
        const bool given =
            std::any_of(args.begin(), args.end(), [&](const char* a) { return std::string(a).rfind(name, 0) == 0; });
        if (!given)
            added.push_back(flag);
    };
    addUnlessGiven("--benchmark_color=false");
    addUnlessGiven("--benchmark_enable_random_interleaving=true");
    if (repetitions > 0)
        addUnlessGiven("--benchmark_repetitions=" + std::to_string(repetitions));
    for (std::string& flag : added)
        args.push_back(flag.data());
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
}

// As initializeBenchmarks, with a default number of repetitions.
inline void initializeWithRepetitions(int argc, char** argv, int repetitions = 5)
{
    initializeBenchmarks(argc, argv, repetitions);
}

// As initializeBenchmarks, the repetitions left to the benchmarks' own
// registrations.
inline void initializeInterleaved(int argc, char** argv)
{
    initializeBenchmarks(argc, argv, 0);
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
