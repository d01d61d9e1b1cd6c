#pragma once

// The item geometry benchmark is one executable made of several sources;
// each may register a summary that prints its ratios from the medians once
// every benchmark has run.

#include <map>
#include <string>
#include <vector>

namespace ItemGeometryBench {

using Medians = std::map<std::string, double>;
using Summary = void (*)(const Medians& medians);

inline std::vector<Summary>& summaries()
{
    static std::vector<Summary> list;
    return list;
}

// A static of this type registers a summary: static RegisterSummary r(&print);
struct RegisterSummary {
    explicit RegisterSummary(Summary summary) { summaries().push_back(summary); }
};

} // namespace ItemGeometryBench
