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
// the load to the end of the compile: the index and the entries are made with
// the first name, so an empty table is one word.
template <class T>
class NameTable {
public:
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
        if (!m_data) {
            m_data = std::make_unique<Data>();
            m_data->index.max_load_factor(1.0f);
        }
        auto [at, added] = m_data->index.try_emplace(name, m_data->entries.size());
        if (added)
            m_data->entries.emplace_back(name, value);
        else
            m_data->entries[at->second].second = value;
    }
    T* find(const KString& name) const
    {
        if (!m_data)
            return nullptr;
        auto at = m_data->index.find(name);
        return at == m_data->index.end() ? nullptr : m_data->entries[at->second].second;
    }
    bool contains(const KString& name) const { return m_data && m_data->index.count(name) != 0; }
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
    struct Data {
        std::unordered_map<KString, size_t, KStringHasher> index;
        std::vector<std::pair<KString, T*>> entries;
    };
    std::unique_ptr<Data> m_data;
};

static_assert(sizeof(NameTable<void>) == sizeof(void*), "an empty table is one word");

} // namespace Helium
