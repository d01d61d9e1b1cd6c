#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// A compact record of how a model's rows changed since it was last reset:
// which old rows survive at which new index, and where rows were inserted.
// Old index space is the numbering at the last reset, new index space the
// numbering after every recorded change. A single edit is held as a pending
// change and turned into runs only when a second change comes or the map is
// read.
class ModelIndexMap {
public:
    // A stretch of rows lying one after another in new index space: old rows
    // start .. start + count - 1, or inserted rows when start is -1. A count
    // of -1 means every remaining row; only the last run, a run of old rows,
    // is ever open-ended.
    struct Run {
        int32_t start;
        int32_t count;
        bool operator==(const Run&) const = default;
    };

    // (start, count) pairs: old ranges for removedRanges, positions counted in
    // surviving old rows for insertedRanges.
    using Ranges = std::vector<std::pair<int32_t, int32_t>>;

    ModelIndexMap() = default;
    // One pending change: at new index index, removed old rows went away and
    // then inserted rows came. Negative arguments record nothing.
    ModelIndexMap(int32_t index, int32_t removed, int32_t inserted);

    void reset();
    bool isIdentity() const;

    // Records count new rows at new index index; nothing for a count of 0 or
    // a negative index or count.
    void insertRows(int32_t index, int32_t count);
    // Records the removal of count rows from new index index on; nothing for
    // a count of 0 or a negative index or count.
    void removeRows(int32_t index, int32_t count);

    // New index of an old row; -1 for a removed row and for -1.
    int32_t map(int32_t old) const;
    // Like map, but a removed row gives the new index of the row just before
    // its gap (never below 0); 0 for -1.
    int32_t mapNearest(int32_t old) const;

    Ranges removedRanges() const;
    Ranges insertedRanges() const;

    // Composes a later map, whose old index space is this map's new one.
    void append(const ModelIndexMap& later);

    // The runs, after flushing the pending change.
    const std::vector<Run>& runs() const;
    bool hasPendingChange() const { return m_pendingIndex != -1; }

    // Prints the runs to standard error, one line (a diagnostic).
    void dump() const;

private:
    void flush() const;
    void ensureRuns();
    void insertFlushed(int32_t index, int32_t count);
    void removeFlushed(int32_t index, int32_t count);

    // Flushing happens on reads too, so these change under const.
    mutable std::vector<Run> m_runs;
    mutable int32_t m_pendingIndex = -1;
    mutable int32_t m_pendingRemoved = 0;
    mutable int32_t m_pendingInserted = 0;
};

static_assert(sizeof(ModelIndexMap::Run) == 8);
