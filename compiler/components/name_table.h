#pragma once

#include "core/string/kstring.h"

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Helium {

struct KStringHasher {
    size_t operator()(const KString& text) const { return text.hash(); }
};

// A table from names to pool records: inserting a name that is present
// replaces its value in place. Iteration visits the names newest first, in
// the reverse of the order in which they were first entered. Names compare
// code unit by code unit.
//
// Every scope holds three tables and every file two, and most stay empty from
// the load to the end of the compile: the entries are made with the first
// name, so an empty table is one word, and the index only past a few names.
template <class T>
class NameTable {
public:
    // Tables of more names than this are searched through a hash index;
    // smaller ones (almost every table) name by name.
    static constexpr size_t IndexedFrom = 8;

    NameTable() = default;
    NameTable(const NameTable& other) : m_data(other.m_data ? std::make_unique<Data>(*other.m_data) : nullptr) { }
    NameTable& operator=(const NameTable& other)
    {
        if (this != &other)
            m_data = other.m_data ? std::make_unique<Data>(*other.m_data) : nullptr;
        return *this;
    }
    NameTable(NameTable&&) noexcept = default;
    NameTable& operator=(NameTable&&) noexcept = default;

    void insert(const KString& name, T* value)
    {
        if (!m_data)
            m_data = std::make_unique<Data>();
        if (const size_t at = m_data->positionOf(name); at != NotFound) {
            m_data->entries[at].second = value;
            return;
        }
        m_data->entries.emplace_back(name, value);
        m_data->indexLast();
    }
    T* find(const KString& name) const
    {
        const size_t at = m_data ? m_data->positionOf(name) : NotFound;
        return at != NotFound ? m_data->entries[at].second : nullptr;
    }
    bool contains(const KString& name) const { return m_data && m_data->positionOf(name) != NotFound; }
    int count() const { return m_data ? int(m_data->entries.size()) : 0; }
    bool isEmpty() const { return !m_data || m_data->entries.empty(); }

    template <class F>
    void forEach(F&& visit) const
    {
        if (!m_data)
            return;
        const std::vector<std::pair<KString, T*>>& entries = m_data->entries;
        for (size_t i = entries.size(); i-- > 0;)
            visit(entries[i].first, entries[i].second);
    }

private:
    static constexpr size_t NotFound = ~size_t(0);

    struct Data {
        std::vector<std::pair<KString, T*>> entries;
        // The entries' positions by name, made once there are more than
        // IndexedFrom of them.
        std::unique_ptr<std::unordered_map<KString, size_t, KStringHasher>> index;

        Data() = default;
        Data(const Data& other)
            : entries(other.entries),
              index(other.index ? std::make_unique<std::unordered_map<KString, size_t, KStringHasher>>(*other.index)
                                : nullptr)
        {
        }

        size_t positionOf(const KString& name) const
        {
            if (index) {
                auto at = index->find(name);
                return at == index->end() ? NotFound : at->second;
            }
            for (size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].first == name)
                    return i;
            }
            return NotFound;
        }
        void indexLast()
        {
            if (index) {
                index->emplace(entries.back().first, entries.size() - 1);
                return;
            }
            if (entries.size() <= IndexedFrom)
                return;
            index = std::make_unique<std::unordered_map<KString, size_t, KStringHasher>>();
            index->max_load_factor(1.0f);
            index->reserve(entries.size() * 2);
            for (size_t i = 0; i < entries.size(); ++i)
                index->emplace(entries[i].first, i);
        }
    };
    std::unique_ptr<Data> m_data;
};

static_assert(sizeof(NameTable<void>) == sizeof(void*), "an empty table is one word");

} // namespace Helium
