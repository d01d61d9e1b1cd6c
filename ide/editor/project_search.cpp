/*
 * Counts a text or pattern in the component files below a folder and hands the results over in
 * batches. run walks the folders with a queue, picks files with isSearchedFile and gives them to
 * countFile, which reads block by block and calls Needle::count on the stretches. A Needle is only
 * read once it is built; the buffers that change are thread-local or passed in. A file that cannot
 * be opened or read counts as 0 and does not stop the walk.
 */
#include "ide/editor/project_search.h"

#include "ide/editor/find_matcher.h"

#include <re2/re2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ProjectSearch {

namespace {

// ASCII capitals to small letters; every other byte unchanged.
struct FoldTable {
    // Indexed by unsigned char, because a plain char may be negative for bytes from 0x80 up. Those
    // bytes map to themselves, so folding leaves multi-byte UTF-8 sequences whole.
    unsigned char map[256];
    FoldTable()
    {
        for (int i = 0; i < 256; ++i)
            map[i] = (i >= 'A' && i <= 'Z') ? static_cast<unsigned char>(i + 32) : static_cast<unsigned char>(i);
    }
};
const FoldTable kFold;

bool isIdentifierStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isIdentifierChar(char c)
{
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr size_t LongLine = 2 * BlockSize;

// Reads up to size bytes; the count read, 0 at the end, -1 on an error.
ssize_t readSome(int fd, char* into, size_t size)
{
    // A read interrupted by a signal before it got any data is repeated, so EINTR never counts as
    // a failed file.
    for (;;) {
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

} // namespace

Needle::Needle(const KString& text, bool regex)
{
    // Each early return leaves both m_bytes and m_regex empty, which is how canSearch knows that
    // there is nothing to look for.
    if (text.isEmpty())
        return;
    if (regex) {
        if (text.length() > FindMatcher::MaxPatternLength)
            return;
        RE2::Options options;
        // RE2 logs patterns it cannot parse unless told not to; here a bad pattern is an ordinary
        // input.
        options.set_log_errors(false);
        options.set_case_sensitive(FindMatcher::patternHasUpperCase(text));
        options.set_max_mem(RegexMemoryBytes);
        // ^ and $ at line breaks; a match never takes a line break unless
        // the pattern names one.
        options.set_never_nl(false);
        // The flag stands in front, so it holds for the whole pattern: "^a" is found twice in
        // "a\nab".
        const std::string pattern = "(?m)" + text.toUtf8().toStdString();
        auto re = std::make_unique<RE2>(pattern, options);
        if (re->ok())
            m_regex = std::move(re);
        return;
    }
    const KString utf8 = text.toUtf8();
    m_bytes.assign(utf8.constData(), size_t(utf8.length()));
    // A text without capitals ignores case: "foo" also finds "Foo", while "Foo" finds only itself.
    m_fold = !FindMatcher::hasUpperCase(text);
    if (m_fold) {
        for (char& c : m_bytes)
            c = static_cast<char>(kFold.map[static_cast<unsigned char>(c)]);
    }
}

Needle::~Needle() = default;

bool Needle::canSearch() const
{
    return m_regex || !m_bytes.empty();
}

int64_t Needle::count(const char* data, size_t size, std::string& scratch) const
{
    if (m_regex) {
        const re2::StringPiece text(data, size);
        re2::StringPiece match;
        int64_t n = 0;
        size_t at = 0;
        // Testing at <= size lets an empty match at the very end count. "a*" in "baa" gives 3:
        // empty at 0, "aa" at 1, empty at 3; then at becomes 4 and the loop ends.
        while (at <= size && m_regex->Match(text, at, size, RE2::UNANCHORED, &match, 1)) {
            ++n;
            const size_t start = size_t(match.data() - data);
            at = match.empty() ? start + 1 : start + match.size();
        }
        return n;
    }
    const size_t m = m_bytes.size();
    if (m == 0 || size < m)
        return 0;
    const char* hay = data;
    if (m_fold) {
        // The folded copy has one byte for each input byte and leaves the caller's data unchanged,
        // which countFile needs because it carries bytes of it into the next round.
        scratch.resize(size);
        char* out = scratch.data();
        for (size_t i = 0; i < size; ++i)
            out[i] = static_cast<char>(kFold.map[static_cast<unsigned char>(data[i])]);
        hay = out;
    }
    int64_t n = 0;
    const char* p = hay;
    const char* end = hay + size;
    while (size_t(end - p) >= m) {
        const void* hit = ::memmem(p, size_t(end - p), m_bytes.data(), m);
        if (!hit)
            break;
        ++n;
        // Moving on by one byte rather than by the length finds overlapping hits: "aa" in "aaaa"
        // counts 3.
        p = static_cast<const char*>(hit) + 1;
    }
    return n;
}

bool beginsWithEditorDirective(const char* data, size_t size)
{
    size_t i = 0;
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0)
        i = 3;
    while (i < size && isSpace(data[i]))
        ++i;
    static const char keyword[] = "__editor";
    const size_t k = sizeof(keyword) - 1;
    // i never passes size, so the subtraction cannot wrap.
    if (size - i < k || std::memcmp(data + i, keyword, k) != 0)
        return false;
    i += k;
    size_t gap = 0;
    while (i < size && (data[i] == ' ' || data[i] == '\t')) {
        ++i;
        ++gap;
    }
    // At least one blank must follow the keyword, so "__editorFoo" is not a directive.
    if (gap == 0)
        return false;
    // One identifier or more, joined by ".".
    for (;;) {
        if (i >= size || !isIdentifierStart(data[i]))
            return false;
        while (i < size && isIdentifierChar(data[i]))
            ++i;
        // The dot is consumed only if another identifier starts behind it. "__editor A.B" runs
        // through the loop twice; "__editor A." stops after "A" and is still a directive.
        if (i + 1 < size && data[i] == '.' && isIdentifierStart(data[i + 1])) {
            ++i;
            continue;
        }
        return true;
    }
}

int32_t countFile(const std::string& path, const Needle& needle)
{
    // This test also guards the size() - 1 below, which would wrap for a literal without bytes.
    if (!needle.canSearch())
        return 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // A literal's occurrence may cross a block's end: the last bytes of a
    // block (one less than the literal) are searched again with the next.
    // A pattern's block ends at its last line break; the rest waits for the
    // next block, so lines are searched whole.
    const size_t keep = needle.isRegex() ? 0 : needle.bytes().size() - 1;
    // Kept for the thread's next file: sizing a block buffer per file would
    // clear a mebibyte for every small file.
    thread_local std::string buffer;
    thread_local std::string scratch;
    if (buffer.size() > LongLine + BlockSize)
        buffer.resize(LongLine + BlockSize);
    size_t carried = 0;
    int64_t total = 0;
    bool first = true;
    bool failed = false;
    for (;;) {
        // New data lands behind the carried bytes, so the buffer needs room for both; it only
        // grows here.
        if (buffer.size() < carried + BlockSize)
            buffer.resize(carried + BlockSize);
        const ssize_t n = readSome(fd, buffer.data() + carried, BlockSize);
        if (n < 0) {
            failed = true;
            break;
        }
        const size_t filled = carried + size_t(n);
        if (first) {
            first = false;
            // Tested before anything is counted, and on the first read only, so the whole
            // directive has to lie within that read.
            if (beginsWithEditorDirective(buffer.data(), filled)) {
                ::close(fd);
                return 0;
            }
        }
        // At the end a pattern may still have a last line without a line break waiting. A literal
        // has nothing left to do: the carried bytes are fewer than its length.
        if (n == 0) {
            if (needle.isRegex() && filled > 0)
                total += needle.count(buffer.data(), filled, scratch);
            break;
        }
        size_t searched = filled;
        if (needle.isRegex()) {
            const void* nl = ::memrchr(buffer.data(), '\n', filled);
            // The line break belongs to the searched part, so the carried rest starts at the
            // beginning of a line.
            searched = nl ? size_t(static_cast<const char*>(nl) - buffer.data()) + 1 : 0;
            // A line longer than LongLine is searched in stretches, so that
            // memory stays bounded; a match across a stretch's end is missed.
            if (searched == 0 && filled >= LongLine)
                searched = filled;
            if (searched > 0)
                total += needle.count(buffer.data(), searched, scratch);
            carried = filled - searched;
        } else {
            total += needle.count(buffer.data(), filled, scratch);
            // For "abc" keep is 2: a block ending in "ab" passes these on, and a "c" starting the
            // next block completes the hit. Two bytes alone cannot hold "abc", so nothing counts
            // twice. The minimum covers reads shorter than keep.
            carried = std::min(keep, filled);
            searched = filled - carried;
        }
        // memmove, because the kept tail and its new place at the front may overlap.
        if (carried > 0)
            std::memmove(buffer.data(), buffer.data() + searched, carried);
    }
    ::close(fd);
    // Hits found before a read error are dropped, so a partial count is never reported.
    if (failed)
        return 0;
    return int32_t(std::min<int64_t>(total, INT32_MAX));
}

bool isSearchedFile(const std::string& name)
{
    const size_t dot = name.rfind('.');
    // "a.b.kivo" passes, since only the part after the last dot counts; the tests below then
    // refuse "a.states.kivo" and "project.kivo".
    if (dot == std::string::npos || name.compare(dot + 1, std::string::npos, "kivo") != 0)
        return false;
    static const std::string states = ".states.kivo";
    if (name.size() >= states.size() && name.compare(name.size() - states.size(), states.size(), states) == 0)
        return false;
    return name.rfind("project.", 0) != 0;
}

std::string canonicalPath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return std::string();
    return std::string(resolved);
}

bool isInsideFolder(const std::string& root, const std::string& path)
{
    // The root "/" already ends in the separator, so the test below would look for the "/" one
    // byte too late.
    if (root == "/")
        return !path.empty();
    // The byte after the root must be a separator, or "/p/app2" would pass as lying inside
    // "/p/app".
    return path == root ||
        (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

bool run(const Walk& walk)
{
    const std::string realRoot = canonicalPath(walk.root);
    std::vector<FileMatch> results;
    std::deque<std::string> queue;
    std::set<std::pair<dev_t, ino_t>> visited;
    struct stat rootStat;
    if (!realRoot.empty() && ::stat(realRoot.c_str(), &rootStat) == 0 && S_ISDIR(rootStat.st_mode)) {
        visited.insert({rootStat.st_dev, rootStat.st_ino});
        // The path is queued as the caller gave it, so result paths begin with walk.root; the
        // resolved form serves only to check links.
        queue.push_back(walk.root);
    }
    size_t processed = 0;
    while (!queue.empty()) {
        if (walk.isStale && walk.isStale())
            return false;
        const std::string folder = std::move(queue.front());
        queue.pop_front();
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                if (entry->d_name[0] != '.')
                    names.emplace_back(entry->d_name);
            }
            ::closedir(dir);
        }
        // readdir gives no fixed order; sorting makes the results reproducible.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (walk.isStale && walk.isStale())
                return false;
            const std::string path = folder + "/" + name;
            struct stat link;
            // An entry may vanish between listing and this call; it is then skipped.
            if (::lstat(path.c_str(), &link) != 0)
                continue;
            struct stat target = link;
            if (S_ISLNK(link.st_mode)) {
                // Only links that stay inside the project are followed.
                const std::string real = canonicalPath(path);
                if (real.empty() || !isInsideFolder(realRoot, real) || ::stat(real.c_str(), &target) != 0)
                    continue;
            }
            if (S_ISDIR(target.st_mode)) {
                // insert reports false for a folder already seen, for example through a link to a
                // parent, and it is not queued again.
                if (visited.insert({target.st_dev, target.st_ino}).second)
                    queue.push_back(path);
                continue;
            }
            // The suffix is tested on the entry's own name, so a link is judged by its name and
            // not by its target's.
            if (!S_ISREG(target.st_mode) || !isSearchedFile(name))
                continue;
            const int32_t n = countFile(path, *walk.needle);
            if (n > 0)
                results.push_back({path, n});
            if (walk.afterFile)
                walk.afterFile();
        }
        // Every listed name counts here, folders and unsearched files too. With two folders of 30
        // names, hits in the first wait until the second is done, when 60 exceeds 50.
        processed += names.size();
        if (processed > 50 && !results.empty()) {
            walk.post(std::move(results));
            results.clear();
        }
    }
    // This call is unconditional, so a walk that was not stopped posts at least once, even if the
    // root cannot be read.
    walk.post(std::move(results));
    return true;
}

} // namespace ProjectSearch
