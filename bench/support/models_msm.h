#pragma once

// The Boost.MSM side of kivo_bench_models, in a source of its own: Boost 1.74's
// MSM back end does not compile as C++20, so that source is built as C++17.

namespace ModelsBench {

constexpr int Regions = 3;
constexpr int States = 4;

// Region r reacts to n in [4r, 4r + 4); its state s moves to s + 1 (mod 4)
// when n % 2 == s % 2.
inline bool guard(int region, int state, int n)
{
    return n >= 4 * region && n < 4 * region + 4 && n % 2 == state % 2;
}

// The chart as three regions of one MSM transition table, started at
// construction; an entered state counts and records itself.
class MsmChart {
public:
    MsmChart();
    ~MsmChart();
    MsmChart(const MsmChart&) = delete;
    MsmChart& operator=(const MsmChart&) = delete;

    void pick(int n);
    int state(int region) const;
    long entries() const;

private:
    struct Machine;
    Machine* m_machine;
};

} // namespace ModelsBench
