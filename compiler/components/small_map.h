#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Helium {

// A map from small keys (node addresses, name hashes) to pool records, for
// the tables every file holds from the load to the end of the layout and
// most fill with a handful of entries: one word while empty, then the
// entries in the order they were added, searched in turn. Past IndexedFrom
// entries a hash index of their positions is made, so a file of thousands
// of objects or types still finds each in constant time. A key may be added
// more than once (insertMulti); find answers the first entry added with it.
template <class K, class V>
class SmallMap {
public:
    static constexpr size_t IndexedFrom = 16;

    SmallMap() = default;
    SmallMap(SmallMap&&) noexcept = default;
    SmallMap& operator=(SmallMap&&) noexcept = default;
    SmallMap(const SmallMap&) = delete;
    SmallMap& operator=(const SmallMap&) = delete;

    bool empty() const { return !m_data || m_data->entries.empty(); }
    size_t size() const { return m_data ? m_data->entries.size() : 0; }
    // Frees the entries and the index.
    void clear() { m_data.reset(); }

    // The value of the first entry with key, null when there is none.
    V* find(const K& key)
    {
        const std::pair<K, V>* entry = firstOf(key);
        return entry ? const_cast<V*>(&entry->second) : nullptr;
    }
    const V* find(const K& key) const
    {
        const std::pair<K, V>* entry = firstOf(key);
        return entry ? &entry->second : nullptr;
    }

    // As a map's emplace: adds key with value unless the key is present.
    // The value held for the key, and whether it was added.
    std::pair<V*, bool> emplace(const K& key, V value)
    {
        if (V* held = find(key))
            return {held, false};
        return {&append(key, std::move(value)), true};
    }
    // Adds key with value whether or not the key is present.
    void insertMulti(const K& key, V value) { append(key, std::move(value)); }

    // Calls visit(value) for each entry with key in the order they were
    // added, until it answers true.
    template <class F>
    void forEachOf(const K& key, F&& visit) const
    {
        if (!m_data)
            return;
        const std::vector<std::pair<K, V>>& entries = m_data->entries;
        if (!m_data->index) {
            for (const std::pair<K, V>& entry : entries) {
                if (entry.first == key && visit(entry.second))
                    return;
            }
            return;
        }
        // The index lists a key's positions in no particular order.
        std::vector<uint32_t> positions;
        const auto range = m_data->index->equal_range(key);
        for (auto it = range.first; it != range.second; ++it)
            positions.push_back(it->second);
        std::sort(positions.begin(), positions.end());
        for (const uint32_t position : positions) {
            if (visit(entries[position].second))
                return;
        }
    }

private:
    struct Data {
        std::vector<std::pair<K, V>> entries;
        std::unique_ptr<std::unordered_multimap<K, uint32_t>> index;
    };

    const std::pair<K, V>* firstOf(const K& key) const
    {
        if (!m_data)
            return nullptr;
        const std::vector<std::pair<K, V>>& entries = m_data->entries;
        if (!m_data->index) {
            for (const std::pair<K, V>& entry : entries) {
                if (entry.first == key)
                    return &entry;
            }
            return nullptr;
        }
        const auto range = m_data->index->equal_range(key);
        uint32_t first = UINT32_MAX;
        for (auto it = range.first; it != range.second; ++it)
            first = std::min(first, it->second);
        return first == UINT32_MAX ? nullptr : &entries[first];
    }

    V& append(const K& key, V value)
    {
        if (!m_data) {
            m_data = std::make_unique<Data>();
            m_data->entries.reserve(4);
        }
        std::vector<std::pair<K, V>>& entries = m_data->entries;
        const uint32_t position = uint32_t(entries.size());
        entries.emplace_back(key, std::move(value));
        if (m_data->index) {
            m_data->index->emplace(key, position);
        } else if (entries.size() > IndexedFrom) {
            m_data->index = std::make_unique<std::unordered_multimap<K, uint32_t>>();
            m_data->index->reserve(entries.size() * 2);
            for (uint32_t i = 0; i < entries.size(); ++i)
                m_data->index->emplace(entries[i].first, i);
        }
        return entries.back().second;
    }

    std::unique_ptr<Data> m_data;
};

static_assert(sizeof(SmallMap<const void*, void*>) == sizeof(void*), "an empty map is one word");

} // namespace Helium
