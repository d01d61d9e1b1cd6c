/*
 * Checks how a ModelIndexMap records row insertions and removals and how it turns old row numbers
 * into new ones. A table of small maps is compared with expected runs, lookups and ranges, and
 * further tests cover the dump text and the composition of maps with append(). The last two tests
 * keep a plain list beside the map, one replaying the reported ranges and one looking up old rows.
 * An index given to a change counts rows as they stand after the changes recorded before it.
 */
#include "vm/models/model_index_map.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using MapRun = ModelIndexMap::Run;
using Ranges = ModelIndexMap::Ranges;

std::string dumped(const ModelIndexMap& map)
{
    testing::internal::CaptureStderr();
    map.dump();
    return testing::internal::GetCapturedStderr();
}

struct MapCase {
    const char* name;
    std::function<ModelIndexMap()> build;
    // Listed in new order as {first old row, length}: -1 as the first marks inserted rows, -1 as
    // the length a run without end. ModelIndexMap(3, 0, 1) gives old rows 0 to 2, one new row,
    // then old row 3 onwards.
    std::vector<MapRun> runs;
    std::vector<std::pair<int32_t, int32_t>> mapped; // old -> new
    // A removed row gets the position just before the next surviving old row, but at least 0: with
    // old rows 1 and 3 gone and one row inserted at 0, old row 4 lands on 3, so row 3 answers 2.
    std::vector<std::pair<int32_t, int32_t>> nearest; // old -> nearest new
    // Removed ranges count in old row numbers; inserted ones count in the list left after the
    // removals, without the rows inserted before them.
    Ranges removed;
    Ranges inserted;
    bool identity;
};

} // namespace

TEST(ModelIndexMap, EdgeCases)
{
    const std::vector<MapCase> cases = {
        {"fresh", [] { return ModelIndexMap(); }, {}, {{0, 0}, {7, 7}, {-1, -1}}, {{-1, 0}, {5, 5}}, {}, {}, true},
        {"pending insert flushed", [] { return ModelIndexMap(3, 0, 1); }, {{0, 3}, {-1, 1}, {3, -1}},
            {{3, 4}, {2, 2}, {0, 0}}, {}, {}, {{3, 1}}, false},
        {"pending removal flushed", [] { return ModelIndexMap(3, 1, 0); }, {{0, 3}, {4, -1}}, {{3, -1}, {4, 3}, {2, 2}},
            {{3, 2}, {4, 3}}, {{3, 1}}, {}, false},
        {"row 0 removed",
            [] {
                ModelIndexMap m;
                m.removeRows(0, 1);
                return m;
            },
            {{1, -1}}, {{0, -1}, {1, 0}}, {{0, 0}}, {{0, 1}}, {}, false},
        {"insertion touching the end of an inserted run",
            [] {
                ModelIndexMap m;
                m.insertRows(5, 2);
                m.insertRows(7, 1);
                return m;
            },
            {{0, 5}, {-1, 3}, {5, -1}}, {{4, 4}, {5, 8}}, {}, {}, {{5, 3}}, false},
        {"insertion at the front of an inserted run",
            [] {
                ModelIndexMap m;
                m.insertRows(5, 2);
                m.insertRows(5, 1);
                return m;
            },
            {{0, 5}, {-1, 3}, {5, -1}}, {}, {}, {}, {{5, 3}}, false},
        {"insert then remove the same rows",
            [] {
                ModelIndexMap m;
                m.insertRows(0, 2);
                m.removeRows(0, 2);
                return m;
            },
            {{0, -1}}, {{0, 0}, {9, 9}}, {}, {}, {}, true},
        {"removal across an inserted run",
            [] {
                ModelIndexMap m;
                m.insertRows(3, 2);
                m.insertRows(2, 0);
                // The list is 0 1 2 N N 3 4 here, so four rows from index 2 take old rows 2 and 3
                // together with both new ones. Nothing inserted is left to report, and the removal
                // reads {2, 2}.
                m.removeRows(2, 4);
                return m;
            },
            {{0, 2}, {4, -1}}, {{1, 1}, {2, -1}, {3, -1}, {4, 2}}, {{3, 1}}, {{2, 2}}, {}, false},
        {"two separate removals and an insertion",
            [] {
                ModelIndexMap m;
                m.removeRows(1, 1);
                m.removeRows(2, 1); // old row 3
                m.insertRows(0, 1);
                return m;
            },
            {{-1, 1}, {0, 1}, {2, 1}, {4, -1}}, {{0, 1}, {1, -1}, {2, 2}, {3, -1}, {4, 3}}, {{1, 1}, {3, 2}},
            {{1, 1}, {3, 1}}, {{0, 1}}, false},
        {"negative arguments do nothing",
            [] {
                ModelIndexMap m(-1, 2, 3);
                m.insertRows(-4, 2);
                m.removeRows(1, -2);
                m.insertRows(2, -1);
                return m;
            },
            {}, {{3, 3}}, {}, {}, {}, true},
        {"removal of every row up to the largest index",
            [] {
                ModelIndexMap m;
                // 2 + 0x7fffffff does not fit an int32_t, so the end is capped at 0x7fffffff: rows
                // 2 to 0x7ffffffe go, and row 0x7fffffff survives as the run after the new one.
                m.removeRows(2, 0x7fffffff);
                m.insertRows(2, 1);
                return m;
            },
            {{0, 2}, {-1, 1}, {0x7fffffff, -1}}, {{1, 1}, {2, -1}}, {{5, 2}}, {{2, 0x7fffffff - 2}}, {{2, 1}}, false},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelIndexMap m = c.build();
        EXPECT_EQ(m.isIdentity(), c.identity);
        EXPECT_EQ(m.runs(), c.runs);
        for (const auto& [old, expected] : c.mapped)
            EXPECT_EQ(m.map(old), expected) << "map " << old;
        for (const auto& [old, expected] : c.nearest)
            EXPECT_EQ(m.mapNearest(old), expected) << "mapNearest " << old;
        EXPECT_EQ(m.removedRanges(), c.removed);
        EXPECT_EQ(m.insertedRanges(), c.inserted);
    }
}

// Each pair of braces holds a run's new positions, then its old rows or the word new, with
// exclusive ends and * for no end: {4-* 3-*} puts old row 3 and those after it at position 4
// onwards.
TEST(ModelIndexMap, DumpPrintsTheRuns)
{
    EXPECT_EQ(dumped(ModelIndexMap()), "{0-* 0-*}\n");
    EXPECT_EQ(dumped(ModelIndexMap(3, 0, 1)), "{0-3 0-3} {3-4 new} {4-* 3-*} \n");
    ModelIndexMap removed(0, 2, 0);
    EXPECT_EQ(dumped(removed), "{0-* 2-*} \n");
}

// A pending change appended onto the identity is copied unflushed; composed
// onto a map with runs it is applied in the later map's index space.
TEST(ModelIndexMap, AppendComposesLaterChanges)
{
    ModelIndexMap identity;
    identity.append(ModelIndexMap(2, 1, 3));
    EXPECT_TRUE(identity.hasPendingChange());
    EXPECT_EQ(identity.runs(), (std::vector<MapRun>{{0, 2}, {-1, 3}, {3, -1}}));

    // Rows 1 and 3 of 5 removed in two changes, then 1 row inserted at 0.
    ModelIndexMap pending(1, 1, 0);
    pending.append(ModelIndexMap(2, 1, 0));
    pending.append(ModelIndexMap(0, 0, 1));
    EXPECT_EQ(pending.removedRanges(), (Ranges{{1, 1}, {3, 1}}));
    EXPECT_EQ(pending.insertedRanges(), (Ranges{{0, 1}}));

    // A later map with runs: removals first, then its insertions.
    ModelIndexMap earlier;
    earlier.insertRows(0, 1); // new rows: N 0 1 2 3 ...
    ModelIndexMap later;
    later.removeRows(2, 1); // drops old row 1
    later.insertRows(3, 2);
    // The result is N 0 2 N N 3: old row 1 is gone and old row 3 has moved to 5. The two later
    // rows stand at 3 but are reported at 2, since the row inserted before them is not counted.
    earlier.append(later);
    EXPECT_EQ(earlier.map(0), 1);
    EXPECT_EQ(earlier.map(1), -1);
    EXPECT_EQ(earlier.map(2), 2);
    EXPECT_EQ(earlier.map(3), 5);
    EXPECT_EQ(earlier.insertedRanges(), (Ranges{{0, 1}, {2, 2}}));

    // A map appended onto itself composes twice.
    ModelIndexMap twice(0, 0, 1);
    twice.insertRows(5, 1);
    // The argument is the object being changed, so append() may not overwrite runs it still has to
    // read. Old row 0 goes to 1 the first time and from there to 2.
    twice.append(twice);
    EXPECT_EQ(twice.map(0), 2);
}

// Replaying a map onto a list of per-row things, the way observers apply it,
// gives the same list as applying the edits one by one.
TEST(ModelIndexMap, ReplayMatchesTheEdits)
{
    struct Edit {
        bool insert;
        int32_t index;
        int32_t count;
    };
    const std::vector<std::vector<Edit>> scripts = {
        {{true, 0, 2}, {false, 3, 2}, {true, 5, 1}},
        {{false, 0, 3}, {true, 1, 4}, {false, 2, 2}, {true, 0, 1}},
        {{true, 2, 3}, {false, 1, 5}, {true, 1, 1}, {false, 0, 1}},
    };
    for (const auto& script : scripts) {
        std::vector<int> rows(10);
        for (int i = 0; i < 10; ++i)
            rows[size_t(i)] = i;
        std::vector<int> edited = rows;
        ModelIndexMap map;
        for (const Edit& e : script) {
            if (e.insert) {
                for (int k = 0; k < e.count; ++k)
                    edited.insert(edited.begin() + e.index + k, -1);
                map.append(ModelIndexMap(e.index, 0, e.count));
            } else {
                edited.erase(edited.begin() + e.index, edited.begin() + e.index + e.count);
                map.append(ModelIndexMap(e.index, e.count, 0));
            }
        }
        // The first script turns the list into N N 0 3 4 N 5 and so on, so the map reports {1, 2}
        // as removed and {0, 2} and {3, 1} as inserted.
        const Ranges removed = map.removedRanges();
        const Ranges inserted = map.insertedRanges();
        // Erasing a range shifts the rows behind it, so the ranges are taken from the back to keep
        // the remaining old row numbers valid.
        for (auto it = removed.rbegin(); it != removed.rend(); ++it)
            rows.erase(rows.begin() + it->first, rows.begin() + it->first + it->second);
        // k counts the rows inserted so far and adds what the reported positions leave out: in the
        // first script position 3 becomes index 3 + 2 = 5.
        int32_t k = 0;
        for (const auto& [position, count] : inserted) {
            for (int32_t j = 0; j < count; ++j, ++k)
                rows.insert(rows.begin() + position + k, -1);
        }
        EXPECT_EQ(rows, edited);
        for (int old = 0; old < 10; ++old) {
            const int32_t now = map.map(old);
            if (now >= 0) {
                EXPECT_EQ(edited[size_t(now)], old);
            }
        }
    }
}

// Random edits, composed one change map at a time (as observers receive
// them) and recorded directly into one map: both agree with a plain list of
// old row numbers after every edit.
TEST(ModelIndexMap, RandomEditsAgreeWithAList)
{
    std::mt19937 random(59);
    for (int round = 0; round < 200; ++round) {
        std::vector<int> rows(size_t(random() % 12));
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = int(i);
        const int oldCount = int(rows.size());
        ModelIndexMap composed;
        ModelIndexMap direct;
        for (int edit = 0; edit < 8; ++edit) {
            const int size = int(rows.size());
            const int32_t index = int32_t(random() % uint32_t(size + 1));
            // The index may equal size, where there is nothing to remove, so that case inserts.
            // The removal below takes between 1 and size - index rows and stays inside the list.
            if (random() % 2 || size == index) {
                const int32_t count = int32_t(1 + random() % 3);
                rows.insert(rows.begin() + index, size_t(count), -1);
                composed.append(ModelIndexMap(index, 0, count));
                direct.insertRows(index, count);
            } else {
                const int32_t count = int32_t(1 + random() % uint32_t(size - index));
                rows.erase(rows.begin() + index, rows.begin() + index + count);
                composed.append(ModelIndexMap(index, count, 0));
                direct.removeRows(index, count);
            }
            for (const ModelIndexMap* map : {&composed, &direct}) {
                // Turns the map around: positions no old row claims keep -1, the mark of inserted
                // rows in the list, so one comparison covers moved, removed and inserted rows.
                std::vector<int> mapped(rows.size(), -1);
                for (int old = 0; old < oldCount; ++old) {
                    const int32_t now = map->map(old);
                    if (now >= 0) {
                        ASSERT_LT(size_t(now), mapped.size()) << "round " << round;
                        mapped[size_t(now)] = old;
                    }
                }
                ASSERT_EQ(mapped, rows) << "round " << round << " edit " << edit;
            }
        }
    }
}
