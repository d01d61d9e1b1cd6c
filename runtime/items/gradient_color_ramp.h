#pragma once

#include "core/color/color.h"

#include <cstdint>
#include <vector>

// The colour ramp of a linear gradient for one paint: positions along the
// axis (in a unit the painting item picks) with resolved colours. Positions
// ascend (equal ones may follow each other) and are never NaN. Three entries
// fit without allocating: a two-stop gradient and its leading entry.
class GradientColorRamp {
public:
    struct Entry {
        float position = 0;
        Color color;
    };

    // Forward-only sampling: calls come with non-decreasing positions.
    class Cursor {
    public:
        explicit Cursor(const GradientColorRamp* ramp) : m_ramp(ramp) { }
        // The colour at x: the first colour before the first entry, the last
        // at or past the last one, interpolated in between.
        Color colorAt(float x);
        // The next position above x, or the largest finite float.
        float nextBreakAfter(float x) const;
        // The position after the current entry, or the largest finite float.
        float nextBreak() const;

    private:
        const GradientColorRamp* m_ramp;
        uint32_t m_index = 0;
    };

    GradientColorRamp() = default;
    GradientColorRamp(const GradientColorRamp&) = delete;
    GradientColorRamp& operator=(const GradientColorRamp&) = delete;

    void clear();
    // Inserts before the first larger position, after entries of equal
    // position (appends when none is larger). A NaN position counts as 0.
    void insert(float position, Color color);

    int32_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const Entry& at(int32_t index) const { return data()[index]; }
    const Entry* data() const { return m_heap.empty() ? m_inline : m_heap.data(); }

private:
    Entry* data() { return m_heap.empty() ? m_inline : m_heap.data(); }

    Entry m_inline[3];
    std::vector<Entry> m_heap; // used once more than three entries are held
    int32_t m_size = 0;
};
