#pragma once

#include "core/string/kstring.h"

#include <cstddef>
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
template <class T>
class NameTable {
public:
    NameTable() { m_index.max_load_factor(1.0f); }

    void insert(const KString& name, T* value)
    {
        auto [at, added] = m_index.try_emplace(name, m_entries.size());
        if (added)
            m_entries.emplace_back(name, value);
        else
            m_entries[at->second].second = value;
    }
    T* find(const KString& name) const
    {
        auto at = m_index.find(name);
        return at == m_index.end() ? nullptr : m_entries[at->second].second;
    }
    bool contains(const KString& name) const { return m_index.count(name) != 0; }
    int count() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }

    template <class F>
    void forEach(F&& visit) const
    {
        for (size_t i = m_entries.size(); i-- > 0;)
            visit(m_entries[i].first, m_entries[i].second);
    }

private:
    std::unordered_map<KString, size_t, KStringHasher> m_index;
    std::vector<std::pair<KString, T*>> m_entries;
};

} // namespace Helium
