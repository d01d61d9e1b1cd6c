/*
 * Lists a folder tree into memory once, then answers name queries from that list without touching
 * the disk. build walks the folders with a queue and fills three containers in step: the entries,
 * their folded names in one string, and the offsets into it. match takes the hits of
 * substringMatches first and fills the remaining places with the best results of fuzzyScore. build
 * has to run before the queries, and since it replaces the list, entry numbers hold only until the
 * next build.
 */
#include "ide/editor/quick_open_index.h"

#include "ide/editor/project_search.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <set>
#include <utility>

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace {

char fold(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

bool isWordStart(const char* name, size_t i)
{
    if (i == 0)
        return true;
    const char p = name[i - 1];
    if (p == '/' || p == '.' || p == '_' || p == '-' || p == ' ')
        return true;
    // A capital after a small letter starts a word, as the "B" in "fooBar"; in "FOO" only the
    // first letter does.
    return p >= 'a' && p <= 'z' && name[i] >= 'A' && name[i] <= 'Z';
}

} // namespace

std::string QuickOpenIndex::sortKey(const std::string& name)
{
    std::string key = name;
    const size_t dot = key.rfind('.');
    // "Main.kivo" becomes "main" and sorts as if it had no suffix, while "Main.txt" keeps its own
    // and becomes "main.txt".
    if (dot != std::string::npos && key.compare(dot + 1, std::string::npos, "kivo") == 0 && key.size() >= 5)
        key.resize(key.size() - 5);
    for (char& c : key)
        c = fold(c);
    return key;
}

void QuickOpenIndex::build(const std::string& root, bool (*stale)(void*), void* staleData)
{
    m_root = root;
    m_entries.clear();
    m_folded.clear();
    m_offsets.clear();
    // Stays false until the walk's end, so the early return for a stale walk leaves the index
    // marked incomplete.
    m_complete = false;
    const std::string realRoot = ProjectSearch::canonicalPath(root);
    std::deque<std::string> queue;
    std::set<std::pair<dev_t, ino_t>> visited;
    struct stat rootStat;
    if (!realRoot.empty() && ::stat(realRoot.c_str(), &rootStat) == 0 && S_ISDIR(rootStat.st_mode)) {
        visited.insert({rootStat.st_dev, rootStat.st_ino});
        queue.push_back(root);
    }
    uint32_t folderNumber = 0;
    struct Listed {
        std::string key;
        std::string name;
        bool directory;
    };
    std::vector<Listed> listed;
    while (!queue.empty()) {
        if (stale && stale(staleData))
            return;
        const std::string folder = std::move(queue.front());
        queue.pop_front();
        listed.clear();
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                if (entry->d_name[0] == '.')
                    continue;
                std::string name(entry->d_name);
                const std::string path = folder + "/" + name;
                bool directory = false;
                // The type from readdir saves a stat call for plain files and folders. Links need
                // their target examined, and some file systems report DT_UNKNOWN.
                if (entry->d_type == DT_DIR) {
                    directory = true;
                } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
                    struct stat link;
                    if (::lstat(path.c_str(), &link) != 0)
                        continue;
                    if (S_ISLNK(link.st_mode)) {
                        const std::string real = ProjectSearch::canonicalPath(path);
                        struct stat target;
                        if (real.empty() || !ProjectSearch::isInsideFolder(realRoot, real) ||
                            ::stat(real.c_str(), &target) != 0)
                            continue;
                        directory = S_ISDIR(target.st_mode);
                    } else {
                        directory = S_ISDIR(link.st_mode);
                    }
                }
                // Braced initialisers are evaluated from left to right, so sortKey reads the name
                // before it is moved away.
                listed.push_back({sortKey(name), std::move(name), directory});
            }
            ::closedir(dir);
        }
        std::sort(listed.begin(), listed.end(),
            [](const Listed& a, const Listed& b) { return a.key != b.key ? a.key < b.key : a.name < b.name; });
        for (Listed& item : listed) {
            Entry entry;
            entry.path = folder + "/" + item.name;
            // This is the position of the "/" in front of the name. Code that wants the bare name
            // has to add 1, as match does.
            entry.nameStart = uint32_t(folder.size());
            entry.folder = folderNumber;
            entry.isDirectory = item.directory;
            if (item.directory) {
                struct stat target;
                // A folder already seen gets no entry at all. Leaving before the lines below keeps
                // entries, offsets and folded bytes in step.
                if (::stat(entry.path.c_str(), &target) != 0 || !visited.insert({target.st_dev, target.st_ino}).second)
                    continue;
                queue.push_back(entry.path);
            }
            m_offsets.push_back(uint32_t(m_folded.size()));
            for (size_t i = entry.nameStart; i < entry.path.size(); ++i)
                m_folded.push_back(fold(entry.path[i]));
            m_entries.push_back(std::move(entry));
        }
        ++folderNumber;
    }
    // The closing offset marks the last entry's end. After a full walk there is one offset more
    // than entries, which substringMatches relies on when it reads i + 1.
    m_offsets.push_back(uint32_t(m_folded.size()));
    m_complete = true;
}

std::vector<uint32_t> QuickOpenIndex::substringMatches(const std::string& text, size_t limit) const
{
    std::vector<uint32_t> out;
    if (text.empty() || m_entries.empty())
        return out;
    std::string folded = text;
    for (char& c : folded)
        c = fold(c);
    const char* base = m_folded.data();
    const size_t count = m_entries.size();
    for (size_t i = 0; i < count && out.size() < limit; ++i) {
        const size_t start = m_offsets[i];
        const size_t size = m_offsets[i + 1] - start;
        // The search is bounded to one entry's bytes, so a hit cannot run across two neighbouring
        // names. As the "/" is included, "/ma" finds only names that start with "ma".
        if (size >= folded.size() && ::memmem(base + start, size, folded.data(), folded.size()))
            out.push_back(uint32_t(i));
    }
    return out;
}

int QuickOpenIndex::fuzzyScore(const char* name, size_t size, const std::string& text)
{
    const size_t m = text.size();
    if (m == 0 || size < m)
        return -1;
    // Quick test: the characters in order at all.
    {
        // This cheap pass rejects most hopeless names before the tables below are allocated. Only
        // the name is folded here, so the text must come in folded.
        size_t j = 0;
        for (size_t i = 0; i < size && j < m; ++i) {
            if (fold(name[i]) == text[j])
                ++j;
        }
        if (j < m)
            return -1;
    }
    // Best placement: each character scores 1, 8 more at a word start and
    // 6 more right after the previous one; shorter names are better.
    constexpr int None = -1 << 20;
    // After each round previous[i] holds the best score for the text up to character j with that
    // character placed at i, or None if it cannot stand there.
    std::vector<int> previous(size, None), current(size, None);
    for (size_t j = 0; j < m; ++j) {
        int bestBefore = None; // best of previous[0 .. i-2]
        for (size_t i = 0; i < size; ++i) {
            int score = None;
            if (fold(name[i]) == text[j]) {
                const int own = 1 + (isWordStart(name, i) ? 8 : 0);
                if (j == 0) {
                    score = own;
                } else if (i > 0) {
                    // None is tested before adding, so that an impossible placement stays exactly
                    // None and the comparisons with it keep working.
                    const int adjacent = previous[i - 1] == None ? None : previous[i - 1] + own + 6;
                    const int apart = bestBefore == None ? None : bestBefore + own;
                    score = std::max(adjacent, apart);
                }
            }
            // Updated only after its use above, so a placement at i sees positions up to i - 2
            // here; i - 1 is the adjacent case.
            if (i > 0)
                bestBefore = std::max(bestBefore, previous[i - 1]);
            current[i] = score;
        }
        std::swap(previous, current);
    }
    int best = None;
    for (int s : previous)
        best = std::max(best, s);
    if (best == None)
        return -1;
    // For "mk" in "Main.kivo" both letters start words, giving 9 + 9 = 18 and 18 * 64 - 9 = 1143.
    // One point outweighs 64 bytes of length, and the floor of 0 keeps a very long name from
    // looking like a miss.
    return std::max(0, best * 64 - int(size));
}

std::vector<uint32_t> QuickOpenIndex::match(const std::string& text) const
{
    std::vector<uint32_t> out = substringMatches(text, MaxResults);
    if (out.size() >= size_t(MaxResults) || text.empty())
        return out;
    std::string folded = text;
    for (char& c : folded)
        c = fold(c);
    // Marks the substring hits, so that no entry is listed twice.
    std::vector<bool> taken(m_entries.size(), false);
    for (uint32_t i : out)
        taken[i] = true;
    struct Candidate {
        int score;
        uint32_t entry;
    };
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (taken[i])
            continue;
        const Entry& e = m_entries[i];
        // The separator is skipped here, so a text containing "/" can only match as a substring.
        const int score = fuzzyScore(e.path.data() + e.nameStart + 1, e.path.size() - e.nameStart - 1, folded);
        if (score >= 0)
            candidates.push_back({score, uint32_t(i)});
    }
    const size_t room = size_t(MaxResults) - out.size();
    // Equal scores are ordered by sort key and then by path, so the same index gives the same
    // list. The keys are built only on a tie.
    auto better = [this](const Candidate& a, const Candidate& b) {
        if (a.score != b.score)
            return a.score > b.score;
        const Entry& x = m_entries[a.entry];
        const Entry& y = m_entries[b.entry];
        const std::string kx = sortKey(x.path.substr(x.nameStart + 1));
        const std::string ky = sortKey(y.path.substr(y.nameStart + 1));
        if (kx != ky)
            return kx < ky;
        return x.path < y.path;
    };
    // Only the places still free need sorting: with 3 substring hits, the best 17 candidates are
    // put in order and the rest dropped.
    if (candidates.size() > room) {
        std::partial_sort(candidates.begin(), candidates.begin() + long(room), candidates.end(), better);
        candidates.resize(room);
    } else {
        std::sort(candidates.begin(), candidates.end(), better);
    }
    for (const Candidate& c : candidates)
        out.push_back(c.entry);
    return out;
}
