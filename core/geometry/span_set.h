#pragma once

#include "core/geometry/inline_one_array.h"

#include <vector>

// A sorted set of float intervals that neither overlap nor touch; uniting an
// interval merges what it overlaps or touches.
class KSpanSet {
public:
    struct Span {
        float start = 0;
        float end = 0;
        bool operator==(const Span&) const = default;
    };

    KSpanSet() = default;

    // Nothing for an empty interval (start equal to end), an inverted one or
    // one with a NaN end.
    void unite(float start, float end);

    int32_t count() const { return m_spans.count(); }
    const Span& at(int32_t i) const { return m_spans[i]; }
    const Span* begin() const { return m_spans.begin(); }
    const Span* end() const { return m_spans.end(); }
    std::vector<Span> spans() const { return {m_spans.begin(), m_spans.end()}; }

private:
    KInlineOneArray<Span> m_spans;
};
