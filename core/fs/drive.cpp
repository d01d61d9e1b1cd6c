/*
 * Supplies the default behaviour of a drive and the process-wide drives for empty, web and
 * built-in paths. Raw reads, direct file access and browsing print one error line and return an
 * empty or false answer. Other defaults are built on those virtual methods: hashes and sizes read
 * the file, remote delivery calls file(), and listings with kinds combine entryList with isDir. A
 * subclass that overrides the basic reads therefore gets working derived ones, and overrides those
 * where it has a cheaper way.
 */
#include "core/fs/drive.h"

#include "core/eventloop/event_loop.h"
#include "core/fs/builtin_drive.h"
#include "core/fs/empty_drive.h"
#include "core/fs/kurl.h"
#include "core/fs/path.h"
#include "core/log/kdebug.h"

#include <cstdio>
#include <string>

namespace FS {

namespace {

// Ids start at 1 and are not reused when a drive is deleted. Relaxed order is enough, since each
// id only has to be different.
std::atomic<int32_t> g_nextDriveId{1};

struct SuffixKind {
    const char* suffix;
    int32_t kind;
};

constexpr SuffixKind kSuffixKinds[] = {
    {"json", Json},
    {"json5", Json},
    {"png", Image},
    {"jpg", Image},
    {"jpeg", Image},
    {"heif", Image},
    {"heic", Image},
    {"mp3", Audio},
    {"aifc", Audio},
    {"wav", Audio},
    {"caf", Audio},
    {"m4a", Audio},
    {"mp4", Video},
    {"m4v", Video},
    {"mov", Video},
    {"ttf", Font},
    {"otf", Font},
};

// The static drives, made before main and never released.
struct StaticDrives {
    Drive* empty = new EmptyDrive();
    // The drive of web URLs until the network library installs its own.
    Drive* webBase = new Drive(0);
    Drive* builtin = new BuiltinDrive();
    // Initialised from webBase, so it must stay declared after it: members are initialised in
    // declaration order.
    std::atomic<Drive*> http{webBase};
};

StaticDrives& staticDrives()
{
    // Created on first use, so a static initialiser in another source file can ask for a drive
    // before this file's own statics are set up. The object is held by a pointer that is never
    // deleted, so it also outlives static destruction.
    static StaticDrives* drives = new StaticDrives();
    return *drives;
}

// Exists for its initialiser, which creates the drives at start-up even if nothing has asked for
// one.
[[maybe_unused]] const StaticDrives& g_staticDrivesAtStart = staticDrives();

} // namespace

Drive::Drive(int32_t flags) : m_id(g_nextDriveId.fetch_add(1, std::memory_order_relaxed)), m_flags(flags)
{
}

Drive::~Drive() = default;

int32_t Drive::kindForSuffix(const KString& suffix)
{
    if (suffix.isEmpty())
        return Other;
    for (const SuffixKind& entry : kSuffixKinds) {
        if (suffix.equalsLiteral(entry.suffix))
            return entry.kind;
    }
    return Other;
}

void Drive::reportUnsupported(const char* operation, const KString& path, const char* sentence)
{
    std::string line = operation;
    line += "(\"";
    for (int i = 0; i < path.length(); ++i) {
        // Each code unit up to 255 is written as one byte and larger ones become '?': U+00E9 goes
        // out as byte E9, U+20AC as '?'. The text is thus not UTF-8 beyond ASCII.
        const uint16_t unit = path.at(i).ucs;
        line.push_back(unit > 255 ? '?' : static_cast<char>(unit));
    }
    line += "\"): ";
    line += sentence;
    KDebug::error(line);
}

KString Drive::root()
{
    return KString();
}

KString Drive::md5(const KString& path)
{
    const KString data = rawFile(path);
    // Tests for null and not for empty, so a file of zero bytes still gets a hash while an
    // unreadable one gives a null string.
    if (data.isNull())
        return KString();
    return data.md5();
}

// Reads the whole file just to measure it; a drive that knows its sizes should override this.
uint32_t Drive::fileSize(const KString& path)
{
    return uint32_t(rawFile(path).length());
}

bool Drive::rawFileExists(const KString& path)
{
    reportUnsupported("FS::Drive::rawFileExists", path, "This drive does not support raw file access.");
    return false;
}

KString Drive::rawFile(const KString& path)
{
    reportUnsupported("FS::Drive::rawFile", path, "This drive does not support raw file access.");
    return KString();
}

std::optional<FileStamp> Drive::stamp(const KString&)
{
    return std::nullopt;
}

void Drive::stamps(std::span<const std::string_view> paths, std::span<std::optional<FileStamp>> stamps)
{
    // Stops at the end of the shorter span, so surplus entries on either side are left untouched.
    for (size_t i = 0; i < paths.size() && i < stamps.size(); ++i)
        stamps[i] = stamp(KString::fromUtf8(paths[i].data(), int(paths[i].size())));
}

ChangeNotices::~ChangeNotices() = default;

std::unique_ptr<ChangeNotices> Drive::followChanges(const std::vector<KString>&)
{
    return nullptr;
}

bool Drive::changesSince(ChangeNotices& notices, std::vector<KString>& paths)
{
    // The id is compared first, so notices made by another drive are refused without being taken
    // and their pending changes are not used up.
    return notices.driveId() == m_id && notices.take(paths);
}

KResult<void> Drive::tryWriteRawFile(const KString& path, const KString&)
{
    return KError(KErrorCode::Unsupported, path + KString(": cannot save: the drive is read-only"));
}

KString Drive::contentMd5(const KString& path)
{
    const PackFile::Content content = file(path);
    // Offset and length must both be 0 to count as missing. An empty content at a non-zero offset
    // is still hashed.
    if (content.offset() == 0 && content.length() == 0)
        return KString();
    return content.bytes().md5();
}

PackFile::Content Drive::file(const KString& path)
{
    reportUnsupported("FS::Drive::file", path, "This drive does not support direct file access.");
    return PackFile::Content();
}

// The read happens on the calling thread, even when a loop is given or there is no callback; only
// the delivery moves to the loop. The progress function is not called.
void Drive::remoteFile(const KString& path, EventLoop* loop, std::function<void(const PackFile::Content&)> onContent,
    std::function<void(float)>)
{
    PackFile::Content content = file(path);
    if (!onContent)
        return;
    if (!loop || loop->isCurrentThread()) {
        onContent(content);
        return;
    }
    // The closure owns both the content and the callback, because it may run after this call has
    // returned.
    loop->post([content = std::move(content), onContent = std::move(onContent)] { onContent(content); });
}

std::vector<KString> Drive::entryList(const KString& path, unsigned)
{
    reportUnsupported("FS::Drive::entryList", path, "This drive does not support browsing.");
    return {};
}

Drive::StampedListing Drive::stampedEntryList(const KString& path, unsigned flags)
{
    return StampedListing{entryList(path, flags), std::nullopt};
}

std::optional<FileStamp> Drive::folderStamp(const KString&)
{
    return std::nullopt;
}

std::vector<Drive::Entry> Drive::entryListWithKinds(const KString& path, unsigned flags)
{
    const std::vector<KString> names = entryList(path, flags);
    KString prefix = path;
    // An empty path gets no '/', so names stay relative: "" and "a.png" give "a.png", while "img"
    // gives "img/a.png".
    if (!prefix.isEmpty() && !prefix.endsWith(KChar('/')))
        prefix.append('/');
    std::vector<Entry> result;
    result.reserve(names.size());
    for (const KString& name : names) {
        // isDir is asked before the suffix is looked at, so a folder named "a.png" is a Directory
        // and not an Image.
        const int32_t kind = isDir(prefix + name) ? Directory : kindForSuffix(KUrl::suffix(name));
        result.push_back(Entry{name, kind});
    }
    return result;
}

bool Drive::listsFoldersAsIsDir() const
{
    return false;
}

bool Drive::listsFoldersAsIsDirIn(const KString&) const
{
    return listsFoldersAsIsDir();
}

bool Drive::isDir(const KString& path)
{
    reportUnsupported("FS::Drive::isDir", path, "This drive does not support browsing.");
    return false;
}

std::vector<KString> Drive::sourceFiles(const KString& path)
{
    return {path};
}

std::vector<KString> Drive::pathFiles(const KString& path)
{
    std::vector<KString> files{path};
    const int32_t kind = kindForSuffix(KUrl::suffix(path));
    // Other kinds skip the side-file check altogether: "a.json" gives just itself, while "a.png"
    // may add "a.png.kivometa".
    if (kind == Image || kind == Font) {
        const KString side = path + KString::fromLiteral(".kivometa");
        if (rawFileExists(side))
            files.push_back(side);
    }
    return files;
}

// Registrations are dropped here, so a watcher on a drive without its own override is never
// called.
void Drive::addWatcher(const KString&, const Watcher&)
{
}

void Drive::removeWatcher(const KString&, const Watcher&)
{
}

// Like httpDrive and builtinDrive, returns the shared pointer without adding a reference; a caller
// that will release it must retain it first.
Drive* emptyDrive()
{
    return staticDrives().empty;
}

Drive* httpDrive()
{
    return staticDrives().http.load(std::memory_order_acquire);
}

// Neither retains the new drive nor releases the old one, so the caller's reference must last as
// long as httpDrive may return it. The release store pairs with the acquire load there, so other
// threads see a fully constructed drive.
void setHttpDrive(Drive* drive)
{
    staticDrives().http.store(drive, std::memory_order_release);
}

Drive* builtinDrive()
{
    return staticDrives().builtin;
}

} // namespace FS
