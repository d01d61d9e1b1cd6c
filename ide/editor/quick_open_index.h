#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The names of one project folder for the quick open, listed once and
// matched in memory. The entries stand in the order of a breadth-first walk
// whose folders list their entries sorted by a key: the name less ".kivo"
// when its suffix is "kivo", with ASCII capitals as small letters (ties by
// the name itself, so the order is reproducible). Names starting with "."
// are left out; symbolic links are followed while they stay inside the
// folder, and each folder is listed once (by device and inode).
class QuickOpenIndex {
public:
    static constexpr int MaxResults = 20;

    struct Entry {
        std::string path; // native, the folder's path and "/" and the name
        uint32_t nameStart = 0; // offset of the name in path
        uint32_t folder = 0; // number of the folder that lists it
        bool isDirectory = false;
    };

    // Lists the folder (on the calling thread); stale answers true to stop
    // early, leaving the index incomplete and marked so.
    void build(const std::string& root, bool (*stale)(void*) = nullptr, void* staleData = nullptr);
    bool isComplete() const { return m_complete; }
    const std::string& root() const { return m_root; }
    const std::vector<Entry>& entries() const { return m_entries; }

    // Up to MaxResults entry numbers: first the entries whose name, with
    // the separator in front of it, holds the text (ASCII letters without
    // case), in walk order; then, to fill the list, the entries whose own
    // name holds the text's characters in order (a fuzzy match), best first.
    std::vector<uint32_t> match(const std::string& text) const;
    // Only the substring hits, in walk order, up to limit.
    std::vector<uint32_t> substringMatches(const std::string& text, size_t limit) const;
    // The fuzzy score of a name against a folded text; -1 when the text's
    // characters are not in the name in order.
    static int fuzzyScore(const char* name, size_t size, const std::string& foldedText);

    // The sort key of a name (exposed for tests).
    static std::string sortKey(const std::string& name);

private:
    std::string m_root;
    std::vector<Entry> m_entries;
    // Every entry's "/" and name with ASCII capitals folded, one after the
    // other; m_offsets[i] is entry i's start, m_offsets[i + 1] its end.
    std::string m_folded;
    std::vector<uint32_t> m_offsets;
    bool m_complete = false;
};
