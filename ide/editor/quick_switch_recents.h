#pragma once

#include "core/string/kstring.h"

#include <functional>
#include <utility>
#include <vector>

// The quick switch's list of recently opened files, newest first. An entry
// is a project id, ":" and the file's path string. The list keeps at most
// 10 entries of one project and 500 in all; it is stored as a string list
// under "project/previous".
class QuickSwitchRecents {
public:
    static constexpr int PerProject = 10;
    static constexpr int Total = 500;

    QuickSwitchRecents() = default;
    explicit QuickSwitchRecents(std::vector<KString> entries);

    const std::vector<KString>& entries() const { return m_entries; }

    // The id and path parts, split at the first ":"; two empty parts for an
    // entry without one.
    static std::pair<KString, KString> split(const KString& entry);

    // A file was opened: its entry moves to (or joins) the front; the
    // project's entries after its tenth, and every entry after the 500th,
    // drop out. Either part empty: nothing changes.
    void fileOpened(const KString& id, const KString& path);
    // A rename: entries naming the old path name the new one; one that would
    // repeat an existing entry is removed instead.
    void pathRenamed(const KString& from, const KString& to);
    // Removes entries whose project is not among ids; true when any went.
    bool keepProjects(const std::vector<KString>& ids);
    // The distinct ids in order of first use (entries without a colon left out).
    std::vector<KString> projectIds() const;
    // The paths of one project's entries, newest first.
    std::vector<KString> pathsOf(const KString& id) const;

    // Reads and stores the list under "project/previous".
    static QuickSwitchRecents load();
    void save() const;

private:
    std::vector<KString> m_entries;
};
