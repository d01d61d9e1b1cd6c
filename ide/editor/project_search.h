#pragma once

#include "core/string/kstring.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace re2 {
class RE2;
}

// Counting a find text in the component files of a project folder on the
// local disk. Files are counted on their bytes and never decoded: a literal
// text is sought in its UTF-8 form (ASCII letters without case unless it
// holds an ASCII capital; occurrences may overlap), a pattern with RE2 on the
// bytes, line by line (matches never cross a line break, as in ripgrep).
// Files are read in blocks, so a file of any size needs a few blocks of
// memory; a line of more than 2 blocks is searched by a pattern in stretches.
namespace ProjectSearch {

constexpr size_t BlockSize = 1 << 20;
// The memory one pattern may take (RE2's compiled program and its DFA
// caches). A pattern whose DFA outgrows it has its cache reset, or runs on
// RE2's NFA: slower, but still linear in the text.
constexpr int64_t RegexMemoryBytes = 4 << 20;

class Needle {
public:
    // An empty text, or a pattern RE2 cannot read, counts nothing.
    Needle(const KString& text, bool regex);
    ~Needle();
    Needle(const Needle&) = delete;
    Needle& operator=(const Needle&) = delete;

    bool isRegex() const { return m_regex != nullptr; }
    bool canSearch() const;
    // Occurrences in one stretch of bytes. A literal counts every start
    // (overlapping); a pattern counts non-overlapping matches and steps one
    // byte past an empty one. The scratch buffer holds folded bytes.
    int64_t count(const char* data, size_t size, std::string& scratch) const;
    // The literal's UTF-8 bytes (folded when letters compare without case).
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
    bool m_fold = false;
    std::unique_ptr<re2::RE2> m_regex;
};

// The occurrences in the file at a native path: 0 when it cannot be read or
// when its text begins with an "__editor" directive (such files belong to a
// special editor).
int32_t countFile(const std::string& path, const Needle& needle);

// Whether a text begins with "__editor" and a name (identifiers joined by
// "."), after leading white space.
bool beginsWithEditorDirective(const char* data, size_t size);

// Whether a file is a component file the search reads: its suffix after the
// last "." is "kivo", and it is not a states companion (".states.kivo") or a
// project file ("project." first).
bool isSearchedFile(const std::string& name);

struct FileMatch {
    std::string path; // native
    int32_t matches = 0;
};

// One walk over a project folder: breadth first, each folder's entries in
// byte order of their names, names starting with "." left out. Symbolic
// links are followed only when they stay inside the project, and each folder
// is visited once (by device and inode), so looping links end. The walk
// stops, posting nothing more, as soon as isStale answers true (checked
// before every folder and entry). Batches go to post: after more than 50
// entries have been seen, every folder that found files posts them; the end
// of the walk posts the rest, also when it is empty.
struct Walk {
    std::string root;
    const Needle* needle = nullptr;
    std::function<bool()> isStale;
    std::function<void(std::vector<FileMatch>)> post;
    // Tests: runs after each counted file.
    std::function<void()> afterFile;
};
// False when the walk was stopped as stale.
bool run(const Walk& walk);

// The path with every link resolved; empty when it cannot be resolved.
std::string canonicalPath(const std::string& path);
// Whether a resolved path is root or lies below it (both resolved).
bool isInsideFolder(const std::string& root, const std::string& path);

} // namespace ProjectSearch
