/*
 * Merges an interval into the sorted spans, trying the last and first span before it scans, so
 * input that arrives in order stays cheap.
 */
#include "core/geometry/span_set.h"

#include <algorithm>

void KSpanSet::unite(float start, float end)
{
    if (!(start < end))
        return;
    const int32_t n = m_spans.count();
    if (n == 0 || start > m_spans[n - 1].end) {
        m_spans.append({start, end});
        return;
    }
    Span& last = m_spans[n - 1];
    if (last.start <= start && start <= last.end) {
        last.end = std::max(end, last.end);
        return;
    }
    Span& first = m_spans[0];
    if (end < first.start) {
        m_spans.insert(0, Span{start, end});
        return;
    }
    if (first.start <= end && end <= first.end) {
        first.start = std::min(start, first.start);
        return;
    }
    for (int32_t i = 0; i < m_spans.count(); ++i) {
        if (m_spans[i].start > end) {
            m_spans.insert(i, Span{start, end});
            return;
        }
        if (m_spans[i].end >= start) {
            // Finds the last span that the interval reaches. Adding 1..5 to 0..2, 4..6, 8..9 gives
            // i 0 and j 1: the first span becomes 0..6 and one span is erased.
            int32_t j = i;
            while (j + 1 < m_spans.count() && m_spans[j + 1].start <= end)
                ++j;
            m_spans[i].start = std::min(start, m_spans[i].start);
            m_spans[i].end = std::max(end, m_spans[j].end);
            m_spans.erase(i + 1, j - i);
            return;
        }
    }
    m_spans.append({start, end});
}
