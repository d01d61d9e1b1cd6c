// The file-held tables that search their few entries in turn and index them
// only past a threshold answer as the hash tables they replaced, on both
// sides of it.

#include "compiler/components/name_table.h"
#include "compiler/components/small_map.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Helium::NameTable;
using Helium::SmallMap;

// Entry counts around each table's index threshold.
template <class Table>
std::vector<size_t> countsAround()
{
    return {1, 3, Table::IndexedFrom, Table::IndexedFrom + 1, Table::IndexedFrom + 2, 200};
}

TEST(SmallTables, ASmallMapAnswersAsAMultimapOnBothSidesOfItsIndex)
{
    using Map = SmallMap<uint32_t, int>;
    EXPECT_EQ(sizeof(Map), sizeof(void*));
    for (const size_t count : countsAround<Map>()) {
        SCOPED_TRACE(count);
        Map map;
        // Keys repeat every seven entries: key k's values in the order added.
        std::vector<std::vector<int>> added(7);
        for (size_t i = 0; i < count; ++i) {
            const uint32_t key = uint32_t(i % 7);
            if (i % 3 == 0) {
                map.insertMulti(key, int(i));
                added[key].push_back(int(i));
            } else {
                const auto [held, made] = map.emplace(key, int(i));
                // Emplace keeps what a key holds, as a map's does.
                EXPECT_EQ(made, added[key].empty());
                if (made)
                    added[key].push_back(int(i));
                EXPECT_EQ(*held, added[key].front());
            }
        }
        size_t entries = 0;
        for (uint32_t key = 0; key < 7; ++key) {
            entries += added[key].size();
            const int* first = map.find(key);
            ASSERT_EQ(first != nullptr, !added[key].empty()) << key;
            if (first) {
                EXPECT_EQ(*first, added[key].front());
            }
            std::vector<int> visited;
            map.forEachOf(key, [&](int value) {
                visited.push_back(value);
                return false;
            });
            EXPECT_EQ(visited, added[key]) << key;
            // A visit that answers true ends the walk.
            int calls = 0;
            map.forEachOf(key, [&](int) { return ++calls == 1; });
            EXPECT_EQ(calls, added[key].empty() ? 0 : 1);
        }
        EXPECT_EQ(map.size(), entries);
        EXPECT_EQ(map.find(99), nullptr);
        map.clear();
        EXPECT_TRUE(map.empty());
        EXPECT_EQ(map.find(0), nullptr);
    }
}

TEST(SmallTables, ANameTableAnswersAsBeforeOnBothSidesOfItsIndex)
{
    using Table = NameTable<int>;
    for (const size_t count : countsAround<Table>()) {
        SCOPED_TRACE(count);
        std::vector<int> values(count * 2);
        Table table;
        // Names in the order first entered, with their latest values.
        std::vector<std::pair<std::string, int*>> model;
        for (size_t i = 0; i < count; ++i) {
            const std::string name = "n" + std::to_string(i);
            table.insert(KString(name.c_str()), &values[i]);
            model.emplace_back(name, &values[i]);
            // Entering a name again replaces its value in place.
            if (i % 4 == 1) {
                const size_t again = i / 2;
                table.insert(KString(model[again].first.c_str()), &values[count + i]);
                model[again].second = &values[count + i];
            }
        }
        auto expectModel = [&](const Table& answering) {
            EXPECT_EQ(answering.count(), int(model.size()));
            for (const auto& [name, value] : model) {
                EXPECT_EQ(answering.find(KString(name.c_str())), value) << name;
                EXPECT_TRUE(answering.contains(KString(name.c_str()))) << name;
            }
            EXPECT_EQ(answering.find(KString("missing")), nullptr);
            EXPECT_FALSE(answering.contains(KString("n")));
            // Newest first, in the reverse of the order of first entry.
            using Entries = std::vector<std::pair<std::string, int*>>;
            Entries visited;
            answering.forEach(
                [&](const KString& name, int* value) { visited.emplace_back(name.toStdString(), value); });
            EXPECT_EQ(visited, Entries(model.rbegin(), model.rend()));
        };
        expectModel(table);
        const Table copy = table;
        expectModel(copy);
    }
}

} // namespace
