/*
 * Keeps the row changes of a model as a list of runs, in new index order, each either a stretch of
 * surviving old rows or a stretch of inserted ones. Edits split, trim or grow runs; lookups and
 * range queries walk the list while summing counts to know the new index. A pending change is
 * turned into runs before an edit is applied or the runs are read. An empty list stands for the
 * identity, and the old rows' starts ascend along the list, which the lookups rely on to recognise
 * gaps.
 */
#include "vm/models/model_index_map.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// Also serves as the end of an open-ended run wherever a finite length is needed.
constexpr int64_t MaxRows = std::numeric_limits<int32_t>::max();

// Sums are formed in 64 bits and brought back into 0 to MaxRows here, so that they cannot wrap
// around.
int32_t capped(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, 0, MaxRows));
}

} // namespace

ModelIndexMap::ModelIndexMap(int32_t index, int32_t removed, int32_t inserted)
{
    if (index < 0 || removed < 0 || inserted < 0)
        return;
    m_pendingIndex = index;
    m_pendingRemoved = removed;
    m_pendingInserted = inserted;
}

void ModelIndexMap::reset()
{
    m_runs.clear();
    m_pendingIndex = -1;
    m_pendingRemoved = 0;
    m_pendingInserted = 0;
}

// Does not flush: a pending change already counts as a difference.
bool ModelIndexMap::isIdentity() const
{
    if (m_pendingIndex != -1)
        return false;
    return m_runs.empty() || (m_runs.size() == 1 && m_runs.front() == Run{0, -1});
}

void ModelIndexMap::flush() const
{
    if (m_pendingIndex == -1)
        return;
    const int32_t index = m_pendingIndex;
    const int32_t removed = m_pendingRemoved;
    const int32_t inserted = m_pendingInserted;
    // Cleared before the edits below, because removeRows and insertRows call flush themselves and
    // would otherwise recurse without end.
    m_pendingIndex = -1;
    m_pendingRemoved = 0;
    m_pendingInserted = 0;
    auto* self = const_cast<ModelIndexMap*>(this);
    // Removal comes first; both use the same index, so the new rows land where the old ones were.
    if (removed)
        self->removeRows(index, removed);
    if (inserted)
        self->insertRows(index, inserted);
}

// Makes the identity explicit, as the edits need a run to split.
void ModelIndexMap::ensureRuns()
{
    if (m_runs.empty())
        m_runs.push_back({0, -1});
}

const std::vector<ModelIndexMap::Run>& ModelIndexMap::runs() const
{
    flush();
    return m_runs;
}

void ModelIndexMap::insertRows(int32_t index, int32_t count)
{
    if (index < 0 || count <= 0)
        return;
    // The index counts rows after the pending change, so that change must be in the runs first.
    flush();
    ensureRuns();
    insertFlushed(index, count);
}

// Inserting 2 rows at 3 into {0,*} gives {0,3} {new,2} {3,*}.
void ModelIndexMap::insertFlushed(int32_t index, int32_t count)
{
    int64_t pos = 0;
    for (size_t i = 0; i < m_runs.size(); ++i) {
        Run& run = m_runs[i];
        if (run.start == -1) {
            // The comparison includes the end of the run, so rows added right behind inserted ones
            // join them instead of starting a second run.
            if (pos + run.count >= index) {
                run.count = capped(int64_t(run.count) + count);
                return;
            }
            pos += run.count;
            continue;
        }
        if (run.count == -1 || pos + run.count > index) {
            const int32_t off = int32_t(index - pos);
            if (off == 0) {
                m_runs.insert(m_runs.begin() + std::ptrdiff_t(i), Run{-1, count});
                return;
            }
            // Computed before the insertion below, which may move the runs and leave the reference
            // dangling.
            const Run rest{run.start + off, run.count == -1 ? -1 : run.count - off};
            run.count = off;
            m_runs.insert(m_runs.begin() + std::ptrdiff_t(i) + 1, {Run{-1, count}, rest});
            return;
        }
        pos += run.count;
    }
    // Only reached when every old row up to the end was removed, so that no
    // open-ended run is left: the rows go after the last run.
    if (!m_runs.empty() && m_runs.back().start == -1)
        m_runs.back().count = capped(int64_t(m_runs.back().count) + count);
    else
        m_runs.push_back({-1, count});
}

void ModelIndexMap::removeRows(int32_t index, int32_t count)
{
    if (index < 0 || count <= 0)
        return;
    flush();
    ensureRuns();
    removeFlushed(index, count);
}

// Removing 3 rows at 2 from {0,*} gives {0,2} {5,*}. A removal spanning several runs takes a part
// from each; index stays fixed, since later rows move down to it.
void ModelIndexMap::removeFlushed(int32_t index, int32_t count)
{
    int64_t pos = 0;
    size_t i = 0;
    while (i < m_runs.size() && count > 0) {
        Run& run = m_runs[i];
        const bool open = run.count == -1;
        const int64_t length = open ? MaxRows - pos : run.count;
        if (pos + length <= index) {
            pos += length;
            ++i;
            continue;
        }
        const int64_t off = index - pos;
        const int32_t n = int32_t(std::min<int64_t>(length - off, count));
        count -= n;
        // Taken from the front: the run starts at a later old row, and an open-ended one keeps its
        // count of -1.
        if (run.start != -1 && off == 0) {
            run.start = capped(int64_t(run.start) + n);
            if (!open)
                run.count -= n;
        } else if (run.start != -1 && (open || off + n < length)) {
            // An open-ended run stays the last run even when the removal
            // takes every row it can count: its rest starts past them.
            const Run rest{capped(int64_t(run.start) + off + n), open ? -1 : int32_t(length - off - n)};
            run.count = int32_t(off);
            m_runs.insert(m_runs.begin() + std::ptrdiff_t(i) + 1, rest);
        } else {
            // An inserted run has no old numbers to keep, so it only shrinks; an old run gets here
            // when its tail goes.
            run.count = int32_t(length - n);
        }
        // Indexed afresh, because the insertion above may have invalidated run.
        if (m_runs[i].count == 0) {
            m_runs.erase(m_runs.begin() + std::ptrdiff_t(i));
            continue;
        }
        // If rows are still to be removed, what is left of this run ends exactly at index.
        pos = index;
        ++i;
    }
}

// With {0,2} {5,*}, old row 6 maps to 2 + 6 - 5 = 3, and old row 3 to -1.
int32_t ModelIndexMap::map(int32_t old) const
{
    flush();
    if (old < 0)
        return -1;
    if (m_runs.empty())
        return old;
    int64_t pos = 0;
    for (const Run& run : m_runs) {
        if (run.start == -1) {
            pos += run.count;
            continue;
        }
        // Starts ascend, so a run beginning past the row means the row fell into the gap before
        // it.
        if (run.start > old)
            return -1;
        if (run.count == -1 || int64_t(old) < int64_t(run.start) + run.count)
            return capped(pos + old - run.start);
        pos += run.count;
    }
    return -1;
}

int32_t ModelIndexMap::mapNearest(int32_t old) const
{
    flush();
    if (old < 0)
        return 0;
    if (m_runs.empty())
        return old;
    int64_t pos = 0;
    for (const Run& run : m_runs) {
        if (run.start == -1) {
            pos += run.count;
            continue;
        }
        // With {0,2} {5,*}, old row 3 gives 1. Rows inserted in the gap count too: with {0,2}
        // {new,1} {5,*} it gives 2, the inserted row.
        if (run.start > old)
            return capped(std::max<int64_t>(pos, 1) - 1);
        if (run.count == -1 || int64_t(old) < int64_t(run.start) + run.count)
            return capped(pos + old - run.start);
        pos += run.count;
    }
    return old;
}

ModelIndexMap::Ranges ModelIndexMap::removedRanges() const
{
    flush();
    Ranges ranges;
    int64_t expected = 0;
    for (const Run& run : m_runs) {
        if (run.start == -1)
            continue;
        // A jump in the old numbers is a removed stretch: {0,2} {5,*} yields (2, 3).
        if (run.start != expected)
            ranges.emplace_back(capped(expected), capped(run.start - expected));
        expected = run.count == -1 ? MaxRows : int64_t(run.start) + run.count;
    }
    return ranges;
}

ModelIndexMap::Ranges ModelIndexMap::insertedRanges() const
{
    flush();
    Ranges ranges;
    int64_t survivors = 0;
    // Collects neighbouring inserted runs, which can arise when the old rows between them are
    // removed, into one range.
    int64_t waiting = 0;
    for (const Run& run : m_runs) {
        if (run.start == -1) {
            waiting += run.count;
            continue;
        }
        if (waiting)
            ranges.emplace_back(capped(survivors), capped(waiting));
        waiting = 0;
        survivors += run.count == -1 ? 0 : run.count;
    }
    if (waiting)
        ranges.emplace_back(capped(survivors), capped(waiting));
    return ranges;
}

void ModelIndexMap::append(const ModelIndexMap& later)
{
    // The loops below read later while changing this map, so a self-append works on a copy.
    if (&later == this) {
        const ModelIndexMap copy(later);
        append(copy);
        return;
    }
    if (isIdentity()) {
        *this = later;
        return;
    }
    flush();
    // A pending change is replayed directly, leaving later unflushed.
    if (later.m_pendingIndex != -1) {
        if (later.m_pendingRemoved)
            removeRows(later.m_pendingIndex, later.m_pendingRemoved);
        if (later.m_pendingInserted)
            insertRows(later.m_pendingIndex, later.m_pendingInserted);
        return;
    }
    int64_t expected = 0;
    // Gaps are in later's old numbering, so each is shifted down by what was already removed: gaps
    // (2,3) and (6,2) become removals at 2 and at 3.
    int64_t removedSoFar = 0;
    for (const Run& run : later.m_runs) {
        if (run.start == -1)
            continue;
        if (run.start != expected) {
            const int64_t gap = run.start - expected;
            removeRows(capped(expected - removedSoFar), capped(gap));
            removedSoFar += gap;
        }
        expected = run.count == -1 ? MaxRows : int64_t(run.start) + run.count;
    }
    // Insertions follow the removals, because their positions count surviving rows only. Each is
    // shifted up by the earlier ones: (2,1) and (4,2) insert at 2 and at 5.
    int64_t insertedSoFar = 0;
    for (const auto& [position, count] : later.insertedRanges()) {
        insertRows(capped(position + insertedSoFar), count);
        insertedSoFar += count;
    }
}

// Writes new range, then old range, with exclusive ends: {0,2} {new,1} {5,*} prints as {0-2 0-2}
// {2-3 new} {3-* 5-*}.
void ModelIndexMap::dump() const
{
    flush();
    if (m_runs.empty()) {
        std::fputs("{0-* 0-*}\n", stderr);
        return;
    }
    std::string line;
    int64_t pos = 0;
    for (const Run& run : m_runs) {
        line += '{';
        line += std::to_string(pos);
        line += '-';
        line += run.count == -1 ? std::string("*") : std::to_string(pos + run.count);
        line += ' ';
        if (run.start == -1) {
            line += "new";
        } else {
            line += std::to_string(run.start);
            line += '-';
            line += run.count == -1 ? std::string("*") : std::to_string(int64_t(run.start) + run.count);
        }
        line += "} ";
        if (run.count != -1)
            pos += run.count;
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}
