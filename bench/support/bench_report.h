#pragma once

// What the benchmarks share: a console reporter that keeps the medians of
// the repetitions, and a default number of repetitions.

#include <benchmark/benchmark.h>

#include <algorithm>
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

} // namespace KivoBench
