/*
 * Ties a path text to a drive: a Path forwards each file operation to its drive with the text as
 * the key, and answers with an empty value when it has none. Each Path with a drive holds one
 * counted reference, so constructors, assignments and the destructor must keep retain and release
 * in balance. fromUrl picks the drive from the form of the text. The free functions at the end
 * work on texts alone: cleanPath drops a ".." that has nothing left to remove, while
 * confinedRemainder refuses such a text.
 */
#include "core/fs/path.h"

#include "core/fs/kurl.h"
#include "core/log/kdebug.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace FS {

namespace {

// Null until setModuleDriveAccessor runs; fromUrl then gives a null path for module texts. The
// release store pairs with the acquire load, so a thread that sees the accessor also sees what was
// written before it was registered.
std::atomic<Path::ModuleDriveAccessor> g_moduleDriveAccessor{nullptr};

std::u16string unitsOf(const KString& text, int from)
{
    std::u16string units;
    const int n = text.length();
    // A start past the end must reserve 0: a negative difference would turn into a huge size_t.
    units.reserve(n > from ? n - from : 0);
    for (int i = from; i < n; ++i)
        units.push_back(static_cast<char16_t>(text.at(i).ucs));
    return units;
}

// A string of the given units, 8-bit unless the model text is UTF-16.
KString fromUnits(const std::u16string& units, bool utf16)
{
    if (utf16)
        return KString::fromUtf16(units.data(), static_cast<int>(units.size()));
    std::string bytes(units.size(), '\0');
    // The cast keeps only the low byte, so this branch is for units taken from a text that is not
    // UTF-16. cleanPath ensures that by passing isUtf16() of the text it read them from.
    for (size_t i = 0; i < units.size(); ++i)
        bytes[i] = static_cast<char>(units[i]);
    KString s;
    s.assignLatin1(bytes.data(), static_cast<int>(bytes.size()));
    return s;
}

// Start of the segment before a ".." segment whose first '.' is at dots.
size_t segmentStartBefore(const std::u16string& r, size_t dots)
{
    // r[dots - 1] is the '/' that precedes the "..", when there is one.
    if (dots >= 2) {
        // The search starts left of the '/' before the dots. For "/a/b/.." dots is 6, j runs from
        // 4 to the '/' at 2, and the result is 3, the index of 'b'.
        size_t j = dots - 2;
        while (true) {
            if (r[j] == u'/')
                return j + 1;
            if (j == 0)
                break;
            --j;
        }
    }
    // No earlier '/' was found. "/.." gives 1, so the root slash survives the erase; "a/.." gives
    // 0, so the whole text goes.
    return (!r.empty() && r[0] == u'/') ? 1 : 0;
}

} // namespace

Path::Path(Drive* drive, const KString& path) : m_drive(drive), m_path(path)
{
    if (m_drive)
        m_drive->retain();
}

Path::Path(const Path& other) : m_drive(other.m_drive), m_path(other.m_path)
{
    if (m_drive)
        m_drive->retain();
}

Path::Path(Path&& other) noexcept : m_drive(other.m_drive), m_path(std::move(other.m_path))
{
    // The reference moves over without a retain. The source must forget the drive, or its
    // destructor would release a reference it no longer owns.
    other.m_drive = nullptr;
}

Path& Path::operator=(const Path& other)
{
    // The new drive is retained before the old one is released. On self-assignment, or when both
    // paths share a drive, the other order could drop the last reference to a drive that is still
    // needed.
    Drive* incoming = other.m_drive;
    if (incoming)
        incoming->retain();
    m_path = other.m_path;
    if (m_drive)
        m_drive->release();
    m_drive = incoming;
    return *this;
}

Path& Path::operator=(Path&& other) noexcept
{
    // Without this test a self-move would release the drive and then clear the pointer, leaving
    // the path without its drive.
    if (this != &other) {
        if (m_drive)
            m_drive->release();
        m_drive = other.m_drive;
        other.m_drive = nullptr;
        m_path = std::move(other.m_path);
    }
    return *this;
}

Path::~Path()
{
    if (m_drive)
        m_drive->release();
}

void Path::setModuleDriveAccessor(ModuleDriveAccessor accessor)
{
    g_moduleDriveAccessor.store(accessor, std::memory_order_release);
}

Path::ModuleDriveAccessor Path::moduleDriveAccessor()
{
    return g_moduleDriveAccessor.load(std::memory_order_acquire);
}

Path Path::fromUrl(const KString& url, Ruda::VM::JSContext* context)
{
    if (url.isEmpty())
        return Path();
    // Web URLs are passed on uncleaned, since cleanPath would fold the "//" after the scheme into
    // one slash.
    if (KUrl::isHttpUrl(url))
        return Path(httpDrive(), url);
    // Cleaning starts at 1 so that the ':' stays out of it: ":/a/../b" becomes ":/b".
    if (KUrl::isBuiltinPath(url))
        return Path(builtinDrive(), cleanPath(url, 1));
    if (context) {
        if (ModuleDriveAccessor accessor = moduleDriveAccessor()) {
            if (Drive* drive = accessor(context))
                return Path(drive, cleanPath(url, 0));
        }
    }
    return Path();
}

KString Path::directory() const
{
    return KUrl::dirPath(m_path);
}

Path Path::parent() const
{
    return Path(m_drive, directory());
}

KString Path::fileName() const
{
    return KUrl::fileName(m_path);
}

KString Path::baseName() const
{
    return KUrl::baseName(m_path);
}

KString Path::suffix() const
{
    return KUrl::suffix(m_path);
}

Path Path::child(const KString& name) const
{
    // A path that already ends in '/', such as the root, must not get a second one: "/" with "a"
    // gives "/a".
    if (m_path.endsWith(KChar('/')))
        return Path(m_drive, m_path + name);
    KString text = m_path;
    text.append('/');
    text += name;
    return Path(m_drive, text);
}

Path Path::resolved(const KString& relative) const
{
    return Path(m_drive, KUrl::resolvePath(m_path, relative));
}

Path Path::cleaned(int start) const
{
    return Path(m_drive, cleanPath(m_path, start));
}

bool Path::isRelative() const
{
    return isRelativePath(m_path);
}

bool Path::isDir() const
{
    return m_drive ? m_drive->isDir(m_path) : false;
}

std::vector<KString> Path::entryList(unsigned flags) const
{
    return m_drive ? m_drive->entryList(m_path, flags) : std::vector<KString>();
}

namespace {
KString joinPrefix(const KString& path)
{
    // An empty path stays empty, so the entries keep their bare names and do not turn into
    // absolute paths.
    KString prefix = path;
    if (!prefix.isEmpty() && !prefix.endsWith(KChar('/')))
        prefix.append('/');
    return prefix;
}
} // namespace

std::vector<Path> Path::entries(unsigned flags) const
{
    std::vector<Path> result;
    if (!m_drive)
        return result;
    const KString prefix = joinPrefix(m_path);
    // Each result takes its own reference to the drive, so the entries may outlive this path.
    for (const KString& name : m_drive->entryList(m_path, flags))
        result.emplace_back(m_drive, prefix + name);
    return result;
}

std::vector<Drive::Entry> Path::entryListWithKinds(unsigned flags) const
{
    return m_drive ? m_drive->entryListWithKinds(m_path, flags) : std::vector<Drive::Entry>();
}

std::vector<PathEntry> Path::entriesWithKinds(unsigned flags) const
{
    std::vector<PathEntry> result;
    if (!m_drive)
        return result;
    const KString prefix = joinPrefix(m_path);
    for (const Drive::Entry& entry : m_drive->entryListWithKinds(m_path, flags))
        result.push_back(PathEntry{Path(m_drive, prefix + entry.name), entry.kind});
    return result;
}

KString Path::md5() const
{
    return m_drive ? m_drive->md5(m_path) : KString();
}

uint32_t Path::size() const
{
    return m_drive ? m_drive->fileSize(m_path) : 0;
}

bool Path::rawFileExists() const
{
    return m_drive ? m_drive->rawFileExists(m_path) : false;
}

KString Path::rawFile() const
{
    return m_drive ? m_drive->rawFile(m_path) : KString();
}

void Path::writeRawFile(const KString& data) const
{
    if (m_drive)
        m_drive->writeRawFile(m_path, data);
}

KResult<void> Path::tryWriteRawFile(const KString& data) const
{
    // Unlike writeRawFile, which silently does nothing without a drive, this one reports the
    // failure to the caller.
    if (!m_drive)
        return KError(KErrorCode::InvalidArgument, m_path + KString(": cannot save: no drive"));
    return m_drive->tryWriteRawFile(m_path, data);
}

PackFile::Content Path::file() const
{
    return m_drive ? m_drive->file(m_path) : PackFile::Content();
}

void Path::addWatcher(const Watcher& watcher) const
{
    if (!m_drive) {
        KDebug::error("FS::Path::addWatcher(): Cannot add watcher to null path");
        return;
    }
    m_drive->addWatcher(m_path, watcher);
}

void Path::removeWatcher(const Watcher& watcher) const
{
    if (m_drive)
        m_drive->removeWatcher(m_path, watcher);
}

// Splits at '/' and keeps a stack of segments on which ".." pops. "a/./b//c/" gives "a/b/c/";
// "a/../../b" fails at the second "..", when the stack is empty. On failure cleaned is left
// untouched.
bool confinedRemainder(const KString& remainder, KString& cleaned)
{
    if (remainder.startsWith(KChar('/')))
        return false;
    std::vector<KString> kept;
    int from = 0;
    const int n = remainder.length();
    while (from <= n) {
        int slash = remainder.indexOf(KChar('/'), from);
        // The last segment ends at the end of the text; from then becomes n + 1, which stops the
        // loop.
        if (slash < 0)
            slash = n;
        const KString segment = remainder.mid(from, slash - from);
        if (segment.equalsLiteral("..")) {
            if (kept.empty())
                return false;
            kept.pop_back();
        } else if (!segment.isEmpty() && !segment.equalsLiteral(".")) {
            kept.push_back(segment);
        }
        from = slash + 1;
    }
    cleaned = KString::join(kept, KString("/"));
    if (cleaned.isNull())
        cleaned = KString::fromLiteral("");
    // Needs a kept segment: "a/../" must come out empty, not as "/", which would read as an
    // absolute path.
    if (!kept.empty() && remainder.endsWith(KChar('/')))
        cleaned.append('/');
    return true;
}

// Normalizes the text from start on and leaves what precedes it as it is. It drops empty and "."
// segments, resolves ".." and removes a trailing '/', except when the cleaned part is just "/". A
// ".." at the front has nothing to remove and vanishes: "../x" gives "x" and "/../x" gives "/x".
KString cleanPath(const KString& path, int start)
{
    if (start < 0)
        start = 0;
    if (start >= path.length())
        return path;
    // Most texts are clean already: answer them without copying.
    {
        const int n = path.length();
        bool clean = true;
        // Starting with '/' makes a leading '.' count as the start of a segment; the i > start
        // test keeps a single leading '/' from looking doubled.
        uint16_t previous = '/';
        for (int i = start; i < n && clean; ++i) {
            const uint16_t c = path.at(i).ucs;
            // Any segment that starts with '.' goes to the slow pass, even a plain name such as
            // ".b", which comes out of it unchanged.
            if ((c == '/' && previous == '/' && i > start) || (c == '.' && previous == '/'))
                clean = false;
            previous = c;
        }
        if (clean && path.at(n - 1).ucs == '/' && (n - start > 1 || path.at(start).ucs != '/'))
            clean = false;
        if (clean)
            return path;
    }
    std::u16string r = unitsOf(path, start);
    const size_t before = r.size();

    // States: 0 plain, 1 just after '/', 2 after a "." segment, 3 after "..".
    int state = 0;
    // After an erase the state must be derived again from the character now before i, because the
    // one that set it may be gone.
    auto stateAt = [&r](size_t position) { return (position > 0 && r[position - 1] == u'/') ? 1 : 0; };
    size_t i = 0;
    while (i < r.size()) {
        const char16_t c = r[i];
        if (c == u'.') {
            if (state == 2)
                state = 3;
            else if (state == 1 || i == 0)
                state = 2;
            else
                state = 0;
            ++i;
        } else if (c == u'/') {
            if (state == 3) {
                // i is at the '/' after "..", so the dots start at i - 2. In "/a/b/../c" i is 7
                // and from is 3; erasing 5 units leaves "/a/c", and the scan goes on at 3.
                const size_t from = segmentStartBefore(r, i - 2);
                r.erase(from, i - from + 1);
                i = from;
                state = stateAt(i);
            } else if (state == 2) {
                // Removes the '.' and the '/' after it: "a/./b" becomes "a/b".
                r.erase(i - 1, 2);
                i = i - 1;
                state = stateAt(i);
            } else if (state == 1) {
                // i stays put, because the erase moves the next unit into its place; a run of
                // slashes shrinks one by one.
                r.erase(i, 1);
            } else {
                state = 1;
                ++i;
            }
        } else {
            state = 0;
            ++i;
        }
    }
    // The text ended inside a dot segment, with no '/' to trigger the removal above. "." becomes
    // empty, "/." becomes "/", and "a/." loses both units and becomes "a".
    if (state == 2) {
        if (r.size() == 1)
            r.clear();
        else if (r.size() == 2)
            r.erase(r[0] == u'/' ? 1 : 0);
        else
            r.erase(r.size() - 2);
    } else if (state == 3) {
        // "a/b/.." is cut back to "a/" here; the step below then drops the slash.
        const size_t from = segmentStartBefore(r, r.size() - 2);
        r.erase(from);
    }
    if (!r.empty() && r.back() == u'/' && (r.size() > 1 || r[0] != u'/'))
        r.pop_back();

    // Every edit above shortens the text, so an equal length means that nothing changed and the
    // original can be returned.
    if (r.size() == before)
        return path;
    const KString cleaned = fromUnits(r, path.isUtf16());
    if (start == 0)
        return cleaned;
    return path.left(start) + cleaned;
}

KString cleanDirPath(const KString& path)
{
    // cleanPath removes a trailing '/' from all but the root, so the result ends in exactly one.
    // An empty text becomes "/".
    KString cleaned = cleanPath(path, 0);
    if (!cleaned.endsWith(KChar('/')))
        cleaned.append('/');
    return cleaned;
}

bool isRelativePath(const KString& path)
{
    return path.isEmpty() || !path.startsWith(KChar('/'));
}

// Compares texts only, so both should be cleaned first. A base without a trailing '/' does not
// count as under itself.
bool isPathUnder(const KString& base, const KString& path)
{
    if (base.isEmpty() || !path.startsWith(base))
        return false;
    if (base.endsWith(KChar('/')))
        return true;
    // The next character must be '/', so "/a" holds "/a/b" but not "/ab". The length test comes
    // first to keep at() within the text.
    return path.length() > base.length() && path.at(base.length()) == KChar('/');
}

KString pathRelativeTo(const KString& base, const KString& path)
{
    if (!isPathUnder(base, path))
        return KString();
    // The separator is skipped as well: "/a" and "/a/b" give "b".
    return base.endsWith(KChar('/')) ? path.mid(base.length()) : path.mid(base.length() + 1);
}

void addWatchers(const std::vector<Path>& paths, const Watcher& watcher)
{
    for (const Path& path : paths)
        path.addWatcher(watcher);
}

void removeWatchers(const std::vector<Path>& paths, const Watcher& watcher)
{
    for (const Path& path : paths)
        path.removeWatcher(watcher);
}

} // namespace FS
